#pragma once
// The stored record of one message's notation: 100 bytes, little-endian, fields back to back.
// Records are fixed-size so that a message's record is found by index arithmetic.

#include <array>
#include <cstddef>

inline constexpr std::size_t kNotationBufferSize = 100;
// The layout before the download size was kept: the first 92 bytes of the current one.
inline constexpr std::size_t kNotationBuffer5Size = 92;

using NotationBuffer = std::array<unsigned char, kNotationBufferSize>;
using NotationBuffer5 = std::array<unsigned char, kNotationBuffer5Size>;
