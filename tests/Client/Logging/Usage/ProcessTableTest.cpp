#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Logging/Usage/ConfigFlag.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Logging/Usage/StatFile.h"
#include "Client/Logging/Usage/UsageErrors.h"
#include "Core/Overflow.h"
#include "UsageFixture.h"

namespace process_table_test {

namespace {

Instant Second(std::int64_t seconds) { return Instant(seconds * 1'000'000); }

std::string Message(InspectorDefinedError const& error) { return MakeString(error.Message()); }

TEST(ConfigFlagTest, ListsSelectProgramsIgnoringCase) {
  struct Case {
    char const* text;
    char const* name;
    bool flagged;
  } const cases[] = {
      {"+:Safari:Mail:", "safari", true}, {"+:Safari:Mail:", "Mail", true},   {"+:Safari:Mail:", "Finder", false},
      {"-:Finder:", "Safari", true},      {"-:Finder:", "FINDER", false},     {"", "Safari", false},
      {"Safari", "Safari", false},        {"+", "Safari", false},             {"-", "Safari", true},
      {"+:Safari:", "Saf", false},
  };
  for (Case const& c : cases) {
    ConfigFlag flag;
    flag.Set(c.text);
    EXPECT_EQ(flag.IsFlagged(c.name), c.flagged) << c.text << " / " << c.name;
  }
  ConfigFlag flag;
  EXPECT_TRUE(flag.Set("+:a:"));
  EXPECT_FALSE(flag.Set("+:a:"));
}

TEST(StatFileTest, ReadsEveryLayoutAndRefusesInconsistentFiles) {
  std::string v3(40, '\0');
  v3[0] = 3;
  v3[4] = 7;  // launches
  StatFileContent const old = StatFile::Parse(ConstData(std::string_view(v3)));
  ASSERT_EQ(old.version, 3u);
  ASSERT_EQ(old.records.size(), 1u);
  EXPECT_EQ(old.records[0].launches, 7);
  EXPECT_EQ(StatFile::Serialize(old.records, true).size(), 96u);

  StatRecord record;
  record.launches = 2;
  record.firstSeen = 10;
  record.size = 99;
  record.variant = "v";
  record.path = "/bin/a";
  std::string const v6 = StatFile::Serialize({record, record}, true);
  EXPECT_EQ(StatFile::Parse(ConstData(std::string_view(v6))).records, (std::vector<StatRecord>{record, record}));
  StatRecord pathless = record;
  pathless.path.clear();
  EXPECT_EQ(StatFile::Parse(ConstData(std::string_view(StatFile::Serialize({record}, false)))).records[0], pathless);

  std::string wrongVersion = v6;
  wrongVersion[0] = 7;
  std::string longPath = v6;
  longPath[8 + 2 * 84] = char(200);
  std::string tooManyRecords = v6;
  tooManyRecords[5] = 1;
  for (std::string const& bad : {std::string(50, '\0'), wrongVersion, longPath, tooManyRecords, v6.substr(0, v6.size() - 1)})
    EXPECT_THROW(StatFile::Parse(ConstData(std::string_view(bad))), InvalidStatFile);
}

TEST(StatFileTest, NamesStayInsideTheFolder) {
  struct Case {
    char const* key;
    char const* file;
  } const cases[] = {
      {"Safari", "safari.stat"}, {"../../etc/x", ".._.._etc_x.stat"}, {"a\nb", "a_b.stat"},
      {"", "_.stat"},           {"caf\xc3\xa9", "caf\xc3\xa9.stat"},   {"bad\xff", "bad_.stat"},
  };
  for (Case const& c : cases) EXPECT_EQ(StatFile::FileNameFor(c.key), c.file) << c.key;
  EXPECT_EQ(StatFile::FileNameFor(std::string(1000, 'a')).size(), 205u);
  EXPECT_EQ(StatFile::KeyOf("Safari.stat"), "Safari");
  EXPECT_EQ(StatFile::KeyOf(".stat"), "");
}

class ProcessTableTest : public UsageFixture {
 protected:
  void SetUp() override {
    UsageFixture::SetUp();
    m_table.SetServerClock([this] { return m_now; });
    m_table.SetSystemClock([this] { return m_now; });
  }
  FileLocation UsageFolder() const { return Location(Global("UsageData")); }
  void Configure(bool appUsage, bool summary, bool paths, std::string const& apps) {
    m_table.RefreshConfigurationStatistics(UsageFolder(), UsageConfiguration{appUsage, summary, paths, apps});
  }
  void Tick(std::int64_t seconds = 60) {
    m_now += TimeInterval::FromSeconds(seconds);
    m_table.BeginLoop();
  }
  std::vector<std::string> StatFiles() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Global("UsageData"))) return names;
    for (auto const& entry : std::filesystem::directory_iterator(Global("UsageData")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Summaries on for the tracked programs, under an entry bound. Calc (47) runs: its launch is
  // written at once, its running time from then on stays unwritten. Mail (48) runs once and
  // ends, its launch kept in memory, as a folder stands at its statistics file's name.
  void StartCalcAndEndMailUnwritten(std::size_t bound, std::string const& tracked) {
    m_table.SetEntryBound(bound);
    Configure(false, true, false, tracked);
    std::filesystem::create_directories(Global("UsageData/" + StatFile::FileNameFor("Mail")));
    AddProcess(47, "Calc");
    AddProcess(48, "Mail");
    Tick();
    RemoveProcess(48);
  }

  Instant m_now = Second(1700000000);
  ProcessTable m_table;
  std::vector<unsigned char> m_image;
};

TEST_F(ProcessTableTest, NamesDifferingInCaseAreOneProgram) {
  AddProcess(10, "Foo");
  AddProcess(11, "foo");
  Write(m_root + "/bar-1.0", "12345");
  AddProcess(12, "bar", m_root + "/bar-1.0");
  EXPECT_TRUE(m_table.BeginLoop());
  ASSERT_EQ(m_table.GetProcessCount(), 2u);
  // A process with an executable is known by the executable's name, time and size.
  ASSERT_NE(m_table.GetProcessEntryByName("bar-1.0"), nullptr);
  EXPECT_EQ(m_table.GetProcessEntryByName("bar-1.0")->identitySize, 5u);
  EXPECT_NE(m_table.GetProcessEntryByName("bar-1.0")->identityTime, Instant(0));
  ASSERT_NE(m_table.GetProcessEntryByName("FOO"), nullptr);
  EXPECT_EQ(m_table.GetProcessEntryByName("FOO")->previousCount, 2u);
  std::uint32_t const changes = m_table.ChangeCounter();
  EXPECT_FALSE(m_table.BeginLoop());
  EXPECT_EQ(m_table.ChangeCounter(), changes);
  RemoveProcess(12);
  EXPECT_TRUE(m_table.BeginLoop());
  EXPECT_FALSE(m_table.GetProcessActive(1));
  std::string path;
  bool found = true;
  m_table.GetProcessActiveByName("bar-1.0", path, found);
  EXPECT_FALSE(found);

  // Statistics stored under another spelling are kept, and any spelling finds them.
  std::filesystem::create_directories(Global("UsageData"));
  StatRecord stored;
  stored.launches = 5;
  Write(Global("UsageData/FOO.stat"), StatFile::Serialize({stored}, false));
  Configure(false, true, false, "+:foo:");
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"foo.stat"}));
  unsigned char* image = nullptr;
  std::uint32_t records = 0;
  std::uint32_t running = 0;
  auto const allocate = [this](std::size_t n) {
    m_image.assign(n, 0);
    return m_image.data();
  };
  ASSERT_TRUE(m_table.GetAppUsage("fOO", image, records, running, allocate));
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(running, 2u);
  EXPECT_EQ(image[8], 6);  // the stored launches and this one
}

TEST_F(ProcessTableTest, LaunchesAndExitsBecomeLogRecords) {
  ClientMeasureLogger logger(Location(Global("measure.log")), Location(Global("measure.tmp")),
                             Location(Global("measure.tim")), 300);
  logger.Startup();
  AddProcess(20, "x", "/Applications/Calculator.app/x");
  AddProcess(21, "y");
  m_table.BeginLoop();
  AddProcess(22, "y");
  m_table.SetMeasureLogger(&logger);  // every running instance is logged as it is first seen
  Tick();
  RemoveProcess(20);
  Tick();
  EXPECT_EQ(Read(Global("measure.log")),
            "S 1700000060,0,0,0,,30,/Applications/Calculator.app/x\r\n"
            "S 1700000060,0,0,0,,1,y\r\n"
            "S 1700000060,1,0,0,,1,y\r\n"
            "E 1700000120,1,0,0,,30,/Applications/Calculator.app/x\r\n");

  // The agent stops: every instance still running ends at the last sample.
  logger.Shutdown(m_table);
  EXPECT_TRUE(Read(Global("measure.log")).ends_with("E 1700000120,2,0,0,,1,y\r\nE 1700000120,1,0,0,,1,y\r\n"));
}

TEST_F(ProcessTableTest, ApplicationEventsNeedTheSettingAndALogger) {
  MeasureLoggerStream stream;
  try {
    m_table.FindAppEvent("x", stream);
    ADD_FAILURE();
  } catch (auInspectorDefinedError const& error) {
    EXPECT_EQ(Message(error), "application usage inspector is disabled");
  }
  Configure(true, false, false, "");
  EXPECT_TRUE(m_table.ServerStatisticsEnabled());
  EXPECT_THROW(m_table.FindAppEvent("x", stream), NoInspectorContext);
}

TEST_F(ProcessTableTest, SummariesNeedTheSettingAndATrackedName) {
  auto const allocate = [this](std::size_t n) {
    m_image.assign(n, 0);
    return m_image.data();
  };
  unsigned char* image = nullptr;
  std::uint32_t records = 0;
  std::uint32_t running = 0;
  try {
    m_table.GetAppUsage("Mail", image, records, running, allocate);
    ADD_FAILURE();
  } catch (ausInspectorDefinedError const& error) {
    EXPECT_EQ(Message(error), "application usage summary inspector is disabled");
  }
  Configure(false, true, false, "+:Safari:");
  try {
    m_table.GetAppUsage("Mail", image, records, running, allocate);
    ADD_FAILURE();
  } catch (ausNameInspectorDefinedError const& error) {
    EXPECT_EQ(Message(error), "application usage summary <name> not configured for tracking");
  }
  EXPECT_FALSE(m_table.GetAppUsage("Safari", image, records, running, allocate));
  AddProcess(30, "Safari");
  m_table.BeginLoop();
  ASSERT_TRUE(m_table.GetAppUsage("Safari", image, records, running, allocate));
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(running, 1u);
  EXPECT_EQ(image[0], 6);
  EXPECT_EQ(image[8], 1);  // one launch
}

TEST_F(ProcessTableTest, AProgramRunningTwentyFiveMinutesIsWrittenThreeTimes) {
  Configure(false, true, false, "+:Calc:");
  AddProcess(40, "Calc");
  std::string last;
  int writes = 0;
  for (int minute = 0; minute <= 25; ++minute) {
    Tick();
    std::string const now = Read(Global("UsageData/calc.stat"));
    if (now != last) ++writes;
    last = now;
  }
  EXPECT_EQ(writes, 3);
  StatRecord const record = StatFile::Parse(ConstData(std::string_view(last))).records.at(0);
  EXPECT_EQ(record.launches, 1);
  EXPECT_EQ(record.runningTime, 22 * 60 * 1'000'000LL);
  // A launch is written at once; with that file gone there is nothing new to keep when the
  // program ends a minute later, and no file without records appears.
  RemoveProcess(40);
  Tick();
  AddProcess(41, "Calc");
  Tick();
  std::filesystem::remove(Global("UsageData/calc.stat"));
  RemoveProcess(41);
  Tick();
  EXPECT_EQ(StatFiles(), std::vector<std::string>{});
}

TEST_F(ProcessTableTest, OldStatFilesAreConvertedOnceAndBadOnesDeleted) {
  std::filesystem::create_directories(Global("UsageData"));
  std::string v3(40, '\0');
  v3[0] = 3;
  Write(Global("UsageData/Old.stat"), v3);
  Write(Global("UsageData/Bad.stat"), std::string(60, 'x'));
  Configure(false, true, true, "-:");
  EXPECT_EQ(std::filesystem::file_size(Global("UsageData/Old.stat")), 96u);
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"Old.stat"}));
}

TEST_F(ProcessTableTest, AVersionFiveFileKeepsItsPathsAndBecomesPrivate) {
  std::filesystem::create_directories(Global("UsageData"));
  StatRecord record;
  record.launches = 3;
  record.size = 7;
  record.path = "/a/P";
  // A version-6 image made into version 5: the same header, records of 80 bytes, the same trailer.
  std::string const six = StatFile::Serialize({record}, true);
  std::string five = six.substr(0, StatFile::kHeaderBytes + 76) + std::string(4, '\0') +
                     six.substr(StatFile::kHeaderBytes + StatFile::kRecordBytes);
  five[0] = 5;
  Write(Global("UsageData/P.stat"), five);
  mode_t const mask = ::umask(0);
  Configure(false, true, true, "-:");
  ::umask(mask);
  StatFileContent const content =
      StatFile::Parse(ConstData(std::string_view(Read(Global("UsageData/P.stat")))));
  EXPECT_EQ(content.version, StatFile::kVersion);
  ASSERT_EQ(content.records.size(), 1u);
  EXPECT_EQ(content.records[0].path, "/a/P");
  EXPECT_EQ(content.records[0].launches, 3);
  EXPECT_EQ(std::filesystem::status(Global("UsageData/P.stat")).permissions(), std::filesystem::perms(0600));
}

TEST_F(ProcessTableTest, TheAppsListKeepsOnlyTheFilesOfListedPrograms) {
  std::filesystem::create_directories(Global("UsageData"));
  std::string const file = StatFile::Serialize({StatRecord{}}, false);
  for (char const* name : {"Safari.stat", "Mail.stat", "safari.txt"}) Write(Global("UsageData/") + name, file);
  Configure(false, true, false, "+:Safari:");
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"Safari.stat", "safari.txt"}));
}

TEST_F(ProcessTableTest, SwitchingPathsOffMergesRecordsThatDifferedByPath) {
  std::filesystem::create_directories(Global("UsageData"));
  StatRecord a;
  a.launches = 1;
  a.firstSeen = 5;
  a.size = 10;
  a.path = "/a/P";
  StatRecord b = a;
  b.launches = 2;
  b.firstSeen = 3;
  b.path = "/b/P";
  StatRecord c = b;
  c.path = "/c/P";
  StatRecord other = a;
  other.size = 11;
  Write(Global("UsageData/P.stat"), StatFile::Serialize({a, b, c, other}, true));
  mode_t const mask = ::umask(0);
  Configure(false, true, false, "-:");
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(Global("UsageData/P.stat")).permissions(), std::filesystem::perms(0600));
  std::vector<StatRecord> const records =
      StatFile::Parse(ConstData(std::string_view(Read(Global("UsageData/P.stat"))))).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].launches, 5);
  EXPECT_EQ(records[0].firstSeen, 3);
  EXPECT_EQ(records[0].path, "");
  EXPECT_EQ(records[1].size, 11u);
}

TEST_F(ProcessTableTest, SumsOfStoredCountsStopAtTheirLimits) {
  constexpr std::int32_t kMaxLaunches = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMinLaunches = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
  struct Case {
    char const* name;
    std::int32_t launches[2];
    std::int64_t times[2];
    std::int32_t launchesSum;
    std::int64_t timeSum;
  } const cases[] = {
      {"Small", {2, 3}, {5, 7}, 5, 12},
      {"High", {kMaxLaunches, kMaxLaunches}, {kMaxTime, kMaxTime}, kMaxLaunches, kMaxTime},
      {"Edge", {kMaxLaunches, 1}, {kMaxTime, 1}, kMaxLaunches, kMaxTime},
      {"Low", {kMinLaunches, -1}, {kMinTime, kMinTime}, kMinLaunches, kMinTime},
  };
  std::filesystem::create_directories(Global("UsageData"));
  for (Case const& c : cases) {
    // Two records that differ only by path: switching paths off merges them.
    StatRecord a;
    a.launches = c.launches[0];
    a.runningTime = c.times[0];
    a.path = "/a/x";
    StatRecord b = a;
    b.launches = c.launches[1];
    b.runningTime = c.times[1];
    b.path = "/b/x";
    Write(Global("UsageData/") + c.name + ".stat", StatFile::Serialize({a, b}, true));
  }
  StatRecord stored;
  stored.launches = kMaxLaunches;
  stored.runningTime = kMaxTime;
  Write(Global("UsageData/Calc.stat"), StatFile::Serialize({stored}, false));
  Configure(false, true, false, "-:");
  for (Case const& c : cases) {
    std::vector<StatRecord> const records =
        StatFile::Parse(ConstData(std::string_view(Read(Global("UsageData/") + c.name + ".stat")))).records;
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].launches, c.launchesSum) << c.name;
    EXPECT_EQ(records[0].runningTime, c.timeSum) << c.name;
  }
  // A launch and running time added to stored totals at their limits leave them there.
  AddProcess(45, "Calc");
  for (int minute = 0; minute < 12; ++minute) Tick();
  RemoveProcess(45);
  Tick();
  std::vector<StatRecord> const calc =
      StatFile::Parse(ConstData(std::string_view(Read(Global("UsageData/" + StatFile::FileNameFor("Calc"))))))
          .records;
  ASSERT_EQ(calc.size(), 1u);
  EXPECT_EQ(calc[0].launches, kMaxLaunches);
  EXPECT_EQ(calc[0].runningTime, kMaxTime);
}

TEST_F(ProcessTableTest, AClockSteppingBackTakesNothingFromTheRunningTime) {
  Configure(false, true, false, "+:Calc:");
  AddProcess(46, "Calc");
  Tick();  // the launch, written at once
  Tick();
  ProcessEntry const* calc = m_table.GetProcessEntryByName("Calc");
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->runningTime, 60'000'000);
  Tick(-3600);
  calc = m_table.GetProcessEntryByName("Calc");
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->runningTime, 60'000'000);
  Tick();
  EXPECT_EQ(m_table.GetProcessEntryByName("Calc")->runningTime, 120'000'000);
}

TEST_F(ProcessTableTest, NamesThatComeAndGoCannotGrowTheTableWithoutBound) {
  constexpr std::size_t kBound = 40;
  StartCalcAndEndMailUnwritten(kBound, "+:Calc:Mail:");
  std::int64_t expectedRunning = 0;
  // Every round, more programs than the bound start under new names and end again.
  int pid = 1000;
  for (int round = 0; round < 2; ++round) {
    std::vector<int> pids;
    for (std::size_t i = 0; i < kBound + 10; ++i) {
      AddProcess(pid, "r" + std::to_string(round) + "-" + std::to_string(i));
      pids.push_back(pid++);
    }
    Tick();
    expectedRunning += 60'000'000;
    EXPECT_GT(m_table.GetProcessCount(), kBound);  // running programs always have their entries
    for (int const gone : pids) RemoveProcess(gone);
    std::uint32_t const changes = m_table.ChangeCounter();
    EXPECT_TRUE(m_table.BeginLoop());
    EXPECT_NE(m_table.ChangeCounter(), changes);
    EXPECT_EQ(m_table.GetProcessCount(), kBound);
  }
  // The tracked program kept its one entry, found under any spelling, with its unwritten total.
  Tick();
  expectedRunning += 60'000'000;
  std::size_t first = 0;
  ASSERT_TRUE(m_table.GetProcessIndexByName("CALC", first));
  for (std::size_t i = first + 1; i < m_table.GetProcessCount(); ++i)
    EXPECT_FALSE(RunningProgramTable::SameName(m_table.GetProcessEntry(i)->key, "calc"));
  ProcessEntry const* calc = m_table.GetProcessEntry(first);
  EXPECT_EQ(calc->previousCount, 1u);
  EXPECT_EQ(calc->runningTime, expectedRunning);
  ProcessEntry const* mail = m_table.GetProcessEntryByName("mail");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->launches, 1);
  // Of the others, the names seen last are the ones kept.
  EXPECT_EQ(m_table.GetProcessEntryByName("r0-0"), nullptr);
  EXPECT_NE(m_table.GetProcessEntryByName("r1-" + std::to_string(kBound + 9)), nullptr);
}

// With summaries off nothing new is counted, yet what an earlier configuration left unwritten
// (a launch, running time) keeps its entry past the bound; a tracked entry holding nothing goes.
TEST_F(ProcessTableTest, OnlyUnwrittenStatisticsKeepAnIdleTrackedEntryPastTheBound) {
  constexpr std::size_t kBound = 10;
  StartCalcAndEndMailUnwritten(kBound, "+:Calc:Mail:Tool:");
  Tick();  // Calc's first minute stays unwritten
  Configure(false, false, false, "+:Calc:Mail:Tool:");
  RemoveProcess(47);
  AddProcess(49, "Tool");
  Tick();
  RemoveProcess(49);
  Tick();
  ProcessEntry const* calc = m_table.GetProcessEntryByName("Calc");
  ProcessEntry const* mail = m_table.GetProcessEntryByName("Mail");
  ProcessEntry const* tool = m_table.GetProcessEntryByName("Tool");
  ASSERT_TRUE(calc != nullptr && mail != nullptr && tool != nullptr);
  ASSERT_EQ(calc->launches, 0);
  ASSERT_EQ(calc->runningTime, 60'000'000);
  ASSERT_EQ(mail->launches, 1);
  ASSERT_EQ(mail->runningTime, 0);
  ASSERT_TRUE(tool->tracked);
  ASSERT_EQ(tool->launches, 0);
  ASSERT_EQ(tool->runningTime, 0);

  std::vector<int> pids;
  for (std::size_t i = 0; i < kBound + 5; ++i) {
    AddProcess(2000 + int(i), "n" + std::to_string(i));
    pids.push_back(2000 + int(i));
  }
  Tick();
  for (int const gone : pids) RemoveProcess(gone);
  Tick();
  EXPECT_EQ(m_table.GetProcessCount(), kBound);
  EXPECT_EQ(m_table.GetProcessEntryByName("Tool"), nullptr);
  calc = m_table.GetProcessEntryByName("Calc");
  mail = m_table.GetProcessEntryByName("Mail");
  ASSERT_NE(calc, nullptr);
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(calc->runningTime, 60'000'000);
  EXPECT_EQ(mail->launches, 1);
}

// The idle entries seen longest ago go first, the table's first one too; a refresh that only
// drops entries still changes the table.
TEST_F(ProcessTableTest, TheBoundDropsTheOldestIdleEntriesAsAChange) {
  auto const names = [this] {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < m_table.GetProcessCount(); ++i) keys.push_back(m_table.GetProcessEntry(i)->key);
    return keys;
  };
  m_table.SetEntryBound(3);
  AddProcess(60, "a");
  Tick();
  RemoveProcess(60);
  AddProcess(61, "b");
  Tick();
  RemoveProcess(61);
  AddProcess(62, "c");
  AddProcess(63, "d");
  Tick();
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "d"}));
  // The same programs run on; only the bound is lowered.
  m_table.SetEntryBound(2);
  m_now += TimeInterval::FromSeconds(60);
  std::uint32_t const changes = m_table.ChangeCounter();
  EXPECT_TRUE(m_table.BeginLoop());
  EXPECT_NE(m_table.ChangeCounter(), changes);
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "d"}));
  // Nothing more to drop: no change.
  m_now += TimeInterval::FromSeconds(60);
  EXPECT_FALSE(m_table.BeginLoop());
  EXPECT_EQ(m_table.ChangeCounter(), changes + 1);
}

TEST_F(ProcessTableTest, AProcessNameCannotPlaceAStatFileOutsideTheFolder) {
  Configure(false, true, false, "-:");
  AddProcess(50, "../../evil");
  mode_t const mask = ::umask(0);  // the folder's mode must not rely on the caller's mask
  Tick();
  ::umask(mask);
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{".._.._evil.stat"}));
  EXPECT_FALSE(std::filesystem::exists(m_root + "/evil.stat"));
  EXPECT_EQ(std::filesystem::status(Global("UsageData")).permissions(), std::filesystem::perms(0755));
}

TEST_F(ProcessTableTest, AProgramWithoutAReadablePathKeepsOneRecordWithPathsOn) {
  // A kernel thread: no executable link, so no path, size or time.
  Configure(false, true, true, "+:kworker:+:Tool:");
  Write(m_root + "/Tool", "1234");
  for (int round = 0; round < 4; ++round) {
    AddProcess(70, "kworker");
    AddProcess(71, "Tool", m_root + "/Tool");
    Tick();
    RemoveProcess(70);
    RemoveProcess(71);
    Tick();
  }
  std::vector<StatRecord> const records =
      StatFile::Parse(
          ConstData(std::string_view(Read(Global("UsageData/" + StatFile::FileNameFor("kworker"))))))
          .records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].launches, 4);
  EXPECT_EQ(records[0].path, "");
  // A program with a path still keeps its one record by path.
  std::vector<StatRecord> const tool =
      StatFile::Parse(ConstData(std::string_view(Read(Global("UsageData/" + StatFile::FileNameFor("Tool"))))))
          .records;
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].launches, 4);
  EXPECT_EQ(tool[0].path, m_root + "/Tool");
}

TEST_F(ProcessTableTest, WithPathsOnTwoExecutablesOfOneNameKeepTwoRecords) {
  std::filesystem::create_directories(m_root + "/a");
  std::filesystem::create_directories(m_root + "/b");
  Write(m_root + "/a/Tool", "1234");
  Write(m_root + "/b/Tool", "5678");
  Configure(false, true, true, "+:Tool:");
  AddProcess(90, "Tool", m_root + "/a/Tool");
  Tick();
  RemoveProcess(90);
  Tick();
  {
    // The next run of the agent finds the program at another place.
    ProcessTable later;
    later.SetServerClock([this] { return m_now; });
    later.SetSystemClock([this] { return m_now; });
    later.RefreshConfigurationStatistics(UsageFolder(), UsageConfiguration{false, true, true, "+:Tool:"});
    AddProcess(91, "Tool", m_root + "/b/Tool");
    m_now += TimeInterval::FromSeconds(60);
    later.BeginLoop();
  }
  std::vector<StatRecord> const records =
      StatFile::Parse(ConstData(std::string_view(Read(Global("UsageData/" + StatFile::FileNameFor("Tool"))))))
          .records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path, m_root + "/a/Tool");
  EXPECT_EQ(records[1].path, m_root + "/b/Tool");
}

TEST_F(ProcessTableTest, AWritersLeftoversGoAtTheFirstConfigurationAndStatFilesArePrivate) {
  std::filesystem::create_directories(Global("UsageData"));
  std::string const file = StatFile::Serialize({StatRecord{}}, false);
  for (char const* name : {"Calc.stat", "Calc.stat.new-aB3dE9", "Calc.stat.new-aB3dE", "Calc.new-aB3dE9"})
    Write(Global("UsageData/") + name, file);
  std::string const target = m_root + "/target";
  Write(target, "kept");
  std::filesystem::create_symlink(target, Global("UsageData/Calc.stat.new-LinkXY"));
  Configure(false, true, false, "+:Calc:");
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"Calc.new-aB3dE9", "Calc.stat", "Calc.stat.new-aB3dE"}));
  EXPECT_EQ(Read(target), "kept");
  AddProcess(80, "Calc");
  mode_t const mask = ::umask(0);
  Tick();
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(Global("UsageData/" + StatFile::FileNameFor("Calc"))).permissions(),
            std::filesystem::perms(0600));
}

TEST_F(ProcessTableTest, ProcessQueriesReadTheProcessFolder) {
  AddProcess(60, "g", "", 4242);
  EXPECT_TRUE(ExistsProcessWithID(60));
  EXPECT_FALSE(ExistsProcessWithID(61));
  EXPECT_TRUE(ExistsProcessGroupWithID(4242));
  EXPECT_FALSE(ExistsProcessGroupWithID(4243));
  EXPECT_TRUE(ExistsProcessWithName("g"));
  EXPECT_FALSE(ExistsProcessWithName("G"));
}

}  // namespace

}  // namespace process_table_test

// The agent's switches: before start-up starts the loop, neither a refresh nor a mark reaches the
// table; after it, a refresh reads the running programs and a mark makes the table stale.
TEST(ProcessTableSwitches, ActOnlyOnceTheLoopIsStarted) {
  ProcessTable& table = ProcessTable::TheProcessTable();
  ASSERT_FALSE(ClientProcessTableStarted());
  UpdateClientProcessTableFlag();
  EXPECT_FALSE(table.IsStale());
  UpdateClientProcessTable(false);
  EXPECT_EQ(table.RefreshInstant(), Instant(0));
  EXPECT_EQ(table.GetProcessCount(), 0u);

  UpdateClientProcessTable(true);
  EXPECT_TRUE(ClientProcessTableStarted());
  EXPECT_NE(table.RefreshInstant(), Instant(0));
  EXPECT_GT(table.GetProcessCount(), 0u);  // this test program runs
  UpdateClientProcessTableFlag();
  EXPECT_TRUE(table.IsStale());
  UpdateClientProcessTable(false);
  EXPECT_FALSE(table.IsStale());
  EXPECT_TRUE(ClientProcessTableStarted());
}
