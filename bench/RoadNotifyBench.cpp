// From the relay's UDP notification to the report that carries the new result: the agent under
// test idles on an action site of 100 messages; each round the relay publishes a version in which
// one more message turns relevant, notifies the agent ("GatherAction" with the new version) and
// waits for the report post whose results list that message. The minimum report interval is 0.
// The reference, timed in the same round by this process: the same gather (the directory and
// the difference archive fetched from the relay), the evaluation of the changed message (the
// query tool answering its relevance, its start-up taken off) and the report post (the agent's
// last report posted again), done in turn. Aim: within 3 times the reference.
//
// Counters: ratio, notify_to_report_ms, and the reference's parts gather_ms, evaluation_ms,
// report_ms.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/RelayNotify.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"
#include "tests/support/Road/RoadAgent.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kMessages = 100;
constexpr int kRounds = 5;
constexpr int kFirstChanged = 500;

// The messages of one version: every one relevant but those from the first changed id on that
// have not turned yet.
std::string Messages(int turned) {
  std::string text = "Content-Type: multipart/digest; boundary=\"notify\"\r\nSubject: notify content\r\n\r\n";
  for (int i = 0; i < kMessages; ++i) {
    int const id = kFirstChanged + i;
    bool const relevant = i < turned || i >= kRounds;
    text += "--notify\r\nContent-Type: text/plain\r\nX-Corvane-Id: " + std::to_string(id) +
            "\r\nSubject: message " + std::to_string(id) + "\r\nX-Relevant-When: " +
            (relevant ? "exists folder \"/etc\"" : "not exists folder \"/etc\"") + "\r\n\r\nbody\r\n";
  }
  return text + "--notify--\r\n";
}

// One request over a new loopback connection; the whole answer, read until the relay closes.
std::string Exchange(std::uint16_t port, std::string const& request) {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot reach the relay");
  }
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t const n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  std::string answer;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
  ::close(fd);
  return answer;
}

std::string Get(std::string const& path) { return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"; }

// The wall time of the query tool answering the file.
double QueryToolMilliseconds(std::string const& file) {
  std::string program = ZLN_QUERY_TOOL;
  std::string input = file;
  char* argv[] = {program.data(), input.data(), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto const start = Clock::now();
  pid_t child = 0;
  int const spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start the query tool");
  int status = 0;
  ::waitpid(child, &status, 0);
  return Milliseconds(Clock::now() - start).count();
}

class NotifyScene {
 public:
  explicit NotifyScene(std::string const& folder) : m_folder(folder), m_agent(ZLN_AGENT_UNDER_TEST, folder + "/root") {
    m_registration = std::make_unique<test_relay::RegistrationRoutes>(m_relay);
    m_reports = std::make_unique<test_relay::ReportRoutes>(m_relay);
    m_listenPort = test_relay::FreeUdpPort();
    m_registration->Configure([&](test_relay::RegistrationRouteSettings& settings) { settings.listenPort = m_listenPort; });
    m_spec.name = "actionsite";
    m_spec.kind = test_relay::SiteKind::Action;
    m_spec.signedMessages = true;
    m_spec.versions = {{1, {{"Notify.vkf", Messages(0)}}}};
    m_site = &m_relay.AddSite(m_spec);
    std::string const data = m_agent.Data();
    fs::create_directories(data);
    fs::copy_file(m_relay.MastheadFile(*m_site), data + "/actionsite.avkm");
    fs::copy_file(m_relay.RootCertificateFile(), m_agent.Root() + "/built-in-root.pem");
    fs::copy_file(m_relay.RegistrarFile(test_relay::SiteKind::Action), m_agent.Root() + "/built-in-registrar.pem");
    m_agent.WriteSettings({{"Client", {{"_ZLNClient_Report_MinimumInterval", "0"}}}});
    m_agent.Start();
    if (!m_agent.WaitForLog("Successful Synchronization with site 'actionsite' (version 1)", std::chrono::seconds(120)) ||
        !WaitForReport("+" + std::to_string(kFirstChanged + kRounds), std::chrono::seconds(120)))
      throw std::runtime_error("the agent did not finish the road:\n" + m_agent.ClientLog());
  }

  // Publishes the version in which one more message is relevant; the path of its difference
  // archive from the version before.
  std::string Turn(int turned) {
    std::uint32_t const version = m_spec.versions.back().version + 1;
    m_spec.versions.push_back({version, {{"Notify.vkf", Messages(turned)}}});
    m_site = &m_relay.UpdateSite(m_spec);
    return m_site->differencePaths.at(version - 1);
  }

  void Notify() { test_relay::SendNotification(m_listenPort, ++m_sequence, test_relay::kGatherActionCommand, m_site->version); }

  // Whether a report whose results hold the line arrived within the limit.
  bool WaitForReport(std::string const& line, std::chrono::seconds limit) {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      std::vector<test_relay::RecordedRequest> const posts = m_reports->Posts();
      for (std::size_t i = m_seenPosts; i < posts.size(); ++i) {
        if (posts[i].body.find("\n" + line + "\n") != std::string::npos ||
            posts[i].body.find("\n" + line + "\r\n") != std::string::npos) {
          m_seenPosts = i + 1;
          m_lastReport = posts[i];
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  test_relay::TestRelay& Relay() { return m_relay; }
  test_relay::PublishedSite const& Site() const { return *m_site; }
  test_relay::RecordedRequest const& LastReport() const { return m_lastReport; }
  std::string const& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  test_relay::TestRelay m_relay;
  std::unique_ptr<test_relay::RegistrationRoutes> m_registration;
  std::unique_ptr<test_relay::ReportRoutes> m_reports;
  road::RoadAgent m_agent;
  test_relay::SiteSpec m_spec;
  test_relay::PublishedSite const* m_site = nullptr;
  std::uint16_t m_listenPort = 0;
  std::uint32_t m_sequence = 0;
  std::size_t m_seenPosts = 0;
  test_relay::RecordedRequest m_lastReport;
};

void RoadNotify(benchmark::State& state) {
  // The relay signs and serves over TLS.
  InitializeOpenSSL(kFIPSOff, false);
  std::string pattern = (fs::temp_directory_path() / "RoadNotifyBench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot make a folder");
    return;
  }
  std::string const folder = fs::canonical(pattern).string();
  double measured = 0, gather = 0, evaluation = 0, report = 0;
  int rounds = 0;
  try {
    NotifyScene scene(folder);
    std::ofstream(folder + "/none.yoq") << "\n";
    std::ofstream(folder + "/changed.yoq") << "Q: exists folder \"/etc\"\n";
    for (auto _ : state) {
      for (int turned = 1; turned <= kRounds; ++turned) {
        std::string const difference = scene.Turn(turned);
        auto const start = Clock::now();
        scene.Notify();
        if (!scene.WaitForReport("+" + std::to_string(kFirstChanged + turned - 1), std::chrono::seconds(120)))
          throw std::runtime_error("no report carried the changed message");
        measured += Milliseconds(Clock::now() - start).count();

        std::uint16_t const port = scene.Relay().Address().httpPort;
        auto const fetch = Clock::now();
        Exchange(port, Get(scene.Site().gatherPath));
        Exchange(port, Get(difference));
        gather += Milliseconds(Clock::now() - fetch).count();
        evaluation += std::max(0.0, QueryToolMilliseconds(folder + "/changed.yoq") - QueryToolMilliseconds(folder + "/none.yoq"));
        test_relay::RecordedRequest const& last = scene.LastReport();
        auto const post = Clock::now();
        Exchange(port, "POST " + last.target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Length: " + std::to_string(last.body.size()) + "\r\n\r\n" + last.body);
        report += Milliseconds(Clock::now() - post).count();
        ++rounds;
      }
    }
  } catch (std::exception const& error) {
    state.SkipWithError(error.what());
  }
  if (rounds > 0) {
    double const reference = gather + evaluation + report;
    state.counters["ratio"] = measured / std::max(reference, 1e-3);
    state.counters["notify_to_report_ms"] = measured / rounds;
    state.counters["gather_ms"] = gather / rounds;
    state.counters["evaluation_ms"] = evaluation / rounds;
    state.counters["report_ms"] = report / rounds;
  }
  if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

BENCHMARK(RoadNotify)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
