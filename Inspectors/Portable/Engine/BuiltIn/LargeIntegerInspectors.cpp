#include "Inspectors/Portable/Engine/BuiltIn/LargeIntegerInspectors.h"

#include <cstdint>
#include <type_traits>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

static_assert(sizeof(large_integer) == sizeof(int128) && std::is_standard_layout_v<large_integer>,
              "a large integer literal is read as the value it holds");

char const* large_integer::TypeName() { return "large integer"; }

namespace {

bool InRange(int128 const& value) {
  return value.IsNegative() ? value.Magnitude() <= minint128.Magnitude()
                            : value.Magnitude() <= maxint128.Magnitude();
}

int128 WithoutNegativeZero(int128 const& value) { return value.Magnitude() == 0 ? int128() : value; }

bool IsZero(large_integer const& value) { return value.Value().Magnitude() == 0; }

large_integer ByValue(integer const& value) { return large_integer(int128(value.Value())); }

// Every integer is a large integer of the same value.
struct ByValueWidening {
  static large_integer Widen(integer const& value) { return ByValue(value); }
};

}  // namespace

large_integer::large_integer(int128 value) : m_value(WithoutNegativeZero(value)) {
  if (!InRange(m_value)) throw NoSuchObject();
}

bool operator==(large_integer const& a, large_integer const& b) { return a.Value() == b.Value(); }
bool operator<(large_integer const& a, large_integer const& b) { return a.Value() < b.Value(); }
bool operator<=(large_integer const& a, large_integer const& b) { return a.Value() <= b.Value(); }
bool operator==(large_integer const& a, integer const& b) { return a == ByValue(b); }
bool operator<(large_integer const& a, integer const& b) { return a < ByValue(b); }
bool operator<=(large_integer const& a, integer const& b) { return a <= ByValue(b); }
bool operator==(integer const& a, large_integer const& b) { return ByValue(a) == b; }
bool operator<(integer const& a, large_integer const& b) { return ByValue(a) < b; }
bool operator<=(integer const& a, large_integer const& b) { return ByValue(a) <= b; }

large_integer operator-(large_integer const& a) {
  // The constructor refuses the one value without counterpart, the least large integer's.
  return large_integer(-a.Value());
}

// int128 sums and products wrap in the magnitude, and a wrapped one can land back in range (the
// least large integer plus itself wraps to zero), so these test the exact result first.
large_integer operator+(large_integer const& a, large_integer const& b) { return CheckedSum(a, b); }
large_integer operator-(large_integer const& a, large_integer const& b) { return CheckedDifference(a, b); }
large_integer operator*(large_integer const& a, large_integer const& b) { return CheckedProduct(a, b); }

large_integer operator/(large_integer const& a, large_integer const& b) {
  if (IsZero(b)) throw NoSuchObject();
  // The least large integer / -1 comes out one above the greatest; the constructor refuses it.
  return large_integer(DivideRoundingDown<int128>(a.Value(), b.Value()));
}

large_integer operator%(large_integer const& a, large_integer const& b) {
  if (IsZero(b)) throw NoSuchObject();
  uint128 const remainder = a.Value().Magnitude() % b.Value().Magnitude();
  if (remainder == 0) return large_integer();
  bool const dividendNegative = a.Value().IsNegative(), divisorNegative = b.Value().IsNegative();
  if (dividendNegative == divisorNegative) return large_integer(int128(dividendNegative, remainder));
  // Below the divisor's magnitude, so always in range.
  return large_integer(int128(divisorNegative, b.Value().Magnitude() - remainder));
}

large_integer operator+(large_integer const& a, integer const& b) { return a + ByValue(b); }
large_integer operator-(large_integer const& a, integer const& b) { return a - ByValue(b); }
large_integer operator*(large_integer const& a, integer const& b) { return a * ByValue(b); }
large_integer operator/(large_integer const& a, integer const& b) { return a / ByValue(b); }
large_integer operator%(large_integer const& a, integer const& b) { return a % ByValue(b); }
large_integer operator+(integer const& a, large_integer const& b) { return ByValue(a) + b; }
large_integer operator-(integer const& a, large_integer const& b) { return ByValue(a) - b; }
large_integer operator*(integer const& a, large_integer const& b) { return ByValue(a) * b; }
large_integer operator/(integer const& a, large_integer const& b) { return ByValue(a) / b; }
large_integer operator%(integer const& a, large_integer const& b) { return ByValue(a) % b; }

boolean bit_of(unsigned long long n, large_integer const& value) {
  if (n >= 128) return boolean(false);
  return boolean(((value.Value().Magnitude() >> static_cast<int>(n)) & uint128(1)) != uint128(0));
}

large_integer greatest_large_integer_of() { return large_integer(maxint128); }

large_integer least_large_integer_of() { return large_integer(minint128); }

large_integer large_integer_of(int128 value) { return large_integer(value); }

large_integer large_integer_of(unsigned long long value) { return large_integer(int128(value)); }

large_integer large_integer_of(unsigned char const* bytes, unsigned long length) {
  return DecimalOf<large_integer, int128>(bytes, length);
}

large_integer large_integer_of(inspector_string const& text) {
  return large_integer_of(text.BeginByte(), text.SizeInBytes());
}

large_integer asLargeInteger(inspector_string const& text) { return large_integer_of(text); }

large_integer asLargeInteger(integer const& value) { return ByValue(value); }

large_integer asLargeInteger(uinteger const& value) { return large_integer(int128(value.Value())); }

large_integer asLargeInteger(large_integer const& value) { return value; }

inspector_string asString(large_integer const& value) {
  ConstDataOfCapacity<40> const digits = MakeAsciiSignedDecimalNumeral128(value.Value(), 1);
  return inspector_string(UStringRef<UTF8>(digits.begin(), digits.end()));
}

integer asInteger(large_integer const& value) {
  std::uint64_t const low = value.Value().Magnitude().Low();
  std::uint64_t const bits = value.Value().IsNegative() ? std::uint64_t(0) - low : low;
  return integer(static_cast<std::int64_t>(bits));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, large_integer const& value) {
  // The value's whole content goes in: results are fingerprinted by value, so a value that
  // added nothing would make a changed large integer look unchanged. The sign byte keeps 5 and
  // -5 apart; the magnitude goes most significant first on every processor, since stored
  // fingerprints hold these bytes. Zero has one form, so equal values give equal bytes.
  unsigned char bytes[17];
  bytes[0] = value.Value().IsNegative() ? 1 : 0;
  uint128 const magnitude = value.Value().Magnitude();
  for (int i = 0; i < 8; ++i) {
    bytes[1 + i] = static_cast<unsigned char>(magnitude.High() >> (56 - 8 * i));
    bytes[9 + i] = static_cast<unsigned char>(magnitude.Low() >> (56 - 8 * i));
  }
  Fingerprint_Byte_Range(fingerprinter, bytes, bytes + sizeof bytes);
  return fingerprinter;
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<large_integer, Fingerprintable> const largeIntegerType;
NumberedGlobalProperty<large_integer> const largeIntegerOfNumber("large integer", "large integers",
                                                                 large_integer_of, DependsOnlyOnParameters);
ComparableInspectorRegistration<large_integer> const largeIntegerComparable(DependsOnlyOnParameters);
IntegerRelationsRegistration<large_integer> const largeIntegerRelations(DependsOnlyOnParameters);
UnaryOperatorMinus<large_integer, large_integer> const largeNegation(DependsOnlyOnParameters);
IntegerArithmeticRegistration<large_integer, ByValueWidening> const largeIntegerArithmetic(DependsOnlyOnParameters);
NumberedProperty<large_integer, boolean> const bitOfLargeInteger("bit", "bits", bit_of,
                                                                 DependsOnlyOnParameters);
GlobalProperty<large_integer> const greatestLargeInteger("greatest large integer", "greatest large integers",
                                                         greatest_large_integer_of, DependsOnlyOnParameters);
GlobalProperty<large_integer> const leastLargeInteger("least large integer", "least large integers",
                                                      least_large_integer_of, DependsOnlyOnParameters);
NamedGlobalProperty<large_integer> const largeIntegerOfText("large integer", "large integers",
                                                            large_integer_of, DependsOnlyOnParameters);
Cast<inspector_string, large_integer> const stringAsLargeInteger("large integer", asLargeInteger,
                                                                 DependsOnlyOnParameters);
Cast<integer, large_integer> const integerAsLargeInteger("large integer", asLargeInteger,
                                                         DependsOnlyOnParameters);
Cast<uinteger, large_integer> const uintegerAsLargeInteger("large integer", asLargeInteger,
                                                           DependsOnlyOnParameters);
Cast<large_integer, inspector_string> const largeIntegerAsString("string", asString, DependsOnlyOnParameters);
Cast<large_integer, large_integer> const largeIntegerAsLargeInteger("large integer", asLargeInteger,
                                                                    DependsOnlyOnParameters);
// Integer's own cast, kept here because it needs this type.
Cast<large_integer, integer> const largeIntegerAsInteger("integer", asInteger, DependsOnlyOnParameters);

}  // namespace
