// The computer's identity-provider record taken up from the mailbox site's "__metadata" file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Files/FileLocation.h"
#include "Files/FileStrings.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"

namespace computer_metadata_test {

std::string Group(std::string const& name, std::string const& type = "ActiveDirectory") {
  return R"({"directoryType":")" + type + R"(","displayName":")" + name + R"(","distinguishedName":"CN=)" + name +
         R"(,DC=corp","commonName":")" + name + R"(","id":"g-)" + name + R"(","samAccountName":")" + name + R"("})";
}

std::string User(std::string const& groups = "[" + Group("Staff") + "]") {
  return R"({"directoryType":"EntraID","displayName":"Ann Lee","distinguishedName":"CN=Ann Lee,DC=corp",)"
         R"("commonName":"Ann Lee","id":"u-1","samAccountName":"alee","userPrincipalName":"alee@corp.example",)"
         R"("memberOf":)" +
         groups +
         R"(,"department":"Ops","officeLocation":"B2","city":"Lyon","state":"ARA","country":"FR"})";
}

std::string Computer(std::string const& type = "ActiveDirectory", std::string const& name = "host-7") {
  return R"({"directoryType":")" + type + R"(","displayName":")" + name +
         R"(","distinguishedName":"CN=host-7,OU=Machines,DC=corp","commonName":"host-7","id":"c-7",)"
         R"("samAccountName":"HOST-7$","managedBy":)" +
         User() + R"(,"memberOf":[)" + Group("Servers") + "," + Group("Web", "Manual") + "]}";
}

class ComputerMetadataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ComputerMetadata::ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "MetadataTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    ComputerMetadata::ResetForTesting();
    std::filesystem::remove_all(m_folder);
  }
  void Write(std::string const& text) const {
    std::ofstream out(m_folder + "/__metadata", std::ios::binary | std::ios::trunc);
    out << text;
  }
  void Remove() const { std::filesystem::remove(m_folder + "/__metadata"); }
  bool Update() const { return ComputerMetadata::Update(FileLocation(UTF8Ref(m_folder))); }

  std::string m_folder;
};

TEST_F(ComputerMetadataFile, ReadsEveryFieldOfTheDocument) {
  Write(Computer());
  ASSERT_TRUE(Update());
  ZelnorADComputer const& c = ComputerMetadata::The();
  EXPECT_EQ(c.directoryType, 1u);
  EXPECT_EQ(c.displayName, "host-7");
  EXPECT_EQ(c.distinguishedName, "CN=host-7,OU=Machines,DC=corp");
  EXPECT_EQ(c.commonName, "host-7");
  EXPECT_EQ(c.id, "c-7");
  EXPECT_EQ(c.samAccountName, "HOST-7$");
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[0].displayName, "Servers");
  EXPECT_EQ(c.groups[0].distinguishedName, "CN=Servers,DC=corp");
  EXPECT_EQ(c.groups[0].commonName, "Servers");
  EXPECT_EQ(c.groups[0].id, "g-Servers");
  EXPECT_EQ(c.groups[0].samAccountName, "Servers");
  EXPECT_EQ(c.groups[0].directoryType, 1u);
  EXPECT_EQ(c.groups[1].directoryType, 3u);
  ZelnorADUser const& u = c.managedBy;
  EXPECT_EQ(u.directoryType, 2u);
  EXPECT_EQ(u.displayName, "Ann Lee");
  EXPECT_EQ(u.distinguishedName, "CN=Ann Lee,DC=corp");
  EXPECT_EQ(u.commonName, "Ann Lee");
  EXPECT_EQ(u.id, "u-1");
  EXPECT_EQ(u.samAccountName, "alee");
  EXPECT_EQ(u.userPrincipalName, "alee@corp.example");
  EXPECT_EQ(u.department, "Ops");
  EXPECT_EQ(u.officeLocation, "B2");
  EXPECT_EQ(u.city, "Lyon");
  EXPECT_EQ(u.state, "ARA");
  EXPECT_EQ(u.country, "FR");
  ASSERT_EQ(u.groups.size(), 1u);
  EXPECT_EQ(u.groups[0].displayName, "Staff");
}

TEST(ComputerMetadataText, DirectoryTypesAreComparedByteForByte) {
  struct Case {
    char const* text;
    std::uint32_t type;
  } const cases[] = {{"ActiveDirectory", 1}, {"EntraID", 2},     {"Manual", 3},   {"activedirectory", 0},
                     {"ACTIVEDIRECTORY", 0}, {"entraid", 0},     {"manual", 0},   {"", 0},
                     {"ActiveDirectory ", 0}, {"None", 0}};
  for (Case const& c : cases) EXPECT_EQ(ComputerMetadata::DirectoryTypeFromText(c.text), c.type) << c.text;
  EXPECT_EQ(ComputerMetadata::Parse(Computer("activedirectory")).directoryType, 0u);
}

TEST_F(ComputerMetadataFile, AnUnchangedFileIsNotParsedAgain) {
  Write(Computer());
  ASSERT_TRUE(Update());
  // Changed in memory only: an unchanged file must not overwrite it.
  ComputerMetadata::The().displayName = "edited";
  EXPECT_FALSE(Update());
  EXPECT_EQ(ComputerMetadata::The().displayName, "edited");
  Write(Computer("ActiveDirectory", "host-8"));
  EXPECT_TRUE(Update());
  EXPECT_EQ(ComputerMetadata::The().displayName, "host-8");
}

TEST_F(ComputerMetadataFile, DeletingTheFileEmptiesTheRecordAndTheSameContentDoesNotComeBack) {
  Write(Computer());
  ASSERT_TRUE(Update());
  Remove();
  EXPECT_FALSE(Update());
  EXPECT_EQ(ComputerMetadata::The().displayName, "");
  EXPECT_TRUE(ComputerMetadata::The().groups.empty());
  Write(Computer());
  EXPECT_FALSE(Update()) << "the digest of the content last taken up stays";
  EXPECT_EQ(ComputerMetadata::The().displayName, "");
  Write(Computer("ActiveDirectory", "host-9"));
  EXPECT_TRUE(Update());
  EXPECT_EQ(ComputerMetadata::The().displayName, "host-9");
}

TEST_F(ComputerMetadataFile, NoFileAtAllLeavesAnEmptyRecord) {
  ComputerMetadata::The().displayName = "stale";
  EXPECT_FALSE(Update());
  EXPECT_EQ(ComputerMetadata::The().displayName, "");
}

TEST_F(ComputerMetadataFile, BadContentThrowsKeepsTheRecordAndIsNotReadAgain) {
  Write(Computer());
  ASSERT_TRUE(Update());
  std::string missing = Computer();
  missing.replace(missing.find("\"samAccountName\":\"HOST-7$\","), std::string("\"samAccountName\":\"HOST-7$\",").size(),
                  "");
  Write(missing);
  EXPECT_THROW(Update(), NoSuchJSONValue);
  EXPECT_EQ(ComputerMetadata::The().displayName, "host-7");
  EXPECT_FALSE(Update()) << "the same bad content is not read again";
  Write("{not json");
  EXPECT_THROW(Update(), InvalidJSON);
  EXPECT_EQ(ComputerMetadata::The().displayName, "host-7");
}

TEST(ComputerMetadataText, MissingKeysAndWrongKindsAreTheReadersErrors) {
  struct Case {
    std::string from, to;
    bool missing;
    char const* key;
  } const cases[] = {
      {R"("directoryType":"ActiveDirectory",)", "", true, "directoryType"},
      {R"("userPrincipalName":"alee@corp.example",)", "", true, "userPrincipalName"},
      {R"("country":"FR")", R"("countryX":"FR")", true, "country"},
      {R"("displayName":"host-7")", R"("displayName":7)", false, "displayName"},
      {R"("memberOf":[{"directoryType":"ActiveDirectory","displayName":"Servers")",
       R"("memberOf":{"directoryType":"ActiveDirectory","displayName":"Servers")", false, "memberOf"},
      {R"("managedBy":{)", R"("managedBy":[],"x":{)", false, "managedBy"},
  };
  for (Case const& c : cases) {
    std::string text = Computer();
    std::size_t const at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    if (c.missing) {
      try {
        ComputerMetadata::Parse(text);
        ADD_FAILURE() << c.key;
      } catch (NoSuchJSONValue const& e) {
        EXPECT_EQ(AsStringView(e.Key()), c.key);
      }
    } else {
      try {
        ComputerMetadata::Parse(text);
        ADD_FAILURE() << c.key;
      } catch (JSONValueFieldTypeMismatch const& e) {
        EXPECT_EQ(AsStringView(e.Key()), c.key);
      } catch (...) {
        // The memberOf object case leaves trailing structure broken on purpose: any JSON error.
        EXPECT_STREQ(c.key, "memberOf");
      }
    }
  }
}

TEST(ComputerMetadataText, AGroupThatIsNoObjectNamesTheArray) {
  std::string text = Computer();
  std::string const from = "\"memberOf\":[" + Group("Servers");
  text.replace(text.find(from), from.size(), "\"memberOf\":[\"Servers\"");
  try {
    ComputerMetadata::Parse(text);
    ADD_FAILURE();
  } catch (JSONValueFieldTypeMismatch const& e) {
    EXPECT_EQ(AsStringView(e.Key()), "memberOf");
  }
}

TEST_F(ComputerMetadataFile, AFileLargerThanTheBoundIsRefusedAndTheRecordStays) {
  Write(Computer());
  ASSERT_TRUE(Update());
  Write(std::string(ComputerMetadata::kMaximumFileSize + 1, ' '));
  EXPECT_THROW(Update(), FileTooLargeToRead);
  EXPECT_EQ(ComputerMetadata::The().displayName, "host-7");
}

}  // namespace computer_metadata_test
