// The built agent program as a child process (the fixture: AgentRunFixture.h) and, for the whole
// runs, the stand-in relay serving the action site whose masthead the folder holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Files/SystemRoot.h"
#include "tests/Client/Daemon/Run/AgentRunFixture.h"
#include "tests/support/Relay/AgentUnderTestRoot.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace agent_daemon_run_test {
namespace {

using agent_run::AgentRun;
using agent_run::ReadAll;
using agent_run::Clock;
namespace fs = std::filesystem;

// With no masthead in the test's folder the agent gets as far as opening its log and naming its
// version, then ends with 29. The shutdown line must carry the whole path under the test's root,
// so the reason and the place looked at are both checked.
TEST_F(AgentRun, WithoutAnActionSiteMastheadItStopsWithReason29AndThePath) {
  EXPECT_EQ(Run({}), 29);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Starting client version 11.0.7.61"), std::string::npos) << log;
  EXPECT_NE(log.find("Client shutdown (Missing action site masthead '" + Data("/actionsite.avkm") + "')"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Entering Service Loop."), std::string::npos);
}

// The test itself plays the first instance by holding the lock that a running agent would hold.
TEST_F(AgentRun, ASecondInstanceStopsWithReason26AndNoShutdownLine) {
  fs::create_directories(Data("/__ZLNData"));
  // An flock belongs to the open file description, so the agent's own open of the same path
  // conflicts with this one, even though the test is its parent. The descriptor has to stay open
  // until Run has returned; closing it earlier would let the agent start as the first instance.
  int const lock = ::open(Data("/__ZLNData/__InstanceLock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Run({}), 26);
  ::close(lock);
  std::string const log = ClientLog();
  EXPECT_EQ(log.find("Client shutdown"), std::string::npos) << log;
  // Not even the start line may appear, so the refusal has to come before the agent writes its
  // opening lines to the log.
  EXPECT_EQ(log.find("Starting client version"), std::string::npos) << log;
}

// FakeRunningAgent leaves a script in place of the service's own; the script records its arguments
// and its ignored signals, and the test reads both back from files. The verb hands the restart to
// that script.
TEST_F(AgentRun, AVerbInstallsNoHandlersAndMakesNoPowerHistory) {
  FakeRunningAgent();
  EXPECT_EQ(Run({{ZLN_AGENT_PROGRAM}, {"-restart"}, {}, {}}), 0);
  EXPECT_EQ(ReadAll(m_root + "/script-args"), "-selfrestart\n");
  std::string const ignored = ReadAll(m_root + "/script-ignored");
  ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
  // Ignored signals stay ignored across exec, so the script's mask shows what the verb's process
  // had ignored. The 7 skips "SigIgn:", stoull passes over the blank after it, and the rest is
  // read as hexadecimal. Signal n is bit n - 1: with SIGXFSZ as 25, the bit tested is 0x1000000.
  unsigned long long const mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << "the verb's process ignored SIGXFSZ: " << ignored;
  // A verb runs beside a running agent, so it must create neither the instance lock nor the power
  // history, which belong to the daemon's start.
  EXPECT_FALSE(fs::exists(Data("/__ZLNData/__InstanceLock")));
  EXPECT_FALSE(fs::exists(Data("/__ZLNData/__Global/PowerHistory.db")));
}

TEST_F(AgentRun, ALocaleOverrideOfPosixIsRemovedAndOthersKept) {
  FakeRunningAgent();
  struct Case {
    char const* value;
    char const* seen;
  };
  // POSIX must be gone from the script's environment, while C must arrive unchanged. The second
  // case shows that the removal goes by the value and does not strip LC_ALL altogether.
  for (Case const c : {Case{"POSIX", "unset\n"}, Case{"C", "C\n"}}) {
    EXPECT_EQ(Run({{ZLN_AGENT_PROGRAM}, {"-restart"}, {{"LC_ALL", c.value}}, {}}), 0) << c.value;
    EXPECT_EQ(ReadAll(m_root + "/script-locale"), c.seen) << c.value;
  }
}

TEST_F(AgentRun, ARelativeStartRecordsTheAbsoluteProgramPath) {
  // The canonical path has its links resolved, so a build folder reached through a link does not
  // make the comparison below fail.
  fs::path const program = fs::canonical(ZLN_AGENT_PROGRAM);
  // The last field is the working directory: "./" and the file name lead to the program only from
  // its own folder. The run still ends with 29 for want of a masthead, which is enough here
  // because the location is logged before that.
  EXPECT_EQ(Run({"./" + program.filename().string(), {}, {}, program.parent_path().string()}), 29);
  EXPECT_NE(ClientLog().find("Executable Location: " + program.string() + "\n"), std::string::npos) << ClientLog();
}

TEST_F(AgentRun, AStartThroughALinkRecordsTheTarget) {
  fs::path const program = fs::canonical(ZLN_AGENT_PROGRAM);
  std::string const link = m_root + "/ZLNAgent";
  fs::create_symlink(program, link);
  EXPECT_EQ(Run({link, {}, {}, {}}), 29);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Executable Location: " + program.string() + "\n"), std::string::npos) << log;
  // The line break in both searches ties the path to the end of its line, so a longer path that
  // merely begins the same way does not count.
  EXPECT_EQ(log.find("Executable Location: " + link + "\n"), std::string::npos) << log;
}

// ---- Whole runs: these need every area's installs (the sites, registration, gathering and
// evaluation wired by start-up's installers).

class AgentWholeRun : public AgentRun {
 protected:
  // The order matters: the registration routes are built on the relay, and the root is prepared
  // from the running relay, so the relay comes first. The base SetUp comes before all of it
  // because m_root and Data() are used here.
  void SetUp() override {
    AgentRun::SetUp();
    m_relay = std::make_unique<test_relay::TestRelay>();
    m_registration = std::make_unique<test_relay::RegistrationRoutes>(*m_relay);
    test_relay::PrepareAgentUnderTestRoot(*m_relay, m_root, Data());
    m_program = ZLN_AGENT_UNDER_TEST;
  }
  // The base ends its part while the relay still exists; then the routes go before the relay they
  // were built on.
  void TearDown() override {
    AgentRun::TearDown();
    m_registration.reset();
    m_relay.reset();
  }
  std::unique_ptr<test_relay::TestRelay> m_relay;
  std::unique_ptr<test_relay::RegistrationRoutes> m_registration;
};

TEST_F(AgentWholeRun, ReachesTheLoopAndStopsWithinASecondOfSIGTERM) {
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  EXPECT_TRUE(fs::exists(Data("/__ZLNData/__InstanceLock")));
  // Start-up made the downloads' folder of trusted certificates.
  EXPECT_TRUE(fs::is_directory(Data("/TrustedDownloadCerts")));
  // The action manager opened the action history the UI reads.
  EXPECT_TRUE(fs::is_regular_file(Data("/__ZLNData/__Global/ActionHistory.db")));
  EXPECT_EQ(ClientLog().find("Action history could not be checked"), std::string::npos) << ClientLog();
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  // A status of 0 within the second means an orderly end; the log line checked next shows that the
  // stop request was its cause.
  EXPECT_EQ(Wait(child, std::chrono::milliseconds(1000)), 0);
  EXPECT_NE(ClientLog().find("Client shutdown (Service manager stop request)"), std::string::npos) << ClientLog();
}

// The computer id the options store holds; empty when none.
std::string StoredComputerId(std::string const& root) {
  std::string const plist = ReadAll(root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  // A plain text search, not a plist parser: the value is taken from the first string element
  // after the key. A search that starts at npos finds nothing, so the one check after both
  // searches covers a missing opening tag too.
  std::size_t const key = plist.find("<key>ComputerId</key>");
  if (key == std::string::npos) return {};
  std::size_t const open = plist.find("<string>", key);
  std::size_t const close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  // The 8 is the length of "<string>". With the tag at 100 and the value 123, the closing tag is
  // at 111 and substr(108, 3) gives "123".
  return plist.substr(open + 8, close - open - 8);
}

TEST_F(AgentWholeRun, RegistersKeepsItsIdAcrossARestartAndLeavesThePersistentConnectionAlone) {
  pid_t child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const id = StoredComputerId(m_root);
  EXPECT_FALSE(id.empty());
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  // Without this the second wait would find the first run's loop line and return before the new
  // process had started up.
  fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  EXPECT_EQ(StoredComputerId(m_root), id);
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  EXPECT_EQ(ClientLog().find("Creation of persistent listener socket failed."), std::string::npos);
  // The relay outlives both runs, so the requests of each are checked, whereas the log read above
  // holds only the second run.
  for (test_relay::RecordedRequest const& request : m_relay->Requests())
    EXPECT_FALSE(request.HasHeader("x-zln-persistent-header")) << request.target;
}

TEST_F(AgentWholeRun, ARestartAfterKillReachesTheLoopAgain) {
  std::string id;
  for (int round = 0; round < 12; ++round) {
    pid_t const child = Launch({});
    ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << round << ClientLog();
    // The kill comes from 0 to 407 ms after the loop line, 37 ms later each round, so that it
    // strikes at different points of the agent's work.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
    ::kill(child, SIGKILL);
    // The status is not compared, since a killed process has no exit code of its own; the wait
    // only makes sure it is gone before its files are read and the next round starts.
    Wait(child, std::chrono::seconds(10));
    std::string const log = ClientLog();
    EXPECT_EQ(log.find("InvalidCRC"), std::string::npos) << log;
    // Round 0 sets the id that the later rounds must keep, so its own comparison below holds
    // trivially.
    if (round == 0) id = StoredComputerId(m_root);
    EXPECT_EQ(StoredComputerId(m_root), id) << round;
    fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  }
}

TEST_F(AgentWholeRun, ACryptographicLibraryThatCannotBeLoadedStopsWithReason33AndTheCause) {
  // The program under test loads no "default" provider when this file exists.
  std::ofstream(m_root + "/fail-crypto-library") << "";
  EXPECT_EQ(Run({}), 33);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Client shutdown (Failed to load libZLNcrypto shared library: the cryptographic library's "
                     "\"default\" provider could not be loaded"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Unhandled error"), std::string::npos) << log;
  EXPECT_EQ(log.find("Entering Service Loop."), std::string::npos) << log;
  // The stop has to come before registration, so the relay must have seen no attempt at all.
  EXPECT_TRUE(m_registration->Requests().empty()) << "the agent registered without a cryptographic library";
}

// An agent whose registration at start-up is refused runs unregistered under the id it kept; not
// having registered in this run, it neither polls the relay for commands nor asks for gathers.
TEST_F(AgentWholeRun, AnAgentWhoseRegistrationAtStartUpFailedDoesNotPollForCommands) {
  pid_t child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const id = StoredComputerId(m_root);
  ASSERT_FALSE(id.empty());
  ::kill(child, SIGTERM);
  ASSERT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  // Registered, start-up polled the relay.
  EXPECT_NE(ClientLog().find("PollForCommands: Requesting commands"), std::string::npos) << ClientLog();

  fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  // Changed between the runs, while no agent is running: the first run had to be accepted to
  // obtain the id that the second one keeps.
  m_registration->Configure([](test_relay::RegistrationRouteSettings& s) { s.status = "RelayRejectClient"; });
  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const log = ClientLog();
  // Only the part before the loop line is judged, so lines the loop writes later cannot affect the
  // result.
  std::string const startUp = log.substr(0, log.find("Entering Service Loop."));
  EXPECT_NE(startUp.find("RegisterOnce: Server rejects client."), std::string::npos) << log;
  // The first run logged this same text, so its absence here comes from the refusal and not from a
  // changed wording.
  EXPECT_EQ(startUp.find("PollForCommands: Requesting commands"), std::string::npos) << log;
  EXPECT_EQ(StoredComputerId(m_root), id);
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
}

// Client settings written into the program's preferences before it starts.
void StoreClientSettings(std::string const& root, std::vector<std::pair<std::string, std::string>> const& settings) {
  // The root is switched for the whole test process so that the stores write under the test's
  // folder. The inner block ends the stores' life before the root is switched back. Call this
  // before Launch, as the agent is meant to find the settings at its start.
  SystemRoot::Reset(root);
  {
    MacintoshPlatform::AgentSettingStores stores;
    for (auto const& [name, value] : settings)
      stores.Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
  SystemRoot::Reset("");
}

// With periodic archives on, the loop's first pass builds the archive of the file set and hands
// its data file to the upload buffer under its digest.
TEST_F(AgentWholeRun, TheLoopsArchiveStepSubmitsAnArchiveOfTheFileSets) {
  fs::create_directories(m_root + "/archived");
  std::ofstream(m_root + "/archived/notes.txt") << "archived content";
  StoreClientSettings(m_root, {{"_ZLNClient_ArchiveManager_OperatingMode", "1"},
                               {"_ZLNClient_ArchiveManager_FileSet-Notes", m_root + "/archived"}});
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const index = Data("/__ZLNData/__Global/Archive/Next/Index.txt");
  // The loop line is logged before the archive is built, so the index has to be polled for. The
  // loop also ends at the deadline, hence the assertion after it.
  auto const deadline = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(index) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(index)) << ClientLog();
  std::string const text = ReadAll(index);
  EXPECT_NE(text.find("FileSet-Notes: " + m_root + "/archived"), std::string::npos) << text;
  EXPECT_NE(text.find("Unique-ID: " + StoredComputerId(m_root)), std::string::npos) << text;
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  // Read after the agent has ended. The index alone shows that an archive was built; this setting
  // is taken as the sign that it was also submitted.
  std::string const plist = ReadAll(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  EXPECT_NE(plist.find("_ZLNClient_ArchiveManager_LastArchive"), std::string::npos) << "no archive was submitted";
}

}  // namespace
}  // namespace agent_daemon_run_test
