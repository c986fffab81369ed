// The sites one masthead describes, created once and saved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Client/Sites/Tags/SiteTag.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Subscription/SubscriptionFixture.h"

namespace add_site_test {

using masthead_files::Headers;
using subscription_test::kGather;

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balanced; }
  int balanced = 0;
};

class AddSiteTest : public subscription_test::Subscription {
 protected:
  static URL Gather() { return URL(UTF8Ref(kGather)); }
};

TEST_F(AddSiteTest, EachKindOfSiteGetsItsNameURLAndType) {
  Masthead const masthead = Loaded(Headers(kGather, {"x-organization-common-name: Acme Corp"}));
  struct Case {
    char const* label;
    AddSite request;
    std::string name;
    URL url;
  };
  Case cases[] = {
      {"operator", AddSite(masthead, "jdoe", 5), "opsite5", BuildOperatorGatherURL(Gather(), 5)},
      {"custom", AddSite(masthead, std::string("CustomSite_Lab")), "CustomSite_Lab",
       BuildCustomSiteGatherURL(Gather(), "CustomSite_Lab")},
      {"mailbox", AddSite(masthead, std::uint64_t(77)), "mailboxsite", BuildMailboxSiteGatherURL(Gather(), 77)},
      // The folder name the storage layout makes of the site name.
      {"own", AddSite(masthead), "Action Site", Gather()},
  };
  for (Case& c : cases) {
    Site* const site = c.request.GetSite(false);
    ASSERT_NE(site, nullptr) << c.label;
    EXPECT_EQ(site->Name(), c.name) << c.label;
    EXPECT_TRUE(site->GetURL() == c.url) << c.label;
    EXPECT_EQ(site->ReplyTo(), "admin@relay.example") << c.label;
    EXPECT_EQ(site->Organization(), "Acme Corp") << c.label;
    EXPECT_EQ(site->GetMastheadType(), 2u) << c.label;
    // A custom site is a kind of its own.
    EXPECT_EQ(site->Type().IsAction(), c.name != "CustomSite_Lab") << c.label;
    // The request keeps its answer.
    EXPECT_EQ(c.request.GetSite(false), site) << c.label;
  }
  EXPECT_TRUE(Site::FindSiteWithName("opsite5")->Type().IsOperator());
  EXPECT_EQ(Site::FindSiteWithName("opsite5")->Type().GetOperatorName(), "jdoe");
  EXPECT_EQ(Site::FindSiteWithName("opsite5")->Type().GetSequenceNumber(), 5u);
  EXPECT_TRUE(Site::FindSiteWithName("CustomSite_Lab")->Type().IsCustom());
  EXPECT_TRUE(Site::FindSiteWithName("mailboxsite")->Type().IsMailbox());
  EXPECT_EQ(m_saver.saved, (std::vector<std::string>{"opsite5", "CustomSite_Lab", "mailboxsite", "Action Site"}));
  EXPECT_EQ(m_saver.computerIds, (std::vector<std::uint64_t>{42, 42, 42, 42}));
}

TEST_F(AddSiteTest, TheOrganizationIsTheCommonNameElseTheFirstPartOfTheOrganization) {
  struct Case {
    std::vector<std::string> extra;
    char const* organization;
  };
  Case const cases[] = {
      {{}, "Acme"},
      {{"x-organization-common-name: Acme Corp"}, "Acme Corp"},
  };
  for (Case const& c : cases) {
    Masthead const masthead = Loaded(Headers(kGather, c.extra));
    Site* const site = AddSite(masthead).GetSite(false);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->Organization(), c.organization);
    Site::DestroyAll();
  }
}

TEST_F(AddSiteTest, ASubscribedURLGivesNoSiteAndChangesNothing) {
  Masthead const masthead = Loaded(Headers(kGather));
  ASSERT_NE(Site::CreateSite(SiteType(), Gather(), "already", ""), nullptr);
  AddSite request(masthead);
  EXPECT_EQ(request.GetSite(true), nullptr);
  EXPECT_EQ(Site::Count(), 1u);
  EXPECT_EQ(Site::FindSite(Gather())->Name(), "already");
  EXPECT_TRUE(m_saver.saved.empty());
  EXPECT_FALSE(MacintoshPlatform::OptionsManager::GetFullReportNeeded());
}

TEST_F(AddSiteTest, ATakenNameGivesNoSite) {
  Masthead const masthead = Loaded(Headers(kGather));
  ASSERT_NE(Site::CreateSite(SiteType(), URL(UTF8Ref("http://elsewhere.example/x")), "opsite5", ""), nullptr);
  EXPECT_EQ(AddSite(masthead, "jdoe", 5).GetSite(false), nullptr);
  EXPECT_TRUE(m_saver.saved.empty());
}

TEST_F(AddSiteTest, ANewFolderAsksForAFullReportOnlyWhenTheCallerSaysSo) {
  Masthead const masthead = Loaded(Headers(kGather));
  ASSERT_NE(AddSite(masthead, "jdoe", 5).GetSite(false), nullptr);
  EXPECT_FALSE(MacintoshPlatform::OptionsManager::GetFullReportNeeded());
  ASSERT_NE(AddSite(masthead, "al", 6).GetSite(true), nullptr);
  EXPECT_TRUE(MacintoshPlatform::OptionsManager::GetFullReportNeeded());
  EXPECT_NE(DebugLog().find("Sending full report as creating directory for site: opsite6"), std::string::npos);

  // A folder that was there already is no new folder.
  MacintoshPlatform::OptionsManager::SetFullReportNeeded(false);
  MakeFolder("opsite7");
  ASSERT_NE(AddSite(masthead, "kim", 7).GetSite(true), nullptr);
  EXPECT_FALSE(MacintoshPlatform::OptionsManager::GetFullReportNeeded());
}

TEST_F(AddSiteTest, BudgetSaverAndURLFailuresReachTheCaller) {
  Masthead const masthead = Loaded(Headers(kGather));
  EXPECT_THROW(AddSite(masthead, std::string("NotACustomName")).GetSite(false), BadSiteTag);

  CountingBudget budget;
  AddSite::SetServices({nullptr, &budget, 0});
  EXPECT_THROW(AddSite(masthead).GetSite(false), NoSiteSaver);
  EXPECT_EQ(budget.balanced, 1);
}

}  // namespace add_site_test
