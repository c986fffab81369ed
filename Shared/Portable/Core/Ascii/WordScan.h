#pragma once
// Eight bytes of text tested at once in an ordinary 64-bit word, for scans that pass over long
// runs of bytes they do not want. Every word is made with the text's first byte as its lowest,
// so the tests below (and the callers' own bit tricks) mean the same on any processor.

#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr std::uint64_t kWordOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kWordHighs = 0x8080808080808080u;

// The eight bytes at `bytes`, which need no alignment, the first one lowest.
inline std::uint64_t LoadWord8(unsigned char const* bytes) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, 8);
  } else {
    for (int k = 0; k < 8; ++k) word |= std::uint64_t(bytes[k]) << (8 * k);
  }
  return word;
}

// A word holding the byte in each of its eight places.
constexpr std::uint64_t RepeatedByte(unsigned char byte) { return kWordOnes * byte; }

// The high bit of each byte of the word that equals the byte RepeatedByte made `repeated`. The
// lowest mark is exact; marks above it may be false (the borrow of the subtraction sets them), so
// a scan takes the first and goes on after it.
constexpr std::uint64_t MatchingBytes(std::uint64_t word, std::uint64_t repeated) {
  std::uint64_t const differences = word ^ repeated;
  return (differences - kWordOnes) & ~differences & kWordHighs;
}

// The place (0 to 7) of the first byte MatchingBytes marked; `marks` is not zero.
constexpr unsigned FirstMarkedByte(std::uint64_t marks) { return unsigned(std::countr_zero(marks)) >> 3; }

// Whether none of the word's bytes has its high bit set: all eight are ASCII.
constexpr bool AllAscii(std::uint64_t word) { return (word & kWordHighs) == 0; }
