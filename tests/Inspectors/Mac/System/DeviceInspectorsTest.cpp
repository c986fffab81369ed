// USB, SCSI, firmware and audio components over a fixture system root.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Inspectors/Mac/System/BiosAudioInspectors.h"
#include "Inspectors/Mac/System/GestaltInspectors.h"
#include "Inspectors/Mac/System/UsbScsiInspectors.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"
#include "tests/TestRoot.h"

namespace device_inspectors_test {

using system_test::SystemRootTest;

// Sets up a small machine: two USB root hubs, one ordinary USB device, a BIOS version, two PCM
// entries and the sound driver's version. The phrase tests evaluate over it, after removing or
// replacing parts where absence is the point. The two plain tests at the end call the parsing
// functions directly with one text per case.
class DeviceInspectorsTest : public SystemRootTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the writes below need its root.
    SystemRootTest::SetUp();
    RootHub("usb1", " 2.00");
    RootHub("usb2", " 3.10");
    Write("sys/bus/usb/devices/1-1/version", " 2.00\n");
    Write("sys/class/dmi/id/bios_version", "1.2.3\n");
    Write("proc/asound/pcm",
          "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n\n"
          "00-01: ALC892 Digital : ALC892 Digital : playback 1\n");
    Write("proc/asound/version", "Advanced Linux Sound Architecture Driver Version k6.1.0.\n");
  }
  // Puts the hub's files in the device tree and links to them from the bus folder. The link is
  // relative, three levels up to "sys", so it stays inside the fixture root.
  void RootHub(std::string const& name, std::string const& version) {
    Write("sys/devices/pci0000:00/0000:00:14.0/" + name + "/version", version + "\n");
    // The link's parent folder has to exist before the link can be made; repeating this for the
    // second hub does no harm.
    std::filesystem::create_directories(PathOf("sys/bus/usb/devices"));
    std::filesystem::create_directory_symlink("../../../devices/pci0000:00/0000:00:14.0/" + name,
                                              PathOf("sys/bus/usb/devices/" + name));
  }
};

TEST_F(DeviceInspectorsTest, AnswersLikeTheMachine) {
  // The USB version comes from the 3.10 hub, not the 2.00 one: 51380224 is 0x03100000, which reads
  // as "3.1". Both components take their version from the one driver line, "k6.1.0"; it prints as
  // "6.1" yet equals "6.1.0".
  struct Question {
    char const* text;
    char const* answer;
  } const questions[] = {
      {"(exists usb, isochronous of usb, number of scsidevices, exists scsibus 0)", "True, True, 0, False"},
      {"(version of usb as string, gestalt \"usbv\" = 51380224)", "3.1, True"},
      {"(bios as string, exists date of bios, version of bios)", "1.2.3, False, 1.2.3"},
      {"names of components", "ALC892 Analog|ALC892 Digital"},
      {"(versions of components as string)", "6.1|6.1"},
      {"number of components whose (version of it = \"6.1.0\" and version of it < \"6.1.1\")", "2"},
      {"(number of scsibuses, exists scsidevice 0, number of scsidevices of scsibuses, exists scsidevice 1 of "
       "scsibuses)", "0, False, 0, False"},
  };
  for (Question const& question : questions) {
    EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
  }
  // These properties are accepted by the language but yield no values, so the counts are 0 and not
  // errors.
  EXPECT_EQ(Evaluate("(number of makers of components, number of types of components, number of subtypes of "
                     "components, number of infos of components)"),
            "0, 0, 0, 0");
}

TEST_F(DeviceInspectorsTest, MissingSourcesGiveNoValue) {
  std::filesystem::remove_all(PathOf("sys/bus/usb"));
  std::filesystem::remove_all(PathOf("sys/class/dmi"));
  std::filesystem::remove_all(PathOf("proc/asound"));
  EXPECT_EQ(Evaluate("(exists usb, exists gestalt \"usb \", exists gestalt \"usbv\")"), "False, False, False");
  // The bios object exists even without its source; its version and its text do not.
  EXPECT_EQ(Evaluate("(exists bios, exists version of bios, exists (bios as string), number of components)"),
            "True, False, False, 0");
}

TEST_F(DeviceInspectorsTest, OnlyRootHubsCount) {
  std::filesystem::remove_all(PathOf("sys/bus/usb/devices"));
  // Neither "1-1" nor "usbx" is a root hub: the name has to be "usb" followed by a number.
  Write("sys/bus/usb/devices/1-1/version", " 3.00\n");
  Write("sys/bus/usb/devices/usbx/version", " 3.00\n");
  EXPECT_EQ(Evaluate("exists usb"), "False");
  // The hub itself counts, so usb exists, but "3.2" has one digit after the point and gives no
  // version.
  Write("sys/bus/usb/devices/usb3/version", "3.2\n");
  EXPECT_EQ(Evaluate("(exists usb, exists version of usb)"), "True, False");
}

// The digits go into the word as they are written: in " 3.10" the 3 becomes the byte 0x03 and the
// 10 the byte 0x10, above two zero bytes. One digit after the point, a trailing letter, three
// leading digits or a missing point give no word.
TEST(UsbVersionTest, ReadsRootHubVersionsAsWords) {
  struct Case {
    char const* text;
    std::int32_t word;  // 0: no word
  } const cases[] = {
      {" 3.10", 0x03100000}, {"2.00", 0x02000000}, {"1.1", 0}, {"310", 0}, {"3.1x", 0}, {"123.45", 0}, {"", 0},
  };
  for (Case const& c : cases) {
    zln_test::TestRoot const folderRoot("zln-usb");
    ASSERT_FALSE(folderRoot.Path().empty());
    char const* const folder = folderRoot.Path().c_str();
    // UsbVersionWord takes no argument and finds the folder through this shared root, so the root
    // must be set before the call.
    SystemRoot::Reset(folder);
    std::filesystem::create_directories(std::string(folder) + "/sys/bus/usb/devices/usb1");
    std::ofstream(std::string(folder) + "/sys/bus/usb/devices/usb1/version") << c.text << "\n";
    std::optional<std::int32_t> const word = MacintoshPlatform::UsbVersionWord();
    EXPECT_EQ(word.value_or(0), c.word) << c.text;
    SystemRoot::Reset("");
    std::filesystem::remove_all(folder);
  }
}

// The name is the field after the id, so a line that ends with the id has none. In the last case
// that field is blank, and the id is not used in its place.
TEST(AudioComponentTest, ReadsPcmNames) {
  struct Case {
    char const* line;
    char const* name;
  } const cases[] = {
      {"00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1", "ALC892 Analog"},
      {"01-03: HDMI 0 : HDMI 0 : playback 1", "HDMI 0"},
      {"00-00: id only", ""},
      {"no fields", ""},
      {"00-02: id :  : playback 1", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(MacintoshPlatform::PcmNameOf(c.line), c.name) << c.line;
}

}  // namespace device_inspectors_test
