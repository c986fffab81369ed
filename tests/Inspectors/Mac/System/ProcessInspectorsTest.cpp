// The process phrases over a fixture process folder, and over this machine's own.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "Inspectors/Mac/System/ProcessInspectors.h"
#include "Platform/Sessions/ProcessList.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"

namespace process_inspectors_test {

using system_test::SystemRootTest;

// Fills a process folder with one program that has an executable link and one process without. The
// tests add further entries, some malformed, and evaluate phrases that list processes or look one
// up by id or name. Others keep a record while the files behind it change, to show what a process
// value remembers and what it checks again. The final test runs against live processes.
class ProcessInspectorsTest : public SystemRootTest {
 protected:
  void SetUp() override {
    SystemRootTest::SetUp();
    std::filesystem::remove(PathOf("proc/stat"));
    AddProcess(100, "firefox-esr", 1, "/usr/lib/firefox-esr/firefox-esr");
    // No executable link, so its name can only come from the command.
    AddProcess(200, "kworker/0:1", 2, "");
  }

  // A process folder as the kernel shows it: "stat", "status", "comm", and an "exe" link unless
  // the path is empty.
  void AddProcess(int pid, std::string const& comm, int ppid, std::string const& exe, int tgid = 0) const {
    // A tgid of 0 stands for the pid itself, which makes the entry a process of its own; another
    // value makes it a thread of that process.
    std::string const folder = "proc/" + std::to_string(pid) + "/";
    // The parent's id follows the state letter after the closing parenthesis, so the command
    // before it may contain blanks.
    Write(folder + "stat", std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) +
                               " 100 100 0 -1 4194560 0 0 0 0 5 3 0 0 20 0 1 0 1000 1000000 100\n");
    Write(folder + "status", "Name:\t" + comm + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" +
                                 std::to_string(tgid == 0 ? pid : tgid) + "\nPid:\t" + std::to_string(pid) + "\n");
    Write(folder + "comm", comm + "\n");
    // The target need not exist: a link can be made to a missing file, and its text is still
    // enough for the name.
    if (!exe.empty()) std::filesystem::create_symlink(exe, PathOf(folder + "exe"));
  }
};

struct Question {
  char const* text;
  char const* answer;
};

TEST_F(ProcessInspectorsTest, AnswersOverTheProcessFolder) {
  // The command is cut short, but the link holds the whole name; the " (deleted)" mark is taken
  // off it.
  AddProcess(300, "long-executabl", 100, "/opt/tool/long-executable-name (deleted)");
  // With no link the 15-character command is all there is, so looking for the longer
  // "averyveryverylongname" finds nothing.
  AddProcess(400, "averyveryverylo", 1, "");
  AddProcess(500, "\xC3\x89" "clair", 1, "");
  Write("usr/bin/tool", "#!/bin/sh\n");
  AddProcess(600, "tool", 1, PathOf("usr/bin/tool"));
  // A stat line without parentheses cannot be read, so 700 is no process. The folder below has a
  // readable line but a name that is not a number, so it is not listed either.
  Write("proc/700/stat", "700 no parentheses here\n");
  Write("proc/self-like/stat", "1 (init) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1 1 1\n");
  // Names match as a whole and ignore case for ASCII letters only: the two byte forms of the
  // accented letter differ, so just one spelling finds process 500. The ids 4294967396 and
  // 8589934692 are 100 plus 2^32 and 2^33, and would turn into 100 if cut to 32 bits.
  Question const questions[] = {
      {"names of processes", "firefox-esr|kworker/0:1|long-executable-name|averyveryverylo|\xC3\x89" "clair|tool"},
      {"(ppid of process 100, number of processes \"FIREFOX-ESR\", exists process 4294967296)", "1, 1, False"},
      {"(pid of it, id of it, process id of it, ppid of it, name of it) of process 300",
       "300, 300, 300, 100, long-executable-name"},
      {"pids of processes \"Firefox-Esr\"", "100"},
      {"pids of processes \"firefox-esr\"", "100"},
      {"(number of processes \"firefox-es\", number of processes \"firefox-esrx\", number of processes \"\")",
       "0, 0, 0"},
      {"(number of processes \"averyveryverylongname\", number of processes \"AVERYVERYVERYLO\")", "0, 1"},
      {"(number of processes \"\xC3\xA9" "CLAIR\", number of processes \"\xC3\x89" "CLAIR\")", "0, 1"},
      {"pids of processes \"kworker/0:1\"", "200"},
      {"(exists process 700, exists process 0, exists process (-1), exists process 4294967295, exists process 9)",
       "False, False, False, False, False"},
      // An id beyond 32 bits is never cut down to a running process's id.
      {"(exists process 4294967396, exists process 8589934692, exists process 100)", "False, False, True"},
      {"(exists image file of process 100, exists image file of process 200, name of image file of process 600)",
       "False, False, tool"},
  };
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
}

TEST_F(ProcessInspectorsTest, SeveralProcessesShareAName) {
  // Its name comes from the command and that of process 100 from the link; the lookup treats both
  // alike and answers in order of id.
  AddProcess(150, "FireFox-ESR", 1, "");
  AddProcess(250, "firefox-esr", 100, "/usr/lib/firefox-esr/firefox-esr");
  EXPECT_EQ(Evaluate("pids of processes \"firefox-ESR\""), "100|150|250");
  EXPECT_EQ(Evaluate("number of processes \"kworker/0:1\""), "1");
}

TEST_F(ProcessInspectorsTest, AThreadIsNoProcess) {
  // The folder for 101 can be read like that of a process, but its thread group is 100, so it is
  // not accepted.
  AddProcess(101, "firefox-esr", 1, "/usr/lib/firefox-esr/firefox-esr", 100);
  EXPECT_EQ(Evaluate("(exists process 101, name of process 100)"), "False, firefox-esr");
}

TEST_F(ProcessInspectorsTest, AnUnreadableFolderIsAnError) {
  std::filesystem::remove_all(PathOf("proc"));
  // A listing that cannot be made is an error, not a count of 0, whereas looking up one id merely
  // finds nothing.
  EXPECT_EQ(Evaluate("number of processes"), "E: GetBSDProcessListFailed");
  EXPECT_EQ(Evaluate("number of processes \"init\""), "E: GetBSDProcessListFailed");
  EXPECT_EQ(Evaluate("exists process 100"), "False");
}

TEST_F(ProcessInspectorsTest, AValueOutlivesItsProcess) {
  ProcessRecord record;
  ASSERT_TRUE(ReadOneProcessWithExecutable(100, record));
  // Built while the folder is still there. Once it is removed a new lookup fails, but this value
  // keeps answering from its record.
  process const value(record);
  std::filesystem::remove_all(PathOf("proc/100"));
  EXPECT_EQ(Evaluate("exists process 100"), "False");
  EXPECT_EQ(value.Pid(), 100);
  EXPECT_EQ(value.ParentPid(), 1);
  EXPECT_EQ(value.Name(), "firefox-esr");
  EXPECT_EQ(value.ImagePath(), "/usr/lib/firefox-esr/firefox-esr");
}

// The link of a removed executable reads "<path> (deleted)", and that text may name a file a user
// made to be taken for it; a file put at the path later is not the one the process runs either.
TEST_F(ProcessInspectorsTest, AnImageFileIsTheFileTheProcessRuns) {
  Write("usr/bin/tool", "#!/bin/sh\n");
  Write("tmp/payload (deleted)", "#!/bin/sh\n");
  AddProcess(600, "tool", 1, PathOf("usr/bin/tool"));
  // The file really exists under a name that ends in the mark. The mark still counts as a removal,
  // so the process is called "payload" and has no image file.
  AddProcess(601, "payload", 1, PathOf("tmp/payload (deleted)"));
  EXPECT_EQ(Evaluate("(name of image file of process 600, exists image file of process 601, "
                     "name of process 601)"),
            "tool, False, payload");

  ProcessRecord record;
  // Has to be read before the rename below, so that the record describes the original file.
  ASSERT_TRUE(ReadOneProcessWithExecutable(600, record));
  process const value(record);
  EXPECT_TRUE(value.ImageIsAtPath());
  // The decoy is the very file the link leads to; its name marks the executable as removed.
  ProcessRecord decoy;
  ASSERT_TRUE(ReadOneProcessWithExecutable(601, decoy));
  // The file behind the link was found, so the refusal on the next line comes from its name and
  // not from a missing file.
  EXPECT_NE(decoy.executableInode, 0u);
  EXPECT_FALSE(process(decoy).ImageIsAtPath());
  // The old file is moved, not deleted: while it exists, its inode number cannot be given to the
  // new file, so the two are certain to differ.
  std::filesystem::rename(PathOf("usr/bin/tool"), PathOf("usr/bin/tool.old"));
  Write("usr/bin/tool", "#!/bin/sh\necho upgraded\n");
  // The path is the same and a file is there, but it is not the one recorded. ImagePath still
  // returns the recorded text.
  EXPECT_FALSE(value.ImageIsAtPath());
  EXPECT_EQ(value.ImagePath(), PathOf("usr/bin/tool"));
}

// A process names itself with any bytes: those that are not UTF-8 read as "?".
TEST_F(ProcessInspectorsTest, ANameThatIsNotUTF8IsReadWithSubstitutes) {
  // The byte 0xFF cannot occur in UTF-8, and the 0xC3 below opens a two-byte character that never
  // ends. Each becomes a single "?".
  AddProcess(800, "bad\xFFname", 1, "");
  AddProcess(801, "cut\xC3", 1, "");
  EXPECT_EQ(Evaluate("names of processes"), "firefox-esr|kworker/0:1|bad?name|cut?");
}

// The name is the part after the last slash, or the whole text if there is none. When that part is
// empty, as for "" and "/", the command is used. The mark is removed only if something is left: "
// (deleted)" alone stays as it is.
TEST(ProcessNameTest, IsTheExecutablesNameElseTheCommand) {
  struct Case {
    char const* path;
    char const* command;
    char const* name;
  } const cases[] = {
      {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr", "firefox-esr"},
      {"/usr/bin/python3.11", "python3", "python3.11"},
      {"/opt/tool/new-name (deleted)", "old", "new-name"},
      {" (deleted)", "cmd", " (deleted)"},
      {"", "kworker/0:1", "kworker/0:1"},
      {"/", "init", "init"},
      {"relative", "x", "relative"},
  };
  for (Case const& c : cases) EXPECT_EQ(ProcessNameOf(c.path, c.command), c.name) << c.path;
  EXPECT_TRUE(ProcessNameMatches("Safari", "SAFARI"));
  EXPECT_TRUE(ProcessNameMatches("", ""));
  EXPECT_FALSE(ProcessNameMatches("Safari", "Safar"));
  EXPECT_FALSE(ProcessNameMatches("\xC3\x89", "\xC3\xA9"));
}

// The machine's own process folder: this process is found with its ids, and one of its threads
// is not, though the kernel answers for the thread's id.
TEST(LiveProcessTest, FindsThisProcessButNotItsThread) {
  SystemRoot::Reset("");
  std::atomic<long> threadId{0};
  std::atomic<bool> stop{false};
  // Publishes its kernel thread id and then idles until told to stop. It must still be running
  // during the evaluation, or its id would be missing simply because the thread had ended.
  std::thread worker([&] {
    threadId = ::syscall(SYS_gettid);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Waits for the worker's id, giving up after 5000 tries of a millisecond or more so that a stuck
  // thread cannot hang the test.
  for (int tries = 0; threadId == 0 && tries < 5000; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string const self = std::to_string(::getpid());
  std::string const thread = std::to_string(threadId.load());
  evaluation_test::BudgetContext const patient(1'000'000'000);
  std::string const answer = evaluation_test::Evaluate(
      patient, "(pid of process " + self + ", ppid of process " + self + ", exists image file of process " + self +
                   ", exists process " + thread + ")");
  stop = true;
  // Joined before the assertion below, which returns from the test on failure: destroying a thread
  // that was not joined ends the whole program.
  worker.join();
  ASSERT_NE(threadId.load(), 0);
  EXPECT_EQ(answer, self + ", " + std::to_string(::getppid()) + ", True, False");
}

}  // namespace process_inspectors_test
