/*
 * Runs usage queries against a fake process table and compares the answers with golden files or
 * literal text. The fixture fills global maps of events and usage records, and free functions
 * whose addresses the two context classes install answer from those maps, so a test steers the
 * answers by changing globals before it calls AnswerFile. The last two tests need no context: they
 * check directly how a serialised image is read back into entries and how entries add up to a
 * summary.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Logging/Usage/StatFile.h"
#include "Client/Logging/Usage/UsageErrors.h"
#include "Inspectors/Portable/Client/Usage/ApplicationUsageInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Contexts/Usage/ApplicationEvents.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Inspectors/Portable/Client/GoldenAnswers.h"

namespace application_usage_inspectors_test {

namespace fs = std::filesystem;
using golden_answers::AnswerFile;
using golden_answers::ReadGolden;

// 1 January 2020, 00:00:00 UTC.
constexpr std::int64_t kT0 = 1'577'836'800'000'000;
// Times here are microseconds since 1970, so a minute is 60 * 1'000'000.
constexpr std::int64_t kMinute = 60'000'000;

// The fake usage answer for one application: the records to serialise, the count of running
// instances, and whether the lookup throws instead of answering.
struct Usage {
  std::vector<StatRecord> records;
  std::uint32_t running = 0;
  bool refused = false;
};

// What the fake process table answers, per application name.
std::map<std::string, std::vector<AppEvent>> g_events;
// A name missing here makes the lookup return false, which differs from a name present with no
// records, such as "none".
std::map<std::string, Usage> g_usage;
bool g_evaluatingContent = false;
std::string g_global;

// The executable's modification time is fixed at 24 * 60 minutes, one day, before kT0, so it is
// earlier than the events built here.
AppEvent Event(AppEventKind kind, std::int64_t when, std::string const& path = "/usr/bin/app") {
  AppEvent event;
  event.kind = kind;
  event.when = Instant(when);
  event.executable.SetFromTextRepresentation(path);
  event.executable.modificationTime = Instant(kT0 - 24 * 60 * kMinute);
  return event;
}

// Each cursor walks its application's events by its position, as the measure log's does by line.
struct FakeCursor : AppEventCursor {
  // Index of the event to hand out next; it equals the event count once the walk is over.
  std::size_t next = 0;
};

// The caller passes the same cursor again and again: a null one is created on the first call, and
// false ends the walk. For "Two" that is four times true, then false. An unknown name also gets a
// cursor before the answer is false.
bool FakeAppEvent(std::string_view name, std::unique_ptr<AppEventCursor>& cursor) {
  if (!cursor) cursor = std::make_unique<FakeCursor>();
  auto& walk = dynamic_cast<FakeCursor&>(*cursor);
  auto const found = g_events.find(std::string(name));
  if (found == g_events.end() || walk.next >= found->second.size()) return false;
  // The event is copied into the cursor before the position moves on, so the caller finds it in
  // cursor->event after a true result.
  walk.event = found->second[walk.next++];
  return true;
}

// Three outcomes: false for an unknown name, an exception for a refused one, or true with all
// three out parameters set. The image lives in memory from the caller's allocator and is not freed
// here.
bool FakeAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records,
                  std::uint32_t& running, InspectorProcessTableContext::Allocator allocate) {
  auto const found = g_usage.find(std::string(name));
  if (found == g_usage.end()) return false;
  // Thrown before anything is allocated or written, so the out parameters keep the caller's
  // values.
  if (found->second.refused) throw ausNameInspectorDefinedError();
  std::string const bytes = StatFile::SerializeImage(found->second.records);
  image = allocate(bytes.size());
  std::copy(bytes.begin(), bytes.end(), image);
  // The count travels beside the image because ReadUsageEntries takes the number of entries as an
  // argument.
  records = std::uint32_t(found->second.records.size());
  running = found->second.running;
  return true;
}

// Reads the flag at call time, so it may be set before or after the context is built.
bool EvaluatingContent() { return g_evaluatingContent; }

FileLocation Global() { return FileLocation(UTF8Ref(g_global)); }

// The agent's context as far as these phrases read it.
class AgentLikeContext : public InspectorContext,
                         public InspectorProcessTableContext,
                         public InspectorCorvaneContext,
                         public InspectorStorageContext {
 public:
  AgentLikeContext() {
    appEvent = &FakeAppEvent;
    appUsage = &FakeAppUsage;
    evaluatingCorvaneRelevance = &EvaluatingContent;
    globalLocation = &Global;
  }
};

// The query tool's: a process table, no content evaluation.
class ToolLikeContext : public InspectorContext, public InspectorProcessTableContext {
 public:
  // There is no evaluatingCorvaneRelevance to set here, as InspectorCorvaneContext is not among
  // the bases; the test of the tool's answers depends on that.
  ToolLikeContext() {
    appEvent = &FakeAppEvent;
    appUsage = &FakeAppUsage;
  }
};

// Five integers stand in a row and the compiler will not notice a swap: launches, then first seen,
// run start, last seen and running time. The size is 4096 unless a test overwrites it afterwards.
StatRecord Record(std::int32_t launches, std::int64_t first, std::int64_t start, std::int64_t seen,
                  std::int64_t running, std::string version) {
  StatRecord record;
  record.launches = launches;
  record.firstSeen = first;
  record.runStart = start;
  record.lastSeen = seen;
  record.runningTime = running;
  record.size = 4096;
  record.variant = std::move(version);
  return record;
}

class ApplicationUsageInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders; a
    // leftover under a reused id is removed first.
    g_global = (fs::temp_directory_path() / ("usage-inspectors-" + std::to_string(::getpid()))).string();
    fs::remove_all(g_global);
    fs::create_directories(fs::path(g_global) / "UsageData");
    // Globals outlive a test, so the flag that one test sets must be cleared here for the next.
    g_evaluatingContent = false;
    std::int64_t const t1 = kT0 + kMinute;
    std::int64_t const t2 = kT0 + 2 * kMinute;
    std::int64_t const t3 = kT0 + 3 * kMinute;
    // Assigning the whole map also drops entries added by a test, such as "Four". "Two" has
    // overlapping starts under different paths, "Sampled" opens with an empty range and has no
    // closing event, and "Odd" begins with a kind that has no enumerator.
    g_events = {
        {"Two",
         {Event(AppEventKind::Start, t1), Event(AppEventKind::Start, t1, "two"), Event(AppEventKind::End, t2),
          Event(AppEventKind::EndOfRange, t3)}},
        {"Sampled", {Event(AppEventKind::EmptyRange, kT0), Event(AppEventKind::Start, t1)}},
        {"Odd",
         {Event(static_cast<AppEventKind>(7), t1), Event(AppEventKind::Start, t2),
          Event(AppEventKind::End, t3), Event(AppEventKind::EndOfRange, t3)}},
    };
    // The extremes of "editor" are split over its records: the earliest first sighting (minute 1)
    // and the latest last sighting (minute 12) are in the second, the latest start (minute 9) in
    // the first. The 32-character version is the longest that an entry keeps whole.
    g_usage = {
        {"none", Usage{{}, 0, false}},
        {"editor",
         Usage{{Record(3, kT0 + 5 * kMinute, kT0 + 9 * kMinute, kT0 + 10 * kMinute, 2 * kMinute, "1.2.3"),
                Record(2, kT0 + kMinute, kT0 + 4 * kMinute, kT0 + 12 * kMinute, 3 * kMinute,
                       std::string(32, 'v'))},
               1,
               false}},
        {"refused", Usage{{}, 0, true}},
    };
  }
  void TearDown() override { fs::remove_all(g_global); }
};

// The golden text is both input and expectation: its questions are answered afresh, and the result
// must equal the text read.
TEST_F(ApplicationUsageInspectorsTest, EventsAnswerAsTheirGoldenFileSays) {
  AgentLikeContext const context;
  std::string const golden = ReadGolden("usage-events.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(ApplicationUsageInspectorsTest, SummariesAnswerAsTheirGoldenFileSays) {
  // "editor" and "refused" have an entry in g_usage and "missing" has none; the last two names try
  // another ending and an ending with no name before it.
  for (char const* name : {"editor.stat", "refused.stat", "missing.stat", "notes.txt", ".stat"})
    std::ofstream(fs::path(g_global) / "UsageData" / name) << "x";
  AgentLikeContext const context;
  std::string const golden = ReadGolden("usage-summaries.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(ApplicationUsageInspectorsTest, WhileContentIsEvaluatedBothEventPhrasesAreRefused) {
  g_evaluatingContent = true;
  AgentLikeContext const context;
  std::string const golden = ReadGolden("usage-refused.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(ApplicationUsageInspectorsTest, AHostWithoutContentEvaluationAnswersUsageButNotExecutions) {
  ToolLikeContext const context;
  std::string const golden = ReadGolden("usage-tool.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

// The event of kind 4 adds neither an answer nor an error, so the single answer comes from the
// EndOfRange event after it.
TEST_F(ApplicationUsageInspectorsTest, EventTypesBeyondTheFourHaveNoText) {
  g_events["Four"] = {Event(static_cast<AppEventKind>(4), kT0),
                      Event(AppEventKind::EndOfRange, kT0 + kMinute)};
  AgentLikeContext const context;
  EXPECT_EQ(AnswerFile(context, "Q: types of executions \"Four\"\n"),
            "Q: types of executions \"Four\"\nA: End Sampling\n\n");
}

// A size is unsigned 64-bit but is answered as a signed integer: 2^63 - 1 is still printed, while
// 2^63 yields no answer line and leaves the other record's answer in place.
TEST_F(ApplicationUsageInspectorsTest, SizesBeyondTheIntegersHaveNoValue) {
  StatRecord largest = Record(1, kT0, kT0, kT0, 0, "");
  largest.size = std::uint64_t(INT64_MAX);
  StatRecord beyond = largest;
  beyond.size = std::uint64_t(INT64_MAX) + 1;
  g_usage["big"] = Usage{{largest, beyond}, 0, false};
  AgentLikeContext const context;
  EXPECT_EQ(AnswerFile(context, "Q: sizes of instances of application usage summary \"big\"\n"),
            "Q: sizes of instances of application usage summary \"big\"\nA: 9223372036854775807\n\n");
}

TEST(ReadUsageEntries, ReadsTheProcessTablesImage) {
  // Negative times and a size with all bits set show that no field is narrowed or loses its sign;
  // the 40-character version is there to be cut to 32.
  StatRecord record = Record(-1, -2, 3, 4, 5, std::string(40, 'w'));
  record.size = 0xFFFFFFFFFFFFFFFFull;
  std::string const image = StatFile::SerializeImage({Record(1, 2, 3, 4, 5, "a"), record});
  // One header, then a fixed size per record whatever the version's length; the entries are read
  // only if this holds.
  ASSERT_EQ(image.size(), kUsageImageHeaderBytes + 2 * kUsageEntryBytes);
  std::vector<UsageEntry> const entries =
      ReadUsageEntries(reinterpret_cast<unsigned char const*>(image.data()), 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].runCount, 1);
  EXPECT_EQ(entries[0].firstStart, 2);
  EXPECT_EQ(entries[0].lastStart, 3);
  EXPECT_EQ(entries[0].lastSeen, 4);
  EXPECT_EQ(entries[0].duration, 5);
  EXPECT_EQ(entries[0].size, 4096u);
  EXPECT_EQ(UsageEntryVersion(entries[0]), "a");
  EXPECT_EQ(entries[1].runCount, -1);
  EXPECT_EQ(entries[1].firstStart, -2);
  EXPECT_EQ(entries[1].size, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(UsageEntryVersion(entries[1]), std::string(32, 'w'));
  EXPECT_FALSE(entries[1].hasImagePath);
  // A null image gives no entries, even though the count says 3.
  EXPECT_TRUE(ReadUsageEntries(nullptr, 3).empty());
}

TEST(ApplicationUsageSummary, SumsCountsAndDurationsAndTakesTheExtremeTimes) {
  UsageEntry a;
  a.runCount = 2;
  a.firstStart = 50;
  a.lastStart = 70;
  a.lastSeen = 90;
  a.duration = 5;
  UsageEntry b;
  b.runCount = 3;
  b.firstStart = 40;
  b.lastStart = 60;
  b.lastSeen = 95;
  b.duration = 7;
  // Counts add up (2 + 3) and so do durations (5 + 7), the first start is the minimum of 50 and
  // 40, and the other times are maxima. The running count is the constructor's last argument,
  // passed through.
  application_usage_summary const summary("x", {a, b}, 2);
  EXPECT_EQ(summary.RunCount(), 5u);
  EXPECT_EQ(summary.FirstStart(), 40);
  EXPECT_EQ(summary.LastStart(), 70);
  EXPECT_EQ(summary.LastSeen(), 95);
  EXPECT_EQ(summary.Duration(), 12);
  EXPECT_EQ(summary.Running(), 2u);
  application_usage_summary const empty("y", {}, 0);
  // With no entries the minimum keeps its starting value, so INT64_MAX means that there was no
  // start, while the maxima stay at 0.
  EXPECT_EQ(empty.FirstStart(), INT64_MAX);
  EXPECT_EQ(empty.LastStart(), 0);
  EXPECT_EQ(empty.LastSeen(), 0);
}

}  // namespace application_usage_inspectors_test
