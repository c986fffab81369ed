#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/MACAddress.h"

namespace mac_address_test {

namespace {

MACAddress Read(std::string_view text, bool longForm = false) {
  return TextToMACAddress(ConstData(text), longForm);
}

TEST(MACAddressTest, WritesSixLowerCasePairs) {
  EXPECT_EQ(MakeString(MACAddressToText(0x001a2b3c4d5eull)), "00-1a-2b-3c-4d-5e");
  EXPECT_EQ(MakeString(MACAddressToText(0)), "00-00-00-00-00-00");
  EXPECT_EQ(MakeString(MACAddressToText(0x1122334455667788ull)), "33-44-55-66-77-88");
}

TEST(MACAddressTest, ReadsEitherCaseAndSingleDigits) {
  EXPECT_EQ(Read("00-1a-2b-3c-4d-5e"), 0x001a2b3c4d5eull);
  EXPECT_EQ(Read("00-1A-2B-3C-4D-5E"), 0x001a2b3c4d5eull);
  EXPECT_EQ(Read("0-1-2-3-4-5"), 0x000102030405ull);
  EXPECT_EQ(MakeString(MACAddressToText(Read("0-1-2-3-4-5"))), "00-01-02-03-04-05");
  EXPECT_EQ(UTextToMACAddress(UTF8Ref("ff-ff-ff-ff-ff-ff")), 0xffffffffffffull);
}

TEST(MACAddressTest, RefusesWrongLengthsSeparatorsAndLargeGroups) {
  for (char const* text : {"", "00:1a:2b:3c:4d:5e", "00-1a-2b-3c-4d", "00-1a-2b-3c-4d-5e-6f",
                           "000-1a-2b-3c-4d-5e", "100-1a-2b-3c-4d-5"})
    EXPECT_THROW(Read(text), NotAMACAddress) << text;
  EXPECT_THROW(Read("100-1a-2b-3c-4d-5e", true), NotAMACAddress);
  // A group that is no hexadecimal numeral keeps the numeral error.
  EXPECT_THROW(Read("00-1a-2b-3c-4d-5g"), NotANumeral);
  EXPECT_THROW(Read("00--1a-2b-3c-4d"), NotANumeral);
  EXPECT_THROW(Read("0-1-2-3-4-5-"), NotANumeral);
  EXPECT_THROW(Read("fffffffff-1-2-3-4", true), NumeralTooLarge);
}

TEST(MACAddressTest, TheLongFormKeepsTheLastEightOfTwentyGroups) {
  std::string text;
  for (unsigned i = 1; i <= 20; ++i) {
    if (i != 1) text += '-';
    text += MakeString(MakeAsciiHexNumeral(i, 2));
  }
  ASSERT_EQ(text.size(), 59u);
  EXPECT_EQ(Read(text, true), 0x0d0e0f1011121314ull);
  EXPECT_THROW(Read(text), NotAMACAddress);
  EXPECT_THROW(Read(text + "1", true), NotAMACAddress);
  // Up to 17 bytes the long form still reads six groups.
  EXPECT_EQ(Read("0-1-2-3-4-5", true), 0x000102030405ull);
}

}  // namespace

}  // namespace mac_address_test
