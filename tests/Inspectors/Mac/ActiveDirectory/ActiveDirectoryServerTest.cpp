/*
 * Runs the directory server's lookups against a fake inspector context and a fake list of login
 * sessions, then checks the group search and the trace output. The fixture swaps the process-wide
 * directory service for its own and puts the former one back after each test. Tests put cached
 * records into the context and check both the copy handed out and the record left behind, because
 * a lookup can also change the cached record. The trace tests point the setting at paths in its
 * own folder and read back what was written.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"
#include "tests/Inspectors/Mac/ActiveDirectory/FakeDirectoryContext.h"
#include "tests/Inspectors/Mac/ActiveDirectory/TraceSetting.h"

namespace active_directory_server_test {

// Login sessions as the installed directory service lists them.
class SessionService final : public DirectoryService {
 public:
  std::vector<LoggedInUser> sessions;
  // Both refreshes report false and touch nothing, so a record's cache state changes only through
  // the server or the test itself.
  bool Refresh(ActiveDirectoryLocalComputer&, ActiveDirectoryInspectorContext const&, Instant) override {
    return false;
  }
  bool Refresh(ActiveDirectoryLocalUser&, ActiveDirectoryInspectorContext const&, Instant) override {
    return false;
  }
  void SaveToCache(ActiveDirectoryLocalComputer const&, ActiveDirectoryInspectorContext const&) override {}
  void SaveToCache(ActiveDirectoryLocalUser const&, ActiveDirectoryInspectorContext const&) override {}
  ActiveDirectoryLocalComputer ReadComputer(FileLocation const&) override { return {}; }
  ActiveDirectoryLocalUser ReadUser(FileLocation const&) override { return {}; }
  bool IsDomainComputer() override { return false; }
  std::vector<LoggedInUser> GetLoggedInUsers() override { return sessions; }
};

// The distinguished name is optional; tests pass one where they need to recognise which record
// came back.
ActiveDirectoryLocalUser User(std::string name, std::string domain, std::uint32_t state,
                              std::string dn = "") {
  ActiveDirectoryLocalUser user;
  user.name = std::move(name);
  user.domain = std::move(domain);
  user.cacheState = state;
  user.distinguishedName = std::move(dn);
  return user;
}

class ActiveDirectoryServerTest : public ::testing::Test {
 protected:
  // The installed pointer refers to a member of the fixture, so TearDown must take it out before
  // the fixture is destroyed.
  void SetUp() override { m_before = InstallDirectoryService(&m_service); }
  void TearDown() override { InstallDirectoryService(m_before); }

  SessionService m_service;
  DirectoryService* m_before = nullptr;
  FakeDirectoryContext m_context;
  // The server is one object for the whole process; only the context and the session service are
  // new for each test.
  ActiveDirectoryServer& m_server = ActiveDirectoryServer::The();
};

// A record that is not current makes the lookup return false, yet the caller's copy is still
// filled with the pending message, and the cached record moves to the requested state.
TEST_F(ActiveDirectoryServerTest, ComputerNotCurrentIsMarkedRequested) {
  ActiveDirectoryLocalComputer computer;
  EXPECT_FALSE(m_server.GetLocalComputer(&m_context, computer));
  EXPECT_EQ(m_context.computer.cacheState, kCacheRequested);
  EXPECT_EQ(m_context.computer.errorMessage, "Data pending request from server");
  EXPECT_EQ(m_context.computer.groupsErrorMessage, "Data pending request from server");
  EXPECT_EQ(computer.errorMessage, "Data pending request from server");
  // The same call succeeds once the record is current, and then hands out its data.
  m_context.computer.cacheState = kCacheCurrent;
  m_context.computer.domain = "corp";
  EXPECT_TRUE(m_server.GetLocalComputer(&m_context, computer));
  EXPECT_EQ(computer.domain, "corp");
  EXPECT_FALSE(m_server.GetLocalComputer(nullptr, computer));
}

// Both records match "ALICE", so the domain a.example shows that the first in list order wins.
TEST_F(ActiveDirectoryServerTest, LocalUserByNameIgnoresCaseAndTakesTheFirst) {
  m_context.users = {User("Alice", "a.example", kCacheCurrent, "CN=a"),
                     User("alice", "b.example", kCacheCurrent)};
  ActiveDirectoryLocalUser user;
  EXPECT_TRUE(m_server.GetLocalUser(&m_context, "ALICE", user));
  EXPECT_EQ(user.domain, "a.example");
  EXPECT_FALSE(m_server.GetLocalUser(&m_context, "bob", user));
  // The records are still there; switching the user properties off is enough to make the lookup
  // fail.
  m_context.userProperties = false;
  EXPECT_FALSE(m_server.GetLocalUser(&m_context, "alice", user));
}

// Unlike the computer lookup, the list hands out records that are not current and does not mark
// them as requested. The list starts with a stale entry, so a size of 2 and not 3 shows that it is
// replaced; a failed call leaves it empty.
TEST_F(ActiveDirectoryServerTest, LocalUsersReturnsEveryStateAndMarksNone) {
  m_context.users = {User("a", "d", kCacheNotRequested), User("b", "d", kCacheCurrent)};
  std::vector<ActiveDirectoryLocalUser> users = {User("stale", "", 0)};
  EXPECT_TRUE(m_server.GetLocalUsers(&m_context, users));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(m_context.users[0].cacheState, kCacheNotRequested);
  m_context.userProperties = false;
  EXPECT_FALSE(m_server.GetLocalUsers(&m_context, users));
  EXPECT_TRUE(users.empty());
}

TEST_F(ActiveDirectoryServerTest, LoggedOnUserMatchesDomainWhenGiven) {
  // The sessions say who is logged on and the context holds the records. Their orders differ, so a
  // match by position would pair the wrong ones.
  m_service.sessions = {{"carol", "other.example"}, {"alice", "corp.example.com"}};
  m_context.users = {User("alice", "corp.example.com", kCacheCurrent, "CN=alice"),
                     User("carol", "other.example", kCacheRequested)};
  ActiveDirectoryLocalUser user;
  EXPECT_TRUE(m_server.GetLoggedOnUser(&m_context, "ALICE", user));
  EXPECT_EQ(user.distinguishedName, "CN=alice");
  EXPECT_TRUE(m_server.GetLoggedOnUser(&m_context, "alice", "CORP.example.com", user));
  // This domain does occur, but in carol's session: name and domain must match together.
  EXPECT_FALSE(m_server.GetLoggedOnUser(&m_context, "alice", "other.example", user));
  EXPECT_FALSE(m_server.GetLoggedOnUser(&m_context, "dave", user));
  std::vector<ActiveDirectoryLocalUser> users;
  EXPECT_TRUE(m_server.GetLoggedOnUsers(&m_context, users));
  // Carol is logged on too, but her record is only requested, so she is left out of the result and
  // her cached record gets the pending message.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "alice");
  EXPECT_EQ(m_context.users[1].cacheState, kCacheRequested);
  EXPECT_EQ(m_context.users[1].errorMessage, "Data pending request from server");
}

// A computer's groups are found by name in any case, but not by SID. A user's groups are found by
// name, distinguished name or SID, each exactly as written.
TEST(GroupLookupTest, ComputerIgnoresCaseUserIsExact) {
  ActiveDirectoryGroup sales;
  sales.name = "Sales";
  sales.distinguishedName = "CN=Sales,DC=corp";
  sales.sid = "S-1-5-21-1-2-3-1105";
  ActiveDirectoryLocalComputer computer;
  computer.groups = {sales};
  ActiveDirectoryLocalUser user;
  user.groups = {sales};
  ActiveDirectoryGroup found;
  EXPECT_TRUE(GetComputerGroup(computer, "sALES", found));
  EXPECT_FALSE(GetComputerGroup(computer, "S-1-5-21-1-2-3-1105", found));
  for (char const* text : {"Sales", "CN=Sales,DC=corp", "S-1-5-21-1-2-3-1105"})
    EXPECT_TRUE(GetUserGroup(user, text, found)) << text;
  // The last text is the group's SID without its final part, so a match on the beginning is not
  // enough.
  for (char const* text : {"sales", "cn=sales,dc=corp", "S-1-5-21-1-2-3"})
    EXPECT_FALSE(GetUserGroup(user, text, found)) << text;
}

// A file that cannot be opened gives an empty list, so the callers check the size before they
// index.
std::vector<std::string> Lines(std::string const& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TraceTest, TheSettingNamesTheFileWhichTakesLinesButNoLinks) {
  trace_setting::TraceSetting setting;
  std::string const file = setting.Folder() + "/trace.log";
  ActiveDirectoryDebugOut("Refresh", " running ...");  // no setting: nothing
  EXPECT_FALSE(std::filesystem::exists(file));
  setting.Set(file);
  ActiveDirectoryDebugOut("Refresh", " running ...");
  ActiveDirectoryDebugOut("Refresh", " ... completed ");
  std::vector<std::string> const lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" -- Refresh running ..."), std::string::npos);
  // The expected ending is 26 characters long, trailing space included: 4 for the separator, 7 for
  // the name and 15 for the text.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 26), " -- Refresh ... completed ");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  setting.Remove();
  ActiveDirectoryDebugOut("Refresh", " running ...");
  // Still the two lines from before: removing the setting stops the trace at once.
  EXPECT_EQ(Lines(file).size(), 2u);

  std::string const target = setting.Folder() + "/target";
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // trace runs.
  std::ofstream(target) << "keep";
  std::string const link = setting.Folder() + "/link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  setting.Set(link);
  ActiveDirectoryDebugOut("Refresh", " running ...");
  std::ifstream kept(target);
  std::stringstream content;
  content << kept.rdbuf();
  EXPECT_EQ(content.str(), "keep");
  // Not a regular file: a pipe with a reader opens, but nothing is written into it.
  std::string const fifo = setting.Folder() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer. With a reader present, a non-blocking
  // open for writing can succeed, so the pipe gets as far as the check of the file type.
  int const reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  setting.Set(fifo);
  ActiveDirectoryDebugOut("Refresh", " running ...");
  char byte = 0;
  // An empty pipe gives 0 when no writer has it open and -1 when one does; a single traced byte
  // would give 1.
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
  setting.Set(setting.Folder() + "/missing/trace.log");
  EXPECT_NO_THROW(ActiveDirectoryDebugOut("Refresh", " running ..."));
  EXPECT_FALSE(std::filesystem::exists(setting.Folder() + "/missing"));
}

// No trace setting object is made here, whereas the test above begins with one that has no value
// yet.
TEST(TraceTest, WithoutASettingsStoreNothingIsTraced) {
  EXPECT_NO_THROW(ActiveDirectoryDebugOut("Refresh", " running ..."));
}

TEST_F(ActiveDirectoryServerTest, LookupsTraceTheirEntryAndExit) {
  trace_setting::TraceSetting setting;
  std::string const file = setting.Folder() + "/trace.log";
  setting.Set(file);
  ActiveDirectoryLocalComputer computer;
  m_server.GetLocalComputer(&m_context, computer);
  ActiveDirectoryLocalUser user;
  m_server.GetLocalUser(&m_context, "alice", user);
  m_server.GetLocalUser(&m_context, "alice", "corp", user);
  m_server.GetLoggedOnUser(&m_context, "alice", user);
  std::vector<std::string> tails;
  // Skips the 4 characters of the separator and all before it, so the part of the line that varies
  // between runs is not compared.
  for (std::string const& line : Lines(file)) tails.push_back(line.substr(line.find(" -- ") + 4));
  // The context is empty, so the lookups find nothing but still trace both entry and exit. The
  // call without a domain traces an empty one, hence the two spaces after the comma.
  EXPECT_EQ(tails, (std::vector<std::string>{
                       "GetLocalComputer >> ", "GetLocalComputer << ", "GetLocalUser ( alice ) >> ",
                       "GetLocalUser ( alice ) << ", "GetLocalUser ( alice, corp ) >> ",
                       "GetLocalUser ( alice, corp ) << ", "GetLoggedOnUser ( alice,  ) >> ",
                       "GetLoggedOnUser ( alice,  ) << not found "}));
}

}  // namespace active_directory_server_test
