#include <gtest/gtest.h>

#include <map>

#include "Inspectors/Mac/ActiveDirectory/DirectoryQueries.h"
#include "Inspectors/Mac/ActiveDirectory/RecordRefresh.h"
#include "tests/Inspectors/Mac/ActiveDirectory/FakeDirectoryContext.h"

namespace record_refresh_test {

constexpr std::int64_t kSecond = 1000000;
Instant At(std::int64_t seconds) { return Instant(seconds * kSecond); }

// A bound directory held in memory: records by kind and name, and a count of fetches.
class MemoryDirectory final : public DirectoryQueries {
 public:
  std::map<std::pair<DirectoryRecordKind, std::string>, DirectoryRecord> records;
  int fetches = 0;
  bool failGroups = false;

  bool IsBound() override { return true; }
  std::string NodeName() override { return "/Active Directory/CORP/corp.example.com"; }
  std::string AccountName() override { return "office-mac$"; }
  std::optional<DirectoryRecord> Fetch(DirectoryRecordKind kind, std::string_view name) override {
    ++fetches;
    if (failGroups && kind == DirectoryRecordKind::Group) throw DirectoryQueryFailed("down");
    auto const found = records.find({kind, std::string(name)});
    if (found == records.end()) return std::nullopt;
    return found->second;
  }
};

TEST(RecordRefreshTest, DueRules) {
  struct Case {
    char const* what;
    bool user;
    std::uint32_t cacheState;
    std::uint32_t refreshState;
    bool hasDN;
    std::uint32_t errors;
    std::uint32_t interval;
    std::int64_t elapsed;
    bool due;
  } const cases[] = {
      {"computer not requested, however old", false, kCacheNotRequested, 0, true, 0, 60, 1000000, false},
      {"computer current, interval reached", false, kCacheCurrent, 0, true, 0, 3600, 3600, true},
      {"computer current, before interval", false, kCacheCurrent, 0, true, 0, 3600, 3599, false},
      {"user unknown, just sampled", true, kCacheCurrent, kRefreshUnknown, true, 0, 86400, 0, true},
      {"user never interval", true, kCacheCurrent, kRefreshValid, true, 0, kNeverRefresh, 1000000000, false},
      {"user failed, never interval", true, kCacheCurrent, kRefreshFailed, false, 9, kNeverRefresh,
       1000000000, false},
      {"3 failures, day interval, 600 s", false, kCacheRequested, 0, false, 3, 86400, 600, true},
      {"3 failures, day interval, 599 s", false, kCacheRequested, 0, false, 3, 86400, 599, false},
      {"5 failures, day interval, 600 s", true, kCacheCurrent, kRefreshFailed, false, 5, 86400, 600, true},
      {"6 failures, 2 h interval, 3599 s", false, kCacheCurrent, 0, false, 6, 7200, 3599, false},
      {"6 failures, 2 h interval, 3600 s", false, kCacheCurrent, 0, false, 6, 7200, 3600, true},
      {"6 failures, 5 min interval, 599 s", false, kCacheCurrent, 0, false, 6, 300, 599, false},
      {"6 failures, 5 min interval, 600 s", false, kCacheCurrent, 0, false, 6, 300, 600, true},
      {"failures with a DN follow the interval", false, kCacheCurrent, 0, true, 3, 86400, 600, false},
  };
  for (Case const& c : cases) {
    Instant const now = At(2000000000);
    if (c.user) {
      ActiveDirectoryLocalUser user;
      user.cacheState = c.cacheState;
      user.refreshState = c.refreshState;
      if (c.hasDN) user.distinguishedName = "CN=alice";
      user.errorCount = c.errors;
      user.lastSample = now - TimeInterval(c.elapsed * kSecond);
      EXPECT_EQ(IsUserDue(user, c.interval, now), c.due) << c.what;
    } else {
      ActiveDirectoryLocalComputer computer;
      computer.cacheState = c.cacheState;
      if (c.hasDN) computer.distinguishedName = "CN=office-mac";
      computer.errorCount = c.errors;
      computer.lastSample = now - TimeInterval(c.elapsed * kSecond);
      EXPECT_EQ(IsComputerDue(computer, c.interval, now), c.due) << c.what;
    }
  }
}

TEST(RecordRefreshTest, ComputerDeviceIdletsTheIntervalRule) {
  ActiveDirectoryLocalComputer computer;
  computer.cacheState = kCacheCurrent;
  computer.deviceId = "device";
  computer.errorCount = 3;
  computer.lastSample = At(1000);
  EXPECT_FALSE(IsComputerDue(computer, 86400, At(1000 + 600)));
}

TEST(RecordRefreshTest, UnboundComputerCompletesWithoutErrors) {
  for (bool userProperties : {true, false}) {
    NotBoundDirectory directory("office-mac$");
    FakeDirectoryContext context;
    context.userProperties = userProperties;
    ActiveDirectoryLocalComputer computer;
    computer.cacheState = kCacheRequested;
    computer.errorCount = 2;
    ASSERT_TRUE(RefreshComputerRecord(computer, context, directory, At(100000), At(5)));
    EXPECT_EQ(computer.errorCount, 0u);
    EXPECT_EQ(computer.cacheState, kCacheCurrent);
    EXPECT_EQ(computer.lastSample, At(5));
    EXPECT_EQ(computer.distinguishedName, "");
    EXPECT_EQ(computer.domain, "");
    EXPECT_EQ(computer.errorMessage, "The specified domain either does not exist or could not be contacted.");
    EXPECT_EQ(computer.groupsErrorMessage, userProperties ? "No DN available to fetch groups" : "Disabled");
    EXPECT_EQ(computer.azureErrorMessage, "Active Directory is not supported on this platform");
  }
}

TEST(RecordRefreshTest, UserWithoutDomainIsFinal) {
  NotBoundDirectory directory("office-mac$");
  FakeDirectoryContext context;
  ActiveDirectoryLocalUser user;
  user.name = "bob";
  ASSERT_TRUE(RefreshUserRecord(user, context, directory, At(10), At(10)));
  EXPECT_EQ(user.refreshState, kRefreshValid);
  EXPECT_EQ(user.errorCount, 0u);
  EXPECT_EQ(user.errorMessage, "The specified user has no Active Directory information available");
  EXPECT_EQ(user.groupsErrorMessage, "No DN available to fetch groups");
}

TEST(RecordRefreshTest, DomainUserOnUnboundComputerFails) {
  NotBoundDirectory directory("office-mac$");
  FakeDirectoryContext context;
  ActiveDirectoryLocalUser user;
  user.name = "alice";
  user.domain = "corp.example.com";
  ASSERT_TRUE(RefreshUserRecord(user, context, directory, At(10), At(10)));
  EXPECT_EQ(user.refreshState, kRefreshFailed);
  EXPECT_EQ(user.errorCount, 1u);
  EXPECT_EQ(user.errorMessage, "The specified domain either does not exist or could not be contacted.");
}

TEST(RecordRefreshTest, BoundComputerLearnsDomainDnAndGroups) {
  MemoryDirectory directory;
  directory.records[{DirectoryRecordKind::Computer, "office-mac$"}] = {
      "CN=OFFICE-MAC,CN=Computers,DC=corp,DC=example,DC=com",
      "CN=Computer,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com",
      {"CN=Macs,OU=Groups,DC=corp,DC=example,DC=com"},
      ""};
  directory.records[{DirectoryRecordKind::Group, "Macs"}] = {"CN=Macs", "", {}, "S-1-5-21-1-2-3-1105"};
  FakeDirectoryContext context;
  ActiveDirectoryLocalComputer computer;
  computer.cacheState = kCacheRequested;
  computer.errorCount = 4;
  ASSERT_TRUE(RefreshComputerRecord(computer, context, directory, At(100000), At(7)));
  EXPECT_EQ(computer.domain, "corp.example.com");
  EXPECT_EQ(computer.distinguishedName, "CN=OFFICE-MAC,CN=Computers,DC=corp,DC=example,DC=com");
  ASSERT_EQ(computer.groups.size(), 1u);
  EXPECT_EQ(computer.groups[0].name, "Macs");
  EXPECT_EQ(computer.groups[0].sid, "S-1-5-21-1-2-3-1105");
  EXPECT_EQ(computer.errorCount, 0u);
  EXPECT_EQ(computer.errorMessage, "");
  EXPECT_EQ(computer.groupsErrorMessage, "");
  EXPECT_GE(context.balances, 1);
}

TEST(RecordRefreshTest, StopRequestAndGroupFailureLeaveTheRecordUnfinished) {
  MemoryDirectory directory;
  directory.records[{DirectoryRecordKind::User, "alice"}] = {"CN=alice,DC=corp", "", {"CN=A,DC=corp"}, ""};
  for (int stopAt : {1, 2}) {
    FakeDirectoryContext context;
    context.stopAtCheck = stopAt;
    ActiveDirectoryLocalUser user;
    user.name = "alice";
    user.domain = "corp";
    EXPECT_FALSE(RefreshUserRecord(user, context, directory, At(10), At(10)));
    EXPECT_EQ(user.distinguishedName, "CN=alice,DC=corp");
    EXPECT_EQ(user.cacheState, kCacheNotRequested);
    EXPECT_EQ(user.errorCount, 0u);
    EXPECT_EQ(user.refreshState, kRefreshUnknown);
  }
  directory.failGroups = true;
  FakeDirectoryContext context;
  ActiveDirectoryLocalUser user;
  user.name = "alice";
  user.domain = "corp";
  EXPECT_THROW(RefreshUserRecord(user, context, directory, At(10), At(10)), DirectoryQueryFailed);
  EXPECT_EQ(user.cacheState, kCacheNotRequested);
}

TEST(RecordRefreshTest, NestedGroupsAreListedOnceInDepthFirstOrder) {
  MemoryDirectory directory;
  directory.records[{DirectoryRecordKind::User, "alice"}] = {
      "CN=alice,DC=corp", "", {"CN=A,DC=corp", "CN=B,DC=corp", "CN=D,DC=corp"}, ""};
  directory.records[{DirectoryRecordKind::Group, "A"}] = {"CN=A,DC=corp", "", {"CN=B,DC=corp"}, "S-1-5-32-1"};
  directory.records[{DirectoryRecordKind::Group, "B"}] = {"CN=B,DC=corp", "", {"CN=C,DC=corp"}, ""};
  directory.records[{DirectoryRecordKind::Group, "C"}] = {"CN=C,DC=corp", "", {}, "S-1-5-32-3"};
  FakeDirectoryContext context;
  std::vector<ActiveDirectoryGroup> groups;
  std::string error;
  ASSERT_TRUE(directory.GetLocalUserGroups(context, "alice", "corp", groups, error));
  std::vector<std::string> names;
  for (ActiveDirectoryGroup const& group : groups) names.push_back(group.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(groups[0].sid, "S-1-5-32-1");
  EXPECT_EQ(groups[1].sid, "");
  EXPECT_EQ(groups[2].sid, "S-1-5-32-3");
  EXPECT_EQ(error, "");
}

TEST(RecordRefreshTest, AThousandNestedGroupsWithACycleCostOneLookupEach) {
  MemoryDirectory directory;
  constexpr int kGroups = 1000;
  auto dn = [](int i) { return "CN=G" + std::to_string(i) + ",DC=corp"; };
  directory.records[{DirectoryRecordKind::User, "alice"}] = {"CN=alice,DC=corp", "", {dn(0)}, ""};
  for (int i = 0; i < kGroups; ++i)
    directory.records[{DirectoryRecordKind::Group, "G" + std::to_string(i)}] = {
        dn(i), "", {dn((i + 1) % kGroups)}, ""};
  FakeDirectoryContext context;
  std::vector<ActiveDirectoryGroup> groups;
  std::string error;
  ASSERT_TRUE(directory.GetLocalUserGroups(context, "alice", "corp", groups, error));
  EXPECT_EQ(groups.size(), std::size_t(kGroups));
  EXPECT_EQ(directory.fetches, kGroups + 1);
  EXPECT_EQ(directory.LastExpansionLookups(), std::size_t(kGroups + 1));
}

TEST(RecordRefreshTest, IsDomainUserFallsBackToTheNodeName) {
  MemoryDirectory directory;
  directory.records[{DirectoryRecordKind::User, "alice"}] = {"CN=alice", "CN=Person,CN=Schema", {}, ""};
  directory.records[{DirectoryRecordKind::User, "carol"}] = {
      "CN=carol", "CN=Person,DC=corp,DC=example", {}, ""};
  std::string domain;
  EXPECT_TRUE(directory.IsDomainUser("alice", domain));
  EXPECT_EQ(domain, "corp.example.com");
  domain.clear();
  EXPECT_TRUE(directory.IsDomainUser("carol", domain));
  EXPECT_EQ(domain, "corp.example");
  domain.clear();
  EXPECT_FALSE(directory.IsDomainUser("nobody", domain));
}

}  // namespace record_refresh_test
