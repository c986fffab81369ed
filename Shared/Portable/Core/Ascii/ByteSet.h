#pragma once
// ByteSet: a set of byte values used as a character class by the lexers, the URL
// and percent coders and the trims. 256 bits in eight 32-bit words; value c is a member when bit
// (c mod 32) of word (c div 32) is set. A plain value: copied freely, no allocation, no throws.

#include <cstdint>

#include "Core/Bytes.h"

class ByteSet {
 public:
  // The empty set.
  constexpr ByteSet() = default;
  // The set of the bytes of the range.
  explicit ByteSet(ConstData members) { Add(members); }

  bool Contains(unsigned char c) const { return (m_words[c >> 5] >> (c & 31)) & 1u; }
  bool operator[](unsigned char c) const { return Contains(c); }
  void Add(unsigned char c) { m_words[c >> 5] |= 1u << (c & 31); }
  void Remove(unsigned char c) { m_words[c >> 5] &= ~(1u << (c & 31)); }
  // Adds every byte of the range.
  void Add(ConstData members) {
    for (unsigned char c : members) Add(c);
  }
  // Adds the values from `first` to `last`, both included.
  void AddRange(unsigned char first, unsigned char last) {
    for (unsigned c = first; c <= last; ++c) Add(static_cast<unsigned char>(c));
  }

  // All 256 values become members; none is a member; every membership is inverted.
  void AddAll();
  void RemoveAll();
  void ChangeAll();

  ByteSet& operator&=(ByteSet const& other);
  ByteSet& operator|=(ByteSet const& other);
  ByteSet& operator^=(ByteSet const& other);
  // Removes the other set's members.
  ByteSet& operator-=(ByteSet const& other);
  // This set becomes the other set minus this set (the inverse of this set intersected with
  // the other).
  void Complement(ByteSet const& other);

  ByteSet operator&(ByteSet const& other) const;
  ByteSet operator|(ByteSet const& other) const;
  ByteSet operator^(ByteSet const& other) const;
  ByteSet operator-(ByteSet const& other) const;
  ByteSet operator~() const;

  bool operator==(ByteSet const& other) const;
  // Subset: every member of this set is a member of the other.
  bool operator<=(ByteSet const& other) const;

  // Every byte of the range is a member (true for an empty range).
  bool ContainsAll(ConstData range) const;
  // Some byte of the range is a member (false for an empty range).
  bool ContainsAny(ConstData range) const;

  // The sets of all values and of none.
  static ByteSet const& All();
  static ByteSet const& None();

 private:
  std::uint32_t m_words[8] = {};
};
