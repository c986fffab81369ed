/*
 * Checks how process records are built from the text the kernel gives under /proc.
 * GetBSDProcessList is compared with what the system calls say about the running test, and
 * ScanProcessFolder reads a made-up folder whose contents are fully known. The remaining tests
 * call the parsers for the stat, status and command line texts directly with good and damaged
 * input. Both list calls return an errno value and give the records in ascending process id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Files/SystemRoot.h"
#include "Platform/Sessions/ProcessList.h"
#include "tests/TestRoot.h"

namespace {

ConstData D(std::string_view text) { return ConstData(text); }

// Builds a whole stat line in which only the id and the name vary. The tests below work out their
// expected times and sizes from its fixed numbers, such as 250 and 50 ticks of processor time, a
// start at tick 1000 and 300 resident pages.
std::string Stat(std::string const& pid, std::string const& name) {
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime
  // cstime priority nice threads itrealvalue starttime vsize rss, and more the reader ignores
  return pid + " (" + name +
         ") S 1 12 12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000 300 18446744073709551615 "
         "1\n";
}

TEST(ProcessListTest, HoldsThisProcess) {
  // The list must come from the running system, because its entry is compared with getpid, getuid
  // and /proc/self.
  SystemRoot::Reset("");
  std::vector<ProcessRecord> processes;
  ASSERT_EQ(GetBSDProcessList(processes), 0);
  auto const self = std::find_if(processes.begin(), processes.end(),
                                 [](ProcessRecord const& record) { return record.pid == getpid(); });
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->parentPid, getppid());
  EXPECT_EQ(self->userID, getuid());
  EXPECT_EQ(self->effectiveGroupID, getegid());
  // A process that reads its own state is running at that moment, so no other letter can come up.
  EXPECT_EQ(self->state, 'R');
  EXPECT_EQ(self->path, std::filesystem::read_symlink("/proc/self/exe").string());
  struct stat executable {};
  ASSERT_EQ(::stat("/proc/self/exe", &executable), 0);
  EXPECT_EQ(self->executableDevice, std::uint64_t(executable.st_dev));
  EXPECT_EQ(self->executableInode, std::uint64_t(executable.st_ino));
  ASSERT_FALSE(self->arguments.empty());
  // The kernel keeps at most 15 bytes of a process name, so the file name is cut to that length
  // before it is compared.
  EXPECT_EQ(std::filesystem::path(self->arguments[0]).filename().string().substr(0, 15), self->name);
  EXPECT_GE(self->threadCount, 1);
  EXPECT_GT(self->startTime, 0);
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](ProcessRecord const& a, ProcessRecord const& b) { return a.pid < b.pid; }));
}

TEST(ProcessListTest, ReadsAFolderOfProcessesAndLeavesOutWhatIsNotOne) {
  zln_test::TestRoot const root("zln-proc");
  ASSERT_FALSE(root.Path().empty()) << std::strerror(errno);
  std::string const& pattern = root.Path();
  std::string const proc = pattern;
  // The btime line gives the boot time in seconds, to which a process's start in ticks is added.
  std::ofstream(proc + "/stat") << "cpu  1 2 3\nbtime 1700000000\n";
  // Only 12 and 7 are to remain. "self" is not a number, "0" is not taken as a process, and 13
  // gets no status file below. 7 is written after 12, so the order of the result does not come
  // from the order of creation.
  for (std::string const pid : {"12", "7", "13", "self", "0"}) {
    std::filesystem::create_directory(proc + "/" + pid);
    std::ofstream(proc + "/" + pid + "/stat") << Stat(pid, "a) (b");
    // The length is given because the text holds zero bytes: 6 for "/bin/a", 2 for "-x" and one
    // after each make 10.
    std::ofstream(proc + "/" + pid + "/cmdline") << std::string("/bin/a\0-x\0", 10);
    if (pid != "13")
      std::ofstream(proc + "/" + pid + "/status") << "Name:\tx\nUid:\t1\t2\t2\t2\nGid:\t3\t4\t4\t4\n";
  }
  std::vector<ProcessRecord> processes;
  ASSERT_EQ(ScanProcessFolder(proc, processes), 0);
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].pid, 7);
  ProcessRecord const& record = processes[1];
  EXPECT_EQ(record.pid, 12);
  EXPECT_EQ(record.name, "a) (b");
  EXPECT_EQ(record.arguments, (std::vector<std::string>{"/bin/a", "-x"}));
  EXPECT_EQ(record.userID, 1u);
  EXPECT_EQ(record.effectiveUserID, 2u);
  EXPECT_EQ(record.groupID, 3u);
  EXPECT_EQ(record.effectiveGroupID, 4u);
  // The folder has no exe link; that leaves the path empty but does not drop the record.
  EXPECT_TRUE(record.path.empty());
  long const ticks = sysconf(_SC_CLK_TCK);
  // Microseconds since the epoch. With 100 ticks a second, tick 1000 is 10 seconds after boot,
  // which gives 1700000010000000.
  EXPECT_EQ(record.startTime, 1700000000ll * 1000000 + 1000ll * 1000000 / ticks);

  // A failed scan empties the list and leaves no records of the scan before.
  EXPECT_EQ(ScanProcessFolder(proc + "/none", processes), ENOENT);
  EXPECT_TRUE(processes.empty());
  std::filesystem::remove_all(proc);
}

TEST(ReadProcessStatTest, ReadsTheFieldsAroundAnyName) {
  // Round numbers of its own keep the expected values independent of the machine: 250 ticks at 100
  // a second are 2500000 microseconds, tick 1000 is 10 seconds after a boot at 100, so 110
  // seconds, and 300 pages are 1228800 bytes.
  ProcessClock clock;
  clock.bootTime = 100;
  clock.ticksPerSecond = 100;
  clock.pageSize = 4096;
  ProcessRecord record;
  ASSERT_TRUE(ReadProcessStat(D(Stat("42", ") x ( y))")), clock, record));
  EXPECT_EQ(record.pid, 42);
  // The name may hold blanks and parentheses itself, so it runs from the first "(" to the last ")"
  // of the line.
  EXPECT_EQ(record.name, ") x ( y))");
  EXPECT_EQ(record.state, 'S');
  EXPECT_EQ(record.parentPid, 1);
  EXPECT_EQ(record.processGroup, 12);
  EXPECT_EQ(record.sessionID, 12);
  EXPECT_EQ(record.terminal, 34816);
  EXPECT_EQ(record.userTime, 2500000u);
  EXPECT_EQ(record.systemTime, 500000u);
  EXPECT_EQ(record.priority, 20);
  EXPECT_EQ(record.nice, -5);
  EXPECT_EQ(record.threadCount, 3);
  EXPECT_EQ(record.startTime, 110 * 1000000ll);
  EXPECT_EQ(record.virtualSize, 8192000u);
  EXPECT_EQ(record.residentSize, 300u * 4096);

  // A process may clear its name.
  ASSERT_TRUE(ReadProcessStat(D(Stat("43", "")), clock, record));
  EXPECT_EQ(record.name, "");

  // Refused in turn: no text, no parentheses, no closing one, 21 fields after the name where 22
  // are needed, an id that is not a number, and a line without an id.
  for (std::string const& text : {std::string(""), std::string("42 x S 1"), std::string("42 (x S 1 2 3"),
                                 std::string("42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"),
                                 Stat("x", "y"), std::string("(") + Stat("1", "y").substr(1)})
    EXPECT_FALSE(ReadProcessStat(D(text), clock, record)) << text;
}

TEST(ReadProcessStatTest, SplitsTheFieldsAtBlanksOnly) {
  std::string const fields22 = "S 1 12 12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000 300";
  // Blanks separate the fields, and a tab next to a blank does no harm. A tab alone does not
  // separate: "12\t12" is one field and no number. That case ends in an extra 1 so that 22 fields
  // are still there and the refusal comes from the tab, not from the count. A line end does not
  // stand in for the missing last field, and the state must be a single letter.
  struct Case {
    std::string tail;  // what follows "42 (n)"
    bool read;
    std::uint64_t virtualSize;
  } const cases[] = {
      {" " + fields22, true, 8192000},                  // exactly the fields read, no line end
      {" " + fields22 + "\n", true, 8192000},
      {" " + fields22 + " x y z\n", true, 8192000},     // later fields are never looked at
      {"   S  1 12\t 12 \t34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000 300", true, 8192000},
      {" S 1 12 12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 \t 8192000 300 ", true, 8192000},
      {" S 1 12\t12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000 300 1", false, 0},
      {" S 1 12 12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000", false, 0},
      {" S 1 12 12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000 \n", false, 0},
      {" SS 1 12 12 34816 12 4194304 100 0 0 0 250 50 0 0 20 -5 3 0 1000 8192000 300", false, 0},
      {" ", false, 0},
      {"", false, 0},
  };
  ProcessClock const clock;
  for (Case const& c : cases) {
    ProcessRecord record;
    std::string const text = "42 (n)" + c.tail;
    EXPECT_EQ(ReadProcessStat(D(text), clock, record), c.read) << text;
    // After a refusal the record's fields are not looked at, so nothing is promised about them.
    if (!c.read) continue;
    EXPECT_EQ(record.state, 'S') << text;
    EXPECT_EQ(record.processGroup, 12) << text;
    EXPECT_EQ(record.sessionID, 12) << text;
    EXPECT_EQ(record.virtualSize, c.virtualSize) << text;
    EXPECT_EQ(record.residentSize, 300u * std::uint64_t(clock.pageSize)) << text;
  }
}

TEST(ReadProcessStatusTest, NeedsBothIDLines) {
  ProcessRecord record;
  // The effective id is the second number of its line, so 5 and 7 are expected and not 0 and 6.
  EXPECT_TRUE(ReadProcessStatus(D("Uid:\t0\t5\t0\t0\nGid:\t6 \t7\t0\t0\n"), record));
  EXPECT_EQ(record.effectiveUserID, 5u);
  EXPECT_EQ(record.effectiveGroupID, 7u);
  EXPECT_FALSE(ReadProcessStatus(D("Uid:\t0\t5\t0\t0\n"), record));
  // The Uid line has only its first number; the reader must not go on into the Gid line for the
  // second.
  EXPECT_FALSE(ReadProcessStatus(D("Uid:\t0\nGid:\t0\t0\n"), record));
  EXPECT_FALSE(ReadProcessStatus(D("Uid:\tx\t0\nGid:\t0\t0\n"), record));
}

TEST(ReadProcessThreadGroupTest, ReadsTheTgidLine) {
  // The key must stand at the start of a line, so "NoTgid:" is passed over, and its number must be
  // on that same line. The last line needs no line end.
  struct Case {
    char const* text;
    bool read;
    pid_t threadGroup;
  } const cases[] = {
      {"Name:\tbash\nUmask:\t0022\nTgid:\t4242\nPid:\t4243\n", true, 4242},
      {"Tgid: 7", true, 7},
      {"Pid:\t4243\nPPid:\t1\n", false, 0},
      {"Tgid:\t\nPid:\t1\n", false, 0},
      {"Tgid:\tx12\n", false, 0},
      {"NoTgid:\t5\nTgid:\t6\n", true, 6},
  };
  for (Case const& c : cases) {
    pid_t threadGroup = 0;
    EXPECT_EQ(ReadProcessThreadGroup(D(c.text), threadGroup), c.read) << c.text;
    if (c.read) EXPECT_EQ(threadGroup, c.threadGroup) << c.text;
  }
}

TEST(ReadProcessArgumentsTest, SplitsAtZeroBytes) {
  ProcessRecord record;
  // The zero byte at the end closes the last argument and does not begin an empty one. Two zero
  // bytes in a row, as in the next call, do make an empty argument.
  ReadProcessArguments(D(std::string_view("a\0b c\0", 6)), record);
  EXPECT_EQ(record.arguments, (std::vector<std::string>{"a", "b c"}));
  ReadProcessArguments(D(std::string_view("a\0\0b", 4)), record);
  EXPECT_EQ(record.arguments, (std::vector<std::string>{"a", "", "b"}));
  // The record still holds three arguments from the call before; empty input must clear them.
  ReadProcessArguments(D(""), record);
  EXPECT_TRUE(record.arguments.empty());
}

}  // namespace
