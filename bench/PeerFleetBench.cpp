// N agent programs on one subnet sharing one download (tests/support/Road/AgentFleet.h): each in
// a network namespace of its own on one bridge with the stand-in relay, N = 10, 50 and 100 (or
// the sizes ZLN_PEER_FLEET_SIZES lists, comma-separated), the file ZLN_PEER_FLEET_FILE_BYTES
// bytes (default 4 MiB). A size that the machine's free memory or the temporary folder's free
// disk cannot hold is skipped, saying so. Printed per N, each against its reference: the bytes
// the relay sent for the download over the file's size (aim 1.0); the first completion (as the
// relay reads the agents' reports, from the agents' second start) and the median and last over
// the first (aim at N = 100: last at most 2); the peer fetches the agents' download jobs tried
// per file that came from a peer (aim at most 1.2); the UDP datagrams each agent's namespace
// received and sent; peak memory and processor time per agent.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/Road/AgentFleet.h"

namespace {

namespace fs = std::filesystem;

// What one agent takes at most, as measured at N = 10 with the release build (peak resident
// memory under 40 MB, its root under 3 file sizes plus 10 MB), with room to spare.
constexpr double kAgentMegabytes = 80;
constexpr double kAgentRootMegabytes = 12;

std::size_t EnvNumber(char const* name, std::size_t fallback) {
  char const* const text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::size_t(std::strtoull(text, nullptr, 10)) : fallback;
}

double AvailableMemoryMegabytes() {
  std::string const info = agent_fleet::ReadFile("/proc/meminfo");
  std::size_t const at = info.find("MemAvailable:");
  return at == std::string::npos ? 0 : std::strtod(info.c_str() + at + 13, nullptr) / 1024.0;
}

double FreeDiskMegabytes(std::string const& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return 0;
  return double(disk.f_bavail) * double(disk.f_frsize) / (1024.0 * 1024.0);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t const middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PeerFleet(benchmark::State& state) {
  std::size_t const agents = std::size_t(state.range(0));
  std::size_t const fileBytes = EnvNumber("ZLN_PEER_FLEET_FILE_BYTES", 4u << 20);
  std::string const temporary = fs::temp_directory_path().string();
  double const memoryNeeded = double(agents) * kAgentMegabytes;
  double const diskNeeded = double(agents) * (kAgentRootMegabytes + 3.0 * double(fileBytes) / (1024.0 * 1024.0));
  double const memory = AvailableMemoryMegabytes();
  double const disk = FreeDiskMegabytes(temporary);
  if (memoryNeeded > memory / 2 || diskNeeded > disk / 2) {
    std::printf("N=%zu skipped: it needs about %.0f MB of memory (%.0f MB available) and %.0f MB of disk in %s "
                "(%.0f MB free); half of each is the most it may take\n",
                agents, memoryNeeded, memory, diskNeeded, temporary.c_str(), disk);
    state.SkipWithError("the machine cannot hold this many agents");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    agent_fleet::FleetRoots const made(agents, "PeerFleetBench");
    std::vector<std::string> const& roots = made.Paths();
    if (roots.size() != agents) {
      state.SkipWithError("no temporary folders");
      return;
    }
    agent_fleet::FleetOptions options;
    options.program = ZLN_AGENT_UNDER_TEST;
    options.fileBytes = fileBytes;
    options.bridge = "zlnfb";
    options.subnet = "10.79.2";
    options.loopBound = std::chrono::seconds(240);
    options.doneBound = std::chrono::seconds(600);
    options.figuresPath = roots.front() + "/figures.txt";
    unsigned const bound = 240 * 3 + 600 + 120;
    test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
        "ip link set lo up", bound, [&roots, &options] { return agent_fleet::RunFleet(roots, options).problems; });
    agent_fleet::FleetOutcome const outcome = agent_fleet::ReadFleetFigures(agent_fleet::ReadFile(options.figuresPath));
    if (run.refused || run.message.rfind("refused: ", 0) == 0) {
      std::printf("N=%zu skipped: the system gives this process no network namespaces on a bridge\n", agents);
      state.SkipWithError("no network namespaces");
      return;
    }
    if (run.status != 0 || outcome.agents.empty()) {
      std::printf("N=%zu: the run did not end within %u s or left no figures\n%s\n", agents, bound,
                  run.message.substr(0, 4000).c_str());
      state.SkipWithError("the run did not end");
      return;
    }
    std::vector<double> done;
    std::vector<double> megabytes;
    std::vector<double> seconds;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::size_t attempts = 0;
    std::size_t completed = 0;
    for (agent_fleet::AgentOutcome const& agent : outcome.agents) {
      if (agent.completedSeconds >= 0) {
        done.push_back(agent.completedSeconds);
        ++completed;
      }
      megabytes.push_back(double(agent.peakKilobytes) / 1024.0);
      seconds.push_back(agent.processorSeconds);
      in += agent.datagramsIn;
      out += agent.datagramsOut;
      attempts += agent.peerAttempts;
    }
    std::sort(done.begin(), done.end());
    double const first = done.empty() ? 0 : done.front();
    double const median = Median(done);
    double const last = done.empty() ? 0 : done.back();
    std::size_t const fromPeers = completed > std::size_t(outcome.served) ? completed - std::size_t(outcome.served) : 0;
    double const n = double(outcome.agents.size());
    double const perFetch = fromPeers > 0 ? double(attempts) / double(fromPeers) : 0;
    std::printf("N=%zu, file %.0f bytes: %zu completed; relay bytes over file size %.2f (%d GETs)\n", agents,
                outcome.fileBytes, completed, outcome.fileBytes > 0 ? double(outcome.relayBytes) / outcome.fileBytes : 0,
                outcome.served);
    std::printf("  completion: first %.1f s, median %.1f s (%.2f of the first), last %.1f s (%.2f of the first)\n", first,
                median, first > 0 ? median / first : 0, last, first > 0 ? last / first : 0);
    std::printf("  peer fetch attempts per completed peer fetch %.2f (%zu attempts, %zu files from peers)\n", perFetch,
                attempts, fromPeers);
    std::printf("  datagrams per agent for the download: %.1f received, %.1f sent (all agents: %llu received, %llu sent)\n",
                double(in) / n, double(out) / n, static_cast<unsigned long long>(in), static_cast<unsigned long long>(out));
    std::printf("  per agent: peak memory median %.1f MB (most %.1f MB), processor time median %.2f s (most %.2f s)\n",
                Median(megabytes), *std::max_element(megabytes.begin(), megabytes.end()), Median(seconds),
                *std::max_element(seconds.begin(), seconds.end()));
    if (!run.message.empty()) std::printf("  problems:\n%s\n", run.message.substr(0, 4000).c_str());
    state.counters["relay_bytes_over_file"] = outcome.fileBytes > 0 ? double(outcome.relayBytes) / outcome.fileBytes : 0;
    state.counters["median_over_first"] = first > 0 ? median / first : 0;
    state.counters["last_over_first"] = first > 0 ? last / first : 0;
    state.counters["attempts_per_peer_fetch"] = perFetch;
    state.counters["datagrams_in_per_agent"] = double(in) / n;
    state.counters["datagrams_out_per_agent"] = double(out) / n;
    state.counters["peak_MB_per_agent"] = Median(megabytes);
    state.counters["cpu_s_per_agent"] = Median(seconds);
  }
}

BENCHMARK(PeerFleet)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The relay's keys and the agents' credentials are made here.
  InitializeOpenSSL(kFIPSOff, false);
  std::string const sizes = std::getenv("ZLN_PEER_FLEET_SIZES") != nullptr ? std::getenv("ZLN_PEER_FLEET_SIZES") : "";
  if (!sizes.empty()) {
    // Only the listed sizes: a filter on the benchmark's names ("PeerFleet/10/...").
    std::string filter = "PeerFleet/(";
    std::stringstream list(sizes);
    bool firstSize = true;
    for (std::string size; std::getline(list, size, ',');) {
      filter += (firstSize ? "" : "|") + size;
      firstSize = false;
    }
    filter += ")/";
    benchmark::RunSpecifiedBenchmarks(filter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
