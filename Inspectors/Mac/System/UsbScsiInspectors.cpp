/*
 * Answers questions about USB from Gestalt responses and gives SCSI a set of properties that find
 * nothing. HasUsbRootHub and UsbVersionWord scan the USB device folders in sysfs, looking only at
 * root hubs, and give callers a flag and a packed version. The usb object is created from one
 * response whose low bits say whether USB is there and whether it is isochronous; its version
 * comes from a second selector. The SCSI functions and iterators throw NoSuchObject in every case.
 */
#include "Inspectors/Mac/System/UsbScsiInspectors.h"

#include <string>
#include <string_view>

#include "Inspectors/Mac/System/GestaltInspectors.h"
#include "Inspectors/Mac/System/Readers/SysfsFiles.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Versions/Version.h"

using MacintoshPlatform::inspector_version;

char const* usb::TypeName() { return "usb"; }
char const* scsibus::TypeName() { return "scsibus"; }
char const* scsidevice::TypeName() { return "scsidevice"; }

namespace MacintoshPlatform {

namespace {

constexpr char kUsbDevices[] = "/sys/bus/usb/devices";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsRootHub(std::string_view name) {
  // Requiring four characters ensures that something follows the prefix, as the loop alone would
  // accept a bare "usb". "usb1" passes; "1-1" and "usbx" do not.
  if (name.size() < 4 || name.substr(0, 3) != "usb") return false;
  for (char c : name.substr(3))
    if (!IsDigit(c)) return false;
  return true;
}

// "3.10" as 0x0310; nothing for any other form.
std::optional<std::int32_t> VersionWordOf(std::string_view text) {
  std::size_t const dot = text.find('.');
  // The form is one or two digits, a dot and exactly two digits: "2.00" has its dot at 1 and a
  // size of 4. Ruling out npos first keeps the addition from wrapping.
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || text.size() != dot + 3) return std::nullopt;
  std::int32_t word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    if (!IsDigit(text[i])) return std::nullopt;
    // Each decimal digit takes four bits, so "3.10" builds up as 0x3, 0x31, 0x310.
    word = word << 4 | (text[i] - '0');
  }
  // The version goes into the upper half of the word: 0x310 becomes 0x03100000.
  return word << 16;
}

}  // namespace

bool HasUsbRootHub() {
  for (std::string const& name : SysfsSubfolders(kUsbDevices))
    if (IsRootHub(name)) return true;
  return false;
}

std::optional<std::int32_t> UsbVersionWord() {
  std::optional<std::int32_t> highest;
  for (std::string const& name : SysfsSubfolders(kUsbDevices)) {
    if (!IsRootHub(name)) continue;
    // The trimmed reading matters: a leading blank, as in " 2.00", would fail the digit test in
    // VersionWordOf.
    std::optional<std::string> const text = ReadSysfsValue(std::string(kUsbDevices) + "/" + name + "/version");
    if (!text) continue;
    std::optional<std::int32_t> const word = VersionWordOf(*text);
    // The major digits sit highest, so plain integer order ranks versions: 0x03100000 beats
    // 0x02000000. When no hub has a usable version the result stays empty.
    if (word && (!highest || *word > *highest)) highest = word;
  }
  return highest;
}

}  // namespace MacintoshPlatform

namespace {

using MacintoshPlatform::SelectorOf;

usb usb_of() {
  std::int32_t const response = MacGestalt(SelectorOf("usb ")).Response();
  // Bit 0 marks USB as present. A response of 3 gives an object whose isochronous is true, 1 gives
  // one where it is false, and 0 gives no object.
  if ((response & 1) == 0) throw NoSuchObject();
  return usb(response);
}
// The version is asked for anew under its own selector; the response stored in the object plays no
// part.
inspector_version usb_version_of(usb const&) { return MacGestalt(SelectorOf("usbv")).Version(); }
boolean isoch_of(usb const& value) { return boolean((value.Response() & 2) != 0); }

// Nothing on this system answers for SCSI.
scsibus scsi_bus_of(unsigned long long) { throw NoSuchObject(); }
// The number is ignored, as there is no device under any index.
scsidevice scsi_device_of(unsigned long long) { throw NoSuchObject(); }
scsidevice scsi_device_of_bus(unsigned long long, scsibus const&) { throw NoSuchObject(); }
inspector_version version_of(scsibus const&) { throw NoSuchObject(); }
// One function serves the fast, wide16 and wide32 flags, since none has a value to give.
boolean no_flag(scsibus const&) { throw NoSuchObject(); }
// Shared by the vendor, type, product and revision texts.
inspector_string no_text(scsidevice const&) { throw NoSuchObject(); }

class SCSIBusIterator {
 public:
  // Throwing from First ends a walk before its first element; the two device iterators do the
  // same, one for the world and one for a bus.
  scsibus First() { throw NoSuchObject(); }
  scsibus Next() { throw NoSuchObject(); }
};
class SCSIDeviceIterator1 {
 public:
  scsidevice First(Of, scsibus const&) { throw NoSuchObject(); }
  scsidevice Next(Of, scsibus const&) { throw NoSuchObject(); }
};
class SCSIDeviceIterator2 {
 public:
  scsidevice First() { throw NoSuchObject(); }
  scsidevice Next() { throw NoSuchObject(); }
};

Type<usb, NotFingerprintable> const usbType;
Type<scsibus, NotFingerprintable> const scsibusType;
Type<scsidevice, NotFingerprintable> const scsideviceType;
GlobalProperty<usb> const usbOfWorld("usb", "usbs", usb_of, nullptr);
Property<usb, inspector_version> const versionOfUsb("version", "versions", usb_version_of, nullptr);
Property<usb, boolean> const isochronousOfUsb("isochronous", "isochronouses", isoch_of, nullptr);
// The iterated and numbered forms are separate definitions under the same names, and both lead to
// NoSuchObject.
IteratedPropertyOfWorld<SCSIBusIterator, scsibus> const scsiBuses("scsibus", "scsibuses", &SCSIBusIterator::First,
                                                                 &SCSIBusIterator::Next, nullptr);
NumberedGlobalProperty<scsibus> const scsiBusByNumber("scsibus", "scsibuses", scsi_bus_of, nullptr);
IteratedPropertyOfWorld<SCSIDeviceIterator2, scsidevice> const scsiDevices(
    "scsidevice", "scsidevices", &SCSIDeviceIterator2::First, &SCSIDeviceIterator2::Next, nullptr);
NumberedGlobalProperty<scsidevice> const scsiDeviceByNumber("scsidevice", "scsidevices", scsi_device_of, nullptr);
IteratedPropertyOfObject<SCSIDeviceIterator1, scsidevice, scsibus> const scsiDevicesOfBus(
    "scsidevice", "scsidevices", &SCSIDeviceIterator1::First, &SCSIDeviceIterator1::Next, nullptr);
NumberedProperty<scsibus, scsidevice> const scsiDeviceOfBus("scsidevice", "scsidevices", scsi_device_of_bus,
                                                            nullptr);
Property<scsibus, inspector_version> const versionOfBus("version", "versions", version_of, nullptr);
Property<scsibus, boolean> const fastScsi("fast scsi", "fast scsis", no_flag, nullptr);
Property<scsibus, boolean> const wide16Scsi("wide16 scsi", "wide16 scsis", no_flag, nullptr);
Property<scsibus, boolean> const wide32Scsi("wide32 scsi", "wide32 scsis", no_flag, nullptr);
Property<scsidevice, inspector_string> const vendorOfDevice("vendor", "vendors", no_text, nullptr);
Property<scsidevice, inspector_string> const typeOfDevice("type", "types", no_text, nullptr);
Property<scsidevice, inspector_string> const productOfDevice("product", "products", no_text, nullptr);
Property<scsidevice, inspector_string> const revisionOfDevice("revision", "revisions", no_text, nullptr);

}  // namespace
