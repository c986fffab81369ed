/*
 * Checks the client log from the entry calls down to the files on disk. The LogTest fixture gives
 * Log a fake environment with a fixed clock and a folder of its own, so day-file names, headers
 * and banners can be compared as exact text. Log holds its environment and action context as
 * process-wide pointers, which the fixture clears before the objects behind them and the folder
 * go. Other tests cover rotation, retention, links at the day file's place, the wording of command
 * echoes and the journal lines.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Client/Logging/AgentLogEnvironment.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Files/SystemRoot.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/TestRoot.h"

namespace log_test {

namespace {

namespace fs = std::filesystem;
using zln_test::FakeEnvironment;

// Gives the echoes two kinds of action: index 0 belongs to a group and is shown as
// "(group:20,action:21)", any other index is shown as "(action:33)". Only command type 4 has a
// keyword, so an echo of another type has nothing to say.
class ActionContext : public LogActionContext {
 public:
  std::optional<std::string> CommandKeyword(std::uint32_t type) const override {
    if (type == 4) return "download";
    return std::nullopt;
  }
  std::optional<LoggedActionIdentity> ActionAt(std::uint32_t index) const override {
    if (index == 0) return LoggedActionIdentity{21, 20};
    return LoggedActionIdentity{33, std::nullopt};
  }
  LoggedSite ActionSite() const override { return {"actionsite", "http://relay:52311/cgi-bin/actionsite"}; }
};

class LogTest : public testing::Test {
 protected:
  LogTest() {
    std::string patternPath = zln_test::TestRootPattern("zln-log-XXXXXX");
    char* const pattern = patternPath.data();
    // mkdtemp writes the final name into patternPath itself, and m_folder takes its copy before
    // that string ends.
    m_folder = mkdtemp(pattern);
    m_environment = std::make_unique<FakeEnvironment>(m_folder);
    Log::SetEnvironment(m_environment.get());
  }
  ~LogTest() override {
    // Detaching the environment comes first, so the log has let go of its file before the folder
    // is deleted. The action context is a local of the test and has already ended here, so nothing
    // may be logged before its pointer is cleared.
    Log::SetEnvironment(nullptr);
    Log::SetActionContext(nullptr);
    fs::remove_all(m_folder);
  }

  std::string PathOf(std::string const& name) const { return (m_folder / name).string(); }
  std::string Read(std::string const& name) const {
    // A file that does not exist reads as an empty string.
    std::ifstream file(m_folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(m_folder)) names.insert(entry.path().filename().string());
    return names;
  }
  void Touch(std::string const& name) const { std::ofstream(m_folder / name) << "old\n"; }
  fs::perms Mode(std::string const& name) const { return fs::status(m_folder / name).permissions(); }
  // The part after the banner.
  std::string Entries(std::string const& name) const {
    std::string const text = Read(name);
    // The last row of asterisks closes the banner. It is 44 characters and a line break long,
    // hence the 45; a text without the row is returned whole.
    std::size_t const end = text.rfind("********************************************\n");
    return end == std::string::npos ? text : text.substr(end + 45);
  }

  FakeEnvironment& Environment() { return *m_environment; }
  fs::path const& Folder() const { return m_folder; }

 private:
  fs::path m_folder;
  std::unique_ptr<FakeEnvironment> m_environment;
};

TEST_F(LogTest, ANewDayFileOpensWithTheMarkAndBannerAndEntriesOfOneSecondShareAHeader) {
  LoggedSite const site{"src", "detail"};
  Log::MakeEntry(site, UTF8Ref("first"));
  Log::MakeEntry(site, UTF8Ref("second"));
  // The clock has not moved, but the source has changed, and that alone brings a new header.
  Log::MakeEntry(UTF8Ref("no source"));
  std::string const text = Read("20260305.log");
  // The log is readable and writable by its owner only.
  EXPECT_EQ(Mode("20260305.log"), fs::perms::owner_read | fs::perms::owner_write);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // file begins with the UTF-8 mark and the banner.
  EXPECT_EQ(
      text.rfind("\xEF\xBB\xBF\n********************************************\nCurrent Date: March 5, 2026\n",
                 0),
      0u)
      << text;
  EXPECT_NE(
      text.find("   Client version 11.0.2.4 built for OSX 1100.0 x86_64 running on OSX 12.0.0 x86_64\n"),
      std::string::npos);
  EXPECT_NE(
      text.find("   Current Balance Settings: Use CPU: False WorkIdle: 0 SleepIdle: 0\n   IP Address 0: "
                "192.0.2.7\n   Host name: build-host\n"),
      std::string::npos);
  // Facts that are not set leave their lines out of the banner altogether.
  EXPECT_EQ(text.find("Computer ID"), std::string::npos);
  EXPECT_EQ(text.find("EMSG"), std::string::npos);
  EXPECT_EQ(text.find("transcoding errors"), std::string::npos);
  EXPECT_EQ(Entries("20260305.log"),
            "At 13:04:05 -0800 - src (detail)\n   first\n   second\nAt 13:04:05 -0800 - \n   no source\n");
  // The debug copy of an entry is its bare text, without header or indent.
  EXPECT_EQ(Environment().debug.back(), "no source");

  // The option is read for each entry, so the form changes in the middle of an open file. Every
  // entry then has its full stamp on its own line, and " - " stands before the text only when the
  // source has a detail.
  Environment().detailed = true;
  Log::MakeEntry(LoggedSite{"src", ""}, UTF8Ref("detailed"));
  Log::MakeEntry(site, UTF8Ref("again"));
  EXPECT_NE(Read("20260305.log")
                .find("\nThu, 05 Mar 2026 13:04:05 -0800 - srcdetailed\n"
                      "Thu, 05 Mar 2026 13:04:05 -0800 - src (detail) - again\n"),
            std::string::npos);
}

TEST_F(LogTest, TheBannerNamesWhatIsSetAndTheRunningSystem) {
  // The facts are changed before the first entry, because the banner is written when that entry
  // opens the file.
  LogBannerFacts& facts = Environment().facts;
  facts.computerId = 4711;
  facts.useCpuTime = true;
  facts.entitlement = 2;
  // The report set has a name, a description and transcoding enabled. The one for vkf is left
  // alone and shows up as "(not configured)".
  facts.reportSet = {"windows-1252", "Western European", true};
  facts.localForcedToUTF8 = true;
  facts.transcodingErrors = 3;
  facts.debugLogDetail = 10;
  facts.debugLogPath = "/var/log/debug.log";
  Log::MakeEntry(UTF8Ref("x"));
  EXPECT_NE(Read("20260305.log")
                .find("   Current Balance Settings: Use CPU: True Entitlement: 2 WorkIdle: 0 SleepIdle: 0\n"),
            std::string::npos);
  EXPECT_NE(Read("20260305.log").find("   Computer ID: 4711\n"), std::string::npos);
  EXPECT_NE(Read("20260305.log")
                .find("   ICU report character set: windows-1252 (Western European) - Transcoding "
                      "Enabled\n   ICU vkf character set: (not configured) - Transcoding Disabled\n"
                      "   ICU local character set: UTF-8 - Transcoding Disabled (forced by "
                      "_ZLNClient_ClientEncoding_OverrideToUTF8)\n   ICU transcoding errors logged: 3\n"
                      "   EMSG Logging file: /var/log/debug.log\n   EMSG Logging Detail Level set to: 10\n"
                      "********************************************\n"),
            std::string::npos);
  // The lines go to the debug log too, without their indent, the character-set line excepted.
  EXPECT_EQ(Environment().debug.front(), "********************************************");
  EXPECT_EQ(std::count(Environment().debug.begin(), Environment().debug.end(),
                       "Agent internal character set: UTF-8"),
            0);

  std::string const saved = SystemRoot::Path();
  zln_test::TestRoot const root("zln-root");
  ASSERT_FALSE(root.Path().empty());
  std::string const& fakeRoot = root.Path();
  fs::create_directories(fakeRoot + "/etc");
  std::ofstream(fakeRoot + "/etc/os-release") << "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12.4\"\n";
  // RunningSystem finds etc/os-release below the system root, so pointing the root at the prepared
  // folder makes the result independent of the machine.
  SystemRoot::Reset(fakeRoot);
  std::string const running = AgentLogEnvironment::RunningSystem();
  // Put back before the comparison, so that even a failed one leaves the root as it was.
  SystemRoot::Reset(saved);
  fs::remove_all(fakeRoot);
  // The version is filled up to three parts: 12.4 becomes 12.4.0.
  EXPECT_EQ(running.rfind("12.4.0 ", 0), 0u) << running;
}

TEST_F(LogTest, OverflowKeepsTheDaysFirstFileAsBackupAndDropsLaterOnes) {
  Environment().maxSize = 0;  // every entry after the first of the process starts a new file
  Log::MakeEntry(UTF8Ref("one"));
  Log::MakeEntry(UTF8Ref("two"));
  EXPECT_EQ(Entries("20260305.bkg"), "At 13:04:05 -0800 - \n   one\n");
  EXPECT_EQ(Read("20260305.log").rfind("\xEF\xBB\xBF\n****", 0), 0u);
  EXPECT_EQ(Entries("20260305.log"), "At 13:04:05 -0800 - \n   two\n");
  // The day already has its backup with "one", so the file holding "two" is not kept when "three"
  // starts a new one.
  Log::MakeEntry(UTF8Ref("three"));
  EXPECT_EQ(Entries("20260305.bkg"), "At 13:04:05 -0800 - \n   one\n");
  EXPECT_EQ(Entries("20260305.log"), "At 13:04:05 -0800 - \n   three\n");

  // A new day opens its own file.
  Environment().now = Environment().now + 24 * 3600;
  // One day later the entry goes to a file named after the new date, with a banner of its own,
  // although the limit is still 0.
  Log::MakeEntry(UTF8Ref("four"));
  EXPECT_EQ(Entries("20260306.log"), "At 13:04:05 -0800 - \n   four\n");
  EXPECT_NE(Read("20260306.log").find("Current Date: March 6, 2026\n"), std::string::npos);
}

TEST_F(LogTest, AFileAsLongAsTheLimitIsFullAndOneByteShortIsNot) {
  Log::MakeEntry(UTF8Ref("one"));
  // The length covers the mark, the banner and one entry. With the clock fixed, each round below
  // produces it again.
  std::uintmax_t const length = fs::file_size(Folder() / "20260305.log");
  struct Case {
    std::uintmax_t limit;
    bool rotated;
  };
  // The size is compared before the second entry is added: with a limit of length + 1 the file
  // still has room, with length or length - 1 it counts as full and becomes the backup.
  for (Case const c : {Case{length + 1, false}, Case{length, true}, Case{length - 1, true}}) {
    Environment().maxSize = std::uint32_t(c.limit);
    // Installing the environment again closes the file; the limit is read at the next open.
    Log::SetEnvironment(&Environment());
    // Both files go, so that a backup from the previous case cannot be taken for one from this
    // case.
    fs::remove(Folder() / "20260305.log");
    fs::remove(Folder() / "20260305.bkg");
    Log::MakeEntry(UTF8Ref("one"));
    // The cases mean something only if the new file is as long as the one measured.
    ASSERT_EQ(fs::file_size(Folder() / "20260305.log"), length);
    Log::MakeEntry(UTF8Ref("two"));
    EXPECT_EQ(fs::exists(Folder() / "20260305.bkg"), c.rotated) << c.limit << " against " << length;
  }
}

// Where someone other than the agent can write the log folder, a link planted at the day's
// file must not steer the agent's log into another file; a link in a folder only the agent
// writes is an administrator's and is followed.
struct LogLinkCase {
  char const* name;
  unsigned folderMode;
  // When set, the folder is handed to another user, who can then write it whatever its mode says.
  bool foreignFolder;
  bool followed;
};

// Googletest calls this to show the parameter in its messages; otherwise it would print the raw
// bytes of the struct.
void PrintTo(LogLinkCase const& c, std::ostream* out) { *out << c.name; }

class LogLinkTest : public LogTest, public ::testing::WithParamInterface<LogLinkCase> {};

TEST_P(LogLinkTest, APlantedDayFileLinkIsFollowedOnlyInAPrivateFolder) {
  LogLinkCase const& c = GetParam();
  // Giving a folder to another user takes root's rights, so only the row that needs them is
  // skipped for others.
  if (::geteuid() != 0 && c.foreignFolder) GTEST_SKIP() << "needs to give the folder away";
  zln_test::TestRoot const target("zln-log-target");
  ASSERT_FALSE(target.Path().empty());
  fs::path const elsewhere = target.Path();
  std::ofstream(elsewhere / "victim") << "precious\n";
  // The link is in place before the first entry, so the log meets it when it opens the day's file.
  fs::create_symlink(elsewhere / "victim", Folder() / "20260305.log");
  // mkdtemp makes the folder private; the mode is set explicitly because chmod, unlike creation,
  // is not narrowed by the umask.
  ASSERT_EQ(::chmod(Folder().c_str(), c.folderMode), 0);
  if (c.foreignFolder) {
    ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
  }
  Log::MakeEntry(UTF8Ref("entry"));
  std::ifstream in(elsewhere / "victim", std::ios::binary);
  std::string const victim{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // "entry" is found in the target exactly when the link was followed.
  EXPECT_EQ(victim.find("entry") != std::string::npos, c.followed) << victim;
  if (!c.followed) {
    // The whole content is compared, so a banner written through the link would be noticed too.
    EXPECT_EQ(victim, "precious\n");
  }
  fs::remove_all(elsewhere);
}

// Only the first folder is closed to everyone but the agent's own user. The last one has an
// ordinary mode, but its owner is someone else.
INSTANTIATE_TEST_SUITE_P(Table, LogLinkTest,
                         ::testing::Values(LogLinkCase{"PrivateFolder", 0700, false, true},
                                           LogLinkCase{"GroupWritableFolder", 0770, false, false},
                                           LogLinkCase{"WorldWritableFolder", 0777, false, false},
                                           LogLinkCase{"AnotherUsersFolder", 0755, true, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(LogTest, RetentionKeepsTodayAndTheDaysBeforeButNoForeignFiles) {
  // With the clock at 5 March and 10 days to keep, the files from 23 February to 4 March stay
  // besides today's: six days of February and four of March. Those from 19 to 22 February go.
  for (int day = 1; day <= 5; ++day) Touch("2026030" + std::to_string(day) + ".log");
  for (int day = 19; day <= 28; ++day) Touch("202602" + std::to_string(day) + ".log");
  // Backups follow the same limit as logs, so this one goes and the one from the 23rd stays.
  Touch("20260218.bkg");
  Touch("20260223.bkg");
  // Neither of these two is removed: the first has no date as its name, the second is dated to the
  // first day of Unix time.
  Touch("notes.log");
  Touch("19700101.log");
  // The clean-up comes with the first entry, which opens the day's file.
  Log::MakeEntry(UTF8Ref("start"));
  std::set<std::string> const names = Names();
  std::set<std::string> const expected = {"20260223.bkg", "20260223.log", "20260224.log", "20260225.log",
                                          "20260226.log", "20260227.log", "20260228.log", "20260301.log",
                                          "20260302.log", "20260303.log", "20260304.log", "20260305.log",
                                          "notes.log",    "19700101.log"};
  EXPECT_EQ(names, expected);
}

TEST_F(LogTest, MessageAndEchoEntries) {
  ActionContext context;
  Log::SetActionContext(&context);
  LoggedMessage status{"Status Of Action 12", 9, LoggedSite{"actionsite", "http://relay/a"}};
  // The expected text has no line for this message, although it is passed as relevant in the same
  // way as the next one.
  LogMessage::LocationRelevant(status, true, false, LogMessage::kEvaluated);
  LoggedMessage offer{"Update the agent", 7, LoggedSite{"actionsite", "https://relay/a"}};
  LogMessage::LocationRelevant(offer, true, false, LogMessage::kEvaluated);
  LogMessage::LocationRelevant(offer, true, false, 2);  // an unknown reason writes nothing
  Log::LogEchoPaused(UTF8Ref("http://relay/file.zip"), 0, 4, 0);
  // The same command is already known to be paused, so this second call adds no line.
  Log::LogEchoPaused(UTF8Ref("http://relay/file.zip"), 0, 4, 0);
  // The last argument, 1, leaves the command's arguments out: the line has the keyword and the
  // action but no address. The empty first text adds no words in parentheses.
  Log::LogEchoSuccess(UTF8Ref(""), UTF8Ref("http://relay/file.zip"), 1, 4, 1);
  Log::LogEchoStarted(UTF8Ref("x"), Log::kNoAction, 99, 0);  // no row for the type
  // Without locations the parentheses stay empty. With two, both are listed, as in "(/p1 ,/p2)".
  ClientFileRetryLog::The().LogRetrySuccess(UTF8Ref("op"), nullptr, nullptr, 2);
  FileLocation const p1(UTF8Ref("/p1"));
  FileLocation const p2(UTF8Ref("/p2"));
  ClientFileRetryLog::The().LogRetrySuccess(UTF8Ref("op"), &p1, &p2, 2);
  ClientFileRetryLog::The().LogRetryFailure(UTF8Ref("op"), &p1, nullptr, 3);
  EXPECT_EQ(Entries("20260305.log"),
            "At 13:04:05 -0800 - actionsite (http://relay/a)\n"
            "   Relevant - Update the agent (corvane:7)\n"
            "At 13:04:05 -0800 - actionsite (http://relay:52311/cgi-bin/actionsite)\n"
            "   Paused download http://relay/file.zip (group:20,action:21)\n"
            "   Command succeeded download (action:33)\n"
            "At 13:04:05 -0800 - \n"
            "   Retry warning, attempt 2 succeeded for op ()\n"
            "   Retry warning, attempt 2 succeeded for op (/p1 ,/p2)\n"
            "   Retry error, attempt 3 failed for op (/p1)\n");
}

// Texts that reach an entry from outside (a site's name and locator, a file name from a
// substituted command, a failure's words) cannot end the entry early: a line break in them
// would start a line of its own that reads as another entry's header or body.
TEST_F(LogTest, LineBreaksInAnEntrysTextsCannotStartLinesOfTheirOwn) {
  // One call that tries to smuggle a line break into the log, the header form it runs under, and
  // the exact text it may add.
  struct Row {
    char const* name;
    bool detailed;
    std::function<void()> call;
    char const* entries;
  };
  // Each row's entry follows one without source, which leaves the file open and its header
  // written: what the row adds is all that is compared.
  Row const rows[] = {
      {"Body", false, [] { Log::MakeEntry(UTF8Ref("x\nAt 13:04:05 -0800 - actionsite\n   forged\r\n")); },
       "   x At 13:04:05 -0800 - actionsite    forged  \n"},
      {"SourceAndDetail", false,
       [] { Log::MakeEntry(LoggedSite{"s\nAt 1", "http://r/\r\nAt 2"}, UTF8Ref("text")); },
       "At 13:04:05 -0800 - s At 1 (http://r/  At 2)\n   text\n"},
      {"DetailedForm", true, [] { Log::MakeEntry(LoggedSite{"src", ""}, UTF8Ref("a\nThu, 05 Mar 2026 b")); },
       "Thu, 05 Mar 2026 13:04:05 -0800 - srca Thu, 05 Mar 2026 b\n"},
      {"BodyLine", false, [] { Log::Write(UTF8Ref("one\ntwo")); }, "   one two\n"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the opening entry, so that both entries of a row use the same form.
    Environment().detailed = row.detailed;
    Log::MakeEntry(UTF8Ref("opens the file"));
    std::string const before = Read("20260305.log");
    row.call();
    // Only what was appended after the earlier length is compared, since the file keeps growing
    // from row to row.
    EXPECT_EQ(Read("20260305.log").substr(before.size()), row.entries);
  }
}

// Each outcome has its own words; a waiting command is said to pause once, until it succeeds,
// fails or goes on (its start does not count).
TEST_F(LogTest, EachCommandEchoNamesItsOutcomeAndAPauseIsSaidOnce) {
  ActionContext context;
  Log::SetActionContext(&context);
  // The steps take url and context by reference, which works because they all run before this
  // function returns.
  UStringRef<UTF8> const url = UTF8Ref("http://relay/f");
  struct Step {
    char const* name;
    std::function<void()> echo;
    char const* line;  // null: nothing is written
  };
  // The order matters, since the pause is remembered from step to step. "started while paused"
  // does not clear it, so "paused again" is silent. Each step that should clear it is followed by
  // a pause, which would write nothing if the memory had survived.
  Step const steps[] = {
      {"started", [&] { Log::LogEchoStarted(url, 1, 4, 0); },
       "Command started - download http://relay/f (action:33)"},
      {"started, arguments left out", [&] { Log::LogEchoStarted(url, 1, 4, 1); },
       "Command started - download (action:33)"},
      {"paused", [&] { Log::LogEchoPaused(url, 1, 4, 0); }, "Paused download http://relay/f (action:33)"},
      {"started while paused", [&] { Log::LogEchoStarted(url, 1, 4, 0); },
       "Command started - download http://relay/f (action:33)"},
      {"paused again", [&] { Log::LogEchoPaused(url, 1, 4, 0); }, nullptr},
      {"not paused", [&] { Log::LogEchoNotPaused(url, 1, 4, 0); },
       "Not paused download http://relay/f (action:33)"},
      {"paused after going on", [&] { Log::LogEchoPaused(url, 1, 4, 0); },
       "Paused download http://relay/f (action:33)"},
      {"succeeded", [&] { Log::LogEchoSuccess(url, 1, 4, 0); },
       "Command succeeded download http://relay/f (action:33)"},
      {"paused after success", [&] { Log::LogEchoPaused(url, 1, 4, 0); },
       "Paused download http://relay/f (action:33)"},
      {"succeeded with words", [&] { Log::LogEchoSuccess(UTF8Ref("3 files"), url, 1, 4, 0); },
       "Command succeeded (3 files) download http://relay/f (action:33)"},
      {"paused after success with words", [&] { Log::LogEchoPaused(url, 1, 4, 0); },
       "Paused download http://relay/f (action:33)"},
      {"failed", [&] { Log::LogEchoFailure(UTF8Ref(""), url, 1, 4, 0); },
       "Command failed download http://relay/f (action:33)"},
      {"paused after failure", [&] { Log::LogEchoPaused(url, 1, 4, 0); },
       "Paused download http://relay/f (action:33)"},
      {"failed with words", [&] { Log::LogEchoFailure(UTF8Ref("disk full"), url, 1, 4, 1); },
       "Command failed (disk full) download (action:33)"},
      {"paused after failure with words", [&] { Log::LogEchoPaused(url, 1, 4, 0); },
       "Paused download http://relay/f (action:33)"},
      {"substitution failed", [&] { Log::LogEchoSubstitutionFailure(url, 0, 4, 0); },
       "Command failed (Relevance substitution failed) download http://relay/f (group:20,action:21)"},
      {"paused after substitution failure", [&] { Log::LogEchoPaused(url, 1, 4, 0); },
       "Paused download http://relay/f (action:33)"},
      {"own prefix", [&] { Log::LogEcho(UTF8Ref("Waiting"), url, Log::kNoAction, 4, 0); },
       "Waiting download http://relay/f "},
      {"no prefix", [&] { Log::LogEcho(UTF8Ref(""), url, 1, 4, 0); }, "download http://relay/f (action:33)"},
  };
  // Clock and source stay the same throughout, so one header serves all the steps.
  std::string expected = "At 13:04:05 -0800 - actionsite (http://relay:52311/cgi-bin/actionsite)\n";
  for (Step const& step : steps) {
    SCOPED_TRACE(step.name);
    step.echo();
    if (step.line != nullptr) expected += std::string("   ") + step.line + "\n";
    // The whole text is compared after each step, so a line too many or too few is reported with
    // the step that caused it.
    EXPECT_EQ(Entries("20260305.log"), expected);
  }
}

// With standard error as the journal's stream, every entry is also one journal line with its
// severity: information, a failed command a warning, a stop the service manager asked for a
// notice and any other stop an error. Run in a fresh process (the stream is decided once).
TEST_F(LogTest, EntriesReachTheJournalWithTheirSeverity) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again in a process of its own, with a fixture folder of its own: it
  // writes where the parent's variable says (kept as it is) and removes its own folder before it ends.
  ::setenv("ZLN_TEST_JOURNAL_FILE", PathOf("journal.txt").c_str(), 0);
  // Inside the child, standard error is pointed at the file and JOURNAL_STREAM is set from that
  // file's device and inode before the first entry, because the choice is made once. _Exit runs no
  // destructors, so the child detaches the log and deletes its folder itself.
  EXPECT_EXIT(
      {
        int const stream = ::open(std::getenv("ZLN_TEST_JOURNAL_FILE"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(stream, 2);
        struct stat info {};
        ::fstat(2, &info);
        ::setenv("JOURNAL_STREAM", (std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)).c_str(), 1);
        ActionContext context;
        Log::SetActionContext(&context);
        Log::MakeEntry(UTF8Ref("Starting client version 1"));
        Log::LogEchoFailure(UTF8Ref("disk full"), UTF8Ref("http://relay/f"), 1, 4, 1);
        Log::LogEchoSuccess(UTF8Ref("http://relay/f"), 1, 4, 1);
        Log::ClientShutdown(UTF8Ref("Service manager stop request"));
        Log::ClientShutdown(UTF8Ref("Missing action site masthead"));
        Log::MakeEntry(UTF8Ref("after"));
        Log::SetEnvironment(nullptr);
        std::error_code ignored;
        fs::remove_all(PathOf(""), ignored);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // An entry with a source has the site's name in front, one without has only its text. The last
  // line is information again, so the severity of a shutdown does not carry over to later entries.
  EXPECT_EQ(Read("journal.txt"),
            "<6>Starting client version 1\n"
            "<4>actionsite: Command failed (disk full) download (action:33)\n"
            "<6>actionsite: Command succeeded download (action:33)\n"
            "<5>Client shutdown (Service manager stop request)\n"
            "<3>Client shutdown (Missing action site masthead)\n"
            "<6>after\n");
  ::unsetenv("ZLN_TEST_JOURNAL_FILE");
}

TEST_F(LogTest, TheRetentionThroughTheSharedInterfaceStaysWithinAYear) {
  Log log;
  BaseLog& base = log;
  base.BaseDefaults();
  // Without any setting the retention is 90 days.
  EXPECT_EQ(base.BaseLogDays(), 90u);
  // 366 days are the upper end, so a further step up changes nothing. At the lower end a step down
  // from 0 stays at 0, where an unsigned subtraction would otherwise wrap to a huge number.
  base.BaseLogDays(366);
  EXPECT_EQ(base.BaseIncrementLogDays(), 366u);
  base.BaseLogDays(0);
  EXPECT_EQ(base.BaseDecrementLogDays(), 0u);
  EXPECT_EQ(base.BaseIncrementLogDays(), 1u);
}

TEST_F(LogTest, SubscriptionsAndLocatorsFollowTheRelaysTransport) {
  Environment().overTLS = true;
  EXPECT_EQ(Log::GetNormalizedSubscriptionText("subscribe to site http://relay/s"),
            "subscribe to site https://relay/s");
  EXPECT_EQ(Log::GetNormalizedSubscriptionText("Unsubscribe from Site http://r"),
            "Unsubscribe from Site https://r");
  EXPECT_EQ(Log::GetNormalizedSubscriptionText("Gather http://r"), "Gather http://r");
  Environment().overTLS = false;
  EXPECT_EQ(Log::GetNormalizedSubscriptionText("Subscribe to Site http://relay/s"),
            "Subscribe to Site http://relay/s");
  EXPECT_EQ(LogMessage::SubstituteUrlPrefix("HTTPS://relay/s", false), "http://relay/s");
  EXPECT_EQ(LogMessage::SubstituteUrlPrefix("http://relay/s", true), "https://relay/s");
  // One call does two things: the environment gets the bare reason, and the log gets an entry with
  // the reason in parentheses.
  Log::ClientShutdown(UTF8Ref("Stop request"));
  EXPECT_EQ(Environment().shutdownReason, "Stop request");
  EXPECT_EQ(Entries("20260305.log"), "At 13:04:05 -0800 - \n   Client shutdown (Stop request)\n");
}

}  // namespace

}  // namespace log_test
