/*
 * Checks how the logged-on sessions are found and kept. The fixture gives each test a system root
 * of its own with a folder of logind session files, and starts the stored list anew on it. Tests
 * write files there, call RefreshList and compare what GetList then holds; RefreshList tells
 * whether the stored list was replaced. Where that folder is missing, the sessions come from the
 * login records instead. The last tests hand the text of a session file straight to its parser.
 */
#include <gtest/gtest.h>
#include <paths.h>
#include <pwd.h>
#include <unistd.h>
#include <utmpx.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Files/SystemRoot.h"
#include "Platform/Sessions/SessionInfo.h"

namespace {

std::string Name(CopiedUString<UTF8> const& text) { return MakeString(ConstData(text.Ref())); }

// A system root of its own holding logind's session folder, and the session list set up on it.
class SessionInfoTest : public ::testing::Test {
 protected:
  // The order matters: the folder must exist and the root must point at it before Restart sets the
  // list up.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-sessions-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    m_root = pattern;
    m_sessions = m_root + "/run/systemd/sessions";
    std::filesystem::create_directories(m_sessions);
    SystemRoot::Reset(m_root);
    Restart();
  }
  void TearDown() override {
    // Leaves an empty stored list behind for the next test.
    std::filesystem::remove_all(m_sessions);
    // The empty folder is needed for the refresh: without it the login records would be read, or
    // the read would fail and the old list stay. The refresh also has to come before the root is
    // put back, or it would read the machine's own sessions.
    std::filesystem::create_directories(m_sessions);
    SessionInfo::RefreshList();
    SessionInfo::Shutdown();
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // Shuts down first, so that Initialize starts afresh even when an earlier test left the list set
  // up.
  static void Restart() {
    SessionInfo::Shutdown();
    ASSERT_TRUE(SessionInfo::Initialize());
  }

  // Writes one session file, replacing an earlier one of the same id. The user id comes from the
  // length of the session id, so "3" gives 1001 and all one-digit sessions share that user id.
  void WriteSession(std::string const& id, std::string const& user, std::string const& state,
                    bool console) const {
    std::ofstream(m_sessions + "/" + id)
        << "# This is private data. Do not parse.\nUID=" << 1000 + id.size() << "\nUSER=" << user
        << "\nACTIVE=" << (console ? 1 : 0) << "\nSTATE=" << state << "\nREMOTE=0\nSEAT=seat0\n";
  }

  static std::vector<std::int64_t> ListedIDs() {
    std::vector<std::int64_t> ids;
    for (SessionInfo const& session : SessionInfo::GetList()) ids.push_back(session.sessionID);
    return ids;
  }

  std::string m_root;
  std::string m_sessions;
};

TEST_F(SessionInfoTest, ListsLoggedOnSessionsInAscendingID) {
  WriteSession("7", "gina", "active", true);
  WriteSession("3", "ann", "online", false);
  WriteSession("5", "bob", "online", false);
  // A session that is closing no longer counts as logged on.
  WriteSession("6", "carl", "closing", false);
  // logind's temporary names are not sessions.
  WriteSession(".#7abcdef", "eve", "active", false);
  EXPECT_TRUE(SessionInfo::RefreshList());
  EXPECT_EQ(ListedIDs(), (std::vector<std::int64_t>{3, 5, 7}));
  std::list<SessionInfo> const list = SessionInfo::GetList();
  EXPECT_EQ(Name(list.front().userName), "ann");
  EXPECT_EQ(list.front().userID, 1001);
  EXPECT_TRUE(list.back().onConsole);
  EXPECT_TRUE(list.back().loginDone);

  // Preset to a value that is not expected, so that a count left unwritten shows up.
  std::uint32_t console = 9;
  std::uint32_t others = 9;
  SessionInfo::GetLoginCounts(console, others);
  // Session 7 is on the console; 3 and 5 are the others.
  EXPECT_EQ(console, 1u);
  EXPECT_EQ(others, 2u);
}

TEST_F(SessionInfoTest, ReplacesTheListOnlyWhenIDUserOrConsoleChanges) {
  WriteSession("3", "ann", "active", true);
  EXPECT_TRUE(SessionInfo::RefreshList());
  EXPECT_FALSE(SessionInfo::RefreshList());
  // Only the name changes here. The user id stays 1001, and it is the id that is compared, so the
  // stored list keeps "ann" until something else changes.
  WriteSession("3", "anne", "active", true);
  EXPECT_FALSE(SessionInfo::RefreshList());
  EXPECT_EQ(Name(SessionInfo::GetList().front().userName), "ann");
  // The console flag differs now, so the whole list is replaced, and the new name comes in with
  // it.
  WriteSession("3", "anne", "active", false);
  EXPECT_TRUE(SessionInfo::RefreshList());
  EXPECT_EQ(Name(SessionInfo::GetList().front().userName), "anne");
  WriteSession("4", "bob", "active", false);
  EXPECT_TRUE(SessionInfo::RefreshList());
  EXPECT_EQ(ListedIDs(), (std::vector<std::int64_t>{3, 4}));
}

TEST_F(SessionInfoTest, AnUnreadableSessionFolderKeepsTheStoredList) {
  WriteSession("3", "ann", "active", true);
  ASSERT_TRUE(SessionInfo::RefreshList());
  std::filesystem::remove_all(m_sessions);
  // A plain file in the folder's place makes the read fail. Just removing the folder would lead to
  // the login records instead.
  std::ofstream(m_sessions) << "not a folder";
  EXPECT_THROW(MacintoshPlatform::GetLoggedOnSessions(), MacintoshPlatform::MacUnableToGetSessionList);
  // The refresh reports no change where the direct call throws, and session 3 stays listed.
  EXPECT_FALSE(SessionInfo::RefreshList());
  EXPECT_EQ(ListedIDs(), (std::vector<std::int64_t>{3}));
  std::filesystem::remove(m_sessions);
}

TEST_F(SessionInfoTest, WithoutLogindReadsTheLoginRecords) {
  std::filesystem::remove_all(m_root + "/run");
  // Without login records either, the sessions cannot be known.
  EXPECT_THROW(MacintoshPlatform::GetLoggedOnSessions(), MacintoshPlatform::MacUnableToGetSessionList);

  std::string const records = SystemRoot::Resolve(_PATH_UTMPX);
  std::filesystem::create_directories(std::filesystem::path(records).parent_path());
  // A login record holds a user name but no user id, so the entries need a name that the machine
  // can turn into an id: that of the user running the test.
  passwd const* const me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::vector<utmpx> entries(4);
  // Zeroed so that the fields not filled in below are empty.
  std::memset(entries.data(), 0, entries.size() * sizeof(utmpx));
  auto fill = [&](utmpx& entry, short type, std::int32_t session, char const* line, char const* host) {
    entry.ut_type = type;
    entry.ut_session = session;
    entry.ut_pid = 4242;
    // strncpy writes no closing zero when the text fills the field, which the format of these
    // records allows.
    std::strncpy(entry.ut_user, me->pw_name, sizeof entry.ut_user);
    std::strncpy(entry.ut_line, line, sizeof entry.ut_line);
    std::strncpy(entry.ut_host, host, sizeof entry.ut_host);
  };
  // The four entries are a remote login on a pseudo terminal, a local one on tty1, a login that
  // has ended, and one without a session id. The ended one must be left out, and the rest must
  // come back sorted although 20 is written before 10.
  fill(entries[0], USER_PROCESS, 20, "pts/1", "192.0.2.7");
  fill(entries[1], USER_PROCESS, 10, "tty1", "");
  fill(entries[2], DEAD_PROCESS, 5, "tty2", "");
  fill(entries[3], USER_PROCESS, 0, "pts/2", "");
  // The login records are a plain row of utmpx structures, so the vector's memory is written as it
  // is.
  std::ofstream(records, std::ios::binary)
      .write(reinterpret_cast<char const*>(entries.data()), std::streamsize(entries.size() * sizeof(utmpx)));

  std::list<MacintoshPlatform::SessionInfo> const sessions = MacintoshPlatform::GetLoggedOnSessions();
  std::vector<std::int64_t> ids;
  for (auto const& session : sessions) {
    ids.push_back(session.sessionID);
    EXPECT_EQ(session.userID, std::int32_t(getuid()));
    EXPECT_EQ(Name(session.userName), me->pw_name);
    // Only session 10, on tty1 and without a remote host, is on the console.
    EXPECT_EQ(session.onConsole, session.sessionID == 10) << session.sessionID;
  }
  // A record without a session id is known by its process id.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{10, 20, 4242}));
}

TEST(ReadLogindSessionFileTest, ReadsTheKeysThatCount) {
  using MacintoshPlatform::ReadLogindSessionFile;
  auto read = [](std::string_view name, std::string_view content) {
    return ReadLogindSessionFile(ConstData(name), ConstData(content));
  };
  auto const full = read("12", "UID=1000\nUSER=ann\nSEAT=seat0\nACTIVE=1\nSTATE=active\nREMOTE=0\n");
  EXPECT_EQ(full.sessionID, 12);
  EXPECT_EQ(full.userID, 1000);
  EXPECT_EQ(Name(full.userName), "ann");
  EXPECT_TRUE(full.onConsole);
  EXPECT_TRUE(full.loginDone);

  // An id with a letter in it gives session 0, and a file without keys gives the user id -2, which
  // stands for no known user.
  auto const empty = read("c2", "");
  EXPECT_EQ(empty.sessionID, 0);
  EXPECT_EQ(empty.userID, -2);
  EXPECT_TRUE(empty.userName.empty());
  EXPECT_FALSE(empty.onConsole);
  EXPECT_FALSE(empty.loginDone);

  struct Row {
    char const* content;
    bool onConsole;
  };
  // On the console means seat0, active and not remote, all together. A missing REMOTE line counts
  // as local, as the fourth row shows. In the last row the line with "#" is ignored and "seat00"
  // must not pass for "seat0".
  Row const rows[] = {
      {"SEAT=seat0\nACTIVE=1\nREMOTE=1\n", false},
      {"SEAT=seat1\nACTIVE=1\n", false},
      {"SEAT=seat0\nACTIVE=0\n", false},
      {"SEAT=seat0\nACTIVE=1\n", true},
      {"#SEAT=seat0\nSEAT=seat00\nACTIVE=1\n", false},
  };
  for (Row const& row : rows) EXPECT_EQ(read("1", row.content).onConsole, row.onConsole) << row.content;

  EXPECT_EQ(read("1", "UID=x\n").userID, -2);
  // 4294967294 does not fit a signed 32-bit id, and neither does the next, larger number; both end
  // as -2, like text that is no number.
  EXPECT_EQ(read("1", "UID=4294967294\n").userID, -2);
  EXPECT_EQ(read("1", "UID=99999999999\n").userID, -2);
  // A name that is not valid UTF-8 is dropped as a whole.
  EXPECT_TRUE(read("1", "USER=\xff\xfe\n").userName.empty());
  // Only plain digits within 64 signed bits make an id. 9223372036854775808 is one too many, while
  // the number just below it is still taken.
  for (char const* name : {"99999999999999999999", "9223372036854775808", "-2", "+5", " 5"})
    EXPECT_EQ(read(name, "").sessionID, 0) << name;
  EXPECT_EQ(read("9223372036854775807", "").sessionID, 9223372036854775807ll);
}

// Only a user's session on a display gets a UI process; greeters, terminals and services do not.
TEST(ReadLogindSessionFileTest, ClassTypeAndDisplayTellAGraphicalUserSession) {
  // Goes through the SessionInfo constructor, so the class, type and display must also survive the
  // change from the platform's record to the list's own type.
  auto read = [](std::string_view content) {
    return SessionInfo(MacintoshPlatform::ReadLogindSessionFile(ConstData("3"_cd), ConstData(content)));
  };
  SessionInfo const x11 = read("CLASS=user\nTYPE=x11\nDISPLAY=:0\n");
  EXPECT_EQ(x11.sessionClass, "user");
  EXPECT_EQ(x11.sessionType, "x11");
  EXPECT_EQ(x11.display, ":0");
  struct Row {
    char const* content;
    bool graphical;
  };
  // Class and type are compared whole and with their case: "user-early" and "User" are not "user".
  // If either key is missing, the session is not graphical.
  Row const rows[] = {
      {"CLASS=user\nTYPE=x11\n", true},        {"CLASS=user\nTYPE=wayland\n", true},
      {"CLASS=greeter\nTYPE=x11\n", false},    {"CLASS=user\nTYPE=tty\n", false},
      {"CLASS=user-early\nTYPE=x11\n", false}, {"TYPE=wayland\n", false},
      {"CLASS=user\n", false},                  {"CLASS=User\nTYPE=X11\n", false},
  };
  for (Row const& row : rows) EXPECT_EQ(read(row.content).IsGraphicalUserSession(), row.graphical) << row.content;
  // A value far longer than a word is cut, not kept whole.
  EXPECT_EQ(read("DISPLAY=" + std::string(5000, 'x') + "\n").display.size(), 256u);
}

}  // namespace
