#pragma once
// Per-byte bit tables. Positions count from the least significant bit (0) to the most
// significant (7); a byte without a zero bit (0xFF) answers 8. The chunked array finds its
// free slots with them.

#include <array>

namespace Bits {

namespace zln_detail {
constexpr std::array<unsigned char, 256> MakeZeroTable(bool mostSignificant) {
  std::array<unsigned char, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned char position = 8;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1u) continue;
      position = static_cast<unsigned char>(bit);
      if (!mostSignificant) break;
    }
    table[byte] = position;
  }
  return table;
}
}  // namespace zln_detail

// The position of the most significant zero bit of each byte value.
inline constexpr std::array<unsigned char, 256> lastZero = zln_detail::MakeZeroTable(true);
// The position of the least significant zero bit of each byte value.
inline constexpr std::array<unsigned char, 256> firstZero = zln_detail::MakeZeroTable(false);

}  // namespace Bits

static_assert(Bits::lastZero[0x00] == 7 && Bits::firstZero[0x00] == 0);
static_assert(Bits::lastZero[0xFF] == 8 && Bits::firstZero[0xFF] == 8);
static_assert(Bits::lastZero[0xBF] == 6 && Bits::firstZero[0xFE] == 0 && Bits::firstZero[0x17] == 3);
