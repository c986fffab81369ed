#include "ClientUI/Stores/OfferStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ClientUI/Stores/StoreErrors.h"
#include "tests/ClientUI/SessionDoubles.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace {

using zln_test::TextOf;

OfferNotification MakeOffer(std::uint64_t id, std::string const& title, bool announce = false) {
  OfferNotification offer;
  offer.id = id;
  offer.title = UIText(UTF8Ref(title));
  offer.category = UIText(UTF8Ref("Software"));
  offer.announce = announce;
  offer.relevant = true;
  offer.subactionCount = 2;
  offer.tags.tags = {UIText(UTF8Ref("tag"))};
  return offer;
}

OfferDescription MakeDescription(std::uint64_t id, std::string const& name, std::string const& page) {
  OfferDescription description;
  description.id = id;
  // The subfolder is not used for pages.
  description.htmlDocument = FileTransfer(page, UIText(UTF8Ref(name)), UIText(UTF8Ref("ignored")));
  return description;
}


class OfferStoreTest : public ::testing::Test {
 protected:
  OfferStoreTest() {
    store.SetPageFolder(FileLocation(UTF8Ref(folder.Path())));
    store.Changed.connect([this] { ++changed; });
  }

  zln_test::TemporaryFolder folder;
  OfferStore store;
  int changed = 0;
};

TEST_F(OfferStoreTest, ANewAnnouncedOfferWithItsPageInOneDocument) {
  store.UpdateOffers({MakeOffer(4, "Browser", true)}, {MakeDescription(4, "offer4.html", "<p>page</p>")});
  EXPECT_EQ(changed, 1);
  ASSERT_TRUE(store.HasOffer(4));
  Offer const& offer = store.GetOffer(4);
  EXPECT_EQ(TextOf(offer.Title), "Browser");
  EXPECT_TRUE(offer.HasSubactions);
  EXPECT_TRUE(offer.Relevant);
  EXPECT_EQ(store.OffersToAnnounce(), std::set<std::uint64_t>{4});
  EXPECT_EQ(folder.Read("offer4.html"), "<p>page</p>");
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("ignored")));
  EXPECT_EQ(TextOf(offer.URL), "file://" + folder.Path() + "/offer4.html");
}

TEST_F(OfferStoreTest, AKnownOfferTakesOnlyTitleCategoryAndHidden) {
  store.UpdateOffers({MakeOffer(4, "Browser")}, {MakeDescription(4, "p.html", "x")});
  std::string const url = TextOf(store.GetOffer(4).URL);
  OfferNotification again = MakeOffer(4, "Browser 2", true);
  again.relevant = false;
  again.hidden = true;
  again.category = UIText(UTF8Ref("Tools"));
  again.beenAccepted = true;
  changed = 0;
  store.UpdateOffers({again}, {});
  Offer const& offer = store.GetOffer(4);
  EXPECT_EQ(TextOf(offer.Title), "Browser 2");
  EXPECT_EQ(TextOf(offer.Category), "Tools");
  EXPECT_TRUE(offer.Hidden);
  EXPECT_TRUE(offer.Relevant);
  EXPECT_FALSE(offer.BeenAccepted);
  EXPECT_EQ(TextOf(offer.URL), url);
  EXPECT_TRUE(store.OffersToAnnounce().empty());
  EXPECT_EQ(changed, 1);
}

TEST_F(OfferStoreTest, DescriptionsOfUnknownOffersWriteNothing) {
  store.UpdateOffers({}, {MakeDescription(9, "nine.html", "x")});
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("nine.html")));

  store.UpdateOffers({MakeOffer(1, "One")}, {MakeDescription(9, "nine.html", "x")});
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("nine.html")));
  EXPECT_TRUE(store.GetOffer(1).URL.empty());

  // An empty offer list with a page for a stored offer still tells of the change.
  changed = 0;
  store.UpdateOffers({}, {MakeDescription(1, "one.html", "1")});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(folder.Read("one.html"), "1");
}

TEST_F(OfferStoreTest, APageNameThatLeadsOutIsRefusedWithoutChanged) {
  store.UpdateOffers({MakeOffer(1, "One")}, {});
  changed = 0;
  EXPECT_THROW(store.UpdateOffers({MakeOffer(2, "Two")}, {MakeDescription(1, "../escape.html", "x")}),
               UnsafeTransferName);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(store.HasOffer(2));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.Path()).parent_path() / "escape.html"));
  EXPECT_TRUE(store.GetOffer(1).URL.empty());
}

TEST_F(OfferStoreTest, HidingStopsAtTheFirstUnknownIDWithoutChanged) {
  store.UpdateOffers({MakeOffer(3, "Three")}, {});
  EXPECT_TRUE(store.HasVisibleOffers());
  changed = 0;
  EXPECT_THROW(store.HideOffers({3, 9}), NoSuchOfferID);
  EXPECT_TRUE(store.GetOffer(3).Hidden);
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(store.HasVisibleOffers());
  store.HideOffers({});
  EXPECT_EQ(changed, 1);
}

TEST_F(OfferStoreTest, RemovingAnOfferTakesItOutOfTheAnnouncements) {
  EXPECT_FALSE(store.HasVisibleOffers());
  store.UpdateOffers({MakeOffer(1, "One", true), MakeOffer(2, "Two", true)}, {});
  changed = 0;
  store.RemoveOffer(1);
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(store.HasOffer(1));
  EXPECT_EQ(store.OffersToAnnounce(), std::set<std::uint64_t>{2});
  EXPECT_THROW(store.RemoveOffer(1), NoSuchOfferID);
  EXPECT_THROW(store.GetOffer(1), NoSuchOfferID);
  EXPECT_EQ(changed, 1);
  store.ClearOffersToAnnounce();
  EXPECT_TRUE(store.OffersToAnnounce().empty());
}

TEST_F(OfferStoreTest, RelevanceStateAndAcceptanceReachStoredOffersOnly) {
  store.UpdateOffers({MakeOffer(1, "One")}, {});
  changed = 0;
  store.UpdateOfferRelevance({OfferRelevanceChange{5, false}});
  store.UpdateOfferBeenAccepted({5});
  ProgressNotification stateless;
  stateless.progressID.id = 1;
  store.UpdateOfferActionState({stateless});
  EXPECT_EQ(changed, 0);

  store.UpdateOfferRelevance({OfferRelevanceChange{5, true}, OfferRelevanceChange{1, false}});
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(store.GetOffer(1).Relevant);
  store.UpdateOfferBeenAccepted({1, 5});
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(store.GetOffer(1).BeenAccepted);
  ProgressNotification state;
  state.progressID.id = 1;
  state.status.SetActionState(":act=1:");
  store.UpdateOfferActionState({state});
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(TextOf(store.GetOffer(1).ActionStateString), ":act=1:");
}

}  // namespace
