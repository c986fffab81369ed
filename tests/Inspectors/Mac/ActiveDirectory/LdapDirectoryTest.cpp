#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/ActiveDirectory/LdapDirectory.h"
#include "Inspectors/Mac/ActiveDirectory/LinuxDirectoryService.h"
#include "Platform/Sessions/SessionInfo.h"
#include "tests/Inspectors/Mac/ActiveDirectory/FakeDirectoryContext.h"
#include "tests/Inspectors/Mac/ActiveDirectory/TraceSetting.h"
#include "tests/TestRoot.h"

namespace ldap_directory_test {

// objectSid S-1-5-21-1-2-3-1105 in its binary form, base64.
constexpr char kSalesSid[] = "AQUAAAAAAAUVAAAAAQAAAAIAAAADAAAAUQQAAA==";

// A fixture root whose "usr/bin/ldapsearch" is the test-built fake.
class LdapDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-ldap-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_root = folder;
    std::filesystem::create_directories(m_root + "/usr/bin");
    std::filesystem::copy_file(ZLN_FAKE_LDAPSEARCH, m_root + "/usr/bin/ldapsearch");
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  void WriteDirectory(std::string const& text) const {
    std::ofstream(m_root + "/ldap-directory.txt", std::ios::trunc) << text;
  }
  void WriteFile(std::string const& relative, std::string const& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_root + relative).parent_path());
    std::ofstream(m_root + relative, std::ios::trunc) << text;
  }
  std::vector<std::vector<std::string>> Searches() const {
    std::ifstream in(m_root + "/ldap-arguments");
    std::vector<std::vector<std::string>> searches(1);
    for (std::string line; std::getline(in, line);) {
      if (line == "--")
        searches.emplace_back();
      else
        searches.back().push_back(line);
    }
    searches.pop_back();
    return searches;
  }
  static DirectoryBinding Corp() {
    DirectoryBinding binding;
    binding.bound = true;
    binding.domain = "corp.example.com";
    binding.netbiosName = "CORP";
    return binding;
  }

  std::string m_root;
};

TEST_F(LdapDirectoryTest, ComputerIsAskedByItsAccountName) {
  WriteDirectory(
      "#filter (&(objectClass=computer)(sAMAccountName=office-mac$))\n"
      "dn: CN=OFFICE-MAC,CN=Computers,DC=corp,DC=example,DC=com\n"
      "objectCategory: CN=Computer,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com\n"
      "distinguishedName: CN=OFFICE-MAC,CN=Computers,DC=corp,DC=example,DC=com\n\n");
  LdapDirectory directory(Corp(), AccountNameOfHost("Office-Mac"));
  std::string domain, dn, error;
  EXPECT_TRUE(directory.GetLocalComputerDistinguishedName(domain, dn, error));
  EXPECT_EQ(domain, "corp.example.com");
  EXPECT_EQ(dn, "CN=OFFICE-MAC,CN=Computers,DC=corp,DC=example,DC=com");
  EXPECT_EQ(error, "");
  std::vector<std::vector<std::string>> const searches = Searches();
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches[0],
            (std::vector<std::string>{"-LLL", "-o", "ldif-wrap=no", "-Q", "-Y", "GSSAPI", "-H",
                                      "ldap://corp.example.com", "-b", "DC=corp,DC=example,DC=com",
                                      "(&(objectClass=computer)(sAMAccountName=office-mac$))",
                                      "objectCategory", "distinguishedName", "memberOf", "objectSid",
                                      "env KRB5_CLIENT_KTNAME=/etc/krb5.keytab", "env KRB5CCNAME=MEMORY:"}));
}

TEST_F(LdapDirectoryTest, UserGroupsExpandThroughNestedGroups) {
  WriteDirectory(
      "#filter (&(objectClass=user)(sAMAccountName=alice))\n"
      "dn: CN=alice,DC=corp\n"
      "memberOf: CN=A,DC=corp\n"
      "memberOf: CN=B,DC=corp\n"
      "memberOf: CN=D,DC=corp\n\n"
      "#filter (&(objectClass=group)(cn=A))\n"
      "dn: CN=A,DC=corp\nmemberOf: CN=B,DC=corp\n\n"
      "#filter (&(objectClass=group)(cn=B))\n"
      "dn: CN=B,DC=corp\nmemberOf: CN=C,DC=corp\n\n"
      "#filter (&(objectClass=group)(cn=C))\n"
      "dn: CN=C,DC=corp\n\n"
      "#filter (&(objectClass=group)(cn=D))\n"
      "dn: CN=D,DC=corp\nmemberOf: CN=Sales\\, EU,DC=corp\n\n"
      "#filter (&(objectClass=group)(cn=Sales, EU))\n"
      "dn: CN=Sales\\, EU,DC=corp\nobjectSid:: " +
      std::string(kSalesSid) + "\n\n");
  LdapDirectory directory(Corp(), "office-mac$");
  FakeDirectoryContext context;
  std::vector<ActiveDirectoryGroup> groups;
  std::string error;
  ASSERT_TRUE(directory.GetLocalUserGroups(context, "alice", "corp.example.com", groups, error));
  std::vector<std::string> names;
  for (ActiveDirectoryGroup const& group : groups) names.push_back(group.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "Sales, EU"}));
  EXPECT_EQ(groups.back().distinguishedName, "CN=Sales\\, EU,DC=corp");
  EXPECT_EQ(groups.back().sid, "S-1-5-21-1-2-3-1105");
}

TEST_F(LdapDirectoryTest, FilterValuesCannotWidenTheSearch) {
  WriteDirectory(
      "#filter (&(objectClass=user)(sAMAccountName=*)(cn=*))\n"
      "dn: CN=everyone,DC=corp\n\n");
  LdapDirectory directory(Corp(), "office-mac$");
  EXPECT_FALSE(directory.Fetch(DirectoryRecordKind::User, "*)(cn=*").has_value());
  std::vector<std::vector<std::string>> const searches = Searches();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].at(10), "(&(objectClass=user)(sAMAccountName=\\2a\\29\\28cn=\\2a))");
}

TEST_F(LdapDirectoryTest, OutputPastTheCapIsAFailure) {
  WriteFile("/ldap-flood", "5");
  LdapDirectory directory(Corp(), "office-mac$");
  EXPECT_THROW(directory.Fetch(DirectoryRecordKind::User, "alice"), DirectoryQueryFailed);
}

TEST_F(LdapDirectoryTest, MissingToolIsAFailureAndUnboundAsksNothing) {
  std::filesystem::remove(m_root + "/usr/bin/ldapsearch");
  LdapDirectory directory(Corp(), "office-mac$");
  EXPECT_THROW(directory.Fetch(DirectoryRecordKind::User, "alice"), DirectoryQueryFailed);
  LdapDirectory unbound(DirectoryBinding(), "office-mac$");
  EXPECT_FALSE(unbound.Fetch(DirectoryRecordKind::User, "alice").has_value());
  EXPECT_FALSE(unbound.IsBound());
}

TEST_F(LdapDirectoryTest, BindingComesFromTheSystemRoot) {
  EXPECT_FALSE(ReadSystemDirectoryBinding().bound);
  WriteFile("/etc/sssd/sssd.conf", "[domain/corp.example.com]\nid_provider = ad\n");
  DirectoryBinding const binding = ReadSystemDirectoryBinding();
  EXPECT_TRUE(binding.bound);
  EXPECT_EQ(binding.domain, "corp.example.com");
}

TEST_F(LdapDirectoryTest, SystemServiceFollowsTheBinding) {
  DirectoryService* const before = InstallSystemDirectoryService();
  EXPECT_FALSE(TheDirectoryService().IsDomainComputer());
  WriteFile("/etc/samba/smb.conf", "[global]\nsecurity = ads\nrealm = CORP.EXAMPLE.COM\n");
  InstallSystemDirectoryService();
  EXPECT_TRUE(TheDirectoryService().IsDomainComputer());
  InstallDirectoryService(before);
}

TEST_F(LdapDirectoryTest, TheSystemServiceAsksForThisMachinesAccount) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  WriteFile("/etc/sssd/sssd.conf", "[domain/corp.example.com]\nid_provider = ad\n");
  DirectoryService* const before = InstallSystemDirectoryService();
  zln_test::TestRoot const folderRoot("zln-adsystem");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  FakeDirectoryContext context;
  context.folder = folder;
  ActiveDirectoryLocalComputer computer;
  computer.cacheState = kCacheRequested;
  TheDirectoryService().Refresh(computer, context, Instant(2000000000LL * 1000000));
  InstallDirectoryService(before);
  std::filesystem::remove_all(folder);
  std::vector<std::vector<std::string>> const searches = Searches();
  ASSERT_FALSE(searches.empty());
  std::string const filter = "(&(objectClass=computer)(sAMAccountName=" + AccountNameOfHost(host) + "))";
  EXPECT_NE(std::find(searches[0].begin(), searches[0].end(), filter), searches[0].end());
}

TEST(LdifTest, ReadsEntriesAndDecodesBase64) {
  std::vector<DirectoryRecord> const records = ReadLdif(
      "# comment\n"
      "dn: CN=A,DC=corp\r\n"
      "objectCategory: CN=Group,DC=corp\n"
      "memberOf: CN=B,DC=corp\n"
      "objectSid:: " +
      std::string(kSalesSid) +
      "\n"
      "\n"
      "dn:: Q049w6ksREM9Y29ycA==\n"
      "objectSid:: AQ==\n"
      "memberOf:: !!!\n"
      "\n"
      "memberOf: CN=orphan\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].distinguishedName, "CN=A,DC=corp");
  EXPECT_EQ(records[0].category, "CN=Group,DC=corp");
  EXPECT_EQ(records[0].memberOf, (std::vector<std::string>{"CN=B,DC=corp"}));
  EXPECT_EQ(records[0].sid, "S-1-5-21-1-2-3-1105");
  EXPECT_EQ(records[1].distinguishedName, "CN=\xc3\xa9,DC=corp");
  EXPECT_EQ(records[1].sid, "");
  // A plain value is taken only as identifier text.
  std::vector<DirectoryRecord> const plain =
      ReadLdif("dn: CN=A,DC=corp\nobjectSid:]: AQEAAAAAAAUgAAAA\n\ndn: CN=B,DC=corp\nobjectSid: S-1-5-32\n");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].sid, "");
  EXPECT_EQ(plain[1].sid, "S-1-5-32");
  EXPECT_TRUE(records[1].memberOf.empty());
}

TEST(LinuxDirectoryServiceTest, LoginNamesSplitIntoNameAndDomain) {
  NotBoundDirectory directory("office-mac$");
  LinuxDirectoryService service(
      directory, [] { return Instant(0); },
      [] {
        return std::vector<std::string>{"alice@corp.example.com", "bob"};
      });
  std::vector<LoggedInUser> const users = service.GetLoggedInUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "alice");
  EXPECT_EQ(users[0].domain, "corp.example.com");
  EXPECT_EQ(users[1].name, "bob");
  EXPECT_EQ(users[1].domain, "");
  EXPECT_FALSE(service.IsDomainComputer());
}

TEST(LinuxDirectoryServiceTest, RefreshSavesAndReadsBackTheCacheFile) {
  zln_test::TestRoot const folderRoot("zln-adcache");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  NotBoundDirectory directory("office-mac$");
  LinuxDirectoryService service(
      directory, [] { return Instant(1700000000LL * 1000000); }, [] { return std::vector<std::string>{}; });
  FakeDirectoryContext context;
  context.folder = folder;
  ActiveDirectoryLocalComputer computer;
  Instant const now(2000000000LL * 1000000);
  EXPECT_FALSE(service.Refresh(computer, context, now));
  EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/computer.xml"));
  computer.cacheState = kCacheRequested;
  ASSERT_TRUE(service.Refresh(computer, context, now));
  ActiveDirectoryLocalComputer const read =
      service.ReadComputer(FileLocation(UTF8Ref(std::string(folder) + "/computer.xml")));
  EXPECT_EQ(read.cacheState, kCacheCurrent);
  EXPECT_EQ(read.lastSample, Instant(1700000000LL * 1000000));
  EXPECT_EQ(read.errorMessage, "The specified domain either does not exist or could not be contacted.");
  ActiveDirectoryLocalUser user;
  user.name = "bob";
  ASSERT_TRUE(service.Refresh(user, context, Instant(1)));
  ActiveDirectoryLocalUser const readUser =
      service.ReadUser(FileLocation(UTF8Ref(std::string(folder) + "/user-bob.xml")));
  EXPECT_EQ(readUser.name, "bob");
  EXPECT_EQ(readUser.refreshState, kRefreshValid);
  std::filesystem::remove_all(folder);
}

// A cached user file that does not read as a user of this version is refused like one that
// cannot be read at all, so that the cache drops it.
TEST(LinuxDirectoryServiceTest, AUserFileOfAnotherVersionIsNotReadAsAUser) {
  zln_test::TestRoot const folderRoot("zln-adcache");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  NotBoundDirectory directory("office-mac$");
  LinuxDirectoryService service(
      directory, [] { return Instant(1); }, [] { return std::vector<std::string>{}; });
  std::string const path = std::string(folder) + "/user-alice.xml";
  std::ofstream(path) << "<User><Version>1.0</Version><Name>alice</Name><Domain>corp</Domain></User>";
  EXPECT_ANY_THROW(service.ReadUser(FileLocation(UTF8Ref(path))));
  std::filesystem::remove_all(folder);
}

TEST(LinuxDirectoryServiceTest, ARefreshTracesItsRunAndItsCompletion) {
  trace_setting::TraceSetting setting;
  std::string const trace = setting.Folder() + "/trace.log";
  setting.Set(trace);
  NotBoundDirectory directory("office-mac$");
  LinuxDirectoryService service(
      directory, [] { return Instant(1); }, [] { return std::vector<std::string>{}; });
  FakeDirectoryContext context;
  context.folder = setting.Folder();
  ActiveDirectoryLocalComputer computer;
  Instant const aDayLater(86400LL * 1000000 + 1);
  EXPECT_FALSE(service.Refresh(computer, context, aDayLater));  // not requested: no run
  computer.cacheState = kCacheRequested;
  ASSERT_TRUE(service.Refresh(computer, context, aDayLater));
  ActiveDirectoryLocalUser user;
  user.name = "bob";
  ASSERT_TRUE(service.Refresh(user, context, Instant(2)));
  context.stopAtCheck = 1;
  user.refreshState = kRefreshUnknown;
  EXPECT_FALSE(service.Refresh(user, context, Instant(3)));  // stopped: run, not completed
  std::ifstream in(trace);
  std::vector<std::string> tails;
  for (std::string line; std::getline(in, line);) tails.push_back(line.substr(line.find(" -- ") + 4));
  EXPECT_EQ(tails, (std::vector<std::string>{"Refresh running ...", "Refresh ... completed ",
                                             "Refresh running ... ", "Refresh ... completed ",
                                             "Refresh running ... "}));
}

TEST(LinuxDirectoryServiceTest, LoginsComeFromTheSessionListAndNoListIsNoLogin) {
  zln_test::TestRoot const folderRoot("zln-adsessions");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  SessionInfo::Shutdown();
  SystemRoot::Reset(folder);  // neither logind's sessions nor login records
  EXPECT_EQ(SystemSessionNames(), std::vector<std::string>());
  std::filesystem::create_directories(std::string(folder) + "/run/systemd/sessions");
  std::ofstream(std::string(folder) + "/run/systemd/sessions/3")
      << "UID=1000\nUSER=alice@corp.example.com\nSTATE=active\n";
  EXPECT_EQ(SystemSessionNames(), (std::vector<std::string>{"alice@corp.example.com"}));
  SessionInfo::Shutdown();
  SystemRoot::Reset("");
  std::filesystem::remove_all(folder);
}

}  // namespace ldap_directory_test
