#pragma once
// "usb" from the kernel's USB root hubs, and the SCSI vocabulary, which has no source here: every
// SCSI phrase has no value, so content written for other systems still evaluates.

#include <cstdint>
#include <optional>

// The value of "usb": the answer word of the selector 'usb ' (bit 0 present, bit 1 isochronous).
class usb {
 public:
  explicit usb(std::int32_t response) : m_response(response) {}
  std::int32_t Response() const { return m_response; }
  // "usb".
  static char const* TypeName();

 private:
  std::int32_t m_response;
};

// SCSI buses and devices: values without data.
class scsibus {
 public:
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};
class scsidevice {
 public:
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

namespace MacintoshPlatform {

// Whether a root hub ("usbN") is listed in "/sys/bus/usb/devices".
bool HasUsbRootHub();
// The highest "version" of the root hubs (" 3.10") as a version word: two BCD digits of major,
// then one of each of the two fraction digits (0x03100000); nothing without a readable one.
std::optional<std::int32_t> UsbVersionWord();

}  // namespace MacintoshPlatform
