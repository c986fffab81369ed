// The colon form of paths over a table of mounts.

#include "Inspectors/Mac/FileSystem/HFSPaths.h"
#include "Inspectors/Mac/FileSystem/VolumeHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hfs_paths_test {

using MacintoshPlatform::MountEntry;
using MacintoshPlatform::ParseMountTable;

// Four of the six lines are mounts; the line of plain words and the one with a relative mount
// point drop out. "\040" is the octal form of a space, so "/mnt/My" is a beginning of "/mnt/My
// Disk" in letters but not as a folder.
constexpr char kMounts[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /tmp rw shared:2 - tmpfs tmpfs rw\n"
    "24 22 0:22 / /mnt/My\\040Disk rw - vfat /dev/sdb1 rw\n"
    "25 22 0:23 / /mnt/My rw - vfat /dev/sdc1 rw\n"
    "not a mount line\n"
    "26 22 0:24 / relative rw - tmpfs none rw\n";

struct PathCase {
  char const* path;
  char const* hfs;  // null: none
};

TEST(HFSPaths, PathsTakeTheDeepestVolume) {
  std::vector<MountEntry> const volumes = ParseMountTable(kMounts);
  ASSERT_EQ(volumes.size(), 4u);
  // The root mount takes its name from the last part of its device, another mount from the last
  // part of its mount point.
  EXPECT_EQ(VolumeNameOfMount(volumes[0]), "sda1");
  EXPECT_EQ(VolumeNameOfMount(volumes[2]), "My Disk");
  // A mount holds a path only by whole components: "/tmp/a/b/" lies in "/tmp" and becomes
  // "tmp:a:b", while "/tmpfile" falls to the root volume. As ":" separates the parts, a colon
  // inside a name turns into "/". Relative and empty paths have no colon form.
  for (PathCase const& c : {
           PathCase{"/", "sda1"},
           PathCase{"/etc/hosts", "sda1:etc:hosts"},
           PathCase{"/tmp", "tmp"},
           PathCase{"/tmp/a/b/", "tmp:a:b"},
           PathCase{"/tmpfile", "sda1:tmpfile"},
           PathCase{"/tmp//x", "tmp:x"},
           PathCase{"/mnt/My Disk/a:b", "My Disk:a/b"},
           PathCase{"/mnt/My/x", "My:x"},
           PathCase{"/tmp/bad\xFF" "name", "tmp:bad?name"},
           PathCase{"relative/x", nullptr},
           PathCase{"", nullptr},
       }) {
    std::optional<std::string> const hfs = HFSPathOf(c.path, volumes);
    if (c.hfs) {
      // value_or turns a missing result into a readable mismatch instead of a read of an empty
      // optional.
      EXPECT_EQ(hfs.value_or("(none)"), c.hfs) << c.path;
    } else {
      EXPECT_FALSE(hfs) << c.path;
    }
  }
  // With no mounts at all, even an absolute path has no volume.
  EXPECT_FALSE(HFSPathOf("/x", {}));
}

// Mount points given with a trailing or doubled "/" still hold the paths below them.
TEST(HFSPaths, UntidyMountPointsHoldTheirPaths) {
  std::vector<MountEntry> volumes = ParseMountTable(kMounts);
  // Compared as plain text, "/srv//data/" would not be a beginning of "/srv/data/x".
  // "/srv/database" shows that the match still ends at a component.
  volumes.push_back(MountEntry{0, 0, "/srv//data/", "ext4", "/dev/sdd1"});
  EXPECT_EQ(HFSPathOf("/srv/data/x", volumes).value_or("(none)"), "data:x");
  EXPECT_EQ(HFSPathOf("/srv/database", volumes).value_or("(none)"), "sda1:srv:database");
}

// The live form reads the table the volume list reads, through the installed helper.
TEST(HFSPaths, TheLiveFormReadsTheVolumeListsTable) {
  class Helper : public MacintoshPlatform::VolumeHelper {
   public:
    std::string MountTable() const override { return kMounts; }
    int Statistics(std::string const&, MacintoshPlatform::FileSystemStatistics&) const override { return -1; }
  };
  // The installed helper is shared by the whole process, so both answers are taken and the helper
  // is removed before anything is checked.
  MacintoshPlatform::InstallVolumeHelper(std::make_shared<Helper>());
  std::optional<std::string> const live = HFSPathOf("/mnt/My Disk/a:b");
  std::optional<std::string> const root = HFSPathOf("/etc");
  MacintoshPlatform::InstallVolumeHelper(nullptr);
  EXPECT_EQ(live.value_or("(none)"), "My Disk:a/b");
  EXPECT_EQ(root.value_or("(none)"), "sda1:etc");
}

// Each invalid byte gives one "?", not each sequence: C0 AF (an overlong "/") gives two, ED A0 80
// (a surrogate) three, and F4 90 80 80 (above U+10FFFF) four. Valid sequences of two and four
// bytes stay as they are.
TEST(HFSPaths, InvalidUTF8BecomesQuestionMarks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  for (Case const& c : {Case{"plain", "plain"}, Case{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                        Case{"\xC3", "?"}, Case{"\xC0\xAF", "??"}, Case{"\xED\xA0\x80", "???"},
                        Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, Case{"\xF4\x90\x80\x80", "????"},
                        Case{"a\x80z", "a?z"}}) {
    EXPECT_EQ(WithInvalidUTF8Replaced(c.text), c.expected) << c.text;
  }
}

}  // namespace hfs_paths_test
