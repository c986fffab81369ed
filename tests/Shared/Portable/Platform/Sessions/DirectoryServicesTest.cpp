/*
 * Runs the directory calls against a small password and group database written under a temporary
 * system root. The suite's fixture writes both files, points SystemRoot at them once for all its
 * tests, and puts the root back at the end. The tests then go through the layers: opening a node,
 * reading one record, listing a type, querying by match and filling a map. The last test hands
 * database text straight to the two parsers and needs no root.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "Platform/Sessions/DirectoryServices.h"

namespace {

std::string S(UStringRef<UTF8> const& text) { return MakeString(ConstData(text)); }

// Turns copied values into plain strings, in the same order, so that a whole list can be compared
// at once.
std::vector<std::string> Texts(std::vector<CopiedUString<UTF8>> const& values) {
  std::vector<std::string> texts;
  for (CopiedUString<UTF8> const& value : values) texts.push_back(S(value.Ref()));
  return texts;
}

// A system root of its own with a password and a group database. The directory session keeps
// the root it was made under, so every test of the suite uses the same one.
class DirectoryServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-directory-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the mutable
    // buffer, and the pattern is the real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    sRoot = pattern;
    std::filesystem::create_directories(sRoot + "/etc");
    // The lines cover the reader's cases: a comment, a "+" entry and a line with too few fields,
    // none of which becomes a user, a full name with bytes that are not UTF-8, and a second record
    // for ann with another id. Four users remain: root, ann, bob and the second ann. Changing a
    // line changes the counts and ids expected below.
    std::ofstream(sRoot + "/etc/passwd") << "root:x:0:0:root:/root:/bin/bash\n"
                                            "# a comment\n"
                                            "+nisuser::::::\n"
                                            "ann:x:1000:1000:Ann Smith,Room 5,,:/home/ann:/bin/sh\n"
                                            "bob:x:1001:100:Bob \xff\xfe,,,:/home/bob:\n"
                                            "broken:x:1002\n"
                                            "ann:x:1003:1003:Second Ann:/home/ann2:/bin/sh\n";
    std::ofstream(sRoot + "/etc/group") << "root:x:0:\nstaff:x:100:ann,bob\nann:x:1000:\n";
    // Set only after both files are written, so that no lookup under this root can find them
    // missing.
    SystemRoot::Reset(sRoot);
  }
  static void TearDownTestSuite() {
    // The root is put back before the folder goes, so that later tests do not resolve paths into a
    // deleted tree.
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(sRoot, ignored);
  }

  static std::string sRoot;
};

std::string DirectoryServicesTest::sRoot;

TEST_F(DirectoryServicesTest, HasOnlyTheLocalNode) {
  EXPECT_TRUE(CheckODNode("/Local"));
  EXPECT_TRUE(CheckODNode("/Local/Default"));
  EXPECT_FALSE(CheckODNode("/Active Directory"));
  EXPECT_FALSE(CheckODNode("/LDAPv3"));
  // Passing a node name makes the call look for that node; the other calls pass a null pointer and
  // go by the node type alone.
  std::string_view const other = "/Active Directory/EXAMPLE";
  try {
    (void)GetODNodeRecord(kODNodeTypeLocalNodes, &other, kODRecordTypeUsers, UTF8Ref("ann"));
    FAIL() << "a node that does not exist was opened";
  } catch (ADGetRecordListFailed const& failure) {
    EXPECT_STREQ(failure.what(),
                 "ADGetRecordListFailed directory call failed with error: there is no directory node "
                 "\"/Active Directory/EXAMPLE\"");
    // The message must survive a copy of the exception.
    ADGetRecordListFailed const copy = failure;
    EXPECT_STREQ(copy.what(), failure.what());
  }
  // A node type without a node here throws as well, rather than giving an empty list.
  EXPECT_THROW(
      GetODObjectListOfType(kODNodeTypeContacts, nullptr, kODRecordTypeUsers, kODAttributeTypeRecordName),
      ADGetRecordListFailed);
}

TEST_F(DirectoryServicesTest, ReadsAUserObject) {
  ODObjectMap const ann =
      GetODObjectOfType(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers, UTF8Ref("ann"));
  std::vector<std::string> keys;
  for (auto const& [key, values] : ann) keys.push_back(S(key.Ref()));
  // The map hands out its keys in sorted order, so the list can be compared as it stands. The
  // password and the shell of ann's line are not among them.
  EXPECT_EQ(keys, (std::vector<std::string>{"Comment", "FullName", "NFSHomeDirectory", "PrimaryGroupID",
                                            "RecordName", "UniqueID"}));
  UStringRef<UTF8> value;
  ASSERT_TRUE(GetODRecordSingleValue(ann, kODAttributeTypeFullName, value));
  EXPECT_EQ(S(value), "Ann Smith");
  ASSERT_TRUE(GetODRecordSingleValue(ann, kODAttributeTypeComment, value));
  // The comment field is split at its first comma only: "Ann Smith,Room 5,," gives the full name
  // "Ann Smith" and the comment "Room 5,,", with the later commas kept.
  EXPECT_EQ(S(value), "Room 5,,");
  // Of two records with one name, the first.
  ASSERT_TRUE(GetODRecordSingleValue(ann, kODAttributeTypeUniqueID, value));
  EXPECT_EQ(S(value), "1000");
  EXPECT_FALSE(GetODRecordSingleValue(ann, kODAttributeTypeSMBSID, value));

  std::string_view const local = kODLocalNodeName;
  ODObjectMap const none =
      GetODObjectOfType(kODNodeTypeLocalNodes, &local, kODRecordTypeUsers, UTF8Ref("nobody"));
  EXPECT_TRUE(none.empty());
  // A failed lookup also empties the value, which still held "1000" from the lookup above.
  EXPECT_FALSE(GetODRecordSingleValue(none, kODAttributeTypeRecordName, value));
  EXPECT_TRUE(value.empty());
}

TEST_F(DirectoryServicesTest, KeepsBytesThatAreNotTextAsData) {
  AutoODRecord bob = GetODNodeRecord(kODNodeTypeAuthentication, nullptr, kODRecordTypeUsers, UTF8Ref("bob"));
  ASSERT_NE(bob.get(), nullptr);
  // The full name holds the bytes ff and fe, which are not UTF-8, so the text call leaves the
  // value out. The SID call returns it escaped instead: the blank becomes %20 and the two bytes
  // %ff and %fe.
  EXPECT_TRUE(GetAttributesFromODRecord(bob, kODAttributeTypeFullName).empty());
  EXPECT_EQ(Texts(GetSIDAttributesFromODRecord(bob, kODAttributeTypeFullName)),
            (std::vector<std::string>{"Bob%20%ff%fe"}));
  EXPECT_TRUE(GetAttributesFromODRecord(bob, kODAttributeTypeUserShell).empty());
  // An empty record handle gives no values and does not fail.
  AutoODRecord none;
  EXPECT_TRUE(GetAttributesFromODRecord(none, kODAttributeTypeRecordName).empty());
}

TEST_F(DirectoryServicesTest, ListsTheObjectsOfAType) {
  ODObjectList const users =
      GetODObjectListOfType(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers, kODAttributeTypeRecordName);
  std::vector<std::string> names;
  UStringRef<UTF8> value;
  // Collects the user ids, not the names, with "-" standing for a user without one. The second ann
  // has 1003 in the file, yet her entry shows 1000, the id of the first record of that name.
  for (ODObjectMap const& user : users)
    names.push_back(GetODRecordSingleValue(user, kODAttributeTypeUniqueID, value) ? S(value) : "-");
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1000", "1001", "1000"}));

  ODObjectList const groups =
      GetODObjectListOfType(kODNodeTypeLocalNodes, nullptr, kODRecordTypeGroups, kODAttributeTypeRecordName);
  EXPECT_EQ(groups.size(), 3u);
  // A record type the databases do not hold gives an empty list, unlike an unknown node, which
  // throws.
  EXPECT_TRUE(GetODObjectListOfType(kODNodeTypeLocalNodes, nullptr, kODRecordTypeComputers,
                                    kODAttributeTypeRecordName)
                  .empty());
}

TEST_F(DirectoryServicesTest, QueriesByMatchAndReturnsTheAskedAttributes) {
  // Finds the groups that have bob among their members; one equal value of the several is enough,
  // so staff with "ann,bob" matches.
  AutoCFArray const staff =
      GetODResults(kODNodeTypeLocalNodes, nullptr, kODRecordTypeGroups, kODAttributeTypeGroupMembership,
                   kODMatchEqualTo, {"bob"}, {std::string(kODAttributeTypeGroupMembership)});
  ASSERT_EQ(staff->Elements().size(), 1u);
  AutoODRecord record = Duplicate(CFCast<ODRecordRef>(staff->Elements().front()));
  EXPECT_EQ(Texts(GetAttributesFromODRecord(record, kODAttributeTypeGroupMembership)),
            (std::vector<std::string>{"ann", "bob"}));
  // The record name comes along without being asked for, while the group id, which staff has in
  // the file, stays out because it was not asked for.
  EXPECT_EQ(Texts(GetAttributesFromODRecord(record, kODAttributeTypeRecordName)),
            (std::vector<std::string>{"staff"}));
  EXPECT_TRUE(GetAttributesFromODRecord(record, kODAttributeTypePrimaryGroupID).empty());

  struct Row {
    ODMatchType match;
    char const* query;
    std::size_t count;
  };
  // Counts over the home directories /root, /home/ann, /home/bob and /home/ann2. "me/a" is in both
  // of ann's, but only /home/ann ends with "ann". The second ann is matched by her own directory
  // here.
  Row const rows[] = {{kODMatchBeginsWith, "/home/", 3},
                      {kODMatchEndsWith, "ann", 1},
                      {kODMatchContains, "me/a", 2},
                      {kODMatchEqualTo, "/root", 1},
                      {kODMatchAny, "", 4}};
  for (Row const& row : rows) {
    AutoCFArray const found = GetODResults(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers,
                                           kODAttributeTypeNFSHomeDirectory, row.match, {row.query}, {});
    EXPECT_EQ(found->Elements().size(), row.count) << row.query;
  }
}

TEST_F(DirectoryServicesTest, AddsAnAttributeOfALocalUserOnce) {
  // The first call adds ann's directory. The second finds the attribute already there and must not
  // replace or extend it with /root. The third names a user who does not exist and must not leave
  // an empty entry behind.
  ODObjectMap map;
  ODUpdateMap(map, UTF8Ref("ann"), kODAttributeTypeNFSHomeDirectory);
  ODUpdateMap(map, UTF8Ref("root"), kODAttributeTypeNFSHomeDirectory);
  ODUpdateMap(map, UTF8Ref("nobody"), kODAttributeTypeUniqueID);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(Texts(map.begin()->second), (std::vector<std::string>{"/home/ann"}));
}

TEST(DirectoryDatabaseTest, SkipsLinesThatAreNotRecords) {
  // Only the first line counts: the others have an empty name, too few fields, a leading "-" or a
  // leading "#".
  EXPECT_EQ(ReadPasswordDatabase(
                ConstData(std::string_view("a:x:1:2:::\n:x:1:2:::\nb:x:1\n-c::::::\n#d:x:1:2:::\n")))
                .size(),
            1u);
  // Empty names between the commas are dropped, so ",a,,b" has two members and not four.
  std::vector<LocalODRecord::Attributes> const groups =
      ReadGroupDatabase(ConstData(std::string_view("g:x:5:,a,,b\n")));
  ASSERT_EQ(groups.size(), 1u);
  std::vector<std::string> members;
  for (LocalODRecord::Value const& value : groups[0].at(std::string(kODAttributeTypeGroupMembership)))
    members.push_back(value.bytes);
  EXPECT_EQ(members, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
