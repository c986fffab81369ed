#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The built yoq is run as users run it: through its command line, standard streams and exit
// status. It lies in the build tree beside this test program: build/QueryTool/yoq.

namespace {

namespace fs = std::filesystem;

fs::path ThisProgramFolder() {
  char buffer[PATH_MAX + 1];
  ssize_t const n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  return fs::path(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
}

fs::path YoqPath() { return ThisProgramFolder() / ".." / ".." / "QueryTool" / "yoq"; }

fs::path GoldenFolder() { return fs::path(__FILE__).parent_path() / "golden"; }

std::string ReadAll(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(fs::path const& path, std::string const& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Quoted(std::string const& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct YoqRun {
  int status = -1;
  std::string out;
  std::string err;
};

class YOQProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    char pattern[] = "/tmp/yoqtestXXXXXX";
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
          std::string const& environment = "LC_ALL=C.UTF-8") {
    WriteAll(m_folder / "stdin", input);
    std::string const command = "cd " + Quoted(m_folder.string()) + " && ZLN_ROOT=" +
                                Quoted((m_folder / "root").string()) + " " + environment + " " +
                                Quoted(YoqPath().string()) + " " + arguments + " <stdin >stdout 2>stderr";
    int const status = std::system(command.c_str());
    YoqRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(m_folder / "stdout");
    run.err = ReadAll(m_folder / "stderr");
    return run;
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
  WriteAll(m_folder / "in.qna", question + "Q: 1+2\n");
  YoqRun const run = Yoq("-timelimit 1 in.qna");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, question + "E: Inspector interrupted.\n\nQ: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, ATimeLimitNeedsWholeSeconds) {
  for (char const* arguments : {"-timelimit", "-timelimit x", "-timelimit -1", "-timelimit 1.5"}) {
    YoqRun const run = Yoq(arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.err, "yoq: -timelimit needs a whole number of seconds after it\n" + kUsage) << arguments;
  }
  WriteAll(m_folder / "in.qna", "Q: 1+2\n");
  EXPECT_EQ(Yoq("-timelimit 0 in.qna").out, "Q: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, ALoneOptionOReadsTheFileNamedO) {
  WriteAll(m_folder / "-o", "Q: 1+2\n");
  YoqRun const run = Yoq("-o");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, TheLastOptionONamesTheOutput) {
  WriteAll(m_folder / "in.qna", "Q: 1+2\n");
  YoqRun const run = Yoq("-o first.qna in.qna -o second.qna");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(m_folder / "first.qna"));
  EXPECT_EQ(ReadAll(m_folder / "second.qna"), "Q: 1+2\nA: 3\n\n");
}

TEST_F(YOQProgramTest, AnOutputFileThatCannotBeOpenedKeepsStandardOutput) {
  WriteAll(m_folder / "in.qna", "Q: 1+2\n");
  YoqRun const run = Yoq("in.qna -o missing/folder/out.qna");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: 1+2\nA: 3\n\n");
  EXPECT_NE(run.err.find("Unable to open output file missing/folder/out.qna"), std::string::npos) << run.err;
}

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
  EXPECT_TRUE(fs::is_directory(m_folder / "root" / "Library" / "Application Support" / "Zelnor" / "ZLN Agent"));
  EXPECT_NE(run.err.find("ZLNClientActionMastheadPath not set and no masthead found\n"), std::string::npos);
}

TEST_F(YOQProgramTest, TheMastheadVariableIsAnnounced) {
  YoqRun const run = Yoq("", "", "ZLNClientActionMastheadPath=/nowhere/actionsite.avkm");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("ZLNClientActionMastheadPath set, using /nowhere/actionsite.avkm\n"), std::string::npos);
  EXPECT_NE(run.err.find("Unable to open masthead for FIPS mode, defaulting to disabled\n"), std::string::npos);
}

TEST_F(YOQProgramTest, InteractiveModeAnswersWithTimesAndErrors) {
  YoqRun const run = Yoq("", "1+1\n(\n");
  EXPECT_EQ(run.status, 0);
  // Without a terminal the prompt goes to standard output and the answer follows it.
  EXPECT_EQ(run.out.rfind("Q: A: 2\nT: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\n\nQ: E: This expression could not be parsed.\n\nQ: \n"), std::string::npos) << run.out;
  YoqRun const timed = Yoq("-t", "1+1\n");
  EXPECT_NE(timed.out.find("\nT: "), std::string::npos) << timed.out;
}

TEST_F(YOQProgramTest, InteractiveModeDropsAnUnfinishedLastLine) {
  YoqRun const run = Yoq("", "1+1\n2+2");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("A: 4"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("A: 2"), std::string::npos) << run.out;
}

TEST_F(YOQProgramTest, InteractiveInputOutsideTheCharacterSetIsAnError) {
  YoqRun const run = Yoq("", "\"\xE9\"\n1\n", "LC_ALL=C");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("E: Relevance expressions are restricted to VKF character set. Invalid character: "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("A: 1\n"), std::string::npos) << run.out;
}

TEST_F(YOQProgramTest, AMissingInputFileIsReportedAndTheOthersAreAnswered) {
  WriteAll(m_folder / "in.qna", "Q: 1+2\n");
  YoqRun const run = Yoq("missing.qna in.qna");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: 1+2\nA: 3\n\n");
  EXPECT_NE(run.err.find("missing.qna: "), std::string::npos) << run.err;
}

TEST_F(YOQProgramTest, EachInputFileStartsAfresh) {
  // The second file begins with a continuation line: it must not extend the first file's last
  // question.
  WriteAll(m_folder / "one.qna", "Q: 1+2");
  WriteAll(m_folder / "two.qna", " + 4\nQ: 5\n");
  YoqRun const run = Yoq("one.qna two.qna");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("Q: 1+2\nA: 3\n\n"), 0u) << run.out;
  EXPECT_NE(run.out.find("Q: 5\nA: 5\n\n"), std::string::npos) << run.out;
}

TEST_F(YOQProgramTest, ShowTypesAndTimingAddTheirLines) {
  WriteAll(m_folder / "in.qna", "Q: 1+2\n");
  YoqRun const run = Yoq("-t -showtypes in.qna");
  EXPECT_EQ(run.out.rfind("Q: 1+2\nA: 3\nT: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nI: integer\n\n"), std::string::npos) << run.out;
}

TEST_F(YOQProgramTest, ControlBytesAndPercentAreEscapedInAnswers) {
  WriteAll(m_folder / "in.qna", "Q: \"a%25b%09c%7fd\"\n");
  YoqRun const run = Yoq("in.qna");
  EXPECT_EQ(run.out, "Q: \"a%25b%09c%7fd\"\nA: a%25b%09c%7fd\n\n");
}

TEST_F(YOQProgramTest, TheCoprocessModeIsRefused) {
  YoqRun const run = Yoq("-qc in.qna");
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("-qc"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// An answer file read back as questions reproduces itself: answer lines are skipped on input
// and written again from the evaluation.
TEST_F(YOQProgramTest, GoldenAnswerFilesReproduceThemselves) {
  std::vector<fs::path> cases;
  for (auto const& entry : fs::directory_iterator(GoldenFolder())) {
    if (entry.path().extension() == ".qna") cases.push_back(entry.path());
  }
  ASSERT_FALSE(cases.empty());
  for (fs::path const& golden : cases) {
    YoqRun const run = Yoq(Quoted(golden.string()) + " -o out.qna");
    EXPECT_EQ(run.status, 0) << golden;
    EXPECT_EQ(ReadAll(m_folder / "out.qna"), ReadAll(golden)) << golden;
  }
}

// The interactive mode on a terminal: the line editor shows the prompt and the answer follows.
TEST_F(YOQProgramTest, InteractiveModeOnATerminal) {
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
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TERM", "xterm", 1);
    std::string const yoq = YoqPath().string();
    ::execl(yoq.c_str(), yoq.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  auto readUntil = [&](std::string const& wanted, int attempts = 50) {
    for (int i = 0; i < attempts && seen.find(wanted) == std::string::npos; ++i) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t const n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen.find(wanted) != std::string::npos;
  };
  EXPECT_TRUE(readUntil("Q: ")) << seen;
  ASSERT_EQ(::write(master, "6*7\r", 4), 4);
  EXPECT_TRUE(readUntil("A: 42")) << seen;
  EXPECT_TRUE(readUntil("\nQ: ")) << seen;
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
}

}  // namespace
