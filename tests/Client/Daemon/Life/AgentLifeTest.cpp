// The agent's life over new site versions, stops and restarts: the real program against the
// stand-in relay, read from what the relay receives (the reports) and what the agent leaves (its
// client log, the files its actions write). Every wait is bounded and waits for a condition.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Files/AgentInstallation.h"
#include "tests/Client/Daemon/Faults/RoadScene.h"
#include "tests/PromptBound.h"
#include "tests/support/Relay/CertificateRoutes.h"
#include "tests/support/Relay/RelayNotify.h"
#include "tests/support/Road/RoadRelay.h"

namespace agent_life {
namespace {

using agent_run::ReadAll;
using road_faults::ActionMessage;
using road_faults::Part;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::size_t Count(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The state analysis of an action: the action's state text under the action's id, as a relay's
// console reads it.
std::string StateAnalysis(std::uint64_t actionId) {
  std::uint64_t const id = actionId | 0x80000000u;
  return Part({"Content-Type: application/x-Zelnor-ItClient-Analysis", "X-Corvane-Id: " + std::to_string(id),
               "Subject: the state of action " + std::to_string(actionId), "X-Relevant-When: true"},
              "q" + std::to_string(actionId) + ": action " + std::to_string(actionId) + " as string\r\n");
}

class AgentLife : public road_faults::RoadScene {
 protected:
  bool WaitFor(std::function<bool()> const& done, std::chrono::milliseconds limit) const {
    auto const deadline = road_faults::Clock::now() + limit;
    while (road_faults::Clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  // A script the actions run through "wait /bin/sh": its text in a file of the test root.
  std::string Script(std::string const& name, std::string const& text) const {
    std::string const path = m_root + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << text;
    return path;
  }
  std::size_t Lines(std::string const& name) const { return Count(ReadAll(m_root + "/" + name), "\n"); }
  // The key exchange answered over TLS on the relay's one port, as a relay answers it: the
  // agent signs its reports with the certificate it was issued.
  void AnswerKeyExchange() {
    m_relay->AnswerTLSOnHttpPort();
    m_authority = m_relay->PKI().MakeClientAuthority(4100);
    m_certificates = std::make_unique<test_relay::CertificateRoutes>(*m_relay, m_authority, nullptr);
  }
  // The reports the relay received, read as the relay reads them (a signed one only when its
  // signature verifies).
  std::vector<road::RoadReport> Reports() const {
    std::vector<road::RoadReport> reports;
    for (test_relay::RecordedRequest const& post : m_reports->Posts())
      reports.push_back(m_certificates == nullptr
                            ? road::ReadReport(post.body, {}, nullptr, nullptr)
                            : road::ReadReport(post.body, m_certificates->Issued(), m_authority.certificate.Get(),
                                               m_relay->PKI().Root().certificate.Get()));
    return reports;
  }
  void TearDown() override {
    m_certificates.reset();
    RoadScene::TearDown();
  }
  test_relay::Identity m_authority;
  std::unique_ptr<test_relay::CertificateRoutes> m_certificates;
  // The latest state line of the action the relay received ("41: :...:ec=3:..."); empty if none.
  std::string StateLine(std::uint64_t actionId) const {
    std::vector<road::RoadReport> const reports = Reports();
    std::string const head = std::to_string(actionId) + ": :";
    for (auto report = reports.rbegin(); report != reports.rend(); ++report)
      for (std::string const& result : report->results)
        if (result.rfind(head, 0) == 0) return result;
    return {};
  }
  int StopAgent(pid_t child, std::chrono::milliseconds limit) {
    ::kill(child, SIGTERM);
    return Wait(child, limit);
  }
};

// ---- A completed action is done: the same signed action served again in new versions of its
// site, each signed anew, does not run again. Each version also carries an action of a higher id
// that makes a folder: the walk of the relevant actions, in the order of their ids, has looked at
// the served action again once that folder is there.

using CompletedAction = AgentLife;

TEST_F(CompletedAction, RunsOnceWhenTheSameSignedActionIsServedAgainInNewVersions) {
  std::string const runs = Script("run.sh", "echo run >> '" + m_root + "/runs'\n");
  std::string const action = ActionMessage(31, SiteURL(), "wait /bin/sh " + runs + "\r\n");
  // Served with the action, or without it (the relay took it back), then with it again.
  auto const publish = [&](std::uint64_t marker) {
    std::vector<std::string> messages{
        ActionMessage(marker, SiteURL(), "folder create marker" + std::to_string(marker) + "\r\n")};
    if (marker != 51) messages.insert(messages.begin(), action);
    PublishActions(messages);
  };
  publish(50);
  WriteSettings();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker50") && Lines("runs") == 1; }, 90s))
      << ClientLog();
  for (std::uint64_t const marker : {51u, 52u, 53u}) {
    publish(marker);
    NotifyNewContent();
    ASSERT_TRUE(WaitForLog(child, "Successful Synchronization with site 'actionsite' (version " +
                                      std::to_string(m_site->version) + ")",
                           60s))
        << ClientLog();
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker" + std::to_string(marker)); }, 60s))
        << ClientLog();
  }
  EXPECT_EQ(StopAgent(child, 10s), 0);
  std::string const log = ClientLog();
  EXPECT_EQ(Lines("runs"), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) starting action"), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) ending action"), 1u) << log;
  for (std::uint64_t const marker : {50u, 51u, 52u, 53u})
    EXPECT_EQ(Count(log, "(action:" + std::to_string(marker) + ") starting action"), 1u) << marker << "\n" << log;
}

// ---- The outcome of a run cut by a stop: the run's last "wait" exit code and whether it was
// complete are recorded when the agent stops, and the completion at the next start reads them.

using InterruptedRun = AgentLife;

TEST_F(InterruptedRun, EndsAfterTheRestartWithTheExitCodeAndStateOfThatRun) {
  std::string const first = Script("first.sh", "exit 3\n");
  // Started, it waits (at most a minute) until the test lets it end, with status 0.
  std::string const second =
      Script("second.sh", "echo started >> '" + m_root + "/second'\nn=0\nwhile [ ! -e '" + m_root +
                              "/release' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\nexit 0\n");
  PublishActions({ActionMessage(41, SiteURL(), "wait /bin/sh " + first + "\r\nwait /bin/sh " + second + "\r\n"),
                  StateAnalysis(41)});
  WriteSettings();
  pid_t child = Launch({});
  ASSERT_TRUE(WaitFor([&] { return Lines("second") == 1; }, 90s)) << ClientLog();
  auto const stopping = road_faults::Clock::now();
  EXPECT_EQ(StopAgent(child, 10s), 0);
  EXPECT_LT(road_faults::Clock::now() - stopping, zln_test::PromptBound(2s));
  std::ofstream(m_root + "/release") << "go";
  std::size_t const postsBefore = m_reports->Posts().size();
  std::size_t const requestsBefore = m_relay->Requests().size();

  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "(action:41) ending action (client restarted)", 60s)) << ClientLog();
  // The report after the completion tells the relay the run's end: failed (cut before its end),
  // with the exit code of its last finished "wait".
  ASSERT_TRUE(WaitFor(
      [&] {
        return m_reports->Posts().size() > postsBefore && StateLine(41).find(":ec=3:") != std::string::npos;
      },
      60s))
      << StateLine(41) << "\n" << ClientLog();
  EXPECT_EQ(StopAgent(child, 10s), 0);
  std::string const state = StateLine(41);
  EXPECT_NE(state.find(":ec=3:"), std::string::npos) << state;
  EXPECT_NE(state.find(":s=Failed:"), std::string::npos) << state;
  std::string const log = ClientLog();
  EXPECT_EQ(Count(log, "(action:41) starting action"), 1u) << log;
  EXPECT_EQ(Lines("second"), 1u) << "the cut run is not run again\n" << log;
  // The restarted agent holds the version the relay serves: it asks for the site's directory
  // and takes nothing more of the site.
  std::vector<test_relay::RecordedRequest> const requests = m_relay->Requests();
  bool directory = false;
  for (std::size_t at = requestsBefore; at < requests.size(); ++at) {
    directory = directory || requests[at].target.rfind("/cgi-bin/znenterprise/ZLNGatherMirror.exe", 0) == 0;
    EXPECT_NE(requests[at].target.rfind("/archives/", 0), 0u) << requests[at].target;
    EXPECT_NE(requests[at].target.rfind("/content/", 0), 0u) << requests[at].target;
  }
  EXPECT_TRUE(directory);
}

}  // namespace
}  // namespace agent_life

namespace agent_life {
namespace {

// ---- Kills over the road: kill -9 and SIGTERM at points found by watching the agent's log and
// the relay's requests (registration, the site's directory and archive under way, the gather
// done, the action relevant, its download under way, its program running, its end, a report
// under way), three actions in three versions of the action site, each restart checked as it
// comes and the whole at the end.

class Kills : public AgentLife {
 protected:
  std::string Runs(std::uint64_t id) const { return "runs" + std::to_string(id); }
  std::string Release(std::uint64_t id) const { return m_root + "/release" + std::to_string(id); }
  // The step an action's download holds: it records its run, then waits (at most a minute)
  // until the test releases it.
  std::string Step(std::uint64_t id) const {
    return "#!/bin/sh\necho run >> '" + m_root + "/" + Runs(id) + "'\nn=0\nwhile [ ! -e '" + Release(id) +
           "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n";
  }
  std::string Done(std::uint64_t id) const { return SiteFolder() + "/done" + std::to_string(id); }
  // A new version with one more action: it makes its "done" folder (it is relevant until then),
  // writes a setting and runs its downloaded step; the state analyses of every action so far.
  void PublishAction(std::uint64_t id) {
    m_actions.push_back(id);
    std::vector<std::string> messages;
    for (std::uint64_t const action : m_actions) {
      std::string const name = "step" + std::to_string(action) + ".sh";
      std::string const script = ServeDownload(action, name, Step(action), Step(action)) + "folder create done" +
                                 std::to_string(action) + "\r\nsetting \"Life" + std::to_string(action) +
                                 "\"=\"yes\" on \"{now}\" for client\r\nwait /bin/sh __Download/" + name + "\r\n";
      messages.push_back(ActionMessage(action, SiteURL(), script, "not exists folder \"" + Done(action) + "\""));
      messages.push_back(StateAnalysis(action));
    }
    PublishActions(messages);
  }

  // Waits for the point, sends the signal, waits for the end, lifts the relay's fault (when
  // given) and starts the agent again, up to its service loop. A SIGTERM ends the agent within
  // 2 s with status 0.
  void KillAt(std::string const& point, int signal, std::function<bool()> const& reached,
              std::function<void()> const& beforeRestart = {}) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(WaitFor(reached, 60s)) << "the point \"" << point << "\" was not reached\n" << ClientLog();
    auto const sent = road_faults::Clock::now();
    ::kill(m_child, signal);
    int const status = Wait(m_child, 10s);
    if (signal == SIGTERM) {
      EXPECT_EQ(status, 0) << point;
      EXPECT_LT(road_faults::Clock::now() - sent, zln_test::PromptBound(2s)) << point;
    }
    ++m_kills;
    if (beforeRestart) beforeRestart();
    m_logBefore = ClientLog().size();
    m_requestsBefore = m_relay->Requests().size();
    m_child = Launch({});
    ASSERT_TRUE(WaitFor([&] { return NewLog().find("Entering Service Loop.") != std::string::npos; }, 60s))
        << "no service loop after \"" << point << "\"\n" << NewLog() << ReadAll(m_root + "/out");
    std::string const log = NewLog();
    // Every store loaded.
    EXPECT_EQ(log.find("InvalidCRC"), std::string::npos) << point << "\n" << log;
    EXPECT_EQ(log.find("Action history could not be checked"), std::string::npos) << point << "\n" << log;
    EXPECT_EQ(log.find("Action history is corrupted"), std::string::npos) << point << "\n" << log;
  }
  std::string NewLog() const {
    std::string const log = ClientLog();
    return log.size() > m_logBefore ? log.substr(m_logBefore) : std::string();
  }
  bool Asked(std::string const& path) const {
    std::vector<test_relay::RecordedRequest> const requests = m_relay->Requests();
    for (std::size_t at = m_requestsBefore; at < requests.size(); ++at)
      if (requests[at].target.rfind(path, 0) == 0) return true;
    return false;
  }
  bool Synchronized(std::uint32_t version) const {
    return NewLog().find("Successful Synchronization with site 'actionsite' (version " + std::to_string(version) +
                         ")") != std::string::npos;
  }
  // The reports' latest state line of the action tells of its run.
  bool ReportedRun(std::uint64_t id) const { return StateLine(id).find(":fac=1:") != std::string::npos; }

  pid_t m_child = -1;
  int m_kills = 0;
  std::size_t m_logBefore = 0;
  std::size_t m_requestsBefore = 0;
  std::vector<std::uint64_t> m_actions;
};

TEST_F(Kills, AtTwentyPointsOverTheRoadLoseNothingAndRepeatNothing) {
  struct Cycle {
    std::uint64_t action;
    int signal;
    // The run is cut while its program runs; otherwise it ends and the kill follows its end.
    bool cutTheRun;
  };
  // An action's download goes at four bytes a second from its publication until the kill while
  // it is under way: no start before that kill, however late a loaded machine delivers a kill,
  // can take the whole file before the start that is to be cut in its download.
  auto const slowDownload = [&](std::uint64_t action) {
    test_relay::DownloadFault slow;
    slow.bytesPerSecond = 4;
    m_relay->Downloads().SetFault("/mirror/" + std::to_string(action) + "/1", slow);
  };
  // The first version is there before the first start: until a gather of it succeeds, every
  // start gathers it again by itself; each later version is found by the next start.
  PublishAction(31);
  slowDownload(31);
  AnswerKeyExchange();
  // A report as soon as something changed.
  WriteSettings(road::QuickRoadSettings()["Client"]);
  m_child = Launch({});
  KillAt("registration", SIGKILL, [&] { return !m_registration->Requests().empty(); });
  if (HasFatalFailure()) return;
  // The site's directory under way.
  m_relay->SetFault(m_site->gatherPath, {test_relay::FaultKind::Stall, 60000ms});
  KillAt("the first directory", SIGKILL, [&] { return Asked("/cgi-bin/znenterprise/ZLNGatherMirror.exe"); },
         [&] { m_relay->ClearFaults(); });
  if (HasFatalFailure()) return;
  // The archive under way, a byte every two seconds.
  m_relay->SetFault(m_site->fullSitePath, {test_relay::FaultKind::Trickle, 2000ms});
  KillAt("the first archive", SIGKILL, [&] { return Asked(m_site->fullSitePath); }, [&] { m_relay->ClearFaults(); });
  if (HasFatalFailure()) return;

  bool first = true;
  for (Cycle const& c : {Cycle{31, SIGKILL, true}, Cycle{32, SIGTERM, true}, Cycle{33, SIGKILL, false},
                         Cycle{34, SIGTERM, false}}) {
    std::string const id = std::to_string(c.action);
    SCOPED_TRACE("action " + id);
    if (!first) {
      // Idle, a new version published: the next start finds it.
      PublishAction(c.action);
      slowDownload(c.action);
      KillAt("idle", c.signal, [] { return true; });
      if (HasFatalFailure()) return;
    }
    // The download requests made before a start: the kill of the download waits for one of the
    // start after the last kill (one the cut start made does not count). They are counted before
    // that start is launched: a start may ask as soon as it runs, before the test looks.
    std::size_t downloads = 0;
    auto const countDownloads = [&] { downloads = m_relay->Downloads().Requests("/mirror/" + id + "/1").size(); };
    // The gather done: the evaluation of the new version begins.
    KillAt("the gather of version " + std::to_string(m_site->version), c.signal,
           [&] { return Synchronized(m_site->version); }, countDownloads);
    if (HasFatalFailure()) return;
    // The action relevant, its download under way at four bytes a second (in the start the
    // relevance kill cuts, and in the next one).
    if (!first) {
      // Found relevant in this start (the line, not "Not Relevant - ..."), or, when the cut
      // start had found it so, taken on towards its download.
      KillAt("the action relevant", c.signal, [&] {
        std::string const log = NewLog();
        return log.find("   Relevant - road action " + id + " ") != std::string::npos ||
               log.find("(action:" + id + ") Action signature verified for Downloads") != std::string::npos;
      }, countDownloads);
      if (HasFatalFailure()) return;
    }
    KillAt(
        "the download", c.signal,
        [&] { return m_relay->Downloads().Requests("/mirror/" + id + "/1").size() > downloads; },
        [&] { m_relay->Downloads().ClearFaults(); });
    if (HasFatalFailure()) return;
    // From the next start the relay takes the reports and does not answer them, until the kill
    // of a report under way.
    std::size_t posts = 0;
    auto const stallReports = [&] {
      m_reports->SetFault(test_relay::ReportFault::Stall);
      posts = m_reports->Posts().size();
    };
    // A run that ended may have had its end reported before the kill that follows the end: the
    // restart then owes no report, and there is none under way to cut.
    bool endReported = false;
    if (c.cutTheRun) {
      KillAt("the program running", c.signal, [&] { return Lines(Runs(c.action)) == 1; }, stallReports);
      if (HasFatalFailure()) return;
      std::ofstream(Release(c.action)) << "go";
    } else {
      std::ofstream(Release(c.action)) << "go";
      KillAt("the action's end", c.signal,
             [&] { return ClientLog().find("(action:" + id + ") ending action") != std::string::npos; },
             [&] {
               endReported = StateLine(c.action).find(":ec=") != std::string::npos;
               if (!endReported) stallReports();
             });
      if (HasFatalFailure()) return;
    }
    if (!endReported) {
      KillAt("a report post", c.signal, [&] { return m_reports->Posts().size() > posts; },
             [&] { m_reports->SetFault(test_relay::ReportFault::None); });
      if (HasFatalFailure()) return;
    }
    // The results of the cut cycle reach the relay once the agent is back.
    EXPECT_TRUE(WaitFor([&] { return ReportedRun(c.action); }, 60s)) << StateLine(c.action) << "\n" << NewLog();
    first = false;
  }
  ::kill(m_child, SIGTERM);
  EXPECT_EQ(Wait(m_child, 10s), 0);
  EXPECT_GE(m_kills, 20);

  std::string const log = ClientLog();
  for (std::uint64_t const action : m_actions) {
    std::string const id = std::to_string(action);
    // Each ran once; the run a SIGTERM cut ended at the next start as a run the restart cut.
    EXPECT_EQ(Lines(Runs(action)), 1u) << id << "\n" << log;
    EXPECT_EQ(Count(log, "(action:" + id + ") starting action"), 1u) << id << "\n" << log;
    EXPECT_TRUE(fs::is_directory(Done(action))) << id;
    // The downloaded bytes are those the hash names.
    std::string const downloaded = SiteFolder() + "/__Download/step" + id + ".sh";
    if (fs::exists(downloaded)) EXPECT_EQ(ReadAll(downloaded), Step(action)) << id;
  }
  // A run ended once; the one a stop cut at the next start. A kill after a run's end but before
  // the end was kept completes it again at the next start, from the same outcome.
  auto const endings = [&](std::uint64_t action, bool restarted) {
    std::string const line = "(action:" + std::to_string(action) + ") ending action";
    std::size_t const afterRestart = Count(log, line + " (client restarted)");
    return restarted ? afterRestart : Count(log, line) - afterRestart;
  };
  EXPECT_EQ(endings(32, true), 1u) << log;
  EXPECT_EQ(endings(32, false), 0u) << log;
  for (std::uint64_t const action : {33u, 34u}) {
    EXPECT_EQ(endings(action, false), 1u) << action << "\n" << log;
    EXPECT_LE(endings(action, true), 1u) << action << "\n" << log;
  }
  // The relay heard every run's end: those that ended ran to it, with the exit code of their
  // last "wait".
  for (std::uint64_t const action : {33u, 34u}) {
    std::string const state = StateLine(action);
    EXPECT_NE(state.find(":s=Executed:"), std::string::npos) << state;
    EXPECT_NE(state.find(":ec=0:"), std::string::npos) << state;
  }
  EXPECT_EQ(log.find("hash mismatch"), std::string::npos) << log;
  // Once the agent held a version, every directory request names it: no start gathers from the
  // empty version.
  bool held = false;
  for (test_relay::RecordedRequest const& request : m_relay->Requests()) {
    if (request.target.rfind("/cgi-bin/znenterprise/ZLNGatherMirror.exe", 0) != 0 ||
        request.target.find("url=" + SiteURL() + "&") == std::string::npos)
      continue;
    std::string const version = request.Header("x_zelnor_client_site_version");
    if (!version.empty() && version != "0") held = true;
    if (held) EXPECT_TRUE(!version.empty() && version != "0") << request.target;
  }
  EXPECT_TRUE(held);
  std::string const options = ReadAll(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  for (std::uint64_t const action : {31u, 33u, 34u})
    EXPECT_NE(options.find("<key>Life" + std::to_string(action) + "</key>"), std::string::npos) << options;
}

}  // namespace
}  // namespace agent_life

namespace agent_life {
namespace {

// ---- SIGTERM while the agent exchanges keys with its relay ends it within 2 s: a relay that
// takes the exchange over TLS and never answers, and one whose port does not speak TLS at all
// (the handshake waits for an answer that does not come).

class KeyExchangeStop : public AgentLife, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyExchangeStop, EndsTheAgentWithinTwoSeconds) {
  bool const tls = GetParam();
  std::unique_ptr<test_relay::CertificateRoutes> certificates;
  test_relay::Identity const authority = m_relay->PKI().MakeClientAuthority(4100);
  if (tls) {
    m_relay->AnswerTLSOnHttpPort();
    certificates = std::make_unique<test_relay::CertificateRoutes>(*m_relay, authority, nullptr);
    certificates->SetFault("/key-exchange", test_relay::CertificateFault::Hang);
  }
  WriteSettings();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!tls) return ClientLog().find("Relay does not require authentication.") != std::string::npos;
        for (test_relay::RecordedRequest const& request : m_relay->Requests())
          if (request.target.rfind("/key-exchange", 0) == 0) return true;
        return false;
      },
      60s))
      << ClientLog();
  auto const sent = road_faults::Clock::now();
  EXPECT_EQ(StopAgent(child, 20s), 0) << ClientLog();
  EXPECT_LT(road_faults::Clock::now() - sent, zln_test::PromptBound(2s)) << ClientLog();
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Client shutdown (Service manager stop request)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Completed automatic client authentication key exchange."), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Life, KeyExchangeStop, ::testing::Bool(), [](::testing::TestParamInfo<bool> const& info) {
  return std::string(info.param ? "TlsRelayHangs" : "PortWithoutTls");
});

}  // namespace
}  // namespace agent_life

namespace agent_life {
namespace {

// ---- A restarted agent hears the relay: a new version it is told of after its restart is
// gathered.

using RestartedAgent = AgentLife;

TEST_F(RestartedAgent, GathersTheNewVersionTheRelayTellsItOf) {
  PublishActions({ActionMessage(61, SiteURL(), "folder create marker61\r\n")});
  WriteSettings();
  pid_t child = Launch({});
  ASSERT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker61"); }, 90s)) << ClientLog();
  EXPECT_EQ(StopAgent(child, 10s), 0);
  std::size_t const logBefore = ClientLog().size();
  child = Launch({});
  ASSERT_TRUE(WaitFor([&] { return ClientLog().find("Entering Service Loop.", logBefore) != std::string::npos; }, 60s))
      << ClientLog();
  PublishActions({ActionMessage(62, SiteURL(), "folder create marker62\r\n")});
  NotifyNewContent();
  EXPECT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker62"); }, 60s))
      << ClientLog().substr(logBefore);
  EXPECT_EQ(StopAgent(child, 10s), 0);
}

// ---- Settings reach their readers while the agent runs: an action sets one setting at a time,
// and the worker that reads it behaves as the new value says, as the relay sees it, without a
// restart. The relay setting, which moves every worker to another relay, has a test of its own
// (RelayFailover). The upload manager's settings are read only when the manager is resumed after
// one of the pauses its relay or credentials cause (the relay fail-over test resumes one), so no
// row here changes them.

using SettingsReachReaders = AgentLife;

// The relay's on-demand query command on behalf of an operator: the datagram form that carries a
// second number, the operator's.
bool NotifyOperatorQuery(std::uint16_t port, std::uint32_t sequence, std::uint32_t queryId, std::uint32_t operatorId) {
  std::string datagram = "ZLN11";
  for (std::uint32_t const value : {sequence, 23u, queryId, operatorId})
    for (int shift = 24; shift >= 0; shift -= 8) datagram += char((value >> shift) & 0xFF);
  datagram += "DONE";
  int const socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (socket < 0) return false;
  sockaddr_in const address = test_relay::LoopbackAddress(port);
  ssize_t const sent =
      ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&address), sizeof address);
  ::close(socket);
  return sent == ssize_t(datagram.size());
}

// Whether the agent takes a TCP connection on the port of loopback.
bool TakesConnections(std::uint16_t port) {
  int const socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return false;
  sockaddr_in const address = test_relay::LoopbackAddress(port);
  bool const taken = ::connect(socket, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
  ::close(socket);
  return taken;
}

// The processor time the process has used so far (user and system, of all its threads), as
// an operator's process list shows it; negative when it cannot be read.
double ProcessorSeconds(pid_t child) {
  std::string const stat = ReadAll("/proc/" + std::to_string(child) + "/stat");
  // The fields after the program's name, which ends with the last parenthesis: the state is the
  // third field, the user and system times the 14th and 15th.
  std::size_t const name = stat.rfind(')');
  if (name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) system = std::stoull(field);
  }
  if (!fields) return -1;
  return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The outside scanner's upload of a file, on the agent's local socket: the answer's "Result"
// header ("0" built, "2" refused while busy or cooling down), empty when no answer came within
// ten seconds.
std::string ScannerUpload(std::string const& socketPath, std::string const& file) {
  std::string const body = R"({"path":")" + file + R"(","fileset":"life","transient":false,"app":"life"})";
  std::string const request = "POST /scanner/upload HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  int const socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (socket < 0) return {};
  timeval const limit{10, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(socket, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0 &&
      ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[4096];
    for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(got));
  }
  ::close(socket);
  std::size_t const at = answer.find("\r\nResult: ");
  if (at == std::string::npos) return {};
  return answer.substr(at + 10, answer.find("\r\n", at + 10) - (at + 10));
}

TEST_F(SettingsReachReaders, EachSettingAnActionSetsTakesEffectWithoutARestart) {
  // Reports an hour apart at most, until a row changes it; only an action's end, which forces
  // its report, is reported before.
  // Evaluation at idle speed works 100 ms for every 10 ms of sleep (the agent idles at that
  // speed between actions), until a row changes it.
  // A minute between two scanner builds, until a row changes it. The scanner's budget charges a
  // build with the processor time of the whole process since its last pause: at one part of
  // sleep for 500 of work, no build sleeps for long.
  WriteSettings({{"_ZLNClient_Report_MinimumInterval", "3600"},
                 {"_ZLNClient_Resource_WorkIdle", "100"},
                 {"_ZLNClient_Resource_SleepIdle", "10"},
                 {"_ZLNClient_Scanner_CoolDown", "60000"},
                 {"_ZLNClient_Scanner_WorkTime", "500"},
                 {"_ZLNClient_Scanner_SleepTime", "1"}});
  // The agent serves peers over HTTPS with the certificate its relay issues it; an outside scanner
  // is installed.
  AnswerKeyExchange();
  fs::create_directories(Data("/tools/scanner"));
  fs::create_directories(m_root + "/private/var/run");
  std::string const scannerSocket = m_root + "/private/var/run/znclienthttpipc.sock";
  std::string const scanned = m_root + "/scanned.txt";
  std::ofstream(scanned) << "scanned\n";
  // A message relevant once the flag file exists, as content that watches the machine.
  std::string const flag = m_root + "/pacing-flag";
  std::string const busy = m_root + "/busy-flag";
  std::vector<std::string> messages{
      ActionMessage(60, SiteURL(), "// first\r\n", "false"),
      Part({"Content-Type: text/plain", "X-Corvane-Id: 80", "Subject: the flag",
            "X-Relevant-When: exists file \"" + flag + "\""},
           "watched"),
      // Content that keeps evaluation busy once its flag file exists: each evaluation counts
      // through three million numbers, and "now" makes every cycle evaluate it anew.
      Part({"Content-Type: text/plain", "X-Corvane-Id: 81", "Subject: busy evaluation",
            "X-Relevant-When: exists file \"" + busy + "\" and exists now and number of integers in (1, 3000000) "
            "whose (it mod 7 = 8) = 0"},
           "busy")};
  PublishActions(messages);
  pid_t const child = Launch({});
  // Registered (the first poll for commands follows the registration at once) and reported.
  ASSERT_TRUE(WaitFor([&] { return !m_reports->Posts().empty(); }, 90s)) << ClientLog();

  auto const requests = [&](std::string const& part) {
    std::size_t count = 0;
    for (test_relay::RecordedRequest const& request : m_relay->Requests())
      if (request.target.find(part) != std::string::npos) ++count;
    return count;
  };
  std::string const polls = "RequestType=FetchCommands";
  std::string const operatorQuery = "/retrieve-query-content?query-id=602";
  std::size_t const pollsBefore = requests(polls);
  // Asked before the operator has rights: refused, never fetched.
  EXPECT_TRUE(NotifyOperatorQuery(m_listenPort, ++m_sequence, 601, 7));
  auto next = road_faults::Clock::now();
  // The reports from the index on that carry a result of the message, or the line that says it
  // became relevant ("+{id}").
  auto const reportsOf = [&](std::string const& id, std::size_t from) {
    std::vector<road::RoadReport> const reports = Reports();
    std::size_t count = 0;
    for (std::size_t i = from; i < reports.size(); ++i)
      count += reports[i].text.find("\r\n+" + id + "\r\n") != std::string::npos ||
               std::any_of(reports[i].results.begin(), reports[i].results.end(),
                           [&](std::string const& result) { return result.rfind(id + ":", 0) == 0; });
    return count;
  };
  std::size_t flagged = 0;
  // The agent's processor time at the test's clock, from the oldest reading at least 3 s old on.
  struct Reading {
    road_faults::Clock::time_point at;
    double seconds;
  };
  std::deque<Reading> readings;
  auto const SmallShare = [&] {
    auto const now = road_faults::Clock::now();
    readings.push_back({now, ProcessorSeconds(child)});
    while (readings.size() > 1 && now - readings[1].at >= 3s) readings.pop_front();
    Reading const& first = readings.front();
    if (now - first.at < 3s || first.seconds < 0 || readings.back().seconds < 0) return false;
    double const wall = std::chrono::duration<double>(now - first.at).count();
    return readings.back().seconds - first.seconds < wall / 4;
  };

  struct Row {
    std::string what;
    // What holds before the action (none: nothing to look at).
    std::function<void()> before;
    // The action's command that changes the setting.
    std::string command;
    // Whether the running agent follows it; called every 20 ms.
    std::function<bool()> followed;
  };
  std::vector<Row> const rows{
      {"communication: polling the relay for commands", {},
       "setting \"_ZLNClient_Comm_CommandPollEnable\"=\"1\" on \"{now}\" for client",
       [&] { return requests(polls) > pollsBefore; }},
      {"operator rights: the query manager answers the new master operator", {},
       "administrator add __op_7 on \"{now}\"",
       [&] {
         // The relay repeats the operator's query until the agent fetches it.
         if (road_faults::Clock::now() >= next) {
           EXPECT_TRUE(NotifyOperatorQuery(m_listenPort, ++m_sequence, 602, 7));
           next = road_faults::Clock::now() + 2s;
         }
         return requests(operatorQuery) > 0;
       }},
      {"report pacing: a change is reported without waiting the hour", {},
       "setting \"_ZLNClient_Report_MinimumInterval\"=\"0\" on \"{now}\" for client",
       [&] {
         // Once the report the action's end forced has gone, the flag appears.
         if (flagged == 0) {
           if (reportsOf("63", 0) == 0) return false;
           flagged = m_reports->Posts().size();
           std::ofstream(flag) << "up\n";
         }
         return reportsOf("80", flagged) > 0;
       }},
      {"scanner: the cool-down between two builds",
       [&] {
         // A build, then another at once: refused while the minute's cool-down runs.
         EXPECT_TRUE(WaitFor([&] { return ScannerUpload(scannerSocket, scanned) == "0"; }, 60s)) << ClientLog();
         EXPECT_EQ(ScannerUpload(scannerSocket, scanned), "2");
       },
       "setting \"_ZLNClient_Scanner_CoolDown\"=\"0\" on \"{now}\" for client",
       [&] { return ScannerUpload(scannerSocket, scanned) == "0" && ScannerUpload(scannerSocket, scanned) == "0"; }},
      // The HTTP server reads the setting when it is resumed; peer sharing itself (the election
      // over UDP and the peer cache) reads it only at start-up, so its configuration is logged
      // only after the restart below.
      {"peer sharing: the HTTP server serves peers on the listen port",
       [&] { EXPECT_FALSE(TakesConnections(m_listenPort)); },
       "setting \"_ZLNClient_Kintra_Enabled\"=\"1\" on \"{now}\" for client",
       [&] { return TakesConnections(m_listenPort); }},
      // The budget is the agent's share of the processor, as an operator's process list shows it.
      // With the busy content's flag there, idle evaluation at 100 ms of work for 10 ms of sleep
      // takes about nine tenths of a processor, cycle after cycle. The action allows it 1 ms of
      // work for every hour of sleep (a single sleep lasts 20 s at most), which the evaluation
      // manager hands to the running timing port at its next idle restart; from then on the
      // process uses a small share: less than a quarter of a processor over some 3 s is what is
      // looked for. A loaded machine can only give the agent less time than it asks for, never
      // more, so load cannot keep the share high; a timing port left at the budget it started
      // with keeps it high on an idle machine.
      {"CPU budget: the agent's share of the processor falls to what idle evaluation may take",
       [&] { std::ofstream(busy) << "busy\n"; },
       "setting \"_ZLNClient_Resource_WorkIdle\"=\"1\" on \"{now}\" for client\r\n"
       "setting \"_ZLNClient_Resource_SleepIdle\"=\"3600000\" on \"{now}\" for client",
       [&] { return SmallShare(); }},
  };
  std::uint64_t id = 61;
  for (Row const& row : rows) {
    if (row.before) row.before();
    // The action runs once: the marker it sets makes it irrelevant.
    std::string const marker = "LifeRow" + std::to_string(id);
    messages.push_back(ActionMessage(id, SiteURL(),
                                     row.command + "\r\nsetting \"" + marker + "\"=\"done\" on \"{now}\" for client\r\n",
                                     "not exists setting \"" + marker + "\" of client"));
    PublishActions(messages);
    NotifyNewContent();
    EXPECT_TRUE(WaitFor([&] { return ClientLog().find("(action:" + std::to_string(id) + ") ending action") != std::string::npos; },
                        60s))
        << row.what << "\n" << ClientLog();
    EXPECT_TRUE(WaitFor(row.followed, 60s)) << row.what << "\n" << ClientLog();
    ++id;
  }
  EXPECT_EQ(requests("/retrieve-query-content?query-id=601"), 0u) << "the query asked before the operator had rights";
  std::string const kintra = "Kintra: configure kintra: Enabled: True";
  EXPECT_EQ(ClientLog().find(kintra), std::string::npos) << "peer sharing waits for a restart\n" << ClientLog();
  // A stop ends the long sleeps the budget now asks for. The restarted agent has no busy content.
  EXPECT_EQ(StopAgent(child, 10s), 0);
  fs::remove(busy);
  std::size_t const logBefore = ClientLog().size();
  pid_t const restarted = Launch({});
  EXPECT_TRUE(WaitFor([&] { return ClientLog().find(kintra, logBefore) != std::string::npos; }, 60s))
      << ClientLog().substr(logBefore);
  EXPECT_EQ(StopAgent(restarted, 10s), 0);
}

// ---- The self-restart through the control script: an action that asks for FIPS mode changes
// the FIPS state the agent started with, and the agent restarts itself: it runs its control
// script with "-selfrestart", which starts the program again in its place. The restarted agent
// reads the setting at start-up and comes up in FIPS mode. This machine's cryptographic library
// has no FIPS module: the agent is told of a folder of the test root (ZLN_LIBPATH) holding the
// module's test double (tests/support/FipsStandIn) and its configuration file, which it loads
// as its FIPS module. Without a module there the restarted agent stops at start-up with its FIPS
// failure.

class SelfRestart : public AgentLife {
 protected:
  void SetUp() override {
    AgentLife::SetUp();
    // The control script records its arguments and starts the program again, as an
    // installation's script starts the daemon.
    std::string const script = m_root + kAgentProgramFolder + "/ZLNAgentControlPanel.sh";
    std::ofstream(script, std::ios::trunc) << "#!/bin/sh\n"
                                           << "printf '%s\\n' \"$@\" >> '" << m_root << "/script-args'\n"
                                           << "exec '" << m_program << "'\n";
    ::chmod(script.c_str(), 0755);
    WriteSettings({{"_ZLNClient_Report_MinimumInterval", "0"}});
    m_modules = m_root + "/fips-modules";
    fs::create_directories(m_modules);
    fs::permissions(m_modules, fs::perms::owner_all);
    m_start.environment["ZLN_LIBPATH"] = m_modules;
    m_messages = {ActionMessage(70, SiteURL(),
                                "setting \"_ZLNClient_Cryptography_FipsMode\"=\"required\" on \"{now}\" for client\r\n",
                                "not exists setting \"_ZLNClient_Cryptography_FipsMode\" of client")};
    PublishActions(m_messages);
  }
  // Where the first start-up ended and the second began in the client log; npos when not yet.
  std::size_t SecondStart() const {
    std::string const log = ClientLog();
    std::size_t const first = log.find("Starting client version");
    return first == std::string::npos ? first : log.find("Starting client version", first + 1);
  }
  std::string m_modules;
  Start m_start;
  std::vector<std::string> m_messages;
};

TEST_F(SelfRestart, AFipsChangeRestartsTheAgentWhichComesBackInFipsModeAndServes) {
  // The relay exchanges keys over TLS and verifies the signed reports.
  AnswerKeyExchange();
  fs::copy_file(ZLN_FIPS_STAND_IN, m_modules + "/fips.so");
  std::ofstream(m_modules + "/fipsmodule.cnf") << "[fips_sect]\nactivate = 1\ninstall-version = 1\n"
                                                  "conditional-errors = 1\nsecurity-checks = 1\n";
  pid_t const child = Launch(m_start);
  ASSERT_TRUE(WaitFor([&] { return SecondStart() != std::string::npos; }, 120s)) << ClientLog();
  std::size_t const second = SecondStart();
  EXPECT_EQ(ReadAll(m_root + "/script-args"), "-selfrestart\n") << ClientLog();
  EXPECT_LT(ClientLog().find("(action:70)"), second) << ClientLog();
  // The restarted agent runs in FIPS mode ...
  ASSERT_TRUE(WaitFor([&] { return ClientLog().find("Entering Service Loop.", second) != std::string::npos; }, 60s))
      << ClientLog().substr(second);
  std::string const restarted = ClientLog().substr(second);
  EXPECT_NE(restarted.find("FIPS mode enabled by setting."), std::string::npos) << restarted;
  EXPECT_NE(restarted.find("Cryptographic module initialized successfully in FIPS mode."), std::string::npos) << restarted;
  EXPECT_EQ(restarted.find("Failed setting up FIPS"), std::string::npos) << restarted;
  // ... and serves: it registers again over TLS with the certificate the first run's key exchange
  // gave it, gathers a new version of its site, runs the action there and reports the run and its
  // FIPS state, signed.
  EXPECT_NE(restarted.find("Registered with url 'https://"), std::string::npos) << restarted;
  EXPECT_GE(m_registration->Requests().size(), 2u) << restarted;
  EXPECT_EQ(restarted.find("Failed automatic client authentication key exchange"), std::string::npos) << restarted;
  m_messages.push_back(ActionMessage(71, SiteURL(), "folder create marker71\r\n"));
  m_messages.push_back(StateAnalysis(71));
  // The relay's console reads the agent's FIPS state from its report.
  m_messages.push_back(Part({"Content-Type: application/x-Zelnor-ItClient-Analysis", "X-Corvane-Id: 90",
                             "Subject: the cryptography", "X-Relevant-When: true"},
                            "q90: fips mode of cryptography\r\n"));
  PublishActions(m_messages);
  NotifyNewContent();
  EXPECT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker71"); }, 60s)) << ClientLog().substr(second);
  EXPECT_TRUE(WaitFor([&] { return StateLine(71).find(":fac=1:") != std::string::npos; }, 60s))
      << StateLine(71) << "\n" << ClientLog().substr(second);
  EXPECT_TRUE(WaitFor(
      [&] {
        for (road::RoadReport const& report : Reports())
          if (std::find(report.results.begin(), report.results.end(), "90: True") != report.results.end()) return true;
        return false;
      },
      60s))
      << ClientLog().substr(second);
  EXPECT_EQ(StopAgent(child, 10s), 0) << ClientLog().substr(second);
}

TEST_F(SelfRestart, WithoutAFipsModuleTheRestartedAgentStopsAtStartUp) {
  pid_t const child = Launch(m_start);
  // The same process runs the script and then the restarted program, which ends at its start-up
  // with the FIPS failure's stop reason (28) as its exit code.
  EXPECT_EQ(Wait(child, 120s), 28) << ClientLog();
  EXPECT_EQ(ReadAll(m_root + "/script-args"), "-selfrestart\n") << ClientLog();
  std::size_t const second = SecondStart();
  ASSERT_NE(second, std::string::npos) << "the agent did not start again\n" << ClientLog();
  EXPECT_LT(ClientLog().find("(action:70)"), second) << ClientLog();
  EXPECT_NE(ClientLog().find("Failed setting up FIPS compatible OpenSSL", second), std::string::npos) << ClientLog();
}

}  // namespace
}  // namespace agent_life
