#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/UIChannel/IOChannel.h"
#include "tests/Client/UIChannel/ChannelOwnerDouble.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "Files/SystemRoot.h"
#include "Files/TemporaryLocations.h"
#include "tests/TestRoot.h"

namespace {

using namespace std::chrono_literals;

using ui_process_test_support::ThrowawayAccount;
using ui_process_test_support::WithinLimit;

using Owner = ui_process_test_support::ChannelOwnerDouble;

// Unit-level behaviour: no process, no folder.
TEST(IOChannelUnitTest, AKillIsFinalAndKeepsTheFirstStatus) {
  Owner owner;
  IOChannel channel(7, owner.inbound, owner, "nobody", false);
  EXPECT_FALSE(channel.Killed());
  EXPECT_FALSE(channel.GetKillEventLogged());
  channel.SetKillEventLogged();
  EXPECT_TRUE(channel.GetKillEventLogged());
  channel.Kill(IOChannelStatus{24, 0, 1, 0});
  channel.Kill(IOChannelStatus{30, 5, 2, 1});
  EXPECT_TRUE(channel.Killed());
  EXPECT_EQ(channel.GetKillReason().reason, 24u);
  EXPECT_EQ(channel.GetKillReason().tryCount, 1u);
  // It never started, so its failure was reported by the start already.
  EXPECT_TRUE(channel.GetKillEventLogged());
  channel.Unkill();
  EXPECT_FALSE(channel.Killed());
  EXPECT_FALSE((IOChannelStatus{1, 0, 1, 0}.GetFinalTry()));
  EXPECT_TRUE((IOChannelStatus{1, 0, 2, 0}.GetFinalTry()));
}

TEST(IOChannelUnitTest, ChildProgramReportsAreConsumedAndNoteTheState) {
  Owner owner;
  IOChannel channel(7, owner.inbound, owner, "nobody", true);
  EXPECT_EQ(channel.GetChildAppState(), 1u);
  auto report = [&](std::string text) { return channel.UpdateChildAppState(UIMessage{7, std::move(text)}); };
  EXPECT_TRUE(report("<UIToClient><ChildUIAppState><failed>true</failed></ChildUIAppState></UIToClient>"));
  EXPECT_EQ(channel.GetChildAppState(), 2u);
  EXPECT_TRUE(channel.ChildAppStateChanged());
  EXPECT_FALSE(channel.ChildAppStateChanged());
  EXPECT_TRUE(report("<UIToClient><ChildUIAppState><failed>true</failed></ChildUIAppState></UIToClient>"));
  EXPECT_FALSE(channel.ChildAppStateChanged());
  EXPECT_TRUE(report("<UIToClient><ChildUIAppState><failed>0</failed></ChildUIAppState></UIToClient>"));
  EXPECT_EQ(channel.GetChildAppState(), 3u);
  EXPECT_TRUE(report("<UIToClient><ChildUIAppState><failed>yes</failed></ChildUIAppState></UIToClient>"));
  EXPECT_EQ(channel.GetChildAppState(), 2u);
  EXPECT_TRUE(report("<UIToClient><ChildUIAppState></ChildUIAppState></UIToClient>"));
  EXPECT_EQ(channel.GetChildAppState(), 3u);  // "failed" absent counts as false
  // Only the root's first child counts; anything else is passed on.
  EXPECT_FALSE(report("<UIToClient><Other><ChildUIAppState></ChildUIAppState></Other></UIToClient>"));
  EXPECT_FALSE(report("<UIToClient><Other></Other><ChildUIAppState></ChildUIAppState></UIToClient>"));
  EXPECT_FALSE(report("<UIToClient><Ping></Ping></UIToClient>"));
  // A document that names it but has no element at all is not XML.
  EXPECT_ANY_THROW(report("ChildUIAppState"));
  EXPECT_EQ(IOChannel(8, owner.inbound, owner, "nobody", false).GetChildAppState(), 0u);
}

TEST(IOChannelUnitTest, LivenessCountersAndLocations) {
  Owner owner;
  IOChannel channel(7, owner.inbound, owner, "nobody", false);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(channel.ExitCheckTimeout()) << i;
  EXPECT_TRUE(channel.ExitCheckTimeout());
  EXPECT_FALSE(channel.ExitCheckTimeout());
  // No process id yet: nothing to check.
  channel.KillIfMissingPid();
  EXPECT_FALSE(channel.Killed());
  // A channel that never reached its sockets (a disabled one) has no locations to find.
  channel.KillIfPipesDied();
  ASSERT_TRUE(channel.Killed());
  EXPECT_EQ(channel.GetKillReason().reason, 11u);
  EXPECT_EQ(channel.GetKillReason().detail, 4u);
  EXPECT_EQ(channel.GetKillReason().launching, 0u);
  EXPECT_TRUE(channel.ShouldLogUIUserLogin());
  EXPECT_TRUE(channel.ShouldLogUIUserLogin());
  EXPECT_TRUE(channel.GetKillEventLogged());
}

TEST(IOChannelUnitTest, AFailureBeforeTheLaunchIsLoggedOnceAnHour) {
  Owner owner;
  IOChannel channel(7, owner.inbound, owner, "nobody", false);
  SessionInfo session;
  // Mode 2 leaves the channel launching; a kill then counts as a failure before the launch.
  ASSERT_EQ(channel.Start(session, "/nonexistent", "", "", false, 2).reason, 21u);
  EXPECT_TRUE(channel.ShouldLogUIUserLogin());
  channel.Kill(IOChannelStatus{17, 0, 0, 1});
  EXPECT_TRUE(channel.ShouldLogUIUserLogin());
  EXPECT_FALSE(channel.ShouldLogUIUserLogin());
  EXPECT_FALSE(channel.ShouldLogUIUserLogin());
  IOChannel fresh(8, owner.inbound, owner, "nobody", false);
  fresh.Kill(IOChannelStatus{30, 0, 0, 0});
  EXPECT_TRUE(fresh.GetKillEventLogged());
  EXPECT_TRUE(fresh.ShouldLogUIUserLogin());
  EXPECT_TRUE(fresh.ShouldLogUIUserLogin());
}

TEST(IOChannelUnitTest, ReferencesDestroyTheChannelAtZero) {
  Owner owner;
  auto* channel = new IOChannel(9, owner.inbound, owner, "nobody", false);
  {
    IOChannelRef first(channel);
    IOChannelRef second = first;
    EXPECT_EQ(channel->GetRefCount(), 2u);
  }
  // Deleted by the last reference; a new one would be a use after free, which ASan reports.
  IOChannel probe(10, owner.inbound, owner, "nobody", false);
  EXPECT_EQ(probe.RemoveReference(), 0u);
  EXPECT_EQ(probe.RemoveReference(), 0u);
}

// Real UI processes as a throwaway account, under a system root of the test's own.
class IOChannelProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_account.Create("zlnui");
    s_skip = s_account.skip;
    s_user = s_account.user;
    s_uid = s_account.uid;
  }
  static void TearDownTestSuite() { s_account.Remove(); }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    std::string patternPath = zln_test::TestRootPattern("uichannel-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    chmod(m_root.c_str(), 0755);  // the UI's account must reach the sockets
    SystemRoot::Reset(m_root);
    IOChannel::SetConnectTimeout(TimeInterval(10'000'000));
    m_session.sessionID = 42;
    m_session.userID = std::int32_t(s_uid);
    m_session.display = ":7";
  }
  void TearDown() override {
    for (IOChannel* channel : m_channels) channel->Kill(IOChannelStatus{0, 0, 0, 0});
    m_channels.clear();
    m_references.clear();
    for (pid_t pid : m_children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    SystemRoot::Reset("");
    IOChannel::SetConnectTimeout(TimeInterval(60'000'000));
    if (!m_root.empty()) std::filesystem::remove_all(m_root);
  }

  IOChannel& NewChannel(std::string const& user) {
    auto* channel = new IOChannel(42, m_owner.inbound, m_owner, user, false);
    m_references.emplace_back(channel);
    m_channels.push_back(channel);
    return *channel;
  }
  IOChannelStatus Start(IOChannel& channel, std::string const& script, std::uint32_t mode = 0) {
    IOChannelStatus const status = channel.Start(m_session, ZLN_UI_STAND_IN, "", script, false, mode);
    if (channel.LaunchedProcess() != 0) m_children.push_back(channel.LaunchedProcess());
    return status;
  }
  std::string Pipes() const {
    return SystemRoot::Resolve("/var/tmp") + "/ZLN/ClientUI/." + std::to_string(s_uid) + "/.namedPipes";
  }
  // Every kill after the launch says it came after the launch.
  static bool KilledWith(IOChannel& channel, std::uint32_t reason, std::uint32_t detail) {
    bool const killed = WithinLimit(10s, [&] { return channel.Killed(); });
    IOChannelStatus const status = channel.GetKillReason();
    return killed && status.reason == reason && status.detail == detail && status.launching == 0;
  }

  static inline ThrowawayAccount s_account;
  static inline std::string s_skip;
  static inline std::string s_user;
  static inline uid_t s_uid = 0;
  std::string m_root;
  SessionInfo m_session;
  Owner m_owner;
  std::vector<IOChannelRef> m_references;
  std::vector<IOChannel*> m_channels;
  std::vector<pid_t> m_children;
};

TEST_F(IOChannelProcessTest, TheUIGetsItsCommandLineAndSafeFolders) {
  IOChannel& channel = NewChannel(s_user);
  IOChannelStatus const status = Start(channel, "argv  sleep=1");
  ASSERT_EQ(status.reason, 0u) << status.detail;
  EXPECT_TRUE(channel.Started());
  UIMessage message;
  ASSERT_TRUE(m_owner.Next(message));
  EXPECT_EQ(message.channelID, 42u);
  std::string const expected = std::string(ZLN_UI_STAND_IN) + "\n" + std::to_string(getpid()) + "\n" + Pipes() +
                               "/.toChild\n" + Pipes() + "/.fromChild\nargv\nsleep=1";
  EXPECT_EQ(message.text, expected);
  EXPECT_EQ(UISessionDefaultDirectory(UTF8Ref("")).Path(), UTF8Ref(SystemRoot::Resolve("/var/tmp") + "/ZLN/ClientUI"));

  struct Expect {
    std::string path;
    uid_t owner;
    mode_t mode;
  };
  std::string const base = SystemRoot::Resolve("/var/tmp") + "/ZLN";
  for (Expect const& row : {Expect{base, 0, 040755}, Expect{base + "/ClientUI", 0, 041777},
                            Expect{base + "/ClientUI/." + std::to_string(s_uid), 0, 040755},
                            Expect{Pipes(), 0, 040755}, Expect{Pipes() + "/.toChild", s_uid, 0140600},
                            Expect{Pipes() + "/.fromChild", s_uid, 0140600}}) {
    struct stat info {};
    ASSERT_EQ(lstat(row.path.c_str(), &info), 0) << row.path;
    EXPECT_EQ(info.st_uid, row.owner) << row.path;
    EXPECT_EQ(info.st_mode, row.mode) << row.path << " " << std::oct << info.st_mode;
  }
}

struct FrameRow {
  char const* name;
  std::string script;
  std::vector<std::size_t> sizes;  // of the messages that arrive first
  std::vector<std::string> texts;  // their texts, where short
  std::uint32_t reason;            // then the kill, 0 for none within a second
  std::uint32_t detail;
};
void PrintTo(FrameRow const& row, std::ostream* out) { *out << row.name; }

class IOChannelFrames : public IOChannelProcessTest, public ::testing::WithParamInterface<FrameRow> {};

TEST_P(IOChannelFrames, ArriveOrKill) {
  FrameRow const& row = GetParam();
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, row.script).reason, 0u);
  for (std::size_t i = 0; i < row.sizes.size(); ++i) {
    UIMessage message;
    ASSERT_TRUE(m_owner.Next(message)) << i;
    EXPECT_EQ(message.text.size(), row.sizes[i]) << i;
    if (i < row.texts.size()) EXPECT_EQ(message.text, row.texts[i]) << i;
  }
  if (row.reason == 0) {
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(channel.Killed()) << channel.GetKillReason().reason;
  } else {
    EXPECT_TRUE(KilledWith(channel, row.reason, row.detail))
        << channel.GetKillReason().reason << "." << channel.GetKillReason().detail;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, IOChannelFrames,
    ::testing::Values(FrameRow{"EmptyFrame", "header=0 sleep=2000", {0}, {""}, 0, 0},
                      FrameRow{"LargestFrame", "bigframe=2097152 sleep=2000", {2097152}, {}, 0, 0},
                      FrameRow{"TooLong", "header=2097153 sleep=2000", {}, {}, 31, 0},
                      FrameRow{"UIClosed", "frame=bye exit", {3}, {"bye"}, 30, 0},
                      FrameRow{"HalfAPayload", "half=100", {}, {}, 32, 0},
                      FrameRow{"OneByteWrites", "slowframe=<A%20b='1'> sleep=2000", {9}, {"<A b='1'>"}, 0, 0},
                      FrameRow{"TwoInOneWrite", "twoframes=first,second sleep=2000", {5, 6}, {"first", "second"}, 0, 0},
                      FrameRow{"MalformedChildReport", "frame=ChildUIAppState sleep=2000", {}, {}, 27, 0},
                      FrameRow{"ChildReportConsumed",
                               "frame=<UIToClient><ChildUIAppState></ChildUIAppState></UIToClient> frame=next sleep=2000",
                               {4},
                               {"next"},
                               0,
                               0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(IOChannelProcessTest, TheUIGetsOnlyItsSessionsEnvironment) {
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, "env sleep=1000").reason, 0u);
  UIMessage message;
  ASSERT_TRUE(m_owner.Next(message));
  std::string const uid = std::to_string(s_uid);
  passwd const* entry = getpwnam(s_user.c_str());
  ASSERT_NE(entry, nullptr);
  // The sanitizers' runtime may add variables of its own; the agent's are exactly these.
  std::vector<std::string> expected = {"DISPLAY=:7", "HOME=" + std::string(entry->pw_dir), "LOGNAME=" + s_user,
                                       "PATH=/usr/local/bin:/usr/bin:/bin", "SHELL=" + std::string(entry->pw_shell),
                                       "USER=" + s_user, "XDG_RUNTIME_DIR=/run/user/" + uid, "ZLN_ROOT=" + m_root};
  std::string received = message.text;
  for (std::string const& variable : expected)
    EXPECT_NE(received.find(variable + "\n"), std::string::npos) << variable << " in\n" << received;
  EXPECT_EQ(received.find("ASAN_OPTIONS"), std::string::npos) << "the agent's own environment leaked";
  EXPECT_EQ(received.find("WAYLAND_DISPLAY"), std::string::npos);
}

TEST_F(IOChannelProcessTest, DocumentsReachTheUIAndACloseRequestEndsTheChannel) {
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, "echo=3 sleep=3000").reason, 0u);
  channel.Send(UIMessage{42, "<ClientToUI>one</ClientToUI>"});
  channel.Send(UIMessage{42, std::string(100000, 'z')});
  channel.Send(UIMessage{42, "x"});
  UIMessage message;
  ASSERT_TRUE(m_owner.Next(message));
  EXPECT_EQ(message.text, "<ClientToUI>one</ClientToUI>");
  ASSERT_TRUE(m_owner.Next(message));
  EXPECT_EQ(message.text.size(), 100000u);
  ASSERT_TRUE(m_owner.Next(message));
  EXPECT_EQ(message.text, "x");
  channel.Send(UIMessage{42, ""});
  channel.Send(UIMessage{42, "after the close"});
  EXPECT_TRUE(KilledWith(channel, 24, 0));
  EXPECT_FALSE(std::filesystem::exists(Pipes() + "/.toChild"));
  EXPECT_FALSE(std::filesystem::exists(Pipes() + "/.fromChild"));
  EXPECT_FALSE(std::filesystem::exists(Pipes()));
}

// The UI reads a message of at most 64 MiB: a longer one is never sent (it is logged), and the
// messages after it still are.
TEST_F(IOChannelProcessTest, AMessageOverTheUIsBoundIsLoggedNotSent) {
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, "echo=2 sleep=3000").reason, 0u);
  channel.Send(UIMessage{42, std::string(IOChannel::kMaximumSentLength + 1, 'z')});
  channel.Send(UIMessage{42, "x"});
  UIMessage message;
  ASSERT_TRUE(m_owner.Next(message, std::chrono::seconds(60)));
  EXPECT_EQ(message.text.size(), 1u);
  EXPECT_EQ(message.text, "x");
  std::string const logged = "User interface message of " + std::to_string(IOChannel::kMaximumSentLength + 1) +
                             " bytes not sent to user '" + s_user + "'";
  auto const lines = m_owner.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](std::string const& line) { return line.find(logged) != std::string::npos; }));
  EXPECT_FALSE(channel.Killed());
}

TEST_F(IOChannelProcessTest, LivenessChecksFindMissingSocketsAndProcesses) {
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, "sleep=5000").reason, 0u);
  channel.KillIfPipesDied();
  EXPECT_FALSE(channel.Killed());
  ASSERT_EQ(unlink((Pipes() + "/.toChild").c_str()), 0);
  channel.KillIfPipesDied();
  EXPECT_TRUE(KilledWith(channel, 11, 4));

  // The process table is read under the system root.
  std::filesystem::create_directory_symlink("/proc", m_root + "/proc");
  IOChannel& gone = NewChannel(s_user);
  pid_t const exited = fork();
  if (exited == 0) _exit(0);
  waitpid(exited, nullptr, 0);
  gone.SetUIProcessID(std::uint64_t(exited));
  gone.KillIfMissingPid();
  EXPECT_TRUE(KilledWith(gone, 40, 1));

  IOChannel& other = NewChannel(s_user);
  pid_t const sleeper = fork();
  if (sleeper == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  m_children.push_back(sleeper);
  ASSERT_TRUE(WithinLimit(5s, [&] {
    char name[64] = {};
    FILE* comm = fopen(("/proc/" + std::to_string(sleeper) + "/comm").c_str(), "r");
    if (comm == nullptr) return false;
    bool const ready = fgets(name, sizeof name, comm) != nullptr && std::string(name) == "sleep\n";
    fclose(comm);
    return ready;
  }));
  other.SetUIProcessID(std::uint64_t(sleeper));
  other.KillIfMissingPid();
  EXPECT_TRUE(KilledWith(other, 40, 2));
}

TEST_F(IOChannelProcessTest, AUIThatNeverConnectsIsKilledAtTheFirstRead) {
  IOChannel::SetConnectTimeout(TimeInterval(1'000'000));
  IOChannel& channel = NewChannel(s_user);
  auto const start = std::chrono::steady_clock::now();
  IOChannelStatus const status = Start(channel, "noconnect");
  EXPECT_EQ(status.reason, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(KilledWith(channel, 30, EBADF)) << channel.GetKillReason().detail;
}

TEST_F(IOChannelProcessTest, DisabledModeAndUnknownUsersStartNothing) {
  IOChannel& disabled = NewChannel(s_user);
  IOChannelStatus const none = Start(disabled, "argv", 2);
  EXPECT_EQ(none.reason, 21u);
  EXPECT_EQ(none.launching, 1u);
  IOChannel& stranger = NewChannel("no-such-user-zln");
  IOChannelStatus const unknown = Start(stranger, "argv");
  EXPECT_NE(unknown.reason, 0u);
  EXPECT_EQ(unknown.launching, 1u);
  EXPECT_FALSE(std::filesystem::exists(SystemRoot::Resolve("/var/tmp") + "/ZLN"));
}

TEST_F(IOChannelProcessTest, AnotherUsersConnectionIsRefusedAndLoggedOnce) {
  IOChannel& channel = NewChannel(s_user);
  std::string const toChild = Pipes() + "/.toChild";
  std::thread intruder([&] {
    // Root connects first; the socket's mode does not stop root, the peer check does.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!WithinLimit(5s, [&] { return std::filesystem::exists(toChild); })) return;
      int const connection = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, toChild.c_str(), sizeof address.sun_path - 1);
      connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address);
      std::this_thread::sleep_for(100ms);
      close(connection);
    }
  });
  IOChannelStatus const status = Start(channel, "predelay=700 argv sleep=2000");
  intruder.join();
  ASSERT_EQ(status.reason, 0u);
  UIMessage message;
  ASSERT_TRUE(m_owner.Next(message));
  EXPECT_EQ(message.text.substr(0, std::string(ZLN_UI_STAND_IN).size()), ZLN_UI_STAND_IN);
  std::vector<std::string> const lines = m_owner.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("User interface connection refused"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(s_user), std::string::npos) << lines[0];
}

// Another user's folder at a name in a folder open to everyone neither blocks the launch nor is
// entered: it is moved aside whole, still that user's, and the log names it.
TEST_F(IOChannelProcessTest, AForeignFolderIsMovedAsideWholeAndTheLaunchGoesOn) {
  std::string const temporary = SystemRoot::Resolve("/var/tmp");
  std::string const zln = temporary + "/ZLN";
  std::filesystem::create_directories(zln + "/ClientUI");
  std::ofstream(zln + "/ClientUI/kept") << "x";
  ASSERT_EQ(chown(zln.c_str(), s_uid, 0), 0);
  chmod(temporary.c_str(), 01777);
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, "argv sleep=1000").reason, 0u);
  struct stat info {};
  ASSERT_EQ(lstat(zln.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  std::string aside;
  for (auto const& entry : std::filesystem::directory_iterator(temporary))
    if (entry.path().filename().string().rfind("ZLN.refused.", 0) == 0) aside = entry.path().string();
  ASSERT_FALSE(aside.empty());
  ASSERT_EQ(lstat(aside.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, s_uid) << "the foreign folder was changed";
  EXPECT_TRUE(std::filesystem::exists(aside + "/ClientUI/kept"));
  bool named = false;
  for (std::string const& line : m_owner.Lines()) named = named || line.find("Refused " + zln + ":") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(IOChannelProcessTest, APlantedLinkIsRemovedNotFollowed) {
  std::string const base = SystemRoot::Resolve("/var/tmp") + "/ZLN/ClientUI";
  std::filesystem::create_directories(base);
  std::string const target = m_root + "/victim";
  std::filesystem::create_directories(target);
  chmod(target.c_str(), 0700);
  std::filesystem::create_directory_symlink(target, base + "/." + std::to_string(s_uid));
  IOChannel& channel = NewChannel(s_user);
  ASSERT_EQ(Start(channel, "argv sleep=1000").reason, 0u);
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(target + "/.namedPipes"));
  ASSERT_EQ(lstat((base + "/." + std::to_string(s_uid)).c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
