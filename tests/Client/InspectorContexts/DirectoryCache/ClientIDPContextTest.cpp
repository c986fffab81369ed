/*
 * Checks how ClientIDPContext turns settings into managed-by overrides and how it hands out the
 * computer's metadata. Settings come from a lookup function built over a map, so absent, empty and
 * filled values are easy to set up. Splitting the group list is tested both through the context
 * and by itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Client/InspectorContexts/DirectoryCache/ClientIDPContext.h"
#include "Client/Sites/Metadata/ComputerMetadata.h"

namespace client_idp_context_test {

// The lookup holds its own copy of the map, so the context stays usable after the argument is
// gone. A name that is not in the map gives no value, which differs from an empty one.
ClientIDPContext WithSettings(std::map<std::string, std::string> settings) {
  return ClientIDPContext([settings](std::string_view name) -> std::optional<std::string> {
    auto const found = settings.find(std::string(name));
    if (found == settings.end()) return std::nullopt;
    return found->second;
  });
}

TEST(ClientIDPContext, AbsentOverridesAnswerFalseAndLeaveTheirResultsAlone) {
  ClientIDPContext const context = WithSettings({});
  std::string name = "kept";
  std::vector<std::string> names = {"kept"};
  EXPECT_FALSE(context.GetManagedByUserPrincipalNameOverride(name));
  EXPECT_FALSE(context.GetManagedByMemberOfOverride(names));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST(ClientIDPContext, TheOverridesAreTheSettingsValues) {
  ClientIDPContext const context =
      WithSettings({{"_ZLNClient_ManagedBy_UserPrincipalName", "ann@corp.example"},
                    {"_ZLNClient_ManagedBy_MemberOf", " a ; ; b "}});
  std::string name;
  std::vector<std::string> names = {"old"};
  EXPECT_TRUE(context.GetManagedByUserPrincipalNameOverride(name));
  // The result replaces "old" instead of being added to it.
  EXPECT_TRUE(context.GetManagedByMemberOfOverride(names));
  EXPECT_EQ(name, "ann@corp.example");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(ClientIDPContext, AGroupListOfEmptyPiecesIsEmptiedAndAnswersFalse) {
  ClientIDPContext const context = WithSettings({{"_ZLNClient_ManagedBy_MemberOf", " ; \t;"}});
  std::vector<std::string> names = {"old"};
  // A setting that exists but names no group still clears the list, unlike an absent one, which
  // leaves it alone. False therefore does not mean that the argument is unchanged.
  EXPECT_FALSE(context.GetManagedByMemberOfOverride(names));
  EXPECT_TRUE(names.empty());
}

TEST(SplitMemberOf, TrimsAsciiWhiteSpaceAndDropsEmptyPieces) {
  struct Case {
    char const* text;
    std::vector<std::string> names;
  };
  // Inner spaces stay, as in "a b". The last case begins with a UTF-8 no-break space, which is not
  // ASCII white space and must be kept.
  Case const cases[] = {
      {"", {}},
      {"a", {"a"}},
      {" a ; ; b ", {"a", "b"}},
      {";;x;", {"x"}},
      {"\ta b\r\n;c", {"a b", "c"}},
      {"\xC2\xA0"
       "a",
       {"\xC2\xA0"
        "a"}},
  };
  for (Case const& c : cases) EXPECT_EQ(SplitMemberOf(c.text), c.names) << c.text;
}

TEST(ClientIDPContext, CopiesTheWholeMetadataRecord) {
  // This record is shared by the whole process, so it is reset before use and again at the end.
  ZelnorADComputer& metadata = ComputerMetadata::The();
  metadata = ZelnorADComputer();
  metadata.displayName = "host";
  metadata.managedBy.userPrincipalName = "ann@corp.example";
  metadata.groups.push_back(ZelnorADGroup{"g", "", "", "", "1", 1});
  metadata.directoryType = 2;
  ZelnorADComputer copy;
  // The source has an empty id, so this value must vanish; a copy that skipped empty fields would
  // leave it.
  copy.id = "stale";
  WithSettings({}).GetIDPComputerData(&copy);
  EXPECT_EQ(copy.displayName, "host");
  EXPECT_EQ(copy.id, "");
  EXPECT_EQ(copy.managedBy.userPrincipalName, "ann@corp.example");
  ASSERT_EQ(copy.groups.size(), 1u);
  EXPECT_EQ(copy.directoryType, 2u);
  metadata = ZelnorADComputer();
}

}  // namespace client_idp_context_test
