#include "Crypto/Checksum/ChecksumReceiver.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kCRC32Polynomial = 0x04C11DB7;
constexpr std::uint32_t kCRC32Initial = 0xFFFFFFFF;
constexpr std::uint32_t kCRC24Polynomial = 0x864CFB;
constexpr std::int32_t kCRC24Initial = CRC24::kInitial;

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

// CRC-24 four bytes at a time (fingerprints hash mostly eight-byte values, one range per call):
// the register held in the top 24 bits of a 32-bit word, and table k giving what a byte
// contributes once k zero bytes have followed it.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeSlicedCRC24Tables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) tables[0][i] = kCRC24Table[i] << 8;
  for (std::size_t k = 1; k < 4; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t const r = tables[k - 1][i];
      tables[k][i] = (r << 8) ^ tables[0][r >> 24];
    }
  }
  return tables;
}

constexpr auto kSlicedCRC24Tables = MakeSlicedCRC24Tables();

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

void CRC24::Receive(ConstData data) { m_register = std::int32_t(Update(std::uint32_t(m_register), data)); }

std::uint32_t CRC24::Update(std::uint32_t value, ConstData data) {
  // Computed unsigned: the register is signed storage and its shifts must not overflow.
  std::uint32_t r = (value & 0xFFFFFF) << 8;
  unsigned char const* p = data.begin();
  unsigned char const* const end = data.end();
  auto const& t = kSlicedCRC24Tables;
  for (; end - p >= 4; p += 4) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    r ^= word;
    r = t[3][r >> 24] ^ t[2][(r >> 16) & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[0][r & 0xFF];
  }
  for (; p != end; ++p) r = (r << 8) ^ t[0][(r >> 24) ^ *p];
  return r >> 8;
}

void CRC24::ReceiveEnd() {}
