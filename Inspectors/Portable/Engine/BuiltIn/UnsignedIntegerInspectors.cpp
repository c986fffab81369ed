#include "Inspectors/Portable/Engine/BuiltIn/UnsignedIntegerInspectors.h"

#include <cstdint>
#include <limits>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/LargeIntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* uinteger::TypeName() { return "uinteger"; }

namespace {

// The integer operand of every mixed operator and relation.
std::uint64_t Bits(integer const& value) { return static_cast<std::uint64_t>(value.Value()); }

std::uint64_t Divisor(std::uint64_t value) {
  if (value == 0) throw NoSuchObject();
  return value;
}

}  // namespace

bool operator==(uinteger const& a, integer const& b) { return a.Value() == Bits(b); }
bool operator<(uinteger const& a, integer const& b) { return a.Value() < Bits(b); }
bool operator<=(uinteger const& a, integer const& b) { return a.Value() <= Bits(b); }
bool operator==(integer const& a, uinteger const& b) { return Bits(a) == b.Value(); }
bool operator<(integer const& a, uinteger const& b) { return Bits(a) < b.Value(); }
bool operator<=(integer const& a, uinteger const& b) { return Bits(a) <= b.Value(); }

uinteger operator+(uinteger const& a, uinteger const& b) { return CheckedSum(a, b); }
uinteger operator-(uinteger const& a, uinteger const& b) { return CheckedDifference(a, b); }
uinteger operator*(uinteger const& a, uinteger const& b) { return CheckedProduct(a, b); }

uinteger operator/(uinteger const& a, uinteger const& b) { return uinteger(a.Value() / Divisor(b.Value())); }

uinteger operator%(uinteger const& a, uinteger const& b) { return uinteger(a.Value() % Divisor(b.Value())); }

// Unsigned arithmetic wraps by definition, which is what mixing with an integer means.
uinteger operator+(uinteger const& a, integer const& b) { return uinteger(a.Value() + Bits(b)); }
uinteger operator-(uinteger const& a, integer const& b) { return uinteger(a.Value() - Bits(b)); }
uinteger operator*(uinteger const& a, integer const& b) { return uinteger(a.Value() * Bits(b)); }
uinteger operator/(uinteger const& a, integer const& b) { return uinteger(a.Value() / Divisor(Bits(b))); }
uinteger operator%(uinteger const& a, integer const& b) { return uinteger(a.Value() % Divisor(Bits(b))); }
uinteger operator+(integer const& a, uinteger const& b) { return uinteger(Bits(a) + b.Value()); }
uinteger operator-(integer const& a, uinteger const& b) { return uinteger(Bits(a) - b.Value()); }
uinteger operator*(integer const& a, uinteger const& b) { return uinteger(Bits(a) * b.Value()); }
uinteger operator/(integer const& a, uinteger const& b) { return uinteger(Bits(a) / Divisor(b.Value())); }
uinteger operator%(integer const& a, uinteger const& b) { return uinteger(Bits(a) % Divisor(b.Value())); }

boolean bit_of(unsigned long long n, uinteger const& value) {
  if (n >= 64) return boolean(false);
  return boolean(((value.Value() >> n) & 1) != 0);
}

uinteger greatest_uinteger_of() { return uinteger(std::numeric_limits<std::uint64_t>::max()); }

uinteger least_uinteger_of() { return uinteger(); }

uinteger uinteger_of(unsigned long long value) { return uinteger(value); }

uinteger uinteger_of(unsigned char const* bytes, unsigned long length) {
  return DecimalOf<uinteger, unsigned long long>(bytes, length);
}

uinteger uinteger_of(inspector_string const& text) {
  return uinteger_of(text.BeginByte(), text.SizeInBytes());
}

uinteger asUInteger(inspector_string const& text) { return uinteger_of(text); }

uinteger asUInteger(integer const& value) { return uinteger(Bits(value)); }

uinteger asUInteger(large_integer const& value) {
  // A negative large integer has no value as a uinteger. Its magnitude would turn -5 into 5,
  // and its pattern modulo 2^64 would make the greatest uinteger out of -1 and also out of
  // -18446744073709551617: either way a wrong number passes unnoticed. The integer cast keeps
  // the pattern because that is how integers and uintegers meet everywhere else.
  int128 const& number = value.Value();
  if (number.IsNegative() || number.Magnitude().High() != 0) throw NoSuchObject();
  return uinteger(number.Magnitude().Low());
}

uinteger asUInteger(uinteger const& value) { return value; }

inspector_string asString(uinteger const& value) {
  ConstDataOfCapacity<20> const digits = MakeAsciiDecimalNumeral64(value.Value(), 1);
  return inspector_string(UStringRef<UTF8>(digits.begin(), digits.end()));
}

integer asInteger(uinteger const& value) { return integer(static_cast<std::int64_t>(value.Value())); }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, uinteger const& value) {
  // Stored fingerprints hold these bytes: least significant first on every processor.
  unsigned char bytes[8];
  std::uint64_t bits = value.Value();
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(bits & 0xFF);
    bits >>= 8;
  }
  fingerprinter.AccumulateEight(bytes);
  return fingerprinter;
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<uinteger, Fingerprintable> const uintegerType;
NumberedGlobalProperty<uinteger> const uintegerOfNumber("uinteger", "uintegers", uinteger_of,
                                                        DependsOnlyOnParameters);
ComparableInspectorRegistration<uinteger> const uintegerComparable(DependsOnlyOnParameters);
IntegerRelationsRegistration<uinteger> const uintegerRelations(DependsOnlyOnParameters);
IntegerArithmeticRegistration<uinteger> const uintegerArithmetic(DependsOnlyOnParameters);
NumberedProperty<uinteger, boolean> const bitOfUInteger("bit", "bits", bit_of, DependsOnlyOnParameters);
GlobalProperty<uinteger> const greatestUInteger("greatest uinteger", "greatest uintegers",
                                                greatest_uinteger_of, DependsOnlyOnParameters);
GlobalProperty<uinteger> const leastUInteger("least uinteger", "least uintegers", least_uinteger_of,
                                             DependsOnlyOnParameters);
NamedGlobalProperty<uinteger> const uintegerOfText("uinteger", "uintegers", uinteger_of,
                                                   DependsOnlyOnParameters);
Cast<inspector_string, uinteger> const stringAsUInteger("uinteger", asUInteger, DependsOnlyOnParameters);
Cast<integer, uinteger> const integerAsUInteger("uinteger", asUInteger, DependsOnlyOnParameters);
Cast<large_integer, uinteger> const largeIntegerAsUInteger("uinteger", asUInteger, DependsOnlyOnParameters);
Cast<uinteger, inspector_string> const uintegerAsString("string", asString, DependsOnlyOnParameters);
Cast<uinteger, uinteger> const uintegerAsUInteger("uinteger", asUInteger, DependsOnlyOnParameters);
// Integer's own cast, kept here because it needs this type.
Cast<uinteger, integer> const uintegerAsInteger("integer", asInteger, DependsOnlyOnParameters);

}  // namespace
