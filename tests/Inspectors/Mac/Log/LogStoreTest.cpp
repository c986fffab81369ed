/*
 * Follows a log search from the text of its filter to the entries handed out. The LogStoreTest
 * cases run a fake journalctl in a temporary root, which saves its arguments and prints a file
 * that the test wrote; most LogStoreRing cases put a CountingSource behind the same store, to
 * count what it retains without a child process. The order of calls is the same for both:
 * initialize() opens the store, a set-up call runs the whole search, and nextLog() hands out one
 * entry at a time until it throws OsLogStoreNoMoreEntries.
 */
#include "Inspectors/Mac/Log/LogStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Log/JournalLine.h"
#include "Inspectors/Mac/Log/LogFilter.h"
#include "tests/TestRoot.h"

namespace log_store_test {

using namespace std::chrono_literals;

// Has a value for each field that the first test compares, among them the unit (read as subsystem)
// and the facility (read as category). The time is in microseconds.
constexpr char kSshdAccepted[] =
    R"({"__REALTIME_TIMESTAMP":"1700000000000000","_COMM":"sshd","SYSLOG_IDENTIFIER":"sshd","_PID":"812",)"
    R"("PRIORITY":"6","MESSAGE":"Accepted publickey for root","_SYSTEMD_UNIT":"ssh.service","SYSLOG_FACILITY":"4"})";
constexpr char kSshdFailed[] =
    R"({"__REALTIME_TIMESTAMP":"1700000100000000","_COMM":"sshd","_PID":"813","PRIORITY":"5",)"
    R"("MESSAGE":"Failed password for invalid user"})";
// The delimiter "j" is needed because the message ends in a parenthesis followed by a quote, which
// would close a plain raw string.
constexpr char kCron[] =
    R"j({"__REALTIME_TIMESTAMP":"1700000200000000","_COMM":"cron","_PID":"90","PRIORITY":"6","MESSAGE":"(root) CMD (true)"})j";

// A fixture root whose "usr/bin/journalctl" is the test-built fake.
class LogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-logstore-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_root = folder;
    std::filesystem::create_directories(m_root + "/usr/bin");
    std::filesystem::copy_file(ZLN_FAKE_JOURNAL, m_root + "/usr/bin/journalctl");
    SystemRoot::Reset(m_root);
    WriteJournal({kSshdAccepted, kSshdFailed, kCron});
  }
  // SystemRoot outlives the test, so it is reset before the folder it points to goes away.
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // Replaces the whole journal, also the three lines of SetUp. Each entry needs its own line,
  // since the reader takes one line as one entry.
  void WriteJournal(std::vector<std::string> const& lines) const {
    std::ofstream out(m_root + "/journal.jsonl", std::ios::binary | std::ios::trunc);
    for (std::string const& line : lines) out << line << '\n';
  }
  // The fake writes the file anew on each run, so this gives the arguments of the latest search,
  // and an empty list if none has run.
  std::vector<std::string> SavedArguments() const {
    std::ifstream in(m_root + "/journal-arguments");
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);) arguments.push_back(line);
    return arguments;
  }

  // Drops the number of seconds, so it suits filters counted from the boot. A refused filter marks
  // the test as failed but does not stop it.
  static LogSearch Filter(std::string const& text, FilterFormat format = FilterFormat::SinceBoot) {
    LogSearch search;
    long long seconds = 0;
    EXPECT_TRUE(ParseLogFilter(text, format, search, seconds)) << text;
    return search;
  }

  // Takes entries until the store throws, which is how it tells its end. The entries are used up
  // by this; another set-up is needed to read again.
  static std::vector<std::string> Messages(OsLogStoreIteratorWrapper& store) {
    std::vector<std::string> messages;
    for (;;) {
      try {
        messages.push_back(store.nextLog()->composedMessage);
      } catch (OsLogStoreNoMoreEntries const&) {
        return messages;
      }
    }
  }

  std::string m_root;
};

TEST_F(LogStoreTest, SearchesTheJournalWithTheFilterAsSeparateArguments) {
  OsLogStoreIteratorWrapper store("local");
  store.initialize();
  store.setupWithTimeIntervalSinceBoot(Filter("sshd;c;ACCEPTED"));
  // "-b 0" asks for the current boot, and "+" means "or": lines with sshd as command or as
  // identifier. The message and its option are not among the arguments, because the store matches
  // them itself. The file can be read at this point, since the set-up call returns only when the
  // search is over.
  EXPECT_EQ(SavedArguments(), (std::vector<std::string>{"-q", "--no-pager", "-o", "json", "-a", "-b", "0",
                                                         "_COMM=sshd", "+", "SYSLOG_IDENTIFIER=sshd"}));
  std::unique_ptr<EntryLog> const entry = store.nextLog();
  EXPECT_EQ(entry->composedMessage, "Accepted publickey for root");
  EXPECT_EQ(entry->processIdentifier, 812);
  // PRIORITY 6 of the journal becomes level 2, the one named "Info".
  EXPECT_EQ(entry->level, 2);
  EXPECT_EQ(entry->process, "sshd");
  EXPECT_EQ(entry->sender, "sshd");
  EXPECT_EQ(entry->subsystem, "ssh.service");
  EXPECT_EQ(entry->category, "4");
  // Journal times count from 1970 and entry dates from 2001, which lies 978307200 seconds later;
  // this entry's date is 721692800.
  EXPECT_DOUBLE_EQ(entry->date, 1700000000.0 - 978307200.0);
  // Of the other two lines, one is from sshd without "accepted" and one from cron, so a single
  // entry was found.
  EXPECT_THROW(store.nextLog(), OsLogStoreNoMoreEntries);
}

TEST_F(LogStoreTest, SinceDaysCountsBackFromNow) {
  OsLogStoreIteratorWrapper store("Local");
  store.initialize();
  long long seconds = 0;
  LogSearch search;
  ASSERT_TRUE(ParseLogFilter("7;sshd;cd;disk full", FilterFormat::SinceDays, search, seconds));
  EXPECT_EQ(seconds, 604800);
  // The clock may move on during the set-up, so the start time is held between one reading before
  // and one after it.
  long long const before = std::time(nullptr);
  store.setupWithTimeIntervalSinceDays(search, seconds);
  long long const after = std::time(nullptr);
  std::vector<std::string> const arguments = SavedArguments();
  // One "--since" argument stands in place of the two of "-b 0", hence nine instead of ten.
  // "--since=@" is 9 characters long, and the seconds follow it.
  ASSERT_EQ(arguments.size(), 9u);
  ASSERT_EQ(arguments[5].rfind("--since=@", 0), 0u) << arguments[5];
  long long const since = std::stoll(arguments[5].substr(9));
  EXPECT_GE(since, before - 604800);
  EXPECT_LE(since, after - 604800);
  // The fake printed its three lines, but none has "disk full" in its message.
  EXPECT_EQ(Messages(store), std::vector<std::string>{});
}

TEST_F(LogStoreTest, MessagesAreMatchedHereByTheOption) {
  // Each line tests one rule of the choice. "kernelx" must not count as "kernel";
  // SYSLOG_IDENTIFIER alone is enough to name the process; the byte array spells "panic!". The
  // line that is not JSON and the one with a nested object are passed over without ending the
  // search.
  WriteJournal({
      R"({"_COMM":"kernel","MESSAGE":"Kernel PANIC now"})",
      R"({"_COMM":"kernel","MESSAGE":"r\u00e9sum\u00e9 written"})",
      R"({"_COMM":"kernel","MESSAGE":"quote ' back \\ percent %d"})",
      R"({"_COMM":"kernelx","MESSAGE":"panic elsewhere"})",
      R"({"SYSLOG_IDENTIFIER":"kernel","MESSAGE":[112,97,110,105,99,33]})",
      "not json at all",
      R"({"_COMM":"kernel","MESSAGE":"panic", "nested":{"a":1}})",
  });
  OsLogStoreIteratorWrapper store("local");
  store.initialize();
  struct Case {
    char const* filter;
    std::vector<std::string> messages;
  };
  // "s" compares exactly, "c" ignores case, "d" ignores accents and "cd" both, so "RESUME" finds
  // the accented word only with "cd". " panic" with its space fits "Kernel PANIC now" but not
  // "panic!". An empty message fits every entry of the process, which makes four.
  Case const cases[] = {
      {"kernel;s;panic", {"panic!"}},
      {"kernel;c;panic", {"Kernel PANIC now", "panic!"}},
      // The spaces after the second ";" belong to the message.
      {"kernel; c; panic", {"Kernel PANIC now"}},
      {"kernel;s;resume", {}},
      {"kernel;d;resume", {"r\xC3\xA9sum\xC3\xA9 written"}},
      {"kernel;cd;RESUME", {"r\xC3\xA9sum\xC3\xA9 written"}},
      {"kernel;c;RESUME", {}},
      // Quotes, backslashes and "%" are searched for as written.
      {"kernel;s;' back \\ percent %d", {"quote ' back \\ percent %d"}},
      {"kernel;s;", {"Kernel PANIC now", "r\xC3\xA9sum\xC3\xA9 written", "quote ' back \\ percent %d", "panic!"}},
  };
  for (Case const& c : cases) {
    // The same store serves all cases: each set-up replaces the entries of the one before.
    store.setupWithTimeIntervalSinceBoot(Filter(c.filter));
    EXPECT_EQ(Messages(store), c.messages) << c.filter;
  }
}

TEST_F(LogStoreTest, FilterTextsOfBothForms) {
  struct Case {
    char const* text;
    FilterFormat format;
    bool accepted;
    char const* process;
    char const* message;
    bool ignoreCase;
    bool ignoreDiacritics;
    long long seconds;
  };
  // The text is cut only at its first separators, so in "a;b" the ";" belongs to the message.
  // Spaces around the option and the number of days are dropped, while those in the process name
  // and the message stay. The options are accepted in fixed spellings: "cd" but not "dc". Days run
  // from 1 to 99 without a leading zero and come back as seconds, 7 * 86400 = 604800.
  Case const cases[] = {
      {"kernel;c;panic", FilterFormat::SinceBoot, true, "kernel", "panic", true, false, 0},
      {"kernel; c ;  panic", FilterFormat::SinceBoot, true, "kernel", "  panic", true, false, 0},
      {"ker nel ;s;a;b", FilterFormat::SinceBoot, true, "ker nel ", "a;b", false, false, 0},
      {"kernel;cd;x", FilterFormat::SinceBoot, true, "kernel", "x", true, true, 0},
      {"kernel;d;x", FilterFormat::SinceBoot, true, "kernel", "x", false, true, 0},
      {"kernel;i;x", FilterFormat::SinceBoot, false, "", "", false, false, 0},
      {"kernel;dc;x", FilterFormat::SinceBoot, false, "", "", false, false, 0},
      {";c;x", FilterFormat::SinceBoot, false, "", "", false, false, 0},
      {"kernel;c", FilterFormat::SinceBoot, false, "", "", false, false, 0},
      {" 7 ;kernel;cd;disk full", FilterFormat::SinceDays, true, "kernel", "disk full", true, true, 604800},
      {"99;k;s;", FilterFormat::SinceDays, true, "k", "", false, false, 99 * 86400},
      {"1;k;s;m", FilterFormat::SinceDays, true, "k", "m", false, false, 86400},
      {"0;kernel;c;x", FilterFormat::SinceDays, false, "", "", false, false, 0},
      {"100;kernel;c;x", FilterFormat::SinceDays, false, "", "", false, false, 0},
      {"07;kernel;c;x", FilterFormat::SinceDays, false, "", "", false, false, 0},
      {"kernel;c;x", FilterFormat::SinceDays, false, "", "", false, false, 0},
      {"7;;c;x", FilterFormat::SinceDays, false, "", "", false, false, 0},
  };
  for (Case const& c : cases) {
    LogSearch search;
    // Starting at -1 shows that a filter counted from the boot sets the seconds to 0 and does not
    // just leave them alone.
    long long seconds = -1;
    bool const accepted = ParseLogFilter(c.text, c.format, search, seconds);
    EXPECT_EQ(accepted, c.accepted) << c.text;
    // For a refused text the outputs are not compared, so callers should not count on them.
    if (!accepted) continue;
    EXPECT_EQ(search.process, c.process) << c.text;
    EXPECT_EQ(search.message, c.message) << c.text;
    EXPECT_EQ(search.ignoreCase, c.ignoreCase) << c.text;
    EXPECT_EQ(search.ignoreDiacritics, c.ignoreDiacritics) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
  LogSearch search;
  long long seconds = 0;
  // A bad text returns false, but a format that is neither of the two forms throws.
  EXPECT_THROW(ParseLogFilter("k;s;m", FilterFormat(3), search, seconds), OsLogStoreInvalidPredicate);
}

TEST_F(LogStoreTest, StoreNames) {
  // This check and the opening of a store differ. Spaces and tabs around the name are accepted
  // here and not by initialize(), while "LOCAL" is refused here and opens a store below.
  for (char const* name : {"local", "Local", " local ", "\tLocal"}) EXPECT_TRUE(validateOsLogArchive(name)) << name;
  for (char const* name : {"LOCAL", "locale", "", "remote"})
    EXPECT_THROW(validateOsLogArchive(name), OsLogStoreInvalidPredicate) << name;
  for (char const* name : {"local", "Local", "LOCAL"}) {
    OsLogStoreIteratorWrapper store(name);
    EXPECT_NO_THROW(store.initialize()) << name;
  }
  OsLogStoreIteratorWrapper spaced(" local");
  try {
    spaced.initialize();
    ADD_FAILURE() << "a name with a space opened a store";
  } catch (OsLogStoreInitializationFailed const& e) {
    // There are two spaces before "local": one belongs to the message, the other to the name,
    // which is quoted unchanged.
    EXPECT_STREQ(e.what(), "Failed to initialize OsLogStoreIterator: Invalid log archive  local");
  }
  // A good name is not enough: opening fails as well when the journal tool is absent.
  std::filesystem::remove(m_root + "/usr/bin/journalctl");
  OsLogStoreIteratorWrapper missing("local");
  EXPECT_THROW(missing.initialize(), OsLogStoreInitializationFailed);
}

TEST_F(LogStoreTest, LevelsAndDatesOfJournalLines) {
  struct Case {
    char const* line;
    std::int64_t level;
    double date;
  };
  // Journal priorities fall as the matter gets worse, and levels rise: 7 gives 1, 6 gives 2, 5 and
  // 4 give 3, 3 gives 4, and 2 and 0 give 5. A missing or unreadable priority, or one above 7,
  // gives 0. A time of 978307201500000 microseconds lies 1.5 seconds after the start of 2001.
  Case const cases[] = {
      {R"({"PRIORITY":"7"})", 1, 0},   {R"({"PRIORITY":"6"})", 2, 0},  {R"({"PRIORITY":"5"})", 3, 0},
      {R"({"PRIORITY":"4"})", 3, 0},   {R"({"PRIORITY":"3"})", 4, 0},  {R"({"PRIORITY":"2"})", 5, 0},
      {R"({"PRIORITY":"0"})", 5, 0},   {R"({"PRIORITY":"8"})", 0, 0},  {R"({})", 0, 0},
      {R"({"PRIORITY":"x"})", 0, 0},   {R"({"__REALTIME_TIMESTAMP":"978307200000000"})", 0, 0},
      {R"({"__REALTIME_TIMESTAMP":"978307201500000"})", 0, 1.5},
  };
  for (Case const& c : cases) {
    EntryLog entry;
    // Even an empty object counts as an entry, with level and date 0.
    ASSERT_TRUE(ParseJournalLine(c.line, entry)) << c.line;
    EXPECT_EQ(entry.level, c.level) << c.line;
    EXPECT_DOUBLE_EQ(entry.date, c.date) << c.line;
  }
  // One fault anywhere refuses the whole line, such as text after the closing brace, a comma
  // before it, a nested object, or 256, which does not fit a byte.
  for (char const* bad : {"", "{", "[1]", R"({"a":"b"} x)", R"({"a":[256]})", R"({"a":"\x"})", R"({"a":{"b":1}})",
                          R"({"a" "b"})", R"({"a":"b",})", R"({"a":"b)"}) {
    EntryLog entry;
    EXPECT_FALSE(ParseJournalLine(bad, entry)) << bad;
  }
  // Reading stays inside the line even when spaces follow it in memory.
  std::string const padded = R"({"MESSAGE":[]}   )";
  EntryLog empty;
  // The old text has to give way to the empty array; without it, a parser that skipped the field
  // would pass too.
  empty.composedMessage = "before";
  ASSERT_TRUE(ParseJournalLine(std::string_view(padded.data(), padded.size() - 3), empty));
  EXPECT_EQ(empty.composedMessage, "");
  // The view holds only the "{", with the rest of a valid line right behind it in memory. A parser
  // that read past the end of the view would wrongly accept it.
  EXPECT_FALSE(ParseJournalLine(std::string_view(padded.data(), 1), empty));
  EntryLog entry;
  // Without "_COMM" the identifier names the process. The process number is too large for 32 bits
  // and becomes 0 instead of a cut-off number, and a null message reads as empty.
  ASSERT_TRUE(ParseJournalLine(R"({"SYSLOG_IDENTIFIER":"su","_PID":"99999999999","MESSAGE":null})", entry));
  EXPECT_EQ(entry.process, "su");
  EXPECT_EQ(entry.processIdentifier, 0);
  EXPECT_EQ(entry.composedMessage, "");
}

TEST_F(LogStoreTest, OverLongLinesAreDropped) {
  // The message alone is 1 MiB, so the line with its JSON around it is longer than that. The entry
  // after it has to come through whole, which shows that the rest of the long line is not taken
  // for a new one.
  std::string const huge = R"({"_COMM":"sshd","MESSAGE":")" + std::string(1024 * 1024, 'a') + "\"}";
  WriteJournal({huge, kSshdAccepted});
  OsLogStoreIteratorWrapper store("local");
  store.initialize();
  store.setupWithTimeIntervalSinceBoot(Filter("sshd;s;"));
  EXPECT_EQ(Messages(store), std::vector<std::string>{"Accepted publickey for root"});
}

TEST_F(LogStoreTest, AJournalThatNeverEndsIsEndedAtTheTimeLimit) {
  std::ofstream(m_root + "/journal-hangs") << "";
  // The source gets a limit of 300 ms, so that the test need not wait for the default one.
  OsLogStoreIteratorWrapper store("local", std::make_unique<JournalSource>(300ms));
  store.initialize();
  auto const start = std::chrono::steady_clock::now();
  // Lines that arrived before the limit do not make it a success: the set-up throws instead of
  // giving part of the journal. The 5 seconds checked below leave room for a slow machine.
  EXPECT_THROW(store.setupWithTimeIntervalSinceBoot(Filter("sshd;s;")), OsLogStoreSetupEnumeratorFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Entries made up in the test, numbered in their messages.
class CountingSource : public LogEntrySource {
 public:
  explicit CountingSource(int count, std::size_t length = 0) : m_count(count), m_length(length) {}
  bool Available() override { return true; }
  // Ignores the filter, the start and the check, and passes its entries on, oldest first, before
  // it returns. What the store then holds depends on the store alone.
  void Search(LogSearch const&, SearchStart, long long, std::function<void(EntryLog&&)> const& each,
              std::function<void()> const&) override {
    if (m_fail) throw OsLogStoreSetupEnumeratorFailed("made to fail");
    for (int i = 1; i <= m_count; ++i) {
      EntryLog entry;
      entry.composedMessage = std::to_string(i);
      // Fills the message up with dots to the wanted length, so the number can still be read up to
      // the first dot. A length of 0 leaves the bare number.
      if (m_length > entry.composedMessage.size()) entry.composedMessage.resize(m_length, '.');
      each(std::move(entry));
    }
  }
  int m_count;
  std::size_t m_length;
  bool m_fail = false;
};

// Long entries, which anyone may log, are retained up to a total length: the newest stay.
TEST(LogStoreRing, KeepsTheNewestEntriesWithinTheirTotalLength) {
  std::size_t const limit = OsLogStoreIteratorWrapper::kRetainedBytes;
  struct Case {
    std::size_t length;
    int count;
    // Four entries of a quarter of the limit fit, so 7 to 10 stay. With one byte more each, four
    // are too long together and three stay, from 8 on. Five fifths fit, from 6 on. An entry that
    // is over the limit by itself is still kept when it is the newest, so 3 remains of three.
    int first;
  } const cases[] = {{limit / 4, 10, 7}, {limit / 4 + 1, 10, 8}, {limit / 5, 10, 6}, {limit + 1, 3, 3}};
  for (Case const& c : cases) {
    OsLogStoreIteratorWrapper store("local", std::make_unique<CountingSource>(c.count, c.length));
    store.initialize();
    store.setupWithTimeIntervalSinceBoot(LogSearch{});
    for (int i = c.first; i <= c.count; ++i) {
      std::string const message = store.nextLog()->composedMessage;
      ASSERT_EQ(message.size(), c.length);
      ASSERT_EQ(message.substr(0, message.find('.')), std::to_string(i)) << c.length;
    }
    EXPECT_THROW(store.nextLog(), OsLogStoreNoMoreEntries) << c.length;
  }
}

TEST(LogStoreRing, KeepsTheLastThousandOldestFirst) {
  auto source = std::make_unique<CountingSource>(2500);
  // The store takes over the source, so the pointer is taken before the move. It is valid as long
  // as the store lives and lets the test change the source between set-ups.
  CountingSource* const counting = source.get();
  OsLogStoreIteratorWrapper store("local", std::move(source));
  store.initialize();
  store.setupWithTimeIntervalSinceBoot(LogSearch{});
  // Of 2500 entries the last 1000 stay: 2500 - 1000 + 1 = 1501 is the first.
  for (int i = 1501; i <= 2500; ++i) ASSERT_EQ(store.nextLog()->composedMessage, std::to_string(i));
  try {
    store.nextLog();
    ADD_FAILURE() << "a 1001st entry";
  } catch (OsLogStoreNoMoreEntries const& e) {
    EXPECT_STREQ(e.what(), "No more entries");
  }
  // A new set-up starts again from its first entry; a failed one keeps the entries before it.
  counting->m_count = 3;
  store.setupWithTimeIntervalSinceBoot(LogSearch{});
  EXPECT_EQ(store.nextLog()->composedMessage, "1");
  // The source now throws before it gives any entry. The store keeps its three entries and also
  // its place among them, so "2" follows the "1" already handed out.
  counting->m_fail = true;
  EXPECT_THROW(store.setupWithTimeIntervalSinceDays(LogSearch{}, 86400), OsLogStoreSetupEnumeratorFailed);
  EXPECT_EQ(store.nextLog()->composedMessage, "2");
}

TEST(LogStoreRing, CallsTheCallbackEveryHundredEntriesAndEveryHandOut) {
  OsLogStoreIteratorWrapper store("local", std::make_unique<CountingSource>(250));
  int calls = 0;
  // Set before the search, because the callback also runs while entries come in.
  store.setCallback([&calls] { ++calls; });
  store.initialize();
  store.setupWithTimeIntervalSinceBoot(LogSearch{});
  // The search calls at the 100th and the 200th entry; the last 50 do not fill another hundred.
  // The 250 hand-outs below then bring the count to 252, and a nextLog() that finds nothing adds
  // none.
  EXPECT_EQ(calls, 2);
  for (int i = 0; i < 250; ++i) store.nextLog();
  EXPECT_EQ(calls, 252);
  EXPECT_THROW(store.nextLog(), OsLogStoreNoMoreEntries);
  EXPECT_EQ(calls, 252);
}

TEST(LogStoreRing, NothingBeforeTheStoreIsOpened) {
  // initialize() is left out on purpose. The source has five entries ready, yet the set-up is
  // refused, and nextLog() reports the end as it would for an empty store.
  OsLogStoreIteratorWrapper store("local", std::make_unique<CountingSource>(5));
  EXPECT_THROW(store.setupWithTimeIntervalSinceBoot(LogSearch{}), OsLogStoreSetupEnumeratorFailed);
  EXPECT_THROW(store.nextLog(), OsLogStoreNoMoreEntries);
}

}  // namespace log_store_test
