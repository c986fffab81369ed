#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lingering_workers_environment {
namespace {

int ThreadCount() {
  DIR* const tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return 1;
  int count = 0;
  while (dirent const* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

// An exchange's worker thread outlives its request: a stopped or timed-out one is abandoned and
// ends on its own, and every worker waits up to a tick for its creator to let it go. The leak
// check at exit cannot see what a live thread keeps in its high-numbered thread-specific slots
// (OpenSSL's error queue among them), so the suites end only once those threads are gone.
class LingeringWorkersEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() > 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new LingeringWorkersEnd);

}  // namespace
}  // namespace lingering_workers_environment
