// The launcher as a program, with real processes: stand-ins for the UI copied under its name and
// run as root and as an unprivileged account, and the notice window on a virtual display driven
// by key presses. The stand-ins and the launcher run in one suite, one test at a time, since any
// launcher run as root would find any root stand-in; the launcher reads a process table that
// lists only the test's processes (their entries in the system's), so that the UIs other tests
// run meanwhile stay out of its search.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/Launcher/LauncherProcesses.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace launcher_test;

constexpr uid_t kUnprivileged = 65534;

class Wakerly : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the launcher's tests run stand-ins as two users, which needs root";
    std::string pattern = (fs::temp_directory_path() / "zln-wakerly-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    fs::permissions(m_folder, fs::perms(0755));
    fs::create_directory(m_folder / "x");
    fs::create_directory(m_folder / "empty-root");
    fs::permissions(m_folder / "x", fs::perms(0755));
    fs::copy_file(ZLN_SIGNAL_RECORDER, m_folder / "ZLNClientUI");
    fs::copy_file(ZLN_SIGNAL_RECORDER, m_folder / "x" / "ZLNClientUIX");
  }
  void TearDown() override {
    for (Child& child : m_children) Stop(child);
    Stop(m_display);
    if (!m_folder.empty()) fs::remove_all(m_folder);
  }

  // A stand-in for the UI under the given name, run as the user, once it is ready for signals.
  Child& StandIn(std::string const& name, uid_t user) {
    fs::path const program = name == "ZLNClientUI" ? m_folder / name : m_folder / "x" / name;
    m_children.push_back(Start(program.string(), {}, user, {}, true));
    Child& child = m_children.back();
    EXPECT_EQ(ReadLine(child.out, 10s).value_or("(nothing)"), "ready") << name;
    return child;
  }
  // A stand-in that root started and that then took the user as its effective user only: the
  // launcher run as that user finds it (by effective user) but the kernel refuses the user's
  // signal to it (its real and saved user are root's).
  Child& BorrowedStandIn(uid_t effective) {
    m_children.push_back(Start((m_folder / "ZLNClientUI").string(), {std::to_string(effective)}, 0, {}, true));
    Child& child = m_children.back();
    EXPECT_EQ(ReadLine(child.out, 10s).value_or("(nothing)"), "ready");
    return child;
  }
  static bool Signalled(Child const& child, std::chrono::milliseconds limit) {
    return ReadLine(child.out, limit).value_or("") == "USR1";
  }

  // A system root whose process table lists only the test's own processes, each a link to its
  // entry in the system's: a UI that another test runs at the same time, as root or as the same
  // account, is then not the launcher's to find.
  std::string OnlyThese(std::vector<Child const*> const& children) {
    fs::path const root = m_folder / ("view-" + std::to_string(++m_views));
    std::vector<pid_t> processes;
    for (Child const* child : children) processes.push_back(child->pid);
    ProcessTableOf(root, processes);
    return root.string();
  }

  // The launcher as the user; `root` overrides the system root it reads the process table under.
  Child Launch(uid_t user, std::string const& root = "") {
    return Start(ZLN_WAKERLY, {}, user, LauncherEnvironment(m_displayName, root), false);
  }

  // A virtual display the notice windows open on.
  void StartDisplay() {
    int numberPipe[2];
    ASSERT_EQ(pipe(numberPipe), 0);
    m_display = Start("/usr/bin/Xvfb",
                      {"-displayfd", std::to_string(numberPipe[1]), "-ac", "-nolisten", "tcp", "-screen", "0",
                       "800x600x24"},
                      0, {}, false, numberPipe[1]);
    close(numberPipe[1]);
    std::optional<std::string> const number = ReadLine(numberPipe[0], 15s);
    close(numberPipe[0]);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start (installed by scripts/setup.sh)";
    m_displayName = ":" + *number;
  }

  // Runs xdotool on the display and returns its first output line.
  std::optional<std::string> XDoTool(std::vector<std::string> const& arguments) {
    Child tool = Start("/usr/bin/xdotool", arguments, 0, {"DISPLAY=" + m_displayName}, true);
    std::optional<std::string> const line = ReadLine(tool.out, 10s);
    std::optional<int> const status = ExitWithin(tool.pid, 10s);
    if (!status) Stop(tool);
    else close(tool.out);
    if (!status || *status != 0) return std::nullopt;
    return line.value_or("");
  }

  // The notice window is shown: found, the launcher still running two seconds later, and ended
  // by its OK button.
  void ExpectNoticeAndOK(Child& launcher) {
    std::optional<std::string> const window = XDoTool({"search", "--sync", "--onlyvisible", "--name", "^Wakerly$"});
    ASSERT_TRUE(window.has_value() && !window->empty()) << "no notice window";
    EXPECT_FALSE(ExitWithin(launcher.pid, 2s).has_value()) << "the launcher ended by itself";
    ASSERT_TRUE(XDoTool({"windowfocus", "--sync", *window}).has_value());
    ASSERT_TRUE(XDoTool({"key", "--window", *window, "Return"}).has_value());
    EXPECT_EQ(ExitWithin(launcher.pid, 5s), std::optional<int>(0));
    launcher.pid = -1;
  }

  fs::path m_folder;
  std::vector<Child> m_children;
  Child m_display;
  std::string m_displayName;
  int m_views = 0;
};

TEST_F(Wakerly, TellsOnlyTheUIOfItsOwnUser) {
  m_children.reserve(3);
  Child& rootUI = StandIn("ZLNClientUI", 0);
  Child& userUI = StandIn("ZLNClientUI", kUnprivileged);
  Child& longer = StandIn("ZLNClientUIX", kUnprivileged);

  std::string const view = OnlyThese({&rootUI, &userUI, &longer});
  Child asUser = Launch(kUnprivileged, view);
  EXPECT_EQ(ExitWithin(asUser.pid, 10s), std::optional<int>(0));
  EXPECT_TRUE(Signalled(userUI, 5s));
  EXPECT_FALSE(Signalled(rootUI, 300ms));

  Child asRoot = Launch(0, view);
  EXPECT_EQ(ExitWithin(asRoot.pid, 10s), std::optional<int>(0));
  EXPECT_TRUE(Signalled(rootUI, 5s));
  EXPECT_FALSE(Signalled(userUI, 300ms));
  EXPECT_FALSE(Signalled(longer, 300ms));
}

// With no UI of its user (only a longer name runs, or the process table cannot be read) the
// launcher tells nobody and shows its notice until the user presses OK.
TEST_F(Wakerly, WithoutAUIShowsItsNoticeUntilOK) {
  StartDisplay();
  m_children.reserve(2);
  Child& longer = StandIn("ZLNClientUIX", kUnprivileged);
  Child launcher = Launch(kUnprivileged, OnlyThese({&longer}));
  ExpectNoticeAndOK(launcher);
  EXPECT_FALSE(Signalled(longer, 300ms));

  Child& userUI = StandIn("ZLNClientUI", kUnprivileged);
  Child blind = Launch(kUnprivileged, (m_folder / "empty-root").string());
  ExpectNoticeAndOK(blind);
  EXPECT_FALSE(Signalled(userUI, 300ms));
  Stop(blind);
  Stop(launcher);
}

}  // namespace

namespace {

// The UI found could not be told (the kernel refused the signal, as it does once the process
// ended): the launcher exits 1 at once, showing nothing, though it has a display for its notice.
TEST_F(Wakerly, AUIThatCannotBeToldEndsItWithOne) {
  StartDisplay();
  m_children.reserve(1);
  Child& borrowed = BorrowedStandIn(kUnprivileged);
  Child launcher = Launch(kUnprivileged, OnlyThese({&borrowed}));
  std::optional<int> const status = ExitWithin(launcher.pid, 10s);
  if (!status) Stop(launcher);
  EXPECT_EQ(status, std::optional<int>(1));
  EXPECT_FALSE(Signalled(borrowed, 300ms));
}

// Without a UI of its user and without a display to show the notice on, it says so and exits 1.
TEST_F(Wakerly, WithoutAUIOrADisplayItEndsWithOne) {
  m_children.reserve(1);
  Child& rootUI = StandIn("ZLNClientUI", 0);
  Child launcher = Launch(kUnprivileged, OnlyThese({&rootUI}));
  std::optional<int> const status = ExitWithin(launcher.pid, 10s);
  if (!status) Stop(launcher);
  EXPECT_EQ(status, std::optional<int>(1));
  EXPECT_FALSE(Signalled(rootUI, 300ms));
}

}  // namespace
