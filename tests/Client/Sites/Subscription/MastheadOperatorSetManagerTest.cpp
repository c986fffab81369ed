// The operator sites kept in step with the action site's operator list and the
// "Administrators" setting.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Subscription/CurrentSite.h"
#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "tests/Client/Sites/Subscription/SubscriptionFixture.h"

namespace operator_set_manager_test {

using masthead_files::Headers;
using subscription_test::kGather;
using Names = std::vector<std::string>;

std::string const kOperators =
    "version=2\r\n"
    ":seq=3:cn=Jo Doe:type=Operator:dbname=jdoe:actions=Enable:dbis=false:\r\n"
    ":seq=4:cn=Bo Ss:type=Administrator:dbname=boss:actions=Enable:dbis=false:\r\n"
    ":seq=5:cn=Al Lee:type=Operator:dbname=al:actions=Enable:dbis=false:\r\n"
    ":seq=7:cn=Kim Wu:type=Operator:dbname=kim:actions=Enable:dbis=false:\r\n";

class Settings : public OperatorSiteSettings {
 public:
  std::vector<std::string> SettingArray(std::string_view name) const override {
    asked.emplace_back(name);
    return names;
  }
  std::vector<std::string> names;
  mutable std::vector<std::string> asked;
};

class Subscriber : public OperatorSiteSubscriber {
 public:
  void AddOperatorSiteFromMasthead(FileLocation const& masthead, std::string const& name,
                                   std::uint32_t sequenceNumber) override {
    added.push_back(name + ":" + std::to_string(sequenceNumber));
    mastheads.emplace_back(AsStringView(masthead.Path()));
  }
  std::vector<std::string> added;
  std::vector<std::string> mastheads;
};

class Removal : public OperatorSiteRemoval {
 public:
  void NotifyDeletionSite(Site const& site) override { notified.push_back(site.Name()); }
  void DeleteSite(Site& site) override {
    deleted.push_back(site.Name());
    delete &site;
  }
  std::vector<std::string> notified;
  std::vector<std::string> deleted;
};

class OperatorSites : public subscription_test::Subscription {
 protected:
  Site* OperatorSite(std::string const& name, std::uint32_t sequence, URL const& url) {
    Site* const site = Site::CreateSite(SiteType(true, sequence, name, "", false), url,
                                        "opsite" + std::to_string(sequence), "");
    EXPECT_NE(site, nullptr) << name;
    return site;
  }
  static URL OperatorURL(std::uint32_t sequence) { return BuildOperatorGatherURL(URL(UTF8Ref(kGather)), sequence); }
  static Names OperatorSiteNames() {
    Names names;
    for (Site* site = Site::m_list; site; site = site->Next())
      if (site->Type().IsOperator()) names.push_back(site->Name());
    std::sort(names.begin(), names.end());
    return names;
  }

  Settings m_settings;
  Subscriber m_subscriber;
  Removal m_removal;
  MastheadOperatorSetManager m_manager{OperatorSiteServices{m_settings, m_subscriber, m_removal}};
};

TEST_F(OperatorSites, UpdateSetReportsAChangedList) {
  FileLocation const withList =
      WriteMasthead(Headers(kGather), {{{"Content-Type: text/plain", "Content-ID: Operator-List"}, kOperators}});
  Masthead masthead;
  GuardReceiverBase guard;
  masthead.Load(withList, guard);
  EXPECT_TRUE(m_manager.UpdateSet(withList, masthead));
  EXPECT_EQ(m_manager.GetMastheadOperatorSet().Count(), 4u);
  EXPECT_FALSE(m_manager.UpdateSet(withList, masthead));
  EXPECT_NE(DebugLog().find("Valid operator set loaded from action site masthead"), std::string::npos);

  FileLocation const without = WriteMasthead(Headers(kGather), {}, "plain.avkm");
  Masthead plain;
  plain.Load(without, guard);
  EXPECT_TRUE(m_manager.UpdateSet(without, plain));
  EXPECT_EQ(m_manager.GetMastheadOperatorSet().Count(), 0u);
  EXPECT_FALSE(m_manager.UpdateSet(without, plain));
  EXPECT_NE(DebugLog().find("No valid operator set in action site masthead"), std::string::npos);
}

TEST_F(OperatorSites, SitesFollowTheListAndTheSetting) {
  FileLocation const file =
      WriteMasthead(Headers(kGather), {{{"Content-Type: text/plain", "Content-ID: Operator-List"}, kOperators}});
  Masthead masthead;
  GuardReceiverBase guard;
  masthead.Load(file, guard);
  ASSERT_TRUE(m_manager.UpdateSet(file, masthead));

  OperatorSite("jdoe", 3, OperatorURL(3));                                      // stays
  OperatorSite("boss", 4, OperatorURL(4));                                      // an administrator
  OperatorSite("al", 9, OperatorURL(9));                                        // its number changed
  OperatorSite("gone", 6, OperatorURL(6));                                      // not in the setting
  OperatorSite("kim", 7, URL(UTF8Ref("http://elsewhere.example/zngather/opsite7")));  // moved
  m_settings.names = {"jdoe", "boss", "al", "kim", "nobody"};

  m_manager.ResolveOperatorSites(file, URL(UTF8Ref(kGather)));
  EXPECT_EQ(m_settings.asked, Names{"Administrators"});
  EXPECT_EQ(m_removal.deleted, (Names{"opsite4", "opsite6", "opsite7", "opsite9"}));
  EXPECT_EQ(m_removal.notified, m_removal.deleted);
  EXPECT_EQ(OperatorSiteNames(), Names{"opsite3"});
  EXPECT_TRUE(ClientLogged("Removing operator site (operator no longer valid)"));
  EXPECT_TRUE(ClientLogged("Removing operator site (url mismatch)"));
  // In the setting's order; the administrator and the unknown name get none.
  EXPECT_EQ(m_subscriber.added, (Names{"al:5", "kim:7"}));
  EXPECT_TRUE(ClientLogged("Adding operator site (al)"));
  EXPECT_FALSE(ClientLogged("Adding operator site (boss)"));
  EXPECT_EQ(m_subscriber.mastheads.front(), std::string(AsStringView(file.Path())));
}

TEST_F(OperatorSites, AnEmptyListRemovesEveryOperatorSite) {
  OperatorSite("jdoe", 3, OperatorURL(3));
  m_settings.names = {"jdoe"};
  m_manager.ResolveOperatorSites(FileLocation(UTF8Ref(m_root + "/actionsite.avkm")), URL(UTF8Ref(kGather)));
  EXPECT_EQ(m_removal.deleted, Names{"opsite3"});
  EXPECT_TRUE(m_subscriber.added.empty());
}

TEST_F(OperatorSites, TheCurrentSiteIsMarkedForTheScope) {
  Site* const first = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/a")), "a", "");
  Site* const second = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/b")), "b", "");
  ASSERT_TRUE(first && second);
  SiteMapHolder::SetCurrentSite(first->Entry());
  {
    CurrentSite const current("http://relay.example/b");
    EXPECT_EQ(SiteMapHolder::GetCurrentSite(), second->Entry());
    {
      CurrentSite const none("http://relay.example/none");
      EXPECT_EQ(SiteMapHolder::GetCurrentSite(), nullptr);
    }
    EXPECT_EQ(SiteMapHolder::GetCurrentSite(), second->Entry());
  }
  EXPECT_EQ(SiteMapHolder::GetCurrentSite(), first->Entry());
  SiteMapHolder::SetCurrentSite(nullptr);
}

}  // namespace operator_set_manager_test
