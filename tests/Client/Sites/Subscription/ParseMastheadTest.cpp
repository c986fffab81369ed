// Whether a masthead file can be used, and why not in the debug log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/Subscription/ParseMasthead.h"
#include "tests/Client/Sites/Subscription/SubscriptionFixture.h"

namespace parse_masthead_test {

using masthead_files::Headers;
using subscription_test::kGather;

class ParseMasthead : public subscription_test::Subscription {};

TEST_F(ParseMasthead, OnlyASignedMastheadOfThisVersionWithAGatherURLIsUsable) {
  struct Case {
    char const* name;
    std::vector<std::string> headers;
    bool usable;
    char const* logged;
  };
  std::vector<std::string> version3 = Headers(kGather);
  version3[1] = "x-corvane-site-masthead-version: 3";
  std::vector<std::string> version1 = Headers(kGather);
  version1[1] = "x-corvane-site-masthead-version: 1";
  Case const cases[] = {
      {"usable", Headers(kGather), true, nullptr},
      {"version 3", version3, false, "MastheadIncompatible"},
      {"version 1", version1, false, "MastheadIncompatible"},
      {"location only", Headers("", {"x-corvane-site-location: http://relay.example/site"}), false,
       "MastheadIncompatible"},
      {"local gather URL", Headers("actionsite"), false, "MastheadLoadFailure"},
  };
  for (Case const& c : cases) {
    std::string const before = DebugLog();
    Masthead masthead;
    EXPECT_EQ(::ParseMasthead(WriteMasthead(c.headers), masthead, false, nullptr), c.usable) << c.name;
    std::string const logged = DebugLog().substr(before.size());
    if (c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
    } else {
      EXPECT_EQ(logged, "") << c.name;
    }
  }
}

TEST_F(ParseMasthead, RefusedSignaturesAndUnreadableFilesAreLoggedAndAnsweredFalse) {
  std::string const path = m_root + "/unsigned.avkm";
  masthead_files::WriteFile(path, masthead_test::RelatedEntity(Headers(kGather), {}));
  Masthead masthead;
  EXPECT_FALSE(::ParseMasthead(FileLocation(UTF8Ref(path)), masthead, false, nullptr));
  EXPECT_NE(DebugLog().find("MastheadInvalidSignature NotASignedMessage"), std::string::npos) << DebugLog();
  EXPECT_FALSE(::ParseMasthead(FileLocation(UTF8Ref(m_root + "/missing.avkm")), masthead, false, nullptr));
  EXPECT_NE(DebugLog().find("MastheadLoadFailure"), std::string::npos) << DebugLog();
}

TEST_F(ParseMasthead, RelevanceIsEvaluatedOnlyWhenAsked) {
  FileLocation const file = WriteMasthead(Headers(kGather, {"x-relevant-when: 1 = 2"}));
  Masthead masthead;
  EXPECT_TRUE(::ParseMasthead(file, masthead, false, nullptr));
  EXPECT_TRUE(masthead.Values().relevant);
  EXPECT_TRUE(::ParseMasthead(file, masthead, true, nullptr));
  EXPECT_FALSE(masthead.Values().relevant);
}

}  // namespace parse_masthead_test
