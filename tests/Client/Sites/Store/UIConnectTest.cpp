#include "Client/Sites/Store/UIConnect.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace ui_connect_test {

namespace {

class Location : public SiteMessageLocation {
 public:
  bool GetUserNotify() const override { return notify; }
  void SetUserNotify(bool value) override {
    notify = value;
    ++sets;
  }
  std::uint32_t GetFlags() const override { return 0; }
  SiteMessageFile* GetFile() const override { return nullptr; }
  Instant NotationDateFalse() override { return Instant(); }
  void KeepNotationStateFlags(std::uint16_t) override {}
  bool notify = false;
  int sets = 0;
};

class Hooks : public SiteActionHooks {
 public:
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) override { removed.emplace_back(first, last); }
  void LocationRelevant(SiteMessageLocation& location, bool relevant) override {
    relevants.emplace_back(&location, relevant);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> removed;
  std::vector<std::pair<SiteMessageLocation*, bool>> relevants;
};

class Stop : public SiteStopRequest {
 public:
  bool StopRequested() const override { return stop; }
  bool stop = false;
};

class Notifications : public zln_test::SiteStoreFolder {
 protected:
  void TearDown() override {
    UIConnect::SetActionHooks(nullptr);
    UIConnect::SetStopRequest(nullptr);
    SiteStoreFolder::TearDown();
  }
};

TEST_F(Notifications, UpdatesAndRelevanceChangesCountAsChanges) {
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/s")), "s", "");
  std::uint32_t const before = SiteMapHolder::GetInstance();
  UIConnect::UpdateSite(*site);
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 1);
  UIConnect::NewSite(*site);
  UIConnect::SiteDataChanged();
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 1);
  Location location;
  UIConnect::LocationRelevant(location, true);
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 2);
  EXPECT_TRUE(location.notify);
}

TEST_F(Notifications, RelevanceSetsUserNotifyOnceAndForwards) {
  Hooks hooks;
  UIConnect::SetActionHooks(&hooks);
  Location location;
  UIConnect::LocationRelevant(location, true);
  UIConnect::LocationRelevant(location, false);
  EXPECT_EQ(location.sets, 1);
  ASSERT_EQ(hooks.relevants.size(), 2u);
  EXPECT_EQ(hooks.relevants[0], std::make_pair(static_cast<SiteMessageLocation*>(&location), true));
  EXPECT_EQ(hooks.relevants[1].second, false);
  UIConnect::RemoveAdviceIndices(3, 7);
  EXPECT_EQ(hooks.removed, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 7}}));
}

TEST_F(Notifications, AnswersFromTheSiteList) {
  EXPECT_EQ(UIConnect::GetSiteCount(), 0u);
  EXPECT_EQ(UIConnect::GetSite(0), nullptr);
  Site* const b = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/b")), "b", "");
  Site* const a = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/a")), "a", "");
  EXPECT_EQ(UIConnect::GetSiteCount(), 2u);
  EXPECT_EQ(UIConnect::GetSite(0), a);
  EXPECT_EQ(UIConnect::GetSite(1), b);
  EXPECT_EQ(UIConnect::GetSite(2), nullptr);
  EXPECT_FALSE(UIConnect::ProgressActive());
}

TEST_F(Notifications, TheStopTestIsTheStopRequest) {
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  Stop stop;
  UIConnect::SetStopRequest(&stop);
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  stop.stop = true;
  EXPECT_TRUE(UIConnect::ProgressGetStopped());
}

}  // namespace

}  // namespace ui_connect_test
