#include "Crypto/Checksum/ChecksumReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// The register one byte at a time from the published table: what the eight-byte steps and the
// folding of long buffers must reproduce for every length, alignment and starting register.
std::uint32_t ByteByByteCRC32(std::uint32_t r, unsigned char const* p, std::size_t n) {
  auto const& table = ChecksumReceiver::Table();
  for (std::size_t i = 0; i < n; ++i) r = (r << 8) ^ table[(r >> 24) ^ p[i]];
  return r;
}

TEST(ChecksumReceiverTest, EveryLengthAndAlignmentMatchesTheByteLoop) {
  std::mt19937 random(2024);
  std::vector<unsigned char> bytes(70000 + 32);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  ChecksumReceiver crc;
  for (std::size_t offset = 0; offset < 16; offset += 5) {
    for (std::size_t length = 0; length <= 400; ++length) {
      unsigned char const* const p = bytes.data() + offset;
      crc.Start();
      crc << ConstData(p, length);
      ASSERT_EQ(crc.Register(), ByteByByteCRC32(0xFFFFFFFF, p, length)) << "offset " << offset << ", length " << length;
    }
  }
  // Long buffers, whole and in pieces of every kind, so that each piece continues the register
  // the one before it left.
  for (std::size_t const n : {std::size_t(4096), std::size_t(65536 + 77), std::size_t(70000)}) {
    unsigned char const* const p = bytes.data() + 1;
    std::uint32_t const whole = ByteByByteCRC32(0xFFFFFFFF, p, n);
    crc.Start();
    crc << ConstData(p, n);
    EXPECT_EQ(crc.Register(), whole) << n;
    crc.Start();
    for (std::size_t done = 0; done < n;) {
      std::size_t const piece = std::min<std::size_t>(n - done, random() % 700);
      crc << ConstData(p + done, piece);
      done += piece;
    }
    EXPECT_EQ(crc.Register(), whole) << n;
  }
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
      for (std::size_t length = 0; length <= 20; ++length) {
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

TEST(CRC24Test, TheInlineEightByteStepMatchesTheByteLoop) {
  std::mt19937 random(2024);
  std::vector<unsigned char> bytes(64 + 8);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  for (std::uint32_t const start : {CRC24::kInitial, 0u, 0xFFFFFFu, 0xFF123456u}) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      unsigned char const* const p = bytes.data() + offset;
      EXPECT_EQ(CRC24::UpdateEight(start, p), ByteByByteCRC24(start & 0xFFFFFF, p, 8)) << "offset " << offset;
    }
  }
}

// From the initial register the step may multiply without carries instead (on processors that
// can): every bit of the eight bytes, alone and in the patterns where a reduction goes wrong
// first, must give the register the byte loop gives.
TEST(CRC24Test, TheEightByteStepFromTheInitialRegisterMatchesTheByteLoop) {
  std::vector<std::array<unsigned char, 8>> cases = {{},
                                                     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                                     {0x80},
                                                     {0, 0, 0, 0, 0, 0, 0, 1},
                                                     {0xB7, 0x04, 0xCE},
                                                     {0, 0, 0, 0, 0, 0xB7, 0x04, 0xCE},
                                                     {0x86, 0x4C, 0xFB, 0, 0, 0, 0, 0}};
  for (unsigned bit = 0; bit < 64; ++bit) {
    std::array<unsigned char, 8> one{};
    one[bit / 8] = static_cast<unsigned char>(0x80u >> (bit % 8));
    cases.push_back(one);
  }
  std::mt19937 random(68);
  for (int i = 0; i < 1000; ++i) {
    std::array<unsigned char, 8> bytes;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    cases.push_back(bytes);
  }
  for (std::array<unsigned char, 8> const& bytes : cases) {
    std::uint32_t const expected = ByteByByteCRC24(CRC24::kInitial, bytes.data(), bytes.size());
    EXPECT_EQ(CRC24::FromInitialEight(bytes.data()), expected);
    EXPECT_EQ(CRC24::UpdateEight(CRC24::kInitial, bytes.data()), expected);
  }
}

// A 32-bit value widened with its sign hashes by four table steps: the eight bytes, least
// significant first, must give the register the byte loop gives, on both sides of the sign bit
// of every byte and for every bit alone.
TEST(CRC24Test, TheWidenedStepMatchesTheByteLoop) {
  std::vector<std::uint32_t> values = {0,          1,          0x7F,       0x80,       0xFF,      0x7FFFFFFF,
                                       0x80000000, 0xFFFFFFFF, 0x00B704CE, 0x8000007F, 0x7F000080};
  for (unsigned bit = 0; bit < 32; ++bit) values.push_back(std::uint32_t{1} << bit);
  std::mt19937 random(32);
  for (int i = 0; i < 1000; ++i) values.push_back(static_cast<std::uint32_t>(random()));
  for (std::uint32_t const low : values) {
    auto const widened = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(low)});
    std::array<unsigned char, 8> bytes;
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<unsigned char>(widened >> (8 * k));
    EXPECT_EQ(CRC24::FromInitialWidened(low), ByteByByteCRC24(CRC24::kInitial, bytes.data(), bytes.size()))
        << std::hex << low;
  }
}

}  // namespace
