// The real UI program, started by the agent's own IO manager with its users' answers as a
// throwaway account (as root; skipped otherwise) on an X server of the test's own (skipped
// without Xvfb), hosting the stand-in child program in self-service mode: the UI shows no window
// of its own, the child gets the action request the agent sends, and the child's answer reaches
// the main loop's queue with the responding user. The test's process stands in for the agent and
// carries its process name while the test runs, as the UI checks its parent by name.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/UIChannel/Answers/UIAnswers.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UIActionItems.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"
#include "tests/ClientUI/EndToEnd/AccountOnDisplay.h"
#include "tests/ClientUI/EndToEnd/XServer.h"

namespace child_ui_end_to_end_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ioman_test_support;

constexpr std::uint64_t kActionID = 21;

// The records the stand-in child wrote: each a 4-byte length and the text.
std::vector<std::string> ChildRecords(std::string const& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  std::string const bytes = all.str();
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    if (at + 4 + length > bytes.size()) break;
    records.push_back(bytes.substr(at + 4, length));
    at += 4 + length;
  }
  return records;
}

// The output of a program run with the display, or "(failed)".
std::string RunWithDisplay(std::vector<std::string> const& arguments, std::string const& display) {
  int ends[2];
  if (::pipe(ends) != 0) return "(failed)";
  pid_t const child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? output : "(failed)";
}

// Whether the process is gone or only waits to be reaped.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  std::size_t const close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 1, 3, " Z ") == 0;
}

// A field of the process's status file ("PPid", "Uid": its first number), or -1.
long StatusField(pid_t pid, std::string const& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

class ChildUIEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_process_test_support::StartAccountAndDisplay(s_account, s_x, "zlnch"); }
  static void TearDownTestSuite() { ui_process_test_support::StopAccountAndDisplay(s_account, s_x); }
  void SetUp() override {
    std::string const missing = ui_process_test_support::MissingAccountOrDisplay(s_account, s_x);
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_FALSE(m_root.Path().empty());
    // The UI reads the process list under the system root to check its parent.
    fs::create_directory_symlink("/proc", m_root.Path() + "/proc");
    IOChannel::SetConnectTimeout(TimeInterval(20'000'000));
    ::prctl(PR_GET_NAME, m_name);
    ::prctl(PR_SET_NAME, "ZLNAgent");
  }
  void TearDown() override {
    if (auto* const manager = dynamic_cast<IOMan*>(GetIOManPtr())) manager->RequestStop();
    TerminateUI();
    UIDataList rest;
    ReadFromIOMan(rest);
    // The child sees its input end with the UI; its account is removed after it.
    for (pid_t const process : {m_ui, m_child}) {
      if (process <= 0) continue;
      if (!WithinLimit(10s, [process] { return Ended(process); })) ::kill(process, SIGKILL);
      // The UI is the test's own child: a zombie would still hold the account.
      ::waitpid(process, nullptr, WNOHANG);
    }
    if (m_name[0] != 0) ::prctl(PR_SET_NAME, m_name);
    IOChannel::SetConnectTimeout(TimeInterval(60'000'000));
  }

  // The child program the UI is to host: a link to the stand-in with its script beside it, in a
  // folder the UI's account can write its record into.
  std::string ChildProgram(std::vector<std::string> const& script) {
    std::string const folder = m_root.Path() + "/child";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    std::string const path = folder + "/selfservice";
    m_record = path + ".record";
    EXPECT_EQ(::symlink(ZLN_CHILDUI_STANDIN, path.c_str()), 0);
    std::ofstream args(path + ".args");
    args << "record=" << m_record << "\n";
    for (std::string const& word : script) args << word << "\n";
    return path;
  }

  void StartAgentSide(std::string const& childProgram) {
    IOManServices services;
    services.documents = &m_answers;
    InstallIOManFactory(services);
    UIMainArguments arguments;
    arguments.uiApplication = ZLN_CLIENTUI_PROGRAM;
    // The UI makes its session folder there as its user.
    arguments.uiFolder = m_root.Path() + "/sessions";
    fs::create_directories(arguments.uiFolder);
    ::chmod(arguments.uiFolder.c_str(), 01777);
    arguments.uiCacheFolder = m_root.Path() + "/__UICache";
    arguments.userSettingsLocation = m_root.Path() + "/UserSettings.db";
    arguments.initialSettings.hasMainDialog = true;
    arguments.initialSettings.trayMode = 2;
    arguments.initialSettings.selfServiceApp = NullOr<UIText>(UIText(UTF8Ref(childProgram)));
    arguments.initialSettings.ozkV2Mode = 1;
    fs::create_directories(arguments.uiCacheFolder);
    // The user's session on the test's display, before the manager's first look at the sessions.
    std::ofstream(m_root.Path() + "/run/systemd/sessions/9")
        << "UID=" << s_account.uid << "\nUSER=" << s_account.user
        << "\nACTIVE=1\nSTATE=active\nREMOTE=0\nCLASS=user\nTYPE=x11\nDISPLAY=" << s_x.display << "\nSEAT=seat0\n";
    UIMainInitialize(arguments);
    ASSERT_NE(GetIOManPtr(), nullptr);
  }

  static inline ThrowawayAccount s_account;
  static inline ui_process_test_support::XServer s_x;
  SessionRoot m_root;
  ClientDownloadManager m_downloads;
  UIAnswers m_answers{m_downloads};
  std::string m_record;
  pid_t m_ui = 0;
  pid_t m_child = 0;
  char m_name[17] = {};
};

TEST_F(ChildUIEndToEndTest, TheChildAnswersAnActionRequestForTheUserWhileTheUIShowsNothing) {
  std::string const taken = "frame=<UIToClient><ActionTaken><IsCancel>false</IsCancel><IsOffer>false</IsOffer><ID>" +
                            std::to_string(kActionID) + "</ID></ActionTaken></UIToClient>";
  std::string const program = ChildProgram({"ready=1,1,1,3", "wait=3", taken});
  StartAgentSide(program);
  if (HasFatalFailure()) return;

  // The child is started and given the start-up data.
  std::vector<std::string> records;
  std::vector<std::string> items;
  ASSERT_TRUE(WithinLimit(30s, [&] {
    UIDataList early;
    ReadFromIOMan(early);
    for (auto const& item : early) items.push_back(Describe(*item, true));
    records = ChildRecords(m_record);
    return records.size() >= 2;
  })) << "the child did not get its start state; the agent's log: "
         << ::testing::PrintToString(DrainCommands(GetIOManToCtrlManQueue())) << " and " << records.size()
         << " records; the main loop's items: " << ::testing::PrintToString(items);
  EXPECT_NE(records[0].find("<ReadyForData>"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("<NewProtocolVersionMax>3</NewProtocolVersionMax>"), std::string::npos) << records[0];
  EXPECT_NE(records[1].find("<InitializationInfo>"), std::string::npos) << records[1];
  // The child of the UI, as the UI's user.
  std::size_t const pid = records[0].find("<ClientUIPid>");
  ASSERT_NE(pid, std::string::npos);
  m_child = pid_t(std::strtol(records[0].c_str() + pid + 13, nullptr, 10));
  ASSERT_GT(m_child, 0);
  long const ui = StatusField(m_child, "PPid");
  m_ui = pid_t(ui);
  EXPECT_EQ(StatusField(pid_t(ui), "Uid"), long(s_account.uid));
  EXPECT_EQ(StatusField(m_child, "Uid"), long(s_account.uid));
  std::string uiName;
  std::getline(std::ifstream("/proc/" + std::to_string(ui) + "/comm"), uiName);
  EXPECT_EQ(uiName, "ZLNClientUI");

  auto request = std::make_unique<UIActionData>();
  request->actionID = kActionID;
  request->title = "Install the update";
  WriteToIOMan(std::move(request));

  std::unique_ptr<UIActionData> answer;
  ASSERT_TRUE(WithinLimit(30s, [&] {
    UIDataList items;
    ReadFromIOMan(items);
    for (auto& item : items) {
      auto* const action = dynamic_cast<UIActionData*>(item.get());
      if (action != nullptr && action->actionID == kActionID && action->userAccepted) {
        item.release();
        answer.reset(action);
      }
    }
    return answer != nullptr;
  })) << "the child's answer did not reach the main loop";
  EXPECT_EQ(answer->respondingUser, s_account.user);
  EXPECT_FALSE(answer->cancelled);
  records = ChildRecords(m_record);
  ASSERT_GE(records.size(), 3u);
  EXPECT_NE(records[2].find("<ActionRequest>"), std::string::npos) << records[2];
  EXPECT_NE(records[2].find("<ID>" + std::to_string(kActionID) + "</ID>"), std::string::npos) << records[2];

  // With a self-service program the UI has no main window, and it shows nothing else either:
  // the display's root is the only window that can be seen.
  std::string const visible = RunWithDisplay({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ""}, s_x.display);
  std::string const root = RunWithDisplay({"/usr/bin/xwininfo", "-root", "-int"}, s_x.display);
  std::size_t const id = root.find("Window id: ");
  ASSERT_NE(id, std::string::npos) << root;
  EXPECT_EQ(visible, root.substr(id + 11, root.find(' ', id + 11) - id - 11) + "\n");
}

}  // namespace child_ui_end_to_end_test
