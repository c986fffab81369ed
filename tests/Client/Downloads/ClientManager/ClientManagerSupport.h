#pragma once
// What the client download manager suites share: the job folders of the download job suites with
// the manager as the jobs' progress sink, caches in the data folder, doubles for the action,
// control and peer ports, a clock the test moves, and the settings written to the store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "tests/Client/Downloads/Jobs/JobSupport.h"

namespace client_manager_support {

class ActivityDouble : public ActionActivityPort {
 public:
  bool ActionOrParentIsActive(std::uint64_t actionId) override { return active.count(actionId) != 0; }
  std::set<std::uint64_t> active;
};

class StopDouble : public ControlStopPort {
 public:
  void SetStopRequest(std::uint32_t reason) override { reasons.push_back(reason); }
  std::vector<std::uint32_t> reasons;
};

class KintraDouble : public DownloadKintraPort {
 public:
  bool IsPeerClientActive() override { return peerClientActive; }
  bool StatisticsEnabled() override { return statisticsEnabled; }
  void PeerDownloadFileComplete(std::string const& hash) override { completed.push_back(hash); }
  void SendFileNotAvailableMessage(std::string const& hash) override { notAvailable.push_back(hash); }
  void CleanupKintraInfoDB(TimeInterval age) override {
    cleanups.push_back(age);
    if (failCleanup) throw std::runtime_error("database is locked");
  }
  bool peerClientActive = false;
  bool statisticsEnabled = false;
  bool failCleanup = false;
  std::vector<std::string> completed;
  std::vector<std::string> notAvailable;
  std::vector<TimeInterval> cleanups;
};

inline std::int64_t ModifiedSeconds(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? std::int64_t(info.st_mtim.tv_sec) : -1;
}

inline std::int64_t NowSeconds() { return Instant::Now().Microseconds() / 1'000'000; }

constexpr std::int64_t kDay = 86400;

class ClientManagerFolders : public job_support::JobFolders {
 protected:
  void SetUp() override {
    job_support::JobFolders::SetUp();
    JobThread::SetProgressSink(&manager);
    manager.SetStoragePath(Location(Storage()));
    std::filesystem::create_directories(Data() + "/__Global");
    manager.SetCacheLoc(Location(CacheRoot()));
    manager.SetKintraCacheLoc(Location(PeerCache()));
    ClientDownloadManager::Services services;
    services.actions = &activity;
    services.control = &stop;
    services.kintra = &kintra;
    services.now = [this] { return clock ? *clock : Instant::Now(); };
    manager.SetServices(services);
  }
  void TearDown() override {
    job_support::ResetAndCollect(manager);
    JobThread::SetProgressSink(nullptr);
    job_support::JobFolders::TearDown();
  }
  void Setting(char const* name, std::string const& value) {
    m_store->Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  std::string CacheRoot() const { return Data() + "/__Global/__Cache"; }
  std::string UtilityCache() const { return CacheRoot() + "/Utilities"; }
  std::string DownloadCache() const { return CacheRoot() + "/Downloads"; }
  std::string PeerCache() const { return Data() + "/__Global/__PeerCache"; }
  std::string JobFolder(std::uint64_t actionId, std::string const& site = "site") const {
    return Storage() + "/" + site + "/" + std::to_string(actionId);
  }
  // Waits for the action's job to end and collects it.
  // Waits for the action's job; one that succeeds is collected as finished.
  void FinishJob(std::uint64_t actionId, bool succeeds = true) {
    JobThread* const job = manager.RunningJob(actionId);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(job_support::WaitFinished(*job));
    std::uint64_t finished = 0;
    bool collected = false;
    manager.DoClientWork(finished, collected);
    if (!succeeds) return;
    EXPECT_TRUE(collected);
    EXPECT_EQ(finished, actionId);
  }

  ClientDownloadManager manager;
  ActivityDouble activity;
  StopDouble stop;
  KintraDouble kintra;
  std::optional<Instant> clock;
};

}  // namespace client_manager_support
