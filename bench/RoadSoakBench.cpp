// A day in an hour: the agent under test against the stand-in relay for ZLN_ROAD_SOAK_MINUTES
// (default 30) minutes. The action site holds 200 messages whose text changes every minute (a new
// version each time, the relay's notice sent), a new action every 2 minutes, a report after each
// change (no minimum interval), and the agent is stopped and started again every
// ZLN_ROAD_SOAK_RESTART_SECONDS (default 600) seconds. At the end it prints, at the start (once
// the first report arrived) and at the end: resident memory, open descriptors, threads, the size
// of the storage folder and of its logs; every action's state as the relay reads it; the reports
// whose signature the relay verified. The counters are the end's figures over the start's (aim:
// each within 1.1; logs rotate).

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/support/Relay/ActionMessages.h"
#include "tests/support/Relay/AgentUnderTestRoot.h"
#include "tests/support/Relay/CertificateRoutes.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/RelayNotify.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 200;

struct Figures {
  double rssMegabytes = 0;
  double descriptors = 0;
  double threads = 0;
  double storageMegabytes = 0;
  double logMegabytes = 0;
};

double FolderMegabytes(std::string const& folder) {
  std::uintmax_t bytes = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file(error)) bytes += it->file_size(error);
  return double(bytes) / (1024.0 * 1024.0);
}

Figures Measure(pid_t pid, std::string const& data) {
  Figures figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rssMegabytes = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::stod(line.substr(8));
  }
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error))
    ++figures.descriptors;
  figures.storageMegabytes = FolderMegabytes(data);
  figures.logMegabytes = FolderMegabytes(data + "/__ZLNData/__Global/Logs");
  return figures;
}

class Soak {
 public:
  explicit Soak(std::string root) : m_root(std::move(root)), m_agent(ZLN_AGENT_UNDER_TEST, m_root) {
    m_relay.AnswerTLSOnHttpPort();
    m_listenPort = test_relay::FreeUdpPort();
    m_registration.Configure([&](test_relay::RegistrationRouteSettings& settings) { settings.listenPort = m_listenPort; });
    test_relay::AgentUnderTestSite const site = test_relay::PrepareAgentUnderTestRoot(m_relay, m_root, m_agent.Data());
    m_spec = site.spec;
    m_site = site.site;
    Publish();
    m_agent.WriteSettings({{"Client",
                            {{"_ZLNClient_Report_MinimumInterval", "0"},
                             {"__PathToDownloadRelayUrl", std::string(test_relay::RelayDownloads::kMirror).substr(1)}}}});
  }
  road::RoadAgent& Agent() { return m_agent; }

  // A new version: the 200 messages with this change's text, every action so far and its state
  // analysis; the relay's notice follows.
  void Publish() {
    std::vector<std::string> messages{test_relay::SourceMessage()};
    for (int i = 0; i < kMessages; ++i)
      messages.push_back(test_relay::Part({"Content-Type: text/plain", "X-Corvane-Id: " + std::to_string(1000 + i),
                                           "Subject: soak message " + std::to_string(i),
                                           "X-Relevant-When: " + std::string(i % 2 == 0 ? "true" : "false")},
                                          "change " + std::to_string(m_changes) + " of message " + std::to_string(i)));
    for (std::uint64_t const id : m_actions) {
      std::string const done = m_agent.Data("/__ZLNData/actionsite/done" + std::to_string(id));
      messages.push_back(test_relay::ActionMessage(id, m_site->gatherURL, "folder create done" + std::to_string(id) + "\r\n",
                                                   "not exists folder \"" + done + "\""));
      std::uint64_t const analysis = id | 0x80000000u;
      messages.push_back(test_relay::Part(
          {"Content-Type: application/x-Zelnor-ItClient-Analysis", "X-Corvane-Id: " + std::to_string(analysis),
           "Subject: state of " + std::to_string(id), "X-Relevant-When: true"},
          "q" + std::to_string(id) + ": action " + std::to_string(id) + " as string & \"notexpired=True:relevant=\" & (not exists folder \"" +
              done + "\") as string & \":\"\r\n"));
    }
    std::string const file = test_relay::SignedByOwner(*m_site, test_relay::MessageFile(messages));
    m_site = &test_relay::PublishSiteFile(m_relay, m_spec, "soak.vkf", file);
    ++m_changes;
    test_relay::SendNotification(m_listenPort, ++m_sequence, test_relay::kGatherActionCommand, m_site->version);
  }
  void AddAction() { m_actions.push_back(100 + m_actions.size()); }

  std::vector<road::RoadReport> Reports() const {
    std::vector<road::RoadReport> reports;
    for (test_relay::RecordedRequest const& post : m_reports.Posts())
      reports.push_back(road::ReadReport(post.body, m_certificates.Issued(), m_authority.certificate.Get(),
                                         m_relay.PKI().Root().certificate.Get()));
    return reports;
  }
  std::vector<std::uint64_t> const& Actions() const { return m_actions; }
  int Changes() const { return m_changes; }

 private:
  std::string m_root;
  test_relay::TestRelay m_relay;
  test_relay::RegistrationRoutes m_registration{m_relay};
  test_relay::ReportRoutes m_reports{m_relay};
  test_relay::Identity m_authority = m_relay.PKI().MakeClientAuthority(4100);
  test_relay::CertificateRoutes m_certificates{m_relay, m_authority, nullptr};
  road::RoadAgent m_agent;
  test_relay::SiteSpec m_spec;
  test_relay::PublishedSite const* m_site = nullptr;
  std::uint16_t m_listenPort = 0;
  std::uint32_t m_sequence = 0;
  int m_changes = 0;
  std::vector<std::uint64_t> m_actions;
};

int Setting(char const* name, int fallback) {
  char const* const value = std::getenv(name);
  return value != nullptr ? std::max(1, std::atoi(value)) : fallback;
}

void Print(char const* when, Figures const& f) {
  std::printf("%s: rss %.1f MB, descriptors %.0f, threads %.0f, storage %.2f MB, logs %.2f MB\n", when,
              f.rssMegabytes, f.descriptors, f.threads, f.storageMegabytes, f.logMegabytes);
}

void RoadSoak(benchmark::State& state) {
  InitializeOpenSSL(kFIPSOff, false);
  int const minutes = Setting("ZLN_ROAD_SOAK_MINUTES", 30);
  int const restartSeconds = Setting("ZLN_ROAD_SOAK_RESTART_SECONDS", 600);
  for (auto _ : state) {
    std::string pattern = (fs::temp_directory_path() / "RoadSoakBench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder for the soak");
    std::string const root = fs::canonical(pattern).string();
    {
      Soak soak(root);
      road::RoadAgent& agent = soak.Agent();
      agent.Start();
      if (!agent.WaitForLog("Report posted successfully", std::chrono::seconds(300)))
        throw std::runtime_error("the agent did not reach its first report:\n" + agent.ClientLog());
      Figures const start = Measure(agent.Pid(), agent.Data());
      auto const begin = Clock::now();
      auto const end = begin + std::chrono::minutes(minutes);
      auto nextChange = begin + std::chrono::minutes(1);
      auto nextAction = begin + std::chrono::minutes(2);
      auto nextRestart = begin + std::chrono::seconds(restartSeconds);
      int restarts = 0;
      while (Clock::now() < end) {
        auto const now = Clock::now();
        if (now >= nextAction) {
          soak.AddAction();
          nextAction += std::chrono::minutes(2);
        }
        if (now >= nextChange) {
          soak.Publish();
          nextChange += std::chrono::minutes(1);
        }
        if (now >= nextRestart) {
          agent.Stop(SIGTERM, std::chrono::seconds(20));
          agent.Start();
          ++restarts;
          nextRestart += std::chrono::seconds(restartSeconds);
        }
        if (!agent.Running()) throw std::runtime_error("the agent ended:\n" + agent.Output());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      // The last change's report: a minute at most.
      std::size_t const posts = soak.Reports().size();
      for (auto const limit = Clock::now() + std::chrono::minutes(1);
           Clock::now() < limit && soak.Reports().size() == posts;)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Figures const last = Measure(agent.Pid(), agent.Data());
      agent.Stop(SIGTERM, std::chrono::seconds(20));
      std::vector<road::RoadReport> const reports = soak.Reports();
      std::size_t verified = 0;
      for (road::RoadReport const& report : reports) verified += report.signatureVerified ? 1 : 0;
      std::printf("soak of %d minutes: %d changes, %zu actions, %d restarts\n", minutes, soak.Changes(),
                  soak.Actions().size(), restarts);
      Print("start", start);
      Print("end", last);
      std::map<std::string, int> states;
      for (std::uint64_t const id : soak.Actions()) {
        std::string const read = road::ActionStatus(reports, id);
        std::printf("action %llu: %s\n", static_cast<unsigned long long>(id), read.empty() ? "(not reported)" : read.c_str());
        ++states[read];
      }
      std::printf("reports: %zu received, %zu verified by the relay\n", reports.size(), verified);
      auto const ratio = [](double end, double begin) { return begin > 0 ? end / begin : 0.0; };
      state.counters["rss_end_over_start"] = ratio(last.rssMegabytes, start.rssMegabytes);
      state.counters["fds_end_over_start"] = ratio(last.descriptors, start.descriptors);
      state.counters["threads_end_over_start"] = ratio(last.threads, start.threads);
      state.counters["storage_end_over_start"] = ratio(last.storageMegabytes, start.storageMegabytes);
      state.counters["logs_end_over_start"] = ratio(last.logMegabytes, start.logMegabytes);
      state.counters["actions_completed"] = states["Completed"];
      state.counters["actions"] = double(soak.Actions().size());
      state.counters["reports_verified"] = double(verified);
    }
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(root, ignored);
  }
}

BENCHMARK(RoadSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
