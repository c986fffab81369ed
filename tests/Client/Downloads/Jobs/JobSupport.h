#pragma once
// What the download job suites share: a system root with a settings store of its own, a data
// location with the job storage inside it, the stand-in relay's mirror, doubles for the progress
// and statistics ports and the peer source, a bounded wait for a job's thread, and a count of
// the reads of a folder's files as the kernel sees them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Client/Downloads/DownloadList/KintraDownloadConfiguration.h"
#include "Client/Downloads/Failures/JobRetryState.h"
#include "Client/Downloads/Jobs/DownloadJobPorts.h"
#include "Client/Downloads/Jobs/DownloadManager.h"
#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/URL/URL.h"
#include "Platform/Settings/SettingStore.h"
#include "tests/Client/Downloads/Restartable/TransferSupport.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/TestRoot.h"
#include "tests/support/Relay/TestRelay.h"

extern char** environ;

namespace job_support {

inline bool Exists(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

inline std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(std::string const& path, std::string const& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets the modification time, in seconds from now.
inline void Age(std::string const& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Waits for the job's thread to end, at most ten seconds.
inline bool WaitFinished(Threadable const& job, int seconds = 10) {
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!job.GetFinished()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Starts this same test program as a child running the one test of the filter, with the
// variables added to the environment and its standard output discarded; -1 when it cannot start.
inline pid_t StartThisProgram(std::string const& filter, std::vector<std::string> variables) {
  std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + filter};
  // The child may be killed: its roots and relay folders are named after this program, which
  // removes them when it ends.
  variables.push_back(std::string(zln_test::kRootOwnerVariable) + "=" + std::to_string(::getpid()));
  for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
  std::vector<char*> argv, envp;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  int const spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

// Cancels every job and collects them, waiting at most ten seconds.
inline void ResetAndCollect(DownloadManager& manager) {
  manager.Reset();
  for (int i = 0; i < 2000 && manager.ExistsActiveJob(); ++i) {
    std::uint64_t id = 0;
    manager.DoWork(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class RecordingProgress : public DownloadProgressSink {
 public:
  void SetPendingProgress(std::uint64_t actionId, std::uint64_t bytes) override {
    std::lock_guard<std::mutex> hold(mutex);
    pending.emplace_back(actionId, bytes);
  }
  void AddToTransferProgress(std::uint64_t actionId, std::uint64_t bytes) override {
    std::lock_guard<std::mutex> hold(mutex);
    transferred.emplace_back(actionId, bytes);
  }
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> transferred;
};

class RecordingStatistics : public KintraStatisticsSink {
 public:
  void AddKintraPrefetchInfo(KintraPrefetchRow const& row) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (fail) throw std::runtime_error("the statistics database is locked");
    rows.push_back(row);
  }
  std::mutex mutex;
  bool fail = false;
  std::vector<KintraPrefetchRow> rows;
};

// A peer source that offers every file at one URL.
// Counts, for each file directly in a folder, the passes that read it from the moment of
// construction, whoever reads it through whatever code: an open followed by reads that return
// bytes is one pass however many reads it makes; an open without a read (as a sync makes) is none.
class ReadCounter {
 public:
  explicit ReadCounter(std::string const& folder) : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::filesystem::create_directories(folder);
    if (m_descriptor < 0 ||
        ::inotify_add_watch(m_descriptor, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) < 0)
      ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
  }
  ReadCounter(ReadCounter const&) = delete;
  ReadCounter& operator=(ReadCounter const&) = delete;
  ~ReadCounter() {
    if (m_descriptor >= 0) ::close(m_descriptor);
  }
  // The passes that read the named file so far.
  int Passes(std::string const& name) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t const got = m_descriptor < 0 ? -1 : ::read(m_descriptor, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        auto const* event = reinterpret_cast<inotify_event const*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        std::string const file(event->name);
        // The kernel folds a read into the one queued before it: the reads of a pass come as one.
        bool const read = (event->mask & IN_ACCESS) != 0;
        if (read && !m_reading[file]) ++m_passes[file];
        m_reading[file] = read;
      }
    }
    return m_passes[name];
  }

 private:
  int m_descriptor;
  std::map<std::string, int> m_passes;
  std::map<std::string, bool> m_reading;
};

class PeerDouble : public KintraDownloadConfiguration {
 public:
  explicit PeerDouble(std::string url) : m_url(std::move(url)) {}
  bool GetDownloadURL(std::string_view, URL& source, NullOr<kintra_peers::KintraAddress>& peer,
                      NullOr<IPSubnetUnified>&, std::vector<kintra_peers::KintraAddress> const& busy) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      std::vector<std::uint64_t> ids;
      for (kintra_peers::KintraAddress const& one : busy) ids.push_back(one.clientId);
      busyAtAsk.push_back(ids);
      if (!offered) return false;
    }
    source = URL(UTF8Ref(m_url));
    kintra_peers::KintraAddress address;
    address.clientId = 77;
    peer = address;
    return true;
  }
  void RemovePeerFromList(URL const& peerUrl, std::string_view hashValue) override {
    std::lock_guard<std::mutex> hold(mutex);
    removed.emplace_back(std::string(AsStringView(peerUrl.UText())), std::string(hashValue));
  }
  void RefusePeer(URL const& peerUrl, std::string_view hashValue) override {
    std::lock_guard<std::mutex> hold(mutex);
    refused.emplace_back(std::string(AsStringView(peerUrl.UText())), std::string(hashValue));
    // A refused peer is no source any more.
    offered = false;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> removed;
  std::vector<std::pair<std::string, std::string>> refused;
  // The client ids of the busy peers the walk named at each ask.
  std::vector<std::vector<std::uint64_t>> busyAtAsk;
  bool offered = true;

 private:
  std::string m_url;
};

class JobFolders : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_store = Open();
    MacintoshPlatform::InstallZLNSettingStore(m_store.get());
    std::filesystem::create_directories(Data());
    JobThread::SetDataLoc(FileLocation(UTF8Ref(Data())));
    DownloadManager::SetDataLoc(FileLocation(UTF8Ref(Data())));
    JobThread::SetRetryIntervalMinutes(1);
    JobThread::SetMaxRetryIntervalMinutes(480);
    JobThread::SetMaxRetries(432);
    JobThread::SetDownloadInactivityTimeout(10);
    JobThread::SetProgressSink(&progress);
    JobThread::SetStatisticsSink(&statistics);
    DownloadManager::SetThinPipeThreshHold(500000);
  }
  void TearDown() override {
    JobThread::SetProgressSink(nullptr);
    JobThread::SetStatisticsSink(nullptr);
    MacintoshPlatform::InstallZLNSettingStore(nullptr);
    m_store.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }
  std::string Data() const { return m_root + "/data"; }
  std::string Storage() const { return Data() + "/__Download"; }
  FileLocation Location(std::string const& path) const { return FileLocation(UTF8Ref(path)); }
  DownloadConfiguration Mirror(std::uint64_t actionId) const {
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(relay.HttpBase() + test_relay::RelayDownloads::kMirror, actionId);
    return configuration;
  }
  // Runs a new job to its end on its own thread; the reference is null when it did not end in time.
  static ThreadableRef RunJob(JobThread* job) {
    ThreadableRef reference(job);
    reference.Run();
    if (!WaitFinished(*job)) {
      job->Cancel();
      WaitFinished(*job);
      ADD_FAILURE() << "the job did not end within ten seconds";
    }
    return reference;
  }
  static JobThread* NewJob(std::uint64_t actionId, DownloadList const& list, std::string const& folder,
                           DownloadConfiguration const& configuration, bool checkDisk = false,
                           std::uint64_t allowance = 0) {
    std::filesystem::create_directories(folder);
    return new JobThread(actionId, list, FileLocation(UTF8Ref(folder)), configuration, {}, true, checkDisk, allowance,
                         0, true, nullptr);
  }
  std::uint32_t RetryCount(std::string const& folder) const {
    FileLocation const location = Location(folder);
    JobRetryState state(location);
    state.ReadRetryData();
    return state.retryCount;
  }

  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
  test_relay::TestRelay relay;
  RecordingProgress progress;
  RecordingStatistics statistics;
};

}  // namespace job_support
