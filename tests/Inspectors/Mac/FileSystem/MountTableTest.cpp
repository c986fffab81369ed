/*
 * Feeds made-up mount tables, in the line form of Linux's mountinfo, to the parser and compares
 * the entries it returns. The functions that work beside it are checked on their own: the decoding
 * of octal and hexadecimal escapes, the choice of mounts to list, and the question whether a file
 * system's statistics may hang. All input is literal text, so the results do not depend on the
 * mounts of the machine, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Mac/FileSystem/MountTable.h"
#include "Inspectors/Mac/FileSystem/VolumeHelper.h"

namespace mount_table_test {

using MacintoshPlatform::DecodeMountField;
using MacintoshPlatform::ParseMountTable;

TEST(MountTable, ReadsTheFieldsAroundOptionalOnes) {
  // The three lines have one, two and no optional fields before the lone "-". Type and source
  // therefore have to be found from that dash, not by a fixed position.
  auto const entries = ParseMountTable(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "30 22 0:50 / /mnt/nfs rw master:3 unbindable - nfs4 server:/export rw,vers=4.2\n"
      "31 22 0:51 / /mnt/plain rw - tmpfs tmpfs rw\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].major, 8u);
  EXPECT_EQ(entries[0].minor, 1u);
  EXPECT_EQ(entries[0].mountPoint, "/");
  EXPECT_EQ(entries[0].fileSystemType, "ext4");
  EXPECT_EQ(entries[0].source, "/dev/sda1");
  EXPECT_EQ(entries[1].mountPoint, "/mnt/nfs");
  EXPECT_EQ(entries[1].fileSystemType, "nfs4");
  EXPECT_EQ(entries[1].source, "server:/export");
  EXPECT_EQ(entries[2].fileSystemType, "tmpfs");
}

// An escape is a backslash with three octal digits whose value fits a byte: "\040" is 4 * 8 = 32,
// a space. "\04" is too short, 8 is no octal digit, and "\777" is 511, so these stay as written.
TEST(MountTable, DecodesEscapedMountPointsExactly) {
  struct Case {
    char const* field;
    char const* decoded;
  } const cases[] = {
      {"/mnt/with\\040space", "/mnt/with space"},  {"/mnt/new\\012line", "/mnt/new\nline"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"}, {"/mnt/tab\\011", "/mnt/tab\t"},
      {"/mnt/short\\04", "/mnt/short\\04"},        {"/mnt/not\\08x", "/mnt/not\\08x"},
      {"/mnt/over\\777", "/mnt/over\\777"},        {"\\", "\\"},
  };
  for (Case const& c : cases) EXPECT_EQ(DecodeMountField(c.field), c.decoded) << c.field;
  // Decoding has to come after the line is split; otherwise the decoded space and newline would
  // cut the mount point apart.
  auto const entries = ParseMountTable("40 1 8:2 / /mnt/a\\040b\\012c\\134d rw - ext4 /dev/sda2 rw\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mountPoint, "/mnt/a b\nc\\d");
}

TEST(MountTable, PassesOverShortAndMalformedLines) {
  auto const entries = ParseMountTable(
      "1 0 8:1 / / rw - ext4\n"                      // no source
      "2 0 8:1 / /a rw shared:1 ext4 /dev/x rw y\n"  // no separator
      "3 0 81 / /b rw - ext4 /dev/sda1 rw\n"         // no major:minor
      "4 0 8:x / /c rw - ext4 /dev/sda1 rw\n"        // minor not a number
      "5 0 8:1 / relative rw - ext4 /dev/sda1 rw\n"  // mount point not absolute
      "\n"
      "7 0 8:4 / /nosource rw a b c - ext4\n"              // optional fields, no source
      "8 0 8:5 / /nosuper rw shared:1 - ext4 /dev/sda5\n"  // no super options: still whole
      "6 0 8:3 / /kept rw - ext4 /dev/sda3 rw");           // last line without a newline
  // A bad line costs only itself. The two kept lines stand in the order of the text, not of their
  // leading numbers: 8 comes before 6.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mountPoint, "/nosuper");
  EXPECT_EQ(entries[0].source, "/dev/sda5");
  EXPECT_EQ(entries[1].mountPoint, "/kept");
}

// "fuseblk" may wait and "fusectl" may not, so a test for names that begin with "fuse" would be
// too wide.
TEST(MountTable, OnlyNetworkAndUserSpaceStatisticsMayWaitWithoutEnd) {
  struct Case {
    char const* type;
    bool mayWait;
  } const cases[] = {{"ext4", false}, {"vfat", false},   {"nfs", true},        {"cifs", true},
                     {"fuse", true},  {"fuseblk", true}, {"fuse.sshfs", true}, {"fusectl", false}};
  for (Case const& c : cases) EXPECT_EQ(MacintoshPlatform::MayWaitWithoutEnd(c.type), c.mayWait) << c.type;
}

TEST(MountTable, KeepsAtMostTheBoundOfEntries) {
  std::string text;
  std::string const line = "1 0 8:1 / /m rw - ext4 /dev/sda1 rw\n";
  // The lines are identical and still count one by one, so it is the bound that takes away the
  // last five.
  for (std::size_t i = 0; i < MacintoshPlatform::kMountTableMaxEntries + 5; ++i) text += line;
  EXPECT_EQ(ParseMountTable(text).size(), MacintoshPlatform::kMountTableMaxEntries);
}

// The root is listed whatever its type: "overlay" counts at "/" and not at "/o". Elsewhere a disk
// device or a network type is needed. The tmpfs row with source "/dev/shm" shows that a source
// under "/dev/" is not enough by itself.
TEST(MountTable, ListsRootDevicesAndNetworkMountsOnly) {
  struct Case {
    char const* mountPoint;
    char const* type;
    char const* source;
    bool listed;
  } const cases[] = {
      {"/", "overlay", "overlay", true},    {"/data", "ext4", "/dev/sdb1", true},
      {"/n", "nfs", "h:/e", true},          {"/s", "cifs", "//h/s", true},
      {"/s3", "smb3", "//h/s", true},       {"/p", "9p", "share", true},
      {"/ssh", "fuse.sshfs", "u@h:", true}, {"/c", "ceph", "h:/", true},
      {"/proc", "proc", "proc", false},     {"/run", "tmpfs", "tmpfs", false},
      {"/o", "overlay", "overlay", false},  {"/dev/shm", "tmpfs", "/dev/shm", false},
      {"/x", "fuse.other", "thing", false},
  };
  for (Case const& c : cases) {
    MacintoshPlatform::MountEntry entry;
    entry.mountPoint = c.mountPoint;
    entry.fileSystemType = c.type;
    entry.source = c.source;
    EXPECT_EQ(MacintoshPlatform::IsListedMount(entry), c.listed) << c.mountPoint;
  }
}

// "\x" needs two hexadecimal digits: "\x2f" becomes "/", while a cut-off "\x" and "\xzz" stay as
// they are.
TEST(MountTable, DecodesDeviceLinkNames) {
  EXPECT_EQ(MacintoshPlatform::DecodeDeviceLinkName("My\\x20Disk"), "My Disk");
  EXPECT_EQ(MacintoshPlatform::DecodeDeviceLinkName("a\\x2fb\\x"), "a/b\\x");
  EXPECT_EQ(MacintoshPlatform::DecodeDeviceLinkName("\\xzz"), "\\xzz");
}

}  // namespace mount_table_test
