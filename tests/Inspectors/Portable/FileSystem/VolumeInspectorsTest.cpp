/*
 * Puts text questions about volumes, drives and file systems to the evaluator and compares the
 * answers with a folder tree laid out like a Linux system root. The fixture builds that tree with
 * its mount table, device links and device attributes, then points the system root at it and
 * installs a statistics helper that tests can steer by mount point. A test usually changes the
 * table, the links or the statistics, then asks again. Volume numbers count from 0 in table order,
 * after the entries that are no volume have been dropped. The last test leaves the fixture aside
 * and mounts real ext4 images, which needs root rights.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/FileSystem/VolumeInspectors.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace volume_inspectors_test {

using MacintoshPlatform::FileSystemStatistics;
using MacintoshPlatform::SystemVolumeHelper;

// The table and the files of the system root, and statistics chosen per mount point: given
// figures, a failure, or a call that waits until the test ends.
class FixtureVolumeHelper : public SystemVolumeHelper {
 public:
  // Figures hands back the stored numbers, Fail returns -1 at once, and Hang blocks until Release
  // and then returns -1 as well.
  enum class Kind { Figures, Fail, Hang };
  // The figures matter only for Kind::Figures; for the two other kinds they may stay empty, as in
  // {Kind::Hang, {}}.
  struct Answer {
    Kind kind = Kind::Figures;
    FileSystemStatistics figures;
  };

  // Counts the call first, then copies the answer out under the lock and acts on the copy, so a
  // later Set for the same path does not disturb a call already under way.
  int Statistics(std::string const& path, FileSystemStatistics& statistics) const override {
    ++calls;
    Answer answer;
    {
      std::lock_guard const guard(lock);
      // Counted before the outcome is known, so a call that hangs shows up in CallsFor while it is
      // still waiting.
      ++callsByPath[path];
      auto const found = answers.find(path);
      // A mount point without a chosen answer falls back to the base class, so a test need only
      // Set the paths it cares about. The lock is still held here, so these calls run one at a
      // time.
      if (found == answers.end()) return SystemVolumeHelper::Statistics(path, statistics);
      answer = found->second;
    }
    if (answer.kind == Kind::Fail) return -1;
    if (answer.kind == Kind::Hang) {
      std::unique_lock guard(lock);
      // The wait gives up the lock while it sleeps, so Set, CallsFor, Release and calls for other
      // paths can proceed. The predicate covers spurious wakeups and a Release that came before
      // the wait.
      released.wait(guard, [&] { return release; });
      return -1;
    }
    statistics = answer.figures;
    return 0;
  }

  // Replaces an earlier answer for the path. The path must be the full one including the fixture
  // root, since that is what Statistics is asked for.
  void Set(std::string const& path, Answer const& answer) {
    std::lock_guard const guard(lock);
    answers[path] = answer;
  }
  int CallsFor(std::string const& path) const {
    std::lock_guard const guard(lock);
    auto const found = callsByPath.find(path);
    return found == callsByPath.end() ? 0 : found->second;
  }
  // Wakes the hanging calls for good: the flag is never set back, so a later Hang answer returns
  // at once. A test that needs a fresh block needs a new helper, which the fixture makes for each
  // test.
  void Release() {
    std::lock_guard const guard(lock);
    release = true;
    released.notify_all();
  }

  // Total over all paths, atomic because it is raised outside the lock. Tests set it to 0 to
  // measure a single evaluation.
  mutable std::atomic<int> calls{0};

 private:
  // Guards release, answers and callsByPath. It is mutable, like the counters, because Statistics
  // is const and still has to record its calls.
  mutable std::mutex lock;
  mutable std::condition_variable released;
  bool release = false;
  std::map<std::string, Answer> answers;
  mutable std::map<std::string, int> callsByPath;
};

// Five mounts that yield three volumes: the root, /mnt/data and /mnt/nfs. /mnt/data2 has the same
// device 8:17 as /mnt/data and is not listed a second time, and proc is not listed at all. The
// mount points are written without the fixture root, which the answers carry in front.
constexpr char kTable[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 8:17 / /mnt/data rw,nosuid - vfat /dev/sdb1 rw\n"
    "31 22 8:17 / /mnt/data2 rw - vfat /dev/sdb1 rw\n"
    "32 22 0:50 / /mnt/nfs rw master:3 - nfs4 server:/export rw\n"
    "33 22 0:4 / /proc rw - proc proc rw\n";

// Tests that write their own table usually append rows to kTable, so that volumes 0 to 2 keep
// their meaning and the new ones start at 3.
class VolumeTest : public ::testing::Test {
 protected:
  // Builds the tree before the system root is switched to it and the helper installed, so nothing
  // is looked up in a half-made tree.
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-volumes-XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of folderPath;
    // the finished name is then copied into root.
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root = folder;
    namespace fs = std::filesystem;
    for (char const* path :
         {"/proc/self", "/mnt/data", "/mnt/data2", "/mnt/nfs/d", "/dev/disk/by-label", "/dev/disk/by-uuid",
          "/sys/class/block", "/sys/block/sda", "/sys/block/sdb",
          "/sys/devices/pci0000:00/ata1/block/sda/sda1", "/sys/devices/pci0000:00/ata2/block/sdb/sdb1"})
      fs::create_directories(root + path);
    WriteTable(kTable);
    file_system_test::WriteFile(root + "/mnt/data/f", "f");
    file_system_test::WriteFile(root + "/dev/sda1", "");
    file_system_test::WriteFile(root + "/dev/sdb1", "");
    // The links are relative so that they stay inside the fixture: from /dev/disk/by-label,
    // ../../sda1 leads to the fixture's /dev/sda1, not to the machine's own device.
    fs::create_symlink("../../sda1", root + "/dev/disk/by-label/System");
    fs::create_symlink("../../sdb1", root + "/dev/disk/by-label/Data");
    // Only sda1 gets a UUID link, which leaves the other volumes to be told apart by device
    // number.
    fs::create_symlink("../../sda1", root + "/dev/disk/by-uuid/0a1b2c3d-aaaa-bbbb-cccc-000000000001");
    fs::create_symlink("../../devices/pci0000:00/ata1/block/sda/sda1", root + "/sys/class/block/sda1");
    fs::create_symlink("../../devices/pci0000:00/ata2/block/sdb/sdb1", root + "/sys/class/block/sdb1");
    // These flags make the difference between the two disks: 0 on sda gives DRIVE_FIXED, 1 on sdb
    // gives DRIVE_REMOVABLE.
    file_system_test::WriteFile(root + "/sys/block/sda/removable", "0\n");
    file_system_test::WriteFile(root + "/sys/block/sdb/removable", "1\n");
    SystemRoot::Reset(root);
    MacintoshPlatform::InstallVolumeHelper(helper);
  }
  void TearDown() override {
    // Comes first so that a statistics call still blocked by a Hang answer can end; nothing else
    // would wake it. The tree goes last, once the system root no longer points into it.
    helper->Release();
    MacintoshPlatform::InstallVolumeHelper(nullptr);
    SystemRoot::Reset("");
    std::filesystem::remove_all(root);
  }

  void WriteTable(std::string const& text) const {
    file_system_test::WriteFile(root + "/proc/self/mountinfo", text);
  }
  // Replaces {R} in the question by the fixture root, because the folder's name is known only at
  // run time. Expected paths in the answers have to be built from root in the same way.
  std::string Ask(std::string const& question) const {
    return file_system_test::Evaluate(file_system_test::Replace(question, "{R}", root));
  }
  // With a fragment size of 1, blocks and bytes are the same number, so expected sizes can be read
  // off the arguments. The 50 files less 8 free ones give a file count of 42, and the flags come
  // back as 6.
  static FixtureVolumeHelper::Answer Figures(std::uint64_t blocks, std::uint64_t available) {
    FixtureVolumeHelper::Answer answer;
    answer.figures.blocks = blocks;
    answer.figures.blocksAvailable = available;
    answer.figures.fragmentSize = 1;
    answer.figures.files = 50;
    answer.figures.filesFree = 8;
    answer.figures.flags = 6;
    return answer;
  }

  std::string root;
  std::shared_ptr<FixtureVolumeHelper> const helper = std::make_shared<FixtureVolumeHelper>();
};

TEST_F(VolumeTest, ListsNamesAndDriveTypesInTableOrder) {
  EXPECT_EQ(Ask("names of volumes"), "System|Data|nfs");
  EXPECT_EQ(Ask("types of drives"), "DRIVE_FIXED|DRIVE_REMOVABLE|DRIVE_REMOTE");
  // The type comes from the volume's place in the table above: number 3 is one past the end, and a
  // number as large as 32768 must also give no volume instead of an error.
  EXPECT_EQ(Ask("(number of filesystems, number of volumes \"data\", number of volumes \"DATA\", "
                "exists volume 32768, exists volume 3)"),
            "3, 1, 1, False, False");
  EXPECT_EQ(Ask("(volume of file \"{R}/mnt/data/f\" = volume 1, name of volume of folder \"{R}/mnt/nfs/d\", "
                "pathname of volume 1)"),
            "True, nfs, " + root + "/mnt/data");
}

TEST_F(VolumeTest, TheThreeNamesGiveTheSameVolumes) {
  for (char const* question : {"pathnames of volumes", "pathnames of drives", "pathnames of filesystems"})
    EXPECT_EQ(Ask(question), root + "|" + root + "/mnt/data|" + root + "/mnt/nfs") << question;
  EXPECT_EQ(Ask("(name of volume 0, name of drive 0, name of filesystem 0)"), "System, System, System");
  // A negative number does not count from the end; it names no volume.
  EXPECT_EQ(Ask("exists volume (-1)"), "False");
  EXPECT_EQ(Ask("name of drive of folder \"{R}/mnt/data\""), "Data");
  EXPECT_EQ(Ask("number of volumes whose (it = filesystem of file \"{R}/mnt/data/f\")"), "1");
  EXPECT_EQ(Ask("volume 0 = volume 1"), "False");
}

TEST_F(VolumeTest, UuidsComeFromTheLinksOrTheDeviceNumber) {
  // The second and third volume have no UUID link: their device numbers name them.
  EXPECT_EQ(Ask("(volume 0 = volume \"System\", volume 1 = volume \"data\")"), "True, True");
  // A name must match in full, so the beginning of "Data" finds nothing.
  EXPECT_EQ(Ask("exists volume \"Dat\""), "False");
}

TEST_F(VolumeTest, FiguresComeFromTheStatistics) {
  helper->Set(root + "/mnt/data", Figures(1000, 333));
  // Used space is 1000 - 333 = 667. Both percentages are cut, not rounded: 33.3 gives 33 and 66.7
  // gives 66, so the two add up to 99 here.
  EXPECT_EQ(Ask("(free percent of volume 1, used percent of volume 1, used space of volume 1, "
                "free space of volume 1, total space of volume 1, size of volume 1)"),
            "33, 66, 667, 333, 1000, 1000");
  EXPECT_EQ(Ask("(file count of volume 1, directory count of volume 1, allocation block count of volume 1, "
                "flag of volume 1)"),
            "42, 0, 1000, 6");
  // A file system of size zero answers 0 for its percentages, where a plain division would divide
  // by zero.
  helper->Set(root + "/mnt/data", Figures(0, 0));
  EXPECT_EQ(Ask("(free percent of volume 1, used percent of volume 1, used space of volume 1)"), "0, 0, 0");
  FixtureVolumeHelper::Answer larger = Figures(4096, 1024);
  larger.figures.fragmentSize = 4096;
  // More free entries than entries in total: 3 - 9 must come out as a count of 0, not wrap to a
  // huge one. The sizes here show the fragment size at work: 4096 * 4096 = 16777216 and 1024 *
  // 4096 = 4194304.
  larger.figures.files = 3;
  larger.figures.filesFree = 9;
  helper->Set(root + "/mnt/data", larger);
  EXPECT_EQ(Ask("(total space of volume 1, free space of volume 1, free percent of volume 1, "
                "used percent of volume 1, file count of volume 1)"),
            "16777216, 4194304, 25, 75, 0");
}

// Figures a file system in user space may report: sizes beyond 64 bits do not wrap to small ones.
TEST_F(VolumeTest, SizesBeyondSixtyFourBitsHaveNoValue) {
  // 2^52 blocks of 2^12 bytes make 2^64, one more than 64 bits can hold. The used part, 3 * 2^62,
  // fits an unsigned number but not a signed one, and is expected to have no value either. The
  // percentage still has one, as 2^50 of 2^52 blocks is 25.
  FixtureVolumeHelper::Answer huge = Figures(std::uint64_t(1) << 52, std::uint64_t(1) << 50);
  huge.figures.fragmentSize = 4096;
  helper->Set(root + "/mnt/data", huge);
  EXPECT_EQ(Ask("(exists total space of volume 1, exists used space of volume 1, free percent of volume 1)"),
            "False, False, 25");
}

TEST_F(VolumeTest, DatesAreTheRootsAndTheFirstDay) {
  // Set 400 days back so that the folder's time differs clearly from those of the folders made
  // moments ago; an answer taken from the wrong folder would not match.
  std::filesystem::last_write_time(
      root + "/mnt/data", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  EXPECT_EQ(Ask("modification time of volume 1 = modification time of folder \"{R}/mnt/data\""), "True");
  EXPECT_EQ(Ask("init date of volume 1 = local time \"Fri, 01 Jan 1904 00:00:00\""), "True");
}

// Seconds beyond what a signed count of microseconds holds (about 292,000 years from 1970),
// which a user can set on a folder of a file system that keeps 64-bit times: the volume's time
// wraps as the folder's own does, and the two agree.
TEST_F(VolumeTest, ARootTimeBeyondMicrosecondsAgreesWithTheFolders) {
  // The time is kept on a folder in shared memory, since the file system of the fixture root may
  // not store such a time. /mnt/data becomes a link to it, so volume 1 and the folder question
  // both reach it.
  zln_test::TestRoot const keptFolder("zln-volume-time", "/dev/shm");
  if (keptFolder.Path().empty()) GTEST_SKIP() << "no shared memory folder to keep the time";
  char const* const kept = keptFolder.Path().c_str();
  std::filesystem::remove_all(root + "/mnt/data");
  std::filesystem::create_directory_symlink(kept, root + "/mnt/data");
  // 10^13 seconds are 10^19 microseconds, beyond the signed 64-bit limit of about 9.22 * 10^18;
  // the negative value passes the limit on the other side.
  for (std::int64_t const seconds : {std::int64_t(10'000'000'000'000), std::int64_t(-10'000'000'000'000)}) {
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    timespec const times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    struct stat status {};
    // The time is read back because a file system may accept the call and store a clamped value,
    // in which case the comparison would prove nothing.
    if (::utimensat(AT_FDCWD, kept, times, 0) != 0 || ::stat(kept, &status) != 0 ||
        status.st_mtim.tv_sec != seconds) {
      std::filesystem::remove_all(kept);
      GTEST_SKIP() << "this file system does not keep a time of " << seconds << " s";
    }
    // The folder as examined under the time before is not reused.
    ClearInspectorCaches(true);
    EXPECT_EQ(Ask("modification time of volume 1 = modification time of folder \"{R}/mnt/data\""), "True")
        << seconds;
  }
  std::filesystem::remove_all(kept);
}

TEST_F(VolumeTest, AnUnreadableMountIsLeftOutBeforeNumbering) {
  WriteTable(std::string(kTable) + "34 22 8:33 / /mnt/usb rw - ext4 /dev/sdc1 rw\n");
  std::filesystem::create_directories(root + "/mnt/usb");
  // The failing mount is dropped before numbers are given out, so usb is volume 2 and not 3, and
  // nfs moves up to 1.
  helper->Set(root + "/mnt/data", {FixtureVolumeHelper::Kind::Fail, {}});
  EXPECT_EQ(Ask("names of volumes"), "System|nfs|usb");
  EXPECT_EQ(Ask("name of volume 2"), "usb");
}

// A file bind-mounted from a disk (as containers get their "/etc/hosts") is no volume: the
// disk is the volume at the folder where it is mounted, and listing it is no internal error.
TEST_F(VolumeTest, AFileMountedFromADiskIsNoVolume) {
  // Both rows have device 8:33 and the file's row comes first. It must not count as the device's
  // first mount, or the folder at /mnt/disk would be passed over as a repeat.
  WriteTable(std::string(kTable) +
             "34 22 8:33 /hosts /etc/hosts rw - ext4 /dev/sdc1 rw\n"
             "35 22 8:33 / /mnt/disk rw - ext4 /dev/sdc1 rw\n");
  std::filesystem::create_directories(root + "/mnt/disk");
  std::filesystem::create_directories(root + "/etc");
  file_system_test::WriteFile(root + "/etc/hosts", "");
  EXPECT_EQ(Ask("names of volumes"), "System|Data|nfs|disk");
  EXPECT_EQ(Ask("pathname of volume 3"), root + "/mnt/disk");
}

TEST_F(VolumeTest, EjectableComesBeforeRemovableAndRemote) {
  namespace fs = std::filesystem;
  // Three cases beyond the basic table: a stick whose device path runs through usb1, an optical
  // drive sr0, and sdd1, which has no entry under /sys.
  WriteTable(std::string(kTable) +
             "34 22 8:33 / /mnt/stick rw - vfat /dev/sdc1 rw\n"
             "35 22 11:0 / /mnt/cd rw - iso9660 /dev/sr0 ro\n"
             "36 22 8:49 / /mnt/nosys rw - ext4 /dev/sdd1 rw\n");
  for (char const* path :
       {"/mnt/stick", "/mnt/cd", "/mnt/nosys", "/sys/block/sdc", "/sys/devices/pci0000:00/ata3/block/sr0",
        "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/host6/block/sdc/sdc1"})
    fs::create_directories(root + path);
  fs::create_symlink("../../devices/pci0000:00/usb1/1-1/1-1:1.0/host6/block/sdc/sdc1",
                     root + "/sys/class/block/sdc1");
  fs::create_symlink("../../devices/pci0000:00/ata3/block/sr0", root + "/sys/class/block/sr0");
  // sdc reports itself removable just as sdb does, yet the expected type is DRIVE_EJECTABLE, which
  // shows that the ejectable check wins. sr0 gets no such flag and is ejectable too, while sdd1
  // without any entry falls back to DRIVE_FIXED.
  file_system_test::WriteFile(root + "/sys/block/sdc/removable", "1\n");
  EXPECT_EQ(Ask("types of volumes"),
            "DRIVE_FIXED|DRIVE_REMOVABLE|DRIVE_REMOTE|DRIVE_EJECTABLE|DRIVE_EJECTABLE|DRIVE_FIXED");
}

TEST_F(VolumeTest, NamesMatchIgnoringOnlyAsciiCase) {
  // The table writes non-ASCII bytes as octal escapes: \303\251 stands for the bytes C3 A9, an e
  // with acute accent, and \314\201 for the combining accent CC 81. The folders below are made
  // with the decoded bytes. No label belongs to these devices, so the mount point's last component
  // is the name.
  WriteTable(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 22 8:33 / /mnt/\\303\\251t\\303\\251 rw - ext4 /dev/sdc1 rw\n"
      "31 22 8:49 / /mnt/cafe\\314\\201 rw - ext4 /dev/sdd1 rw\n");
  std::filesystem::create_directories(root + "/mnt/\xC3\xA9t\xC3\xA9");
  std::filesystem::create_directories(root + "/mnt/cafe\xCC\x81");
  // The capital T matches t, while the capital accented letter in the next question (C3 89) does
  // not match its small form, because case is ignored for ASCII letters alone.
  EXPECT_EQ(Ask("number of volumes \"\xC3\xA9T\xC3\xA9\""), "1");
  EXPECT_EQ(Ask("number of volumes \"\xC3\x89t\xC3\xA9\""), "0");
  // Stored decomposed, asked composed: both are brought to NFC.
  EXPECT_EQ(Ask("number of volumes \"CAF\xC3\xA9\""), "1");
}

TEST_F(VolumeTest, EachEvaluationReadsTheTableAfresh) {
  EXPECT_EQ(Ask("number of volumes"), "3");
  std::filesystem::create_directories(root + "/mnt/new");
  // The new row is seen without clearing any cache in between.
  WriteTable(std::string(kTable) + "34 22 8:33 / /mnt/new rw - ext4 /dev/sdc1 rw\n");
  EXPECT_EQ(Ask("number of volumes"), "4");
}

TEST_F(VolumeTest, ADeadNetworkMountNeverBlocksTheEvaluation) {
  // Compared with this starting count instead of 0, so the checks do not depend on calls that were
  // pending before the test.
  std::size_t const before = MacintoshPlatform::PendingStatisticsCalls();
  EXPECT_EQ(Ask("name of volume 2"), "nfs");
  // A call collected in time is not kept.
  EXPECT_EQ(MacintoshPlatform::PendingStatisticsCalls(), before);
  helper->Set(root + "/mnt/nfs", {FixtureVolumeHelper::Kind::Hang, {}});
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask("names of volumes"), "System|Data");
  // The hanging mount may cost one bounded wait, after which the volume is left out of the list.
  // The next evaluation has the tighter limit of 1 second because it must not wait again.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The first call still waits: none is added and nothing is waited for.
  auto const again = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask("number of volumes"), "2");
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(1));
  // One call from the first question, which was answered, and one that hangs. The last evaluation
  // adds none, so the count stays at 2 and a single call remains pending.
  EXPECT_EQ(helper->CallsFor(root + "/mnt/nfs"), 2);
  EXPECT_EQ(MacintoshPlatform::PendingStatisticsCalls(), before + 1);
}

// A user chooses the source text of a mount in user space: it is taken as written, never followed
// (it could lead through a mount whose daemon does not answer). A system mount's source is
// followed to the device its label and UUID links name, as the device mapper's links are.
TEST_F(VolumeTest, AUserSpaceMountsSourceIsNotFollowed) {
  std::filesystem::create_directories(root + "/dev/shm");
  std::filesystem::create_directories(root + "/dev/mapper");
  // Leads to sdb1, which bears the label Data: if the source were followed, the volume would be
  // called Data instead of user. The second user mount tries the same by a path through the label
  // folder.
  std::filesystem::create_symlink(root + "/dev/sdb1", root + "/dev/shm/x");
  // The opposite case: the root's source must be followed to sda1, or the label System would not
  // be found.
  std::filesystem::create_symlink("../sda1", root + "/dev/mapper/vg-root");
  WriteTable(
      "22 1 8:1 / / rw - ext4 /dev/mapper/vg-root rw\n"
      "40 22 0:60 / /mnt/user rw,nosuid,nodev - fuse.tool /dev/shm/x rw,user_id=1000\n"
      "41 22 0:61 / /mnt/user2 rw,nosuid,nodev - fuse /dev/disk/by-label/../../sdb1 rw,user_id=1000\n");
  std::filesystem::create_directories(root + "/mnt/user");
  std::filesystem::create_directories(root + "/mnt/user2");
  EXPECT_EQ(Ask("names of volumes"), "System|user|user2");
}

TEST_F(VolumeTest, AVolumeIsAFolder) {
  EXPECT_EQ(Ask("exists file \"f\" of volume 1"), "True");
  EXPECT_EQ(Ask("exists folder \"d\" of volume 2"), "True");
  EXPECT_EQ(Ask("name of volume 2"), "nfs");
}

// A volume has one name, as its "name" and as the first component of its items' colon form:
// its label, else its mount point's last component, else (the root) its device's; a device
// mounted twice keeps the name of its first mount.
TEST_F(VolumeTest, TheNameAndTheColonFormNameAVolumeAlike) {
  // name only marks the case in a failure message; labelled says whether the label links exist
  // while the question is asked.
  struct Case {
    char const* name;
    bool labelled;
    char const* question;
    char const* answer;
  };
  for (Case const& c : {
           Case{"LabelledRoot", true, "(name of volume 0, hfs path of folder \"{R}/mnt\")",
                "System, System:mnt"},
           Case{"UnlabelledRoot", false, "(name of volume 0, hfs path of folder \"{R}/mnt\")",
                "sda1, sda1:mnt"},
           Case{"Labelled", true,
                "(name of volume of file \"{R}/mnt/data/f\", hfs path of file \"{R}/mnt/data/f\")",
                "Data, Data:f"},
           Case{"Unlabelled", false,
                "(name of volume of file \"{R}/mnt/data/f\", hfs path of file \"{R}/mnt/data/f\")",
                "data, data:f"},
           Case{"SecondMountLabelled", true, "hfs path of folder \"{R}/mnt/data2\"", "Data"},
           Case{"SecondMountUnlabelled", false, "hfs path of folder \"{R}/mnt/data2\"", "data"},
           Case{"Network", false, "(name of volume 2, hfs path of folder \"{R}/mnt/nfs/d\")", "nfs, nfs:d"},
       }) {
    // Starts each case without label links, so those of the case before cannot name a volume. When
    // unlabelled, the root has no mount point component to use and takes its device's name, sda1.
    std::filesystem::remove_all(root + "/dev/disk/by-label");
    std::filesystem::create_directories(root + "/dev/disk/by-label");
    if (c.labelled) {
      std::filesystem::create_symlink("../../sda1", root + "/dev/disk/by-label/System");
      std::filesystem::create_symlink("../../sdb1", root + "/dev/disk/by-label/Data");
    }
    // The links have just changed, so results kept from the case before must not answer this one.
    ClearInspectorCaches(true);
    EXPECT_EQ(Ask(c.question), c.answer) << c.name;
  }
}

TEST_F(VolumeTest, AnItemOutsideEveryListedVolumeHasNone) {
  // The table's "/" is the fixture root: a file beside it is in no listed volume.
  zln_test::TestRoot const outsideRoot("zln-volumes-outside");
  ASSERT_FALSE(outsideRoot.Path().empty());
  char const* const outside = outsideRoot.Path().c_str();
  EXPECT_EQ(Ask(std::string("exists volume of folder \"") + outside + "\""), "False");
  std::filesystem::remove_all(outside);
}

TEST_F(VolumeTest, OneListServesAWholeIteration) {
  std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  // Every row gets its own device number, 9:0 to 9:999, so no mount is taken for a repeat of
  // another. With the root that makes 1001 volumes.
  for (int i = 0; i < 1000; ++i) {
    std::string const name = "/m" + std::to_string(i);
    table += std::to_string(i + 2) + " 1 9:" + std::to_string(i) + " / " + name + " rw - ext4 /dev/x" +
             std::to_string(i) + " rw\n";
    std::filesystem::create_directory(root + name);
  }
  WriteTable(table);
  helper->calls = 0;
  EXPECT_EQ(Ask("number of volumes"), "1001");
  // At most one statistics call per volume. Building the list anew for each of the 1001 items
  // would take about a million calls.
  EXPECT_LE(helper->calls.load(), 1001);
  helper->calls = 0;
  // A lookup by name has to go through the list to the last row, and still may not exceed one
  // pass.
  EXPECT_EQ(Ask("number of volumes \"m999\""), "1");
  EXPECT_LE(helper->calls.load(), 1001);
}

// Runs a tool at a fixed path with the arguments, its output discarded; whether it succeeded.
bool RunTool(std::vector<std::string> const& arguments) {
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, which outlive the call. The cast is needed because
  // argv takes char*, though the strings are not changed.
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int const spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number directly, not -1 with errno. No child has to be waited for
  // in this case.
  if (spawned != 0) return false;
  int status = 0;
  // A tool ended by a signal counts as failed, as does one with a nonzero exit status.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Real file systems, one with a label and one without, mounted from images: each volume's name
// is the first component of its items' colon form. Where the system keeps no links of labels
// (no device manager), a labelled volume is named by its mount point as an unlabelled one is.
TEST(MountedVolumes, TheNameAndTheColonFormAgreeOnARealVolume) {
  zln_test::TestRoot const folderRoot("zln-mounted");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  std::string const t = folder;
  struct Case {
    char const* mountPoint;
    char const* label;
  };
  // The mount point's name doubles as the expected volume name when there is no label or no link
  // for it.
  for (Case const& c : {Case{"plain", ""}, Case{"labelled", "ZLNLABEL"}}) {
    std::string const image = t + "/" + c.mountPoint + ".img", point = t + "/" + c.mountPoint;
    std::filesystem::create_directories(point);
    {
      int const fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      // Gives the image its 8 MiB by setting the length; no data has to be written.
      ASSERT_EQ(::ftruncate(fd, 8 << 20), 0);
      ::close(fd);
    }
    // -F is needed because the target is an ordinary file and not a block device. The label
    // options have to be added before the image, which goes last.
    std::vector<std::string> format = {"/usr/sbin/mkfs.ext4", "-q", "-F"};
    if (*c.label != '\0') format.insert(format.end(), {"-L", c.label});
    format.push_back(image);
    if (!RunTool(format)) {
      std::filesystem::remove_all(t);
      GTEST_SKIP() << "no ext4 formatter to make an image with";
    }
    // The user is checked first, so mount is not even tried without root rights.
    if (::geteuid() != 0 || !RunTool({"/usr/bin/mount", "-o", "loop", image, point})) {
      std::filesystem::remove_all(t);
      GTEST_SKIP() << "this process has no right to mount an image";
    }
    std::filesystem::create_directories(point + "/sub");
    // Looks at the machine's real link folder, since whether a label can be found depends on a
    // device manager having made the link.
    bool const labelLink =
        *c.label != '\0' && std::filesystem::exists(std::string("/dev/disk/by-label/") + c.label);
    std::string const name = labelLink ? c.label : c.mountPoint;
    // A file system has just been mounted here, so anything kept about this folder from before is
    // out of date.
    ClearInspectorCaches(true);
    EXPECT_EQ(file_system_test::Evaluate("(name of volume of folder \"" + point +
                                         "\", hfs path of folder \"" + point + "/sub\")"),
              name + ", " + name + ":sub")
        << c.mountPoint;
    // Unmounted before the whole folder is removed below, because a folder that is still a mount
    // point cannot be deleted.
    EXPECT_TRUE(RunTool({"/usr/bin/umount", point}));
  }
  std::filesystem::remove_all(t);
}

}  // namespace volume_inspectors_test
