#include <gtest/gtest.h>

#include <thread>

#include "Core/MainThread.h"

namespace {

bool IsMainThreadElsewhere() {
  bool answer = true;
  std::thread([&] { answer = IsMainThread(); }).join();
  return answer;
}

// Each case runs in a process of its own, so the main thread is unrecorded when it starts.
TEST(MainThread, NoThreadIsTheMainThreadBeforeItIsRecorded) {
  EXPECT_FALSE(IsMainThread());
  EXPECT_FALSE(IsMainThreadElsewhere());
  RequireMainThread();
  RequireMainThread();
  EXPECT_TRUE(IsMainThread());
  EXPECT_FALSE(IsMainThreadElsewhere());
}

TEST(MainThreadDeathTest, RequiringItElsewhereStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RequireMainThread();
        std::thread([] { RequireMainThread(); }).join();
      },
      "");
}

}  // namespace
