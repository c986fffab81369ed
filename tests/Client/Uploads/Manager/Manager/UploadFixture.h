#pragma once
// A settings store and a global folder of their own for each test (from the archive tests), a
// stand-in relay, fake clocks, a log that keeps its lines, and a scanner manager whose
// notices are recorded.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/Uploads/Manager/Manager/UploadManager.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"
#include "tests/Client/Uploads/Scanner/QueuedLogLines.h"
#include "tests/support/Relay/TestRelay.h"

namespace upload_test {

namespace fs = std::filesystem;
using archive_manager_test::ReadAll;
using archive_manager_test::Sha256Hex;
using archive_manager_test::WriteAll;

inline std::atomic<std::int64_t> g_monotonic{0};
inline std::atomic<std::int64_t> g_wall{0};
inline TimeMark Monotonic() { return TimeMark(g_monotonic.load()); }
inline Instant Wall() { return Instant(g_wall.load()); }
inline void AdvanceSeconds(std::int64_t seconds) { g_monotonic += seconds * 1000000; }
inline void TickSleep(std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
inline UploadManagerClock FakeClock() { return UploadManagerClock{&Monotonic, &Wall, &TickSleep}; }

class RecordingLog : public UploadManagerLog {
 public:
  void LogMessage(UStringRef<UTF8> const& message) override { Add(m_client, message); }
  void LogDebugMessage(UStringRef<UTF8> const& message) override { Add(m_debug, message); }
  std::vector<std::string> Client() const {
    std::lock_guard const lock(m_mutex);
    return m_client;
  }
  std::vector<std::string> Debug() const {
    std::lock_guard const lock(m_mutex);
    return m_debug;
  }
  int ClientCount(std::string const& line) const {
    int count = 0;
    for (auto const& entry : Client()) count += entry == line ? 1 : 0;
    return count;
  }

 private:
  void Add(std::vector<std::string>& lines, UStringRef<UTF8> const& message) {
    std::lock_guard const lock(m_mutex);
    lines.emplace_back(AsStringView(message));
  }
  mutable std::mutex m_mutex;
  std::vector<std::string> m_client, m_debug;
};

struct Notice {
  std::string text;
  ScannerNotificationSource source;
  bool operator==(Notice const&) const = default;
};

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(engine() & 0xff);
  return bytes;
}

class UploadFixture : public archive_manager_test::ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    g_monotonic = 5000000;
    g_wall = Instant::Now().Microseconds();
    relay = std::make_unique<test_relay::TestRelay>();
    scannerContext = std::make_unique<ScannerContext>(ScannerHelper::The());
    scannerBudget = std::make_unique<ScannerCpuBudget>(*scannerContext);
    scanner = std::make_unique<ScannerManager>(scannerQueue, Global(), *scannerBudget);
    m_connection = scanner->Connect([this](UStringRef<UTF8> const& text, ScannerNotificationSource source) {
      std::lock_guard const lock(m_noticeMutex);
      m_notices.push_back(Notice{std::string(AsStringView(text)), source});
    });
  }
  void TearDown() override {
    manager.reset();
    relay.reset();
    m_connection.reset();
    scanner.reset();
    ArchiveFixture::TearDown();
  }

  fs::path Buffer() const { return global / "Upload"; }
  fs::path Queue() const { return global / "Upload/sha256"; }
  FileLocation ChunkFile() const { return FileLocation(UTF8Ref((fs::path(m_root) / "__upl0").string())); }

  // A paused manager on the relay, with the fake clocks.
  UploadManager& Make() {
    manager.reset();
    manager = std::make_unique<UploadManager>(log, true, ChunkFile(), FileLocation(UTF8Ref(Buffer().string())),
                                              FakeClock(), scanner.get());
    manager->SetRelayBaseURL(UTF8Ref(relay->HttpBase()));
    return *manager;
  }

  // A file in the queue folder (or another folder under the buffer), aged by the given seconds.
  fs::path Put(std::string const& name, std::string const& bytes, std::int64_t ageSeconds = 0,
               std::string const& folder = "sha256") {
    fs::path const path = Buffer() / folder / name;
    WriteAll(path, bytes);
    Age(path, ageSeconds);
    return path;
  }
  static void Age(fs::path const& path, std::int64_t seconds) {
    std::int64_t const when = g_wall.load() / 1000000 - seconds;
    struct timespec const times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  // The ranges of the posts the relay received, in order, as "start,end,size".
  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (auto const& request : relay->Requests()) {
      std::size_t const at = request.target.find("&range=");
      if (at != std::string::npos) ranges.push_back(request.target.substr(at + 7));
    }
    return ranges;
  }
  std::vector<Notice> Notices() {
    std::lock_guard const lock(m_noticeMutex);
    return m_notices;
  }
  void ConfigureScanner() { scanner->Configure(ScannerConfiguration{}, ClientAuthenticationCredentials{}); }

  std::unique_ptr<test_relay::TestRelay> relay;
  RecordingLog log;
  UIDataQueue scannerQueue;
  std::unique_ptr<ScannerContext> scannerContext;
  std::unique_ptr<ScannerCpuBudget> scannerBudget;
  std::unique_ptr<ScannerManager> scanner;
  std::unique_ptr<UploadManager> manager;

 private:
  std::shared_ptr<void> m_connection;
  std::mutex m_noticeMutex;
  std::vector<Notice> m_notices;
};

}  // namespace upload_test
