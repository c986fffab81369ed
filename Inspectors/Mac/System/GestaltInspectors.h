#pragma once
// Four-character selectors that old content asks of the system ("gestalt", "physical ram",
// "cpu speed" ...) and "machine name". Only the selectors with a true answer on this system are
// defined; every other one has no value, so no number of another system is made up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace MacintoshPlatform {

class inspector_version;

// The result of asking an unknown selector.
inline constexpr std::int16_t kGestaltUndefinedSelector = -5551;

// The selector spelt by four characters, the first the most significant byte.
constexpr std::uint32_t SelectorOf(char const (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
         std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// 0 with the response set, or kGestaltUndefinedSelector. Defined: 'ramm' (the memory in MiB),
// 'mclk' (the processor's clock in MHz, rounded), 'vm  ' (1: memory is always virtual), 'usb '
// (3 while a USB root hub exists) and 'usbv' (the highest root hub's USB version).
std::int16_t Gestalt(std::uint32_t selector, std::int32_t& response);

// The hardware model's name ("/sys/class/dmi/id/product_name" under the system root, its first
// line); nothing when missing or empty.
std::optional<std::string> MachineModelName();

}  // namespace MacintoshPlatform

// One selector's answer, asked when made.
class MacGestalt {
 public:
  // NoSuchObject for an undefined selector; OSError with the result for any other failure.
  explicit MacGestalt(std::uint32_t selector);
  // An answer already known.
  static MacGestalt OfResponse(std::int32_t response);

  std::int32_t Response() const { return m_response; }
  // The response as a version record: two BCD digits of major, one each of minor and third
  // number, then the release stage and the revision bytes.
  MacintoshPlatform::inspector_version Version() const;
  // The low 16 bits as four BCD digits: major (two), minor, third number.
  MacintoshPlatform::inspector_version SimpleVersion() const;

 private:
  MacGestalt() = default;
  std::int32_t m_response = 0;
};
