// The real UI program started by the agent's own channel code, as a throwaway account (as root;
// skipped otherwise), on an X server of the test's own started with "-ac" (skipped without
// Xvfb): the sockets and their folder the agent makes, the UI's announcement, its start-up data
// and its request for a day of history, another account refused at the sockets, and the UI ending
// when the agent's end closes. The test's process stands in for the agent: it carries the
// agent's process name while a test runs, as the UI checks its parent by name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Client/UIChannel/IOChannel.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Files/SystemRoot.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/Client/UIChannel/ChannelOwnerDouble.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/EndToEnd/XServer.h"

namespace {

using namespace std::chrono_literals;
using ui_process_test_support::ThrowawayAccount;
using ui_process_test_support::WithinLimit;
using ui_process_test_support::XServer;
namespace fs = std::filesystem;

using Owner = ui_process_test_support::ChannelOwnerDouble;

std::string DocumentText(InitializationInfo const& info) {
  UStringBuilder<UTF8> text;
  XMLWriter out(text, XMLWriter::XMLFormatStyle{0});
  out.BeginDocument(XMLWriter::kWithEncoding).BeginElement("ClientToUI");
  out.BeginElement(InitializationInfo::kElement);
  XMLSave(out, info);
  out.EndElement();
  out.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
  return std::string(AsStringView(text.Ref()));
}

class UIWithAgentChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_account.Create("zlnuie");
    if (s_account.skip.empty()) s_x.Start();
  }
  static void TearDownTestSuite() {
    s_x.Stop();
    s_account.Remove();
  }
  void SetUp() override {
    if (!s_account.skip.empty()) GTEST_SKIP() << s_account.skip;
    if (s_x.display.empty()) GTEST_SKIP() << "no X server: Xvfb (Debian package xvfb) is missing or did not start";
    char pattern[] = "/tmp/uiend-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    ::chmod(m_root.c_str(), 0755);  // the UI's account must reach the sockets
    // Both the agent's channel and the UI read the process list under the root.
    fs::create_directory_symlink("/proc", m_root + "/proc");
    SystemRoot::Reset(m_root);
    IOChannel::SetConnectTimeout(TimeInterval(20'000'000));
    ::prctl(PR_GET_NAME, m_name);
    ::prctl(PR_SET_NAME, "ZLNAgent");
    m_session.sessionID = 42;
    m_session.userID = std::int32_t(s_account.uid);
    m_session.display = s_x.display;
  }
  void TearDown() override {
    if (m_channel) m_channel->Kill(IOChannelStatus{0, 0, 0, 0});
    m_reference = IOChannelRef();
    if (m_ui > 0) {
      ::kill(m_ui, SIGKILL);
      ::waitpid(m_ui, nullptr, 0);
    }
    if (m_name[0] != 0) ::prctl(PR_SET_NAME, m_name);
    SystemRoot::Reset("");
    IOChannel::SetConnectTimeout(TimeInterval(60'000'000));
    if (!m_root.empty()) fs::remove_all(m_root);
  }

  std::string Pipes() const {
    return SystemRoot::Resolve("/var/tmp") + "/ZLN/ClientUI/." + std::to_string(s_account.uid) + "/.namedPipes";
  }
  // The UI started by the channel, announced and given its start-up data; false when a step failed.
  void StartUI() {
    m_channel = new IOChannel(42, m_owner.inbound, m_owner, s_account.user, false);
    m_reference = IOChannelRef(m_channel);
    IOChannelStatus const status = m_channel->Start(m_session, ZLN_CLIENTUI_PROGRAM, "", "", false, 0);
    m_ui = m_channel->LaunchedProcess();
    ASSERT_EQ(status.reason, 0u) << "detail " << status.detail;
    UIMessage ready;
    ASSERT_TRUE(m_owner.Next(ready, 20s)) << "the UI did not announce itself";
    std::unique_ptr<XMLElement> document = SimpleXML::ParseXMLToTree(UTF8Ref(ready.text));
    ASSERT_NE(document, nullptr) << ready.text;
    std::vector<ReadyForData> announced;
    XMLLoad(*document, ReadyForData::kElement, announced);
    ASSERT_EQ(announced.size(), 1u) << ready.text;
    EXPECT_EQ(announced[0].clientUIPid, std::int64_t(m_ui));
    EXPECT_EQ(announced[0].newProtocolVersionMax, 2u);

    InitializationInfo info;
    info.settings.hasMainDialog = true;
    m_channel->Send(UIMessage{42, DocumentText(info)});
    UIMessage history;
    ASSERT_TRUE(m_owner.Next(history, 20s)) << "no request after the start-up data";
    EXPECT_NE(history.text.find("<RequestHistoryRange>"), std::string::npos) << history.text;
  }
  // The UI's exit status within the time; -1 when it still runs.
  int UIExit(std::chrono::milliseconds limit) {
    int status = 0;
    bool const ended = WithinLimit(limit, [&] { return ::waitpid(m_ui, &status, WNOHANG) == m_ui; });
    if (!ended) return -1;
    m_ui = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static inline ThrowawayAccount s_account;
  static inline XServer s_x;
  std::string m_root;
  char m_name[17] = {};
  SessionInfo m_session;
  Owner m_owner;
  IOChannel* m_channel = nullptr;
  IOChannelRef m_reference;
  pid_t m_ui = -1;
};

TEST_F(UIWithAgentChannelTest, StartsAsTheUserAnnouncesItselfAndAsksForADayOfHistory) {
  StartUI();
  if (HasFatalFailure()) return;
  struct stat folder {};
  ASSERT_EQ(::lstat(Pipes().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, 0u);
  EXPECT_EQ(folder.st_mode, mode_t(040755));
  for (char const* name : {"/.toChild", "/.fromChild"}) {
    struct stat socket {};
    ASSERT_EQ(::lstat((Pipes() + name).c_str(), &socket), 0);
    EXPECT_EQ(socket.st_uid, s_account.uid) << name;
    EXPECT_EQ(socket.st_mode, mode_t(0140600)) << name;
  }
  // The UI runs as the session's user.
  struct stat process {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(m_ui)).c_str(), &process), 0);
  EXPECT_EQ(process.st_uid, s_account.uid);
}

TEST_F(UIWithAgentChannelTest, AnotherAccountCannotConnectToTheSockets) {
  StartUI();
  if (HasFatalFailure()) return;
  EXPECT_EQ(ui_process_test_support::ConnectAs(65534, Pipes() + "/.fromChild"), 0)
      << "1: connected, 3: refused otherwise than by its rights";
}

TEST_F(UIWithAgentChannelTest, TheAgentsEndClosingEndsTheUIWithinTwoTicks) {
  StartUI();
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(UIExit(0ms), -1) << "the UI runs";
  auto const start = std::chrono::steady_clock::now();
  m_channel->Kill(IOChannelStatus{0, 0, 0, 0});
  EXPECT_EQ(UIExit(10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
