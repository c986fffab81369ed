// The user and logged-on user phrases over a fixture root's password database and logind
// session files, and the directory object of a user through a stand-in domain server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Users/ActiveDirectoryUsers.h"
#include "Inspectors/Mac/Users/UserInspectors.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Platform/Sessions/SessionInfo.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace user_inspectors_test {

// The three records differ on purpose: root's fifth field has no comma, alice's has several, and
// bob's is empty, with a home folder that is not there.
constexpr char kPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "alice:x:1000:1000:Alice Smith,Room 1,,:/home/alice:/bin/bash\n"
    "bob:x:1001:100::/nonexistent:/usr/sbin/nologin\n";

// The root folder is made once for the suite and shared through sRoot, while SetUp puts its
// contents back before each test. A test may therefore overwrite the password database or add
// logins without undoing it.
class UserInspectorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string folderPath = zln_test::TestRootPattern("zln-users-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    sRoot = folder;
    SystemRoot::Reset(sRoot);
    SessionInfo::Shutdown();
  }
  static void TearDownTestSuite() {
    SessionInfo::Shutdown();
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(sRoot, ignored);
  }
  void SetUp() override {
    std::error_code ignored;
    // Removes the logins of the test before; the password and group files need no removal, since
    // Write truncates them.
    std::filesystem::remove_all(sRoot + "/run", ignored);
    std::filesystem::create_directories(sRoot + "/run/systemd/sessions");
    std::filesystem::create_directories(sRoot + "/home/alice");
    Write("etc/passwd", kPasswd);
    Write("etc/group", "root:x:0:\nusers:x:100:bob\n");
  }

  static void Write(std::string const& name, std::string const& text) {
    std::filesystem::path const path = sRoot + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The id becomes the file's name and is not repeated inside it. The caller's lines follow the
  // UID and USER lines and need their own line ends.
  static void AddSession(int id, std::string const& user, int uid, std::string const& lines) {
    Write("run/systemd/sessions/" + std::to_string(id),
          "UID=" + std::to_string(uid) + "\nUSER=" + user + "\n" + lines);
  }
  // The three logins of the reference machine: bob from afar, alice at the console, and dave,
  // whom the password database does not know.
  static void AddStandardSessions() {
    // Written in the order 3, 2, 4, so that a listing in ascending id cannot come from the order
    // of writing.
    AddSession(3, "alice", 1000, "SEAT=seat0\nACTIVE=1\nREMOTE=0\nSTATE=active\n");
    AddSession(2, "bob", 1001, "REMOTE=1\nSTATE=online\n");
    AddSession(4, "dave", 1002, "STATE=online\n");
  }

  // The values as text joined by "|", or "E: " and the error's text.
  static std::string Evaluate(std::string const& text, InspectorContext const* context = nullptr) {
    // Used only when the caller passes no context of its own; it lacks the directory interface,
    // which the last check on a missing context relies on.
    evaluation_test::BudgetContext const patient(1'000'000'000);
    try {
      return evaluation_test::Evaluate(context ? *context : patient, text);
    } catch (DebuggableException const& e) {
      // Gives the error's class name, so expected answers read like "E: NotANumeral".
      return "E: " + std::string(ReadableTypeName(typeid(e)));
    }
  }

  static std::string sRoot;
};

std::string UserInspectorsTest::sRoot;

// The answer is compared whole, including the "|" between values and the ", " between the parts of
// a tuple.
struct Question {
  char const* text;
  char const* answer;
};

TEST_F(UserInspectorsTest, LocalUsersAnswerFromThePasswordDatabase) {
  // Alice's fifth field splits at its first comma: "Alice Smith" is the full name and "Room 1,,"
  // the comment, which a tuple shows in parentheses because it contains commas. Empty fields make
  // no attribute, so bob has neither FullName nor Comment. Names and keys match only whole and in
  // the same case. Bob's home directory still has its text although no such folder exists.
  Question const questions[] = {
      {"names of local users", "root|alice|bob"},
      {"names of users", "root|alice|bob"},
      {"(id of it, user id of it, primary group id of it, full name of it, comment of it) of user \"alice\"",
       "1000, 1000, 1000, Alice Smith, ( Room 1,, )"},
      {"keys of attributes of local user \"alice\"",
       "Comment|FullName|NFSHomeDirectory|PrimaryGroupID|RecordName|UniqueID"},
      {"attributes of user \"root\" as string",
       "FullName: root|NFSHomeDirectory: /root|PrimaryGroupID: 0|RecordName: root|UniqueID: 0"},
      {"(value of it, key of it) of attribute \"NFSHomeDirectory\" of user \"bob\"", "/nonexistent, NFSHomeDirectory"},
      {"exists attribute \"UserShell\" of user \"alice\"", "False"},
      {"exists attribute \"recordname\" of user \"alice\"", "False"},
      {"exists attribute \"Comment\" of user \"bob\"", "False"},
      {"(exists full name of it, exists comment of it) of user \"bob\"", "False, False"},
      {"exists user \"ALICE\"", "False"},
      {"exists user \"alic\"", "False"},
      {"exists local user \"\"", "False"},
      {"exists sid of user \"alice\"", "False"},
      {"home directory of user \"bob\"", "/nonexistent"},
      {"exists home directory folder of user \"bob\"", "False"},
      {"names of users whose (id of it >= 1000)", "alice|bob"},
  };
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
}

TEST_F(UserInspectorsTest, NumbersThatAreNotNumeralsFailRatherThanHaveNoValue) {
  // The user id "x" has no digits, while the group id has twenty and exceeds the largest signed
  // 64-bit number, 9223372036854775807. The two fail with different errors, and only when asked
  // for; the empty home directory simply has no value.
  Write("etc/passwd", "carol:x:x:12345678901234567890:::\n");
  EXPECT_EQ(Evaluate("id of user \"carol\""), "E: NotANumeral");
  EXPECT_EQ(Evaluate("primary group id of user \"carol\""), "E: NumeralTooLarge");
  EXPECT_EQ(Evaluate("exists home directory of user \"carol\""), "False");
}

TEST_F(UserInspectorsTest, LinesThatAreNoRecordsAreSkippedWhole) {
  // Eve's line stops after five fields. The other two lines have all seven, but begin with "#" and
  // "+".
  Write("etc/passwd", std::string(kPasswd) + "eve:x:1002:1002:Eve\n#mallory:x:0:0::/:/bin/sh\n+nis::::::\n");
  EXPECT_EQ(Evaluate("names of users"), "root|alice|bob");
  EXPECT_EQ(Evaluate("exists user \"eve\""), "False");
}

TEST_F(UserInspectorsTest, APasswordDatabaseOverSixtyFourMebibytesIsRefused) {
  std::string const path = sRoot + "/etc/passwd";
  Write("etc/passwd", kPasswd);
  // Growing the file fills it with zero bytes after the last record, and these add no user. The
  // limit is inclusive: 67108864 bytes are read, one more is refused.
  std::filesystem::resize_file(path, 64u * 1024 * 1024);
  EXPECT_EQ(Evaluate("names of users"), "root|alice|bob");
  std::filesystem::resize_file(path, 64u * 1024 * 1024 + 1);
  EXPECT_EQ(Evaluate("names of users"), "E: ADGetRecordListFailed");
  // Even an existence question fails here, since "False" would claim that the file had been
  // searched.
  EXPECT_EQ(Evaluate("exists user \"alice\""), "E: ADGetRecordListFailed");
}

TEST_F(UserInspectorsTest, TwoRecordsOfOneNameBothStandForTheFirst) {
  // The listing meets both alice lines, but each answers with the first record of that name, so
  // 1000 appears twice and 2000 nowhere. Zed follows the duplicate to show that later records
  // still come through.
  Write("etc/passwd", std::string(kPasswd) + "alice:x:2000:2000::/home/other:/bin/sh\nzed:x:7:7::/z:/bin/sh\n");
  EXPECT_EQ(Evaluate("(name of it, id of it) of users"), "root, 0|alice, 1000|bob, 1001|alice, 1000|zed, 7");
  EXPECT_EQ(Evaluate("id of user \"alice\""), "1000");
  EXPECT_EQ(Evaluate("home directory of user \"zed\""), "/z");
}

TEST_F(UserInspectorsTest, LoginsListInAscendingIdAndNameTheConsole) {
  AddStandardSessions();
  // Only alice has a seat, and she is on the console; bob and dave count as remote, dave even
  // without a REMOTE line. Dave's login is listed although no user record stands behind it.
  Question const questions[] = {
      {"(name of it, tty of it, remote of it, session id of it, exists user of it, active of it) of logged on users",
       "bob, Remote, True, 2, True, True|alice, Console, False, 3, True, True|dave, Remote, True, 4, False, True"},
      {"name of current user", "alice"},
      {"session id of logged on user of user \"alice\"", "3"},
      {"exists logged on user of user \"root\"", "False"},
      {"id of user of current user", "1000"},
  };
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
}

TEST_F(UserInspectorsTest, LoginsThatAreNotDoneOrNotOnTheConsoleAreNoCurrentUser) {
  // Each login misses being the current user for one reason: 5 is not active, 6 is closing and 7
  // is remote. The closing one also drops out of the listing, while the other two stay in it.
  AddSession(5, "alice", 1000, "SEAT=seat0\nACTIVE=0\nSTATE=online\n");
  AddSession(6, "bob", 1001, "SEAT=seat0\nACTIVE=1\nSTATE=closing\n");
  AddSession(7, "root", 0, "SEAT=seat0\nACTIVE=1\nREMOTE=1\nSTATE=active\n");
  EXPECT_EQ(Evaluate("names of logged on users"), "alice|root");
  EXPECT_EQ(Evaluate("exists current user"), "False");
}

TEST_F(UserInspectorsTest, ALoginWithoutANumericIdHasNoSessionId) {
  // logind names the sessions of some logins "c1", "c2" and so on: no number, so id 0.
  Write("run/systemd/sessions/c1", "UID=1000\nUSER=alice\nSEAT=seat0\nACTIVE=1\nSTATE=active\n");
  // Only the session id lacks a value; the login is still listed and still is the current user.
  EXPECT_EQ(Evaluate("(name of it, exists session id of it) of logged on users"), "alice, False");
  EXPECT_EQ(Evaluate("name of current user"), "alice");
}

TEST_F(UserInspectorsTest, WithoutLoginsThereAreNone) {
  AddStandardSessions();
  // Establishes that three logins were read, so that the 0 below shows the folder being read again
  // and not an earlier answer kept.
  ASSERT_EQ(Evaluate("number of logged on users"), "3");
  std::filesystem::remove_all(sRoot + "/run/systemd/sessions");
  std::filesystem::create_directories(sRoot + "/run/systemd/sessions");
  EXPECT_EQ(Evaluate("number of logged on users"), "0");
  EXPECT_EQ(Evaluate("exists current user"), "False");
  EXPECT_EQ(Evaluate("exists logged on user of user \"alice\""), "False");
}

TEST_F(UserInspectorsTest, ALoginIsFoundOnlyByItsExactName) {
  // The user id 1000 is alice's own, yet the login does not lead to her nor she to it: the link is
  // the name, compared with case.
  AddSession(8, "Alice", 1000, "SEAT=seat0\nACTIVE=1\nSTATE=active\n");
  EXPECT_EQ(Evaluate("exists logged on user of user \"alice\""), "False");
  EXPECT_EQ(Evaluate("exists user of current user"), "False");
}

TEST_F(UserInspectorsTest, ARecordWhoseNameDiffersInCaseIsRefused) {
  // The directory's look-up hands back this record for "alice"; it is still not alice.
  Write("etc/passwd", "ALICE:x:1000:1000::/home/alice:/bin/sh\n");
  // An object built from attributes takes its name from RecordName without any look-up, and has an
  // empty name when that key is absent. Only construction from a name can throw NoSuchObject.
  user::Attributes attributes;
  attributes["RecordName"] = {"ALICE"};
  EXPECT_THROW(user("alice"), NoSuchObject);
  EXPECT_EQ(user(attributes).Name(), "ALICE");
  EXPECT_EQ(user(user::Attributes()).Name(), "");
  EXPECT_EQ(Evaluate("name of user \"ALICE\""), "ALICE");
}

TEST_F(UserInspectorsTest, ARecordWithoutATextNameIsNoUser) {
  // The look-up finds the record by its bytes, but a name that is not text is no record name.
  Write("etc/passwd", "\xFF\xFE:x:5:5::/home/x:/bin/sh\n");
  // The bytes FF and FE cannot occur in UTF-8. The listing leaves the record out as well, so both
  // ways to a user agree.
  EXPECT_THROW(user(std::string_view("\xFF\xFE")), NoSuchObject);
  EXPECT_EQ(Evaluate("number of users"), "0");
}

// A directory cache held in memory: the cached user objects, and the marking a lookup does to
// one that is not current.
class DirectoryContext : public evaluation_test::BudgetContext, public ActiveDirectoryInspectorContext {
 public:
  // The large budget is the one Evaluate gives its own context, so that these questions are not
  // cut short either.
  DirectoryContext() : BudgetContext(1'000'000'000) {}
  bool ADUserPropertiesEnabled() const override { return userProperties; }
  std::uint32_t GetActiveDirectoryRefreshSeconds() const override { return 0; }
  std::uint32_t GetActiveDirectoryUserRefreshSeconds() const override { return 0; }
  FileLocation GetActiveDirectoryLocalComputerCacheLocation() const override { return FileLocation(); }
  FileLocation GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser const&) const override {
    return FileLocation();
  }
  FileLocation GetActiveDirectoryCacheFolder() const override { return FileLocation(); }
  std::string GetActiveDirectoryUserCachePrefix() const override { return std::string(); }
  ActiveDirectoryLocalComputer const& GetActiveDirectoryLocalComputerCache() const override { return m_computer; }
  void MarkRequested(ActiveDirectoryLocalComputer const&) const override {}
  void MarkRequested(ActiveDirectoryLocalUser const& cached) const override {
    // The interface passes the cached object as const, but it is an element of users, which is
    // not, so the mark lands where the test can read it afterwards.
    MarkRecordRequested(const_cast<ActiveDirectoryLocalUser&>(cached));
  }
  // Name and domain both have to match exactly. The pointer leads into users, so it holds only
  // until that vector is resized or replaced.
  ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCache(std::string_view name,
                                                                   std::string_view domain) const override {
    for (ActiveDirectoryLocalUser const& user : users)
      if (user.name == name && user.domain == domain) return &user;
    return nullptr;
  }
  // An index past the end gives null, which lets a caller walk the objects without knowing their
  // number.
  ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCacheIndex(std::size_t index) const override {
    return index < users.size() ? &users[index] : nullptr;
  }
  bool GetStopRequest() const override { return false; }
  void Balance() const override {}

  bool userProperties = true;
  std::vector<ActiveDirectoryLocalUser> users;

 private:
  ActiveDirectoryLocalComputer m_computer;
};

ActiveDirectoryLocalUser Cached(std::string name, std::string domain, std::string dn, std::uint32_t state) {
  ActiveDirectoryLocalUser user;
  user.name = std::move(name);
  user.domain = std::move(domain);
  user.distinguishedName = std::move(dn);
  user.cacheState = state;
  return user;
}

// Breaks one condition at a time and restores it before the next, so that each "False" has a
// single cause: the domain, the distinguished name, the setting, then the state.
TEST_F(UserInspectorsTest, TheDirectoryObjectOfAUserIsTheCurrentCachedOneWithADistinguishedName) {
  constexpr char kDN[] = "CN=Alice Smith,DC=corp,DC=example,DC=com";
  constexpr char kAsk[] = "distinguished name of active directory user of user \"alice\"";
  constexpr char kExists[] = "exists active directory user of user \"alice\"";
  DirectoryContext context;
  // Alice stands second, so a look-up has to pass bob to reach her; the changes below address her
  // as users[1].
  context.users = {Cached("bob", "", "CN=bob", kCacheCurrent), Cached("alice", "", kDN, kCacheCurrent)};
  EXPECT_EQ(Evaluate(kAsk, &context), kDN);
  EXPECT_EQ(Evaluate("exists active directory user of user \"bob\"", &context), "True");
  EXPECT_EQ(Evaluate("exists active directory user of user \"root\"", &context), "False");  // not cached

  // The object of the user's name with an empty domain: one of a domain is another user's.
  context.users[1].domain = "corp.example.com";
  EXPECT_EQ(Evaluate(kExists, &context), "False");
  context.users[1].domain.clear();

  context.users[1].distinguishedName.clear();
  EXPECT_EQ(Evaluate(kExists, &context), "False");
  context.users[1].distinguishedName = kDN;

  context.userProperties = false;
  EXPECT_EQ(Evaluate(kExists, &context), "False");
  context.userProperties = true;

  // Not current: no value, and the cached object is marked for the cache's next refresh.
  context.users[1].cacheState = kCacheRequested;
  // Cleared first, so that the pending message found below must come from this look-up. An object
  // already requested keeps its state but still gets the message.
  context.users[1].errorMessage.clear();
  EXPECT_EQ(Evaluate(kExists, &context), "False");
  EXPECT_EQ(context.users[1].cacheState, kCacheRequested);
  EXPECT_EQ(context.users[1].errorMessage, kDataPendingMessage);
  context.users[1].cacheState = kCacheNotRequested;
  EXPECT_EQ(Evaluate(kExists, &context), "False");
  EXPECT_EQ(context.users[1].cacheState, kCacheRequested);
  // The state alone decides: the object answers again although nothing here cleared its pending
  // message.
  context.users[1].cacheState = kCacheCurrent;
  EXPECT_EQ(Evaluate(kAsk, &context), kDN);

  EXPECT_EQ(Evaluate(kAsk), "E: NoInspectorContext");
  EXPECT_THROW(ActiveDirectoryUserOf(user("alice")), NoInspectorContext);  // no context on this thread
}

// A domain server that answers one name, to show the installed source is the one asked.
class OneObject : public ActiveDirectoryUserSource {
 public:
  // The name is filled in even when the answer is false, so a caller has to go by the result and
  // not by the object. Context and domain are ignored.
  bool GetLocalUser(ActiveDirectoryInspectorContext const&, std::string_view name, std::string_view,
                    ActiveDirectoryLocalUser& user) override {
    user.name = std::string(name);
    return name == "bob";
  }
  std::string DistinguishedName(ActiveDirectoryLocalUser const&) override { return "CN=one"; }
};

TEST_F(UserInspectorsTest, TheInstalledSourceAnswersAndNoneGivesNoValue) {
  DirectoryContext context;
  context.users = {Cached("alice", "", "CN=alice", kCacheCurrent)};
  OneObject one;
  // Installing hands back the source that was in place, which is kept here to be put back at the
  // end.
  ActiveDirectoryUserSource* const before = InstallActiveDirectoryUserSource(&one);
  EXPECT_EQ(before, &TheActiveDirectoryServerUserSource());
  // The answers are the reverse of what the context's cache would give, as it holds alice and not
  // bob; they can only come from the installed source.
  EXPECT_EQ(Evaluate("exists active directory user of user \"alice\"", &context), "False");
  EXPECT_EQ(Evaluate("exists active directory user of user \"bob\"", &context), "True");
  InstallActiveDirectoryUserSource(nullptr);
  EXPECT_EQ(Evaluate("exists active directory user of user \"bob\"", &context), "False");
  // The source is process-wide and was given the address of a local object, so it has to be put
  // back before this test returns.
  InstallActiveDirectoryUserSource(before);
  EXPECT_EQ(Evaluate("exists active directory user of user \"alice\"", &context), "True");
}

}  // namespace user_inspectors_test
