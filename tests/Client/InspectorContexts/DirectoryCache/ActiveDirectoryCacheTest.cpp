/*
 * Runs the process-wide ActiveDirectoryCache through whole refresh passes and checks the records,
 * files and log lines each pass leaves. The fixture installs a fake directory and a recording log,
 * and gives the cache its settings and clock as lambdas over fixture fields, so a test changes a
 * field and runs another pass. Files are written straight into a temporary folder to stand for
 * what an earlier run left; the cache sees them only when it loads. TearDown puts the former
 * service and sink back. The last tests cover name matching and the stop request, which need no
 * fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"
#include "Client/InspectorContexts/DirectoryCache/ClientActiveDirectoryInspectorContext.h"
#include "Client/InspectorContexts/DirectoryCache/MainLoopCacheRefresh.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Inspectors/Mac/ActiveDirectory/DirectoryQueries.h"
#include "Inspectors/Mac/ActiveDirectory/LinuxDirectoryService.h"

namespace active_directory_cache_test {

namespace fs = std::filesystem;

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

// A file that cannot be opened gives an empty string, not an error. The fake's Read depends on
// this: its first getline then fails and it throws, as for a damaged file.
std::string ReadAll(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps records as "name\ndomain\nsample" files; a file holding "bad" cannot be read.
class FakeDirectory : public DirectoryService {
 public:
  // A computer record is due only until it has been sampled.
  bool Refresh(ActiveDirectoryLocalComputer& computer, ActiveDirectoryInspectorContext const&,
               Instant now) override {
    // Time zero stands for "never sampled". After a first pass at 1'000'000'000 the sample is no
    // longer zero, so a second pass returns false and computerRefreshes stays at 1.
    if (computer.lastSample != Instant(0)) return false;
    ++computerRefreshes;
    computer.domain = "CORP";
    computer.lastSample = now;
    return true;
  }
  // Notes the name and leaves the record alone. The stored sample times therefore survive a pass,
  // and the tests on purge order can count on them.
  bool Refresh(ActiveDirectoryLocalUser& user, ActiveDirectoryInspectorContext const&, Instant) override {
    refreshedUsers.push_back(user.name);
    return false;
  }
  void SaveToCache(ActiveDirectoryLocalComputer const& computer,
                   ActiveDirectoryInspectorContext const& context) override {
    Write(context.GetActiveDirectoryLocalComputerCacheLocation(), computer);
  }
  void SaveToCache(ActiveDirectoryLocalUser const& user,
                   ActiveDirectoryInspectorContext const& context) override {
    // Throws before Write opens the file. Opening would truncate it, and the tests on failed
    // rewrites need the old contents to stay.
    if (failUserSaves) throw DirectoryServiceUnavailable();
    Write(context.GetActiveDirectoryUserCacheLocation(user), user);
  }
  ActiveDirectoryLocalComputer ReadComputer(FileLocation const& file) override {
    ActiveDirectoryLocalComputer computer;
    Read(file, computer);
    return computer;
  }
  ActiveDirectoryLocalUser ReadUser(FileLocation const& file) override {
    ActiveDirectoryLocalUser user;
    Read(file, user);
    return user;
  }
  bool IsDomainComputer() override { return domainBound; }
  std::vector<LoggedInUser> GetLoggedInUsers() override {
    // Counted before the failure check, so a read that throws counts as well.
    ++loggedInReads;
    if (failLoggedIn) throw DirectoryServiceUnavailable();
    return loggedIn;
  }

  // Replaces the whole file. There is no newline after the sample, so user ann with sample 10
  // gives exactly "ann\nCORP\n10", the bytes that tests compare. The temporary stream is closed at
  // the end of the statement, so the file is complete when this returns.
  static void Write(FileLocation const& file, ActiveDirectoryBase const& record) {
    std::ofstream(PathOf(file), std::ios::binary) << record.name << '\n'
                                                  << record.domain << '\n'
                                                  << record.lastSample.Microseconds();
  }
  // The checks run in file order and stop at the first failure, so the record may be half filled
  // when this throws. ReadComputer and ReadUser fill a local record, which is then lost with the
  // exception.
  static void Read(FileLocation const& file, ActiveDirectoryBase& record) {
    std::istringstream in(ReadAll(PathOf(file)));
    std::int64_t sample = 0;
    if (!std::getline(in, record.name) || record.name == "bad" || !std::getline(in, record.domain) ||
        !(in >> sample))
      throw DirectoryServiceUnavailable();
    record.lastSample = Instant(sample);
  }

  bool domainBound = true;
  bool failLoggedIn = false;
  bool failUserSaves = false;
  std::vector<LoggedInUser> loggedIn;
  int loggedInReads = 0;
  int computerRefreshes = 0;
  std::vector<std::string> refreshedUsers;
};

class RecordingLog : public LogSink {
 public:
  // Claims a writer for every level, so a caller that asks first is never told that a message is
  // unwanted.
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view level, std::string_view message) override {
    // Other levels are dropped, so the line counts in the tests cover the client log alone.
    if (level == "client") lines.emplace_back(message);
  }
  // Compares whole lines, so a count of 1 checks the exact wording as well as the number of
  // messages.
  long Count(std::string const& line) const { return std::count(lines.begin(), lines.end(), line); }
  std::vector<std::string> lines;
};

class ActiveDirectoryCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and neighbouring tests out of each
    // other's folder. A leftover folder under the same name is removed first, since old files
    // would be loaded as cache records.
    m_global = fs::temp_directory_path() / ("adcache-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_global);
    fs::create_directories(m_global);
    // Both calls return what was installed before. TearDown needs those two pointers to undo the
    // change.
    m_previousService = InstallDirectoryService(&m_directory);
    m_previousSink = SetLogSink(&m_log);
    ActiveDirectoryCache::SetContext(&m_context);
    ResetCache();
  }
  void TearDown() override {
    // The cache, the log and the service hook hold pointers to members of this fixture, so they
    // must let go before the members are destroyed.
    ActiveDirectoryCache::SetContext(nullptr);
    SetLogSink(m_previousSink);
    InstallDirectoryService(m_previousService);
    fs::remove_all(m_global);
  }

  // As after a restart: the records are forgotten, the files stay.
  void ResetCache() {
    ActiveDirectoryCache::Sources sources;
    // The lambdas capture the fixture and read its fields at each call. A new m_now, m_maxUsers or
    // m_disabled thus takes effect on the next pass without another Reset, which would also forget
    // the records.
    sources.globalFolder = [this] { return FileLocation(UTF8Ref(m_global.string())); };
    sources.disabled = [this] { return m_disabled; };
    sources.maxUsers = [this] { return m_maxUsers; };
    sources.now = [this] { return m_now; };
    sources.balance = [this] { ++m_balances; };
    ActiveDirectoryCache::Reset(sources);
  }

  fs::path Folder() const { return m_global / "ADCache"; }
  // Joins the parts without escaping, so it suits plain names only. The context's own location
  // method would turn a domain "a/b" into "a%2Fb".
  fs::path UserFile(std::string const& domain, std::string const& name) const {
    return Folder() / ("ADObjectUser_" + domain + "_" + name + ".xml");
  }
  // Writes the file behind the cache's back, always in domain CORP. A cache that has already
  // loaded its user files does not notice it.
  void StoreUser(std::string const& name, std::int64_t sample) {
    fs::create_directories(Folder());
    ActiveDirectoryLocalUser user;
    user.name = name;
    user.domain = "CORP";
    user.lastSample = Instant(sample);
    FakeDirectory::Write(FileLocation(UTF8Ref(UserFile("CORP", name).string())), user);
  }
  // Walks the indexes until the cache answers null, so it relies on null at the record count.
  // Sorting frees the expectations from the order in which the cache holds its records.
  std::vector<std::string> CachedNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; ActiveDirectoryCache::GetActiveDirectoryLocalUserCacheIndex(i); ++i)
      names.push_back(ActiveDirectoryCache::GetActiveDirectoryLocalUserCacheIndex(i)->name);
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_global;
  FakeDirectory m_directory;
  RecordingLog m_log;
  ClientActiveDirectoryInspectorContext m_context;
  DirectoryService* m_previousService = nullptr;
  LogSink* m_previousSink = nullptr;
  bool m_disabled = false;
  // Low enough that four stored users force exactly one purge.
  std::uint32_t m_maxUsers = 3;
  // In microseconds. The start must not be zero, because the fake takes a zero sample as never
  // sampled and would refresh the computer on every pass.
  Instant m_now{1'000'000'000};
  int m_balances = 0;
};

TEST_F(ActiveDirectoryCacheTest, DisablingDeletesEveryFileOnceAndLaterPassesDoNothingUntilCleared) {
  StoreUser("ann", 10);
  StoreUser("bob", 20);
  std::ofstream(Folder() / "ADObjectLocalComputer.xml") << "computer\nCORP\n5";
  // This name does not belong to a computer or user record, so the deletion must pass over it: the
  // cache clears its own files, not the folder.
  std::ofstream(Folder() / "other.txt") << "kept";
  m_disabled = true;
  ActiveDirectoryCache::RefreshCache();
  EXPECT_FALSE(fs::exists(Folder() / "ADObjectLocalComputer.xml"));
  EXPECT_FALSE(fs::exists(UserFile("CORP", "ann")));
  EXPECT_FALSE(fs::exists(UserFile("CORP", "bob")));
  EXPECT_TRUE(fs::exists(Folder() / "other.txt"));
  ActiveDirectoryLocalComputer const& computer = ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache();
  EXPECT_EQ(computer.cacheState, 2u);
  EXPECT_EQ(computer.lastSample, m_now);
  EXPECT_EQ(computer.errorMessage, "ActiveDirectory inspectors disabled by setting");
  // With the setting on, the computer record is filled with the error alone; the directory is not
  // asked.
  EXPECT_EQ(m_directory.computerRefreshes, 0);

  // Once applied, a disabled cache is left alone.
  StoreUser("cy", 30);
  // Sixty seconds is past the thirty-second interval of the logged-on list. The zero reads below
  // thus come from the setting and not from a pass that ran too early.
  m_now = Instant(m_now.Microseconds() + 60'000'000);
  ActiveDirectoryCache::RefreshCache();
  EXPECT_TRUE(fs::exists(UserFile("CORP", "cy")));
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().cacheState, 2u);
  EXPECT_EQ(m_directory.loggedInReads, 0);

  // Cleared: the computer is fetched afresh.
  m_disabled = false;
  ActiveDirectoryCache::RefreshCache();
  // Disabling had set lastSample to the time of that pass, and the fake refreshes only a record
  // whose sample is zero. A count of 1 therefore shows that clearing the setting also reset the
  // sample time.
  EXPECT_EQ(m_directory.computerRefreshes, 1);
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().errorMessage, "");
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().domain, "CORP");
  EXPECT_EQ(m_log.Count("ActiveDirectory: Refreshed Computer Information - Domain: CORP"), 1);

  // The record is fetched afresh once, not on every pass.
  m_now = Instant(m_now.Microseconds() + 60'000'000);
  ActiveDirectoryCache::RefreshCache();
  EXPECT_EQ(m_directory.computerRefreshes, 1);
}

TEST_F(ActiveDirectoryCacheTest, UserRecordsTurnedOffKeepNoRecordAndDeleteTheFilesOnTheNextPass) {
  m_directory.loggedIn = {{"ann", "CORP"}};
  ActiveDirectoryCache::RefreshCache();
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"ann"});
  EXPECT_TRUE(fs::exists(UserFile("CORP", "ann")));

  m_maxUsers = 0;
  // The clock has not moved since the first pass, so the logged-on list is not due. The lower
  // limit alone must remove both the record and its file.
  ActiveDirectoryCache::RefreshCache();
  EXPECT_TRUE(CachedNames().empty());
  EXPECT_FALSE(fs::exists(UserFile("CORP", "ann")));
  EXPECT_FALSE(ActiveDirectoryCache::ADUserPropertiesEnabled());
}

TEST_F(ActiveDirectoryCacheTest, AComputerOutsideAnyDomainKeepsNoUserRecord) {
  StoreUser("ann", 10);
  m_directory.domainBound = false;
  m_directory.loggedIn = {{"ann", "CORP"}};
  // Both sources of a record are present, a stored file and a logged-on user, and neither may lead
  // to one. The list is not even read.
  ActiveDirectoryCache::RefreshCache();
  EXPECT_TRUE(CachedNames().empty());
  EXPECT_FALSE(fs::exists(UserFile("CORP", "ann")));
  EXPECT_EQ(m_directory.loggedInReads, 0);
}

TEST_F(ActiveDirectoryCacheTest, PurgesTheLoggedOffUserWithTheOldestSampleAndLogsItOnce) {
  // The logged-on user has the oldest sample of all, yet stays.
  StoreUser("zed", 1);
  StoreUser("bob", 20);
  StoreUser("ann", 10);
  StoreUser("cy", 30);
  // Differs from the stored zed and CORP in case only. It must match that record, or a fifth user
  // would appear and zed would count as logged off.
  m_directory.loggedIn = {{"ZED", "corp"}};
  ActiveDirectoryCache::RefreshCache();
  // Four records against a limit of 3 means one must go. The samples are zed 1, ann 10, bob 20 and
  // cy 30; zed is logged on, so ann is the oldest that may be purged.
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"bob", "cy", "zed"}));
  EXPECT_FALSE(fs::exists(UserFile("CORP", "ann")));
  EXPECT_TRUE(fs::exists(UserFile("CORP", "bob")));
  EXPECT_TRUE(fs::exists(UserFile("CORP", "zed")));
  EXPECT_EQ(m_log.Count("ActiveDirectory: Purging User information - Domain: CORP User: ann"), 1);
  long purges = 0;
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // prefix test. Each match adds 1.
  for (std::string const& line : m_log.lines) purges += line.rfind("ActiveDirectory: Purging", 0) == 0;
  EXPECT_EQ(purges, 1);
  // The login line spells the user as the logged-on list does, while the refreshed record below
  // keeps the spelling from its file.
  EXPECT_EQ(m_log.Count("ActiveDirectory: User logged in - Domain: corp User: ZED"), 1);
  EXPECT_EQ(m_directory.refreshedUsers, std::vector<std::string>{"zed"});
}

TEST_F(ActiveDirectoryCacheTest, PurgingStopsWhenEveryRemainingUserIsLoggedOn) {
  StoreUser("ann", 10);
  StoreUser("bob", 20);
  // Both users are logged on, so the limit of 1 cannot be met. The purge has to give up and leave
  // two records instead of looping or dropping a current user.
  m_maxUsers = 1;
  m_directory.loggedIn = {{"ann", "CORP"}, {"bob", "CORP"}};
  ActiveDirectoryCache::RefreshCache();
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"ann", "bob"}));
}

TEST_F(ActiveDirectoryCacheTest, AUserWhoLogsOnGetsARecordAndAFileAndOneLoginLine) {
  m_directory.loggedIn = {{"ann", ""}};
  ActiveDirectoryCache::RefreshCache();
  ASSERT_NE(ActiveDirectoryCache::GetActiveDirectoryLocalUserCache("ANN", ""), nullptr);
  // An empty domain is a value of its own and not a wildcard, so the same name under CORP is
  // another user.
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalUserCache("ann", "CORP"), nullptr);
  // The two underscores in a row come from the empty domain between them.
  EXPECT_TRUE(fs::exists(Folder() / "ADObjectUser__ann.xml"));
  // Thirty-one seconds make the list due again. The second read finds the same user, who must not
  // be logged as a new login.
  m_now = Instant(m_now.Microseconds() + 31'000'000);
  ActiveDirectoryCache::RefreshCache();
  EXPECT_EQ(m_directory.loggedInReads, 2);
  EXPECT_EQ(m_log.Count("ActiveDirectory: User logged in - Domain: (N/A) User: ann"), 1);
  // The new record is refreshed from the second pass on.
  EXPECT_EQ(m_directory.refreshedUsers, std::vector<std::string>{"ann"});
}

TEST_F(ActiveDirectoryCacheTest, ReadsTheLoggedOnListEveryThirtySecondsAndAtOnceWhenTheClockGoesBack) {
  ActiveDirectoryCache::RefreshCache();
  EXPECT_EQ(m_directory.loggedInReads, 1);
  Instant const start = m_now;
  struct Step {
    std::int64_t offset;
    int reads;
  };
  // Each offset from the first read's time, with the reads counted after the pass.
  Step const steps[] = {{10'000'000, 1}, {30'000'000, 1}, {30'000'001, 2}, {-1, 3},
                        {-1, 3},         {29'999'999, 3}, {30'000'000, 4}};
  // A read is due when more than 30'000'000 microseconds have passed since the last one, or when
  // the clock is behind it. Exactly 30'000'000 gives no read, 30'000'001 gives the second. At -1
  // the clock is behind, so a third read follows and -1 becomes the new base. Then 29'999'999 is
  // exactly thirty seconds later and not due, while 30'000'000 is one microsecond past and gives
  // the fourth.
  for (Step const& step : steps) {
    m_now = Instant(start.Microseconds() + step.offset);
    ActiveDirectoryCache::RefreshCache();
    EXPECT_EQ(m_directory.loggedInReads, step.reads) << step.offset;
  }
}

TEST_F(ActiveDirectoryCacheTest, AFailedLoggedOnListKeepsTheUsersLoggedOnBefore) {
  m_directory.loggedIn = {{"ann", "CORP"}};
  ActiveDirectoryCache::RefreshCache();
  m_directory.failLoggedIn = true;
  m_now = Instant(m_now.Microseconds() + 60'000'000);
  ActiveDirectoryCache::RefreshCache();
  // The read that threw must not empty the list; ann still counts as logged on and is refreshed in
  // this pass. Her single refresh belongs to the second pass, as the first only created the
  // record.
  ASSERT_EQ(ActiveDirectoryCache::CurrentLoggedInUsers().size(), 1u);
  EXPECT_EQ(m_directory.refreshedUsers, std::vector<std::string>{"ann"});
  // The count spans both passes, the failed read included, so a change in where a pass calls the
  // balance source shows up here.
  EXPECT_EQ(m_balances, 4);
}

TEST_F(ActiveDirectoryCacheTest, AUserWhoLogsOffIsNoLongerCurrentButStaysCached) {
  m_directory.loggedIn = {{"ann", "CORP"}, {"bob", "CORP"}};
  ActiveDirectoryCache::RefreshCache();
  m_directory.loggedIn = {{"bob", "CORP"}};
  // Moves past the thirty-second interval. Without it the second pass would keep the first list,
  // and ann would still be current.
  m_now = Instant(m_now.Microseconds() + 60'000'000);
  ActiveDirectoryCache::RefreshCache();
  std::vector<LoggedInUser> const current = ActiveDirectoryCache::CurrentLoggedInUsers();
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].name, "bob");
  // Two records are within the limit of 3, so nothing forces ann out: logging off alone does not
  // remove a record.
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"ann", "bob"}));
  ActiveDirectoryLocalUser const* const ann =
      ActiveDirectoryCache::GetActiveDirectoryLocalUserCache("ann", "CORP");
  ASSERT_NE(ann, nullptr);
  EXPECT_FALSE(ActiveDirectoryCache::IsLoggedIn(*ann));
}

TEST_F(ActiveDirectoryCacheTest, TheIndexOfTheRecordCountGivesNull) {
  StoreUser("ann", 10);
  StoreUser("bob", 20);
  ActiveDirectoryCache::RefreshCache();
  ASSERT_EQ(ActiveDirectoryCache::CachedUserCount(), 2u);
  // Asked through the context, which must answer as the cache does. With two records, 1 is the
  // last valid index; the count itself and anything above it give null.
  EXPECT_NE(m_context.GetActiveDirectoryLocalUserCacheIndex(1), nullptr);
  EXPECT_EQ(m_context.GetActiveDirectoryLocalUserCacheIndex(2), nullptr);
  EXPECT_EQ(m_context.GetActiveDirectoryLocalUserCacheIndex(3), nullptr);
}

TEST_F(ActiveDirectoryCacheTest, LoadingDropsUnreadableFilesAndRewritesTheRestUnderTheirRecordsNames) {
  fs::create_directories(Folder());
  // The fake refuses a record whose first line is "bad", so this file stands for one that cannot
  // be read.
  std::ofstream(Folder() / "ADObjectUser_broken.xml") << "bad\n";
  // Written by hand under a name the record would not give.
  std::ofstream(Folder() / "ADObjectUser_old.xml") << "ann\nCORP\n10";
  ActiveDirectoryCache::RefreshCache();
  EXPECT_FALSE(fs::exists(Folder() / "ADObjectUser_broken.xml"));
  EXPECT_FALSE(fs::exists(Folder() / "ADObjectUser_old.xml"));
  // The name now comes from the record's domain and name, not from the file it was read from. The
  // sample is still 10: rewriting a file does not count as sampling the user.
  EXPECT_EQ(ReadAll(UserFile("CORP", "ann")), "ann\nCORP\n10");
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"ann"});
}

// Loading rewrites every user file; the file read must outlive a write that fails (or a crash
// before it is done), and a file that already has its record's name is never removed.
TEST_F(ActiveDirectoryCacheTest, LoadingKeepsAUserFileWhoseRewriteFails) {
  fs::create_directories(Folder());
  std::ofstream(Folder() / "ADObjectUser_old.xml") << "ann\nCORP\n10";
  StoreUser("bob", 20);
  m_directory.failUserSaves = true;
  ActiveDirectoryCache::LoadUserCache();
  // Both records are in memory although neither could be written, so a failed save costs no user.
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_EQ(ReadAll(Folder() / "ADObjectUser_old.xml"), "ann\nCORP\n10");
  // For bob the file read and the file to be written are the same. Removing the source after
  // loading, as is done for a misnamed file, would delete his only copy.
  EXPECT_EQ(ReadAll(UserFile("CORP", "bob")), "bob\nCORP\n20");

  m_directory.failUserSaves = false;
  // Needed because user files are loaded only once; without it the second load would find nothing
  // to do and the misnamed file would stay.
  ResetCache();
  ActiveDirectoryCache::LoadUserCache();
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_FALSE(fs::exists(Folder() / "ADObjectUser_old.xml"));
  EXPECT_EQ(ReadAll(UserFile("CORP", "ann")), "ann\nCORP\n10");
  EXPECT_EQ(ReadAll(UserFile("CORP", "bob")), "bob\nCORP\n20");
}

// With the cache files as the agent's directory service reads them: a user file another
// version of the agent wrote, or one without a version, names nobody; it goes like a file that
// cannot be read, and no user without name or domain is loaded or written back.
TEST_F(ActiveDirectoryCacheTest, LoadingDropsUserFilesOfAnotherVersion) {
  NotBoundDirectory queries("office-mac$");
  LinuxDirectoryService service(
      queries, [] { return Instant(1); }, [] { return std::vector<std::string>{}; });
  InstallDirectoryService(&service);
  fs::create_directories(Folder());
  // The three files differ in their version element as well as in the name: 2.0, 1.0 and none.
  // Only the 2.0 file may produce a record. They are XML because the agent's own service reads
  // them here, not the fake.
  std::ofstream(UserFile("CORP", "ann")) << "<User><Version>2.0</Version><Name>ann</Name><Domain>CORP</Domain></User>";
  std::ofstream(UserFile("CORP", "old")) << "<User><Version>1.0</Version><Name>old</Name><Domain>CORP</Domain></User>";
  std::ofstream(UserFile("CORP", "none")) << "<User><Name>none</Name><Domain>CORP</Domain></User>";
  ActiveDirectoryCache::LoadUserCache();
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"ann"});
  std::vector<std::string> files;
  // Lists the whole folder, which shows more than checking the two dropped names. A record with
  // neither name nor domain would have been saved as "ADObjectUser__.xml" and would appear here.
  // With one expected entry the order of the listing does not matter.
  for (fs::directory_entry const& entry : fs::directory_iterator(Folder()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"ADObjectUser_CORP_ann.xml"});
}

TEST_F(ActiveDirectoryCacheTest, TheUserFilesAreReadOnlyOnce) {
  StoreUser("ann", 10);
  ActiveDirectoryCache::RefreshCache();
  // Stored after the first pass has loaded the folder, so bob stays unknown until the cache is
  // reset.
  StoreUser("bob", 20);
  m_now = Instant(m_now.Microseconds() + 60'000'000);
  ActiveDirectoryCache::RefreshCache();
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"ann"});
}

TEST_F(ActiveDirectoryCacheTest, TheComputerFileIsReadOnceAndIsDueAtOnce) {
  fs::create_directories(Folder());
  std::ofstream(Folder() / "ADObjectLocalComputer.xml") << "host\nCORP\n77";
  ActiveDirectoryCache::LoadComputerCache();
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().name, "host");
  // The file holds sample 77, but the loaded record has zero. The cached details can be used at
  // once while the record still counts as due for a refresh.
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().lastSample, Instant(0));
  // A changed name in the file makes a second read visible; the record must keep "host".
  std::ofstream(Folder() / "ADObjectLocalComputer.xml") << "other\nCORP\n77";
  ActiveDirectoryCache::LoadComputerCache();
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().name, "host");
}

TEST_F(ActiveDirectoryCacheTest, WithoutAComputerFileTheRecordIsToBeFetched) {
  ActiveDirectoryCache::LoadComputerCache();
  EXPECT_EQ(ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().cacheState, 1u);
}

TEST_F(ActiveDirectoryCacheTest, UserFileNamesStayOneComponentInsideTheCacheFolder) {
  struct Case {
    std::string domain;
    std::string name;
    char const* file;
  };
  // A slash, a percent sign, a zero byte and a leading dot become percent codes; other dots stay.
  // So "../x" gives "%2E.%2Fx", where only the first dot and the slash change, and "50%" gives
  // "50%25", which keeps a literal percent sign distinct from an escape. The string with the zero
  // byte needs its length given, or it would end after the "n".
  Case const cases[] = {
      {"CORP", "ann", "ADObjectUser_CORP_ann.xml"},
      {"a/b", "../x", "ADObjectUser_a%2Fb_%2E.%2Fx.xml"},
      {"..", ".", "ADObjectUser_%2E._%2E.xml"},
      {"", "50%", "ADObjectUser__50%25.xml"},
      {"d", std::string("n\0ul", 4), "ADObjectUser_d_n%00ul.xml"},
      {"x.y", "a.", "ADObjectUser_x.y_a..xml"},
  };
  for (Case const& c : cases) {
    ActiveDirectoryLocalUser user;
    user.domain = c.domain;
    user.name = c.name;
    FileLocation const file = m_context.GetActiveDirectoryUserCacheLocation(user);
    // The parent must be the cache folder itself. A slash that got through would put the file in a
    // subfolder or above it.
    EXPECT_EQ(fs::path(PathOf(file)).parent_path(), Folder()) << c.file;
    EXPECT_EQ(fs::path(PathOf(file)).filename().string(), c.file);
  }
}

TEST_F(ActiveDirectoryCacheTest, LocationsAreEmptyWhenTheFolderCannotBeMade) {
  // A plain file under the folder's name makes it impossible to create the folder. This works
  // because neither SetUp nor ResetCache creates ADCache.
  std::ofstream(m_global / "ADCache") << "a file where the folder belongs";
  EXPECT_TRUE(m_context.GetActiveDirectoryCacheFolder().empty());
  EXPECT_TRUE(m_context.GetActiveDirectoryLocalComputerCacheLocation().empty());
  EXPECT_TRUE(m_context.GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser()).empty());
  // The prefix is plain text and does not depend on the folder, so it stays available when every
  // location is empty.
  EXPECT_EQ(m_context.GetActiveDirectoryUserCachePrefix(), "ADObjectUser_");
  EXPECT_NO_THROW(ActiveDirectoryCache::RefreshCache());
}

TEST_F(ActiveDirectoryCacheTest, WithoutADirectoryServiceAStepEndsQuietly) {
  InstallDirectoryService(nullptr);
  EXPECT_NO_THROW(ActiveDirectoryCache::RefreshCache());
  EXPECT_FALSE(ActiveDirectoryCache::ADUserPropertiesEnabled());
  // Asked directly, the platform call throws. The pass above must therefore keep this exception
  // from reaching its caller.
  EXPECT_THROW(MacintoshPlatform::GetLoggedInUsers(), DirectoryServiceUnavailable);
}

TEST_F(ActiveDirectoryCacheTest, TheServiceLoopsCacheRefreshListRunsTheCache) {
  std::vector<MainLoopCacheRefresh::Function> const& functions = MainLoopCacheRefresh::Functions();
  // The test does not call RefreshCache itself. The refreshed computer and ann's record can only
  // come from a function that is already in this list.
  ASSERT_FALSE(functions.empty());
  m_directory.loggedIn = {{"ann", "CORP"}};
  MainLoopCacheRefresh::RefreshAll();
  EXPECT_EQ(m_directory.computerRefreshes, 1);
  EXPECT_EQ(CachedNames(), std::vector<std::string>{"ann"});
}

TEST(DirectoryNames, MatchIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(SameDirectoryName("Ann", "aNN"));
  EXPECT_TRUE(SameDirectoryName("", ""));
  EXPECT_FALSE(SameDirectoryName("", "a"));
  EXPECT_FALSE(SameDirectoryName("ann", "anne"));
  // These are the UTF-8 forms of a capital and a small A with umlaut. Their second bytes, 84 and
  // A4, differ by hex 20 just as ASCII letter cases do, so folding bytes without a range check
  // would wrongly match them.
  EXPECT_FALSE(SameDirectoryName("\xC3\x84", "\xC3\xA4"));
}

TEST(StopRequest, IsFalseUntilASourceIsInstalled) {
  ClientActiveDirectoryInspectorContext const context;
  EXPECT_FALSE(context.GetStopRequest());
  // The plus sign turns the lambda into a plain function pointer. The source is shared by all
  // contexts and outlives this test, so the earlier one is kept and put back at the end.
  auto const before = ClientActiveDirectoryInspectorContext::SetStopRequestSource(+[] { return true; });
  EXPECT_TRUE(context.GetStopRequest());
  ClientActiveDirectoryInspectorContext::SetStopRequestSource(before);
}

}  // namespace active_directory_cache_test
