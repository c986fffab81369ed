#include "Inspectors/Mac/Power/PowerTracking.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Power/LinuxPowerPlatform.h"
#include "tests/Inspectors/Mac/Power/FakePowerPlatform.h"
#include "tests/TestRoot.h"

namespace {

using zln_test::FakePowerPlatform;

struct Posted {
  std::string what;
  std::int64_t mark;
  friend bool operator==(Posted const&, Posted const&) = default;
};

void PrintTo(Posted const& posted, std::ostream* out) { *out << posted.what << "@" << posted.mark; }

class RecordingPoster : public PowerEventPoster {
 public:
  TimeMark MarkNow() const override { return now; }
  void SuspendTriggered(TimeMark mark) override { posted.push_back({"sleep", mark.Microseconds()}); }
  void ResumeTriggered(TimeMark mark) override { posted.push_back({"wake", mark.Microseconds()}); }
  void GlobalActiveEventTriggered(TimeMark mark) override { posted.push_back({"active", mark.Microseconds()}); }
  void GlobalIdleEventTriggered(TimeMark mark) override { posted.push_back({"idle", mark.Microseconds()}); }

  TimeMark now{1'000'000'000};
  std::vector<Posted> posted;
};

TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

TEST(PowerTracking, IdleTransitionsAreDatedWhenTheThresholdWasCrossed) {
  FakePowerPlatform platform;
  RecordingPoster poster;
  MacintoshPlatform::ForceActive();
  platform.idle = Seconds(60);
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));  // equal: nothing
  platform.idle = Seconds(90);
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));  // still idle: nothing more
  platform.idle = Seconds(2);
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));
  std::int64_t const now = poster.now.Microseconds();
  EXPECT_EQ(poster.posted, (std::vector<Posted>{{"idle", now - Seconds(30).Microseconds()},
                                                {"active", now - Seconds(2).Microseconds()}}));
  // After a forced active state an idle machine is reported afresh.
  poster.posted.clear();
  platform.idle = Seconds(61);
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));
  MacintoshPlatform::ForceActive();
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));
  EXPECT_EQ(poster.posted.size(), 2u);
}

TEST(PowerTracking, AGrowthOfTheSuspendedTimePostsASleepAndAWake) {
  FakePowerPlatform platform;
  RecordingPoster poster;
  platform.suspended = Seconds(100);
  ASSERT_TRUE(MacintoshPlatform::RegisterForSystemPowerEvents(poster));
  // Clock noise, twice: short suspends never add up to a sleep.
  platform.suspended = Seconds(100) + TimeInterval::FromMilliseconds(400);
  MacintoshPlatform::HandleSystemPowerEvents();
  platform.suspended = Seconds(100) + TimeInterval::FromMilliseconds(800);
  MacintoshPlatform::HandleSystemPowerEvents();
  EXPECT_TRUE(poster.posted.empty());
  platform.suspended = Seconds(700) + TimeInterval::FromMilliseconds(800);
  MacintoshPlatform::HandleSystemPowerEvents();
  MacintoshPlatform::HandleSystemPowerEvents();  // no further growth
  std::int64_t const now = poster.now.Microseconds();
  EXPECT_EQ(poster.posted, (std::vector<Posted>{{"sleep", now - Seconds(600).Microseconds()}, {"wake", now}}));
  MacintoshPlatform::UnregisterForSystemPowerEvents();
  platform.suspended = NullOr<TimeInterval>();
  EXPECT_FALSE(MacintoshPlatform::RegisterForSystemPowerEvents(poster));
}

TEST(PowerTracking, TheDisplayEventCarriesTheStateAndTheCount) {
  FakePowerPlatform platform;
  platform.asleep = true;
  platform.count = 2u;
  NullOr<MonitorPowerEvent> const event = MacintoshPlatform::GetCurrentMonitorEvent(Instant(5));
  ASSERT_FALSE(event.IsNull());
  EXPECT_EQ(*event, (MonitorPowerEvent{PowerEventTypes::kOff, Instant(5), 2u}));
  platform.asleep = NullOr<bool>();
  EXPECT_TRUE(MacintoshPlatform::GetCurrentMonitorEvent(Instant(5)).IsNull());
}

TEST(PowerTracking, AnUnreadableDisplayListGivesAnEventWithoutACount) {
  FakePowerPlatform platform;
  platform.asleep = false;
  platform.countFails = true;
  NullOr<MonitorPowerEvent> const event = MacintoshPlatform::GetCurrentMonitorEvent(Instant(7));
  ASSERT_FALSE(event.IsNull());
  EXPECT_EQ(*event, (MonitorPowerEvent{PowerEventTypes::kOn, Instant(7), NullOr<unsigned>()}));
}

TEST(PowerTracking, AnUnreadableIdleTimeMakesAnIdleUserActive) {
  FakePowerPlatform platform;
  RecordingPoster poster;
  MacintoshPlatform::ForceActive();
  platform.idle = Seconds(120);
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));
  // The source reads 0 once it cannot be read.
  platform.idle = TimeInterval();
  MacintoshPlatform::CheckUserActivity(poster, Seconds(60));
  std::int64_t const now = poster.now.Microseconds();
  EXPECT_EQ(poster.posted, (std::vector<Posted>{{"idle", now - Seconds(60).Microseconds()}, {"active", now}}));
  MacintoshPlatform::ForceActive();
}

// A fixture tree under the system root stands in for /dev and /sys.
class LinuxPowerPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-power-XXXXXX");
    char* const pattern = patternPath.data();
    m_root = mkdtemp(pattern);
    SystemRoot::Reset(m_root.string());
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::filesystem::remove_all(m_root);
  }
  void Write(std::string const& path, std::string const& text) {
    std::filesystem::path const full = m_root / path.substr(1);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  void SetAccessTime(std::string const& path, Instant when) {
    timespec times[2] = {{when.Microseconds() / 1'000'000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, (m_root / path.substr(1)).c_str(), times, 0), 0);
  }

  std::filesystem::path m_root;
  MacintoshPlatform::LinuxPowerPlatform m_platform;
};

TEST_F(LinuxPowerPlatformTest, DisplaysAreTheConnectedOutputs) {
  // No display hardware: no displays, and no failure.
  EXPECT_EQ(m_platform.MonitorCount(), NullOr<unsigned>(0u));
  EXPECT_TRUE(m_platform.MainDisplayAsleep().IsNull());
  // A folder that cannot be read is a failure.
  Write("/sys/class/drm", "not a folder");
  EXPECT_TRUE(m_platform.MonitorCount().IsNull());
  EXPECT_THROW(m_platform.MainDisplayAsleep(), std::exception);
  std::filesystem::remove(m_root / "sys/class/drm");
  Write("/sys/class/drm/card0-HDMI-A-1/status", "connected\n");
  Write("/sys/class/drm/card0-HDMI-A-1/dpms", "Off\n");
  Write("/sys/class/drm/card0-DP-1/status", "disconnected\n");
  Write("/sys/class/drm/card0-DP-1/dpms", "Off\n");
  Write("/sys/class/drm/card0/status", "connected\n");  // a card, not an output
  ASSERT_FALSE(m_platform.MonitorCount().IsNull());
  EXPECT_EQ(*m_platform.MonitorCount(), 1u);
  EXPECT_EQ(m_platform.MainDisplayAsleep(), NullOr<bool>(true));
  Write("/sys/class/drm/card0-DP-1/status", "connected\n");
  Write("/sys/class/drm/card0-DP-1/dpms", "On\n");
  EXPECT_EQ(*m_platform.MonitorCount(), 2u);
  EXPECT_EQ(m_platform.MainDisplayAsleep(), NullOr<bool>(false));
}

TEST_F(LinuxPowerPlatformTest, AtMostAThousandAndTwentyFourDisplaysAreCounted) {
  for (int output = 0; output < 1030; ++output)
    Write("/sys/class/drm/card0-DP-" + std::to_string(output) + "/status", "connected\n");
  ASSERT_FALSE(m_platform.MonitorCount().IsNull());
  EXPECT_EQ(*m_platform.MonitorCount(), 1024u);
}

TEST_F(LinuxPowerPlatformTest, IdleTimeFollowsTheNewestInputAccess) {
  EXPECT_EQ(m_platform.IdleTime(), TimeInterval());
  Instant const now = Instant::Now();
  Write("/dev/input/event0", "");
  Write("/dev/input/mouse0", "");  // not an event device
  Write("/dev/tty1", "");
  SetAccessTime("/dev/input/event0", now - TimeInterval::FromSeconds(3600));
  SetAccessTime("/dev/input/mouse0", now);
  SetAccessTime("/dev/tty1", now - TimeInterval::FromSeconds(600));
  TimeInterval const idle = m_platform.IdleTime();
  EXPECT_GE(idle, TimeInterval::FromSeconds(599));
  EXPECT_LT(idle, TimeInterval::FromSeconds(3600));
  EXPECT_FALSE(m_platform.SuspendedTime().IsNull());
}

// A user may stamp their own terminal with a time ahead of the clock; only a few seconds ahead
// count as now.
TEST_F(LinuxPowerPlatformTest, AccessTimesAheadOfTheClockAreLeftOut) {
  Instant const now = Instant::Now();
  Write("/dev/tty1", "");
  Write("/dev/pts/0", "");
  SetAccessTime("/dev/tty1", now - TimeInterval::FromSeconds(600));
  SetAccessTime("/dev/pts/0", Instant(4'102'444'800LL * 1'000'000));  // 2100-01-01
  EXPECT_GE(m_platform.IdleTime(), TimeInterval::FromSeconds(599));
  SetAccessTime("/dev/pts/0", now + TimeInterval::FromSeconds(2));
  EXPECT_LT(m_platform.IdleTime(), TimeInterval::FromSeconds(599));
}

TEST_F(LinuxPowerPlatformTest, InputSourcesThatCannotBeReadGiveNoIdleTime) {
  Write("/dev/input", "not a folder");
  Write("/dev/pts", "not a folder");
  EXPECT_EQ(m_platform.IdleTime(), TimeInterval());
  // A link among the terminals is not followed to its target's access time.
  Write("/srv/old", "");
  SetAccessTime("/srv/old", Instant::Now() - TimeInterval::FromSeconds(7200));
  std::filesystem::create_symlink(m_root / "srv/old", m_root / "dev/tty9");
  EXPECT_EQ(m_platform.IdleTime(), TimeInterval());
}

}  // namespace
