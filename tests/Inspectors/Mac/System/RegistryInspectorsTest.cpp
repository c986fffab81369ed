// The device registry over a fixture sysfs tree: planes, lookups by full and relative paths,
// children, and what each node reads as.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Inspectors/Mac/System/RegistryInspectors.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"

namespace registry_inspectors_test {

using system_test::SystemRootTest;

// Builds a small sysfs tree under the fixture's system root and asks about it in the query
// language, comparing the printed answers. SetUp lays out one PCI device, a battery reached
// through a class link and a device tree node; the tests then add or remove files before
// evaluating. Directories become nodes, their text files become properties, and links supply class
// names or plane members. Each change to the tree has to be made before the Evaluate call that
// depends on it.
class DeviceRegistryTest : public SystemRootTest {
 protected:
  void SetUp() override {
    // The base class prepares the root that Write and PathOf work in, so it has to run first.
    SystemRootTest::SetUp();
    std::string const device = "sys/devices/pci0000:00/0000:00:1f.3";
    Write(device + "/vendor", "0x8086\n");
    // This file exists only to make sys/bus/pci a real directory, so that the subsystem link below
    // has something to resolve to.
    Write("sys/bus/pci/drivers/.keep", "");
    // The target is relative to the device directory: three steps up lead from 0000:00:1f.3 to
    // sys, then down to bus/pci. The last component, "pci", is what the tests expect as the node's
    // class name.
    std::filesystem::create_directory_symlink("../../../bus/pci", PathOf(device + "/subsystem"));
    Write(device + "/sound/card0/number", "0\n");
    Write("sys/devices/platform/BAT0/power_supply/BAT0/type", "Battery\n");
    // Creating a link does not create its parent directory, so the class folder has to be made
    // first.
    std::filesystem::create_directories(PathOf("sys/class/power_supply"));
    std::filesystem::create_directory_symlink("../../devices/platform/BAT0/power_supply/BAT0",
                                              PathOf("sys/class/power_supply/BAT0"));
    // The directory "base" acts as the root of the device tree plane, so "rom" reads as
    // IODeviceTree:/rom.
    Write("sys/firmware/devicetree/base/rom/version", "1.0\n");
  }
};

TEST_F(DeviceRegistryTest, AnswersLikeTheMachine) {
  // A relative path works from a plane or a node but not from the registry itself, which wants the
  // plane's prefix. Among the children of 0000:00:1f.3 only "sound" is listed: vendor is a file
  // and subsystem a link. The power plane does list BAT0, although that is a link too. Paths with
  // ".." give no node, even where the directory they lead to exists.
  struct Question {
    char const* text;
    char const* answer;
  } const questions[] = {
      {"(classname of it, path of it) of node \"IOService:/pci0000:00/0000:00:1f.3\" of iokit registry",
       "pci, IOService:/pci0000:00/0000:00:1f.3"},
      {"exists node \"pci0000:00\" of iokit registry", "False"},
      {"(name of it, path of it, exists classname of it) of node \"0000:00:1f.3\" of node \"IOService:/pci0000:00\" "
       "of iokit registry",
       "0000:00:1f.3, IOService:/pci0000:00/0000:00:1f.3, True"},
      {"(exists classname of it, name of it) of node \"IOService:/pci0000:00\" of iokit registry",
       "False, pci0000:00"},
      {"path of node \"pci0000:00/0000:00:1f.3/sound\" of service plane of iokit registry",
       "IOService:/pci0000:00/0000:00:1f.3/sound"},
      {"paths of nodes of node \"IOService:/pci0000:00/0000:00:1f.3\" of iokit registry",
       "IOService:/pci0000:00/0000:00:1f.3/sound"},
      {"(path of it, names of nodes of it) of power plane of iokit registry", "IOPower:/, BAT0"},
      {"path of node \"rom\" of devicetree plane of iokit registry", "IODeviceTree:/rom"},
      {"(exists usb plane of iokit registry, exists audio plane of iokit registry, exists firewire plane of iokit "
       "registry)",
       "False, False, False"},
      {"(number of nodes of it, exists node \"x\" of it) of node \"IOService:/pci0000:00/0000:00:1f.3/sound/card0\" "
       "of iokit registry",
       "0, False"},
      {"exists node \"IOService:/pci0000:00/../platform\" of iokit registry", "False"},
      {"exists node \"IOService:/pci0000:00/0000:00:1f.3/subsystem/../../..\" of iokit registry", "False"},
      {"exists node \"IOMystery:/\" of iokit registry", "False"},
  };
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
}

TEST_F(DeviceRegistryTest, PathsAreBounded) {
  std::string name(200, 'a');
  std::string deep = "sys/devices";
  for (int level = 0; level < 3; ++level) deep += "/" + name;
  std::filesystem::create_directories(PathOf(deep));
  // The prefix "IOService:/" is 11 bytes, so the sum is 11 + 200 + 1 + 200.
  std::string const full = "IOService:/" + name + "/" + name;  // 412 bytes
  EXPECT_EQ(Evaluate("exists node \"" + full + "\" of iokit registry"), "True");
  // 11 + 200 + 1 + 200 + 1 + 99 = 512 bytes: found; one more byte is too long.
  std::string const exact = full + "/" + std::string(99, 'b');
  std::filesystem::create_directories(PathOf("sys/devices/" + name + "/" + name + "/" + std::string(99, 'b')));
  // The 100-byte directory really exists, so the False expected for it below can only come from
  // the length limit and not from a missing node.
  std::filesystem::create_directories(PathOf("sys/devices/" + name + "/" + name + "/" + std::string(100, 'b')));
  EXPECT_EQ(Evaluate("exists node \"" + exact + "\" of iokit registry"), "True");
  EXPECT_EQ(Evaluate("exists node \"" + full + "/" + std::string(100, 'b') + "\" of iokit registry"), "False");
  // Relative: the joined path and its NUL fit 512 bytes.
  std::string const parent = "node \"" + full + "\" of iokit registry";
  // Asked before the directory is made, this shows that a path of permitted length still needs a
  // real directory; the same question turns True once it exists.
  EXPECT_EQ(Evaluate("exists node \"" + std::string(98, 'b') + "\" of " + parent), "False");
  std::filesystem::create_directories(PathOf("sys/devices/" + name + "/" + name + "/" + std::string(98, 'b')));
  EXPECT_EQ(Evaluate("exists node \"" + std::string(98, 'b') + "\" of " + parent), "True");
  // The 99-byte directory was made above and is found by its full path of 512 bytes. Reached from
  // the parent, 412 + 1 + 99 bytes plus the NUL make 513, so the relative lookup refuses the same
  // node.
  EXPECT_EQ(Evaluate("exists node \"" + std::string(99, 'b') + "\" of " + parent), "False");
}

// A node's property table holds its text attributes; byte attributes, oversized files, text
// that is not UTF-8 and links leading out of the tree stay out of it.
TEST_F(DeviceRegistryTest, DictionariesHoldTheTextAttributes) {
  std::string const device = "sys/devices/pci0000:00/0000:00:1f.3";
  // Only one trailing newline is dropped when the value is read; the second stays and appears as
  // %0a in the expected string.
  Write(device + "/class", "0x040300\n\n");
  Write(device + "/label", "");
  // The content is plain text on purpose: config and resource0 are left out because of their
  // names, while resource and resourceful are kept.
  Write(device + "/config", "text, but the bytes of the configuration space");
  Write(device + "/resource0", "window");
  Write(device + "/resource", "0x0000 0x0fff 0x0200");
  Write(device + "/resourceful", "kept");
  // The explicit length is needed, since a string built from the bare literal would end at the NUL
  // byte.
  Write(device + "/binary", std::string("a\0b", 3));
  Write(device + "/latin", "caf\xE9");
  // Text must be well-formed UTF-8, at the edges of each sequence length too.
  struct Text {
    char const* name;
    char const* bytes;
  };
  // Names with u_ must show up among the keys and names with x_ must not. The pairs sit on either
  // side of a boundary, such as F4 8F, which is accepted, and F4 90, which is refused. The rest
  // cover overlong forms, a surrogate, a sequence cut short, a wrong continuation byte and a lone
  // one.
  for (Text const& text : {Text{"u_ef", "\xEF\xBF\xBD"}, Text{"u_f0", "\xF0\x9F\x98\x80"},
                           Text{"u_f4", "\xF4\x8F\xBF\xBF"}, Text{"u_c2", "\xC2\xA9"},
                           Text{"u_df", "\xDF\xBF"}, Text{"u_e0", "\xE0\xA0\x80"}, Text{"u_ed", "\xED\x9F\xBF"},
                           Text{"x_f5", "\xF5\x80\x80\x80"}, Text{"x_f4", "\xF4\x90\x80\x80"},
                           Text{"x_f0", "\xF0\x8F\xBF\xBF"}, Text{"x_e0", "\xE0\x9F\xBF"},
                           Text{"x_ed", "\xED\xA0\x80"}, Text{"x_c1", "\xC1\xBF"}, Text{"x_short", "\xE2\x82"},
                           Text{"x_tail", "\xE2\x82\x41"}, Text{"x_lone", "\x80"}})
    Write(device + "/" + text.name, text.bytes);
  // 4096 bytes is the largest file kept, so this one is a single byte too long.
  Write(device + "/large", std::string(4097, 'x'));
  Write(device + "/fits", std::string(4096, 'y'));
  Write("etc/secret", "outside\n");
  std::filesystem::create_symlink("../../../etc/secret", PathOf(device + "/secret"));
  std::string const node = "dictionary of node \"IOService:/pci0000:00/0000:00:1f.3\" of iokit registry";
  // The key list is compared as one string, so an attribute that is wrongly kept or dropped fails
  // it. A node without text files, and the registry itself, have an empty dictionary rather than
  // none.
  struct Question {
    std::string text;
    char const* answer;
  } const questions[] = {
      {"string \"vendor\" of dictionary of node \"0000:00:1f.3\" of node \"IOService:/pci0000:00\" of iokit registry",
       "0x8086"},
      {"keys of " + node,
       "class|fits|label|resource|resourceful|u_c2|u_df|u_e0|u_ed|u_ef|u_f0|u_f4|vendor"},
      {"(string \"class\" of it = \"0x040300%0a\", string \"label\" of it = \"\", length of string \"fits\" of it) of " + node,
       "True, True, 4096"},
      {"number of keys of dictionary of node \"IOService:/pci0000:00\" of iokit registry", "0"},
      {"number of keys of dictionary of iokit registry", "0"},
  };
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
  // A digit after "resource" marks the name as binary whatever suffix follows; a letter there does
  // not.
  EXPECT_TRUE(MacintoshPlatform::IsBinaryAttribute("resource2_wc"));
  EXPECT_FALSE(MacintoshPlatform::IsBinaryAttribute("resources"));
}

TEST_F(DeviceRegistryTest, NoTreeNoRegistry) {
  // The tree from SetUp is removed whole, because the registry's existence depends on it.
  std::filesystem::remove_all(PathOf("sys"));
  EXPECT_EQ(Evaluate("exists iokit registry"), "False");
}

}  // namespace registry_inspectors_test
