/*
 * Checks the debug log that EMsg writes: a test configures a detail level, a size limit and a path
 * in its folder, sends messages through EMsg's static functions and compares the file. That
 * configuration is shared by the whole process, so the fixture resets it after each test.
 * Comparisons through Messages drop the time stamps, and one test checks the stamp itself by
 * pattern. Messages that pass the filter must come from the registered main thread, which is why
 * the fixture registers its own thread first.
 */
#include "Client/Logging/DebugLog/EMsg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Core/MainThread.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace e_msg_test {

namespace {

namespace fs = std::filesystem;

FileLocation Loc(std::string const& path) { return FileLocation(UTF8Ref(path)); }

class DebugLog : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    RequireMainThread();  // the test's thread is the main thread
    // This only names the log. The file itself appears with the first message that is written, and
    // tests rely on that to see that nothing was.
    m_log = m_root + "/debug.log";
  }
  void TearDown() override {
    // Zero detail, zero size and an empty location stop the writing before the folder is torn
    // down, so a later test does not inherit this path.
    EMsg::Configure(0, 0, FileLocation());
    SettingStoreFolder::TearDown();
  }
  std::string Read(std::string const& path) const {
    // A file that does not exist reads as an empty string, since the stream iterator is then at
    // its end from the start.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The messages of the log without their time stamps, one per line.
  std::string Messages(std::string const& path) const {
    std::string const text = Read(path);
    std::string out;
    // The stamp takes 32 characters: 5 for the weekday, 12 for the date, 9 for the time and 6 for
    // the zone, each with its blank. A line too short to hold a text after it comes back with "?"
    // in front, so a malformed line shows up in the comparison.
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t const end = text.find('\n', start);
      // Without a final line break end is npos, and the oversized count makes substr take the
      // rest.
      std::string const line = text.substr(start, end - start);
      // "Sat, 01 Jan 2000 12:34:56 +0000 " before the message.
      out += line.size() > 32 ? line.substr(32) : "?" + line;
      out += '\n';
      // Needed for a text without a final line break: npos + 1 wraps to 0 and the loop would start
      // over.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }

  std::string m_log;
};

TEST_F(DebugLog, LevelNineWritesGatheringButNotDebugMessages) {
  EMsg::Configure(9, 1 << 20, Loc(m_log));
  EMsg::DebugMessage("not written");
  EMsg::GatheringFromSite("BES Support");
  EMsg::VerboseMessage("not written");
  std::string const text = Read(m_log);
  // regex_match has to cover the whole file, so this also proves that the two other calls wrote
  // nothing at level 9.
  EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} "
                                                "GatheringFromSite BES Support \n")))
      << text;
  EXPECT_EQ(EMsg::GetLogFilePath(), m_log);
  // At detail 9 the UDP messages are still off; the option-table test finds them on at 10.
  EXPECT_FALSE(EMsg::GetUDPMessagesEnabled());
  EXPECT_TRUE(EMsg::GetRelaySelectMessageEnabled());
  struct stat info {};
  ASSERT_EQ(::stat(m_log.c_str(), &info), 0);
  // The mask 0037 holds the group's write and execute bits and every bit of the others, so 0600
  // passes as well as 0640.
  EXPECT_EQ(info.st_mode & 0037u, 0u);  // at most 0640
}

TEST_F(DebugLog, NothingIsWrittenWithoutADetailOrASize) {
  // Detail and size must both be non-zero. Each half of the test sets one of them to zero and
  // expects that not even an empty file is created.
  EMsg::Configure(10, 0, Loc(m_log));
  EMsg::StorageCreationError();
  EXPECT_FALSE(fs::exists(m_log));
  EMsg::Configure(0, 1000, Loc(m_log));
  EMsg::StorageCreationError();
  EXPECT_FALSE(fs::exists(m_log));
  // With detail 0 the path is reported as empty although one was given.
  EXPECT_EQ(EMsg::GetLogFilePath(), "");
}

TEST_F(DebugLog, MessagesHaveTheirFixedTexts) {
  // The detail is far above the levels used elsewhere, so an empty result in a row comes from the
  // message's own rule and not from the filter.
  EMsg::Configure(10000, 1 << 20, Loc(m_log));
  struct Row {
    std::function<void()> call;
    char const* expected;  // empty: nothing is written
  };
  // Several rows fix what a message leaves out or chooses: the masthead row drops its locator, the
  // sidelined file keeps only its last path part, version "0.0.0" selects the plain number 12, and
  // action 0 turns the download text into an ordinary debug message.
  Row const rows[] = {
      {[] { EMsg::Starting("11.0.2.7"); }, "Starting client version 11.0.2.7"},
      {[] { EMsg::LowerThanMinimumOSLevel("Debian 12"); }, "Zelnor requires a minimum of Debian 12 to operate"},
      {[] { EMsg::MastheadNotRelevant("Site", "http://secret/"); }, "MastheadNotRelevant Site"},
      {[] { EMsg::SiteSynchronization("a", "b"); }, "SiteSynchronization: a b"},
      {[] { EMsg::RelaySelect("r1"); }, "Relay Selection:  r1"},
      {[] { EMsg::RelaySelect("r1", "r2"); }, "Relay Selection:  r1 r2"},
      {[] { EMsg::Unregistered(); }, "Running Unregistered"},
      {[] { EMsg::EvaluationSideLinedFile(Loc("/d/Site/file.fxf")); }, "SideLined file: file.fxf"},
      {[] { EMsg::GatherSiteFile("Gather", "/d/Site/", FileName(UTF8Ref("f.fxf"))); }, "Gather /d/Site/f.fxf"},
      {[] { EMsg::DebugMessage("one"); }, "DebugMessage one"},
      {[] { EMsg::DebugMessage("one", "two"); }, "DebugMessage  one two"},
      {[] { EMsg::DebugMessage("at", Loc("/x/y")); }, "DebugMessage  at /x/y"},
      {[] { EMsg::DebugL8Message("local"); }, "DebugMessage local"},
      {[] { EMsg::NewCommandArrived(3, 0, 42, true); }, "NewCommandArrived 3 0 42 (used)"},
      {[] { EMsg::NewCommandArrived(3, 0, 42, false); }, "NewCommandArrived 3 0 42 (not used)"},
      {[] { EMsg::NewCommandUsed(3, 0, 42); }, "NewCommandArrived 3 0 42"},
      {[] { EMsg::ActionDebugMessage(77, "m"); }, "ActionDebugMessage: (action:77) m"},
      {[] { EMsg::NewActionSiteVersion(12, "0.0.0"); }, "New action site version 12"},
      {[] { EMsg::NewActionSiteVersion(12, "1.2.3"); }, "New action site many version 1.2.3"},
      {[] { EMsg::ActionDownloadSafeLog("d", 9); }, "Download debug (action 9) d"},
      {[] { EMsg::ActionDownloadSafeLog("d", 0); }, "DebugMessage d"},
      {[] { EMsg::EvaluationSuspend("", "f", 5, true); },
       "Evaluation stopped, saving site and file: <no site>, f, offset = 5 (Action site resume point)"},
      {[] { EMsg::EvaluationSuspendSkipping(10, 20); }, "Evaluation resume skipping until 10 (now at 20)"},
      {[] { EMsg::EvaluationResumeAtFile(""); }, "Evaluation resuming at file: <no file>"},
      {[] { EMsg::EvaluationResumeAtOffset(1234); }, "Evaluation resuming at 1234"},
      {[] { EMsg::ConnectionEvent(); }, "Client detected possible network connection event."},
      {[] { EMsg::GenericMessage("Name:", "text", 7); }, "Name: text"},
      {[] { EMsg::EvaluationFinishedSite(""); }, ""},
      {[] { EMsg::EvaluationFinishedSite("S"); }, "Evaluation complete for site: S"},
      {[] { EMsg::EvaluationFileTime("a", ""); }, ""},
      {[] { EMsg::EvaluationFileTime("a", "b"); }, "a b"},
  };
  for (Row const& row : rows) {
    // Each row starts without a file, so a missing file afterwards means that the call wrote
    // nothing.
    fs::remove(m_log);
    row.call();
    // A written message ends with a blank and a line break, which the table leaves out.
    std::string const expected = *row.expected ? std::string(row.expected) + " \n" : "";
    EXPECT_EQ(fs::exists(m_log) ? Messages(m_log) : "", expected);
  }
}

// A text from outside (a site's name, a copied client-log entry) cannot start a line that
// reads as a message of its own: each message stays one line.
TEST_F(DebugLog, LineBreaksInATextStayInsideItsMessage) {
  // Each control character becomes one blank, so "\r\n" in the second message leaves two blanks
  // between a and b.
  EMsg::Configure(10, 1 << 20, Loc(m_log));
  EMsg::GatheringFromSite("s\nSat, 01 Jan 2000 12:34:56 +0000 Running");
  EMsg::DebugMessage("a\r\nb");
  EXPECT_EQ(Messages(m_log),
            "GatheringFromSite s Sat, 01 Jan 2000 12:34:56 +0000 Running \n"
            "DebugMessage a  b \n");
}

TEST_F(DebugLog, AFullLogIsRotatedIntoTenGenerations) {
  // Ten bytes are fewer than one stamp, so every message after the first finds the log full and
  // rotates it. Of the 13 messages, 12 is in the log itself, 11 in .0 and 2 in .9, while 0 and 1
  // have dropped off the end.
  EMsg::Configure(1, 10, Loc(m_log));
  for (int n = 0; n < 13; ++n) EMsg::GenericMessage("m", std::to_string(n), 1);
  EXPECT_EQ(Messages(m_log), "m 12 \n");
  EXPECT_EQ(Messages(m_log + ".0"), "m 11 \n");
  EXPECT_EQ(Messages(m_log + ".9"), "m 2 \n");
  EXPECT_FALSE(fs::exists(m_log + ".10"));
}

TEST_F(DebugLog, APathDifferingOnlyInLetterCaseIsAnotherLog) {
  std::string const other = m_root + "/DEBUG.log";
  // If paths were compared without regard to case, the second Configure would look like no change
  // and "second" would land in the first log.
  EMsg::Configure(1, 1 << 20, Loc(other));
  EMsg::GenericMessage("m", "first", 1);
  EMsg::Configure(1, 1 << 20, Loc(m_log));
  EMsg::GenericMessage("m", "second", 1);
  EXPECT_EQ(Messages(other), "m first \n");
  EXPECT_EQ(Messages(m_log), "m second \n");
  EXPECT_EQ(EMsg::GetLogFilePath(), m_log);
}

TEST_F(DebugLog, SettingsComeFromTheOptionTable) {
  auto stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
  // Marked for reload so that SetLogDetail does not work from options cached earlier, and marked
  // again once the stores are gone so that these values do not reach later tests.
  MacintoshPlatform::OptionCache::The().MarkForReload();
  Instant const now = Instant::Now();
  stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_EMsg_Detail"), UTF8Ref("10"), now);
  stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_EMsg_File"), UTF8Ref(m_log), now);
  EMsg::SetLogDetail();
  stores.reset();
  MacintoshPlatform::OptionCache::The().MarkForReload();
  EXPECT_EQ(EMsg::GetLogDetail(), 10u);
  EXPECT_EQ(EMsg::GetLogFilePath(), m_log);
  EXPECT_TRUE(EMsg::GetUDPMessagesEnabled());
  EMsg::Pausing();  // the default size lets it through
  EXPECT_EQ(Messages(m_log), "Pausing \n");
}

// The log belongs to the main thread: a message that passes the filter elsewhere ends the
// process, one that does not is dropped before any check.
TEST_F(DebugLog, AMessageThatPassesOnAnotherThreadEndsTheProcess) {
  // The "threadsafe" style runs the death statement in a freshly started process instead of a
  // plain fork, which matters because this test starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EMsg::Configure(5, 1 << 20, Loc(m_log));
  std::thread([] { EMsg::DebugMessage("below the level"); }).join();
  EXPECT_FALSE(fs::exists(m_log));
  // The child names its own thread the main one, which makes the thread it starts the foreign one.
  // The empty pattern accepts whatever the process prints as it ends.
  EXPECT_DEATH(
      {
        RequireMainThread();
        std::thread([] { EMsg::Pausing(); }).join();
      },
      "");
}

}  // namespace

}  // namespace e_msg_test
