// The download caches without the evaluation's pacing (no speed port is installed, so the hash
// reads never sleep):
// - ServeFromDownloadCache: ProcessJobRequest over an action of 1,000 files of 64 KiB that are
//   all in the download cache, so each is found, proven by SHA-256, copied into the job folder
//   and its cache time set to now; against a plain loop doing the same per file: the stat of
//   the missing work file, of its download-info record and of the two cache names, the SHA-256
//   read in 4,096-byte chunks, the copy and the time update.
// - CleanHalfOfTheDownloadCache: CleanUpOldCacheFiles over 20,000 cached files of 1 KiB with a
//   10 MiB limit, which deletes the 9,760 oldest; against readdir, fstatat, a sort by time and
//   unlink of the oldest until the rest fits.
// Each side runs on folders made afresh before it, untimed, in alternating passes; the counter
// "ratio" is the manager's time over the loop's. Run with TMPDIR on a memory file system to
// time the work rather than the disk.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/SystemRoot.h"

namespace {

constexpr std::size_t kServedFiles = 1000;
constexpr std::size_t kServedSize = 64 * 1024;
constexpr std::size_t kCachedFiles = 20000;
constexpr std::size_t kCachedSize = 1024;
constexpr std::uint64_t kCacheLimit = 10u << 20;

std::string Hex(unsigned char const* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Sha256(std::string const& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return Hex(digest, length);
}

void WriteFile(std::string const& path, std::string const& bytes) {
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
}

void RemoveTree(std::string const& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A system root with its settings store, the data folder and the manager's folders.
class Folders {
 public:
  Folders() : m_root(BenchInputs::MakeFolder("DownloadCacheBench")) {
    InitializeOpenSSL(kFIPSOff, false);
    SystemRoot::Reset(m_root);
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Download_DownloadsCacheLimitMB"),
                             UTF8Ref(std::to_string(kCacheLimit >> 20)), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
    std::filesystem::create_directories(Data());
    DownloadManager::SetDataLoc(FileLocation(UTF8Ref(Data())));
    manager.SetStoragePath(FileLocation(UTF8Ref(Data() + "/__Download")));
    manager.SetCacheLoc(FileLocation(UTF8Ref(Data() + "/__Cache")));
    manager.SetKintraCacheLoc(FileLocation(UTF8Ref(Data() + "/__PeerCache")));
  }
  ~Folders() {
    m_stores.reset();
    SystemRoot::Reset("");
    RemoveTree(m_root);
  }
  std::string Data() const { return m_root + "/data"; }
  std::string Downloads() const { return Data() + "/__Cache/Downloads"; }
  std::string Utilities() const { return Data() + "/__Cache/Utilities"; }
  std::string JobFolder() const { return Data() + "/__Download/site/7"; }

  ClientDownloadManager manager;

 private:
  std::string m_root;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

Folders& TheFolders() {
  static Folders folders;
  return folders;
}

// Times both sides in alternating passes, each after its untimed preparation.
void RunPaired(benchmark::State& state, std::function<void()> const& prepare, std::function<std::int64_t()> const& ours,
               std::function<std::int64_t()> const& reference, std::int64_t expected, std::int64_t values) {
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, referenceTime{};
  bool oursFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isOurs = (side == 0) == oursFirst;
      prepare();
      Clock::time_point const start = Clock::now();
      std::int64_t const got = isOurs ? ours() : reference();
      (isOurs ? oursTime : referenceTime) += Clock::now() - start;
      if (got != expected) state.SkipWithError(isOurs ? "wrong result (ours)" : "wrong result (reference)");
    }
    oursFirst = !oursFirst;
  }
  state.counters["ratio"] = double(oursTime.count()) / double(std::max<Clock::rep>(referenceTime.count(), 1));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * values);
}

// --- Serving an action's files from the download cache.

struct Served {
  DownloadList list;
  std::vector<std::string> hashes;
};

Served const& ServedFiles() {
  static Served const served = [] {
    Served made;
    std::string bytes(kServedSize, '\0');
    for (std::size_t i = 0; i < kServedSize; ++i) bytes[i] = char(i * 131 + 7);
    for (std::size_t i = 0; i < kServedFiles; ++i) {
      std::snprintf(bytes.data(), 16, "%015zu", i);
      std::string const hash = Sha256(bytes);
      WriteFile(TheFolders().Downloads() + "/sha256_" + hash, bytes);
      made.hashes.push_back(hash);
      made.list.AddOrdinal("http://origin.invalid/f" + std::to_string(i), std::to_string(kServedSize),
                           "sha256:" + hash, "f" + std::to_string(i) + ".pkg", true, false);
    }
    made.list.complete = true;
    return made;
  }();
  return served;
}

__attribute__((noinline)) std::int64_t ServeWithTheManager() {
  DownloadList list = ServedFiles().list;
  DownloadList jobList;
  DownloadManager::Status const status = TheFolders().manager.ProcessJobRequest(
      7, "site", list, jobList, DownloadConfiguration(), true, false, 0, 0, 0, {});
  return status == DownloadManager::Status::JobReady ? std::int64_t(jobList.GetCount()) : -1;
}

bool SameDigest(std::string const& path, std::string const& expected) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  EVP_MD_CTX* const context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) EVP_DigestUpdate(context, chunk, std::size_t(got));
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return Hex(digest, length) == expected;
}

void PlainCopy(std::string const& from, std::string const& to) {
  int const in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int const out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (in == -1 || out == -1) std::abort();
  char chunk[65536];
  ssize_t got = 0;
  while ((got = ::read(in, chunk, sizeof chunk)) > 0)
    if (::write(out, chunk, std::size_t(got)) != got) std::abort();
  ::close(in);
  ::close(out);
}

__attribute__((noinline)) std::int64_t ServeWithALoop() {
  Folders const& folders = TheFolders();
  std::string const job = folders.JobFolder();
  std::filesystem::create_directories(job);
  std::int64_t served = 0;
  for (std::size_t i = 0; i < kServedFiles; ++i) {
    std::string const& hash = ServedFiles().hashes[i];
    std::string const work = job + "/" + std::to_string(i + 1);
    struct stat info {};
    if (::stat(work.c_str(), &info) == 0) continue;
    // The group's download-info record, which could vouch for files under their target names.
    if (::lstat((job + "/sha256_" + std::to_string(i + 1) + "_" + hash).c_str(), &info) == 0) continue;
    std::string const name = "sha256_" + hash;
    if (::lstat((folders.Utilities() + "/" + name).c_str(), &info) == 0) continue;
    std::string const cached = folders.Downloads() + "/" + name;
    if (::lstat(cached.c_str(), &info) != 0 || !SameDigest(cached, hash)) continue;
    PlainCopy(cached, work);
    ::utimensat(AT_FDCWD, cached.c_str(), nullptr, 0);
    ++served;
  }
  return served;
}

void ServeFromDownloadCache(benchmark::State& state) {
  ServedFiles();
  RunPaired(
      state, [] { RemoveTree(TheFolders().Data() + "/__Download/site"); }, &ServeWithTheManager, &ServeWithALoop,
      std::int64_t(kServedFiles), std::int64_t(kServedFiles));
}

// --- Cleaning the older half of the download cache.

void FillCache() {
  Folders const& folders = TheFolders();
  RemoveTree(folders.Downloads());
  std::filesystem::create_directories(folders.Downloads());
  std::string const bytes(kCachedSize, 'c');
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (std::size_t i = 0; i < kCachedFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "sha256_%08zx", i * 2654435761u % 4294967291u);
    std::string const path = folders.Downloads() + "/" + name;
    WriteFile(path, bytes);
    timespec times[2] = {now, now};
    times[0].tv_sec = times[1].tv_sec = now.tv_sec - 2 * 86400 - std::int64_t(kCachedFiles - i);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

std::int64_t CountFiles(std::string const& folder) {
  std::int64_t count = 0;
  for (auto const& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

__attribute__((noinline)) std::int64_t CleanWithTheManager() {
  TheFolders().manager.CleanUpOldCacheFiles();
  return CountFiles(TheFolders().Downloads());
}

__attribute__((noinline)) std::int64_t CleanWithALoop() {
  std::string const folder = TheFolders().Downloads();
  struct Item {
    std::string name;
    std::uint64_t size;
    std::int64_t time;
  };
  std::vector<Item> items;
  std::uint64_t total = 0;
  DIR* const dir = ::opendir(folder.c_str());
  while (dirent const* entry = ::readdir(dir)) {
    struct stat info {};
    if (entry->d_name[0] == '.' || ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    items.push_back({entry->d_name, std::uint64_t(info.st_size),
                     std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    total += std::uint64_t(info.st_size);
  }
  std::stable_sort(items.begin(), items.end(), [](Item const& a, Item const& b) { return a.time < b.time; });
  for (std::size_t i = 0; i < items.size() && total > kCacheLimit && items.size() - i > 1; ++i) {
    ::unlinkat(::dirfd(dir), items[i].name.c_str(), 0);
    total -= items[i].size;
  }
  ::closedir(dir);
  return CountFiles(folder);
}

void CleanHalfOfTheDownloadCache(benchmark::State& state) {
  RunPaired(state, &FillCache, &CleanWithTheManager, &CleanWithALoop, std::int64_t(kCacheLimit / kCachedSize),
            std::int64_t(kCachedFiles));
}

}  // namespace

BENCHMARK(ServeFromDownloadCache)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CleanHalfOfTheDownloadCache)->Unit(benchmark::kMillisecond)->Iterations(5);
