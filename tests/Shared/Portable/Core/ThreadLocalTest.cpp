#include "Core/ThreadExit.h"
#include "Core/ThreadLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace thread_local_test {

using namespace MacintoshPlatform;

namespace {

// Counts its destructions in a shared tally.
class Value {
 public:
  explicit Value(std::atomic<int>& deleted) : m_deleted(deleted) {}
  ~Value() { ++m_deleted; }

 private:
  std::atomic<int>& m_deleted;
};

// Runs the body on a new thread that ends as every thread of the base library does.
template <typename Body>
void RunOnThread(Body body) {
  std::thread([&] {
    body();
    DoThreadExitRoutines();
  }).join();
}

thread_local std::vector<int> t_routinesRun;

TEST(ThreadExitTest, RoutinesRunInRegistrationOrderOnTheEndingThread) {
  static bool const registered = (AtThreadExit([] { t_routinesRun.push_back(1); }),
                                  AtThreadExit([] { t_routinesRun.push_back(2); }), true);
  ASSERT_TRUE(registered);
  std::vector<int> seen;
  std::thread([&] {
    DoThreadExitRoutines();
    seen = t_routinesRun;
  }).join();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(t_routinesRun.empty());
}

TEST(ThreadLocalKeyTest, EachThreadSeesItsOwnValue) {
  ThreadLocalKey key;
  int mine = 0, theirs = 0;
  EXPECT_EQ(GetThreadLocalValue(key), nullptr);
  SetThreadLocalValue(key, &mine);
  std::thread([&] {
    EXPECT_EQ(GetThreadLocalValue(key), nullptr);
    SetThreadLocalValue(key, &theirs);
    EXPECT_EQ(GetThreadLocalValue(key), &theirs);
  }).join();
  EXPECT_EQ(GetThreadLocalValue(key), &mine);
}

TEST(ThreadLocalPtrTest, ThreadExitDisposesTheThreadsValue) {
  std::atomic<int> deleted{0};
  ThreadLocalPtr<Value, DisposeByDeleting> pointer;
  pointer.reset(new Value(deleted));
  RunOnThread([&] {
    EXPECT_EQ(pointer.get(), nullptr);
    pointer.reset(new Value(deleted));
  });
  EXPECT_EQ(deleted, 1);
  EXPECT_NE(pointer.get(), nullptr);  // the main thread's value is untouched
  pointer.reset(nullptr);
  EXPECT_EQ(deleted, 2);
}

TEST(ThreadLocalPtrTest, ResetDisposesOnlyAReplacedValue) {
  std::atomic<int> deleted{0};
  ThreadLocalPtr<Value, DisposeByDeleting> pointer;
  Value* const first = new Value(deleted);
  pointer.reset(first);
  pointer.reset(first);
  EXPECT_EQ(deleted, 0);
  pointer.reset(new Value(deleted));
  EXPECT_EQ(deleted, 1);
  pointer();  // the thread-exit disposer
  EXPECT_EQ(pointer.get(), nullptr);
  EXPECT_EQ(deleted, 2);
}

TEST(ThreadLocalPtrTest, DoNotDisposeOnlyForgets) {
  std::atomic<int> deleted{0};
  Value owned(deleted);
  ThreadLocalPtr<Value, DoNotDispose> pointer;
  RunOnThread([&] {
    pointer.reset(&owned);
    EXPECT_EQ(pointer.get(), &owned);
  });
  pointer.reset(&owned);
  pointer.reset(nullptr);
  EXPECT_EQ(pointer.get(), nullptr);
  EXPECT_EQ(deleted, 0);
}

TEST(ThreadLocalPtrTest, DestructionDisposesTheDestroyingThreadsValue) {
  std::atomic<int> deleted{0};
  {
    ThreadLocalPtr<Value, DisposeByDeleting> pointer;
    pointer.reset(new Value(deleted));
  }
  EXPECT_EQ(deleted, 1);
  // A destroyed pointer is no longer among the disposers of ending threads.
  RunOnThread([] {});
  EXPECT_EQ(deleted, 1);
}

// Pointers are made and destroyed while other threads end, as a function-local static made on
// first use may be: the disposer list is locked against the walks.
TEST(ThreadLocalPtrTest, PointersComeAndGoWhileThreadsEnd) {
  std::atomic<int> deleted{0};
  ThreadLocalPtr<Value, DisposeByDeleting> shared;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        shared.reset(new Value(deleted));
        DoThreadExitRoutines();
      }
    });
  for (int round = 0; round < 50; ++round) {
    auto local = std::make_unique<ThreadLocalPtr<Value, DisposeByDeleting>>();
    local->reset(new Value(deleted));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(deleted, 4 * 50 + 50);
}

}  // namespace

}  // namespace thread_local_test
