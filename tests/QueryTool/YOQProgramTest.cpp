#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Inspectors/Mac/DMI/SmbiosTableBuilder.h"
#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

// The built yoq is run as users run it: through its command line, standard streams and exit
// status. It lies in the build tree beside this test program: build/QueryTool/yoq.

namespace {

namespace fs = std::filesystem;
using yoq_test::ThisProgramFolder;
using yoq_test::YoqPath;
using yoq_test::ReadAll;
using yoq_test::Quoted;
using yoq_test::WriteAll;
using yoq_test::YoqRun;

fs::path GoldenFolder() { return fs::path(__FILE__).parent_path() / "golden"; }

class YOQProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqtestXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directory(m_folder / "root");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // Runs yoq in the test's folder with the input on standard input; the system root is a
  // folder of the test, so the storage folder is made there.
  YoqRun Yoq(std::string const& arguments, std::string const& input = std::string(),
             std::string const& environment = "LC_ALL=C.UTF-8", fs::path const& program = YoqPath()) {
    return yoq_test::RunYoq(m_folder, "", environment, program, arguments, input);
  }

  fs::path m_folder;
};

std::string const kUsage =
    "   yoq [-t] [-showtypes] [-timelimit seconds] [-o output-file name] [zero or more input-file names]\n"
    "        -t displays execution time in non-interactive mode\n"
    "        -showtypes shows the result type of each query on a line prefixed by \"I:\"\n"
    "        -timelimit interrupts a question still running after the given seconds (0, the default: no "
    "limit)\n"
    "        -help prints this message.\n";

TEST_F(YOQProgramTest, HelpWritesTheUsageAndExitsWithOne) {
  for (char const* arguments : {"-help", "-t -help", "-help -t", "-o x -help"}) {
    YoqRun const run = Yoq(arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.err, kUsage) << arguments;
    EXPECT_EQ(run.out, "") << arguments;
  }
  EXPECT_FALSE(fs::exists(m_folder / "x"));
}

TEST_F(YOQProgramTest, ATimeLimitInterruptsALongQuestionAndStartsAfreshForTheNext) {
  // Ten to the eighth values: far beyond the limit, yet each is a chance to stop.
  std::string const list = "(1;2;3;4;5;6;7;8;9;10)";
  std::string question = "Q: number of (" + list;
  for (int i = 1; i < 8; ++i) question += ", " + list;
  question += ")\n";
  WriteAll(m_folder / "in.yoq", question + "Q: 1+2\n");
  YoqRun const run = Yoq("-timelimit 1 in.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, question + "E: Inspector interrupted.\n\nQ: 1+2\nA: 3\n\n");
}

// Makes the log tests' stand-in journal tool the root's "usr/bin/journalctl", printing `lines`.
fs::path InstallFakeJournal(fs::path const& root, std::string const& lines) {
  fs::path const tool = root / "usr" / "bin" / "journalctl";
  fs::create_directories(tool.parent_path());
  fs::copy_file(ThisProgramFolder() / ".." / "Inspectors" / "LogStoreFakeJournal", tool);
  WriteAll(root / "journal.jsonl", lines);
  return tool;
}

// A system log search whose journal tool never ends stops at the limit: the tool is ended and
// reaped, and the next question runs.
TEST_F(YOQProgramTest, ATimeLimitEndsALogSearchAndItsJournalTool) {
  fs::path const tool = InstallFakeJournal(
      m_folder / "root",
      "{\"_COMM\":\"sshd\",\"MESSAGE\":\"Accepted publickey for root\",\"__REALTIME_TIMESTAMP\":\"1\"}\n");
  WriteAll(m_folder / "root" / "journal-hangs", "");
  std::string const question = "Q: number of searches since boot \"sshd;c;accepted\" of local os log store\n";
  WriteAll(m_folder / "in.yoq", question + "Q: 1+2\n");
  auto const started = std::chrono::steady_clock::now();
  YoqRun const run = Yoq("-timelimit 1 in.yoq");
  auto const took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, question + "E: Inspector interrupted.\n\nQ: 1+2\nA: 3\n\n");
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_TRUE(fs::exists(m_folder / "root" / "journal-arguments"));
  // No process of the tool is left running.
  for (auto const& entry : fs::directory_iterator("/proc")) {
    std::string const command = ReadAll(entry.path() / "cmdline");
    EXPECT_EQ(command.find(tool.string()), std::string::npos) << entry.path();
  }
}

// The system log phrases answer as their golden file says over the stand-in journal tool, which
// saves the arguments it was given.
TEST_F(YOQProgramTest, LogSearchesAnswerAsTheirGoldenFileSays) {
  InstallFakeJournal(
      m_folder / "root",
      R"({"__REALTIME_TIMESTAMP":"1700000000000000","_COMM":"sshd","SYSLOG_IDENTIFIER":"sshd","_PID":"812",)"
      R"("PRIORITY":"6","MESSAGE":"Accepted publickey for root"})"
      "\n"
      R"({"__REALTIME_TIMESTAMP":"1700000100000000","_COMM":"sshd","_PID":"813","PRIORITY":"5",)"
      R"("MESSAGE":"Failed password for invalid user"})"
      "\n"
      R"j({"_COMM":"cron","_PID":"90","PRIORITY":"5","MESSAGE":"(root) CMD (true)"})j"
      "\n");
  fs::path const golden = GoldenFolder() / "log" / "journal.yoq";
  YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
  // The last search the tool ran, its filter as separate arguments.
  EXPECT_EQ(ReadAll(m_folder / "root" / "journal-arguments"),
            "-q\n--no-pager\n-o\njson\n-a\n-b\n0\n_COMM=sshd\n+\nSYSLOG_IDENTIFIER=sshd\n");
}

// "ends with" searches again from the next byte while the match found stops short of the end:
// every search from a byte of 100 KB of "a" finds the run up to the final "b", so the searches
// take far beyond the limit, and each is a chance to stop.
TEST_F(YOQProgramTest, ATimeLimitInterruptsALongPatternSearch) {
  std::string const piece = "\"" + std::string(2000, 'a') + "\"";
  std::string question = "Q: (" + piece;
  for (int i = 1; i < 50; ++i) question += " & " + piece;
  question += " & \"b\") ends with regex \"a+\"\n";
  WriteAll(m_folder / "in.yoq", question);
  YoqRun const run = Yoq("-timelimit 1 in.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, question + "E: Inspector interrupted.\n\n");
}

// Nine levels of nine aliases each: a few hundred bytes that unfold to nine to the ninth nodes.
// Comparing two such documents stops at the unfolding bound long before the time limit, while
// a document that unfolds to a thousand nodes still compares.
TEST_F(YOQProgramTest, ComparingYAMLStopsAtTheUnfoldingBound) {
  auto const document = [](int levels) {
    std::string text = "{l0: &l0 [x,x,x,x,x,x,x,x,x]";
    for (int level = 1; level < levels; ++level) {
      std::string const below = "*l" + std::to_string(level - 1);
      text += ", l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + below;
      for (int i = 1; i < 9; ++i) text += "," + below;
      text += "]";
    }
    return text + "}";
  };
  std::string const laughs = document(9);
  EXPECT_LT(laughs.size(), 512u);
  std::string const exploding = "Q: yaml of \"" + laughs + "\" = yaml of \"" + laughs + "\"\n";
  std::string const small = "Q: yaml of \"" + document(3) + "\" = yaml of \"" + document(3) + "\"\n";
  WriteAll(m_folder / "in.yoq", exploding + small);
  YoqRun const run = Yoq("-timelimit 20 in.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, exploding + "E: The expression could not be evaluated: InvalidYAML\n\n" + small + "A: True\n\n");
}

TEST_F(YOQProgramTest, ATimeLimitNeedsWholeSeconds) {
  for (char const* arguments : {"-timelimit", "-timelimit x", "-timelimit -1", "-timelimit 1.5"}) {
    YoqRun const run = Yoq(arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.err, "yoq: -timelimit needs a whole number of seconds after it\n" + kUsage) << arguments;
  }
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  EXPECT_EQ(Yoq("-timelimit 0 in.yoq").out, "Q: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, ALoneOptionOReadsTheFileNamedO) {
  WriteAll(m_folder / "-o", "Q: 1+2\n");
  YoqRun const run = Yoq("-o");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, TheLastOptionONamesTheOutput) {
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  YoqRun const run = Yoq("-o first.yoq in.yoq -o second.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(m_folder / "first.yoq"));
  EXPECT_EQ(ReadAll(m_folder / "second.yoq"), "Q: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, AnOutputFileThatCannotBeOpenedKeepsStandardOutput) {
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  YoqRun const run = Yoq("in.yoq -o missing/folder/out.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: 1+2\nA: 3\n\n");
  EXPECT_NE(run.err.find("Unable to open output file missing/folder/out.yoq"), std::string::npos) << run.err;
}

// Outputs whose opening would destroy a file: each is refused by name and cause, the file it
// names or leads to keeps its content, and the answers go to standard output instead.
struct RefusedOutputCase {
  char const* name;
  char const* arguments;
  char const* typed;
  char const* output;
  char const* cause;
  // The case gives a file away to another user.
  bool needsRoot = false;
};

void PrintTo(RefusedOutputCase const& c, std::ostream* os) { *os << c.name; }

class YOQRefusedOutputTest : public YOQProgramTest, public ::testing::WithParamInterface<RefusedOutputCase> {};

TEST_P(YOQRefusedOutputTest, KeepsTheFileAndAnswersOnStandardOutput) {
  RefusedOutputCase const& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs to give a file away";
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  WriteAll(m_folder / "other.txt", "kept\n");
  fs::create_hard_link(m_folder / "in.yoq", m_folder / "hard.yoq");
  fs::create_symlink("other.txt", m_folder / "link.yoq");
  fs::create_symlink("absent.txt", m_folder / "dangling.yoq");
  ASSERT_EQ(::mkfifo((m_folder / "pipe.yoq").c_str(), 0600), 0);
  // A socket's name, which no open takes: the same error as a pipe without a reader, another cause.
  {
    int const socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string const name = (m_folder / "socket.yoq").string();
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
    ::close(socket);
  }
  // A folder as /tmp is, where another user has left a file and a pipe.
  fs::create_directory(m_folder / "shared");
  ASSERT_EQ(::chmod((m_folder / "shared").c_str(), 01777), 0);
  WriteAll(m_folder / "shared" / "theirs.yoq", "kept\n");
  ASSERT_EQ(::mkfifo((m_folder / "shared" / "theirs.pipe").c_str(), 0666), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((m_folder / "shared" / "theirs.yoq").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((m_folder / "shared" / "theirs.pipe").c_str(), 65534, 65534), 0);
  }
  // Their reader, which takes nothing: were the pipe written, the tool would wait on it.
  int const theirReader = ::open((m_folder / "shared" / "theirs.pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(theirReader, 0);
  // A tool that waits for a pipe is stopped rather than holding the test.
  YoqRun const run =
      yoq_test::RunYoq(m_folder, "timeout 60 env", "LC_ALL=C.UTF-8", YoqPath(), c.arguments, c.typed);
  ::close(theirReader);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("A: 3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(std::string("Unable to open output file ") + c.output + " (" + c.cause +
                         "), writing to standard output\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadAll(m_folder / "in.yoq"), "Q: 1+2\n");
  EXPECT_EQ(ReadAll(m_folder / "other.txt"), "kept\n");
  EXPECT_EQ(ReadAll(m_folder / "stdin"), c.typed);
  EXPECT_FALSE(fs::exists(m_folder / "absent.txt"));
  EXPECT_EQ(ReadAll(m_folder / "shared" / "theirs.yoq"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, YOQRefusedOutputTest,
    ::testing::Values(
        RefusedOutputCase{"TheInputFile", "-o in.yoq in.yoq", "", "in.yoq", "it is also an input file"},
        RefusedOutputCase{"AHardLinkToTheInputFile", "-o hard.yoq in.yoq", "", "hard.yoq",
                          "it is also an input file"},
        RefusedOutputCase{"TheFileOnStandardInput", "-o stdin", "1+2\n", "stdin", "it is also an input file"},
        RefusedOutputCase{"ASymbolicLink", "-o link.yoq in.yoq", "", "link.yoq",
                          "it is a symbolic link, which is not followed"},
        RefusedOutputCase{"ADanglingSymbolicLink", "-o dangling.yoq in.yoq", "", "dangling.yoq",
                          "it is a symbolic link, which is not followed"},
        RefusedOutputCase{"ANamedPipeThatNoProgramReads", "-o pipe.yoq in.yoq", "", "pipe.yoq",
                          "it is a named pipe that no program reads"},
        RefusedOutputCase{"ASocket", "-o socket.yoq in.yoq", "", "socket.yoq", "No such device or address"},
        RefusedOutputCase{"AnotherUsersFileInAFolderAnyoneMayWriteTo", "-o shared/theirs.yoq in.yoq", "",
                          "shared/theirs.yoq", "it belongs to another user in a folder that anyone may write to",
                          true},
        RefusedOutputCase{"AnotherUsersPipeInAFolderAnyoneMayWriteTo", "-o shared/theirs.pipe in.yoq", "",
                          "shared/theirs.pipe", "it belongs to another user in a folder that anyone may write to",
                          true}),
    [](::testing::TestParamInfo<RefusedOutputCase> const& info) { return std::string(info.param.name); });

// Outside the rule a system applies to shared folders (sticky, writable by anyone, the item
// neither the tool's user's nor the folder owner's) an output that exists is written as usual:
// the tool's own file, the folder owner's file, and files in folders lacking either mark.
TEST_F(YOQProgramTest, AnExistingOutputOutsideTheSharedFolderRuleIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give files away";
  struct Case {
    char const* name;
    unsigned folderMode;
    uid_t folderOwner;
    uid_t fileOwner;
  };
  Case const cases[] = {{"the tool's own file in a shared folder", 01777, 65534, 0},
                        {"the folder owner's file in a shared folder", 01777, 65534, 65534},
                        {"another user's file in a folder without the sticky bit", 0777, 0, 65534},
                        {"another user's file in a sticky folder only its owner writes", 01755, 0, 65534}};
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  int index = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path const folder = m_folder / ("folder" + std::to_string(++index));
    fs::create_directory(folder);
    WriteAll(folder / "out.yoq", "old\n");
    ASSERT_EQ(::chown((folder / "out.yoq").c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    YoqRun const run = Yoq("-o " + folder.filename().string() + "/out.yoq in.yoq");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Unable to open output file"), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(folder / "out.yoq"), "Q: 1+2\nA: 3\n\n");
  }
}

// A pipe that a program reads is an output like any other: the answers arrive there whole,
// written with waiting once the open that does not wait has found the reader, also when the
// pipe fills faster than it is read.
TEST_F(YOQProgramTest, AnOutputPipeAProgramReadsGetsTheAnswers) {
  std::string questions;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    questions += "Q: " + std::to_string(i) + "+1\n";
    expected += "Q: " + std::to_string(i) + "+1\nA: " + std::to_string(i + 1) + "\n\n";
  }
  WriteAll(m_folder / "in.yoq", questions);
  ASSERT_EQ(::mkfifo((m_folder / "out.pipe").c_str(), 0600), 0);
  int const reader = ::open((m_folder / "out.pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A writer of the test's own until the tool is done, so that the reads wait for the answers
  // rather than end; a pipe of one page, which the answers fill before it is read.
  int const held = ::open((m_folder / "out.pipe").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_GE(::fcntl(held, F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
  std::string received;
  std::thread drain([&] {
    // Read once the pipe is full (for at most half a minute), so that the tool meets a full pipe.
    for (int i = 0, queued = 0; i < 3000 && (::ioctl(reader, FIONREAD, &queued) != 0 || queued < 4096); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
  });
  YoqRun const run = yoq_test::RunYoq(m_folder, "timeout 60 env", "LC_ALL=C.UTF-8", YoqPath(), "-o out.pipe in.yoq", "");
  ::close(held);
  drain.join();
  ::close(reader);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Unable to open output file"), std::string::npos) << run.err;
  EXPECT_EQ(received, expected);
}

// Answers that do not reach their output fail the run, with the output and the cause named.
struct FullOutputCase {
  char const* name;
  // yoq's arguments; its standard output goes to the full device when `fullStandardOutput`.
  char const* arguments;
  bool fullStandardOutput;
  char const* typed;
  char const* output;
};

void PrintTo(FullOutputCase const& c, std::ostream* os) { *os << c.name; }

class YOQFullOutputTest : public YOQProgramTest, public ::testing::WithParamInterface<FullOutputCase> {};

TEST_P(YOQFullOutputTest, FailsTheRunWithTheCause) {
  FullOutputCase const& c = GetParam();
  ASSERT_TRUE(fs::exists("/dev/full"));
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  YoqRun const run =
      c.fullStandardOutput
          ? Yoq("-c " + Quoted("exec " + Quoted(YoqPath().string()) + " " + c.arguments + " >/dev/full"), c.typed,
                "LC_ALL=C.UTF-8", "/bin/sh")
          : Yoq(c.arguments, c.typed);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(std::string("yoq: the answers could not be written to ") + c.output + ": " +
                         std::strerror(ENOSPC) + "\n"),
            std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, YOQFullOutputTest,
    ::testing::Values(FullOutputCase{"AnOutputFile", "-o /dev/full in.yoq", false, "", "/dev/full"},
                      FullOutputCase{"StandardOutputOfFileMode", "in.yoq", true, "", "standard output"},
                      FullOutputCase{"StandardOutputOfTypedQuestions", "", true, "1+2\n", "standard output"}),
    [](::testing::TestParamInfo<FullOutputCase> const& info) { return std::string(info.param.name); });

TEST_F(YOQProgramTest, AStorageFolderThatCannotBeMadeEndsTheRun) {
  // A root that is a file: neither the machine's nor the user's folder can be made under it.
  WriteAll(m_folder / "plain-file", "");
  YoqRun const run = Yoq("-t", "1+1\n", "ZLN_ROOT=" + Quoted((m_folder / "plain-file").string()));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Error: Can't find data location.\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(YOQProgramTest, TheDefaultStorageFolderIsMadeUnderTheSystemRoot) {
  YoqRun const run = Yoq("", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(
      fs::is_directory(m_folder / "root" / "var" / "lib" / "Zelnor" / "ZLN Agent"));
  EXPECT_NE(run.err.find("ZLNClientActionMastheadPath not set and no masthead found\n"), std::string::npos);
}

TEST_F(YOQProgramTest, TheMastheadVariableIsAnnounced) {
  YoqRun const run = Yoq("", "", "ZLNClientActionMastheadPath=/nowhere/actionsite.avkm");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("ZLNClientActionMastheadPath set, using /nowhere/actionsite.avkm\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("Unable to open masthead for FIPS mode, defaulting to disabled\n"),
            std::string::npos);
}

TEST_F(YOQProgramTest, InteractiveModeAnswersWithTimesAndErrors) {
  YoqRun const run = Yoq("", "1+1\n(\n");
  EXPECT_EQ(run.status, 0);
  // Without a terminal the prompt goes to standard output and the answer follows it.
  EXPECT_EQ(run.out.rfind("Q: A: 2\nT: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\n\nQ: E: This expression could not be parsed.\n\nQ: \n"), std::string::npos)
      << run.out;
  YoqRun const timed = Yoq("-t", "1+1\n");
  EXPECT_NE(timed.out.find("\nT: "), std::string::npos) << timed.out;
}

TEST_F(YOQProgramTest, InteractiveModeDropsAnUnfinishedLastLine) {
  YoqRun const run = Yoq("", "1+1\n2+2");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("A: 4"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("A: 2"), std::string::npos) << run.out;
}

// A zero byte in a piped line is a character of that line, refused as in a question file: it
// neither ends the input nor joins its line with the next.
TEST_F(YOQProgramTest, PipedLinesWithZeroBytesStayApart) {
  YoqRun const run = Yoq("", std::string("1\0junk\n+ 1\n\0abc\n2+2\n", 20));
  EXPECT_EQ(run.status, 0);
  std::string const refused = "E: This expression contained a character which is not allowed.\n\n";
  EXPECT_EQ(run.out.rfind("Q: " + refused + "Q: E: This expression could not be parsed.\n\nQ: " + refused +
                              "Q: A: 4\nT: ",
                          0),
            0u)
      << run.out;
  WriteAll(m_folder / "in.yoq", std::string("Q: 1\0junk\n", 10));
  EXPECT_EQ(Yoq("in.yoq").out, "Q: 1\n" + refused);
}

// Typed lines, question files, copied lines and answers are all in the encoding of the
// user's locale. In the C locale every byte is a character of its own: what goes in comes back
// unchanged, and an answer file read back reproduces itself.
struct EncodingCase {
  char const* name;
  char const* locale;
  std::string questions;
  std::string answers;
};

void PrintTo(EncodingCase const& c, std::ostream* os) { *os << c.name; }

class YOQEncodingTest : public YOQProgramTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(YOQEncodingTest, QuestionFilesAndAnswersShareTheLocalEncoding) {
  EncodingCase const& c = GetParam();
  std::string const environment = std::string("LC_ALL=") + c.locale;
  WriteAll(m_folder / "in.yoq", c.questions);
  YoqRun const run = Yoq("in.yoq -o out.yoq", "", environment);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), c.answers);
  YoqRun const again = Yoq("out.yoq", "", environment);
  EXPECT_EQ(again.out, c.answers);
}

TEST_P(YOQEncodingTest, TypedLinesAndAnswersShareTheLocalEncoding) {
  EncodingCase const& c = GetParam();
  // The first question of the file, typed.
  std::string const question = c.questions.substr(3, c.questions.find('\n') - 2);
  std::string const answer =
      c.answers.substr(c.answers.find("A: "), c.answers.find("\n\n") - c.answers.find("A: ") + 1);
  YoqRun const run = Yoq("", question, std::string("LC_ALL=") + c.locale);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Q: " + answer + "T: ", 0), 0u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, YOQEncodingTest,
    ::testing::Values(
        EncodingCase{"Latin1BytesInTheCLocale", "C",
                     "Q: \"caf\xE9\"\nNote: d\xE9j\xE0\nQ: \"caf%c3%a9\"\nQ: \"%e2%82%ac\"\n",
                     "Q: \"caf\xE9\"\nA: caf\xE9\n\nNote:d\xE9j\xE0\nQ: \"caf%c3%a9\"\nA: caf\xE9\n\n"
                     "Q: \"%e2%82%ac\"\nE: Transcoding Failure of result\n\n"},
        EncodingCase{"Utf8", "C.UTF-8", "Q: \"caf\xC3\xA9\"\nNote: d\xC3\xA9j\xC3\xA0\nQ: \"%e2%82%ac\"\n",
                     "Q: \"caf\xC3\xA9\"\nA: caf\xC3\xA9\n\nNote:d\xC3\xA9j\xC3\xA0\nQ: \"%e2%82%ac\"\nA: "
                     "\xE2\x82\xAC\n\n"}),
    [](::testing::TestParamInfo<EncodingCase> const& info) { return std::string(info.param.name); });

TEST_F(YOQProgramTest, UnreadableInputsGetOneLineEachAndTheRunFailsAtTheEnd) {
  WriteAll(m_folder / "one.yoq", "Q: 1+2\n");
  WriteAll(m_folder / "two.yoq", "Q: 3+4\n");
  fs::create_directory(m_folder / "folder");
  YoqRun const run = Yoq("one.yoq folder missing.yoq two.yoq");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Q: 1+2\nA: 3\n\nQ: 3+4\nA: 7\n\n");
  std::vector<std::string> errorLines;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("yoq: ", 0) == 0) errorLines.push_back(line);
  }
  ASSERT_EQ(errorLines.size(), 2u) << run.err;
  EXPECT_EQ(errorLines[0].rfind("yoq: folder: ", 0), 0u) << errorLines[0];
  EXPECT_EQ(errorLines[1].rfind("yoq: missing.yoq: ", 0), 0u) << errorLines[1];
}

TEST_F(YOQProgramTest, AQuestionFileOfAnyNameIsRead) {
  // ".yoq" tells a reader which program the file is for; yoq itself goes by the lines alone.
  WriteAll(m_folder / "questions.txt", "Q: 1+2\n");
  WriteAll(m_folder / "no-extension", "Q: 3+4\n");
  YoqRun const run = Yoq("questions.txt no-extension -o answers.list");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "answers.list"), "Q: 1+2\nA: 3\n\nQ: 3+4\nA: 7\n\n");
}

TEST_F(YOQProgramTest, ARelativeSystemRootIsRefusedByName) {
  YoqRun const run = Yoq("", "1\n", "ZLN_ROOT=relative/root");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "yoq: ZLN_ROOT must be an absolute path: \"relative/root\"\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(m_folder / "relative"));
}

TEST_F(YOQProgramTest, EachInputFileStartsAfresh) {
  // The second file begins with a continuation line: it must not extend the first file's last
  // question.
  WriteAll(m_folder / "one.yoq", "Q: 1+2");
  WriteAll(m_folder / "two.yoq", " + 4\nQ: 5\n");
  YoqRun const run = Yoq("one.yoq two.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("Q: 1+2\nA: 3\n\n"), 0u) << run.out;
  EXPECT_NE(run.out.find("Q: 5\nA: 5\n\n"), std::string::npos) << run.out;
}

TEST_F(YOQProgramTest, ShowTypesAndTimingAddTheirLines) {
  WriteAll(m_folder / "in.yoq", "Q: 1+2\n");
  YoqRun const run = Yoq("-t -showtypes in.yoq");
  EXPECT_EQ(run.out.rfind("Q: 1+2\nA: 3\nT: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nI: integer\n\n"), std::string::npos) << run.out;
}

TEST_F(YOQProgramTest, ControlBytesAndPercentAreEscapedInAnswers) {
  WriteAll(m_folder / "in.yoq", "Q: \"a%25b%09c%7fd\"\n");
  YoqRun const run = Yoq("in.yoq");
  EXPECT_EQ(run.out, "Q: \"a%25b%09c%7fd\"\nA: a%25b%09c%7fd\n\n");
}

// A chain of terms reduces as it is read, so no nesting shows in the text; the tree it builds
// is still refused past its depth bound, as a parse failure, and the run goes on.
TEST_F(YOQProgramTest, AChainTooLongToEvaluateIsAnErrorAndTheNextQuestionIsAnswered) {
  std::string chain = "1";
  for (int i = 1; i < 100000; ++i) chain += " + 1";
  WriteAll(m_folder / "in.yoq", "Q: " + chain + "\nQ: 1+2\n");
  YoqRun const run = Yoq("in.yoq");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: " + chain + "\nE: This expression could not be parsed.\n\nQ: 1+2\nA: 3\n\n");

  YoqRun const interactive = Yoq("", chain + "\n1+2\n");
  EXPECT_EQ(interactive.status, 0);
  EXPECT_EQ(interactive.out.rfind("Q: E: This expression could not be parsed.\n\nQ: A: 3\n", 0), 0u)
      << interactive.out.substr(0, 200);
}

TEST_F(YOQProgramTest, TheCoprocessModeIgnoresInputFilesAndEndsWellWithoutAnAgent) {
  WriteAll(m_folder / "in.yoq", "Q: 1\n");
  YoqRun const run = Yoq("-qc in.yoq");
  EXPECT_EQ(run.status, 0);
  // It announces itself to the agent and finds nobody there; the question file is not read.
  EXPECT_EQ(run.out, "<initSuccess/>");
  EXPECT_EQ(run.err.find("yoq ["), std::string::npos) << run.err;
}

// The network phrases answer as their golden file says in a network namespace of the test's
// own: lo, a veth pair ve0 and ve1, and a bridge named wlan0 that the root's kernel files call
// wireless, its link and scan printed by a stand-in wireless tool.
TEST_F(YOQProgramTest, NetworkAnswersAsItsGoldenFileSays) {
  constexpr int kNoNamespaces = 77;
  fs::path const root = m_folder / "root";
  fs::create_directories(root / "sys" / "class" / "net" / "wlan0" / "wireless");
  fs::create_directories(root / "usr" / "sbin");
  WriteAll(root / "link.txt", "Connected to 02:00:00:00:00:aa (on wlan0)\n\tSSID: home\n\tfreq: 5180\n\tsignal: -45 dBm\n");
  WriteAll(root / "scan.txt",
           "BSS 02:00:00:00:00:aa(on wlan0) -- associated\n\tfreq: 5180\n\tcapability: ESS Privacy (0x0011)\n"
           "\tsignal: -45.00 dBm\n\tSSID: home\n\tRSN:\t * Version: 1\n\t\t * Authentication suites: PSK\n"
           "BSS 02:00:00:00:00:bb(on wlan0)\n\tfreq: 2437\n\tcapability: ESS (0x0001)\n\tsignal: -101.00 dBm\n"
           "\tSSID: cafe\nBSS 02:00:00:00:00:cc(on wlan0)\n\tfreq: 2412\n\tsignal: -60.00 dBm\n\tSSID: \n");
  WriteAll(root / "usr" / "sbin" / "iw",
           "#!/bin/sh\nhere=\"$(dirname \"$0\")/../..\"\n[ \"$1 $2\" = \"dev wlan0\" ] || exit 1\n"
           "case \"$3 $4\" in\n  'link ') cat \"$here/link.txt\" ;;\n  'scan dump') cat \"$here/scan.txt\" ;;\n"
           "  *) exit 2 ;;\nesac\n");
  fs::permissions(root / "usr" / "sbin" / "iw", fs::perms::owner_all);
  fs::path const golden = GoldenFolder() / "network" / "interfaces.yoq";

  std::fflush(nullptr);
  pid_t const child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(kNoNamespaces);
    char const* const setup =
        "ip link set lo up && ip link add ve0 type veth peer name ve1 && ip link add wlan0 type bridge"
        " && ip link set ve0 addrgenmode none && ip link set ve1 addrgenmode none"
        " && ip link set wlan0 addrgenmode none && ip link set ve0 address 02:00:00:00:00:01"
        " && ip addr add 10.1.2.3/8 brd + dev ve0 && ip addr add 10.1.2.4/8 brd + dev ve0"
        " && ip addr add fd00::1/64 dev ve1 nodad"
        " && ip link set ve0 up && ip link set ve1 up && ip link set wlan0 up";
    if (std::system(setup) != 0) ::_exit(kNoNamespaces);
    YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq");
    ::_exit(run.status == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespaces) GTEST_SKIP() << "the system gives this process no network namespaces";
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(m_folder / "stderr");
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

// An answer file read back as questions reproduces itself: answer lines are skipped on input
// and written again from the evaluation.
TEST_F(YOQProgramTest, GoldenAnswerFilesReproduceThemselves) {
  std::vector<fs::path> cases;
  for (auto const& entry : fs::directory_iterator(GoldenFolder())) {
    if (entry.path().extension() == ".yoq") cases.push_back(entry.path());
  }
  ASSERT_FALSE(cases.empty());
  for (fs::path const& golden : cases) {
    YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq");
    EXPECT_EQ(run.status, 0) << golden;
    EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden)) << golden;
  }
}

// The file-system items answer over a folder of items made for the run: "{T}" in the answer file
// stands for that folder's path, the way content names an absolute path.
TEST_F(YOQProgramTest, FileSystemItemsAnswerAsTheirGoldenFileSays) {
  fs::path const t = m_folder / "root" / "items";
  fs::create_directories(t / "sub");
  fs::create_directories(t / "a" / "b");
  fs::create_directories(t / "A" / "b");
  for (char const* name : {"plain.txt", "Notes.txt", "README", "a/b/c"}) WriteAll(t / name, name);
  fs::create_symlink(t / "nowhere", t / "dangling");
  fs::create_symlink(t / "loop", t / "loop");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  auto const bundle = [&](char const* name, std::string const& entries) {
    fs::create_directories(t / name / "Contents");
    WriteAll(t / name / "Contents" / "Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
                 "</dict>\n</plist>\n");
  };
  bundle("B.app", "<key>CFBundleShortVersionString</key><string>2.1</string>\n"
                  "<key>CFBundleVersion</key><string>2.1.3</string>\n");
  bundle("P.app", "<key>CFBundleVersion</key><string>12.3.4f5</string>\n");
  std::string golden = ReadAll(GoldenFolder() / "items" / "filesystem.yoq");
  for (std::size_t at = golden.find("{T}"); at != std::string::npos; at = golden.find("{T}", at))
    golden.replace(at, 3, t.string());
  WriteAll(m_folder / "filesystem.yoq", golden);
  YoqRun const run = Yoq("filesystem.yoq -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), golden);
}

// Property lists, preferences and bundles answer as their golden file says, over an XML list and
// over its binary twin alike; the preference domain lies under the system root.
TEST_F(YOQProgramTest, PropertyListsAnswerAsTheirGoldenFileSays) {
  std::string const head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  auto const list = [&](fs::path const& path, std::string const& body) {
    fs::create_directories(path.parent_path());
    WriteAll(path, head + body + "</plist>\n");
  };
  std::string const xml =
      "<dict><key>nums</key><array><real>3.0</real><real>1e19</real><real>3.5</real></array>"
      "<key>abc0</key><data>YWJjAA==</data><key>abc00</key><data>YWJjAAA=</data><key>bad</key><data>/w==</data>"
      "<key>none</key><data></data><key>when</key><date>2001-01-01T00:00:00Z</date>"
      "<key>list</key><array><string>a</string><string>b</string></array><key>empty</key><dict/></dict>";
  fs::path const root = m_folder / "root";
  list(root / "Library" / "Preferences" / "org.example.demo.plist",
       "<dict><key>Enabled</key><true/><key>Count</key><integer>7</integer></dict>");
  fs::create_directories(m_folder / "home");
  std::string const golden = ReadAll(GoldenFolder() / "items" / "propertylists.yoq");
  for (char const* form : {"xml", "binary"}) {
    fs::path const t = root / form;
    if (std::string(form) == "xml") {
      list(t / "d.plist", xml);
    } else {
      fs::create_directories(t);
      fs::copy_file(GoldenFolder() / "items" / "d-binary.plist", t / "d.plist");
    }
    list(t / "array.plist", "<array><string>x</string></array>");
    list(t / "P.app" / "Contents" / "Info.plist", "<dict><key>CFBundleVersion</key><string>12.3.4f5</string></dict>");
    WriteAll(t / "P.app" / "Contents" / "PkgInfo", "APPLZLNA");
    list(t / "Q.app" / "Contents" / "Info.plist",
         "<dict><key>CFBundleShortVersionString</key><integer>3</integer></dict>");
    std::string expected = golden;
    for (std::size_t at = expected.find("{T}"); at != std::string::npos; at = expected.find("{T}", at))
      expected.replace(at, 3, t.string());
    WriteAll(m_folder / "propertylists.yoq", expected);
    YoqRun const run =
        Yoq("propertylists.yoq -o out.yoq", "", "LC_ALL=C.UTF-8 HOME=" + Quoted((m_folder / "home").string()));
    EXPECT_EQ(run.status, 0) << form << ": " << run.err;
    EXPECT_EQ(ReadAll(m_folder / "out.yoq"), expected) << form;
  }
}

// A program inside a bundle knows that bundle by its identifier, and no other.
TEST_F(YOQProgramTest, TheRunningProgramKnowsItsOwnBundleByIdentifier) {
  fs::path const contents = m_folder / "X.app" / "Contents";
  fs::create_directories(contents / "Linux");
  std::error_code linked;
  fs::create_hard_link(YoqPath(), contents / "Linux" / "yoq", linked);
  if (linked) fs::copy_file(YoqPath(), contents / "Linux" / "yoq");
  WriteAll(contents / "Info.plist",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>CFBundleIdentifier</key>"
           "<string>org.example.zln</string><key>CFBundleShortVersionString</key><string>4.5</string></dict>\n"
           "</plist>\n");
  YoqRun const run = Yoq("", "(exists bundle \"org.example.zln\", version of bundle \"org.example.zln\" as string, "
                             "exists bundle \"org.example.other\", exists bundle \"org.example.ZLN\")\n",
                         "LC_ALL=C.UTF-8", contents / "Linux" / "yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("A: True, 4.5, False, False"), std::string::npos) << run.out;
}

// Folder walks, digests, path forms and Finder facts over a tree made for the run.
TEST_F(YOQProgramTest, FolderWalksAnswerAsTheirGoldenFileSays) {
  fs::path const t = m_folder / "root" / "walks";
  fs::create_directories(t / "order");
  for (char const* name : {"order/.hidden", "order/b", "order/A", "notes/a.txt", "notes/NOTES.TXT", "empty"}) {
    fs::create_directories((t / name).parent_path());
    WriteAll(t / name, "");
  }
  fs::create_directories(t / "apps" / "Viewer.app");
  fs::create_directories(t / "apps" / "viewer.APP");
  fs::create_directories(t / "tree" / "x" / "y");
  WriteAll(t / "tree" / "x" / "f2", "2");
  WriteAll(t / "tree" / "x" / "y" / "f1", "1");
  fs::create_directory_symlink("..", t / "tree" / "up");
  fs::create_directories(t / "links");
  fs::create_symlink(t / "notes" / "a.txt", t / "links" / "file");
  fs::create_symlink(t / "nowhere", t / "links" / "dangling");
  fs::create_directory_symlink(t / "tree", t / "links" / "tree");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  std::string golden = ReadAll(GoldenFolder() / "items" / "walks.yoq");
  for (std::size_t at = golden.find("{T}"); at != std::string::npos; at = golden.find("{T}", at))
    golden.replace(at, 3, t.string());
  WriteAll(m_folder / "walks.yoq", golden);
  YoqRun const run = Yoq("walks.yoq -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), golden);
}

// What a hostile tree holds, through the question tool: a tree deeper than any walk bound of
// old, link loops beside a dangling link, names that are not UTF-8, and devices and FIFOs where
// text is read.
TEST_F(YOQProgramTest, HostileItemsAnswerAsTheirGoldenFileSays) {
  fs::path const t = m_folder / "root" / "hostile";
  fs::path deep = t / "deep";
  for (int level = 0; level < 400; ++level) deep /= "d";
  fs::create_directories(deep);
  WriteAll(deep / "bottom", "");
  fs::create_directories(t / "loops");
  fs::create_symlink("loop2", t / "loops" / "loop1");
  fs::create_symlink("loop1", t / "loops" / "loop2");
  fs::create_symlink(t / "nowhere", t / "loops" / "dangling");
  fs::create_directories(t / "names");
  for (char const* name : {"good", "bad\xff"}) WriteAll(t / "names" / name, "");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  std::string golden = ReadAll(GoldenFolder() / "items" / "hostile.yoq");
  for (std::size_t at = golden.find("{T}"); at != std::string::npos; at = golden.find("{T}", at))
    golden.replace(at, 3, t.string());
  WriteAll(m_folder / "hostile.yoq", golden);
  YoqRun const run = Yoq("hostile.yoq -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), golden);
}

// The special folders and the startup items over a folder layout made in the system root
// ("{R}"); the user domain is the superuser's or the running user's home there.
TEST_F(YOQProgramTest, SpecialFoldersAnswerAsTheirGoldenFileSays) {
  fs::path const r = m_folder / "root";
  fs::create_directories(r / "System/Library/CoreServices");
  fs::create_directories(r / "System/Library/Frameworks/Foundation.framework");
  fs::create_directories(r / "Library/Fonts");
  std::string const home = ::geteuid() == 0 ? "var/root" : "Users/" + std::string(::getpwuid(::geteuid())->pw_name);
  fs::create_directories(r / home / "Documents");
  fs::create_directories(r / "System/Library/Startup Items/sub");
  WriteAll(r / "System/Library/Startup Items/a", "a");
  WriteAll(r / "System/Library/Startup Items/b", "b");
  fs::create_directories(r / "System/Library/Startup Items (Disabled)");
  WriteAll(r / "System/Library/Startup Items (Disabled)/b", "b");
  WriteAll(r / "System/Library/Startup Items (Disabled)/c", "c");
  std::string golden = ReadAll(GoldenFolder() / "items" / "specialfolders.yoq");
  for (std::size_t at = golden.find("{R}"); at != std::string::npos; at = golden.find("{R}", at))
    golden.replace(at, 3, r.string());
  WriteAll(m_folder / "specialfolders.yoq", golden);
  YoqRun const run = Yoq("specialfolders.yoq -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), golden);
  // No lookup made the folders it did not find.
  EXPECT_FALSE(fs::exists(r / "System/Library/Fonts"));
}

// Every pair of files of two walks of a tree of 10,000 files: far beyond the limit, and every
// step of the walks is a chance to stop.
TEST_F(YOQProgramTest, ATimeLimitStopsLongWalks) {
  fs::path const t = m_folder / "root" / "many";
  for (int i = 0; i < 20; ++i) {
    fs::create_directories(t / std::to_string(i));
    for (int j = 0; j < 500; ++j) WriteAll(t / std::to_string(i) / std::to_string(j), "");
  }
  std::string const walk = "descendants of folder \"" + t.string() + "\"";
  std::string const question = "Q: number of (" + walk + ", " + walk + ")\n";
  WriteAll(m_folder / "in.yoq", question);
  auto const started = std::chrono::steady_clock::now();
  YoqRun const run = Yoq("-timelimit 1 in.yoq");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, question + "E: Inspector interrupted.\n\n");
}

// Text files answer as their golden file says, in the C locale too: the local encoding is
// UTF-8 whatever the locale, so strict lines of a UTF-8 file read there.
TEST_F(YOQProgramTest, TextFilesAnswerAsTheirGoldenFileSays) {
  fs::path const t = m_folder / "root" / "text";
  fs::create_directories(t);
  WriteAll(t / "lfcr.txt", "a\n\rb");
  WriteAll(t / "long.txt", std::string(5000, 'x'));
  WriteAll(t / "x2047.txt", std::string(2047, 'x') + "\r\n");
  WriteAll(t / "three.txt", "one\ntwo\nthree\n");
  WriteAll(t / "bad.txt", "ok\nb\xFF" "d\nend\n");
  WriteAll(t / "hello.txt", "hello\n");
  WriteAll(t / "abcd.txt", "ab\ncd");
  WriteAll(t / "A.txt", "A");
  WriteAll(t / "utf8.txt", "a\ncaf\xC3\xA9\n");
  WriteAll(t / "a.ini", "[Main]\nName = Alpha ; note\n[Other]\nName=Beta\n");
  WriteAll(t / "v.ini", "[General]\nName = Alpha\nCount=3\n");
  std::string golden = ReadAll(GoldenFolder() / "items" / "textfiles.yoq");
  for (std::size_t at = golden.find("{T}"); at != std::string::npos; at = golden.find("{T}", at))
    golden.replace(at, 3, t.string());
  WriteAll(m_folder / "textfiles.yoq", golden);
  for (char const* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C LANG=C"}) {
    YoqRun const run = Yoq("textfiles.yoq -o out.yoq", "", locale);
    EXPECT_EQ(run.status, 0) << locale << ": " << run.err;
    EXPECT_EQ(ReadAll(m_folder / "out.yoq"), golden) << locale;
  }
}

// The operating system, processors and memory answer over the files of a Debian 12 machine in
// the system root.
TEST_F(YOQProgramTest, SystemInspectorsAnswerOverTheRootsFiles) {
  fs::path const r = m_folder / "root";
  auto const put = [&](std::string const& name, std::string const& text) {
    fs::create_directories((r / name).parent_path());
    WriteAll(r / name, text);
  };
  put("etc/os-release",
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
      "VERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n");
  put("etc/debian_version", "12.11\n");
  put("proc/stat", "cpu  1 2 3 4\nbtime 1700000000\n");
  put("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-9750H CPU @ "
                      "2.60GHz\nsiblings\t: 8\ncpu cores\t: 4\n\n");
  put("proc/meminfo", "MemTotal: 16384000 kB\nMemFree: 1000000 kB\nActive: 4000000 kB\nInactive: 3000000 kB\n"
                      "Unevictable: 24 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  put("sys/devices/system/cpu/present", "0-7\n");
  fs::path const golden = GoldenFolder() / "system" / "debian12.yoq";
  YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

// The battery, USB, firmware, audio components and the device registry answer over a sysfs and
// procfs tree in the system root.
TEST_F(YOQProgramTest, DeviceInspectorsAnswerOverTheRootsTree) {
  fs::path const r = m_folder / "root";
  auto const put = [&](std::string const& name, std::string const& text) {
    fs::create_directories((r / name).parent_path());
    WriteAll(r / name, text);
  };
  put("sys/class/power_supply/BAT0/type", "Battery\n");
  put("sys/class/power_supply/BAT0/energy_full", "31700000\n");
  put("sys/class/power_supply/BAT0/energy_now", "10778000\n");
  for (auto const& [hub, version] : {std::pair{"usb1", " 2.00\n"}, std::pair{"usb2", " 3.10\n"}}) {
    put(std::string("sys/devices/pci0000:00/0000:00:14.0/") + hub + "/version", version);
    fs::create_directories(r / "sys/bus/usb/devices");
    fs::create_directory_symlink(std::string("../../../devices/pci0000:00/0000:00:14.0/") + hub,
                                 r / "sys/bus/usb/devices" / hub);
  }
  put("sys/class/dmi/id/bios_version", "1.2.3\n");
  put("proc/asound/pcm",
      "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
      "00-01: ALC892 Digital : ALC892 Digital : playback 1\n");
  put("proc/asound/version", "Advanced Linux Sound Architecture Driver Version k6.1.0.\n");
  put("sys/devices/pci0000:00/0000:00:1f.3/vendor", "0x8086\n");
  fs::create_directories(r / "sys/bus/pci");
  fs::create_directory_symlink("../../../bus/pci", r / "sys/devices/pci0000:00/0000:00:1f.3/subsystem");
  fs::path const golden = GoldenFolder() / "system" / "devices.yoq";
  YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

// DMI questions answer from a saved table named by "YOQDmiDumpBinPath"; the file the
// inspectors read is written from it into the storage folder under the root.
TEST_F(YOQProgramTest, DmiInspectorsAnswerFromADumpFile) {
  smbios_table_builder::Bytes const dump = smbios_table_builder::DumpOf(smbios_table_builder::StandardTable());
  WriteAll(m_folder / "dump.bin", std::string(dump.begin(), dump.end()));
  fs::path const golden = GoldenFolder() / "dmi" / "dmi.yoq";
  YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq", "",
                         "LC_ALL=C.UTF-8 YOQDmiDumpBinPath=" + Quoted((m_folder / "dump.bin").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
  EXPECT_NE(run.err.find("Using DumpBin file '"), std::string::npos) << run.err;
}

// The hypervisor and hardware phrases over a virtual machine's table; the tool's context has no
// cloud interface.
TEST_F(YOQProgramTest, HypervisorAndHardwareAnswerFromADumpFile) {
  smbios_table_builder::Bytes const dump = smbios_table_builder::DumpOf(smbios_table_builder::QemuTable());
  WriteAll(m_folder / "dump.bin", std::string(dump.begin(), dump.end()));
  fs::path const golden = GoldenFolder() / "dmi" / "hypervisor.yoq";
  YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq", "",
                         "LC_ALL=C.UTF-8 YOQDmiDumpBinPath=" + Quoted((m_folder / "dump.bin").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

TEST_F(YOQProgramTest, AMissingDumpFileIsSaidAndNotUsed) {
  YoqRun const run = Yoq("", "", "LC_ALL=C.UTF-8 YOQDmiDumpBinPath=/no/such/dump.bin");
  EXPECT_NE(run.err.find("DumpBin file '/no/such/dump.bin' not found\n"), std::string::npos) << run.err;
}

// The interactive mode on a terminal. With a UTF-8 locale the line editor shows the prompt; in
// the C locale, where the editor would drop every byte beyond ASCII, lines are read plainly and
// such a byte comes back in the answer. Ctrl-D ends the run and leaves the terminal at the start
// of a line.
struct TerminalCase {
  char const* name;
  char const* locale;
  bool editor;
  std::string typed;
  std::string answer;
};

void PrintTo(TerminalCase const& c, std::ostream* os) { *os << c.name; }

class YOQTerminalTest : public YOQProgramTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(YOQTerminalTest, AnswersTypedLinesUntilCtrlD) {
  TerminalCase const& c = GetParam();
  // A new terminal's control characters are all zero: it gets the usual ones, so that Ctrl-D
  // ends the input.
  termios settings{};
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ICANON | ECHO | ECHOE | ISIG;
  settings.c_cc[VEOF] = 4;
  settings.c_cc[VERASE] = 0x7F;
  settings.c_cc[VINTR] = 3;
  settings.c_cc[VKILL] = 0x15;
  settings.c_cc[VMIN] = 1;
  ::cfsetspeed(&settings, B38400);
  int master = -1;
  pid_t const child = ::forkpty(&master, nullptr, &settings, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string const root = (m_folder / "root").string();
    ::setenv("ZLN_ROOT", root.c_str(), 1);
    ::setenv("LC_ALL", c.locale, 1);
    ::setenv("TERM", "xterm", 1);
    // The line editor keeps its state in its own globals and has no call that frees it; once
    // the tool unloads it, the leak checker would count that memory as the tool's.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string const yoq = YoqPath().string();
    ::execl(yoq.c_str(), yoq.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  bool closed = false;
  auto readUntil = [&](std::string const& wanted, int attempts = 50) {
    for (int i = 0; i < attempts && !closed && seen.find(wanted) == std::string::npos; ++i) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t const n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) {
        closed = true;
        break;
      }
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen.find(wanted) != std::string::npos;
  };
  // The editor reads keys in the terminal's raw mode, which it sets only after the prompt: keys
  // that came earlier would be taken by the terminal's own line editing (Ctrl-D as a character
  // of the line, not as the end).
  auto waitForTheEditor = [&] {
    if (!c.editor) return;
    bool raw = false;
    for (int i = 0; i < 250 && !raw; ++i) {
      termios now{};
      raw = ::tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0;
      if (!raw) ::usleep(20000);
    }
    EXPECT_TRUE(raw);
  };
  EXPECT_TRUE(readUntil("Q: ")) << seen;
  waitForTheEditor();
  ASSERT_EQ(::write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
  EXPECT_TRUE(readUntil(c.answer + "\r\n")) << seen;
  EXPECT_TRUE(readUntil("\nQ: ")) << seen;
  std::size_t const lastPrompt = seen.size();
  waitForTheEditor();
  ASSERT_EQ(::write(master, "\x04", 1), 1);
  readUntil("never written", 100);
  EXPECT_TRUE(closed) << seen;
  EXPECT_NE(seen.find("\r\n", lastPrompt), std::string::npos) << seen;
  int status = 0;
  if (!closed) ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(master);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, YOQTerminalTest,
    ::testing::Values(TerminalCase{"Utf8WithTheLineEditor", "C.UTF-8", true, "\"caf\xC3\xA9\"\r",
                                   "A: caf\xC3\xA9"},
                      TerminalCase{"Latin1BytesInTheCLocale", "C", false, "\"caf\xE9\"\r", "A: caf\xE9"}),
    [](::testing::TestParamInfo<TerminalCase> const& info) { return std::string(info.param.name); });

// The local users and the logins answer over the root's password database and logind's
// session files; the query tool has no directory cache.
TEST_F(YOQProgramTest, UserInspectorsAnswerOverTheRootsAccountsAndSessions) {
  fs::path const r = m_folder / "root";
  auto const put = [&](std::string const& name, std::string const& text) {
    fs::create_directories((r / name).parent_path());
    WriteAll(r / name, text);
  };
  put("etc/passwd",
      "root:x:0:0:root:/root:/bin/bash\n"
      "alice:x:1000:1000:Alice Smith,Room 1,,:/home/alice:/bin/bash\n"
      "bob:x:1001:100::/nonexistent:/usr/sbin/nologin\n");
  put("etc/group", "root:x:0:\nusers:x:100:bob\n");
  put("run/systemd/sessions/2", "UID=1001\nUSER=bob\nREMOTE=1\nSTATE=online\n");
  put("run/systemd/sessions/3", "UID=1000\nUSER=alice\nSEAT=seat0\nACTIVE=1\nREMOTE=0\nSTATE=active\n");
  put("run/systemd/sessions/4", "UID=1002\nUSER=dave\nSTATE=online\n");
  fs::path const golden = GoldenFolder() / "users" / "users.yoq";
  YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.yoq");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

}  // namespace
