#pragma once
// The fixture of the whole runs: the agent program and the UI program as an installation runs
// them. The agent (the program that trusts its root's "built-in-root.pem", started under the name
// "ZLNAgent" from its bundle, whose "Info.plist" gives the agent's version, with the stand-in
// relay's action site) runs under a system root of the test's own; the session list written there
// holds an X11 session of a throwaway account whose display is an X server of the test's own, and
// the agent starts the real UI in it as that account. Where the agent looks for its UI program, a
// small program starts the real UI for that account and the stand-in UI for a second account,
// whose session plays what a faulty or hostile UI would send. The agent's action history is
// filled by the test before the start; a test may publish actions on the relay's action site
// before it starts the agent. Needs root (skipped otherwise) and Xvfb.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/ActionHistoryLogger.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/ProcessUIMessage.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"
#include "tests/ClientUI/EndToEnd/XServer.h"
#include "tests/PromptBound.h"
#include "tests/support/Relay/ActionMessages.h"
#include "tests/support/Relay/AgentUnderTestRoot.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/TestRelay.h"
#include "tests/support/Road/RoadAgent.h"

namespace agent_and_ui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui_process_test_support::ConnectAs;
using ui_process_test_support::ThrowawayAccount;
using ui_process_test_support::WithinLimit;
using ui_process_test_support::XServer;

inline constexpr std::uint32_t kUISession = 11;
inline constexpr std::uint32_t kStandInSession = 12;
// Runs that changed within the last day, and runs older than that.
inline constexpr int kRecentRuns = 150;
inline constexpr int kOldRuns = 5;
inline constexpr std::uint64_t kFirstAction = 1000;
// What the agent's read thread takes of one UI frame.
inline constexpr std::size_t kAgentFrameLimit = 0x200000;

// The file's bytes; empty when it cannot be read, as a "/proc" file of a process that ended
// while it is read (the read then fails with "No such process").
inline std::string ReadAll(std::string const& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (std::exception const&) {
    return std::string();
  }
}

// The file at the new name: linked when both are on one file system, else copied.
inline void Place(std::string const& from, std::string const& to) {
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to);
}

struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t user = 0;
  std::string name;
};

// The number after the field's name in a "/proc/{pid}/status" text ("\nPPid:\t1"); none when the
// field is missing or cut short, as it is when the process ends while it is read.
inline std::optional<unsigned long> StatusNumber(std::string const& status, char const* field) {
  std::size_t at = status.find(field);
  if (at == std::string::npos) return std::nullopt;
  at += std::strlen(field);
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  unsigned long value = 0;
  auto const [end, error] = std::from_chars(status.data() + at, status.data() + status.size(), value);
  if (error != std::errc() || end == status.data() + at) return std::nullopt;
  return value;
}

// The processes that run now; one that ends while the list is read is left out.
inline std::vector<Process> Processes() {
  std::vector<Process> all;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::string const name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    Process process;
    process.pid = pid_t(std::strtol(name.c_str(), nullptr, 10));
    process.name = ReadAll("/proc/" + name + "/comm");
    if (!process.name.empty() && process.name.back() == '\n') process.name.pop_back();
    std::string const status = ReadAll("/proc/" + name + "/status");
    std::optional<unsigned long> const parent = StatusNumber(status, "\nPPid:");
    std::optional<unsigned long> const user = StatusNumber(status, "\nUid:");
    if (!parent || !user || process.name.empty()) continue;
    process.parent = pid_t(*parent);
    process.user = uid_t(*user);
    all.push_back(process);
  }
  return all;
}

inline std::vector<std::string> CommandLine(pid_t pid) {
  std::string const text = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t const end = text.find('\0', at);
    words.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return words;
}

// The text as one word of the stand-in's script: every byte but letters, digits and "<>/" as %XX.
inline std::string ScriptWord(std::string const& text) {
  std::string word;
  for (unsigned char byte : text) {
    if (std::isalnum(byte) || byte == '<' || byte == '>' || byte == '/') {
      word += char(byte);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      word += code;
    }
  }
  return word;
}

class QuietHistoryLog final : public ActionHistoryLogger {
 public:
  void Log(UStringRef<UTF8> const&) override {}
};

// The database the agent finds at its start: a day of runs the UI is to be shown, each of its own
// action, and older runs it is not.
inline void FillHistory(std::string const& path) {
  QuietHistoryLog log;
  ActionHistoryIO history(FileLocation(UTF8Ref(path)), log);
  Instant const now = Instant::Now();
  for (int n = 0; n < kRecentRuns + kOldRuns; ++n) {
    std::uint64_t const id = kFirstAction + std::uint64_t(n);
    Instant const changed = n < kRecentRuns ? now - TimeInterval::FromSeconds(60 * (n + 1))
                                            : now - TimeInterval::FromSeconds(2 * 86'400 + n);
    history.CreatePerActionData(id, UTF8Ref("Test Issuer"), changed - TimeInterval::FromSeconds(30),
                                UTF8Ref("Action " + std::to_string(id)), UTF8Ref("script"), UTF8Ref("application/x-sh"),
                                UTF8Ref(""), true, false, false, false, UTF8Ref(""));
    history.UpdatePerActionInstantiationState(id, 1, 1, changed, 0, UTF8Ref("Running: Fixed"));
  }
}

// The document of one message to the agent.
template <typename Message>
inline std::string ToAgent(Message const& message) {
  return std::string(AsStringView(ConvertToUIToClientXML(message).Ref()));
}

class RealAgentAndUI : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_user.Create("zlnua");
    if (s_user.skip.empty()) s_second.Create("zlnub");
    if (s_user.skip.empty() && s_second.skip.empty()) s_x.Start();
    // The UI outlives a killed agent: it is then the test's child, so that its end is seen.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  static void TearDownTestSuite() {
    s_x.Stop();
    s_second.Remove();
    s_user.Remove();
  }

  void SetUp() override {
    if (!s_user.skip.empty()) GTEST_SKIP() << s_user.skip;
    if (!s_second.skip.empty()) GTEST_SKIP() << s_second.skip;
    if (s_x.display.empty()) GTEST_SKIP() << "no X server: Xvfb (Debian package xvfb) is missing or did not start";
    std::string pattern = (fs::temp_directory_path() / "uiagent-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = fs::canonical(pattern).string();
    ::chmod(m_root.c_str(), 0755);  // the users must reach their sockets and programs
    fs::create_directory_symlink("/proc", m_root + "/proc");

    // The agent under the name the UI checks its parent by, in its bundle as an installation
    // lays it out (the agent's version is its bundle's), and its UI program beside it.
    std::string const bundle = m_root + "/opt/ZLN/ZLNAgent.app";
    std::string const bin = bundle + "/Contents/MacOS";
    std::string const ui = bin + "/ZLNClientUI.app/Contents/MacOS";
    fs::create_directories(ui);
    for (std::string folder = ui; folder.size() > m_root.size(); folder = fs::path(folder).parent_path().string())
      ::chmod(folder.c_str(), 0755);
    m_program = bin + "/ZLNAgent";
    Place(ZLN_AGENT_UNDER_TEST, m_program);
    Place((fs::path(ZLN_AGENT_UNDER_TEST).parent_path().parent_path() / "Info.plist").string(),
          bundle + "/Contents/Info.plist");
    Place(ZLN_UI_BY_USER, ui + "/ZLNClientUI");
    fs::create_directories(m_root + "/ui-by-user");
    ::chmod((m_root + "/ui-by-user").c_str(), 0755);
    ChooseUI(s_user.uid, {ZLN_CLIENTUI_PROGRAM});

    m_relay = std::make_unique<test_relay::TestRelay>();
    m_registration = std::make_unique<test_relay::RegistrationRoutes>(*m_relay);
    m_agent = std::make_unique<road::RoadAgent>(m_program, m_root);
    test_relay::AgentUnderTestSite const site =
        test_relay::PrepareAgentUnderTestRoot(*m_relay, m_root, m_agent->Data());
    m_actionSpec = site.spec;
    m_site = site.site;
    fs::create_directories(m_agent->Data("/__ZLNData/__Global"));
    FillHistory(m_agent->Data("/__ZLNData/__Global/ActionHistory.db"));

    fs::create_directories(m_root + "/run/systemd/sessions");
    WriteSession(kUISession, s_user);
  }

  void TearDown() override {
    m_agent.reset();
    if (m_ui > 0) {
      ::kill(m_ui, SIGKILL);
      WithinLimit(5s, [&] { return ::waitpid(m_ui, nullptr, WNOHANG) != 0; });
    }
    // The stand-in the killed agent left to the test ends once its socket closed.
    std::this_thread::sleep_for(200ms);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    m_registration.reset();
    m_relay.reset();
    std::error_code ignored;
    if (!m_root.empty() && std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
  }

  // A new version of the action site whose one message file holds the actions after their
  // source message, signed by the site's owner; to be published before the agent starts, which
  // gathers it then.
  void PublishActions(std::vector<std::string> messages) {
    messages.insert(messages.begin(), test_relay::SourceMessage());
    std::string const file = test_relay::SignedByOwner(*m_site, test_relay::MessageFile(messages));
    m_site = &test_relay::PublishSiteFile(*m_relay, m_actionSpec, "actions.vkf", file);
  }
  std::string SiteURL() const { return m_site->gatherURL; }

  // The program the agent's UI start runs for the user, with its first words.
  void ChooseUI(uid_t user, std::vector<std::string> const& words) const {
    std::ofstream out(m_root + "/ui-by-user/" + std::to_string(user));
    for (std::string const& word : words) out << word << "\n";
  }
  void WriteSession(std::uint32_t id, ThrowawayAccount const& account) const {
    std::ofstream(m_root + "/run/systemd/sessions/" + std::to_string(id))
        << "UID=" << account.uid << "\nUSER=" << account.user
        << "\nACTIVE=1\nSTATE=active\nREMOTE=0\nCLASS=user\nTYPE=x11\nSEAT=seat0\nDISPLAY=" << s_x.display << "\n";
  }
  std::string Pipes(ThrowawayAccount const& account) const {
    return m_root + "/var/tmp/ZLN/ClientUI/." + std::to_string(account.uid) + "/.namedPipes";
  }
  std::string Started(ThrowawayAccount const& account) const {
    return "User interface process started for user '" + account.user + "'";
  }
  // Whether the agent logged the end of the account's UI channel (any reason).
  bool EndLogged(ThrowawayAccount const& account) const {
    std::string const log = m_agent->ClientLog();
    for (std::size_t at = log.find("User interface process ended ("); at != std::string::npos;
         at = log.find("User interface process ended (", at + 1)) {
      std::string const line = log.substr(at, log.find('\n', at) - at);
      if (line.find("for user '" + account.user + "'") != std::string::npos) return true;
    }
    return false;
  }

  // The process the agent started for the user under the name, once it runs; 0 when none did
  // within the time.
  pid_t Child(uid_t user, std::string const& name, std::chrono::milliseconds limit) {
    pid_t found = 0;
    WithinLimit(limit, [&] {
      for (Process const& process : Processes())
        if (process.parent == m_agent->Pid() && process.user == user && process.name == name) found = process.pid;
      return found != 0;
    });
    return found;
  }
  // The agent started, and the real UI it started for the first user running.
  void StartAgentAndUI() {
    m_agent->Start();
    ASSERT_TRUE(m_agent->WaitForLog(Started(s_user), 90s)) << m_agent->ClientLog() << m_agent->Output();
    m_ui = Child(s_user.uid, "ZLNClientUI", 20s);
    ASSERT_GT(m_ui, 0) << "no UI process of " << s_user.user;
  }
  // The UI's base folder, made by the UI from the agent's start-up data.
  std::string BaseFolder() const {
    return m_root + "/var/tmp/ZLN/ClientUI/." + std::to_string(kUISession) + "_" + s_user.user;
  }
  // Whether the UI runs: not ended, nor ended and waiting for the agent to collect it.
  bool UIRuns() const {
    std::string const stat = ReadAll("/proc/" + std::to_string(m_ui) + "/stat");
    std::size_t const name = stat.rfind(')');
    return m_ui > 0 && name != std::string::npos && stat.size() > name + 2 && stat[name + 2] != 'Z';
  }

  // The stand-in in the second account's session, playing the script; its frames from the agent
  // go to the folder "frames".
  void StartStandIn(std::vector<std::string> script) {
    std::string const frames = m_root + "/frames";
    fs::create_directory(frames);
    ASSERT_EQ(::chown(frames.c_str(), s_second.uid, gid_t(-1)), 0);
    script.insert(script.begin(), ZLN_UI_STAND_IN);
    ChooseUI(s_second.uid, script);
    WriteSession(kStandInSession, s_second);
  }
  // The history request the UI sends at start, for the day before now.
  static std::string DayOfHistory() {
    RequestHistoryRange request;
    Instant const now = Instant::Now();
    request.rangeStart = TimeObject(now - TimeInterval::FromSeconds(86'400), TimeZone(0));
    request.rangeEnd = TimeObject(now + TimeInterval::FromSeconds(60), TimeZone(0));
    return ToAgent(request);
  }
  static std::string Ready() {
    ReadyForData ready;
    ready.protocolVersionMin = ready.protocolVersionMax = ready.newProtocolVersionMin = 1;
    ready.newProtocolVersionMax = 2;
    return ToAgent(ready);
  }
  // The frames the stand-in saved, in arrival order.
  std::vector<std::string> SavedFrames() const {
    std::vector<std::string> frames;
    for (int n = 1; fs::exists(m_root + "/frames/frame-" + std::to_string(n)); ++n)
      frames.push_back(ReadAll(m_root + "/frames/frame-" + std::to_string(n)));
    return frames;
  }
  // Those that hold progress notifications.
  std::vector<std::string> HistoryFrames() const {
    std::vector<std::string> frames = SavedFrames();
    std::erase_if(frames, [](std::string const& frame) { return Notifications(frame).empty(); });
    return frames;
  }
  static std::vector<ProgressNotification> Notifications(std::string const& text) {
    std::vector<ProgressNotification> notifications;
    if (std::unique_ptr<XMLElement> document = SimpleXML::ParseXMLToTree(UTF8Ref(text)))
      XMLLoad(*document, ProgressNotification::kElement, notifications);
    return notifications;
  }
  // A UI session given the agent's frames as the UI applies them: the start-up data first, then
  // the request for the day of history (the session's start), then each frame the filter picks
  // as a tick applies it; the reader sees the session after the last. Offer pages go to the
  // folder.
  template <typename Pick, typename Reader>
  static void Applied(std::vector<std::string> const& frames, std::string const& pages, Pick pick, Reader read) {
    int pair[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    PipeWriter writer;
    writer.LaunchWriteThread(pair[0]);
    {
      ClientUISession session(NullOr<UIText>(UIText(UTF8Ref("en"))), NullOr<UIText>(UIText(UTF8Ref("en"))), writer,
                              ClientUISessionServices());
      auto const apply = [&session](std::string const& frame) {
        bool mainDialog = false, tray = false, balloon = false;
        ProcessUIMessage(SimpleXML::ParseXMLToTree(UTF8Ref(frame)), session, mainDialog, tray, balloon);
      };
      for (std::string const& frame : frames)
        if (frame.find("<" + std::string(InitializationInfo::kElement) + ">") != std::string::npos) apply(frame);
      EXPECT_TRUE(session.Initialized()) << "no start-up data among the agent's frames";
      fs::create_directories(pages);
      session.Offers().SetPageFolder(FileLocation(UTF8Ref(pages)));
      session.Progress().Initialize();
      for (std::string const& frame : frames)
        if (frame.find("<" + std::string(InitializationInfo::kElement) + ">") == std::string::npos && pick(frame))
          apply(frame);
      read(session);
    }
    writer.Abort();
    ::close(pair[1]);
  }
  // The runs such a session holds once the history documents are applied.
  std::set<std::uint64_t> AppliedRuns(std::vector<std::string> const& frames) const {
    std::set<std::uint64_t> runs;
    Applied(
        frames, m_root + "/pages", [](std::string const& frame) { return !Notifications(frame).empty(); },
        [&runs](ClientUISession& session) {
          for (auto const& [run, entry] : session.Progress().All())
            if (run.tryCount == 1) runs.insert(run.id);
        });
    return runs;
  }
  // The offers the UI's list holds once every frame is applied, and those it is to announce.
  struct AppliedOfferList {
    std::map<std::uint64_t, Offer> offers;
    std::set<std::uint64_t> toAnnounce;
  };
  AppliedOfferList AppliedOffers(std::vector<std::string> const& frames) const {
    AppliedOfferList list;
    Applied(
        frames, m_root + "/pages", [](std::string const&) { return true; },
        [&list](ClientUISession& session) {
          list.offers = session.Offers().Offers();
          list.toAnnounce = session.Offers().OffersToAnnounce();
        });
    return list;
  }

  static inline ThrowawayAccount s_user;
  static inline ThrowawayAccount s_second;
  static inline XServer s_x;
  std::string m_root;
  std::string m_program;
  std::unique_ptr<test_relay::TestRelay> m_relay;
  std::unique_ptr<test_relay::RegistrationRoutes> m_registration;
  std::unique_ptr<road::RoadAgent> m_agent;
  test_relay::SiteSpec m_actionSpec;
  test_relay::PublishedSite const* m_site = nullptr;
  pid_t m_ui = -1;
};

TEST_F(RealAgentAndUI, StartsTheUIAsTheSessionsUserOnItsDisplayAndTheUITakesItsStartUpData) {
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  std::vector<std::string> const arguments = CommandLine(m_ui);
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[1], std::to_string(m_agent->Pid()));
  EXPECT_EQ(arguments[2], Pipes(s_user) + "/.toChild");
  EXPECT_EQ(arguments[3], Pipes(s_user) + "/.fromChild");
  std::string environment = ReadAll("/proc/" + std::to_string(m_ui) + "/environ");
  std::replace(environment.begin(), environment.end(), '\0', '\n');
  EXPECT_NE(("\n" + environment).find("\nDISPLAY=" + s_x.display + "\n"), std::string::npos) << environment;

  // The socket folder is root's and only the user's UI may use the sockets.
  struct stat folder {};
  ASSERT_EQ(::lstat(Pipes(s_user).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, 0u);
  EXPECT_EQ(folder.st_mode, mode_t(040755));
  for (char const* name : {"/.toChild", "/.fromChild"}) {
    struct stat socket {};
    ASSERT_EQ(::lstat((Pipes(s_user) + name).c_str(), &socket), 0) << name;
    EXPECT_EQ(socket.st_uid, s_user.uid) << name;
    EXPECT_EQ(socket.st_mode, mode_t(0140600)) << name;
    EXPECT_EQ(ConnectAs(s_second.uid, Pipes(s_user) + name), 0)
        << name << ": 1 another account connected, 3 it was refused otherwise than by its rights";
  }

  // The start-up data came after the UI's announcement: the UI made the base folder it names.
  ASSERT_TRUE(WithinLimit(20s, [&] { return fs::is_directory(BaseFolder()); })) << m_agent->ClientLog();
  struct stat base {};
  ASSERT_EQ(::lstat(BaseFolder().c_str(), &base), 0);
  EXPECT_EQ(base.st_uid, s_user.uid);
  EXPECT_EQ(base.st_mode, mode_t(040700));

  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(UIRuns());
  EXPECT_FALSE(EndLogged(s_user)) << m_agent->ClientLog();
}

TEST_F(RealAgentAndUI, KillingTheAgentEndsTheUIWithinTwoTicks) {
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WithinLimit(20s, [&] { return fs::is_directory(BaseFolder()); }));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(UIRuns());
  m_agent->Kill();
  auto const start = std::chrono::steady_clock::now();
  int status = -1;
  // The orphaned UI is the test's child now.
  bool const ended = WithinLimit(30s, [&] { return ::waitpid(m_ui, &status, WNOHANG) == m_ui; });
  ASSERT_TRUE(ended) << "the UI still runs";
  m_ui = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, zln_test::PromptBound(3s));
}

// The runs that look at the user's display as a person would, through xdotool (skipped without
// it).
class RealAgentAndUIOnScreen : public RealAgentAndUI {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool (Debian package xdotool) is missing";
    RealAgentAndUI::SetUp();
  }
  // Whether a window of the whole title shows on the user's display.
  static bool Shown(std::string const& title) {
    return ui_process_test_support::VisibleWindowNamed(s_x.display, title);
  }
  // Whether a visible window of the whole title is the user's UI process's.
  bool ShownByTheUI(std::string const& title) const {
    for (std::string const& window : ui_process_test_support::VisibleWindowsNamed(s_x.display, title))
      if (ui_process_test_support::WindowProcess(s_x.display, window) == m_ui) return true;
    return false;
  }
  // Whether it shows, or is gone, within the limit, looked at five times a second.
  static bool ShownWithin(std::string const& title, std::chrono::milliseconds limit) {
    return WithinLimit(limit, [&] { return Shown(title) || (std::this_thread::sleep_for(200ms), false); });
  }
  static bool GoneWithin(std::string const& title, std::chrono::milliseconds limit) {
    return WithinLimit(limit, [&] { return !Shown(title) || (std::this_thread::sleep_for(200ms), false); });
  }
};

}  // namespace agent_and_ui
