// The self-restart over a recording clock and stop request.
#include "Client/Daemon/ServiceLoop/Steps/ClientRestart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client_restart_test {

namespace {

class RecordingRestart : public ClientRestartServices {
 public:
  void Log(char const* line) override { calls.push_back(std::string("log ") + line); }
  void FlushSettings() override { calls.push_back("flush"); }
  bool StopRequested() override { return slices >= stopAfterSlices; }
  void CreateRestartAction() override { calls.push_back("create"); }
  void RunRestartAction(TimeInterval slice) override {
    EXPECT_EQ(slice, TimeInterval::FromSeconds(1));
    ++slices;
    // Each slice and sleep takes a second of the clock.
    now = now + TimeInterval::FromSeconds(1);
  }
  void DestroyRestartAction() override { calls.push_back("destroy"); }
  Instant Now() override { return now; }
  void Sleep(std::uint32_t total, std::uint32_t slice, bool interruptible) override {
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(slice, 250u);
    EXPECT_TRUE(interruptible);
    now = now + TimeInterval::FromSeconds(1);
  }

  int slices = 0;
  int stopAfterSlices = 1'000'000;
  Instant now = Instant(1'000'000);
  std::vector<std::string> calls;
};

TEST(ClientRestart, TheStopWithinAMinuteIsASuccess) {
  RecordingRestart services;
  services.stopAfterSlices = 3;
  EXPECT_TRUE(ClientRestart(services));
  EXPECT_EQ(services.slices, 3);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"log Starting self imposed client restart.", "flush", "create",
                                                      "flush", "destroy"}));
}

TEST(ClientRestart, AStopAlreadyRequestedNeedsNoSlice) {
  RecordingRestart services;
  services.stopAfterSlices = 0;
  EXPECT_TRUE(ClientRestart(services));
  EXPECT_EQ(services.slices, 0);
}

TEST(ClientRestart, NoStopWithinAMinuteFails) {
  RecordingRestart services;
  EXPECT_FALSE(ClientRestart(services));
  // A slice and a sleep a second each: the 31st slice ends 61 seconds after the start.
  EXPECT_EQ(services.slices, 31);
  EXPECT_EQ(services.calls.back(), "destroy");
}

}  // namespace

}  // namespace client_restart_test
