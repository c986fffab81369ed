// Faults on the agent's road from relay to report, each with the real program against the
// stand-in relay: what the agent does when the relay, its content or its own process fails.

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace road_faults {
namespace {

using agent_run::ReadAll;

constexpr char kGathered[] = "Successful Synchronization with site 'actionsite' (version 2)";

bool Requested(test_relay::TestRelay const& relay, std::string const& path) {
  for (test_relay::RecordedRequest const& request : relay.Requests())
    if (request.target.rfind(path, 0) == 0) return true;
  return false;
}

std::size_t Count(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Every file under the folder whose name is the given one.
std::vector<std::string> FilesNamed(std::string const& folder, std::string const& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->path().filename() == name) found.push_back(it->path().string());
  return found;
}

class RoadFault : public RoadScene {
 protected:
  // Waits at most the limit for a request whose target starts with the path.
  bool WaitForRequest(std::string const& path, std::chrono::seconds limit) const {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (Requested(*m_relay, path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The messages of a plain content file, signed by the owner.
  std::string ContentFile() const {
    return SignedByOwner(MessageFile({Part({"Content-Type: text/plain", "X-Corvane-Id: 30"}, "plain message")}));
  }
  static test_relay::Fault Slowly(test_relay::FaultKind kind, std::chrono::milliseconds pause) {
    test_relay::Fault fault;
    fault.kind = kind;
    fault.stall = pause;
    return fault;
  }
};

// ---- The relay goes away in the middle of a gather and comes back.

using RelayDownMidGather = RoadFault;

TEST_F(RelayDownMidGather, TheAgentGathersAgainWhenItIsBackAndKeepsNothingOfTheCutTransfer) {
  std::string const bytes = ContentFile();
  PublishActionFile(bytes);
  // The site's archive comes a byte every 20 ms, so that the relay stops while it is sent.
  m_relay->SetFault(m_site->fullSitePath, Slowly(test_relay::FaultKind::Trickle, std::chrono::milliseconds(20)));
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForRequest(m_site->fullSitePath, std::chrono::seconds(60))) << ClientLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m_relay->Stop();
  ASSERT_TRUE(WaitForLog(child, "FAILED to Synchronize", std::chrono::seconds(20))) << ClientLog();
  // Nothing of the cut transfer counts as the site's content.
  EXPECT_FALSE(fs::exists(SiteFolder() + "/" + kActionsFile));
  EXPECT_EQ(ClientLog().find(kGathered), std::string::npos) << ClientLog();

  // Back on the same port, the relay tells of its content as it does of new content.
  m_relay->ClearFaults();
  m_relay->Restart();
  NotifyNewContent();
  ASSERT_TRUE(WaitForLog(child, kGathered, std::chrono::seconds(30))) << ClientLog();
  EXPECT_EQ(ReadAll(SiteFolder() + "/" + kActionsFile), bytes);
  EXPECT_EQ(FilesNamed(Data("/__ZLNData"), "__TempUpdateFilename"), std::vector<std::string>{});
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  EXPECT_EQ(Count(ClientLog(), kGathered), 1u) << ClientLog();
}

// ---- SIGTERM while a gather waits on the relay.

struct StallCase {
  char const* name;
  bool onDirectory;
  test_relay::FaultKind kind;
};
void PrintTo(StallCase const& c, std::ostream* out) { *out << c.name; }

class SigtermDuringGather : public RoadFault, public ::testing::WithParamInterface<StallCase> {};

TEST_P(SigtermDuringGather, EndsTheAgentWithItsStopReasonWithinSeconds) {
  PublishActionFile(ContentFile());
  StallCase const& c = GetParam();
  std::string const path = c.onDirectory ? m_site->gatherPath : m_site->fullSitePath;
  // A stall of a minute, or a byte every two seconds: the gather is under way for the whole test.
  m_relay->SetFault(path, Slowly(c.kind, c.kind == test_relay::FaultKind::Stall ? std::chrono::milliseconds(60000)
                                                                                 : std::chrono::milliseconds(2000)));
  pid_t const child = Launch({});
  std::string const asked = c.onDirectory ? "/cgi-bin/znenterprise/ZLNGatherMirror.exe" : m_site->fullSitePath;
  ASSERT_TRUE(WaitForRequest(asked, std::chrono::seconds(60))) << ClientLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto const sent = Clock::now();
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0) << ClientLog();
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Client shutdown (Service manager stop request)"), std::string::npos) << log;
  EXPECT_EQ(log.find(kGathered), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(SiteFolder() + "/" + kActionsFile));
}

INSTANTIATE_TEST_SUITE_P(
    RoadFaults, SigtermDuringGather,
    ::testing::Values(StallCase{"DirectoryStalled", true, test_relay::FaultKind::Stall},
                      StallCase{"ArchiveTrickled", false, test_relay::FaultKind::Trickle}),
    [](::testing::TestParamInfo<StallCase> const& info) { return std::string(info.param.name); });

// ---- The relay's TLS certificate replaced by one of a foreign hierarchy.

class ForeignRelayCertificate : public RoadFault, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RoadFault::SetUp();
    if (HasFatalFailure()) return;
    // A relay that asks its agents to authenticate answers them over TLS on its one port.
    m_relay->AnswerTLSOnHttpPort();
    m_registration->Configure([](test_relay::RegistrationRouteSettings& settings) {
      settings.headers.emplace_back("x-zelnor-authenticating", "true");
    });
  }
};

TEST_P(ForeignRelayCertificate, MakesTheAgentRefuseToGatherOrPollThroughIt) {
  bool const foreign = GetParam();
  PublishActionFile(ContentFile());
  if (foreign) m_relay->PresentForeignCertificate();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Relay requires client authentication.", std::chrono::seconds(60))) << ClientLog();
  if (!foreign) {
    // The relay's own certificate: the agent gathers through it over TLS.
    ASSERT_TRUE(WaitForLog(child, kGathered, std::chrono::seconds(60))) << ClientLog();
  } else {
    ASSERT_TRUE(WaitForLog(child, "certificate: untrusted", std::chrono::seconds(60))) << ClientLog();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  std::string const log = ClientLog();
  bool gathered = false;
  bool polled = false;
  for (test_relay::RecordedRequest const& request : m_relay->Requests()) {
    if (request.target.find("ZLNGatherMirror.exe") != std::string::npos ||
        request.target.rfind("/archives/", 0) == 0) {
      gathered = true;
      EXPECT_TRUE(request.tls) << request.target;
    }
    if (request.target.find("RequestType=FetchCommands") != std::string::npos) polled = true;
  }
  EXPECT_EQ(gathered, !foreign) << log;
  EXPECT_EQ(polled, !foreign) << log;
  EXPECT_EQ(log.find(kGathered) != std::string::npos, !foreign) << log;
  EXPECT_EQ(fs::exists(SiteFolder() + "/" + kActionsFile), !foreign);
}

INSTANTIATE_TEST_SUITE_P(RoadFaults, ForeignRelayCertificate, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                           return std::string(info.param ? "Foreign" : "Own");
                         });

}  // namespace
}  // namespace road_faults

namespace road_faults {
namespace {

// ---- One byte of the signed action changed on the relay: its file list vouches for the changed
// bytes, so the gather takes them; the action's own signature no longer verifies.

using TamperedAction = RoadFault;

TEST_F(TamperedAction, NeverRunsAndIsRecordedAsFailingItsSignature) {
  std::string const script = "folder create made-by-tampered\r\n";
  std::string bytes = SignedByOwner(MessageFile({SourceMessage(), ActionMessage(31, SiteURL(), script)}));
  std::size_t const at = bytes.find("made-by-tampered");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 8] = 'T';
  PublishActionFile(bytes);
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Relevant - road action 31", std::chrono::seconds(60))) << ClientLog();
  ASSERT_TRUE(WaitForLog(child, "(action:31) action failed signature verification for Execution",
                         std::chrono::seconds(20)))
      << ClientLog();
  // Refused once, it is not looked at again.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  std::string const log = ClientLog();
  EXPECT_EQ(Count(log, "(action:31) action failed signature verification"), 1u) << log;
  EXPECT_EQ(log.find("(action:31) starting action"), std::string::npos) << log;
  EXPECT_EQ(log.find("Command succeeded"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(SiteFolder() + "/made-by-Tampered"));
  EXPECT_FALSE(fs::exists(SiteFolder() + "/made-by-tampered"));
  EXPECT_EQ(ReadAll(SiteFolder() + "/" + kActionsFile), bytes);
}

}  // namespace
}  // namespace road_faults

namespace road_faults {
namespace {

// ---- A download whose bytes differ from the hash the action names.

class DownloadHash : public RoadFault, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadHash, OnlyBytesThatMatchReachTheActionFolder) {
  bool const matching = GetParam();
  std::string const expected(5000, 'x');
  std::string served = expected;
  if (!matching) served[100] = 'y';
  PublishActions({ActionMessage(31, SiteURL(),
                                ServeDownload(31, "tool.bin", served, expected) + "folder create made-by-download\r\n",
                                "not exists folder \"" + SiteFolder() + "/made-by-download\"")});
  WriteSettings();
  pid_t const child = Launch({});
  if (matching) {
    ASSERT_TRUE(WaitForLog(child, "Command succeeded folder create made-by-download", std::chrono::seconds(90)))
        << ClientLog();
    // Its folder made, the action is no longer relevant: it ran once.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Count(ClientLog(), "(action:31) starting action"), 1u) << ClientLog();
  } else {
    ASSERT_TRUE(WaitForLog(child, "(action:31) Download attempt failed due to hash mismatch", std::chrono::seconds(90)))
        << ClientLog();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  std::string const log = ClientLog();
  EXPECT_EQ(log.find("(action:31) starting action") != std::string::npos, matching) << log;
  EXPECT_EQ(fs::is_directory(SiteFolder() + "/made-by-download"), matching);
  // The action folder's download holds the named bytes, or nothing.
  std::string const placed = SiteFolder() + "/__Download/tool.bin";
  if (matching && fs::exists(placed)) EXPECT_EQ(ReadAll(placed), expected);
  if (!matching) EXPECT_FALSE(fs::exists(placed));
  for (std::string const& path : FilesNamed(SiteFolder(), "tool.bin")) EXPECT_NE(ReadAll(path), served) << path;
  EXPECT_EQ(log.find("hash mismatch") != std::string::npos, !matching) << log;
}

INSTANTIATE_TEST_SUITE_P(RoadFaults, DownloadHash, ::testing::Bool(), [](::testing::TestParamInfo<bool> const& info) {
  return std::string(info.param ? "Matching" : "Changed");
});

}  // namespace
}  // namespace road_faults

namespace road_faults {
namespace {

// ---- kill -9 of the agent while its action runs and while its download comes, then a restart.

struct KillCase {
  char const* name;
  bool duringDownload;
  // SIGKILL leaves the run recorded as begun; SIGTERM stops it and records it as interrupted.
  int signal;
};
void PrintTo(KillCase const& c, std::ostream* out) { *out << c.name; }

class KillDuring : public RoadFault, public ::testing::WithParamInterface<KillCase> {
 protected:
  std::string Runs() const { return m_root + "/runs"; }
  std::size_t RunCount() const { return Count(ReadAll(Runs()), "run\n"); }
  bool WaitFor(std::function<bool()> const& done, std::chrono::seconds limit) const {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_P(KillDuring, TheRestartedAgentCompletesTheActionOnceWithItsStoresLoaded) {
  KillCase const& c = GetParam();
  // The downloaded step records its run and then takes four seconds; the action makes its
  // "done" folder before the step, so that it is no longer relevant once it started.
  std::string const step = "#!/bin/sh\necho run >> '" + Runs() + "'\nsleep 4\n";
  std::string const done = SiteFolder() + "/done";
  PublishActions({ActionMessage(31, SiteURL(),
                                ServeDownload(31, "step.sh", step, step) + "folder create done\r\nwait /bin/sh __Download/step.sh\r\n",
                                "not exists folder \"" + done + "\"")});
  if (c.duringDownload) {
    test_relay::DownloadFault slow;
    slow.bytesPerSecond = 4;
    slow.times = 1;
    m_relay->Downloads().SetFault("/mirror/31/1", slow);
  }
  WriteSettings();
  pid_t child = Launch({});
  if (c.duringDownload) {
    ASSERT_TRUE(WaitFor([&] { return !m_relay->Downloads().Requests("/mirror/31/1").empty(); }, std::chrono::seconds(90)))
        << ClientLog();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(RunCount(), 0u);
  } else {
    ASSERT_TRUE(WaitFor([&] { return RunCount() == 1; }, std::chrono::seconds(90))) << ClientLog();
  }
  ::kill(child, c.signal);
  int const status = Wait(child, std::chrono::seconds(10));
  if (c.signal == SIGTERM) EXPECT_EQ(status, 0) << ClientLog();
  std::string const before = ClientLog();
  fs::remove_all(Data("/__ZLNData/__Global/Logs"));

  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  if (c.duringDownload) {
    // The download comes again, its hash checked, and the action runs.
    ASSERT_TRUE(WaitFor([&] { return RunCount() == 1; }, std::chrono::seconds(90))) << ClientLog();
    EXPECT_EQ(ReadAll(SiteFolder() + "/__Download/step.sh"), step);
    ASSERT_TRUE(WaitForLog(child, "(action:31) ending action", std::chrono::seconds(30))) << ClientLog();
  } else {
    // The run the kill cut off is not run again: its folder made, the action is no longer
    // relevant. A stop recorded the run as interrupted (and saved the relevance it had found
    // by then), and the restarted agent completes it at start.
    std::string const seen =
        c.signal == SIGTERM ? "(action:31) ending action (client restarted)" : "Not Relevant - road action 31";
    ASSERT_TRUE(WaitForLog(child, seen, std::chrono::seconds(60))) << before << "\n----\n" << ClientLog();
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0);
  std::string const log = ClientLog();
  EXPECT_EQ(RunCount(), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) ending action (client restarted)"), c.signal == SIGTERM ? 1u : 0u) << log;
  EXPECT_EQ(Count(log, "(action:31) ending action"), c.duringDownload || c.signal == SIGTERM ? 1u : 0u) << log;
  EXPECT_EQ(Count(log, "(action:31) starting action"), c.duringDownload ? 1u : 0u) << log;
  EXPECT_TRUE(fs::is_directory(done));
  // The stores loaded: no damaged record, and the action history opened.
  EXPECT_EQ(log.find("InvalidCRC"), std::string::npos) << log;
  EXPECT_EQ(log.find("Action history could not be checked"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_regular_file(Data("/__ZLNData/__Global/ActionHistory.db")));
  std::string const options = ReadAll(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  std::size_t const active = options.find("<key>LastActiveActionId</key>");
  ASSERT_NE(active, std::string::npos);
  EXPECT_EQ(options.substr(options.find("<string>", active), 10), "<string>0<") << "no action is left marked running";
}

INSTANTIATE_TEST_SUITE_P(RoadFaults, KillDuring,
                         ::testing::Values(KillCase{"TheAction", false, SIGKILL}, KillCase{"TheDownload", true, SIGKILL},
                                           KillCase{"TheActionStopped", false, SIGTERM}),
                         [](::testing::TestParamInfo<KillCase> const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace road_faults

namespace road_faults {
namespace {

// ---- An action whose relevance stays true after its run: it completes once, not every pass.

class RelevantAfterItsRun : public RoadFault {
 protected:
  std::string Runs() const { return m_root + "/runs"; }
  std::size_t RunCount() const { return Count(ReadAll(Runs()), "run\n"); }
};

TEST_F(RelevantAfterItsRun, RunsOnceAndIsNotTakenAgain) {
  std::string const step = "#!/bin/sh\necho run >> '" + Runs() + "'\n";
  PublishActions({ActionMessage(31, SiteURL(), ServeDownload(31, "step.sh", step, step) + "wait /bin/sh __Download/step.sh\r\n")});
  WriteSettings();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "(action:31) ending action", std::chrono::seconds(90))) << ClientLog();
  // Many passes later, and after the report the completion asked for.
  ASSERT_TRUE(WaitForLog(child, "Report posted successfully", std::chrono::seconds(30))) << ClientLog();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0);
  std::string const log = ClientLog();
  EXPECT_EQ(RunCount(), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) starting action"), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) ending action"), 1u) << log;
}

}  // namespace
}  // namespace road_faults
