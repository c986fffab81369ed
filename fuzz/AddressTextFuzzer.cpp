// IP address, subnet and MAC address text from settings, certificates and peers. The first byte
// picks the reader. The throwing and Try readers must agree, and what reads is written in every
// style and must read back as the same value.

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Address/MACAddress.h"
#include "fuzz/FuzzInput.h"

namespace {

// Both readers get the same text, and the throwing one may refuse it only with NotAnIPAddress;
// another exception leaves the function uncaught.
void ReadAddress(ConstData text) {
  IPAddressUnified const tried = TryTextToIPAddress(text);
  bool threw = false;
  try {
    fuzz::Check(TextToIPAddress(text) == tried, "the throwing reader disagrees with the Try reader");
  } catch (NotAnIPAddress const&) {
    threw = true;
  }
  // A text that starts with a zero byte counts as empty. The throwing reader must refuse empty
  // text whatever the Try reader returned for it, so emptiness is tested apart from IsValid.
  bool const empty = text.empty() || text[0] == 0;
  fuzz::Check(threw == (empty || !tried.IsValid()), "the readers disagree about what is an address");
  if (threw) return;
  // Formats 0 to 4 are cast to the style enum, so a style added with a higher number needs this
  // bound raised.
  for (int format = 0; format < 5; ++format) {
    auto const style = enumIPAddressToTextFormat(format);
    fuzz::Check(TextToIPAddress(IPAddressToText(tried, false, style, 0, true)) == tried,
                "an address does not read back from its text");
    IPAddressUnified asIPv6 = TextToIPAddress(IPAddressToText(tried, true, style));
    // An IPv4 address written in IPv6 form reads back as IPv6, so it is normalized before the
    // comparison.
    if (tried.IsIPv4()) asIPv6.normalizeAddressToIPV4IfPossible();
    // The IPv6 form is compared without a zone. The zone is cleared on a copy because the next
    // style still needs the full address.
    IPAddressUnified unzoned = tried;
    unzoned.SetZone(ConstData());
    fuzz::Check(asIPv6 == unzoned, "an address does not read back from its IPv6 form");
  }
}

void ReadSubnet(ConstData text) {
  IPSubnetUnified subnet;
  try {
    subnet = TextToIPSubnet(text);
  } catch (DebuggableException const&) {
    return;
  }
  IPSubnetUnified const again = TextToIPSubnet(IPSubnetToText(subnet, false, LeadingZeros, 0, true));
  fuzz::Check(again.Address() == subnet.Address() && again.PrefixLength() == subnet.PrefixLength(),
              "a subnet does not read back from its text");
}

void ReadMACAddress(ConstData text, bool longForm) {
  MACAddress address = 0;
  try {
    address = TextToMACAddress(text, longForm);
  } catch (DebuggableException const&) {
    return;
  }
  // Only the low 48 bits have to survive the text. A long-form value of 0x0001020304050607 must
  // read back as 0x020304050607.
  fuzz::Check(TextToMACAddress(MACAddressToText(address)) == (address & 0xFFFFFFFFFFFFull),
              "a MAC address does not read back from its text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const text = input.Rest();
  switch (choice % 4u) {
    case 0:
      ReadAddress(text);
      break;
    case 1:
      ReadSubnet(text);
      break;
    default:
      // Remainder 2 reads the short form and 3 the long one, so a first byte of 7 picks the long
      // form.
      ReadMACAddress(text, choice % 4u == 3);
      break;
  }
  return 0;
}
