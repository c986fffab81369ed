/*
 * Whole-set operations on ByteSet, done word by word, 32 members at a time. The compound operators
 * hold the word logic; the const ones apply them to a copy, so neither operand changes. The range
 * tests go byte by byte through Contains.
 */
#include "Core/Ascii/ByteSet.h"

void ByteSet::AddAll() {
  for (auto& w : m_words) w = ~std::uint32_t(0);
}

void ByteSet::RemoveAll() {
  for (auto& w : m_words) w = 0;
}

void ByteSet::ChangeAll() {
  // All 256 bits stand for byte values, so no spare bits need masking.
  for (auto& w : m_words) w = ~w;
}

ByteSet& ByteSet::operator&=(ByteSet const& other) {
  for (int i = 0; i < 8; ++i) m_words[i] &= other.m_words[i];
  return *this;
}

ByteSet& ByteSet::operator|=(ByteSet const& other) {
  for (int i = 0; i < 8; ++i) m_words[i] |= other.m_words[i];
  return *this;
}

ByteSet& ByteSet::operator^=(ByteSet const& other) {
  for (int i = 0; i < 8; ++i) m_words[i] ^= other.m_words[i];
  return *this;
}

ByteSet& ByteSet::operator-=(ByteSet const& other) {
  for (int i = 0; i < 8; ++i) m_words[i] &= ~other.m_words[i];
  return *this;
}

void ByteSet::Complement(ByteSet const& other) {
  // The old word is read before it is overwritten: 0011 against 0110 gives 0100, and a set
  // complemented against itself becomes empty.
  for (int i = 0; i < 8; ++i) m_words[i] = ~m_words[i] & other.m_words[i];
}

ByteSet ByteSet::operator&(ByteSet const& other) const { return ByteSet(*this) &= other; }
ByteSet ByteSet::operator|(ByteSet const& other) const { return ByteSet(*this) |= other; }
ByteSet ByteSet::operator^(ByteSet const& other) const { return ByteSet(*this) ^= other; }
ByteSet ByteSet::operator-(ByteSet const& other) const { return ByteSet(*this) -= other; }

ByteSet ByteSet::operator~() const {
  ByteSet result(*this);
  result.ChangeAll();
  return result;
}

bool ByteSet::operator==(ByteSet const& other) const {
  for (int i = 0; i < 8; ++i) {
    if (m_words[i] != other.m_words[i]) return false;
  }
  return true;
}

bool ByteSet::operator<=(ByteSet const& other) const {
  for (int i = 0; i < 8; ++i) {
    // A bit left over is a member the other set lacks: 0110 against 0011 leaves 0100.
    if (m_words[i] & ~other.m_words[i]) return false;
  }
  return true;
}

bool ByteSet::ContainsAll(ConstData range) const {
  for (unsigned char c : range) {
    if (!Contains(c)) return false;
  }
  return true;
}

bool ByteSet::ContainsAny(ConstData range) const {
  for (unsigned char c : range) {
    if (Contains(c)) return true;
  }
  return false;
}

ByteSet const& ByteSet::All() {
  // Initialised once, on the first call, even with concurrent callers.
  static ByteSet const all = ~ByteSet();
  return all;
}

ByteSet const& ByteSet::None() {
  static ByteSet const none;
  return none;
}
