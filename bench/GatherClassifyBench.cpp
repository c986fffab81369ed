// Classifying a site's files for a gather when no current directory could be read: each
// held file is hashed against its entry and, being valid, copied into the gather folder. The
// reference is sha256sum over the same files (one run of the tool). The counter "ratio" is the
// classification's time over the tool's; the aim is 1.2.
//
// The scaling sweep classifies lists of 10,000, 100,000 and 500,000 entries against a site of
// 500,000 empty files (so that it takes no data blocks) and reports the cost per entry at each size, in
// wall time and in processor time; its counter "ratio" is the largest list's cost per entry over
// the smallest one's, whose aim is at most 1.5: the classification must grow linearly.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/obj_mac.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "PairedRatio.h"

extern char** environ;

namespace {

constexpr int kFiles = 10'000;
constexpr std::size_t kFileSize = 4096;

int NoPause(std::uint32_t) { return 0; }

// The storage paths are fixed once a process has made them: every fixture of the process uses
// the same scratch folder, made anew.
std::string const& ScratchRoot() {
  static std::string const root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "GatherClassifyBench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
  }();
  return root;
}

class Fixture {
 public:
  explicit Fixture(int files = kFiles, std::size_t fileSize = kFileSize) {
    m_root = ScratchRoot();
    std::filesystem::create_directories(m_root);
    FileRetry::SetSleep(&NoPause);
    SystemRoot::Reset(m_root);
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root)));
    StoragePath::Create();
    site = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/bench")), "bench", "");
    std::string const folder(AsStringView(site->SiteFolder().Path()));
    std::string bytes(fileSize, '\0');
    for (int i = 0; i < files; ++i) {
      for (std::size_t b = 0; b < fileSize; ++b) bytes[b] = char((i * 131 + b * 7) & 0xFF);
      std::string const name = "file" + std::to_string(i) + ".txt";
      std::string const path = folder + "/" + name;
      std::ofstream(path, std::ios::binary) << bytes;
      paths.push_back(path);
      OpenSSLHashValue const digest = HashData(ConstData(std::string_view(bytes)), NID_sha256);
      list.AddItem(STDFileItem("FILE", URL(UTF8Ref("http://relay.example/f/" + name)), name, Instant::Now(),
                               fileSize, {digest}, ManyVersion(), ManyVersion(), ""));
    }
  }
  ~Fixture() {
    Site::DestroyAll();
    m_stores.reset();
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  Site* site = nullptr;
  STDFileList list;
  std::vector<std::string> paths;

 private:
  std::string m_root;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

__attribute__((noinline)) std::int64_t ClassifyList(Site& site, STDFileList const& list) {
  Gather gather(site);
  AuthenticationHandler auth;
  Gather::EntryList added, changed;
  gather.SyncSiteByFileCost(list, list, false, added, changed, auth);
  return std::int64_t(list.size() - added.size() - changed.size());
}

__attribute__((noinline)) std::int64_t Classify(Fixture& fixture) { return ClassifyList(*fixture.site, fixture.list); }

__attribute__((noinline)) std::int64_t Sha256sum(Fixture& fixture) {
  std::vector<char*> argv{const_cast<char*>("sha256sum")};
  for (std::string& path : fixture.paths) argv.push_back(path.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int const spawned = posix_spawn(&child, "/usr/bin/sha256sum", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kFiles : -1;
}

void ClassifyAgainstSha256sum(benchmark::State& state) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  Fixture fixture;
  PairedRatio::Run(state, kFiles, kFiles, [&] { return Classify(fixture); }, [&] { return Sha256sum(fixture); });
}

BENCHMARK(ClassifyAgainstSha256sum)->Unit(benchmark::kMillisecond)->Iterations(5);

void ClassifyScaling(benchmark::State& state) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  constexpr int kSizes[] = {10'000, 100'000, 500'000};
  // Empty files: half a million files of any length take a block each, gigabytes of a shared
  // disk. What is measured is the classification's own cost per entry (the look at the file,
  // the digest, the staging link), which is what must not grow with the list.
  constexpr std::size_t kSmallFile = 0;
  // One site holds the files of the largest list, and the smaller lists are its first entries.
  Fixture fixture(kSizes[2], kSmallFile);
  std::vector<STDFileList> lists(3);
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < kSizes[s]; ++i) lists[std::size_t(s)].AddItem(fixture.list[std::size_t(i)]);
  // A first pass stages every file, so that the measured ones do what each later gather does.
  if (ClassifyList(*fixture.site, lists[2]) != kSizes[2]) state.SkipWithError("the files were not all held valid");
  double wallPerEntry[3] = {};
  double cpuPerEntry[3] = {};
  for (auto _ : state) {
    for (int s = 0; s < 3; ++s) {
      auto const wall = std::chrono::steady_clock::now();
      auto const cpu = PairedRatio::ProcessorClock::now();
      std::int64_t const valid = ClassifyList(*fixture.site, lists[std::size_t(s)]);
      double const wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
      double const cpuSeconds = std::chrono::duration<double>(PairedRatio::ProcessorClock::now() - cpu).count();
      if (valid != kSizes[s]) state.SkipWithError("the files were not all held valid");
      wallPerEntry[s] = wallSeconds * 1e6 / kSizes[s];
      cpuPerEntry[s] = cpuSeconds * 1e6 / kSizes[s];
    }
  }
  char const* const names[] = {"10k", "100k", "500k"};
  for (int s = 0; s < 3; ++s) {
    state.counters[std::string("wall_us_per_entry_") + names[s]] = wallPerEntry[s];
    state.counters[std::string("cpu_us_per_entry_") + names[s]] = cpuPerEntry[s];
  }
  state.counters["ratio"] = wallPerEntry[2] / wallPerEntry[0];
  state.counters["cpu_ratio"] = cpuPerEntry[2] / cpuPerEntry[0];
}

BENCHMARK(ClassifyScaling)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
