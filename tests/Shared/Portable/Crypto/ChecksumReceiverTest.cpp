#include "Crypto/Checksum/ChecksumReceiver.h"

#include <gtest/gtest.h>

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

}  // namespace
