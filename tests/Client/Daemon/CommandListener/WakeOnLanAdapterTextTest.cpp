#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "Client/Daemon/CommandListener/WakeOnLanAdapterText.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Address/MACAddress.h"

namespace wake_on_lan_adapter_text_test {

enum class Failure { None, NotAdapterText, Mac, Address, Subnet, Prefix };

struct TextCase {
  char const* name;
  std::string text;
  Failure failure;
  // When it reads: the address, subnet and flag.
  char const* address;
  char const* subnet;
  bool flag;
  MACAddress mac = 0x001a2b3c4d5eu;
};
void PrintTo(TextCase const& c, std::ostream* out) { *out << c.name; }

class AdapterTexts : public ::testing::TestWithParam<TextCase> {};

std::string Text(IPAddressUnified const& address) {
  auto const text = IPAddressToText(address);
  ConstData const bytes = text;
  return std::string(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

TEST_P(AdapterTexts, ReadInEitherFormOrRefused) {
  TextCase const& c = GetParam();
  WakeOnLanAdapterText const reader;
  auto const read = [&] { return reader.TextToWakeOnLANAdapterInfo(UTF8Ref(c.text)); };
  switch (c.failure) {
    case Failure::None: {
      WakeOnLANAdapterInfo const info = read();
      EXPECT_EQ(info.hardwareAddress, c.mac);
      EXPECT_EQ(Text(info.address), c.address);
      EXPECT_EQ(Text(info.subnet.Address()) + "/" + std::to_string(info.subnet.PrefixLength()), c.subnet);
      EXPECT_EQ(info.flag, c.flag);
      return;
    }
    case Failure::NotAdapterText:
      EXPECT_THROW(read(), NotAWakeOnLANAdapterInfo);
      return;
    case Failure::Mac:
      EXPECT_THROW(read(), NotAMACAddress);
      return;
    case Failure::Address:
      EXPECT_THROW(read(), NotAnIPAddress);
      return;
    case Failure::Subnet:
      EXPECT_THROW(read(), NonCanonicalSubnetAddress);
      return;
    case Failure::Prefix:
      EXPECT_THROW(read(), SubnetPrefixLengthTooLarge);
      return;
  }
}

std::string const kMac = "00-1a-2b-3c-4d-5e";

INSTANTIATE_TEST_SUITE_P(
    Table, AdapterTexts,
    ::testing::Values(
        TextCase{"SubnetForm", kMac + "_10.0.0.0/24_10.0.0.5_1", Failure::None, "10.0.0.5", "10.0.0.0/24", true},
        TextCase{"SubnetFormFlagOff", kMac + "_10.0.0.0/8_10.1.2.3_0", Failure::None, "10.1.2.3", "10.0.0.0/8", false},
        TextCase{"HostForm", kMac + "^10.1.2.3/24_1", Failure::None, "10.1.2.3", "10.1.2.0/24", true},
        TextCase{"HostFormIPv6", kMac + "^fd00::17/64_0", Failure::None, "fd00::17", "fd00::/64", false},
        TextCase{"WrongSeparator", kMac + "-10.0.0.0/24_10.0.0.5_1", Failure::NotAdapterText, "", "", false},
        TextCase{"TooShort", kMac + "_", Failure::NotAdapterText, "", "", false},
        TextCase{"SubnetFormTooLong", kMac + "_10.0.0.0/24_10.0.0.5_" + std::string(30, '1'), Failure::NotAdapterText,
                 "", "", false},
        TextCase{"SubnetFormAtItsLongest", kMac + "_fd00:1:2:3::/64_fd00:1:2:3:4:5:6:7_1", Failure::None,
                 "fd00:1:2:3:4:5:6:7", "fd00:1:2:3::/64", true},
        TextCase{"SubnetFormOneLonger", kMac + "_fd00:1:2:3::/64_fd00:1:2:3:4:5:6:17_1", Failure::NotAdapterText, "",
                 "", false},
        TextCase{"HostFormTooLong", kMac + "^" + std::string(60, '1') + "_1", Failure::NotAdapterText, "", "", false},
        TextCase{"OtherFlag", kMac + "_10.0.0.0/24_10.0.0.5_2", Failure::NotAdapterText, "", "", false},
        TextCase{"NoFlag", kMac + "_10.0.0.0/24_10.0.0.5", Failure::NotAdapterText, "", "", false},
        TextCase{"SubnetFormWithoutAddress", kMac + "_10.0.0.0/24_1", Failure::NotAdapterText, "", "", false},
        TextCase{"HostFormWithoutPrefix", kMac + "^10.1.2.3_1", Failure::NotAdapterText, "", "", false},
        TextCase{"HostFormBadPrefix", kMac + "^10.1.2.3/x_1", Failure::NotAdapterText, "", "", false},
        TextCase{"HostFormPrefixTooLong", kMac + "^10.1.2.3/33_1", Failure::Prefix, "", "", false},
        TextCase{"MixedSeparators", "00-1a-2b-3c-4d:5e_10.0.0.0/24_10.0.0.5_1", Failure::NotAdapterText, "", "", false},
        TextCase{"BadHardwareAddress", "100-1a-2b-3c-4d-5_10.0.0.0/24_10.0.0.5_1", Failure::Mac, "", "", false},
        TextCase{"ColonsSubnetForm", "00:11:22:33:44:55_10.1.2.0/24_10.1.2.7_1", Failure::None, "10.1.2.7", "10.1.2.0/24",
                 true, 0x001122334455u},
        TextCase{"ColonsHostForm", "00:11:22:33:44:55^10.1.2.7/24_0", Failure::None, "10.1.2.7", "10.1.2.0/24", false,
                 0x001122334455u},
        TextCase{"ColonsDashForFirstSeparator", "00:11:22:33:44:55-10.1.2.0/24_10.1.2.7_1", Failure::NotAdapterText, "",
                 "", false},
        TextCase{"ColonsHostBitSubnet", "00:11:22:33:44:55_10.1.2.7/24_10.1.2.7_1", Failure::Subnet, "", "", false},
        TextCase{"ColonsPrefixOver32", "00:11:22:33:44:55_10.1.2.0/33_10.1.2.7_1", Failure::Prefix, "", "", false},
        TextCase{"ColonsFlagTwo", "00:11:22:33:44:55_10.1.2.0/24_10.1.2.7_2", Failure::NotAdapterText, "", "", false},
        TextCase{"BadAddress", kMac + "_10.0.0.0/24_10.0.0.500_1", Failure::Address, "", "", false},
        TextCase{"HostBitsInTheSubnet", kMac + "_10.0.0.1/24_10.0.0.5_1", Failure::Subnet, "", "", false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AdapterTextErrors, NameTheTextInWords) {
  EXPECT_STREQ(NotAWakeOnLANAdapterInfo().what(), "The wake-on-LAN adapter text has neither of its forms.");
}

}  // namespace wake_on_lan_adapter_text_test
