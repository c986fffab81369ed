// The text forms of floating-point values and the reader of floating-point text. The relevance
// language prints its numbers through these functions and builds its values from the readings,
// so the digits, the rounding and the precisions here are visible to every query author.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/FloatingPointFlags.h"

namespace {

constexpr double kSmallestNormal = DBL_MIN;  // 2.2250738585072014e-308
constexpr std::size_t kTextCapacity = 24;

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// v × 10^n by steps of exactly represented powers, so that no intermediate power overflows
// and a division by an exact power rounds once (15 / 10 is the double nearest to 1.5).
double ScaleByPowerOfTen(double v, int n) {
  // Beyond these every finite non-zero result is 0 or infinite anyway.
  n = std::clamp(n, -800, 800);
  while (n > kLargestExactPower) {
    v *= kExactPowersOfTen[kLargestExactPower];
    n -= kLargestExactPower;
  }
  while (n < -kLargestExactPower) {
    v /= kExactPowersOfTen[kLargestExactPower];
    n += kLargestExactPower;
  }
  return n >= 0 ? v * kExactPowersOfTen[n] : v / kExactPowersOfTen[-n];
}

int ClampedExponent(double exponent) { return static_cast<int>(std::clamp(exponent, -100000.0, 100000.0)); }

// The spacing of doubles just below the magnitude, at least the smallest normal double: no text
// can be more precise than the value it stands for.
double SpacingBelow(double magnitude) {
  return std::fmax(magnitude - std::nextafter(magnitude, 0.0), kSmallestNormal);
}

// The decimal place of the last significant digit. The factor 0.95 lets a precision a little
// below a power of ten (0.99 after arithmetic on 1) count as that power.
int SignificancePlace(double magnitude, double precision) {
  // fmax ignores a NaN precision; an infinite one is clamped before the conversion.
  double const place = std::floor(std::log10(std::fmax(precision, SpacingBelow(magnitude)) / 0.95));
  return ClampedExponent(place);
}

// floor(log10(magnitude)). Within the exactly represented powers the table answers exactly;
// beyond them the logarithm is corrected where it rounds across a power of ten (that of
// 999999999999999 comes out as 15.0, which would refuse a 15-digit number).
int DecimalExponent(double magnitude) {
  if (magnitude >= 1 && magnitude < kExactPowersOfTen[kLargestExactPower]) {
    auto const* const above =
        std::upper_bound(std::begin(kExactPowersOfTen), std::end(kExactPowersOfTen), magnitude);
    return static_cast<int>(above - std::begin(kExactPowersOfTen)) - 1;
  }
  int exponent = ClampedExponent(std::floor(std::log10(magnitude)));
  if (magnitude < ScaleByPowerOfTen(1.0, exponent)) {
    --exponent;
  } else if (magnitude >= ScaleByPowerOfTen(1.0, exponent + 1)) {
    ++exponent;
  }
  return exponent;
}

// Collects at most 24 characters; one more throws DataOverflow.
class TextWriter {
 public:
  void Put(char c) {
    if (m_length == kTextCapacity) throw DataOverflow();
    m_text[m_length++] = c;
  }
  void Put(std::string_view text) {
    if (text.size() > kTextCapacity - m_length) throw DataOverflow();
    std::memcpy(m_text + m_length, text.data(), text.size());
    m_length += text.size();
  }
  void PutZeros(int count) {
    for (int i = 0; i < count; ++i) Put('0');
  }
  // The decimal digits of v, padded with "0" to at least `minimumDigits`.
  void PutDigits(std::uint64_t v, unsigned minimumDigits) {
    char digits[20];
    char* const end = digits + sizeof digits;
    char* first = end;
    for (; v != 0; v /= 10) *--first = static_cast<char>('0' + v % 10);
    PutZeros(static_cast<int>(minimumDigits) - static_cast<int>(end - first));
    Put(std::string_view(first, static_cast<std::size_t>(end - first)));
  }

  std::string_view Text() const { return std::string_view(m_text, m_length); }
  void Shorten(std::size_t length) { m_length = std::min(length, m_length); }
  FloatingPointText Result() const { return FloatingPointText(ConstData(m_text, m_length)); }

 private:
  char m_text[kTextCapacity];
  std::size_t m_length = 0;
};

// Rounds a whole-number candidate t to an integer, halves going down, as the relevance
// language's cast to integer does.
double RoundHalfDown(double t) {
  // fmod(t, 2) for 0 <= t < 2^53, where every step is exact; fmod itself is slow for large t.
  double const q = t - 2 * std::floor(t / 2);
  if (q <= 0.5) return t - q;
  if (q <= 1.5) return t - q + 1;
  return t - q + 2;
}

// The significance place of |x| is computed once by the caller, which needs it too.
void WriteStandardAt(TextWriter& out, double x, int place) {
  if (x == 0) {
    out.Put("0.0");
    return;
  }
  if (!std::isfinite(x)) {
    out.Put(NonfiniteText(x).AsStringView());
    return;
  }
  if (x < 0) {
    out.Put('-');
    x = -x;
  }
  if (x <= 0.5 * ScaleByPowerOfTen(1.0, place)) {
    out.Put('0');
    if (place < 0) {
      out.Put('.');
      out.PutZeros(std::min(-place, 15));
    }
    return;
  }
  int const leading = std::max(0, DecimalExponent(x));
  if (leading >= 15) throw TooLargeForStandardNotation();
  // At most 15 significant digits, and none finer than the precision.
  int const last = std::max(leading - 14, place);
  double const integerPart = std::floor(x);
  double const rest = x - integerPart;
  auto integer = static_cast<std::uint64_t>(integerPart);
  if (rest == 0 || last >= 0) {
    // A hidden fraction raises the integer rather than rounding it: the text never shows less
    // than the value.
    out.PutDigits(integer + (rest != 0 ? 1 : 0), 1);
    out.Put(".0");
    return;
  }
  int const fractionDigits = -last;
  double const scale = kExactPowersOfTen[fractionDigits];
  double const rounded = RoundHalfDown(rest * scale);
  auto fraction = static_cast<std::uint64_t>(rounded);
  if (rounded >= scale) {
    ++integer;
    fraction = 0;
  }
  out.PutDigits(integer, 1);
  out.Put('.');
  out.PutDigits(fraction, static_cast<unsigned>(fractionDigits));
}

void WriteStandard(TextWriter& out, double x, double precision) {
  WriteStandardAt(out, x, std::isfinite(x) ? SignificancePlace(std::fabs(x), precision) : 0);
}

void WriteScientificAt(TextWriter& out, double x, double precision, int place) {
  if (x == 0 || !std::isfinite(x)) {
    WriteStandard(out, x, precision);
    return;
  }
  double const magnitude = std::fabs(x);
  int const exponent = std::max(DecimalExponent(magnitude), place);
  WriteStandard(out, ScaleByPowerOfTen(x, -exponent), ScaleByPowerOfTen(precision, -exponent));
  if (exponent != 0) {
    out.Put('e');
    out.Put(exponent > 0 ? '+' : '-');
    out.PutDigits(static_cast<std::uint64_t>(exponent > 0 ? exponent : -exponent), 1);
  }
}

void WriteScientific(TextWriter& out, double x, double precision) {
  WriteScientificAt(out, x, precision, std::isfinite(x) ? SignificancePlace(std::fabs(x), precision) : 0);
}

void WriteFloatingPoint(TextWriter& out, double value, double precision) {
  if (!std::isfinite(value)) {
    out.Put(NonfiniteText(value).AsStringView());
    return;
  }
  double const magnitude = std::fabs(value);
  int const place = SignificancePlace(magnitude, precision);
  if (magnitude < 1e23 && place >= -22) {
    WriteStandardAt(out, value, place);
  } else {
    WriteScientificAt(out, value, precision, place);
  }
}

// --- Reading ---------------------------------------------------------------------------------

// Only the space character is skipped; tabs and line breaks make a text malformed.
std::string_view SkipSpaces(std::string_view text) {
  std::size_t const first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimSpaces(std::string_view text) {
  text = SkipSpaces(text);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool IsWord(std::string_view text, std::string_view word) {
  return Ascii::EqualIgnoringCase(ConstData(text), ConstData(word));
}

bool IsInfinityWord(std::string_view text) { return IsWord(text, "inf") || IsWord(text, "infinity"); }

FloatingPointReading ReadWord(std::string_view text) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  text = SkipSpaces(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (!IsInfinityWord(TrimSpaces(text.substr(1)))) throw NotAFloatingPoint();
    return {text.front() == '-' ? -kInfinity : kInfinity, 1, 0};
  }
  text = TrimSpaces(text);
  if (IsWord(text, "nan")) return {std::numeric_limits<double>::quiet_NaN(), 1, 0};
  if (IsInfinityWord(text)) return {kInfinity, 1, 0};
  throw NotAFloatingPoint();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t CountDigits(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsDigit));
}

// Digits are accumulated in double precision; beyond the 300th digit of a fraction they cannot
// change a double, but would overflow the accumulated integer.
constexpr std::size_t kLongestFraction = 300;

// One part of a numeric text, the mantissa or the exponent: spaces anywhere ("1 000"), one "+"
// or "-" before the first digit, and in the mantissa one "."; any other character is refused,
// also in an integer part without digits, so that "$.5" is not read as 0.5.
struct DecimalPart {
  double integer = 0;
  double fraction = 0;
  std::size_t integerDigits = 0;
  std::size_t fractionDigits = 0;
  // The "0" digits after the last digit that is not "0"; all of them when there is none.
  std::size_t trailingZeros = 0;
  bool negative = false;
  bool point = false;

  void Read(char const* p, char const* end, bool mayHavePoint) {
    bool signAllowed = true;
    for (; p != end; ++p) {
      char const c = *p;
      if (IsDigit(c)) {
        signAllowed = false;
        trailingZeros = c == '0' ? trailingZeros + 1 : 0;
        if (!point) {
          integer = (c - '0') + 10 * integer;
          ++integerDigits;
        } else if (fractionDigits++ < kLongestFraction) {
          fraction = (c - '0') + 10 * fraction;
        }
      } else if (c == ' ') {
        continue;
      } else if (c == '.' && mayHavePoint && !point) {
        point = true;
        signAllowed = false;
      } else if ((c == '+' || c == '-') && signAllowed) {
        negative = c == '-';
        signAllowed = false;
      } else {
        throw NotAFloatingPoint();
      }
    }
  }
};

}  // namespace

ConstData NonfiniteText(double value) {
  if (std::isnan(value)) return "NaN"_cd;
  if (std::isinf(value)) return value > 0 ? "+infinity"_cd : "-infinity"_cd;
  return ConstData();
}

FloatingPointText MakeAsciiFloatingPoint(double value, double precision) {
  TextWriter out;
  WriteFloatingPoint(out, value, precision);
  return out.Result();
}

FloatingPointText MakeAsciiFloatingPoint(double value) {
  TextWriter out;
  WriteFloatingPoint(out, value, 1e-15);
  std::string_view const text = out.Text();
  std::size_t const point = text.rfind('.');
  if (point != std::string_view::npos) {
    std::string_view const fraction = text.substr(point + 1);
    if (CountDigits(fraction) == fraction.size()) {
      std::size_t const length = text.find_last_not_of('0') + 1;
      out.Shorten(length == point + 1 ? point : length);
    }
  }
  return out.Result();
}

FloatingPointText StandardNotation(double value, double precision) {
  TextWriter out;
  WriteStandard(out, value, precision);
  return out.Result();
}

FloatingPointText ScientificNotation(double value, double precision) {
  TextWriter out;
  WriteScientific(out, value, precision);
  return out.Result();
}

FloatingPointReading ReadAsciiFloatingPoint(ConstData bytes) {
  char const* const begin = bytes.AsChars();
  char const* const end = begin + bytes.size();
  // One look at every byte decides the road: an "n" makes the text a word, and the first "e"
  // ends the mantissa.
  char const* exponentMark = nullptr;
  for (char const* p = begin; p != end; ++p) {
    char const folded = static_cast<char>(*p | 0x20);
    if (folded == 'n') return ReadWord(bytes.AsStringView());
    if (folded == 'e' && exponentMark == nullptr) exponentMark = p;
  }

  DecimalPart mantissa;
  mantissa.Read(begin, exponentMark != nullptr ? exponentMark : end, true);
  if (mantissa.integerDigits + mantissa.fractionDigits == 0) throw NotAFloatingPoint();
  double exponent = 0;
  if (exponentMark != nullptr) {
    DecimalPart exponentPart;
    exponentPart.Read(exponentMark + 1, end, false);
    if (exponentPart.integerDigits == 0) throw NotAFloatingPoint();
    exponent = exponentPart.negative ? -exponentPart.integer : exponentPart.integer;
  }

  int const p = ClampedExponent(exponent);
  double const fractionValue = ScaleByPowerOfTen(
      mantissa.fraction, -static_cast<int>(std::min(mantissa.fractionDigits, kLongestFraction)));
  double value = ScaleByPowerOfTen(mantissa.integer + fractionValue, p);
  if (mantissa.negative) value = -value;

  bool const plainInteger = !mantissa.point && exponentMark == nullptr;
  // Zeros that end a plain integer are not significant: 1500 is known to the hundred.
  int const lastPlace = plainInteger
                            ? static_cast<int>(std::min(mantissa.integerDigits - 1, mantissa.trailingZeros))
                            : -static_cast<int>(std::min<std::size_t>(mantissa.fractionDigits, 100000));
  double const magnitude = std::fabs(value);
  FloatingPointReading reading;
  reading.value = value;
  reading.precision =
      std::fmax(ScaleByPowerOfTen(1.0, ClampedExponent(double(p) + lastPlace)), SpacingBelow(magnitude));
  if (!std::isfinite(value)) {
    reading.exceptionFlags = kFloatingPointOverflowFlag | kFloatingPointInexactFlag;
  } else if (magnitude < kSmallestNormal &&
             mantissa.trailingZeros < mantissa.integerDigits + mantissa.fractionDigits) {
    reading.exceptionFlags = kFloatingPointUnderflowFlag | kFloatingPointInexactFlag;
  }
  return reading;
}
