/*
 * Pins down the XML in which computer and user records are cached. The writers are compared with
 * exact strings, the readers by the fields they fill, and a round trip joins the two. The
 * remaining tests give the readers damaged or foreign text. Depending on the text, the record is
 * reset, filled in part, or keeps what it had.
 */
#include <gtest/gtest.h>

#include "Inspectors/Mac/ActiveDirectory/CacheFiles.h"

namespace cache_files_test {

// Leaves the sample time at its default; an empty argument stands for a field without a value.
ActiveDirectoryGroup Group(std::string name, std::string dn, std::string sid) {
  ActiveDirectoryGroup group;
  group.name = std::move(name);
  group.distinguishedName = std::move(dn);
  group.sid = std::move(sid);
  return group;
}

// The order of the elements is part of the format. Empty fields are left out, so group B consists
// of its name alone.
TEST(CacheFilesTest, ComputerIsWrittenByteForByte) {
  ActiveDirectoryLocalComputer computer;
  computer.cacheState = kCacheCurrent;
  computer.distinguishedName = "CN=OFFICE-MAC,DC=corp";
  computer.errorMessage = "e";
  computer.errorCount = 3;
  computer.azureErrorMessage = "Active Directory is not supported on this platform";
  computer.groupsErrorMessage = "g";
  computer.domain = "corp";
  computer.groups = {Group("A", "CN=A,DC=corp", "S-1-5-32-544"), Group("B", "", "")};
  EXPECT_EQ(ComputerToXml(computer),
            "<Computer><Version>2.0</Version><CacheState>2</CacheState>"
            "<DistinguishedName>CN=OFFICE-MAC,DC=corp</DistinguishedName><ErrorMessage>e</ErrorMessage>"
            "<ErrorCount>3</ErrorCount>"
            "<AzureErrorMessage>Active Directory is not supported on this platform</AzureErrorMessage>"
            "<GroupsErrorMessage>g</GroupsErrorMessage><Domain>corp</Domain><Groups>"
            "<Group><Name>A</Name><DistinguishedName>CN=A,DC=corp</DistinguishedName><Sid>S-1-5-32-544</Sid>"
            "</Group><Group><Name>B</Name></Group></Groups></Computer>");
  // Version and cache state are written even for a record with nothing in it; an error count of 0
  // is not.
  EXPECT_EQ(ComputerToXml(ActiveDirectoryLocalComputer()),
            "<Computer><Version>2.0</Version><CacheState>0</CacheState></Computer>");
}

TEST(CacheFilesTest, UserIsWrittenWithoutDeviceFields) {
  ActiveDirectoryLocalUser user;
  user.name = "alice";
  user.cacheState = kCacheRequested;
  // Both fields are filled on purpose, so that they would show up in the text if the writer took
  // them. A computer's azureErrorMessage is written, a user's is not.
  user.deviceId = "never written";
  user.azureErrorMessage = "never written";
  user.domain = "corp.example.com";
  EXPECT_EQ(UserToXml(user),
            "<User><Version>2.0</Version><CacheState>1</CacheState><Name>alice</Name>"
            "<Domain>corp.example.com</Domain></User>");
}

TEST(CacheFilesTest, ComputerReadsBackWhatWasWritten) {
  ActiveDirectoryLocalComputer computer;
  computer.cacheState = kCacheCurrent;
  computer.distinguishedName = "CN=OFFICE-MAC,DC=corp";
  computer.azureErrorMessage = "azure";
  computer.groupsErrorMessage = "g";
  computer.domain = "corp";
  computer.errorCount = 7;
  computer.lastSample = Instant(1700000000LL * 1000000);
  // The group name looks like the markup around it. Unless the writer escapes it, the reader would
  // see the list end inside the name; the ampersand in the distinguished name checks the same.
  computer.groups = {Group("</Groups><Group>", "CN=x & y,DC=corp", "S-1-5-32-544")};
  computer.groups[0].lastSample = Instant(1600000000LL * 1000000);
  ActiveDirectoryLocalComputer read;
  ComputerFromXml(ComputerToXml(computer), read);
  EXPECT_EQ(read.cacheState, kCacheCurrent);
  EXPECT_EQ(read.distinguishedName, computer.distinguishedName);
  EXPECT_EQ(read.azureErrorMessage, "azure");
  EXPECT_EQ(read.groupsErrorMessage, "g");
  EXPECT_EQ(read.domain, "corp");
  EXPECT_EQ(read.errorCount, 7u);
  EXPECT_EQ(read.lastSample, computer.lastSample);
  ASSERT_EQ(read.groups.size(), 1u);
  EXPECT_EQ(read.groups[0], computer.groups[0]);
}

// A missing version counts as another version. The records are filled beforehand, so the empty
// fields show that the reader clears old values instead of leaving them.
TEST(CacheFilesTest, OtherVersionReadsEmpty) {
  for (char const* text :
       {"<Computer><Version>1.0</Version><CacheState>2</CacheState><Domain>corp</Domain></Computer>",
        "<Computer><CacheState>2</CacheState><Domain>corp</Domain></Computer>"}) {
    ActiveDirectoryLocalComputer computer;
    computer.domain = "old";
    computer.cacheState = kCacheCurrent;
    ComputerFromXml(text, computer);
    EXPECT_EQ(computer.cacheState, kCacheNotRequested) << text;
    EXPECT_EQ(computer.domain, "") << text;
  }
  ActiveDirectoryLocalUser user;
  user.refreshState = kRefreshFailed;
  UserFromXml("<User><Version>1.0</Version><Name>alice</Name></User>", user);
  EXPECT_EQ(user.name, "");
  // The reset covers the refresh state too, although the text says nothing about it.
  EXPECT_EQ(user.refreshState, kRefreshUnknown);
}

// Only a text that holds a user of this version names somebody; the others must not be loaded
// as a user without name or domain.
TEST(CacheFilesTest, AUserTextTellsWhetherItHeldAWholeUserOfThisVersion) {
  struct Case {
    char const* text;
    bool whole;
  };
  Case const cases[] = {
      {"<User><Version>2.0</Version><Name>alice</Name><Domain>corp</Domain></User>", true},
      {"<User><Version>1.0</Version><Name>alice</Name></User>", false},
      {"<User><Name>alice</Name></User>", false},
      {"", false},
      {"not markup at all", false},
      {"<User><Version>2.0</Version><Name>alice</Name>", false},
      {"<Computer><Version>2.0</Version></Computer>", false},
  };
  // The text that breaks off before its closing tag is refused even though version and name were
  // readable, and so is a well-formed computer. Each case gets a new user, so no result carries
  // over.
  for (Case const& c : cases) {
    ActiveDirectoryLocalUser user;
    EXPECT_EQ(UserFromXml(c.text, user), c.whole) << c.text;
  }
}

// Name stands before the unknown element and is read; Domain stands after it and is lost. The
// groups are picked up again regardless.
TEST(CacheFilesTest, UnknownElementCutsTheObjectFieldsUntilTheGroups) {
  ActiveDirectoryLocalComputer computer;
  ComputerFromXml(
      "<Computer><Version>2.0</Version><CacheState>2</CacheState><Name>n</Name><Extra>x</Extra>"
      "<Domain>corp</Domain><Groups><Group><Name>A</Name><Sid>S-1-1-0</Sid></Group>"
      "<Group><Name>B</Name></Group></Groups></Computer>",
      computer);
  EXPECT_EQ(computer.name, "n");
  EXPECT_EQ(computer.domain, "");
  ASSERT_EQ(computer.groups.size(), 2u);
  EXPECT_EQ(computer.groups[0].sid, "S-1-1-0");
  EXPECT_EQ(computer.groups[1].name, "B");
  // Group A had a SID and B has none, so an empty value shows that nothing is carried from one
  // group to the next.
  EXPECT_EQ(computer.groups[1].sid, "");
  EXPECT_EQ(computer.groups[1].lastSample, Instant(0));
}

// A negative number, a word and an unreadable date each leave the field at zero, and the reader
// goes on without an error.
TEST(CacheFilesTest, BadNumbersAndTimes) {
  ActiveDirectoryLocalComputer computer;
  ComputerFromXml(
      "<Computer><Version>2.0</Version><CacheState>-1</CacheState><ErrorCount>x</ErrorCount>"
      "<SampleTime>not a date</SampleTime></Computer>",
      computer);
  EXPECT_EQ(computer.errorCount, 0u);
  EXPECT_EQ(computer.cacheState, 0u);
  EXPECT_EQ(computer.lastSample, Instant(0));
  // 4294967296 is one more than the largest unsigned 32-bit value.
  ComputerFromXml("<Computer><Version>2.0</Version><ErrorCount>4294967296</ErrorCount></Computer>", computer);
  EXPECT_EQ(computer.errorCount, 0u);
}

// For a user, DeviceId acts like an unknown element: the cache state before it is kept, the domain
// after it is dropped and the groups are still read. The refresh state comes out as valid without
// being in the text.
TEST(CacheFilesTest, UserReaderSkipsDeviceFieldsAndWhatFollows) {
  ActiveDirectoryLocalUser user;
  UserFromXml(
      "<User><Version>2.0</Version><CacheState>2</CacheState><DeviceId>d</DeviceId><Domain>corp</Domain>"
      "<Groups><Group><Name>A</Name></Group></Groups></User>",
      user);
  EXPECT_EQ(user.deviceId, "");
  EXPECT_EQ(user.domain, "");
  EXPECT_EQ(user.cacheState, kCacheCurrent);
  EXPECT_EQ(user.refreshState, kRefreshValid);
  ASSERT_EQ(user.groups.size(), 1u);
}

TEST(CacheFilesTest, GroupsElementReplacesTheWholeList) {
  ActiveDirectoryLocalUser user;
  user.groups = {Group("old1", "", ""), Group("old2", "", "")};
  UserFromXml("<User><Version>2.0</Version><Groups><Group><Name>new</Name></Group></Groups></User>", user);
  ASSERT_EQ(user.groups.size(), 1u);
  EXPECT_EQ(user.groups[0].name, "new");
  // An empty text does not touch the groups, so the one from the previous read is still there.
  UserFromXml("", user);
  EXPECT_EQ(user.groups.size(), 1u);
}

}  // namespace cache_files_test
