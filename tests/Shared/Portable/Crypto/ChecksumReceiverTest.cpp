#include "Crypto/Checksum/ChecksumReceiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(ChecksumReceiverTest, IsCRC32BZIP2) {
  ChecksumReceiver crc;
  EXPECT_EQ(crc.Register(), 0xFFFFFFFFu);
  EXPECT_EQ(crc.Checksum(), 0u);
  StartReceiveAndEnd(crc, "123456789"_cd);
  EXPECT_EQ(crc.Register(), 0x0376E6E7u);
  EXPECT_EQ(crc.Checksum(), 0xFC891918u);

  // The same stream in pieces, and a restart.
  crc.Start();
  crc << "1234"_cd << ""_cd << "56789"_cd;
  EXPECT_EQ(crc.Checksum(), 0xFC891918u);
  crc.Start();
  EXPECT_EQ(crc.Checksum(), 0u);
}

TEST(ChecksumReceiverTest, TableFollowsThePolynomial) {
  auto const& table = ChecksumReceiver::Table();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x04C11DB7u);
  EXPECT_EQ(table[255], 0xB1F740B4u);
}

TEST(CRC24Test, IsTheOpenPGPChecksum) {
  CRC24 crc;
  EXPECT_EQ(crc.Value(), 0xB704CEu);
  StartReceiveAndEnd(crc, "123456789"_cd);
  EXPECT_EQ(crc.Value(), 0x21CF02u);
  crc.Start();
  for (char c : std::string("123456789")) crc << ConstData(&c, 1);
  EXPECT_EQ(crc.Value(), 0x21CF02u);
  EXPECT_EQ(CRC24::Table()[1], 0x864CFBu);
}

// The register one byte at a time, straight from the published table: what the four-byte
// steps must reproduce for every length and every alignment of the bytes.
std::uint32_t ByteByByteCRC24(std::uint32_t value, unsigned char const* p, std::size_t n) {
  auto const& table = CRC24::Table();
  for (std::size_t i = 0; i < n; ++i) value = ((value << 8) ^ table[((value >> 16) ^ p[i]) & 0xFF]) & 0xFFFFFF;
  return value;
}

TEST(CRC24Test, FourBytesAtATimeMatchTheByteLoop) {
  std::mt19937 random(1991);
  std::vector<unsigned char> bytes(4096 + 16);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  for (std::uint32_t const start : {CRC24::kInitial, 0u, 0xFFFFFFu}) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::size_t length = 0; length <= 9; ++length) {
        unsigned char const* const p = bytes.data() + offset;
        EXPECT_EQ(CRC24::Update(start, ConstData(p, length)) & 0xFFFFFF, ByteByByteCRC24(start, p, length))
            << "offset " << offset << ", length " << length;
      }
    }
    // A long buffer from an odd start, whole and cut at an odd place.
    unsigned char const* const p = bytes.data() + 3;
    std::size_t const n = 4096 + 5;
    std::uint32_t const whole = ByteByByteCRC24(start, p, n);
    EXPECT_EQ(CRC24::Update(start, ConstData(p, n)) & 0xFFFFFF, whole);
    EXPECT_EQ(CRC24::Update(CRC24::Update(start, ConstData(p, 1001)), ConstData(p + 1001, n - 1001)) & 0xFFFFFF, whole);
  }
}

}  // namespace
