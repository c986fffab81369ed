#include "ClientUI/Models/OfferListCtrlModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Logging/RequirementFailure.h"
#include "ClientUI/Stores/OfferStore.h"
#include "ClientUI/TextOrder.h"
#include "tests/ClientUI/ListModelDoubles.h"

namespace offer_list_test {

using zln_test::SignalLog;
using zln_test::TestView;
using zln_test::TextOf;
using Events = std::vector<std::string>;
using IDs = std::vector<std::uint64_t>;

OfferNotification MakeOffer(std::uint64_t id, std::string const& title, std::string const& category,
                            bool hidden = false) {
  OfferNotification offer;
  offer.id = id;
  offer.title = UIText(UTF8Ref(title));
  offer.category = UIText(UTF8Ref(category));
  offer.hidden = hidden;
  return offer;
}

// Passes the offers whose title holds its text; the test fires its refilter signal.
class TitleFilter : public Filter<std::uint64_t> {
 public:
  TitleFilter(OfferStore const& store, std::string text) : m_store(store), text(std::move(text)) {}
  bool operator()(std::uint64_t const& id) const override {
    return ContainsIgnoringCase(m_store.GetOffer(id).Title, UTF8Ref(text));
  }

 private:
  OfferStore const& m_store;

 public:
  std::string text;
};

IDs Listed(OfferListCtrlModel const& model) {
  IDs ids;
  for (unsigned row = 0; row < model.RowCount(); ++row) ids.push_back(model[row]);
  return ids;
}

IDs Shown(OfferListCtrlModel const& model, TestView const& view) {
  IDs ids;
  for (unsigned const row : view.rows.Rows()) ids.push_back(model[row]);
  return ids;
}

class OfferListTest : public ::testing::Test {
 protected:
  void Offers(std::vector<OfferNotification> const& offers) { store.UpdateOffers(offers, {}); }

  OfferStore store;
};

TEST_F(OfferListTest, DashboardPagesAndHiddenOffersAreLeftOut) {
  Offers({MakeOffer(1, "Browser", "Software"), MakeOffer(2, "Page", "dashboard:x"), MakeOffer(3, "Board", "Dashboard:x"),
          MakeOffer(4, "Secret", "Software", true), MakeOffer(5, "Plain", "dashboard"),
          MakeOffer(6, "Nested", "dashboard:")});
  OfferListCtrlModel model(store);
  EXPECT_EQ(Listed(model), (IDs{1, 3, 5}));
  EXPECT_TRUE(model.HidesHiddenOffers());

  SignalLog log;
  log.WatchModel(model, "m");
  model.ToggleHiddenOffers();
  EXPECT_EQ(Listed(model), (IDs{1, 3, 4, 5}));
  EXPECT_EQ(model.TextColor(2, 0), GetSysColor(kGrayTextColor));
  EXPECT_EQ(model.TextColor(2, 1), 0x88888888u);
  EXPECT_EQ(model.TextColor(0, 0), GetSysColor(kWindowTextColor));
  model.ToggleHiddenOffers();
  EXPECT_EQ(Listed(model), (IDs{1, 3, 5}));
  EXPECT_EQ(log.Take(), (Events{"m.Changed", "m.Changed"}));
}

TEST_F(OfferListTest, TheEmptyListMessages) {
  {
    OfferListCtrlModel const model(store);
    EXPECT_EQ(model.RowCount(), 0u);
    EXPECT_EQ(TextOf(model.EmptyListMessage()), "There are no Offers available at this time.");
  }
  Offers({MakeOffer(1, "Secret", "Software", true), MakeOffer(2, "Page", "dashboard:x")});
  OfferListCtrlModel model(store);
  EXPECT_EQ(model.RowCount(), 0u);
  EXPECT_EQ(TextOf(model.EmptyListMessage()), "No Offers contain the current search text.");
  Offers({MakeOffer(3, "Browser", "Software")});
  TitleFilter none(store, "zzz");
  model.SetFilter(&none);
  EXPECT_EQ(model.RowCount(), 0u);
  EXPECT_EQ(TextOf(model.EmptyListMessage()), "No Offers contain the current search text.");
}

TEST_F(OfferListTest, ANewSearchFilterReplacesTheOld) {
  Offers({MakeOffer(1, "Browser", "Software"), MakeOffer(2, "Editor", "Software"), MakeOffer(3, "Browser Plugin", "Web")});
  OfferListCtrlModel model(store);
  SignalLog log;
  log.WatchModel(model, "m");
  TitleFilter first(store, "browser");
  model.SetFilter(&first);
  EXPECT_EQ(Listed(model), (IDs{1, 3}));
  TitleFilter second(store, "EDIT");
  model.SetFilter(&second);
  EXPECT_EQ(Listed(model), (IDs{2}));
  EXPECT_EQ(log.Take(), (Events{"m.Changed", "m.Changed"}));

  // The old filter's signal no longer rebuilds; the new one's does.
  first.text = "plugin";
  first.RefilterSignal();
  EXPECT_EQ(Listed(model), (IDs{2}));
  EXPECT_EQ(log.Take(), Events{});
  second.text = "o";
  second.RefilterSignal();
  EXPECT_EQ(Listed(model), (IDs{1, 2, 3}));
  EXPECT_EQ(log.Take(), Events{"m.Changed"});
  second.RefilterSignal();  // the same rows: nothing
  EXPECT_EQ(log.Take(), Events{});

  model.SetFilter(nullptr);
  second.text = "zzz";
  second.RefilterSignal();
  EXPECT_EQ(Listed(model), (IDs{1, 2, 3}));
}

TEST_F(OfferListTest, AStoreChangeWithTheSameOffersReSortsAndReloadsOnly) {
  Offers({MakeOffer(1, "b", "Software"), MakeOffer(2, "a", "Software"), MakeOffer(3, "c", "Games")});
  OfferListCtrlModel model(store);
  TestView view(model);
  SignalLog log;
  log.WatchModel(model, "m");
  log.WatchModel(view.model, "view");
  // The first notification sorts: by category descending, titles descending inside it.
  Offers({MakeOffer(1, "b", "Software")});
  EXPECT_EQ(log.Take(), (Events{"view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(Shown(model, view), (IDs{1, 2, 3}));
  EXPECT_EQ(view.ColumnTexts(0), (std::vector<std::string>{"b", "a", "c"}));

  Offers({MakeOffer(3, "c", "Tools")});
  EXPECT_EQ(log.Take(), (Events{"view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(Shown(model, view), (IDs{3, 1, 2}));
  EXPECT_EQ(view.ColumnTexts(1), (std::vector<std::string>{"Tools", "Software", "Software"}));

  // A new offer changes the rows.
  Offers({MakeOffer(4, "d", "Software")});
  EXPECT_EQ(log.Take(), (Events{"view.Changed", "m.Changed", "view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(Shown(model, view), (IDs{3, 4, 1, 2}));
}

TEST_F(OfferListTest, TheSelectionSurvivesRefiltering) {
  Offers({MakeOffer(1, "Browser", "Software"), MakeOffer(2, "Editor", "Software"), MakeOffer(3, "Player", "Media")});
  OfferListCtrlModel model(store);
  model.SetSelected(ListRows{0, 2}, true);  // offers 1 and 3
  TitleFilter filter(store, "er");           // Browser, Player
  model.SetFilter(&filter);
  EXPECT_EQ(Listed(model), (IDs{1, 3}));
  EXPECT_TRUE(model.IsSelected(0));
  EXPECT_TRUE(model.IsSelected(1));
  EXPECT_EQ(model.SelectionSize(), 2u);
}

TEST_F(OfferListTest, ColumnsAndFixedAnswers) {
  Offers({MakeOffer(7, "Browser", "Software")});
  OfferListCtrlModel model(store);
  EXPECT_EQ(model.ColumnCount(), 2u);
  EXPECT_EQ(TextOf(model.Title(0)), "Title");
  EXPECT_EQ(TextOf(model.Title(1)), "Category");
  EXPECT_EQ(TextOf(model.Text(0, 0)), "Browser");
  EXPECT_EQ(TextOf(model.Text(0, 1)), "Software");
  EXPECT_EQ(TextOf(model.TextByID(7, 1)), "Software");
  EXPECT_EQ(model.GetWidth(0), 597u);
  EXPECT_EQ(model.GetWidth(1), 150u);
  EXPECT_EQ(model.InitialWidth(1), 150u);
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(1u));
  EXPECT_EQ(model.GetSubSortColumn(), NullOr<unsigned>(0u));
  EXPECT_FALSE(model.GetSortAscending());
  EXPECT_FALSE(model.GetSubSortAscending());
  EXPECT_FALSE(model.AllowColumnToggling());
  EXPECT_EQ(model.TextWeight(0, 0), 0);
  EXPECT_EQ(model.BackColor(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(model.Image(0), 0);
  EXPECT_EQ(model.ImageWidth(0), 16u);
  EXPECT_FALSE(model.Less(0, 0, 0));

  EXPECT_THROW(model.Title(2), RequirementFailure);
  EXPECT_THROW(model.InitialWidth(2), RequirementFailure);
  EXPECT_THROW(model.TextByID(7, 2), RequirementFailure);
  EXPECT_THROW(model.TextByID(8, 0), RequirementFailure);
  EXPECT_THROW(model[1], RequirementFailure);
}

}  // namespace offer_list_test
