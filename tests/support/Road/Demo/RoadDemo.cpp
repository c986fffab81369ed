// The main demonstration: the stand-in relay on loopback with the sites of examples/sites, the
// agent in the foreground under a root of its own, and the road printed as it happens, one line
// a step with the time since start:
//
//   ZLNRoadDemo ROOT [--agent PROGRAM] [--limit SECONDS]
//
// ROOT is emptied first. The agent is stopped with SIGTERM once its report reached the relay;
// the exit status is 0 then, and 1 with the step that failed otherwise (2 for a usage error).

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"
#include "tests/support/Road/RoadSteps.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_interrupted{false};

void Interrupt(int) { g_interrupted = true; }

int Usage() {
  std::fprintf(stderr, "usage: ZLNRoadDemo ROOT [--agent PROGRAM] [--limit SECONDS]\n");
  return 2;
}

void Print(Clock::time_point start, std::string const& text) {
  double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[%6.2f s] %s\n", seconds, text.c_str());
  std::fflush(stdout);
}

// What the relay received, beside what the agent kept: "relay-reports/N.txt" and every request
// line in "relay-requests.txt" in the root.
void SaveReports(road::RoadRelay& relay, std::string const& root) {
  std::ofstream requests(root + "/relay-requests.txt", std::ios::binary);
  for (test_relay::RecordedRequest const& request : relay.Relay().Requests())
    requests << request.method << ' ' << request.target << '\n';
  std::vector<road::RoadReport> const reports = relay.Reports();
  std::filesystem::create_directories(root + "/relay-reports");
  for (std::size_t i = 0; i < reports.size(); ++i)
    std::ofstream(root + "/relay-reports/" + std::to_string(i + 1) + ".txt", std::ios::binary)
        << reports[i].text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') return Usage();
  std::string const root = argv[1];
  std::string program = ZLN_AGENT_UNDER_TEST;
  long limit = 50;
  for (int i = 2; i < argc; ++i) {
    std::string const argument = argv[i];
    if (argument == "--agent" && i + 1 < argc) {
      program = argv[++i];
    } else if (argument == "--limit" && i + 1 < argc) {
      limit = std::strtol(argv[++i], nullptr, 10);
      if (limit <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  struct sigaction action {};
  action.sa_handler = Interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Clock::time_point const start = Clock::now();
  try {
    InitializeOpenSSL(kFIPSOff, false);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    road::RoadContent content;
    content.agentRoot = root;
    road::RoadRelay relay(content);
    Print(start, "relay on " + relay.Relay().HttpBase() + " serving " + std::to_string(relay.Sites().size()) +
                     " sites of examples/sites, signed for this run");
    road::RoadAgent agent(program, root);
    relay.PrepareRoot(root);
    agent.WriteSettings(road::Merged(relay.AgentSettings(), road::QuickRoadSettings()));
    road::RoadSteps steps(relay, agent);
    agent.Start({{"ZLN_MACHINE_ROOT", "/"}});
    Print(start, "agent started (process " + std::to_string(agent.Pid()) + ") under " + root);
    auto const deadline = start + std::chrono::seconds(limit);
    while (!steps.Finished()) {
      for (std::string const& line : steps.Advance()) Print(start, line);
      if (steps.Finished()) break;
      if (g_interrupted || !agent.Running() || Clock::now() >= deadline) {
        for (std::string const& line : steps.Advance()) Print(start, line);
        if (steps.Finished()) break;
        std::string const why = g_interrupted ? "the demonstration was interrupted"
                                : !agent.Running()
                                    ? "the agent ended with status " +
                                          std::to_string(agent.Stop(SIGTERM, std::chrono::seconds(1)))
                                    : "nothing happened for " + std::to_string(limit) + " s";
        agent.Stop(SIGTERM, std::chrono::seconds(5));
        SaveReports(relay, root);
        std::printf("FAILED at the step \"%s\": %s\n", steps.Pending().c_str(), why.c_str());
        std::printf("client log: %s\n", agent.Data("/__ZLNData/__Global/Logs").c_str());
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SaveReports(relay, root);
    std::printf("\nclient log:      %s\n", agent.Data("/__ZLNData/__Global/Logs").c_str());
    std::printf("site store:      %s\n", agent.Data("/__ZLNData").c_str());
    std::printf("action history:  %s\n", agent.Data("/__ZLNData/__Global/ActionHistory.db").c_str());
    std::printf("reports posted:  %s\n", (root + "/relay-reports").c_str());
    std::printf("agent output:    %s\n", (root + "/agent-output.txt").c_str());
    std::fflush(stdout);
    int const status = agent.Stop(SIGTERM, std::chrono::seconds(10));
    Print(start, "agent stopped with SIGTERM, exit status " + std::to_string(status));
    if (status != 0) {
      std::printf("FAILED at the step \"stop\": the agent's exit status was %d\n", status);
      return 1;
    }
  } catch (std::exception const& failure) {
    std::printf("FAILED: %s\n", failure.what());
    return 1;
  }
  return 0;
}
