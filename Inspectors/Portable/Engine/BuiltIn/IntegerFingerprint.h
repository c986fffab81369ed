#pragma once
// The fingerprint of an integer value, inline: a fingerprinted stream of integers hashes one
// value per value it gives, and a call through the type's function costs as much as the hash.

#include <bit>
#include <cstdint>
#include <cstring>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

// The 8 bytes of the value, least significant first, into the fingerprint's sum.
inline void AccumulateInteger(Fingerprinter& fingerprinter, integer const& value) {
  // Stored fingerprints hold these bytes: least significant first on every processor.
  // One store of the word, in that order, whatever the optimiser does with a loop of bytes.
  std::uint64_t bits = static_cast<std::uint64_t>(value.Value());
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  unsigned char bytes[8];
  std::memcpy(bytes, &bits, sizeof bytes);
  fingerprinter.AccumulateEight(bytes);
}

#if ZLN_CRC24_CARRYLESS
// What AccumulateInteger adds to the sum, where zln_detail::crc24Carryless is set: the x86-64
// processors that have the multiplication store the value's bytes least significant first.
// Most integers fit in 32 bits, signed: four table steps over the lower half hash them for
// less than the two multiplications.
inline std::uint32_t StreamedIntegerCRC(integer const& value) {
  auto const bits = static_cast<std::uint64_t>(value.Value());
  auto const low = static_cast<std::uint32_t>(bits);
  if (static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(low)}) == bits) [[likely]] {
    return CRC24::FromInitialWidened(low);
  }
  unsigned char bytes[8];
  std::memcpy(bytes, &bits, sizeof bytes);
  return CRC24::CarrylessFromInitialEight(bytes);
}
#endif
