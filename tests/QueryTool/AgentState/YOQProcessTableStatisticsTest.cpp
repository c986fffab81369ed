#include <algorithm>
#include <concepts>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Logging/Usage/StatFile.h"
#include "QueryTool/AgentState/YOQProcessTable.h"
#include "tests/Client/Logging/Usage/UsageFixture.h"

// The tool's table answers from the agent's statistics files and has no way to change them.

namespace yoq_process_table_statistics_test {

template <typename Table>
concept WritesStatistics = requires(Table& table, FileLocation const& folder) {
  table.SerializeStatistics();
  table.PurgePathData();
  table.TransformStatFiles();
  table.RefreshConfigurationStatistics(folder);
};

// The agent's table writes; the tool's has none of those operations to call.
static_assert(WritesStatistics<ProcessTable>);
static_assert(!WritesStatistics<YOQProcessTable>);
static_assert(!std::derived_from<YOQProcessTable, ProcessTable>);

class YOQProcessTableStatisticsTest : public UsageFixture {
 protected:
  void SetUp() override {
    UsageFixture::SetUp();
    m_table.SetServerClock([this] { return m_now; });
    m_table.SetSystemClock([this] { return m_now; });
    std::filesystem::create_directories(Global("UsageData"));
  }
  void Configure(bool paths, std::string const& apps) {
    m_table.ReadConfigurationStatistics(Location(Global("UsageData")), UsageConfiguration{false, true, paths, apps});
  }
  void Tick(std::int64_t seconds = 60) {
    m_now += TimeInterval::FromSeconds(seconds);
    m_table.BeginLoop();
  }
  std::vector<StatRecord> Usage(std::string_view name) {
    unsigned char* image = nullptr;
    std::uint32_t records = 0;
    std::uint32_t running = 0;
    auto const allocate = [this](std::size_t n) {
      m_memory.assign(n, 0);
      return m_memory.data();
    };
    EXPECT_TRUE(m_table.GetAppUsage(name, image, records, running, allocate)) << name;
    if (image == nullptr) return {};
    return StatFile::Parse(ConstData(image, image + m_memory.size()), false).records;
  }
  std::vector<std::string> StatFiles() const {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(Global("UsageData")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Instant m_now = Instant(1'700'000'000'000'000);
  YOQProcessTable m_table;
  std::vector<unsigned char> m_memory;
};

TEST_F(YOQProcessTableStatisticsTest, EveryFileKeepsItsBytesThroughRefreshesAndTheTablesEnd) {
  StatRecord stored;
  stored.launches = 4;
  stored.path = "/a/Mail";
  std::string old(40, '\0');
  old[0] = 3;
  // A file with paths that a first configuration without paths would rewrite, one of a program
  // not listed, an old layout and one too short to convert: the agent would change or delete
  // each of them, and write the running program's statistics when they are due and at its end.
  std::map<std::string, std::string> const files{{"Mail.stat", StatFile::Serialize({stored}, true)},
                                                 {"Other.stat", StatFile::Serialize({StatRecord{}}, false)},
                                                 {"Old.stat", old},
                                                 {"Bad.stat", std::string(60, 'x')}};
  for (auto const& [name, bytes] : files) Write(Global("UsageData/") + name, bytes);
  {
    YOQProcessTable table;
    table.SetServerClock([this] { return m_now; });
    table.ReadConfigurationStatistics(Location(Global("UsageData")), UsageConfiguration{true, true, false, "+:Mail:Old:"});
    AddProcess(30, "Mail");
    AddProcess(31, "Old");
    table.BeginLoop();
    m_now += TimeInterval::FromSeconds(700);
    table.BeginLoop();
    RemoveProcess(31);
    table.BeginLoop();
    EXPECT_TRUE(table.SummariesEnabled());
    EXPECT_TRUE(table.ServerStatisticsEnabled());
  }
  for (auto const& [name, bytes] : files) EXPECT_EQ(Read(Global("UsageData/") + name), bytes) << name;
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"Bad.stat", "Mail.stat", "Old.stat", "Other.stat"}));
}

TEST_F(YOQProcessTableStatisticsTest, LiveRunsMergeIntoTheStoredCountsAndStarts) {
  StatRecord stored;
  stored.launches = 3;
  stored.firstSeen = 1'600'000'000'000'000;
  stored.runStart = 1'650'000'000'000'000;
  stored.lastSeen = 1'650'000'100'000'000;
  stored.runningTime = 100;
  Write(Global("UsageData/Mail.stat"), StatFile::Serialize({stored}, false));
  Configure(false, "+:Mail:New:Idle:");
  AddProcess(30, "Mail");
  AddProcess(31, "New");
  Tick();
  Tick(700);
  // The stored run count and start stand; the time seen and the duration are the live run's.
  std::vector<StatRecord> const mail = Usage("Mail");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].launches, 3);
  EXPECT_EQ(mail[0].firstSeen, stored.firstSeen);
  EXPECT_EQ(mail[0].runStart, stored.runStart);
  EXPECT_EQ(mail[0].lastSeen, m_now.Microseconds());
  EXPECT_EQ(mail[0].runningTime, 100 + TimeInterval::FromSeconds(700).Microseconds());
  // A program without a stored record gets one as the agent makes it.
  std::vector<StatRecord> const added = Usage("New");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].launches, 1);
  EXPECT_EQ(added[0].runStart, (m_now - TimeInterval::FromSeconds(700)).Microseconds());
  EXPECT_EQ(added[0].lastSeen, m_now.Microseconds());
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"Mail.stat"}));
}

TEST_F(YOQProcessTableStatisticsTest, AnEntryThatNeverStartedAddsNoRecord) {
  StatRecord stored;
  stored.launches = 2;
  // Another executable than the live one: an entry that was merged would add its own record.
  stored.size = 12345;
  Write(Global("UsageData/Mail.stat"), StatFile::Serialize({stored}, false));
  Configure(false, "+:Mail:");
  AddProcess(30, "Mail");
  Tick();
  RemoveProcess(30);
  Tick();
  // Once a tracked program's statistics start fresh while it is not running, its entry has never
  // started: only the stored record answers.
  Configure(false, "+:Other:");
  Configure(false, "+:Mail:");
  std::vector<StatRecord> const mail = Usage("Mail");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].launches, 2);
}

TEST_F(YOQProcessTableStatisticsTest, SettingsDecideWhatIsAnswered) {
  // Summaries need the folder as well as the setting; the paths setting is taken over with them.
  m_table.ReadConfigurationStatistics(FileLocation(), UsageConfiguration{true, true, true, "+:Mail:"});
  EXPECT_FALSE(m_table.SummariesEnabled());
  EXPECT_TRUE(m_table.ServerStatisticsEnabled());
  Configure(false, "+:Mail:");
  EXPECT_TRUE(m_table.SummariesEnabled());
  EXPECT_FALSE(m_table.ServerStatisticsEnabled());
  EXPECT_EQ(std::string(AsStringView(m_table.StatisticsFolder().Path())), Global("UsageData"));
}

}  // namespace yoq_process_table_statistics_test
