#include "Core/Ascii/AsciiNumerals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Writing. Digits are produced backwards into a stack buffer that ends at `end`; each step
// returns the new first digit.

// Room for the longest numeral (39 decimal digits of 2^128 - 1) and a sign.
constexpr unsigned kLongestNumeral = 40;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of v without leading zeros; none for 0.
unsigned char* DecimalDigits(std::uint64_t v, unsigned char* end) {
  unsigned char* p = end;
  while (v >= 100) {
    std::uint64_t const pair = v % 100;
    v /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * v, 2);
  } else if (v != 0) {
    *--p = static_cast<unsigned char>('0' + v);
  }
  return p;
}

// Two digits per step, as for the decimal digits.
std::array<char, 512> const& HexDigitPairs() {
  static std::array<char, 512> const pairs = [] {
    std::array<char, 512> table{};
    for (unsigned i = 0; i < 256; ++i) {
      table[2 * i] = static_cast<char>(Ascii::HexDigit(i >> 4));
      table[2 * i + 1] = static_cast<char>(Ascii::HexDigit(i & 0xf));
    }
    return table;
  }();
  return pairs;
}

unsigned char* HexDigits(std::uint64_t v, unsigned char* end) {
  char const* const pairs = HexDigitPairs().data();
  unsigned char* p = end;
  for (; v > 0xff; v >>= 8) {
    p -= 2;
    std::memcpy(p, pairs + 2 * (v & 0xff), 2);
  }
  if (v > 0xf) {
    p -= 2;
    std::memcpy(p, pairs + 2 * v, 2);
  } else if (v != 0) {
    *--p = pairs[2 * v + 1];
  }
  return p;
}

// Puts "0" in front of the digits from `first` to `end` until there are `minimumDigits`.
unsigned char* Pad(unsigned char* first, unsigned char* end, unsigned minimumDigits) {
  while (end - first < static_cast<std::ptrdiff_t>(minimumDigits)) *--first = '0';
  return first;
}

unsigned char* Decimal128Digits(uint128 v, unsigned char* end) {
  // Nine digits per step keep the divisor within 32 bits, the fast road of the division.
  constexpr unsigned long long kNineDigits = 1000000000ULL;
  unsigned char* p = end;
  while (v.High() != 0) {
    QuotientAndRemainder128 const step = BitWiseDiv(v, kNineDigits);
    p = Pad(DecimalDigits(step.remainder.Low(), p), p, 9);
    v = step.quotient;
  }
  return DecimalDigits(v.Low(), p);
}

unsigned char* Hex128Digits(uint128 v, unsigned char* end) {
  if (v.High() == 0) return HexDigits(v.Low(), end);
  return HexDigits(v.High(), Pad(HexDigits(v.Low(), end), end, 16));
}

void RequireCapacity(unsigned minimumDigits, std::size_t capacity) {
  if (minimumDigits > capacity) throw ConstDataCapacityExceeded();
}

// The numeral `digits` writes for the magnitude, padded with zeros to minimumDigits, after a
// minus sign when negative. The magnitude takes the type of the digit writer.
template <std::size_t N, typename V>
ConstDataOfCapacity<N> Numeral(std::type_identity_t<V> magnitude, bool negative, unsigned minimumDigits,
                               unsigned char* (*digits)(V, unsigned char*)) {
  RequireCapacity(minimumDigits, N);
  // One more than the longest numeral: a sign may stand before the 40 digits of the widest
  // padding.
  unsigned char text[kLongestNumeral + 1];
  unsigned char* const end = text + sizeof text;
  unsigned char* first = Pad(digits(magnitude, end), end, minimumDigits);
  if (negative) *--first = '-';
  return ConstDataOfCapacity<N>(ConstData(first, end));
}

template <std::size_t N>
ConstDataOfCapacity<N> SignedDecimal(std::int64_t v, unsigned minimumDigits) {
  // Taken in the unsigned type, so that the most negative value has a magnitude too.
  std::uint64_t const magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return Numeral<N>(magnitude, v < 0, minimumDigits, DecimalDigits);
}

// ---------------------------------------------------------------------------------------------
// Reading.

using Result_t = ReadNumeralResult::Value;

// The value of a digit of the base, or -1.
int DecimalDigitValue(unsigned char c) {
  unsigned const d = unsigned(c) - '0';
  return d <= 9 ? static_cast<int>(d) : -1;
}

// The largest value that can be multiplied by the base without overflow: the test CanMultiply
// makes, as one comparison per digit.
template <typename U, unsigned Base>
U MultiplicationLimit() {
  if constexpr (std::is_same_v<U, uint128>) {
    if constexpr (Base == 16) return maxuint128 >> 4;
    return uint128(0x1999999999999999ULL, 0x9999999999999999ULL);
  } else {
    return std::numeric_limits<U>::max() / Base;
  }
}

// The value of each byte as a hexadecimal digit (Ascii::HexDigits, Ascii::HexDigitValue), or -1.
std::array<signed char, 256> const& HexDigitValues() {
  static std::array<signed char, 256> const values = [] {
    std::array<signed char, 256> table{};
    ByteSet const& digits = Ascii::HexDigits();
    for (unsigned c = 0; c < 256; ++c) {
      auto const byte = static_cast<unsigned char>(c);
      table[c] =
          static_cast<signed char>(digits.Contains(byte) ? static_cast<int>(Ascii::HexDigitValue(byte)) : -1);
    }
    return table;
  }();
  return values;
}

// An unsigned numeral of the base in U (std::uint64_t or uint128). The target is written only
// on success.
template <unsigned Base, typename U>
Result_t ReadUnsigned(ConstData text, U& target) {
  if (text.empty()) return ReadNumeralResult::NotNumeric;
  signed char const* const hexValues = Base == 16 ? HexDigitValues().data() : nullptr;
  auto digitValue = [hexValues](unsigned char c) -> int {
    if constexpr (Base == 10) return DecimalDigitValue(c);
    return hexValues[c];
  };
  // No run of up to 19 decimal or 16 hexadecimal digits overflows 64 bits, so only the
  // characters need testing there.
  constexpr std::uint64_t kSafeDigits = Base == 10 ? 19 : 16;
  unsigned char const* p = text.begin();
  unsigned char const* const end = text.end();
  unsigned char const* const safeEnd = p + std::min(text.size(), kSafeDigits);
  std::uint64_t head = 0;
  for (; p != safeEnd; ++p) {
    int const digit = digitValue(*p);
    if (digit < 0) return ReadNumeralResult::NotNumeric;
    head = head * Base + static_cast<unsigned>(digit);
  }
  U value(head);
  U const limit = MultiplicationLimit<U, Base>();
  for (; p != end; ++p) {
    // Overflow is tested before the character.
    if (value > limit) return ReadNumeralResult::TooLarge;
    value *= U(Base);
    int const digit = digitValue(*p);
    if (digit < 0) return ReadNumeralResult::NotNumeric;
    if (!CanAdd(value, U(static_cast<unsigned>(digit)))) return ReadNumeralResult::TooLarge;
    value += U(static_cast<unsigned>(digit));
  }
  target = value;
  return ReadNumeralResult::Read;
}

struct SignAndDigits {
  bool negative;
  ConstData digits;
};

SignAndDigits TakeSign(ConstData text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) return {text[0] == '-', text.From(1)};
  return {false, text};
}

Result_t ReadSigned64(ConstData text, std::int64_t& target) {
  if (text.empty()) return ReadNumeralResult::NotNumeric;
  SignAndDigits const parts = TakeSign(text);
  std::uint64_t magnitude = 0;
  Result_t const result = ReadUnsigned<10>(parts.digits, magnitude);
  if (result != ReadNumeralResult::Read) return result;
  constexpr std::uint64_t kMostNegativeMagnitude = std::uint64_t(1) << 63;
  if (magnitude > (parts.negative ? kMostNegativeMagnitude : kMostNegativeMagnitude - 1)) {
    return ReadNumeralResult::TooLarge;
  }
  target = parts.negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return ReadNumeralResult::Read;
}

Result_t ReadSigned128(ConstData text, int128& target) {
  if (text.empty()) return ReadNumeralResult::NotNumeric;
  SignAndDigits const parts = TakeSign(text);
  uint128 magnitude;
  Result_t const result = ReadUnsigned<10>(parts.digits, magnitude);
  if (result != ReadNumeralResult::Read) return result;
  uint128 const limit = parts.negative ? zln_detail::kInt128MinMagnitude : maxint128.Magnitude();
  if (magnitude > limit) return ReadNumeralResult::TooLarge;
  // "-0" is read as zero, not as int128's negative zero, which compares unequal to it.
  target = int128(parts.negative && magnitude != 0, magnitude);
  return ReadNumeralResult::Read;
}

// Reads in the wide type that `read` takes, then narrows the value to the target's type.
template <typename Narrow, typename Wide>
Result_t ReadNarrowed(ConstData text, Narrow& target, Result_t (*read)(ConstData, Wide&)) {
  Wide wide = 0;
  Result_t const result = read(text, wide);
  if (result != ReadNumeralResult::Read) return result;
  if (wide < std::numeric_limits<Narrow>::min() || wide > std::numeric_limits<Narrow>::max()) {
    return ReadNumeralResult::TooLarge;
  }
  target = static_cast<Narrow>(wide);
  return ReadNumeralResult::Read;
}

template <typename T>
T ValueOrThrow(Result_t result, T value) {
  ThrowError(result);
  return value;
}

// The first run of decimal digits of the text.
ConstData FirstDigitRun(ConstData text) {
  unsigned char const* const end = text.end();
  unsigned char const* first = text.begin();
  while (first != end && DecimalDigitValue(*first) < 0) ++first;
  unsigned char const* last = first;
  while (last != end && DecimalDigitValue(*last) >= 0) ++last;
  return ConstData(first, last);
}

ConstData ZeroTerminated(char const* text) {
  return text == nullptr ? ConstData() : ConstData(text, std::strlen(text));
}

}  // namespace

// --- Writers ---------------------------------------------------------------------------------

ConstDataOfCapacity<10> MakeAsciiDecimalNumeral(std::uint32_t value, unsigned minimumDigits) {
  return Numeral<10>(value, false, minimumDigits, DecimalDigits);
}

ConstDataOfCapacity<20> MakeAsciiDecimalNumeral64(std::uint64_t value, unsigned minimumDigits) {
  return Numeral<20>(value, false, minimumDigits, DecimalDigits);
}

ConstDataOfCapacity<39> MakeAsciiDecimalNumeral128(uint128 value, unsigned minimumDigits) {
  return Numeral<39>(value, false, minimumDigits, Decimal128Digits);
}

ConstDataOfCapacity<8> MakeAsciiHexNumeral(std::uint32_t value, unsigned minimumDigits) {
  return Numeral<8>(value, false, minimumDigits, HexDigits);
}

ConstDataOfCapacity<16> MakeAsciiHexNumeral64(std::uint64_t value, unsigned minimumDigits) {
  return Numeral<16>(value, false, minimumDigits, HexDigits);
}

ConstDataOfCapacity<32> MakeAsciiHexNumeral128(uint128 value, unsigned minimumDigits) {
  return Numeral<32>(value, false, minimumDigits, Hex128Digits);
}

ConstDataOfCapacity<11> MakeAsciiSignedDecimalNumeral(std::int32_t value, unsigned minimumDigits) {
  return SignedDecimal<11>(value, minimumDigits);
}

ConstDataOfCapacity<21> MakeAsciiSignedDecimalNumeral64(std::int64_t value, unsigned minimumDigits) {
  return SignedDecimal<21>(value, minimumDigits);
}

ConstDataOfCapacity<40> MakeAsciiSignedDecimalNumeral128(int128 value, unsigned minimumDigits) {
  uint128 const magnitude = value.Magnitude();
  return Numeral<40>(magnitude, value.IsNegative() && magnitude != 0, minimumDigits, Decimal128Digits);
}

// --- Readers ---------------------------------------------------------------------------------

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, std::uint32_t& target) {
  return ReadNarrowed(text, target, ReadUnsigned<10, std::uint64_t>);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned long& target) {
  return ReadUnsigned<10>(text, target);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned long long& target) {
  return ReadNarrowed(text, target, ReadUnsigned<10, std::uint64_t>);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, uint128& target) {
  return ReadUnsigned<10>(text, target);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, std::int32_t& target) {
  return ReadNarrowed(text, target, ReadSigned64);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, long& target) {
  return ReadSigned64(text, target);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, long long& target) {
  return ReadNarrowed(text, target, ReadSigned64);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, int128& target) {
  return ReadSigned128(text, target);
}

ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, std::uint32_t& target) {
  return ReadNarrowed(text, target, ReadUnsigned<16, std::uint64_t>);
}

ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned long& target) {
  return ReadUnsigned<16>(text, target);
}

ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned long long& target) {
  return ReadNarrowed(text, target, ReadUnsigned<16, std::uint64_t>);
}

ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, uint128& target) {
  return ReadUnsigned<16>(text, target);
}

void ThrowError(ReadNumeralResult::Value result) {
  if (result == ReadNumeralResult::NotNumeric) throw NotANumeral();
  if (result == ReadNumeralResult::TooLarge) throw NumeralTooLarge();
}

#define ZLN_THROWING_READER(Name, Try, T)     \
  T Name(ConstData text) {                    \
    T value{};                                \
    Result_t const result = Try(text, value); \
    return ValueOrThrow(result, value);       \
  }

ZLN_THROWING_READER(ReadAsciiDecimalNumeral, TryReadAsciiDecimalNumeral, std::uint32_t)
ZLN_THROWING_READER(ReadAsciiDecimalNumeral64, TryReadAsciiDecimalNumeral, std::uint64_t)
ZLN_THROWING_READER(ReadAsciiDecimalNumeral128, TryReadAsciiDecimalNumeral, uint128)
ZLN_THROWING_READER(ReadAsciiHexNumeral, TryReadAsciiHexNumeral, std::uint32_t)
ZLN_THROWING_READER(ReadAsciiHexNumeral64, TryReadAsciiHexNumeral, std::uint64_t)
ZLN_THROWING_READER(ReadAsciiHexNumeral128, TryReadAsciiHexNumeral, uint128)
ZLN_THROWING_READER(ReadAsciiSignedDecimalNumeral, TryReadAsciiDecimalNumeral, std::int32_t)
ZLN_THROWING_READER(ReadAsciiSignedDecimalNumeral64, TryReadAsciiDecimalNumeral, std::int64_t)
ZLN_THROWING_READER(ReadAsciiSignedDecimalNumeral128, TryReadAsciiDecimalNumeral, int128)

#undef ZLN_THROWING_READER

#define ZLN_DEFAULTING_READER(Name, T)                                                                \
  T Name(ConstData text, T defaultValue) {                                                            \
    T value{};                                                                                        \
    return TryReadAsciiDecimalNumeral(text, value) == ReadNumeralResult::Read ? value : defaultValue; \
  }

ZLN_DEFAULTING_READER(ReadAsciiDecimalNumeral32WithDefault, std::uint32_t)
ZLN_DEFAULTING_READER(ReadAsciiDecimalNumeral64WithDefault, std::uint64_t)
ZLN_DEFAULTING_READER(ReadAsciiDecimalNumeral128WithDefault, uint128)
ZLN_DEFAULTING_READER(ReadAsciiSignedDecimalNumeral32WithDefault, std::int32_t)
ZLN_DEFAULTING_READER(ReadAsciiSignedDecimalNumeral64WithDefault, std::int64_t)
ZLN_DEFAULTING_READER(ReadAsciiSignedDecimalNumeral128WithDefault, int128)

#undef ZLN_DEFAULTING_READER

// --- Digit pickers ---------------------------------------------------------------------------

std::uint32_t StringEatingReadNumeral(char const* text) {
  return ReadAsciiDecimalNumeral32WithDefault(FirstDigitRun(ZeroTerminated(text)), 0);
}

std::uint64_t StringEatingReadNumeral64(char const* text) {
  return ReadAsciiDecimalNumeral64WithDefault(FirstDigitRun(ZeroTerminated(text)), 0);
}

std::uint32_t UStringEatingReadNumeral(UStringRef<UTF8> const& text) {
  return ReadAsciiDecimalNumeral32WithDefault(FirstDigitRun(ConstData(text)), 0);
}

std::uint64_t UStringEatingReadNumeral64(UStringRef<UTF8> const& text) {
  return ReadAsciiDecimalNumeral64WithDefault(FirstDigitRun(ConstData(text)), 0);
}
