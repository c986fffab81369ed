#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/Logging/Log.h"
#include "Client/Sites/CustomSites/ResolveCustomSites.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Client/Sites/Tags/SiteTag.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace resolve_custom_sites_test {

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/";

URL At(std::string const& tag, std::string const& base = kGather) { return URL(UTF8Ref(base + tag)); }

// Doubles of the subsystems the resolution calls, recording what they were asked.
class Settings : public CustomSiteSettings {
 public:
  std::vector<std::string> SettingArray(std::string_view section) const override {
    sections.emplace_back(section);
    return names;
  }
  std::vector<std::string> names;
  mutable std::vector<std::string> sections;
};

class Actions : public CustomSiteActionManager {
 public:
  Site* GetActionSite() const override { return site; }
  Site* site = nullptr;
};

class Subscriber : public CustomSiteSubscriber {
 public:
  // Subscribes as the agent would: a custom site under the action site's URL.
  void AddCustomSiteFromMasthead(FileLocation const& masthead, std::string const& tag) override {
    mastheads.emplace_back(AsStringView(masthead.Path()));
    tags.push_back(tag);
    if (actionSite) {
      Site::CreateSite(SiteType(true, 0, "", tag, false), BuildCustomSiteGatherURL(actionSite->GetURL(), tag), tag, "");
    }
  }
  Site const* actionSite = nullptr;
  std::vector<std::string> mastheads;
  std::vector<std::string> tags;
};

class Evaluation : public CustomSiteEvaluation {
 public:
  void DeleteSite(Site& site) override {
    deleted.push_back(site.Name());
    if (failing) throw std::runtime_error("advice pool failure");
    delete &site;
    if (takesAllCustomSites) {
      for (Site* other = Site::m_list; other;) {
        Site* const next = other->Next();
        if (other->Type().IsCustom()) delete other;
        other = next;
      }
    }
  }
  void SetCycleDisturbed() override { ++disturbed; }
  std::vector<std::string> deleted;
  int disturbed = 0;
  bool failing = false;
  bool takesAllCustomSites = false;
};

class Reports : public CustomSiteReports {
 public:
  void NotifyDeletionSite(Site const& site) override { notified.push_back(site.Name()); }
  std::vector<std::string> notified;
};

class ResolveCustomSites : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    actions.site = Site::CreateSite(SiteType(true, 0, "", "", false), At("actionsite"), "actionsite", "");
    ASSERT_NE(actions.site, nullptr);
    subscriber.actionSite = actions.site;
  }
  void TearDown() override {
    Log::SetEnvironment(nullptr);
    SiteStoreFolder::TearDown();
  }

  Site* Custom(std::string const& name, URL const& url, std::string const& tag) {
    Site* const site = Site::CreateSite(SiteType(true, 0, "", tag, false), url, name, "");
    EXPECT_NE(site, nullptr) << name;
    return site;
  }

  void Resolve() {
    ::ResolveCustomSites({settings, actions, subscriber, evaluation, reports, FileLocation(UTF8Ref("/masthead.avkm"))});
  }

  bool Logged(std::string const& text) const {
    return std::find(m_log->debug.begin(), m_log->debug.end(), text) != m_log->debug.end();
  }
  static std::vector<std::string> CustomSiteNames() {
    std::vector<std::string> names;
    for (Site* site = Site::m_list; site; site = site->Next())
      if (site->Type().IsCustom()) names.push_back(site->Name());
    return names;
  }

  Settings settings;
  Actions actions;
  Subscriber subscriber;
  Evaluation evaluation;
  Reports reports;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

using Names = std::vector<std::string>;

TEST_F(ResolveCustomSites, RemovesSitesNoLongerSubscribedWithoutDisturbingTheCycle) {
  Custom("CustomSite_Kept", At("CustomSite_Kept"), "CustomSite_Kept");
  Custom("CustomSite_Gone", At("CustomSite_Gone"), "CustomSite_Gone");
  settings.names = {"CustomSite_Kept"};
  Resolve();
  EXPECT_EQ(settings.sections, Names{"CustomSites"});
  EXPECT_EQ(evaluation.deleted, Names{"CustomSite_Gone"});
  EXPECT_EQ(reports.notified, Names{"CustomSite_Gone"});
  EXPECT_TRUE(Logged("Removing custom site.  Site no longer subscribed."));
  EXPECT_EQ(evaluation.disturbed, 0);
  EXPECT_TRUE(subscriber.tags.empty());
  EXPECT_EQ(CustomSiteNames(), Names{"CustomSite_Kept"});
}

TEST_F(ResolveCustomSites, ResubscribesASiteWhoseURLNoLongerMatches) {
  Custom("CustomSite_Moved", At("CustomSite_Moved", "http://old-relay.example/cgi-bin/zngather/"),
         "CustomSite_Moved");
  settings.names = {"CustomSite_Moved"};
  Resolve();
  EXPECT_EQ(evaluation.deleted, Names{"CustomSite_Moved"});
  EXPECT_EQ(reports.notified, Names{"CustomSite_Moved"});
  EXPECT_TRUE(Logged("Removing custom site (url mismatch)"));
  EXPECT_EQ(subscriber.tags, Names{"CustomSite_Moved"});
  EXPECT_EQ(subscriber.mastheads, Names{"/masthead.avkm"});
  EXPECT_EQ(evaluation.disturbed, 2);
  Site* const again = Site::FindSiteWithName("CustomSite_Moved");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetURL(), At("CustomSite_Moved"));

  // Nothing is left to do the next time.
  Resolve();
  EXPECT_EQ(evaluation.deleted.size(), 1u);
  EXPECT_EQ(evaluation.disturbed, 2);
}

TEST_F(ResolveCustomSites, SubscribesMissingSitesAndSkipsBadTags) {
  Custom("CustomSite_Here", At("CustomSite_Here"), "CustomSite_Here");
  settings.names = {"CustomSite_Here", "Finance", "CustomSite_a/b", "customsite_New", "CustomSite_.."};
  Resolve();
  EXPECT_EQ(subscriber.tags, (Names{"customsite_New", "CustomSite_.."}));
  EXPECT_EQ(evaluation.disturbed, 2);
  EXPECT_TRUE(evaluation.deleted.empty());
}

TEST_F(ResolveCustomSites, ATagThatCannotStandInAURLIsSkippedEveryTime) {
  settings.names = {"CustomSite_Caf\xc3\xa9", "CustomSite_Line\r\nBreak", "CustomSite_New"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_NO_THROW(Resolve());
    EXPECT_EQ(subscriber.tags, Names{"CustomSite_New"});
    EXPECT_EQ(CustomSiteNames(), Names{"CustomSite_New"});
  }
}

TEST_F(ResolveCustomSites, SitesWithNonAsciiURLsDoNotStopTheResolution) {
  // Left from before: a site of a tag that is refused now, and one whose stored URL is not ASCII.
  // Their removal fails, so they are still there when the subscriptions are looked at.
  Custom("CustomSite_Caf\xc3\xa9", At("CustomSite_Caf\xc3\xa9"), "CustomSite_Caf\xc3\xa9");
  Custom("CustomSite_Old", At("CustomSite_Old", "http://rel\xc3\xa4y.example/cgi-bin/zngather/"),
         "CustomSite_Old");
  evaluation.failing = true;
  settings.names = {"CustomSite_Caf\xc3\xa9", "CustomSite_Old", "CustomSite_New"};
  EXPECT_NO_THROW(Resolve());
  evaluation.failing = false;
  EXPECT_TRUE(Logged("Removing custom site (url mismatch)"));
  EXPECT_EQ(subscriber.tags, (Names{"CustomSite_Old", "CustomSite_New"}));
  EXPECT_NE(Site::FindSiteWithName("CustomSite_New"), nullptr);
}

TEST_F(ResolveCustomSites, RemovesSitesItCannotJudge) {
  // A custom site's tag without the prefix, and one whose URL has no "/" to take a tag from.
  Custom("Plain", At("Plain"), "Plain");
  Custom("NoSlash", URL(UTF8Ref("CustomSite_NoSlash")), "CustomSite_NoSlash");
  settings.names = {"Plain", "CustomSite_NoSlash"};
  Resolve();
  std::sort(evaluation.deleted.begin(), evaluation.deleted.end());
  EXPECT_EQ(evaluation.deleted, (Names{"NoSlash", "Plain"}));
  EXPECT_TRUE(Logged("Removing custom site for unknown reason."));
  EXPECT_EQ(evaluation.disturbed, 1);  // the one subscription with a good tag
  EXPECT_EQ(subscriber.tags, Names{"CustomSite_NoSlash"});
}

TEST_F(ResolveCustomSites, IgnoresAFailingRemoval) {
  Custom("CustomSite_Gone", At("CustomSite_Gone"), "CustomSite_Gone");
  Custom("CustomSite_Also", At("CustomSite_Also"), "CustomSite_Also");
  evaluation.failing = true;
  EXPECT_NO_THROW(Resolve());
  // Each site failed twice: the removal itself, then the removal for an unknown reason.
  EXPECT_EQ(evaluation.deleted, (Names{"CustomSite_Also", "CustomSite_Also", "CustomSite_Gone", "CustomSite_Gone"}));
  evaluation.failing = false;
}

TEST_F(ResolveCustomSites, SkipsSitesAnEarlierRemovalTookAlong) {
  Custom("CustomSite_A", At("CustomSite_A"), "CustomSite_A");
  Custom("CustomSite_B", At("CustomSite_B"), "CustomSite_B");
  Custom("CustomSite_C", At("CustomSite_C"), "CustomSite_C");
  evaluation.takesAllCustomSites = true;
  Resolve();
  EXPECT_EQ(evaluation.deleted, Names{"CustomSite_A"});
  EXPECT_EQ(reports.notified, Names{"CustomSite_A"});
  EXPECT_TRUE(CustomSiteNames().empty());
}

TEST_F(ResolveCustomSites, NeedsAnActionSiteEndingInActionsite) {
  Custom("CustomSite_A", At("CustomSite_A"), "CustomSite_A");
  settings.names = {"CustomSite_A"};
  Site* const action = actions.site;
  actions.site = nullptr;
  EXPECT_THROW(Resolve(), BadActionsiteURL);
  EXPECT_TRUE(evaluation.deleted.empty());
  EXPECT_TRUE(settings.sections.empty());

  // An action site whose URL ends otherwise: its custom sites cannot be checked and go, and no
  // subscription can be made.
  action->SetSiteLocator(URL(UTF8Ref("http://relay.example/cgi-bin/zngather/actionsite?x=1")));
  actions.site = action;
  EXPECT_THROW(Resolve(), BadActionsiteURL);
  EXPECT_EQ(evaluation.deleted, Names{"CustomSite_A"});
  EXPECT_TRUE(Logged("Removing custom site for unknown reason."));
  EXPECT_TRUE(subscriber.tags.empty());
}

TEST_F(ResolveCustomSites, LeavesOtherKindsOfSitesAlone) {
  Site::CreateSite(SiteType(true, 3, "ops", "", false), At("opsite3"), "opsite3", "");
  Site::CreateSite(SiteType(), URL(UTF8Ref("http://content.example/feeds/patches")), "patches", "");
  settings.names = {};
  Resolve();
  EXPECT_TRUE(evaluation.deleted.empty());
  EXPECT_NE(Site::FindSiteWithName("opsite3"), nullptr);
  EXPECT_NE(Site::FindSiteWithName("patches"), nullptr);
  EXPECT_STREQ(cCustomSitesSection, "CustomSites");
}

}  // namespace resolve_custom_sites_test
