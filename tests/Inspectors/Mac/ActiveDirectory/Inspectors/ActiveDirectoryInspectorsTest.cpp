#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Platform/Sessions/SessionInfo.h"
#include "tests/Client/Evaluation/Questions/QuestionTestSupport.h"
#include "tests/Inspectors/Mac/ActiveDirectory/FakeDirectoryContext.h"

namespace active_directory_inspectors_test {

// The agent's context as far as these phrases go: an evaluation context offering the cache.
class AgentLikeContext : public InspectorContext, public FakeDirectoryContext {};

// Login sessions of the test's own, as the installed directory service lists them.
class SessionService final : public DirectoryService {
 public:
  std::vector<LoggedInUser> sessions;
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
  bool IsDomainComputer() override { return true; }
  std::vector<LoggedInUser> GetLoggedInUsers() override {
    if (noSessionList) throw MacintoshPlatform::MacUnableToGetSessionList();
    return sessions;
  }
  bool noSessionList = false;
};

ActiveDirectoryGroup Group(std::string name, std::string dn, std::string sid) {
  ActiveDirectoryGroup group;
  group.name = std::move(name);
  group.distinguishedName = std::move(dn);
  group.sid = std::move(sid);
  return group;
}

ActiveDirectoryLocalUser User(std::string name, std::string dn, std::vector<ActiveDirectoryGroup> groups) {
  ActiveDirectoryLocalUser user;
  user.name = std::move(name);
  user.domain = "corp.example.com";
  user.distinguishedName = std::move(dn);
  user.cacheState = kCacheCurrent;
  user.groups = std::move(groups);
  return user;
}

std::string Answers(InspectorContext const& context, std::string const& questions) {
  questions_test::AnswerOptions options;
  options.context = &context;
  return questions_test::AnswerFile(questions, options);
}

class ActiveDirectoryInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_before = InstallDirectoryService(&m_service);
    m_context.computer.cacheState = kCacheCurrent;
    m_context.computer.distinguishedName = "CN=OFFICE-MAC,DC=corp,DC=example,DC=com";
    m_context.computer.domain = "corp.example.com";
    m_context.computer.groupsErrorMessage = "";
    m_context.computer.groups = {Group("Macs", "CN=Macs,DC=corp", "S-1-5-21-1-2-3-1105"),
                                 Group("SidOnly", "", "S-1-5-32-544")};
    m_context.users = {User("nodn", "", {}), User("alice", "CN=alice,DC=corp",
                                                  {Group("Sales", "CN=Sales,DC=corp", "S-1-5-21-1-2-3-1106"),
                                                   Group("SidOnly", "", "S-1-5-32-545")})};
    m_service.sessions = {{"alice", "corp.example.com"}};
  }
  void TearDown() override { InstallDirectoryService(m_before); }

  SessionService m_service;
  DirectoryService* m_before = nullptr;
  AgentLikeContext m_context;
};

TEST_F(ActiveDirectoryInspectorsTest, PhrasesReadTheCachedRecords) {
  std::string const answers =
      "Q: dns domainname of local computer of active directory\n"
      "A: corp.example.com\n\n"
      "Q: names of groups of local computer of active directory\n"
      "A: Macs\n\n"
      "Q: distinguished name of group \"mACS\" of local computer of active directory\n"
      "A: CN=Macs,DC=corp\n\n"
      "Q: exists groups error message of local computer of active directory\n"
      "A: False\n\n"
      "Q: sample time of group \"Macs\" of local computer of active directory = \"Thu, 01 Jan 1970 00:00:00 "
      "+0000\" as time\n"
      "A: True\n\n"
      "Q: names of local users of active directory\n"
      "A: alice\n\n"
      "Q: exists name of local user \"nodn\" of active directory\n"
      "A: False\n\n"
      "Q: exists local user \"NODN\" of active directory\n"
      "A: True\n\n"
      "Q: names of groups of local user \"alice\" of active directory\n"
      "A: Sales\n"
      "A: SidOnly\n\n"
      "Q: exists group \"sales\" of local user \"alice\" of active directory\n"
      "A: False\n\n"
      "Q: name of group \"S-1-5-21-1-2-3-1106\" of local user \"alice\" of active directory\n"
      "A: Sales\n\n"
      "Q: name of group \"CN=Sales,DC=corp\" of local user \"alice\" of active directory\n"
      "A: Sales\n\n"
      "Q: distinguished name of logged on user \"ALICE\" of active directory\n"
      "A: CN=alice,DC=corp\n\n"
      "Q: names of logged on users of active directory\n"
      "A: alice\n\n"
      "Q: name of logged on group \"CN=Sales,DC=corp\" of active directory\n"
      "A: Sales\n\n"
      "Q: name of local group \"S-1-5-32-545\" of active directory\n"
      "A: SidOnly\n\n"
      "Q: exists sid of group \"Macs\" of local computer of active directory\n"
      "A: True\n\n";
  EXPECT_EQ(Answers(m_context, answers), answers);
}

TEST_F(ActiveDirectoryInspectorsTest, ARecordNotCurrentHasNoValueAndIsRequested) {
  m_context.computer.cacheState = kCacheNotRequested;
  std::string const answers =
      "Q: exists local computer of active directory\n"
      "A: False\n\n";
  EXPECT_EQ(Answers(m_context, answers), answers);
  EXPECT_EQ(m_context.computer.cacheState, kCacheRequested);
  EXPECT_EQ(m_context.computer.errorMessage, "Data pending request from server");
}

TEST_F(ActiveDirectoryInspectorsTest, AHostWithoutTheCacheHasNoInspectorContext) {
  InspectorContext const bare;
  std::string const answers =
      "Q: exists active directory\n"
      "A: True\n\n"
      "Q: exists local computer of active directory\n"
      "E: No inspector context.\n\n";
  EXPECT_EQ(Answers(bare, answers), answers);
}

TEST_F(ActiveDirectoryInspectorsTest, WithoutASessionListNobodyIsLoggedOn) {
  m_service.noSessionList = true;
  std::string const answers =
      "Q: exists logged on user \"alice\" of active directory\n"
      "A: False\n\n"
      "Q: number of logged on users of active directory\n"
      "A: 0\n\n"
      "Q: exists logged on group \"Sales\" of active directory\n"
      "A: False\n\n";
  EXPECT_EQ(Answers(m_context, answers), answers);
}

}  // namespace active_directory_inspectors_test
