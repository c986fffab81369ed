// The colon form of paths over a table of mounts.

#include "Inspectors/Mac/FileSystem/HFSPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace hfs_paths_test {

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
  std::vector<MountedVolume> const volumes = ParseMountInfo(kMounts);
  ASSERT_EQ(volumes.size(), 4u);
  EXPECT_EQ(volumes[0].name, "sda1");
  EXPECT_EQ(volumes[2].mountPoint, "/mnt/My Disk");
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
      EXPECT_EQ(hfs.value_or("(none)"), c.hfs) << c.path;
    } else {
      EXPECT_FALSE(hfs) << c.path;
    }
  }
  EXPECT_FALSE(HFSPathOf("/x", {}));
}

// Space, tab, newline and backslash come escaped in octal; other backslashes stay as they are.
TEST(HFSPaths, EscapedMountPointsAreRead) {
  struct Case {
    char const* field;
    char const* mountPoint;
  };
  for (Case const& c : {Case{"/a\\040b", "/a b"}, Case{"/a\\011b", "/a\tb"}, Case{"/a\\012b", "/a\nb"},
                        Case{"/a\\134b", "/a\\b"}, Case{"/a\\x", "/a\\x"}, Case{"/a\\08", "/a\\08"},
                        Case{"/a\\400", "/a\\400"}, Case{"/a\\04", "/a\\04"}}) {
    std::vector<MountedVolume> const volumes =
        ParseMountInfo(std::string("1 1 0:1 / ") + c.field + " rw - t s rw\n");
    ASSERT_EQ(volumes.size(), 1u) << c.field;
    EXPECT_EQ(volumes[0].mountPoint, c.mountPoint) << c.field;
  }
}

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

TEST(HFSPaths, TheMountTableIsBounded) {
  std::string table;
  for (std::size_t i = 0; i < kMaxMounts + 10; ++i) table += "1 1 0:1 / /m" + std::to_string(i) + " rw - t s rw\n";
  EXPECT_EQ(ParseMountInfo(table).size(), kMaxMounts);
}

}  // namespace hfs_paths_test
