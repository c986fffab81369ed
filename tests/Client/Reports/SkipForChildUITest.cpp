#include "Client/Reports/SkipForChildUI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Reports/ChildUIGuards.h"
#include "Files/FileLocation.h"

namespace skip_for_child_ui_test {

namespace {

constexpr std::int64_t kMinute = 60'000'000;
Instant g_now;
Instant TestNow() { return g_now; }

class ChildUIGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() / ("SkipForChildUI." + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    m_log = (m_folder / "debug.log").string();
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_log)));
    m_clock = SkipForChildUI::SetClock(&TestNow);
    g_now = Instant(std::int64_t{1'700'000'000} * 1'000'000);
  }
  void TearDown() override {
    SkipForChildUI::SetClock(m_clock);
    EMsg::Configure(0, 0, FileLocation());
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  static void Advance(std::int64_t microseconds) { g_now = Instant(g_now.Microseconds() + microseconds); }
  std::vector<std::string> Lines() const {
    std::ifstream in(m_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find("processing") != std::string::npos) {
        // Each line ends with a space before its line feed.
        std::string const text = line.substr(line.find("DebugMessage"));
        lines.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
      }
    return lines;
  }

  std::filesystem::path m_folder;
  std::string m_log;
  SkipForChildUI::Clock m_clock = nullptr;
};

struct GuardCase {
  char const* name;
  std::uint32_t countLimit;
  // Microseconds before each call, and the answer expected.
  std::vector<std::pair<std::int64_t, bool>> calls;
};

void PrintTo(GuardCase const& c, std::ostream* out) { *out << c.name; }

class GuardRuns : public ChildUIGuard, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardRuns, GrantWithinEitherLimit) {
  SkipForChildUI guard(GetParam().name, GetParam().countLimit, 5);
  int call = 0;
  for (auto const& [advance, expected] : GetParam().calls) {
    Advance(advance);
    EXPECT_EQ(guard.Skip(), expected) << "call " << call;
    ++call;
  }
}

std::vector<std::pair<std::int64_t, bool>> FiveThenTime() {
  std::vector<std::pair<std::int64_t, bool>> calls;
  // Five at once, whatever the time.
  for (int i = 0; i < 5; ++i) calls.emplace_back(i == 0 ? 0 : 10 * kMinute, true);
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, GuardRuns,
    ::testing::Values(
        GuardCase{"five skips whatever the time", 5, FiveThenTime()},
        GuardCase{"then until five minutes after the first",
                  5,
                  {{0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {kMinute, true}, {4 * kMinute - 1, true},
                   {1, false}, {0, false}}},
        GuardCase{"action grants a hundred", 100, [] {
                    std::vector<std::pair<std::int64_t, bool>> calls{{0, true}, {6 * kMinute, true}};
                    for (int i = 2; i < 100; ++i) calls.emplace_back(0, true);
                    calls.emplace_back(0, false);
                    return calls;
                  }()}));

TEST_F(ChildUIGuard, OnlyTheFirstSkipAndTheFirstRefusalAreLogged) {
  SkipForChildUI guard("report", 2, 5);
  guard.Reset();
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(guard.Skip());
  EXPECT_TRUE(guard.Skip());
  Advance(5 * kMinute);
  EXPECT_FALSE(guard.Skip());
  EXPECT_FALSE(guard.Skip());
  guard.Reset();
  guard.Reset();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "DebugMessage Skipping report processing for child UI acceleration.",
                         "DebugMessage Resuming normal report processing (child UI driving too hard).",
                         "DebugMessage Resuming normal report processing (child UI acceleration ended).",
                     }));
  // A new run grants again and is logged again.
  EXPECT_TRUE(guard.Skip());
  EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(ChildUIGuard, BelowDetailTenNothingIsLogged) {
  EMsg::Configure(9, 1 << 20, FileLocation(UTF8Ref(m_log)));
  SkipForChildUI guard("archive", 1, 5);
  EXPECT_TRUE(guard.Skip());
  Advance(6 * kMinute);
  EXPECT_FALSE(guard.Skip());
  guard.Reset();
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ChildUIGuard, AClockSetBackRestartsTheMinutes) {
  SkipForChildUI guard("registration", 1, 5);
  EXPECT_TRUE(guard.Skip());
  Advance(-kMinute);
  // The run's start moves to now: four minutes more are still granted.
  Advance(0);
  EXPECT_TRUE(guard.Skip());
  Advance(4 * kMinute);
  EXPECT_TRUE(guard.Skip());
  Advance(kMinute);
  EXPECT_FALSE(guard.Skip());
}

TEST_F(ChildUIGuard, ResetAllEndsEveryRunAndTheGatherPortUsesItsGuard) {
  SkipForChildUI first("first", 1, 0);
  {
    SkipForChildUI gone("gone", 1, 0);
  }
  SkipForChildUI second("second", 1, 0);
  EXPECT_TRUE(first.Skip());
  EXPECT_FALSE(first.Skip());
  EXPECT_TRUE(second.Skip());
  EXPECT_EQ(std::count(SkipForChildUI::m_skippers.begin(), SkipForChildUI::m_skippers.end(), &first), 1);

  struct Gather : ChildUIGatherGuard {
    void PurgeRevisedQuestionResults() override {}
  } gather;
  GatherUIAndProperties& port = gather;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(port.SkipForChildUI());
  Advance(5 * kMinute);
  EXPECT_FALSE(port.SkipForChildUI());
  EXPECT_EQ(GatherSkipForChildUI().Name(), "gather");
  EXPECT_EQ(GatherSkipForChildUI().Count(), 5u);
  port.ResetSkipForChildUI();
  EXPECT_EQ(GatherSkipForChildUI().Count(), 0u);
  EXPECT_TRUE(port.SkipForChildUI());

  struct Control : ChildUIControlGuards {
    void ClientUICheck() override {}
  } control;
  static_cast<ControlChildUI&>(control).ResetAllSkipForChildUI();
  EXPECT_EQ(first.Count(), 0u);
  EXPECT_EQ(second.Count(), 0u);
  EXPECT_EQ(GatherSkipForChildUI().Count(), 0u);
  EXPECT_TRUE(first.Skip());
}

}  // namespace

}  // namespace skip_for_child_ui_test
