// The idle agent after the road, with a generated action site of 10,000 messages and no new
// content: its processor time over wall time while it idles; its processor time against the
// evaluation passes it ran times one pass over the same questions timed alone (the query tool
// answering the same 10,000 relevance expressions from a file, its start-up measured apart and
// taken off); its resident memory, and that against the same agent with the demonstration
// content (examples/sites). The idle time is ZLN_ROAD_IDLE_SECONDS (default 600).
//
// Counters: cpu_over_wall (aim below 0.005), cpu_vs_passes (aim at most 1.3; only when the site
// store's pass count tells more than 1), rss_mb (aim below 60), rss_vs_demo (aim at most 2),
// passes, pass_ms_alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10'000;

// Relevance of the generated messages, a few kinds in turn: arithmetic, strings, files, folders.
char const* const kQuestions[] = {
    "1 + 1 = 2",
    "\"generated content\" contains \"rat\"",
    "exists folder \"/etc\"",
    "exists file \"/etc/hostname\"",
    "(it > 3) of 5",
    "number of (1; 2; 3) = 4",
    "version \"10.2\" > version \"9.8\"",
    "not exists folder \"/no/such/folder\"",
};

std::string Question(int i) { return kQuestions[i % (sizeof kQuestions / sizeof kQuestions[0])]; }

std::string MadeFolder(std::string const& name) {
  std::string pattern = (fs::temp_directory_path() / (name + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for " + name);
  return fs::canonical(pattern).string();
}

// An action site of generated plain messages, and no downloads.
road::RoadContent GeneratedContent(std::string const& folder) {
  fs::create_directories(folder + "/sites/actionsite");
  fs::create_directories(folder + "/downloads");
  std::ofstream out(folder + "/sites/actionsite/Generated.vkf", std::ios::binary);
  out << "Content-Type: multipart/digest; boundary=\"generated\"\r\nSubject: generated content\r\n\r\n";
  for (int i = 0; i < kMessages; ++i) {
    out << "--generated\r\nContent-Type: text/plain\r\nX-Corvane-Id: " << (1000 + i) << "\r\nSubject: generated message "
        << i << "\r\nX-Relevant-When: " << Question(i) << "\r\n\r\nmessage " << i << "\r\n";
  }
  out << "--generated--\r\n";
  road::RoadContent content;
  content.sitesFolder = folder + "/sites";
  content.downloadsFolder = folder + "/downloads";
  return content;
}

struct ProcessFigures {
  double cpuSeconds = 0;
  double rssMegabytes = 0;
};

ProcessFigures Figures(pid_t pid) {
  ProcessFigures figures;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::size_t const close = text.rfind(')');
  if (close == std::string::npos) return figures;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
  // Fields 14 and 15 (utime, stime) stand at 11 and 12 after the state.
  if (values.size() > 12) {
    double const tick = double(::sysconf(_SC_CLK_TCK));
    figures.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / tick;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rssMegabytes = std::stod(line.substr(6)) / 1024.0;
  }
  return figures;
}

// The agent under test after the road: registered, the site gathered and evaluated, a report
// posted.
class IdleAgent {
 public:
  IdleAgent(road::RoadContent content, std::string const& root)
      : m_relay((content.agentRoot = root, content)), m_agent(ZLN_AGENT_UNDER_TEST, root) {
    m_relay.PrepareRoot(root);
    auto settings = m_relay.AgentSettings();
    settings["Client"]["_ZLNClient_Report_MinimumInterval"] = "0";
    m_agent.WriteSettings(settings);
    m_agent.Start();
    if (!m_agent.WaitForLog("Successful Synchronization with site 'actionsite'", std::chrono::seconds(120)) ||
        !m_agent.WaitForLog("Report posted successfully", std::chrono::seconds(300)))
      throw std::runtime_error("the agent did not finish the road:\n" + m_agent.ClientLog());
  }
  pid_t Pid() const { return m_agent.Pid(); }
  // Stops the agent; the evaluation passes its site store recorded.
  long StopAndCountPasses() {
    m_agent.Stop(SIGTERM, std::chrono::seconds(20));
    std::string const database = m_agent.Data("/__ZLNData/SiteData.db");
    std::string const output = m_agent.Root() + "/passes.txt";
    std::vector<std::string> words{"sqlite3", database,
                                   "SELECT Stats_NumberOfEvaluations FROM SITEDATA_INFO WHERE SiteName = 'actionsite';"};
    if (Run(words, output) != 0) return -1;
    std::ifstream in(output);
    long passes = -1;
    in >> passes;
    return passes;
  }

  static int Run(std::vector<std::string> words, std::string const& output, double* cpuSeconds = nullptr) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int const spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return -1;
    if (cpuSeconds != nullptr) {
      *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  road::RoadRelay m_relay;
  road::RoadAgent m_agent;
};

// One pass over the same questions timed alone: the query tool's processor time for the file of
// 10,000 questions less its time for a file of one.
double OnePassAlone(std::string const& folder) {
  std::ofstream many(folder + "/many.yoq");
  for (int i = 0; i < kMessages; ++i) many << "Q: " << Question(i) << "\n";
  many.close();
  std::ofstream(folder + "/one.yoq") << "Q: " << Question(0) << "\n";
  double manySeconds = 0;
  double oneSeconds = 0;
  if (IdleAgent::Run({ZLN_QUERY_TOOL, folder + "/many.yoq"}, folder + "/many.out", &manySeconds) != 0 ||
      IdleAgent::Run({ZLN_QUERY_TOOL, folder + "/one.yoq"}, folder + "/one.out", &oneSeconds) != 0)
    throw std::runtime_error("the query tool failed");
  return std::max(manySeconds - oneSeconds, 1e-6);
}

void RoadIdle(benchmark::State& state) {
  // The relay signs and serves over TLS.
  InitializeOpenSSL(kFIPSOff, false);
  char const* const configured = std::getenv("ZLN_ROAD_IDLE_SECONDS");
  int const idleSeconds = configured != nullptr ? std::max(1, std::atoi(configured)) : 600;
  for (auto _ : state) {
    std::string const folder = MadeFolder("RoadIdleBench");
    try {
      double demoRss = 0;
      {
        // The demonstration content, idle for a tenth of the time (at least 30 s), for its memory.
        IdleAgent demo(road::RoadContent{}, folder + "/demo-root");
        std::this_thread::sleep_for(std::chrono::seconds(std::max(30, idleSeconds / 10)));
        demoRss = Figures(demo.Pid()).rssMegabytes;
        demo.StopAndCountPasses();
      }
      IdleAgent agent(GeneratedContent(folder + "/content"), folder + "/root");
      ProcessFigures const before = Figures(agent.Pid());
      auto const start = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
      ProcessFigures const after = Figures(agent.Pid());
      double const wall = std::chrono::duration<double>(Clock::now() - start).count();
      long const passes = agent.StopAndCountPasses();
      double const alone = OnePassAlone(folder);
      state.counters["idle_seconds"] = idleSeconds;
      state.counters["cpu_over_wall"] = (after.cpuSeconds - before.cpuSeconds) / wall;
      state.counters["cpu_seconds_total"] = after.cpuSeconds;
      state.counters["pass_ms_alone"] = alone * 1000.0;
      // The whole run's processor time (start-up, gather and report included) against its passes.
      // The site store's count is an average's divisor that the agent resets to 1: a count of 1 or
      // less tells nothing, and no ratio is given then.
      state.counters["passes"] = double(passes);
      if (passes > 1) state.counters["cpu_vs_passes"] = after.cpuSeconds / (double(passes) * alone);
      state.counters["rss_mb"] = after.rssMegabytes;
      state.counters["rss_demo_mb"] = demoRss;
      state.counters["rss_vs_demo"] = demoRss > 0 ? after.rssMegabytes / demoRss : 0.0;
    } catch (std::exception const& error) {
      state.SkipWithError(error.what());
    }
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }
}

BENCHMARK(RoadIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
