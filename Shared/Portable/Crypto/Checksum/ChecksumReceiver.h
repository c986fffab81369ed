#pragma once
// The table-driven CRC receivers. ChecksumReceiver is the 32-bit checksum of the agent's stored
// files and records and of the site hashes that notifications are matched against; CRC24 is
// the OpenPGP CRC that the relevance engine's fingerprints accumulate. Both formats are
// written to disk and compared with peers, so their registers must never change.

#include <array>
#include <cstdint>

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

  static std::array<std::uint32_t, 256> const& Table();

 private:
  std::int32_t m_register;
};
