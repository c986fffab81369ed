/*
 * Checks how the identity-provider phrases combine the process-wide computer metadata with
 * overrides from the client's settings. AgentLikeContext supplies the settings from a map, and
 * IdpComputerData merges them with the metadata into a working record that the phrases read. Four
 * tests run a whole golden file through AnswerFile; the others look at the working record or at
 * the type names directly. Metadata has to be in place before a question is asked, and the fixture
 * clears it around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Client/InspectorContexts/DirectoryCache/ClientIDPContext.h"
#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Inspectors/Portable/Client/ClientInspectors.h"
#include "Inspectors/Portable/Client/IdentityProvider/IdentityProviderInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "tests/Inspectors/Portable/Client/GoldenAnswers.h"

namespace identity_provider_inspectors_test {

using golden_answers::AnswerFile;
using golden_answers::ReadGolden;

// The phrases hang off the program's own "client" object, which they never read. It is made
// from the agent's executable's place; here the test program's, whose third parent exists. Taken
// by address so that every build links it alike.
[[maybe_unused]] client (*const kClientOfWorld)() = &client_of_world;

// Supplies only the executable's own path, read from the /proc/self/exe link, which is what the
// "client" object is made from. Both contexts below inherit it, so they differ only in the
// identity-provider interface.
class ExecutableLocation : public InspectorStorageContext {
 public:
  ExecutableLocation() {
    executableLocation = [] {
      return FileLocation(UTF8Ref(std::filesystem::read_symlink("/proc/self/exe").string()));
    };
  }
};

// The agent's identity-provider context over the process's metadata record and settings of the
// test's own.
class AgentLikeContext : public InspectorContext, public ExecutableLocation, public ClientIDPContext {
 public:
  using Settings = std::map<std::string, std::string>;
  // The lambda holds its own copy of the map, because the tests pass temporaries that are gone
  // once construction ends.
  explicit AgentLikeContext(Settings settings)
      : ClientIDPContext([settings](std::string_view name) -> std::optional<std::string> {
          // The map is keyed by std::string and its default ordering cannot search by string_view,
          // hence the conversion.
          auto const found = settings.find(std::string(name));
          // An unset name gives nullopt, which keeps "not set" apart from a setting that is
          // present but empty.
          if (found == settings.end()) return std::nullopt;
          return found->second;
        }) {}
};

// A host without the interface, as the query tool is.
class BareContext : public InspectorContext, public ExecutableLocation {};

// Nearly every field has its own text, so that a phrase reading the wrong field shows up in the
// golden file. The group "Odd" has type 4, for which DirectoryTypeText gives the empty text, and
// leaves its other texts empty.
ZelnorADComputer MetadataFixture() {
  ZelnorADComputer computer;
  computer.displayName = "WS-01";
  computer.distinguishedName = "CN=WS-01,OU=Desks,DC=corp,DC=example";
  computer.commonName = "WS-01 desk";
  computer.samAccountName = "WS-01$";
  computer.id = "c-1";
  computer.directoryType = 1;
  computer.groups = {ZelnorADGroup{"Desks", "CN=Desks,DC=corp,DC=example", "Desks cn", "desks", "g-1", 1},
                     ZelnorADGroup{"Odd", "", "", "", "", 4}};
  // A reference, so the assignments below fill the user inside the computer that is returned.
  ZelnorADUser& user = computer.managedBy;
  user.displayName = "Ann Lee";
  user.distinguishedName = "CN=Ann Lee,DC=corp,DC=example";
  user.commonName = "Ann";
  user.samAccountName = "ann";
  user.userPrincipalName = "ann@corp.example";
  user.groups = {ZelnorADGroup{"Staff", "", "", "", "g-9", 2}};
  user.department = "Sales";
  user.officeLocation = "B2";
  user.city = "Leeds";
  user.state = "West Yorkshire";
  user.country = "GB";
  user.id = "u-1";
  user.directoryType = 2;
  return computer;
}

// The metadata is one record shared by the process. It is emptied before a test, in case something
// else filled it, and again afterwards, so that nothing leaks into later tests.
class IdentityProviderInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override { ComputerMetadata::The() = ZelnorADComputer(); }
  void TearDown() override { ComputerMetadata::The() = ZelnorADComputer(); }
};

TEST_F(IdentityProviderInspectorsTest, OnlyThePrincipalNameOverrideMakesAManualUser) {
  AgentLikeContext const context(
      AgentLikeContext::Settings{{"_ZLNClient_ManagedBy_UserPrincipalName", "ann@corp.example"}});
  std::string const golden = ReadGolden("idp-principal-override.yoq");
  // The golden file is both question and expectation: it is answered anew, and the result must
  // equal the file byte for byte.
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(IdentityProviderInspectorsTest, TheMetadataRecordWithAGroupOverrideAnswersAsItsGoldenFileSays) {
  ComputerMetadata::The() = MetadataFixture();
  AgentLikeContext const context(
      AgentLikeContext::Settings{{"_ZLNClient_ManagedBy_MemberOf", " Admins ; ;Ops "}});
  std::string const golden = ReadGolden("idp-metadata.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(IdentityProviderInspectorsTest, WithoutMetadataOrOverridesNoClientPhraseHasAValue) {
  AgentLikeContext const context(AgentLikeContext::Settings{});
  std::string const golden = ReadGolden("idp-empty.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(IdentityProviderInspectorsTest, AHostWithoutTheInterfaceHasNoInspectorContext) {
  BareContext const context;
  // The whole interface is missing here, a different case from the empty settings in the test
  // above, so it has a golden file of its own.
  std::string const golden = ReadGolden("idp-no-context.yoq");
  EXPECT_EQ(AnswerFile(context, golden), golden);
}

TEST_F(IdentityProviderInspectorsTest, TwoGroupNamesGoToTheUserButDoNotMakeItExist) {
  AgentLikeContext const context(AgentLikeContext::Settings{{"_ZLNClient_ManagedBy_MemberOf", "a;b"}});
  ZelnorADComputer const& working = IdpComputerData(context);
  // An ASSERT, because the second group is accessed by index below and a shorter list would be
  // read out of bounds.
  ASSERT_EQ(working.managedBy.groups.size(), 2u);
  for (ZelnorADGroup const& group : working.managedBy.groups) {
    // Groups from the override have only a display name and type 3, "Manual"; their remaining
    // texts are empty.
    EXPECT_EQ(group.directoryType, 3u);
    EXPECT_EQ(group.distinguishedName + group.commonName + group.samAccountName + group.id, "");
  }
  EXPECT_EQ(working.managedBy.groups[1].displayName, "b");
  EXPECT_TRUE(working.groups.empty());
  // Group names alone leave the user's type at 0, the value for which DirectoryTypeText throws
  // NoSuchObject, while the computer itself becomes type 3.
  EXPECT_EQ(working.managedBy.directoryType, 0u);
  EXPECT_EQ(working.directoryType, 3u);
  // Refreshed again, the groups are there once.
  EXPECT_EQ(IdpComputerData(context).managedBy.groups.size(), 2u);
}

TEST_F(IdentityProviderInspectorsTest, OverridesKeepADirectoryTypeTheMetadataGives) {
  // Both types are already set, so the override may add the principal name but must not turn
  // either of them into 3, as it does when the metadata has none.
  ComputerMetadata::The().directoryType = 2;
  ComputerMetadata::The().managedBy.directoryType = 1;
  AgentLikeContext const context(
      AgentLikeContext::Settings{{"_ZLNClient_ManagedBy_UserPrincipalName", "x@y"}});
  ZelnorADComputer const& working = IdpComputerData(context);
  EXPECT_EQ(working.directoryType, 2u);
  EXPECT_EQ(working.managedBy.directoryType, 1u);
  EXPECT_EQ(working.managedBy.userPrincipalName, "x@y");
}

TEST(DirectoryTypeText, NamesTheKnownTypesAndGivesTheEmptyTextForOthers) {
  // Type 0 means that no type is known and throws, whereas an unlisted number such as 4 or the
  // largest 32-bit value gives an empty text.
  EXPECT_THROW(DirectoryTypeText(0), NoSuchObject);
  EXPECT_EQ(DirectoryTypeText(1), "ActiveDirectory");
  EXPECT_EQ(DirectoryTypeText(2), "EntraID");
  EXPECT_EQ(DirectoryTypeText(3), "Manual");
  EXPECT_EQ(DirectoryTypeText(4), "");
  EXPECT_EQ(DirectoryTypeText(0xFFFFFFFFu), "");
}

}  // namespace identity_provider_inspectors_test
