#include <gtest/gtest.h>

#include <string>

#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Client/Sites/Tags/SiteTag.h"
#include "Core/Ascii/AsciiNumerals.h"

namespace site_tag_test {

TEST(SiteTag, BuildsAndRecognisesEachKind) {
  EXPECT_EQ(ActionSiteTag(), "actionsite");
  EXPECT_EQ(RepositorySiteTag(), "repositorysite");
  EXPECT_EQ(OperatorSiteTag(5), "opsite5");
  EXPECT_EQ(OperatorSiteTag(4294967295u), "opsite4294967295");
  EXPECT_EQ(MailboxSiteTag(0), "mailboxsite0");
  EXPECT_EQ(MailboxSiteTag(18446744073709551615ull), "mailboxsite18446744073709551615");
  EXPECT_STREQ(cCustomSite, "CustomSite_");

  EXPECT_TRUE(IsActionSiteTag("actionsite"));
  EXPECT_FALSE(IsActionSiteTag("ActionSite"));
  EXPECT_FALSE(IsActionSiteTag("actionsite2"));
  EXPECT_TRUE(IsRepositorySiteTag("repositorysite"));
  EXPECT_FALSE(IsRepositorySiteTag("repositorysites"));
  EXPECT_TRUE(IsOperatorSiteTag("opsite"));
  EXPECT_TRUE(IsOperatorSiteTag("opsite12x"));
  EXPECT_FALSE(IsOperatorSiteTag("OpSite1"));
  EXPECT_FALSE(IsOperatorSiteTag("opsit"));
  EXPECT_TRUE(IsMailboxSiteTag("mailboxsite77"));
  EXPECT_FALSE(IsMailboxSiteTag("Mailboxsite77"));
  EXPECT_TRUE(IsCustomSiteTag("CustomSite_x"));
  EXPECT_FALSE(IsCustomSiteTag("customsite_x"));
  EXPECT_FALSE(IsCustomSiteTag("CustomSite"));
}

TEST(SiteTag, ReadsTheNumberAfterThePrefix) {
  EXPECT_EQ(OperatorSiteNumber("opsite5"), 5u);
  EXPECT_EQ(OperatorSiteNumber("opsite4294967295"), 4294967295u);
  EXPECT_EQ(MailboxSiteNumber("mailboxsite123"), 123u);
  EXPECT_THROW(OperatorSiteNumber("opsite12x"), NotANumeral);
  EXPECT_THROW(OperatorSiteNumber("opsite"), NotANumeral);
  EXPECT_THROW(OperatorSiteNumber("op"), NotANumeral);
  EXPECT_THROW(OperatorSiteNumber("opsite4294967296"), NumeralTooLarge);
  // A mailbox tag of a computer id above 32 bits does not read back.
  EXPECT_THROW(MailboxSiteNumber(MailboxSiteTag(4294967296ull)), NumeralTooLarge);
  EXPECT_THROW(MailboxSiteNumber("mailboxsite"), NotANumeral);
}

TEST(SiteTag, ValidTagsAreShortLettersDigitsAndDashes) {
  std::string const longest(64, 'a');
  EXPECT_TRUE(ValidSiteTag(longest));
  EXPECT_FALSE(ValidSiteTag(longest + "b"));
  EXPECT_FALSE(ValidSiteTag(""));
  EXPECT_FALSE(ValidSiteTag("_"));
  EXPECT_FALSE(ValidSiteTag("Custom_Site"));
  EXPECT_TRUE(ValidSiteTag("Az09-zZ"));
  for (char const c : std::string("./\\ %:@`[{\x7f")) EXPECT_FALSE(ValidSiteTag(std::string("a") + c)) << int(c);
  EXPECT_FALSE(ValidSiteTag(std::string("a\0b", 3)));
  EXPECT_FALSE(ValidSiteTag("\xc3\xa9"));
}

TEST(SiteTag, CustomPrefixIgnoresCaseAndTagsStayOneComponent) {
  EXPECT_TRUE(HasCustomSitePrefix("CustomSite_x"));
  EXPECT_TRUE(HasCustomSitePrefix("customsite_"));
  EXPECT_TRUE(HasCustomSitePrefix("CUSTOMSITE_Y"));
  EXPECT_FALSE(HasCustomSitePrefix("CustomSite"));
  EXPECT_FALSE(HasCustomSitePrefix("CustomSite-x"));
  EXPECT_FALSE(HasCustomSitePrefix("xCustomSite_"));
  // Every letter of the prefix counts, the first and the last too.
  EXPECT_FALSE(HasCustomSitePrefix("DustomSite_x"));
  EXPECT_FALSE(HasCustomSitePrefix("CustomSitex_"));

  EXPECT_TRUE(IsSinglePathComponent("CustomSite_x"));
  EXPECT_TRUE(IsSinglePathComponent("..."));
  EXPECT_TRUE(IsSinglePathComponent(".x"));
  EXPECT_FALSE(IsSinglePathComponent("."));
  EXPECT_FALSE(IsSinglePathComponent(".."));
  EXPECT_FALSE(IsSinglePathComponent("a/b"));
  EXPECT_FALSE(IsSinglePathComponent("a\\b"));
  EXPECT_FALSE(IsSinglePathComponent(std::string_view("a\0b", 3)));
  EXPECT_FALSE(IsSinglePathComponent("/"));
}

// ---------------------------------------------------------------------------------------------
// Gather URLs.

struct KindCase {
  char const* url;
  char const* tag;
  bool action, operatorSite, mailbox, custom, external, repository;
};

void PrintTo(KindCase const& c, std::ostream* out) { *out << c.url; }

class GatherURLKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(GatherURLKinds, FollowTheTag) {
  KindCase const& c = GetParam();
  URL const url{UTF8Ref(c.url)};
  GatherURLInfo const info(url);
  EXPECT_EQ(info.SiteTag(), c.tag);
  EXPECT_EQ(info.IsActionSite(), c.action);
  EXPECT_EQ(info.IsOperatorSite(), c.operatorSite);
  EXPECT_EQ(info.IsMailboxSite(), c.mailbox);
  EXPECT_EQ(info.IsCustomSite(), c.custom);
  EXPECT_EQ(info.IsExternalSite(), c.external);
  EXPECT_EQ(info.IsRepositorySite(), c.repository);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatherURLKinds,
    ::testing::Values(
        KindCase{"http://relay.example:52311/cgi-bin/zngather/actionsite", "actionsite", true, false, false,
                 false, false, false},
        KindCase{"http://relay.example/cgi-bin/zngather/actionsite?x=1#f", "actionsite", true, false, false,
                 false, false, false},
        KindCase{"http://relay.example/a/ActionSite", "ActionSite", false, false, false, false, true, false},
        KindCase{"http://relay.example/a/opsite12x", "opsite12x", false, true, false, false, false, false},
        KindCase{"http://relay.example/a/mailboxsite42", "mailboxsite42", false, false, true, false, false, false},
        KindCase{"http://relay.example/a/CustomSite_Finance", "CustomSite_Finance", false, false, false, true, false,
                 false},
        KindCase{"http://relay.example/a/repositorysite", "repositorysite", false, false, false, false, true, true},
        KindCase{"http://content.example/feeds/patches", "patches", false, false, false, false, true, false},
        KindCase{"http://relay.example/a/actionsite/", "", false, false, false, false, false, false},
        KindCase{"http://relay.example", "", false, false, false, false, false, false},
        KindCase{"http://relay.example/", "", false, false, false, false, false, false},
        KindCase{"http://relay.example/a/%61ctionsite", "%61ctionsite", false, false, false, false, true, false},
        KindCase{"actionsite", "actionsite", true, false, false, false, false, false}));

TEST(GatherURLInfo, BuildsSisterURLs) {
  URL const action{UTF8Ref("http://relay.example:52311/cgi-bin/zngather/actionsite?x=1#frag")};
  EXPECT_EQ(AsStringView(BuildOperatorGatherURL(action, 5).UText()),
            "http://relay.example:52311/cgi-bin/zngather/opsite5");
  EXPECT_EQ(AsStringView(BuildMailboxSiteGatherURL(action, 1234567890123ull).UText()),
            "http://relay.example:52311/cgi-bin/zngather/mailboxsite1234567890123");
  URL const operatorSite{UTF8Ref("https://user@relay.example/gather/opsite9")};
  GatherURLInfo const info(operatorSite);
  EXPECT_EQ(info.OperatorSiteNumber(), 9u);
  EXPECT_EQ(AsStringView(info.BuildActionSiteURL().UText()), "https://user@relay.example/gather/actionsite");
  // The tag is one component: what would split it is encoded.
  EXPECT_EQ(AsStringView(info.BuildSisterURL("a/b c?d#e").UText()), "https://user@relay.example/gather/a%2fb%20c%3fd%23e");
  // Without a path, or without an authority.
  URL const bare{UTF8Ref("http://relay.example")};
  EXPECT_EQ(AsStringView(GatherURLInfo(bare).BuildActionSiteURL().UText()), "http://relay.example/actionsite");
  URL const relative{UTF8Ref("gather/opsite1")};
  EXPECT_EQ(AsStringView(GatherURLInfo(relative).BuildActionSiteURL().UText()), "gather/actionsite");
  URL const mailbox{UTF8Ref("http://relay.example/g/mailboxsite77")};
  EXPECT_EQ(GatherURLInfo(mailbox).MailboxSiteNumber(), 77u);
  URL const notANumber{UTF8Ref("http://r/g/opsite12x")};
  EXPECT_THROW(GatherURLInfo(notANumber).OperatorSiteNumber(), NotANumeral);
}

TEST(GatherURLInfo, BuildsCustomSiteURLsFromTheActionSiteOnly) {
  URL const action{UTF8Ref("http://relay.example:52311/cgi-bin/zngather/actionsite")};
  EXPECT_EQ(AsStringView(BuildCustomSiteGatherURL(action, "CustomSite_Finance").UText()),
            "http://relay.example:52311/cgi-bin/zngather/CustomSite_Finance");
  // The prefix in any case, and the tag appended as it is.
  EXPECT_EQ(AsStringView(BuildCustomSiteGatherURL(action, "customsite_x y").UText()),
            "http://relay.example:52311/cgi-bin/zngather/customsite_x y");
  EXPECT_THROW(BuildCustomSiteGatherURL(action, "Finance"), BadSiteTag);
  EXPECT_THROW(BuildCustomSiteGatherURL(action, "CustomSite_a/../../x"), BadSiteTag);
  EXPECT_THROW(BuildCustomSiteGatherURL(action, "CustomSite_a\\b"), BadSiteTag);
  EXPECT_THROW(BuildCustomSiteGatherURL(action, std::string_view("CustomSite_a\0b", 14)), BadSiteTag);
  // The tag stands in the URL as it is: bytes outside printable ASCII could not be sent or compared.
  for (char const* tag :
       {"CustomSite_Caf\xc3\xa9", "CustomSite_a\tb", "CustomSite_a\r\nHost: x", "CustomSite_\x7f"}) {
    EXPECT_THROW(BuildCustomSiteGatherURL(action, tag), BadSiteTag) << tag;
  }
  for (char const* other : {"http://relay.example/gather/opsite1", "http://relay.example/gather/actionsite?x=1",
                            "http://relay.example/gather/Actionsite", "actionsite", "http://relay.example/xactionsite"}) {
    EXPECT_THROW(BuildCustomSiteGatherURL(URL(UTF8Ref(other)), "CustomSite_Finance"), BadActionsiteURL) << other;
  }
  EXPECT_EQ(AsStringView(BuildCustomSiteGatherURL(URL(UTF8Ref("/actionsite")), "CustomSite_x").UText()), "/CustomSite_x");
}

}  // namespace site_tag_test
