// Cache writers killed with SIGKILL at random moments: every file under a hash name holds the
// content of that hash, and the next cleaning leaves no temporary behind. The writer is a child
// process: this same program, run with the variable below, runs CacheKillChild.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/Client/Downloads/ClientManager/ClientManagerSupport.h"

namespace cache_kill_test {

namespace {

using client_manager_support::kDay;
using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;
using Disposition = ClientDownloadManager::SourceDisposition;

constexpr char kFolderVariable[] = "ZLN_TEST_CACHE_KILL_FOLDER";
constexpr std::size_t kFiles = 50;

class CacheKill : public client_manager_support::ClientManagerFolders {
 protected:
  // Points the manager's caches at the shared folder.
  void UseCaches(std::string const& folder) {
    std::filesystem::create_directories(folder + "/sources");
    manager.SetCacheLoc(Location(folder + "/__Cache"));
    manager.SetKintraCacheLoc(Location(folder + "/__PeerCache"));
    Setting("_ZLNClient_Download_DownloadsCacheLimitMB", "1");
  }
};

// The writer of the child process; does nothing in an ordinary run.
TEST_F(CacheKill, Child) {
  char const* const folder = ::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "run by CacheKill.EveryHashNameHoldsItsHash only";
  UseCaches(folder);
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (unsigned round = 0; std::chrono::steady_clock::now() < end; ++round) {
    for (std::size_t i = 0; i < kFiles; ++i) {
      std::string const bytes = SourceBytes(64 << 10, unsigned(round * kFiles + i));
      std::string const hash = Sha256Hex(bytes);
      std::string const source = std::string(folder) + "/sources/" + hash;
      WriteAll(source, bytes);
      manager.AddOrTouchPostActionFile(Location(source), false, hash, "sha256");
      job_support::Age(std::string(folder) + "/__Cache/Downloads/sha256_" + hash, -int(2 * kDay));
      manager.AddOrTouchFile(Location(source), Location(std::string(folder) + "/__PeerCache/" + hash),
                             2u << 20, 0, 0, i % 2 == 0 ? Disposition::Move : Disposition::Copy,
                             TimeInterval(), TimeInterval(INT64_MAX), false);
      std::filesystem::remove(source);
    }
    manager.CleanUpOldCacheFiles();
  }
}

pid_t StartChild(std::string const& folder) {
  return job_support::StartThisProgram("CacheKill.Child", {std::string(kFolderVariable) + "=" + folder});
}

// The hash a cache file's name promises: the peer cache's name is the value itself.
std::string PromisedHash(std::string const& name) {
  return name.rfind("sha256_", 0) == 0 ? name.substr(7) : name;
}

TEST_F(CacheKill, EveryHashNameHoldsItsHash) {
  std::string const folder = m_root + "/shared";
  UseCaches(folder);
  std::mt19937 random(20261219);
  std::size_t checked = 0;
  for (int round = 0; round < 6; ++round) {
    pid_t const child = StartChild(folder);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + random() % 1500));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (std::string const cache : {folder + "/__Cache/Downloads", folder + "/__PeerCache"}) {
      for (auto const& entry : std::filesystem::directory_iterator(cache)) {
        std::string const name = entry.path().filename();
        if (name.rfind(".zlncopy-", 0) == 0) continue;
        EXPECT_EQ(Sha256Hex(ReadAll(entry.path())), PromisedHash(name)) << cache << "/" << name;
        ++checked;
      }
    }
    manager.CleanUpOldCacheFiles();
    for (std::string const cache : {folder + "/__Cache/Downloads", folder + "/__PeerCache"})
      for (auto const& entry : std::filesystem::directory_iterator(cache))
        EXPECT_NE(entry.path().filename().string().rfind(".zlncopy-", 0), 0u)
            << "a temporary survived the cleaning";
  }
  EXPECT_GT(checked, 0u) << "the writer added files before it was killed";
}

}  // namespace

}  // namespace cache_kill_test
