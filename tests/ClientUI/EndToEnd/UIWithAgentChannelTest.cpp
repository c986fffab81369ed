// The real UI program started by the agent's own channel code, as a throwaway account (as root;
// skipped otherwise), on an X server of the test's own started with "-ac" (skipped without
// Xvfb): the sockets and their folder the agent makes, the UI's announcement, its start-up data
// and its request for a day of history, another account refused at the sockets, the UI ending
// when the agent's end closes, and the agent's messages in the user's message window (seen with
// xdotool) until they are removed or expire. The test's process stands in for the agent: it carries the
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
#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Files/SystemRoot.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/Client/UIChannel/ChannelOwnerDouble.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/EndToEnd/AgentStandIn.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"
#include "tests/ClientUI/EndToEnd/AccountOnDisplay.h"
#include "tests/ClientUI/EndToEnd/XServer.h"
#include "tests/PromptBound.h"
#include "tests/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using ui_process_test_support::ThrowawayAccount;
using ui_process_test_support::VisibleWindowNamed;
using ui_process_test_support::WithinLimit;
using ui_process_test_support::XServer;
namespace fs = std::filesystem;

using Owner = ui_process_test_support::ChannelOwnerDouble;

// The "ClientToUI" document of one message element.
template <typename Message>
std::string OneMessageDocument(Message const& message) {
  UStringBuilder<UTF8> text;
  XMLWriter out(text, XMLWriter::XMLFormatStyle{0});
  out.BeginDocument(XMLWriter::kWithEncoding).BeginElement("ClientToUI");
  out.BeginElement(Message::kElement);
  XMLSave(out, message);
  out.EndElement();
  out.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
  return std::string(AsStringView(text.Ref()));
}

class UIWithAgentChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_process_test_support::StartAccountAndDisplay(s_account, s_x, "zlnuie"); }
  static void TearDownTestSuite() { ui_process_test_support::StopAccountAndDisplay(s_account, s_x); }
  void SetUp() override {
    std::string const missing = ui_process_test_support::MissingAccountOrDisplay(s_account, s_x);
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(m_agent.Begin(zln_test::TestRootPattern("uiend-XXXXXX")));
    m_session.sessionID = 42;
    m_session.userID = std::int32_t(s_account.uid);
    m_session.display = s_x.display;
  }
  void TearDown() override { m_agent.End(); }

  std::string Pipes() const {
    return SystemRoot::Resolve("/var/tmp") + "/ZLN/ClientUI/." + std::to_string(s_account.uid) + "/.namedPipes";
  }
  // The UI started by the channel, announced and given its start-up data; false when a step failed.
  void StartUI() {
    IOChannelStatus const status =
        m_agent.StartUI(m_session, s_account.user, m_owner, m_owner.inbound, ZLN_CLIENTUI_PROGRAM);
    ASSERT_EQ(status.reason, 0u) << "detail " << status.detail;
    UIMessage ready;
    ASSERT_TRUE(m_owner.Next(ready, 20s)) << "the UI did not announce itself";
    std::unique_ptr<XMLElement> document = SimpleXML::ParseXMLToTree(UTF8Ref(ready.text));
    ASSERT_NE(document, nullptr) << ready.text;
    std::vector<ReadyForData> announced;
    XMLLoad(*document, ReadyForData::kElement, announced);
    ASSERT_EQ(announced.size(), 1u) << ready.text;
    EXPECT_EQ(announced[0].clientUIPid, std::int64_t(m_agent.ui));
    EXPECT_EQ(announced[0].newProtocolVersionMax, 2u);

    InitializationInfo info;
    info.settings.hasMainDialog = true;
    m_agent.channel->Send(UIMessage{42, OneMessageDocument(info)});
    UIMessage history;
    ASSERT_TRUE(m_owner.Next(history, 20s)) << "no request after the start-up data";
    EXPECT_NE(history.text.find("<RequestHistoryRange>"), std::string::npos) << history.text;
  }
  // The UI's exit status within the time; -1 when it still runs.
  int UIExit(std::chrono::milliseconds limit) {
    int status = 0;
    bool const ended = WithinLimit(limit, [&] { return ::waitpid(m_agent.ui, &status, WNOHANG) == m_agent.ui; });
    if (!ended) return -1;
    m_agent.ui = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static inline ThrowawayAccount s_account;
  static inline XServer s_x;
  ui_process_test_support::AgentStandIn m_agent;
  SessionInfo m_session;
  Owner m_owner;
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
  ASSERT_EQ(::stat(("/proc/" + std::to_string(m_agent.ui)).c_str(), &process), 0);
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
  m_agent.channel->Kill(IOChannelStatus{0, 0, 0, 0});
  EXPECT_EQ(UIExit(30s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, zln_test::PromptBound(3s));
}

TEST_F(UIWithAgentChannelTest, ARunningMessageShowsInTheUsersUIAndARemovalTakesItAwayAtOnce) {
  if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool (Debian package xdotool) is missing";
  StartUI();
  if (HasFatalFailure()) return;
  MessageRequest message;
  message.id = 9;
  message.title = UIText(UTF8Ref("Installing the ZLN test update"));
  message.message = UIText(UTF8Ref("Please wait while it runs."));
  m_agent.channel->Send(UIMessage{42, OneMessageDocument(message)});
  EXPECT_TRUE(WithinLimit(10s, [&] { return VisibleWindowNamed(s_x.display, "Installing the ZLN test update"); }))
      << "the message window did not come up";

  RemoveRequest removal;
  removal.id = 9;
  removal.type = RemoveRequest::kMessage;
  auto const sent = std::chrono::steady_clock::now();
  m_agent.channel->Send(UIMessage{42, OneMessageDocument(removal)});
  EXPECT_TRUE(WithinLimit(5s, [&] { return !VisibleWindowNamed(s_x.display, "Installing the ZLN test update"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s) << "the removal took effect at once, within a few ticks";
}

TEST_F(UIWithAgentChannelTest, ANotificationShowsAndIsGoneWhenItsTimeOutHasPassed) {
  if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool (Debian package xdotool) is missing";
  StartUI();
  if (HasFatalFailure()) return;
  MessageRequest message;
  message.id = 11;
  message.title = UIText(UTF8Ref("ZLN test notification"));
  message.message = UIText(UTF8Ref("Done."));
  message.timeout = NullOr<TimeInterval>(TimeInterval::FromSeconds(4));
  auto const sent = std::chrono::steady_clock::now();
  m_agent.channel->Send(UIMessage{42, OneMessageDocument(message)});
  ASSERT_TRUE(WithinLimit(10s, [&] { return VisibleWindowNamed(s_x.display, "ZLN test notification"); }));
  EXPECT_TRUE(WithinLimit(15s, [&] { return !VisibleWindowNamed(s_x.display, "ZLN test notification"); }));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 4s) << "gone before its time-out";
}

}  // namespace
