#pragma once
// The table-driven CRC receivers. ChecksumReceiver is the 32-bit checksum of the agent's stored
// files and records and of the site hashes that notifications are matched against; CRC24 is
// the OpenPGP CRC that the relevance engine's fingerprints accumulate. Both formats are
// written to disk and compared with peers, so their registers must never change.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Core/Streams/DataReceiver.h"

// CRC-32/BZIP2: polynomial 0x04C11DB7, initial register 0xFFFFFFFF, no bit reflection. Readers
// take the register's complement as the checksum (Checksum()).
class ChecksumReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;

  ChecksumReceiver();
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  std::uint32_t Register() const { return m_register; }
  std::uint32_t Checksum() const { return ~m_register; }

  static std::array<std::uint32_t, 256> const& Table();

 private:
  std::uint32_t m_register;
};

namespace zln_detail {
// Set before main where the processor multiplies without carries (x86-64 with PCLMUL):
// CRC24::FromInitialEight then takes two such products instead of eight table steps.
extern constinit bool crc24Carryless;
}  // namespace zln_detail

// The 24-bit CRC of OpenPGP: initial register 0xB704CE; only the low 24 bits mean anything.
class CRC24 : public DataReceiver {
 public:
  using DataReceiver::Receive;

  CRC24();
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  std::int32_t Register() const { return m_register; }
  std::uint32_t Value() const { return std::uint32_t(m_register) & 0xFFFFFF; }

  // The register's value after the bytes, from the value given (kInitial to start): what
  // Receive computes, without an object.
  static constexpr std::uint32_t kInitial = 0xB704CE;
  static std::uint32_t Update(std::uint32_t value, ConstData data);
  // What Update computes for exactly eight bytes, inline: a fingerprint hashes one such value
  // per value of a stream, and the call would cost as much as the table steps.
  static std::uint32_t UpdateEight(std::uint32_t value, unsigned char const* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    // The register at the top of a 32-bit word meets the first four bytes.
    std::uint32_t const a = std::uint32_t(word >> 32) ^ ((value & 0xFFFFFF) << 8);
    std::uint32_t const b = std::uint32_t(word);
    auto const& t = kSlicedTables;
    std::uint32_t const r = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
                            t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    return r >> 8;
  }
  // UpdateEight(kInitial, bytes): what a fingerprint computes for every integer value.
  static std::uint32_t FromInitialEight(unsigned char const* bytes) {
#if defined(__x86_64__)
    if (zln_detail::crc24Carryless) {
      std::uint64_t word;
      std::memcpy(&word, bytes, sizeof word);
      return CarrylessFromInitialEight(word);
    }
#endif
    return UpdateEight(kInitial, bytes);
  }

  static std::array<std::uint32_t, 256> const& Table();

 private:
#if defined(__x86_64__)
  // Only where the processor has the carry-less multiplication; the bytes as they lie in memory.
  static std::uint32_t CarrylessFromInitialEight(std::uint64_t bytes);
#endif

  // Table k gives what a byte contributes once k zero bytes have followed it, the register held
  // in the top 24 bits of the word.
  static std::array<std::array<std::uint32_t, 256>, 8> const kSlicedTables;

  std::int32_t m_register;
};
