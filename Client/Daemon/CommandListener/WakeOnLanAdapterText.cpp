#include "Client/Daemon/CommandListener/WakeOnLanAdapterText.h"

#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"

namespace {

constexpr std::size_t kHardwareAddressLength = 17;
constexpr std::size_t kShortest = 18;
constexpr std::size_t kLongestSubnetForm = 54;
constexpr std::size_t kLongestHostForm = 74;

ConstData Bytes(std::string_view text) { return ConstData(text); }

bool ReadFlag(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  throw NotAWakeOnLANAdapterInfo();
}

// "address/prefix length" with host bits allowed: the subnet clears them.
void ReadHostAddress(std::string_view text, WakeOnLANAdapterInfo& info) {
  std::size_t const slash = text.find('/');
  if (slash == std::string_view::npos) throw NotAWakeOnLANAdapterInfo();
  info.address = TextToIPAddress(Bytes(text.substr(0, slash)));
  std::uint32_t prefix = 0;
  if (TryReadAsciiDecimalNumeral(Bytes(text.substr(slash + 1)), prefix) != ReadNumeralResult::Read)
    throw NotAWakeOnLANAdapterInfo();
  unsigned const bits = info.address.IsIPv4() ? 32 : 128;
  if (prefix > bits) throw SubnetPrefixLengthTooLarge();
  info.subnet = IPSubnetUnified(info.address.maskThisAddress(prefix, false), prefix);
}

// Six pairs separated by dashes or, as adapters list them, by colons; not a mix of both.
MACAddress ReadHardwareAddress(std::string_view text) {
  std::string pairs(text);
  if (pairs.find(':') != std::string::npos) {
    if (pairs.find('-') != std::string::npos) throw NotAWakeOnLANAdapterInfo();
    for (char& c : pairs)
      if (c == ':') c = '-';
  }
  return TextToMACAddress(Bytes(pairs));
}

}  // namespace

WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(ConstData bytes) {
  std::string_view const text(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
  if (text.size() < kShortest) throw NotAWakeOnLANAdapterInfo();
  char const separator = text[kHardwareAddressLength];
  if (separator != '_' && separator != '^') throw NotAWakeOnLANAdapterInfo();
  bool const hostForm = separator == '^';
  if (text.size() > (hostForm ? kLongestHostForm : kLongestSubnetForm)) throw NotAWakeOnLANAdapterInfo();
  WakeOnLANAdapterInfo info;
  info.hardwareAddress = ReadHardwareAddress(text.substr(0, kHardwareAddressLength));
  std::string_view const rest = text.substr(kHardwareAddressLength + 1);
  std::size_t const flagMark = rest.rfind('_');
  if (flagMark == std::string_view::npos) throw NotAWakeOnLANAdapterInfo();
  info.flag = ReadFlag(rest.substr(flagMark + 1));
  std::string_view const addresses = rest.substr(0, flagMark);
  if (hostForm) {
    ReadHostAddress(addresses, info);
    return info;
  }
  std::size_t const addressMark = addresses.find('_');
  if (addressMark == std::string_view::npos) throw NotAWakeOnLANAdapterInfo();
  info.subnet = TextToIPSubnet(Bytes(addresses.substr(0, addressMark)));
  info.address = TextToIPAddress(Bytes(addresses.substr(addressMark + 1)));
  return info;
}

WakeOnLANAdapterInfo WakeOnLanAdapterText::TextToWakeOnLANAdapterInfo(UStringRef<UTF8> const& text) const {
  return ::TextToWakeOnLANAdapterInfo(ConstData(AsStringView(text)));
}
