/*
 * Tests the log of the slowest evaluations: which samples it keeps, when it writes its file, how
 * it numbers the files of timed cycles, and how entries are described. The log gets its settings
 * from a recording source and its time from two clock functions over variables that the tests
 * move, so no test waits for real time. The usual path is Use to fill the settings, Start to read
 * them, then Sample to record. Tests with a timer leave out Start, because the timer sees to it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/TimedMessageLocation.h"
#include "Client/Evaluation/TrackingLog.h"
#include "tests/Shared/Portable/Files/FileTestFolder.h"

namespace tracking_log_test {

// The wall clock and the monotonic clock of the log, moved only by the tests.
inline Instant wallNow{1'700'000'000'000'000};
// A plain function, because the log is given the address of its clock. The variable behind it has
// no lock, so the tests with threads leave the clocks alone.
inline Instant WallClock() { return wallNow; }
inline TimeMark monotonicNow{0};
inline TimeMark MonotonicClock() { return monotonicNow; }

// Hands out the settings a test has prepared and keeps what the log reports back, so a test can
// check rewritten paths, messages and evaluation lines. Its members have no lock: the thread test
// relies on the log to read only once and looks at the count after joining.
class RecordingSource : public TrackingSettingsSource {
 public:
  TrackingSettings Read() override {
    ++reads;
    return settings;
  }
  FileLocation StorageLocation() override { return storage; }
  void SetTrackingFile(FileLocation const& file) override { rewritten.emplace_back(AsStringView(file.Path())); }
  void Log(std::string_view text) override { logged.emplace_back(text); }
  void EvalLog(std::string_view description) override { evalLogged.emplace_back(description); }

  TrackingSettings settings;
  FileLocation storage;
  int reads = 0;
  std::vector<std::string> rewritten, logged, evalLogged;
};

// A sample whose description is a fixed text.
class Evaluation : public TrackedEvaluation {
 public:
  explicit Evaluation(std::string text) : m_text(std::move(text)) {}
  std::string Describe() const override { return m_text; }

 private:
  std::string m_text;
};

// A message position with fixed answers, where only the site membership and the id vary.
class Message : public TimedMessageLocation {
 public:
  Message(bool inSite, std::uint64_t id) : m_inSite(inSite), m_id(id) {}
  // Leaves the name untouched when the message belongs to no site, so the caller has to go by the
  // result.
  bool GetSiteName(std::string& name) const override {
    if (m_inSite) name = "S";
    return m_inSite;
  }
  // With an id of 0 the description uses the file name and range, as in "S.abc@000001f0"; any
  // other id tested takes their place, as in "S.42".
  std::uint64_t CorvaneId() const override { return m_id; }
  std::string MessageFileName() const override { return "abc"; }
  std::uint32_t RangeStart() const override { return 0x1f0; }

 private:
  bool m_inSite;
  std::uint64_t m_id;
};

class TrackingLogTest : public zln_test::FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    // The clocks are shared by all tests of the program, so each test puts them back and does not
    // depend on the order of the run.
    wallNow = Instant(1'700'000'000'000'000);
    monotonicNow = TimeMark(0);
    source.storage = Folder();
  }
  // Has to run before the log is started, since later changes to the settings are not picked up.
  // An empty file name stands for no tracking file.
  void Use(std::uint32_t count, std::uint32_t cycleSeconds, std::uint32_t maxFiles, std::string const& file) {
    source.settings.count = count;
    source.settings.cycleSeconds = cycleSeconds;
    source.settings.maxFiles = maxFiles;
    source.settings.file = file.empty() ? FileLocation() : FileLocation(UTF8Ref(file));
  }
  void Sample(TrackingLog& log, std::int64_t milliseconds, std::string const& what) {
    log.Record(TimeInterval::FromMilliseconds(milliseconds), Evaluation(what));
  }
  std::string Read(std::string const& path) const {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the CRLF of the entry lines apart from the LF of the header. A file that
    // cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool Exists(std::string const& path) {
    // lstat looks at the name itself, so a link counts as existing even if its target is gone.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  }
  static std::int64_t ModifiedNanoseconds(std::string const& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
  }

  RecordingSource source;
};

TEST_F(TrackingLogTest, KeepsTheSlowestFirstAndWritesWhenTheListChanges) {
  std::string const file = PathOf("track.txt");
  Use(3, 0, 10, file);
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  ASSERT_TRUE(log.Tracking());

  Sample(log, 5, "first five");
  // The list is not full and the sample went to its end: nothing written.
  EXPECT_FALSE(Exists(file));
  // The 9 goes ahead of the 5, so the order changed and the file is written although the list is
  // not yet full.
  Sample(log, 9, "first nine");
  EXPECT_TRUE(Exists(file));
  // Removing the file after each check makes its next appearance proof of a new write.
  std::filesystem::remove(file);
  Sample(log, 7, "seven");
  EXPECT_TRUE(Exists(file));
  std::filesystem::remove(file);
  // An equal time goes behind the one already there, and the 5 drops out: the list is now 9, 9, 7.
  Sample(log, 9, "second nine");
  EXPECT_TRUE(Exists(file));
  std::filesystem::remove(file);
  // Not slower than the last entry: the list stays, nothing written.
  Sample(log, 7, "another seven");
  EXPECT_FALSE(Exists(file));

  std::vector<TrackingLogEntry> const entries = log.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].description, "first nine");
  EXPECT_EQ(entries[1].description, "second nine");
  EXPECT_EQ(entries[2].description, "seven");
  // Entries hold microseconds, so 7 ms is 7,000.
  EXPECT_EQ(entries[2].elapsed, 7'000);
  // The samples the full list did not take still count, also the one faster than its last entry.
  Sample(log, 6, "six");
  EXPECT_FALSE(Exists(file));
  Sample(log, 10, "ten");
  // Seven samples were recorded, 5, 9, 7, 9, 7, 6 and 10, though only three are held. The 10 goes
  // to the front and pushes out the 7.
  EXPECT_NE(Read(file).find("Samples:7\n"), std::string::npos) << Read(file);
  EXPECT_EQ(log.Entries()[0].description, "ten");
  EXPECT_EQ(log.Entries()[2].description, "second nine");
}

TEST_F(TrackingLogTest, WritesTheFileWhenTheListHasJustBecomeFull) {
  std::string const file = PathOf("track.txt");
  Use(2, 0, 10, file);
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  Sample(log, 9, "a");
  EXPECT_FALSE(Exists(file));
  // The 5 goes to the end, which alone would cause no write, but it fills the second of two
  // places.
  Sample(log, 5, "b");
  EXPECT_TRUE(Exists(file));
}

TEST_F(TrackingLogTest, TheFileHoldsTheHeaderAndOneLinePerEntry) {
  std::string const file = PathOf("track.txt");
  Use(3, 0, 10, file);
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  // The log has already started, so this shows up as elapsed time: 3723 s is 1 h, 2 min and 3 s.
  wallNow += TimeInterval::FromSeconds(3723);
  Sample(log, 9, "S.abc@000001f0:L");
  // 3,661,234 ms prints as 3661.234 in the entry and as 01:01:01 in the header, which shows whole
  // seconds. Being slower than the 9 ms sample, it goes to the front and causes the write.
  Sample(log, 3'600'000 + 61'234, "slow one");
  std::string const text = Read(file);
  std::string const start = "Start:";
  ASSERT_EQ(text.compare(0, start.size(), start), 0) << text;
  std::size_t const afterStart = text.find('\n');
  ASSERT_NE(afterStart, std::string::npos);
  // The start line is skipped apart from its label. "Top 3" is the configured count, not the two
  // entries held. Header lines end in LF and entry lines in CRLF.
  EXPECT_EQ(text.substr(afterStart + 1),
            "Elapsed Time:01:02:03\n"
            "Tracking: Top 3\n"
            "Samples:2\n"
            "Elapsed Evaluation Time:01:01:01\n"
            "\n"
            "0000) 3661.234: slow one\r\n"
            "0001) 0.009: S.abc@000001f0:L\r\n");
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(TrackingLogTest, ReplacesALinkInsteadOfWritingThroughIt) {
  std::string const file = PathOf("track.txt");
  MakeFile("elsewhere", "kept");
  MakeLink("track.txt", PathOf("elsewhere"));
  Use(1, 0, 10, file);
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  Sample(log, 4, "x");
  // The old target keeps its text and the name is no longer a link, so the new file took the place
  // of the link.
  EXPECT_EQ(Read(PathOf("elsewhere")), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_NE(Read(file).find("0000) 0.004: x\r\n"), std::string::npos);
}

TEST_F(TrackingLogTest, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  std::string const file = PathOf("track.txt");
  MakeFile("track.txt", "old");
  Use(1, 0, 10, file);
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  // Files may grow to 16 bytes only, and a write beyond fails instead of ending the process.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 16;
  // Going over the limit raises SIGXFSZ, which ends the process by default. It is ignored before
  // the limit is set and restored only after the limit is lifted.
  auto const previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Sample(log, 4, "x");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  // The new content never reached the tracking file, so the new text is not written over the old
  // in place.
  EXPECT_EQ(Read(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("")), std::filesystem::directory_iterator()), 1);
  // Recording goes on.
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(TrackingLogTest, ANewCycleWritesTheOldCyclesFileFirst) {
  std::string const file = PathOf("track.txt");
  // A cycle length other than 0 puts the cycle number into the file name, here track.txt.0001.log.
  Use(3, 60, 10, file);
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  Sample(log, 5, "old a");
  Sample(log, 8, "old b");
  std::string const first = PathOf("track.txt.0001.log");
  ASSERT_TRUE(Exists(first));
  // With the file gone, finding it again below proves that the end of the cycle wrote it.
  std::filesystem::remove(first);

  // 61 s is past the 60 s cycle. The change happens when the next sample arrives, not by itself.
  wallNow += TimeInterval::FromSeconds(61);
  Sample(log, 2, "new");
  // The old cycle's list went to its file before the new cycle began.
  std::string const old = Read(first);
  EXPECT_NE(old.find("0000) 0.008: old b\r\n0001) 0.005: old a\r\n"), std::string::npos) << old;
  // The number counts finished cycles, so the running cycle writes to the file numbered one
  // higher, 0002.
  EXPECT_EQ(log.CycleNumber(), 1u);
  std::vector<TrackingLogEntry> const entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].description, "new");
  // The new cycle's list is not full and its sample went to the end: no file yet.
  EXPECT_FALSE(Exists(PathOf("track.txt.0002.log")));
  Sample(log, 3, "newer");
  std::string const second = Read(PathOf("track.txt.0002.log"));
  // The sample count and the elapsed time start again with the cycle: 2 samples, not 4, and zero
  // seconds instead of 61.
  EXPECT_NE(second.find("Samples:2\n"), std::string::npos) << second;
  EXPECT_NE(second.find("Elapsed Time:00:00:00\n"), std::string::npos) << second;
}

TEST_F(TrackingLogTest, AClockSetBackStartsANewCycle) {
  Use(3, 60, 10, PathOf("track.txt"));
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  Sample(log, 5, "before");
  // One second back is far less than a cycle, but a start time in the future is reason enough to
  // begin a new one.
  wallNow -= TimeInterval::FromSeconds(1);
  Sample(log, 1, "after");
  EXPECT_EQ(log.CycleNumber(), 1u);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].description, "after");
}

TEST_F(TrackingLogTest, WritingCycleFileElevenDeletesCycleFileOne) {
  // With a count of 1 the first sample already fills the list, so a single sample is enough to
  // write a file.
  Use(1, 60, 10, PathOf("track.txt"));
  for (int number = 1; number <= 10; ++number) {
    char name[32];
    // Four digits with leading zeros, the form in which the log looks for its files.
    std::snprintf(name, sizeof name, "track.txt.%04d.log", number);
    MakeFile(name, "old");
  }
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  // Numbering resumes after the files a previous run left.
  EXPECT_EQ(log.CycleNumber(), 10u);
  Sample(log, 5, "x");
  EXPECT_TRUE(Exists(PathOf("track.txt.0011.log")));
  // At most 10 files are kept: writing number 11 removes 11 - 10 = 1, and number 2 stays.
  EXPECT_FALSE(Exists(PathOf("track.txt.0001.log")));
  EXPECT_TRUE(Exists(PathOf("track.txt.0002.log")));
}

TEST_F(TrackingLogTest, NumberingResumesAfterTheFirstRunOfCycleFiles) {
  Use(1, 60, 10, PathOf("sub/track.txt"));
  MakeFile("sub/track.txt.0002.log");
  MakeFile("sub/track.txt.0003.log");
  MakeFile("sub/track.txt.0007.log");
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  // The missing 0001 is passed over, the run 0002 to 0003 is taken, and the gap after it ends the
  // search, so 0007 does not count.
  EXPECT_EQ(log.CycleNumber(), 3u);
}

TEST_F(TrackingLogTest, TheTrackingFilesFolderIsMade) {
  Use(1, 0, 10, PathOf("a/b/track.txt"));
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  Sample(log, 5, "x");
  EXPECT_TRUE(Exists(PathOf("a/b/track.txt")));
}

TEST_F(TrackingLogTest, ACountOfZeroKeepsNoListAndNoFileButStillLogsEvaluations) {
  Use(0, 0, 10, PathOf("track.txt"));
  source.settings.evalLog = true;
  TrackingLog log(source, &WallClock, &MonotonicClock);
  {
    // The timer reports when the block ends, so the clock is moved inside the block.
    ClientContentEvaluationTimer const timer(log, "L", nullptr, 0, "question");
    monotonicNow = monotonicNow + TimeInterval::FromMilliseconds(50);
  }
  EXPECT_FALSE(log.Tracking());
  unsigned count = 77;
  EXPECT_EQ(log.GetLog(count), nullptr);
  // When there is no list, the caller's count is left as it was. A caller has to test the pointer
  // before using the count.
  EXPECT_EQ(count, 77u);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_FALSE(Exists(PathOf("track.txt")));
  EXPECT_EQ(source.evalLogged, std::vector<std::string>{"question:L"});
}

TEST_F(TrackingLogTest, ARelativePathFallsBackToTheStorageFolder) {
  Use(1, 0, 10, "relative/track.txt");
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  std::string const fallback = PathOf("usageprofiler.txt");
  EXPECT_EQ(std::string(AsStringView(log.TrackingFile().Path())), fallback);
  // The replacement path is written back to the settings source as well as used, and the message
  // arrives in a single call.
  EXPECT_EQ(source.rewritten, std::vector<std::string>{fallback});
  EXPECT_EQ(source.logged,
            std::vector<std::string>{"Invalid Path for _ZLNClient_Resource_TrackingFile setting.Invalid Path for "
                                     "_ZLNClient_Resource_TrackingFile setting. The default path is set: " +
                                     fallback});
  Sample(log, 5, "x");
  EXPECT_TRUE(Exists(fallback));
}

TEST_F(TrackingLogTest, WithoutAFileTheListIsStillKept) {
  Use(2, 0, 10, "");
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  Sample(log, 5, "x");
  Sample(log, 6, "y");
  unsigned count = 0;
  TrackingLogEntry const* const entries = log.GetLog(count);
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(entries[0].description, "y");
  // Having no file is a valid setting, so unlike a relative path it causes no message.
  EXPECT_TRUE(source.logged.empty());
}

TEST_F(TrackingLogTest, TheSettingsAreReadOnce) {
  Use(2, 0, 10, "");
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  // If the second start read the settings again, tracking would be switched off here.
  source.settings.count = 0;
  log.Start();
  EXPECT_EQ(source.reads, 1);
  EXPECT_TRUE(log.Tracking());
}

// Threads that start the log together read the settings once, and each sees them as soon as
// its own start returns.
TEST_F(TrackingLogTest, ThreadsStartingTogetherReadTheSettingsOnce) {
  Use(2, 0, 10, "");
  TrackingLog log(source, &WallClock, &MonotonicClock);
  // Atomic because several threads may count at once. Each adds one only if tracking is visible
  // right after its own Start.
  std::atomic<int> tracking{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      log.Start();
      if (log.Tracking()) ++tracking;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(source.reads, 1);
  EXPECT_EQ(tracking.load(), 4);
}

TEST_F(TrackingLogTest, TheTimerRecordsTheTimeItRanUnderItsDescription) {
  Use(3, 0, 10, "");
  TrackingLog log(source, &WallClock, &MonotonicClock);
  Message const message(true, 0);
  {
    // Start was not called on the log, so the timer itself must have made it read its settings.
    ClientContentEvaluationTimer const timer(log, "L", &message, 0, {});
    monotonicNow = monotonicNow + TimeInterval(12'345);
  }
  {
    Message const other(true, 42);
    // The message is declared before the timer and so outlives it. The id 42 replaces file name
    // and range, and the 7 follows the label.
    ClientContentEvaluationTimer const timer(log, "Background Evaluation", &other, 7, {});
    monotonicNow = monotonicNow + TimeInterval(2'000);
  }
  std::vector<TrackingLogEntry> const entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].elapsed, 12'345);
  EXPECT_EQ(entries[0].description, "S.abc@000001f0:L");
  EXPECT_EQ(entries[1].elapsed, 2'000);
  EXPECT_EQ(entries[1].description, "S.42:Background Evaluation 7");
  // Evaluation lines are written only when evalLog is set, and this test leaves it alone.
  EXPECT_TRUE(source.evalLogged.empty());
}

TEST_F(TrackingLogTest, TimersEndingOnSeveralThreadsKeepTheListWhole) {
  Use(5, 0, 10, PathOf("track.txt"));
  TrackingLog log(source, &WallClock, &MonotonicClock);
  log.Start();
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&log, thread] {
      for (int sample = 0; sample < 200; ++sample) {
        // Four threads with 200 samples each give every value from 0 to 799 exactly once, so there
        // are no ties and the result does not depend on which thread runs first.
        int const milliseconds = sample * 4 + thread;
        log.Record(TimeInterval::FromMilliseconds(milliseconds), Evaluation(std::to_string(milliseconds)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<TrackingLogEntry> const entries = log.Entries();
  ASSERT_EQ(entries.size(), 5u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The five slowest are 799 down to 795, in that order. A lost or doubled entry would shift the
    // row.
    EXPECT_EQ(entries[i].description, std::to_string(799 - i));
    EXPECT_EQ(entries[i].elapsed, (799 - static_cast<std::int64_t>(i)) * 1000);
  }
}

// The parts of a description and the text they must give. When hasLocation is false, no message is
// passed and inSite and id play no part.
struct FormatCase {
  bool hasLocation;
  bool inSite;
  std::uint64_t id;
  std::uint64_t number;
  char const* text;
  char const* expected;
};

TEST(TrackingLogEntryTest, DescribesTheTimedEvaluation) {
  // A message in a site wins over the text, which is then ignored. The number is added only to a
  // message description, and 0 adds nothing: "text" with number 5 stays "text:L".
  FormatCase const cases[] = {
      {true, true, 0, 0, "", "S.abc@000001f0:L"},
      {true, true, 0, 12, "", "S.abc@000001f0:L 12"},
      {true, true, 987, 0, "ignored", "S.987:L"},
      // A message of no site is described by the text, or not at all.
      {true, false, 987, 5, "text", "text:L"},
      {true, false, 987, 5, "", ""},
      {false, false, 0, 0, "question", "question:L"},
      {false, false, 0, 0, "", ""},
  };
  for (FormatCase const& c : cases) {
    Message const message(c.inSite, c.id);
    TrackingLogEntry entry;
    entry.FormatMe(c.hasLocation ? &message : nullptr, "L", c.text, c.number);
    EXPECT_EQ(entry.description, c.expected);
  }
  TrackingLogEntry const empty;
  EXPECT_EQ(empty.elapsed, 0);
  EXPECT_TRUE(empty.description.empty());
}

TEST(TrackingLogEntryTest, CutsALongDescriptionBeforeAWholeCharacter) {
  std::string const label(1030, 'x');
  // "ab:" and the 1030-byte label would make 1033 bytes, so the result is cut to the limit of
  // 1024.
  EXPECT_EQ(TrackingLogEntry::Format(nullptr, label, "ab", 0).size(), 1024u);
  // "é" is two bytes; the cut would fall between them.
  std::string const text = std::string(1023, 'a') + "\xC3\xA9";
  std::string const cut = TrackingLogEntry::Format(nullptr, "L", text, 0);
  // A cut at 1024 would keep the first byte of the two-byte character alone, so that character is
  // dropped and 1023 bytes remain.
  EXPECT_EQ(cut, std::string(1023, 'a'));
  // Bytes that never begin a character leave nothing to keep.
  EXPECT_EQ(TrackingLogEntry::Format(nullptr, "L", std::string(1100, '\x80'), 0), "");
}

}  // namespace tracking_log_test
