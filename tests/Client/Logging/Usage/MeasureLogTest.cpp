#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Logging/Usage/LogLineScanner.h"
#include "Client/Logging/Usage/MeasureLogRecords.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Logging/Usage/UsageLocations.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "UsageFixture.h"

namespace measure_log_test {

namespace {

namespace MLR = MeasureLogRecords;

Instant Second(std::int64_t seconds) { return Instant(seconds * 1'000'000); }

class MeasureLogTest : public UsageFixture {
 protected:
  void SetUp() override {
    UsageFixture::SetUp();
    m_logger = std::make_unique<ClientMeasureLogger>(Location(Global("measure.log")), Location(Global("measure.tmp")),
                                                     Location(Global("measure.tim")), 300);
    m_logger->Startup();
  }
  std::string Log() const { return Read(Global("measure.log")); }

  // Every event of the program until the iteration ends, as "kind@seconds:count".
  std::vector<std::string> Events(std::string const& name, RunningPrograms const& table) {
    std::vector<std::string> events;
    MeasureLoggerStream stream;
    stream.started = true;
    stream.markInstant = m_logger->MarkInstant();
    while (m_logger->FindAppEvent(name, stream, table) && events.size() < 100) {
      AppEvent const& e = stream.event;
      events.push_back(std::to_string(int(e.kind)) + "@" + std::to_string(MLR::Seconds(e.when)) + ":" +
                       std::to_string(e.count));
    }
    return events;
  }

  std::unique_ptr<ClientMeasureLogger> m_logger;
};

TEST_F(MeasureLogTest, ALaunchIsOneStartRecordWithTheExecutablesPath) {
  m_logger->RecordEventApp(LogMeasureEventType::Start, Second(1700000000), 0, "", "/Applications/Calculator.app/x",
                           Second(1600000000));
  EXPECT_EQ(Log(), "S 1700000000,0,1600000000,0,,30,/Applications/Calculator.app/x\r\n");
  EXPECT_EQ(std::filesystem::status(Global("measure.log")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(MeasureLogTest, LineBreaksInAPathCannotForgeRecords) {
  m_logger->RecordEventApp(LogMeasureEventType::End, Second(5), 1, "", "/tmp/a\r\n> 9,9\r\nF 1", Second(0));
  EXPECT_EQ(Log(), "E 5,1,0,0,,18,/tmp/a?" "?> 9,9?" "?F 1\r\n");
}

TEST_F(MeasureLogTest, NothingIsWrittenWhileLoggingIsOff) {
  ClientMeasureLogger off(Location(Global("measure.log")), Location(Global("measure.tmp")),
                          Location(Global("measure.tim")), 300);
  off.RecordEventApp(LogMeasureEventType::Start, Second(1), 0, "", "/bin/x", Second(0));
  off.RecordEventReport(Second(2), 1);
  EXPECT_FALSE(std::filesystem::exists(Global("measure.log")));
}

TEST_F(MeasureLogTest, TwoReportsWithoutEventsWriteOneMarkerAndRewindToTheFirst) {
  m_logger->RecordEventApp(LogMeasureEventType::Start, Second(10), 0, "", "/bin/a", Second(0));
  std::size_t const markerOffset = Log().size();
  m_logger->RecordEventReport(Second(20), 1);
  m_logger->RecordEventReport(Second(30), 2);
  EXPECT_EQ(Log().substr(markerOffset), "> 20,1\r\n");
  m_logger->RewindToMark(2);
  EXPECT_EQ(m_logger->BaseOffset(), markerOffset);
  EXPECT_EQ(m_logger->MarkInstant(), Second(30));
  m_logger->RewindToMark(0);
  EXPECT_EQ(m_logger->BaseOffset(), 0u);
}

TEST_F(MeasureLogTest, PurgeCutsBeforeTheAcknowledgedMarkerOnly) {
  Write(Global("measure.log"), "S 10,0,0,0,,6,/bin/a\r\n> 20,5\r\nE 25,1,0,0,,6,/bin/a\r\n> 30,6\r\n");
  std::string const before = Log();
  m_logger->PurgeToMark(4);
  EXPECT_EQ(Log(), before);
  m_logger->PurgeToMark(5);
  EXPECT_EQ(Log(), "> 20,5\r\nE 25,1,0,0,,6,/bin/a\r\n> 30,6\r\n");
  EXPECT_EQ(m_logger->LastReportNumber(), 5u);
  EXPECT_FALSE(std::filesystem::exists(Global("measure.tmp")));
}

TEST_F(MeasureLogTest, APurgedLogStaysPrivateWhateverStandsAtTheScratchName) {
  std::string const target = m_root + "/target";
  struct Case {
    char const* name;
    std::function<void(std::string const& scratch)> leave;
  } const cases[] = {
      {"nothing", [](std::string const&) {}},
      {"an open copy of a stopped purge",
       [](std::string const& scratch) {
         Write(scratch, "old copy, longer than the purged log will be\r\n");
         std::filesystem::permissions(scratch, std::filesystem::perms(0666));
       }},
      {"a link to another file", [&](std::string const& scratch) { std::filesystem::create_symlink(target, scratch); }},
      {"a dangling link",
       [&](std::string const& scratch) { std::filesystem::create_symlink(m_root + "/nowhere", scratch); }},
  };
  for (Case const& c : cases) {
    Write(target, "kept");
    Write(Global("measure.log"), "S 10,0,0,0,,6,/bin/a\r\n> 20,5\r\nE 25,1,0,0,,6,/bin/a\r\n");
    std::filesystem::permissions(Global("measure.log"), std::filesystem::perms(0600));
    c.leave(Global("measure.tmp"));
    mode_t const mask = ::umask(0);  // the agent sets no mask of its own
    m_logger->PurgeToMark(5);
    ::umask(mask);
    EXPECT_EQ(Log(), "> 20,5\r\nE 25,1,0,0,,6,/bin/a\r\n") << c.name;
    EXPECT_EQ(std::filesystem::symlink_status(Global("measure.log")).permissions(), std::filesystem::perms(0600))
        << c.name;
    EXPECT_EQ(Read(target), "kept") << c.name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Global("measure.tmp")))) << c.name;
  }
}

TEST_F(MeasureLogTest, RecordsMatchTheProgramNameAfterASeparatorOnly) {
  struct Case {
    std::string rest;
    char const* name;
    bool matches;
  } const cases[] = {
      {"0,0,0,,19,/Apps/A/Calculator", "calculator", true},
      {"0,0,0,,21,/Apps/A/MyCalculator", "calculator", false},
      {"0,0,0,,10,Calculator", "calculator", true},
      {"0,0,0,,9,Calculat", "calculator", false},
      {"0,0,0,,16,C:\\x\\Calculator", "Calculator", true},
      {"calculator", "calculator", false},
      {"x,0,0,,12,/Calculator", "calculator", false},
  };
  for (Case const& c : cases) {
    MLR::AppFields fields;
    EXPECT_EQ(MLR::ParseRecord(c.rest, c.name, fields), c.matches) << c.rest;
  }
  MLR::AppFields fields;
  ASSERT_TRUE(MLR::ParseRecord("3,77,2,ab,6,/a/Foo", "foo", fields));
  EXPECT_EQ(fields.count, 3u);
  EXPECT_EQ(fields.modified, 77u);
  EXPECT_EQ(fields.text1, "ab");
  EXPECT_EQ(fields.text2, "/a/Foo");
}

TEST_F(MeasureLogTest, AnEndOfAnExecutableNeverCountedGivesNoEvent) {
  Write(Global("measure.log"), "E 100,0,0,0,,10,/bin/Calcu\r\n");
  RunningPrograms table{Second(500), {}};
  // Only the end of the range.
  EXPECT_EQ(Events("calcu", table), (std::vector<std::string>{"3@500:0"}));
}

TEST_F(MeasureLogTest, ARestartEndsTheInstancesBeforeIt) {
  Write(Global("measure.log"),
        "S 100,0,0,0,,10,/bin/Calcu\r\n"
        "S 150,0,0,0,,10,/bin/other\r\n"
        "F 160,0\r\n"
        "S 200,0,0,0,,10,/bin/Calcu\r\n");
  RunningPrograms table;
  table.refreshInstant = Second(300);
  ProcessIdentifier running;
  running.SetFromTextRepresentation("/bin/Calcu");
  table.running.push_back({running, 1});
  EXPECT_EQ(Events("calcu", table), (std::vector<std::string>{
                                        "1@100:1",  // the launch
                                        "2@150:1",  // ended by the restart at the last record's time
                                        "3@150:0",  // end of that range
                                        "1@200:1",  // the launch after the restart
                                        "2@300:1",  // still running at the refresh
                                        "3@300:0",
                                    }));
}

TEST_F(MeasureLogTest, ARangeWithoutTheProgramBeforeARestartIsEmpty) {
  Write(Global("measure.log"), "S 100,0,0,0,,8,/bin/xyz\r\nS 120,0,0,0,,8,/bin/abc\r\nF 130,0\r\n");
  RunningPrograms table{Second(400), {}};
  EXPECT_EQ(Events("abc", table), (std::vector<std::string>{"1@120:1", "2@120:1", "3@120:0", "3@400:0"}));
  EXPECT_EQ(Events("none", table), (std::vector<std::string>{"0@100:0", "3@120:0", "3@400:0"}));
}

TEST_F(MeasureLogTest, ARestartIsRecordedFromTheLastSampleOnly) {
  m_logger->ProcessClientRestart();
  EXPECT_FALSE(std::filesystem::exists(Global("measure.log")));
  for (std::string const unreadable : {"", "abc", "0", "99999999999"}) {
    Write(Global("measure.tim"), unreadable);
    m_logger->ProcessClientRestart();
    EXPECT_FALSE(std::filesystem::exists(Global("measure.log"))) << unreadable;
  }
  m_logger->SampleTimeStamp(Second(1234));
  EXPECT_EQ(Read(Global("measure.tim")), "1234");
  m_logger->SampleTimeStamp(Second(1300));  // within the interval of the last write
  EXPECT_EQ(Read(Global("measure.tim")), "1234");
  m_logger->ProcessClientRestart();
  EXPECT_EQ(Log(), "F 1234,0\r\n");
}

TEST_F(MeasureLogTest, TheScannerSkipsOverlongLinesAndKeepsOffsets) {
  std::string const overlong(LogLineScanner::kBlockBytes + 100, 'x');
  Write(Global("measure.log"), "a\r\n" + overlong + "\r\nb\n\r\nlast");
  LogLineScanner scanner(Location(Global("measure.log")), 0);
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  std::string_view line;
  while (scanner.Next(line)) lines.emplace_back(std::string(line), scanner.LineStart());
  std::uint64_t const b = 3 + overlong.size() + 2;
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 0}, {"b", b}, {"", b + 2}, {"last", b + 4}}));
  EXPECT_EQ(scanner.Offset(), b + 8);
}

// A crash or a full disk in the middle of an append leaves a line without its end. What is
// appended next must still be a line of its own, or its record (and the marker's offset) is lost.
TEST_F(MeasureLogTest, AnAppendAfterATornLastLineStartsALineOfItsOwn) {
  std::string const torn = "S 100,0,0,0,,10,/bin/Ca";
  Write(Global("measure.log"), torn);
  m_logger->RecordEventApp(LogMeasureEventType::Start, Second(200), 0, "", "/bin/Calcu", Second(0));
  EXPECT_EQ(Log(), torn + "\r\nS 200,0,0,0,,10,/bin/Calcu\r\n");
  RunningPrograms table{Second(300), {}};
  EXPECT_EQ(Events("calcu", table), (std::vector<std::string>{"1@200:1", "2@300:1", "3@300:0"}));

  Write(Global("measure.log"), torn);
  m_logger->RecordEventReport(Second(400), 5);
  m_logger->RewindToMark(5);
  EXPECT_EQ(Log().substr(m_logger->BaseOffset()), "> 400,5\r\n");
}

TEST_F(MeasureLogTest, ResetDeletesTheLog) {
  m_logger->RecordEventReport(Second(20), 3);
  m_logger->Reset();
  EXPECT_FALSE(std::filesystem::exists(Global("measure.log")));
  EXPECT_EQ(m_logger->LastReportNumber(), 0u);
}

}  // namespace

namespace {

TEST_F(MeasureLogTest, TheAgentsFilesLieInTheGlobalFolder) {
  StoragePath::SetStorageLocation(Location(m_root + "/storage"));
  std::string const global = m_root + "/storage/__ZLNData/__Global/";
  EXPECT_EQ(AsStringView(UsageLocations::StatisticsFolder().Path()), global + "UsageData");
  EXPECT_EQ(AsStringView(UsageLocations::MeasureSample().Path()), global + "measure.tim");
  std::filesystem::create_directories(global);
  std::unique_ptr<ClientMeasureLogger> const logger = UsageLocations::MakeAgentMeasureLogger();
  logger->Startup();
  logger->RecordEventReport(Second(7), 1);
  EXPECT_EQ(Read(global + "measure.log"), "> 7,1\r\n");
}

}  // namespace

}  // namespace measure_log_test
