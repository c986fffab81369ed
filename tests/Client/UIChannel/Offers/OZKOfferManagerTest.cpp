#include "Client/UIChannel/Offers/OZKOfferManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/BufferedNotationReference.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Core/MainThread.h"
#include "Files/FileIO.h"
#include "tests/Client/Actions/Scripts/Messages/ActionMessageFiles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/UIChannel/UIQueueTap.h"

namespace {

using action_messages::ActionMessage;
using action_messages::ScriptPart;
using zln_test::DigestFile;

// The action manager's answers, as a test sets them.
class FixedActions : public OZKActionServices {
 public:
  std::int32_t IncludedRestartCommand(ActionData const&) override { return restartCommand; }
  bool GetActionIssueDate(ActionData const&, Instant& date) override {
    date = issueDate;
    return hasIssueDate;
  }
  OZKSubActions GetSubActionIds(std::uint32_t) override { return subActions; }
  std::uint32_t FindSubActionAdviceListIndex(std::uint32_t, std::uint32_t n) override {
    return n < subIndices.size() ? subIndices[n] : std::numeric_limits<std::uint32_t>::max();
  }
  Instant GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const&, std::uint64_t) override { return endsOn; }
  std::string GetLastActionStateString(std::uint64_t id) override { return "state " + std::to_string(id); }

  std::int32_t restartCommand = 0;
  bool hasIssueDate = false;
  Instant issueDate;
  OZKSubActions subActions;
  std::vector<std::uint32_t> subIndices;
  Instant endsOn;
};

// Re-evaluation of a message gives the relevance the test chose, and records what was asked.
class ChosenRelevance : public RelevanceRecords {
 public:
  RelevanceRecordResult RelevantMessage(std::uint32_t index, MessageLocation&) override {
    asked.push_back(index);
    RelevanceRecordResult result;
    result.result.relevant = relevant;
    return result;
  }
  bool relevant = true;
  std::vector<std::uint32_t> asked;
};

constexpr char kActionType[] = "; type=\"application/x-zelnor-itclient-action\"";

// An offer message: an action with the offer flag and the 7.0 content version, the extra
// headers, and one script part with its own extra header fields.
std::string Offer(std::uint64_t id, std::vector<std::string> headers = {}, std::string const& script = "",
                  std::vector<std::string> partHeaders = {}) {
  headers.insert(headers.begin(), {"X-Corvane-Id: " + std::to_string(id), "X-Offer: 1",
                                   "X-Zelnor-Minimum-Required-Client-Version: 7.0.0.0"});
  partHeaders.insert(partHeaders.begin(), "Content-Type: application/x-zelnor-itclient-action");
  std::string const body = script.empty() ? "echo " + std::to_string(id) + "\r\n" : script;
  return ActionMessage(headers, {zln_test::MimePart(partHeaders, body)}, kActionType);
}

// An offer message whose body is no action: its group headers cannot be read.
std::string NotAnAction(std::uint64_t id) {
  return zln_test::MimePart({"Content-Type: text/plain", "X-Corvane-Id: " + std::to_string(id), "X-Offer: 1",
                             "X-Zelnor-Minimum-Required-Client-Version: 7.0.0.0"},
                            "not an action");
}

// The one script sent is the error script of the offer, for every group and session.
void ExpectErrorScript(std::vector<UIActionScriptData const*> const& scripts, std::uint64_t id) {
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0]->id, id);
  EXPECT_EQ(scripts[0]->body, kOZKScriptErrorBody);
  EXPECT_EQ(scripts[0]->scriptType, "");
  EXPECT_EQ(scripts[0]->userGroup, "");
  EXPECT_TRUE(scripts[0]->includeRemoteSessions);
}

class OZKOffers : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    RequireMainThread();
    AdviceList::SetRelevanceRecords(&m_relevance);
    m_manager.SetAdviceList(m_list.get());
    m_manager.SetActionServices(&m_actions);
    m_manager.SetOZKV3(true);
    // What earlier tests left in the process's queue is not this test's.
    m_tap.Take();
  }
  void TearDown() override {
    m_tap.Take();
    AdviceListFolder::TearDown();
  }

  void Load(std::vector<std::string> const& messages) {
    Merge(SiteFile(m_actionSite, "offers" + std::to_string(++m_files) + ".fxf", DigestFile(messages)));
  }
  std::uint32_t IndexOf(std::uint64_t id) const {
    for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i)
      if (m_list->Entry(i).Id() == id) return i;
    ADD_FAILURE() << "no entry of id " << id;
    return 0;
  }
  MessageLocation& At(std::uint64_t id) const { return m_list->Entry(IndexOf(id)); }
  void Add(std::uint64_t id, bool reevaluated = false) { m_manager.AddOZKOffer(At(id), IndexOf(id), reevaluated); }
  void SetRelevant(std::uint64_t id, bool relevant) {
    MessageLocation& location = At(id);
    location.PatchFlags(relevant ? location.Flags() | kMessageRelevant : location.Flags() & ~kMessageRelevant);
  }
  void SetRunCount(std::uint64_t id, std::uint16_t count) {
    BufferedNotationReference notation(At(id));
    notation.Set().Action().ActiveCount = count;
  }

  template <typename T>
  static std::vector<T const*> Of(UIDataList const& items) {
    std::vector<T const*> found;
    for (auto const& item : items)
      if (auto const* typed = dynamic_cast<T const*>(item.get())) found.push_back(typed);
    return found;
  }
  static std::vector<std::uint64_t> OfferIds(UIDataList const& items) {
    std::vector<std::uint64_t> ids;
    for (auto const* offer : Of<UIOfferData>(items)) ids.push_back(offer->offerID);
    return ids;
  }
  static std::vector<std::uint64_t> ScriptIds(UIDataList const& items) {
    std::vector<std::uint64_t> ids;
    for (auto const* script : Of<UIActionScriptData>(items)) ids.push_back(script->id);
    return ids;
  }

  OZKOfferManager m_manager;
  FixedActions m_actions;
  ChosenRelevance m_relevance;
  zln_test::UIQueueTap m_tap;
  int m_files = 0;
};

TEST_F(OZKOffers, SwitchedOffEveryEntryPointDoesNothing) {
  Load({Offer(7), Offer(5)});
  m_manager.SetOZKV3(false);
  Add(7);
  m_manager.OfferAccepted(At(7), IndexOf(7));
  m_manager.DoWork();
  m_manager.RemoveAdviceIndices(0, 100);
  EXPECT_TRUE(m_manager.Items().empty());
  EXPECT_TRUE(m_tap.Take().empty());
  EXPECT_EQ(At(7).Marks() & kMarkOfferListed, 0);
}

TEST_F(OZKOffers, SwitchingOffLaterEmptiesTheListAndTheCorrelations) {
  Load({Offer(7, {"X-Corvane-Correlation: pair"})});
  Add(7);
  m_manager.DoWork();
  ASSERT_EQ(m_manager.Items().size(), 1u);
  ASSERT_EQ(m_manager.CorrelationMap().size(), 1u);
  m_manager.SetOZKV3(false);
  EXPECT_TRUE(m_manager.Items().empty());
  EXPECT_TRUE(m_manager.CorrelationMap().empty());
  EXPECT_FALSE(m_manager.Version3Mode());
}

TEST_F(OZKOffers, OffersAreVisitedByIdWhateverTheOrderTheyCameIn) {
  Load({Offer(7), Offer(5)});
  Add(7);
  Add(5);
  EXPECT_TRUE(At(7).Marks() & kMarkOfferListed);
  m_manager.DoWork();
  EXPECT_EQ(OfferIds(m_tap.Take()), (std::vector<std::uint64_t>{5, 7}));
  // Added again unchanged and not re-evaluated: nothing at all.
  Add(7);
  EXPECT_EQ(m_manager.Items().size(), 2u);
  EXPECT_FALSE(m_manager.Changed());
}

TEST_F(OZKOffers, TheFirstPassAnnouncesAndAQuietPassSendsNothing) {
  Load({Offer(7, {"Action-UI-Name: Install%20Tool", "Offer-UI-Category: Tools", "Offer-Announce: 1",
                  "Action-UI-End-User-Group: staff", "Action-UI-Remote-Consoles: 1", "Action-Tag: one",
                  "Action-Tag: two", "Offer-UI-HTML: <p>%3Cb%3E</p>"})});
  m_actions.restartCommand = 28;
  SetRelevant(7, true);
  Add(7);
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  auto const offers = Of<UIOfferData>(items);
  ASSERT_EQ(offers.size(), 1u);
  UIOfferData const& offer = *offers[0];
  EXPECT_EQ(offer.offerID, 7u);
  EXPECT_EQ(offer.title, "Install Tool");
  EXPECT_EQ(offer.category, "Tools");
  EXPECT_EQ(offer.pageHTML, "<p><b></p>");
  EXPECT_EQ(offer.userGroup, "staff");
  EXPECT_TRUE(offer.includeRemoteSessions);
  EXPECT_TRUE(offer.announce);
  EXPECT_TRUE(offer.relevant);
  EXPECT_FALSE(offer.isGroup);
  EXPECT_EQ(offer.postActionCommand, 28);
  EXPECT_EQ(offer.actionState, "state 7");
  EXPECT_EQ(offer.actionTags, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(ScriptIds(items).empty());

  // A quiet pass does not even walk the list.
  zln_test::CountingStop stop;
  m_manager.SetStopRequest(&stop);
  m_manager.DoWork();
  m_manager.SetStopRequest(nullptr);
  EXPECT_EQ(stop.asked, 0);
  EXPECT_TRUE(m_tap.Take().empty());
}

TEST_F(OZKOffers, AnOfferAcceptedBeforeGetsItsBodyWithItsAnnouncement) {
  Load({Offer(5)});
  {
    BufferedNotationReference notation(At(5));
    notation.Set().Action().StateFlags |= ActionState::kOfferAccepted;
  }
  Add(5);
  EXPECT_TRUE(m_manager.Items().front().beenAccepted);
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  EXPECT_EQ(OfferIds(items), std::vector<std::uint64_t>{5});
  EXPECT_EQ(ScriptIds(items), std::vector<std::uint64_t>{5});
}

TEST_F(OZKOffers, AfterAChangeOnlyUnsentBodiesOfAcceptedOrRunOffersGo) {
  Load({Offer(5), Offer(6), Offer(7)});
  Add(5);
  Add(6);
  Add(7);
  m_manager.DoWork();
  EXPECT_EQ(OfferIds(m_tap.Take()).size(), 3u);
  SetRunCount(6, 1);
  m_manager.SetOffersChanged();
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  EXPECT_TRUE(OfferIds(items).empty());
  EXPECT_EQ(ScriptIds(items), std::vector<std::uint64_t>{6});
  // Sent once only.
  m_manager.SetOffersChanged();
  m_manager.DoWork();
  EXPECT_TRUE(m_tap.Take().empty());
}

TEST_F(OZKOffers, AnOfferThatRanBeforeGetsItsBodyWithItsAnnouncement) {
  Load({Offer(5)});
  SetRunCount(5, 2);
  Add(5);
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  EXPECT_EQ(OfferIds(items), std::vector<std::uint64_t>{5});
  auto const scripts = Of<UIActionScriptData>(items);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0]->body, "echo 5\r\n");
}

TEST_F(OZKOffers, WithoutTheContentVersionAnOfferIsNeverAnnounced) {
  Load({ActionMessage({"X-Corvane-Id: 4", "X-Offer: 1"}, {ScriptPart("run")}, kActionType)});
  Add(4);
  m_manager.DoWork();
  EXPECT_TRUE(m_tap.Take().empty());
  // The first visit is used up: gaining the flag later brings no announcement.
  At(4).PatchFlags(At(4).Flags() | kMessageActionContent70);
  m_manager.SetOffersChanged();
  m_manager.DoWork();
  EXPECT_TRUE(m_tap.Take().empty());
}

TEST_F(OZKOffers, AnAcceptedOfferSendsItsScriptAtOnce) {
  Load({Offer(9, {"Action-UI-End-User-Group: staff"}, "echo accepted\r\nexit 0\r\n")});
  Add(9);
  m_manager.DoWork();
  m_tap.Take();
  m_manager.OfferAccepted(At(9), IndexOf(9));
  UIDataList items = m_tap.Take();
  auto const scripts = Of<UIActionScriptData>(items);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0]->id, 9u);
  EXPECT_EQ(scripts[0]->body, "echo accepted\r\nexit 0\r\n");
  EXPECT_EQ(scripts[0]->userGroup, "staff");
  EXPECT_FALSE(scripts[0]->includeRemoteSessions);
  EXPECT_FALSE(scripts[0]->scriptType.empty());
  EXPECT_TRUE(m_manager.Items().front().beenAccepted);
  // Accepted again: the body went already.
  m_manager.OfferAccepted(At(9), IndexOf(9));
  EXPECT_TRUE(m_tap.Take().empty());
}

TEST_F(OZKOffers, AnAcceptedGroupSendsOneScriptPerSubActionInOrder) {
  Load({Offer(20), Offer(21, {}, "echo first\r\n"), Offer(22, {}, "echo second\r\n")});
  // The test stands in for the group: offer 20 leads, 22 then 21 are its sub-actions.
  At(20).PatchFlags(At(20).Flags() | kMessageMultiActionGroup);
  m_actions.subIndices = {IndexOf(22), IndexOf(21)};
  m_manager.SetAdviceList(m_list.get());
  Add(20);
  if (!m_list->IsMultiActionGroupLeader(IndexOf(20))) GTEST_SKIP() << "the list does not take the test's group";
  m_manager.OfferAccepted(At(20), IndexOf(20));
  EXPECT_EQ(ScriptIds(m_tap.Take()), (std::vector<std::uint64_t>{22, 21}));
}

TEST_F(OZKOffers, RemovedIndicesGoAndLaterOnesMoveDown) {
  std::vector<std::string> messages;
  for (std::uint64_t id = 1; id <= 16; ++id) messages.push_back(Offer(id));
  Load(messages);
  // Offers at the advice indices 9, 10, 11, 12 and 15.
  std::vector<std::uint32_t> const indices = {9, 10, 11, 12, 15};
  for (std::uint32_t index : indices) m_manager.AddOZKOffer(m_list->Entry(index), index, false);
  std::uint64_t const at10 = m_list->Entry(10).Id();
  std::uint64_t const at11 = m_list->Entry(11).Id();
  m_manager.RemoveAdviceIndices(10, 12);
  std::vector<std::uint32_t> left;
  for (OZKOfferItem const& item : m_manager.Items()) left.push_back(item.adviceIndex);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::uint32_t>{9, 10, 13}));
  UIDataList items = m_tap.Take();
  std::vector<std::uint64_t> removed;
  for (auto const* removal : Of<UIRemoveOfferData>(items)) {
    removed.push_back(removal->id);
    EXPECT_TRUE(removal->deleted);
  }
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::uint64_t>{std::min(at10, at11), std::max(at10, at11)}));
}

TEST_F(OZKOffers, AChangeOfOneCorrelatedOfferEvaluatesTheOther) {
  Load({Offer(1, {"X-Corvane-Correlation: shared"}), Offer(2, {"X-Corvane-Correlation: shared"}),
        Offer(3, {"X-Corvane-Correlation: other"})});
  Add(1);
  Add(2);
  Add(3);
  m_manager.DoWork();
  m_tap.Take();
  EXPECT_EQ(m_manager.CorrelationMap().count("shared"), 2u);
  SetRelevant(1, true);
  Add(1, true);
  EXPECT_EQ(m_relevance.asked, std::vector<std::uint32_t>{IndexOf(2)});
  UIDataList const items = m_tap.Take();
  auto const changes = Of<UIOfferRelevanceChangeData>(items);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front()->offerID, 1u);
  EXPECT_TRUE(changes.front()->relevant);
}

TEST_F(OZKOffers, ARelevanceChangeNamesTheGroupAndTheRemoteSessions) {
  Load({Offer(3, {"Action-UI-End-User-Group: staff", "Action-UI-Remote-Consoles: 1"}), Offer(4)});
  Add(3);
  Add(4);
  SetRelevant(3, true);
  SetRelevant(4, true);
  Add(3, true);
  Add(4, true);
  UIDataList const items = m_tap.Take();
  auto const changes = Of<UIOfferRelevanceChangeData>(items);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]->offerID, 3u);
  EXPECT_EQ(changes[0]->userGroup, "staff");
  EXPECT_TRUE(changes[0]->includeRemoteSessions);
  EXPECT_EQ(changes[1]->userGroup, "");
  EXPECT_FALSE(changes[1]->includeRemoteSessions);
}

TEST_F(OZKOffers, AReevaluationWithTheSameRelevanceSendsNothingUnlessAcceptedAndRelevant) {
  Load({Offer(3)});
  SetRelevant(3, true);
  Add(3);
  m_manager.DoWork();
  m_tap.Take();
  Add(3, true);
  EXPECT_TRUE(m_tap.Take().empty());
  m_manager.OfferAccepted(At(3), IndexOf(3));
  m_tap.Take();
  Add(3, true);
  UIDataList const items = m_tap.Take();
  EXPECT_EQ(Of<UIOfferRelevanceChangeData>(items).size(), 1u);
  EXPECT_FALSE(m_manager.Items().front().beenAccepted);
}

TEST_F(OZKOffers, AnnounceAndRemoteConsolesCountOnlyAsOne) {
  Load({Offer(1, {"Offer-Announce: 2", "Action-UI-Remote-Consoles: 2", "Post-Action-UI-Message-Title: After"}),
        Offer(2)});
  Add(1);
  Add(2);
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  auto const offers = Of<UIOfferData>(items);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_FALSE(offers[0]->announce);
  EXPECT_FALSE(offers[0]->includeRemoteSessions);
  EXPECT_EQ(offers[0]->title, "After");
  EXPECT_EQ(offers[1]->title, "");
}

TEST_F(OZKOffers, WithoutTheActionManagersAnswersNothingIsAnnounced) {
  Load({Offer(1)});
  m_manager.SetActionServices(nullptr);
  Add(1);
  m_manager.DoWork();
  EXPECT_TRUE(m_tap.Take().empty());
  EXPECT_TRUE(m_manager.Items().front().announced);
}

// Counts the budget's turns.
class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++turns; }
  int turns = 0;
};

TEST_F(OZKOffers, EachOfferHandledGivesWayToTheBudget) {
  Load({Offer(1), Offer(2), Offer(3)});
  CountingBudget budget;
  m_manager.SetCpuBudget(&budget);
  Add(1);
  Add(2);
  Add(3);
  m_manager.DoWork();
  EXPECT_EQ(budget.turns, 3);
  m_manager.SetCpuBudget(nullptr);
}

TEST_F(OZKOffers, AStopRequestCutsAPassShortAndStillClearsTheChange) {
  Load({Offer(1), Offer(2), Offer(3)});
  Add(1);
  Add(2);
  Add(3);
  zln_test::CountingStop stop;
  stop.allowed = 2;
  m_manager.SetStopRequest(&stop);
  m_manager.DoWork();
  m_manager.SetStopRequest(nullptr);
  EXPECT_EQ(OfferIds(m_tap.Take()), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(m_manager.Changed());
  m_manager.SetOffersChanged();
  m_manager.DoWork();
  EXPECT_EQ(OfferIds(m_tap.Take()), std::vector<std::uint64_t>{3});
}

TEST_F(OZKOffers, AnOfferAddedAtAStopRequestGoesToTheEnd) {
  Load({Offer(5), Offer(7), Offer(6)});
  Add(5);
  Add(7);
  zln_test::CountingStop stop;
  stop.allowed = 0;
  m_manager.SetStopRequest(&stop);
  Add(6);
  m_manager.SetStopRequest(nullptr);
  std::vector<std::uint64_t> ids;
  for (OZKOfferItem const& item : m_manager.Items()) ids.push_back(item.messageID);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 7, 6}));
}

TEST_F(OZKOffers, UnreadableHeadersSendTheErrorScriptAndUseTheFirstVisitUp) {
  Load({NotAnAction(8)});
  SetRunCount(8, 1);
  Add(8);
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  EXPECT_TRUE(OfferIds(items).empty());
  auto const scripts = Of<UIActionScriptData>(items);
  ExpectErrorScript(scripts, 8);
  EXPECT_TRUE(m_manager.Items().front().announced);
  EXPECT_FALSE(m_manager.Items().front().actionBodySent);
}

TEST_F(OZKOffers, ARemovedOfferTakesOneOfItsTagsEntriesAlong) {
  Load({Offer(1, {"X-Corvane-Correlation: shared"}), Offer(2, {"X-Corvane-Correlation: shared"})});
  Add(1);
  Add(2);
  m_manager.DoWork();
  ASSERT_EQ(m_manager.CorrelationMap().count("shared"), 2u);
  std::uint32_t const index = IndexOf(1);
  ASSERT_FALSE(m_manager.Changed());
  m_manager.RemoveAdviceIndices(index, index + 1);
  EXPECT_TRUE(m_manager.Changed());
  ASSERT_EQ(m_manager.CorrelationMap().size(), 1u);
  EXPECT_EQ(m_manager.CorrelationMap().begin()->second, 2u);
  ASSERT_EQ(m_manager.Items().size(), 1u);
  EXPECT_EQ(m_manager.Items().front().adviceIndex, index);
}

TEST_F(OZKOffers, AnAnnouncementCarriesTheActionsContextAndTheGroupsSubActions) {
  Load({Offer(30, {"Action-UI-Metadata: m=1"}, "", {"Corvane-Context: 1234", "Site-Context: http://relay.example/site"}),
        Offer(31, {}, "", {"Corvane-Context: 12a"}), Offer(32, {}, "", {"Corvane-Context: 99999999999999999999"})});
  At(31).PatchFlags(At(31).Flags() | kMessageMultiActionGroup);
  m_actions.hasIssueDate = true;
  m_actions.issueDate = Instant(5'000'000);
  m_actions.endsOn = Instant(9'000'000);
  m_actions.restartCommand = 28;
  m_actions.subActions.count = 2;
  m_actions.subActions.ids = "32,33";
  m_actions.subActions.commandType = 29;
  Add(30);
  Add(31);
  Add(32);
  m_manager.DoWork();
  UIDataList items = m_tap.Take();
  auto const offers = Of<UIOfferData>(items);
  ASSERT_EQ(offers.size(), 3u);
  // Beyond 64 bits: no content id.
  EXPECT_EQ(offers[2]->contentID, 0u);
  EXPECT_EQ(offers[0]->contentID, 1234u);
  EXPECT_EQ(offers[0]->siteURL, "http://relay.example/site");
  EXPECT_EQ(offers[0]->metadata, "m=1");
  EXPECT_EQ(offers[0]->issueDate, Instant(5'000'000));
  EXPECT_EQ(offers[0]->endsOn, Instant(9'000'000));
  EXPECT_EQ(offers[0]->subactionCount, 0u);
  EXPECT_EQ(offers[0]->postActionCommand, 28);
  if (m_list->IsMultiActionGroupLeader(IndexOf(31))) {
    EXPECT_TRUE(offers[1]->isGroup);
    EXPECT_EQ(offers[1]->subactionCount, 2u);
    EXPECT_EQ(offers[1]->subactionIDs, "32,33");
    EXPECT_EQ(offers[1]->postActionCommand, 29);
    // A group's own action part is not read: no content id.
    EXPECT_EQ(offers[1]->contentID, 0u);
  }
}

TEST_F(OZKOffers, OnlyAnActionWithOneScriptPartHasAScript) {
  std::vector<std::string> const header = {"X-Corvane-Id: 40", "X-Offer: 1",
                                           "X-Zelnor-Minimum-Required-Client-Version: 7.0.0.0"};
  Load({ActionMessage(header, {ScriptPart("echo one\r\n"), ScriptPart("echo two\r\n")}, kActionType)});
  Add(40);
  m_manager.OfferAccepted(At(40), IndexOf(40));
  EXPECT_TRUE(ScriptIds(m_tap.Take()).empty());
  EXPECT_TRUE(m_manager.Items().front().actionBodySent);
}

TEST_F(OZKOffers, AnAcceptedOfferWithUnreadableHeadersSendsTheErrorScript) {
  Load({NotAnAction(8)});
  Add(8);
  m_manager.OfferAccepted(At(8), IndexOf(8));
  UIDataList items = m_tap.Take();
  auto const scripts = Of<UIActionScriptData>(items);
  ExpectErrorScript(scripts, 8);
  EXPECT_TRUE(m_manager.Items().front().actionBodySent);
}

TEST_F(OZKOffers, ACorrelatedOfferThatLostTheContentVersionIsNotEvaluated) {
  Load({Offer(1, {"X-Corvane-Correlation: shared"}), Offer(2, {"X-Corvane-Correlation: shared"})});
  Add(1);
  Add(2);
  m_manager.DoWork();
  m_tap.Take();
  At(2).PatchFlags(At(2).Flags() & ~kMessageActionContent70);
  SetRelevant(1, true);
  Add(1, true);
  EXPECT_TRUE(m_relevance.asked.empty());
}

TEST_F(OZKOffers, AGroupTakesTheSubActionsIssueDateOnlyWhenTheyNameOne) {
  Load({Offer(31)});
  At(31).PatchFlags(At(31).Flags() | kMessageMultiActionGroup);
  if (!m_list->IsMultiActionGroupLeader(IndexOf(31))) GTEST_SKIP() << "the list does not take the test's group";
  m_actions.subActions.issueDate = Instant(7'000'000);
  Add(31);
  m_manager.DoWork();
  UIDataList first = m_tap.Take();
  ASSERT_EQ(Of<UIOfferData>(first).size(), 1u);
  EXPECT_EQ(Of<UIOfferData>(first)[0]->issueDate, Instant());

  m_manager.SetOZKV3(false);
  m_manager.SetOZKV3(true);
  m_actions.subActions.hasIssueDate = true;
  Add(31);
  m_manager.DoWork();
  UIDataList second = m_tap.Take();
  ASSERT_EQ(Of<UIOfferData>(second).size(), 1u);
  EXPECT_EQ(Of<UIOfferData>(second)[0]->issueDate, Instant(7'000'000));
}

}  // namespace
