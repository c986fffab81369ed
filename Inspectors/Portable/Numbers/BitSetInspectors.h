#pragma once
// bit_set: the language's "bit set", the positions 0 to 63 of one unsigned 64-bit word, for flag
// words read from the machine (permission masks, option bits, feature words). Position 0 is the
// least significant bit. The type has "=" and "contains" but no order.

#include <cstdint>

class Fingerprinter;
class boolean;
class integer;
class inspector_string;
struct Of;

class bit_set {
 public:
  constexpr bit_set() = default;
  constexpr explicit bit_set(std::uint64_t bits) : m_bits(bits) {}

  constexpr std::uint64_t Bits() const { return m_bits; }

  // "bit set".
  static char const* TypeName();

 private:
  std::uint64_t m_bits = 0;
};

constexpr bool operator==(bit_set const& a, bit_set const& b) { return a.Bits() == b.Bits(); }
// Every position of part is in whole; the empty set is in every set.
bool BitSetContains(bit_set const& whole, bit_set const& part);
bit_set operator+(bit_set const& a, bit_set const& b);
bit_set operator-(bit_set const& a, bit_set const& b);
bit_set operator*(bit_set const& a, bit_set const& b);

// Binary digits, most significant first, after any number of leading zeros; at most 64 digits
// after them. Throws NoSuchObject for any other text.
bit_set StringAsBitSet(inspector_string const& text);
// The set holding position n alone; NoSuchObject from 64 on.
bit_set NumberedBit(unsigned long long n);
// Whether position n is in the set; NoSuchObject from 64 on.
boolean Bit(unsigned long long n, bit_set const& set);
// The 64 digits, position 63 first.
inspector_string PaddedBitsString(bit_set const& set);
// The digits from the most significant one bit down; the empty set gives the empty string.
inspector_string BitSetAsString(bit_set const& set);
// Throw NoSuchObject for the empty set.
integer LeastSignificantOneBit(bit_set const& set);
integer MostSignificantOneBit(bit_set const& set);
// Shifts toward position 0 (right) or 63 (left); a negative count shifts the other way. A one
// bit that would leave the word makes no value; bits that leave at the bottom are dropped.
bit_set RightShift(integer const& n, Of, bit_set const& set);
bit_set LeftShift(integer const& n, Of, bit_set const& set);
integer BitSetAsInteger(bit_set const& set);
bit_set IntegerAsBitSet(integer const& value);

// The positions of the one bits, ascending.
class one_bit_iterator {
 public:
  integer First(Of, bit_set const& set);
  integer Next(Of, bit_set const& set);

 private:
  integer Current() const;

  unsigned m_position = 0;
  std::uint64_t m_rest = 0;
};

// The 8 bytes of the word, least significant first.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, bit_set const& set);
