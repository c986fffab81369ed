#include "Crypto/Checksum/ChecksumReceiver.h"

namespace {

constexpr std::uint32_t kCRC32Polynomial = 0x04C11DB7;
constexpr std::uint32_t kCRC32Initial = 0xFFFFFFFF;
constexpr std::uint32_t kCRC24Polynomial = 0x864CFB;
constexpr std::int32_t kCRC24Initial = 0xB704CE;

// Most significant bit first: entry i is i shifted to the top of a `width`-bit register and
// divided by the polynomial eight bits at a time.
constexpr std::array<std::uint32_t, 256> MakeTable(std::uint32_t polynomial, unsigned width) {
  std::array<std::uint32_t, 256> table{};
  std::uint32_t const top = std::uint32_t(1) << (width - 1);
  std::uint32_t const mask = width == 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << width) - 1;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << (width - 8);
    for (int bit = 0; bit < 8; ++bit) r = ((r & top) ? (r << 1) ^ polynomial : r << 1) & mask;
    table[i] = r;
  }
  return table;
}

constexpr auto kCRC32Table = MakeTable(kCRC32Polynomial, 32);
constexpr auto kCRC24Table = MakeTable(kCRC24Polynomial, 24);

}  // namespace

ChecksumReceiver::ChecksumReceiver() : m_register(kCRC32Initial) {}

std::array<std::uint32_t, 256> const& ChecksumReceiver::Table() { return kCRC32Table; }

void ChecksumReceiver::Start() { m_register = kCRC32Initial; }

void ChecksumReceiver::Receive(ConstData data) {
  std::uint32_t r = m_register;
  for (unsigned char b : data) r = (r << 8) ^ kCRC32Table[(r >> 24) ^ b];
  m_register = r;
}

void ChecksumReceiver::ReceiveEnd() {}

CRC24::CRC24() : m_register(kCRC24Initial) {}

std::array<std::uint32_t, 256> const& CRC24::Table() { return kCRC24Table; }

void CRC24::Start() { m_register = kCRC24Initial; }

void CRC24::Receive(ConstData data) {
  // Computed unsigned: the register is signed storage and its shifts must not overflow.
  std::uint32_t r = std::uint32_t(m_register);
  for (unsigned char b : data) r = (r << 8) ^ kCRC24Table[((r >> 16) ^ b) & 0xFF];
  m_register = std::int32_t(r & 0xFFFFFF);
}

void CRC24::ReceiveEnd() {}
