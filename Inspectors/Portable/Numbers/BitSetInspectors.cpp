/*
 * Implements a set of 64 positions on one unsigned word: set algebra, shifts, conversions to and
 * from binary digits and integers, and a walk over the one bits. Most of it works on plain values
 * without shared state; the walk alone keeps state, in one_bit_iterator, whose First must run
 * before Next. A position outside the word, text that does not fit it or a bit shifted off its top
 * ends in NoSuchObject, not in a truncated word.
 */
#include "Inspectors/Portable/Numbers/BitSetInspectors.h"

#include <bit>
#include <cstdint>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* bit_set::TypeName() { return "bit set"; }

namespace {

constexpr unsigned kWordBits = 64;

inspector_string AsciiString(std::string const& text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(begin, begin + text.size()));
}

// The digits of bits top-1 down to 0.
inspector_string Digits(std::uint64_t bits, unsigned top) {
  std::string text;
  text.reserve(top);
  // The test comes before the decrement, so the body sees top-1 down to 0 and the unsigned counter
  // does no harm at the end; a top of 0 gives the empty string.
  for (unsigned position = top; position-- > 0;) text += ((bits >> position) & 1) != 0 ? '1' : '0';
  return AsciiString(text);
}

// The bits must not be 0: countl_zero would give 64 and the subtraction would wrap. Callers handle
// the empty set first.
unsigned HighestOne(std::uint64_t bits) {
  return kWordBits - 1 - static_cast<unsigned>(std::countl_zero(bits));
}

// Left by count (below 64) when no one bit leaves the word.
bit_set ShiftedLeft(std::uint64_t bits, std::uint64_t count) {
  // The empty set stays empty for any count, and HighestOne below needs a one bit.
  if (bits == 0) return bit_set();
  // The count is tested by itself first, so the sum cannot overflow. For bits 101 the highest one
  // is at 2: a count of 61 moves it to 63 and is allowed, 62 would move it to 64 and throws.
  if (count >= kWordBits || HighestOne(bits) + count >= kWordBits) throw NoSuchObject();
  return bit_set(bits << count);
}

// Right by count; from 64 on nothing is left.
bit_set ShiftedRight(std::uint64_t bits, std::uint64_t count) {
  // A shift by 64 or more is undefined in C++, so the result 0 is chosen here without shifting.
  return bit_set(count >= kWordBits ? 0 : bits >> count);
}

// The magnitude of a negative count, also of the least integer.
std::uint64_t Magnitude(std::int64_t negative) { return 0 - static_cast<std::uint64_t>(negative); }

}  // namespace

// Masks out what whole has; whatever remains of part is missing from whole.
bool BitSetContains(bit_set const& whole, bit_set const& part) { return (part.Bits() & ~whole.Bits()) == 0; }
bit_set operator+(bit_set const& a, bit_set const& b) { return bit_set(a.Bits() | b.Bits()); }
bit_set operator-(bit_set const& a, bit_set const& b) { return bit_set(a.Bits() & ~b.Bits()); }
bit_set operator*(bit_set const& a, bit_set const& b) { return bit_set(a.Bits() & b.Bits()); }

bit_set StringAsBitSet(inspector_string const& text) {
  ConstData const bytes = text.Bytes();
  auto digit = bytes.begin();
  while (digit != bytes.end() && *digit == '0') ++digit;
  // Leading zeros are gone by now, so this bounds the significant digits and the loop below cannot
  // push a one bit out of the word. Text that is empty or all zeros has no digits left and gives
  // the empty set.
  if (bytes.end() - digit > static_cast<std::ptrdiff_t>(kWordBits)) throw NoSuchObject();
  std::uint64_t bits = 0;
  for (; digit != bytes.end(); ++digit) {
    if (*digit != '0' && *digit != '1') throw NoSuchObject();
    // Each digit moves the earlier ones up by one: "01010" skips its first zero, then goes 1, 2,
    // 5, 10.
    bits = (bits << 1) | static_cast<std::uint64_t>(*digit - '0');
  }
  return bit_set(bits);
}

bit_set NumberedBit(unsigned long long n) {
  if (n >= kWordBits) throw NoSuchObject();
  return bit_set(std::uint64_t{1} << n);
}

boolean Bit(unsigned long long n, bit_set const& set) {
  // Refused before the shift, which is undefined from 64 on.
  if (n >= kWordBits) throw NoSuchObject();
  return boolean(((set.Bits() >> n) & 1) != 0);
}

inspector_string PaddedBitsString(bit_set const& set) { return Digits(set.Bits(), kWordBits); }

inspector_string BitSetAsString(bit_set const& set) {
  // The empty set is given a top of 0 because it has no highest one; for bits 1010 the highest one
  // is at 3, so 4 digits are written.
  return Digits(set.Bits(), set.Bits() == 0 ? 0 : HighestOne(set.Bits()) + 1);
}

integer LeastSignificantOneBit(bit_set const& set) {
  if (set.Bits() == 0) throw NoSuchObject();
  return integer(static_cast<std::int64_t>(std::countr_zero(set.Bits())));
}

integer MostSignificantOneBit(bit_set const& set) {
  if (set.Bits() == 0) throw NoSuchObject();
  return integer(static_cast<std::int64_t>(HighestOne(set.Bits())));
}

bit_set RightShift(integer const& n, Of, bit_set const& set) {
  std::int64_t const count = n.Value();
  // A negative count turns into a left shift, which can throw: a right shift by -3 takes the set 1
  // to 1000.
  if (count >= 0) return ShiftedRight(set.Bits(), static_cast<std::uint64_t>(count));
  return ShiftedLeft(set.Bits(), Magnitude(count));
}

bit_set LeftShift(integer const& n, Of, bit_set const& set) {
  std::int64_t const count = n.Value();
  // A count of 0 falls through to the right shift by 0, which returns the set unchanged.
  if (count > 0) return ShiftedLeft(set.Bits(), static_cast<std::uint64_t>(count));
  return ShiftedRight(set.Bits(), Magnitude(count));
}

// The word is reinterpreted, not range checked: a set holding position 63 gives a negative
// integer, and all 64 positions give -1. IntegerAsBitSet reverses this exactly.
integer BitSetAsInteger(bit_set const& set) { return integer(static_cast<std::int64_t>(set.Bits())); }

bit_set IntegerAsBitSet(integer const& value) { return bit_set(static_cast<std::uint64_t>(value.Value())); }

integer one_bit_iterator::First(Of, bit_set const& set) {
  if (set.Bits() == 0) throw NoSuchObject();
  m_position = static_cast<unsigned>(std::countr_zero(set.Bits()));
  // Drops the zeros below the first one, so that bit 0 of the rest stands for m_position. For bits
  // 10100 the position is 2 and the rest is 101.
  m_rest = set.Bits() >> m_position;
  return Current();
}

integer one_bit_iterator::Next(Of, bit_set const&) {
  // The current one bit is bit 0 of the rest; shifting it out first keeps every shift below 64.
  std::uint64_t const above = m_rest >> 1;
  // No one bit is left above the current one; the exception is how the walk ends.
  if (above == 0) throw NoSuchObject();
  unsigned const step = static_cast<unsigned>(std::countr_zero(above)) + 1;
  m_position += step;
  // One place was already shifted out when above was made. Continuing from rest 101: above is 10,
  // the step is 2, the position becomes 4 and the rest 1.
  m_rest = above >> (step - 1);
  return Current();
}

integer one_bit_iterator::Current() const { return integer(static_cast<std::int64_t>(m_position)); }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, bit_set const& set) {
  // The same 8 bytes as the integer of the same bits.
  return fingerprinter << BitSetAsInteger(set);
}

namespace {

boolean Contains(bit_set const& whole, bit_set const& part) { return boolean(BitSetContains(whole, part)); }

// Registered in this order; unregistered in reverse at exit.
Type<bit_set, Fingerprintable> const bitSetType;
NamedGlobalProperty<bit_set> const bitSetOfText("bit set", "bit sets", StringAsBitSet,
                                                DependsOnlyOnParameters);
NumberedGlobalProperty<bit_set> const numberedBit("bit", "bits", NumberedBit, DependsOnlyOnParameters);
Property<bit_set, inspector_string> const paddedString("padded string", "padded strings", PaddedBitsString,
                                                       DependsOnlyOnParameters);
Property<bit_set, integer> const leastOne("least significant one bit", "least significant one bits",
                                          LeastSignificantOneBit, DependsOnlyOnParameters);
Property<bit_set, integer> const mostOne("most significant one bit", "most significant one bits",
                                         MostSignificantOneBit, DependsOnlyOnParameters);
PropertyByIndexOfObject<bit_set, integer, bit_set> const rightShift("right shift", "right shifts", RightShift,
                                                                    DependsOnlyOnParameters);
PropertyByIndexOfObject<bit_set, integer, bit_set> const leftShift("left shift", "left shifts", LeftShift,
                                                                   DependsOnlyOnParameters);
// The same words as the global property above, but asked of a set: this one tests a position, the
// other makes a set of it.
NumberedProperty<bit_set, boolean> const bitOfSet("bit", "bits", Bit, DependsOnlyOnParameters);
IteratedPropertyOfObject<one_bit_iterator, integer, bit_set> const oneBits("one bit", "one bits",
                                                                           &one_bit_iterator::First,
                                                                           &one_bit_iterator::Next,
                                                                           DependsOnlyOnParameters);
Cast<bit_set, integer> const bitSetAsInteger("integer", BitSetAsInteger, DependsOnlyOnParameters);
Cast<integer, bit_set> const integerAsBitSet("bit set", IntegerAsBitSet, DependsOnlyOnParameters);
// A second name for the cast above, with the same conversion.
Cast<integer, bit_set> const integerAsBits("bits", IntegerAsBitSet, DependsOnlyOnParameters);
Cast<bit_set, inspector_string> const bitSetAsString("string", BitSetAsString, DependsOnlyOnParameters);
RelationEqual<bit_set, bit_set> const equal(DependsOnlyOnParameters);
BinaryOperator<bit_set, bit_set, boolean> const contains(BinaryOperatorID::Contains, &Contains,
                                                         DependsOnlyOnParameters);
OperatorPlus<bit_set, bit_set, bit_set> const setUnion(DependsOnlyOnParameters);
BinaryOperatorMinus<bit_set, bit_set, bit_set> const setDifference(DependsOnlyOnParameters);
OperatorTimes<bit_set, bit_set, bit_set> const setIntersection(DependsOnlyOnParameters);

}  // namespace
