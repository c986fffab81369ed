/*
 * Checks what taking, cancelling and forcing actions, and answering offers, do to the session's
 * stores and what they send to the agent. Tests fill a store through the session, make a request
 * with the fixture's writer and then parse the next document from the channel. Documents are read
 * in the order they were sent, so each one has to be consumed before the next is checked. A shared
 * counter of progress signals shows which requests announce progress and which stay silent.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ClientUI/Stores/StoreErrors.h"
#include "ClientUI/TakeAction.h"
#include "ClientUI/TakeOffer.h"
#include "tests/ClientUI/SessionFixture.h"

namespace {

using namespace zln_test;

// The user's requests, read back off the channel as the agent reads them.
class RequestsTest : public ClientUISessionTest {
 protected:
  // The counter is connected after Initialize, so signals raised during initialization are not
  // counted.
  RequestsTest() {
    session->Initialize(Info(folder.PathOf("base")));
    session->ProgressSignal.connect([this] { ++progressSignals; });
  }

  // Hands the request straight to the session, without a document from the agent. A null deadline
  // leaves the request's own deadline unset.
  void AddAction(std::uint64_t id, char const* title, bool forced = false, NullOr<Instant> deadline = {}) {
    ActionRequest request;
    request.id = id;
    request.title = Text(title);
    request.forceRun = forced;
    if (!deadline.IsNull()) request.deadline = NullOr<TimeObject>(TimeObject(*deadline, TimeZone(0)));
    session->HandleActionRequests({request});
  }

  // The answers of the next document; the document must hold nothing else.
  std::vector<ActionTaken> NextAnswers() {
    std::vector<ActionTaken> answers;
    std::unique_ptr<XMLElement const> document = NextDocument();
    // The function returns a value, so a fatal assertion cannot be used here; the failure is
    // recorded and an empty list returned.
    EXPECT_NE(document, nullptr);
    if (document == nullptr) return answers;
    EXPECT_EQ(AsStringView(document->Name()), "UIToClient");
    for (XMLElement const& element : document->Children()) {
      EXPECT_EQ(AsStringView(element.Name()), "ActionTaken");
      answers.push_back(LoadMessage<ActionTaken>(element));
    }
    return answers;
  }

  int progressSignals = 0;
};

TEST_F(RequestsTest, TakenActionsGoInOneDocumentInIDOrderAfterTheStoresChanged) {
  AddAction(30, "thirty");
  AddAction(7, "seven");
  AddAction(12, "twelve");
  AddAction(99, "stays");
  std::size_t actionsAtSignal = 0;
  std::size_t entriesAtSignal = 0;
  // Records the stores' state at the moment of the signal. Seeing one action left and three
  // entries there proves that both stores change before listeners are told.
  session->ProgressSignal.connect([&] {
    actionsAtSignal = session->ActionRequests().Count();
    entriesAtSignal = session->Progress().All().size();
  });
  // The ids are given out of order and must come out as 7, 12, 30.
  TakeActions(writer, {30, 7, 12}, *session);
  std::vector<ActionTaken> const answers = NextAnswers();
  ASSERT_EQ(answers.size(), 3u);
  std::vector<std::uint64_t> ids;
  for (ActionTaken const& answer : answers) {
    ids.push_back(answer.id);
    EXPECT_FALSE(answer.isCancel || answer.isOffer);
    // Stops the test before a null originator is dereferenced.
    ASSERT_FALSE(answer.originator.IsNull());
    EXPECT_EQ(TextOf(*answer.originator), "ClientUI");
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{7, 12, 30}));
  EXPECT_EQ(progressSignals, 1);
  EXPECT_EQ(actionsAtSignal, 1u);
  EXPECT_EQ(entriesAtSignal, 3u);
  // The new entry takes the action's title, and its category is a fixed text, as the request set
  // none.
  ProgressInfo const& entry = session->Progress().GetProgress(PendingProgressID(7));
  EXPECT_EQ(TextOf(entry.Title), "seven");
  EXPECT_EQ(TextOf(entry.Category), "[Administrative Action]");
  EXPECT_FALSE(entry.IsHistory);
}

// An empty set is still sent as a document. Only taking raises the progress signal, so the count
// stays at 1 after the cancel.
TEST_F(RequestsTest, AnEmptySetStillSendsADocumentAndSignals) {
  TakeActions(writer, {}, *session);
  EXPECT_TRUE(NextAnswers().empty());
  EXPECT_EQ(progressSignals, 1);
  CancelActions(writer, {}, *session);
  EXPECT_TRUE(NextAnswers().empty());
  EXPECT_EQ(progressSignals, 1);
}

// A cancelled action leaves the store like a taken one, but gets no progress entry and raises no
// signal.
TEST_F(RequestsTest, CancellingMakesNoProgress) {
  AddAction(3, "three");
  CancelActions(writer, {3}, *session);
  std::vector<ActionTaken> const answers = NextAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].isCancel);
  EXPECT_FALSE(answers[0].isOffer);
  EXPECT_EQ(answers[0].id, 3u);
  EXPECT_FALSE(session->ActionRequests().HasAction(3));
  EXPECT_TRUE(session->Progress().All().empty());
  EXPECT_EQ(progressSignals, 0);
}

// Ids are handled in order, so 1 has already left the store when 2 throws. The exception comes
// before the sending and the signal, so neither happens.
TEST_F(RequestsTest, AnUnknownActionSendsNothing) {
  AddAction(1, "one");
  EXPECT_THROW(TakeActions(writer, {1, 2}, *session), NoSuchActionRequestID);
  EXPECT_TRUE(NothingSent());
  EXPECT_FALSE(session->ActionRequests().HasAction(1)) << "the earlier ID stays taken";
  EXPECT_EQ(progressSignals, 0);
}

TEST_F(RequestsTest, TakingAnActionInProgressKeepsItsEntry) {
  // An entry already stands under the id that taking action 5 would use; it must be kept, title
  // included, while the action is still sent.
  session->Progress().CreateProgress(PendingProgressID(5), Text("earlier"), Text("c"), false);
  AddAction(5, "later");
  TakeActions(writer, {5}, *session);
  EXPECT_EQ(NextAnswers().size(), 1u);
  EXPECT_EQ(TextOf(session->Progress().GetProgress(PendingProgressID(5)).Title), "earlier");
}

TEST_F(RequestsTest, OnlyForcedActionsPastTheirDeadlineAreTaken) {
  // The deadline lies 120 seconds ahead. The clock is then set exactly to it, where nothing may be
  // sent, and one unit past it, where only action 1 qualifies: 2 has no deadline and 3 is not
  // forced.
  Instant const deadline = Instant(clock.now.Microseconds() + TimeInterval::FromSeconds(120).Microseconds());
  AddAction(1, "forced", true, NullOr<Instant>(deadline));
  AddAction(2, "forced without deadline", true);
  AddAction(3, "not forced", false, NullOr<Instant>(deadline));
  clock.now = deadline;
  ForceRunActions(writer, *session);
  EXPECT_TRUE(NothingSent()) << "due now is not yet past";
  clock.now = deadline + TimeInterval(1);
  ForceRunActions(writer, *session);
  std::vector<ActionTaken> const answers = NextAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 1u);
  EXPECT_EQ(progressSignals, 1);
  // Action 1 left the store in the run before, so a second run with the same clock finds nothing
  // to take.
  ForceRunActions(writer, *session);
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(session->ActionRequests().HasAction(2) && session->ActionRequests().HasAction(3));
}

TEST_F(RequestsTest, AcceptingAnOfferMakesItsPendingEntryAndClosesThePopup) {
  OfferNotification offer;
  offer.id = 8;
  offer.title = Text("Editor");
  offer.category = Text("Tools");
  session->UpdateOffers({offer}, {});
  int popupsCleared = 0;
  // The check inside the slot proves that the offer is removed before the popup is told to close.
  session->ClearPopupSignal.connect([&] {
    ++popupsCleared;
    EXPECT_FALSE(session->Offers().HasOffer(8));
  });
  TakeOffer(writer, 8, *session);
  std::vector<ActionTaken> const answers = NextAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].isOffer);
  EXPECT_FALSE(answers[0].isCancel);
  EXPECT_EQ(answers[0].id, 8u);
  EXPECT_EQ(TextOf(*answers[0].originator), "ClientUI");
  EXPECT_EQ(popupsCleared, 1);
  // The entry carries the offer's own title and category, and unlike taking actions this raises no
  // progress signal.
  ProgressInfo const& entry = session->Progress().GetProgress(PendingProgressID(8));
  EXPECT_EQ(TextOf(entry.Title), "Editor");
  EXPECT_EQ(TextOf(entry.Category), "Tools");
  EXPECT_EQ(progressSignals, 0);
  // The offer is gone after the first take, so a second one throws before anything is sent.
  EXPECT_THROW(TakeOffer(writer, 8, *session), NoSuchOfferID);
  EXPECT_TRUE(NothingSent());
}

// Both calls get only the writer and the id, not the session: they send a message and leave the
// stored offer unhidden, with no change signal.
TEST_F(RequestsTest, HidingAndDescribingOffersOnlyAsk) {
  OfferNotification offer;
  offer.id = 4;
  session->UpdateOffers({offer}, {});
  int changes = 0;
  session->Offers().Changed.connect([&] { ++changes; });
  HideOffer(writer, 4);
  std::unique_ptr<XMLElement const> hide = NextDocument();
  ASSERT_NE(hide, nullptr);
  ASSERT_EQ(hide->Children().size(), 1u);
  EXPECT_EQ(AsStringView(hide->Children().front().Name()), "HideOfferMessage");
  EXPECT_EQ(LoadMessage<HideOfferMessage>(hide->Children().front()).id, 4u);
  // The hide message carries no originator, while the description request below does.
  EXPECT_FALSE(hide->Children().front().HasChildElement(UTF8Ref("Originator")));
  EXPECT_FALSE(session->Offers().GetOffer(4).Hidden);
  EXPECT_EQ(changes, 0);

  RequestOfferDescription(writer, 4);
  std::unique_ptr<XMLElement const> describe = NextDocument();
  ASSERT_NE(describe, nullptr);
  ASSERT_EQ(describe->Children().size(), 1u);
  DescriptionRequest const request = LoadMessage<DescriptionRequest>(describe->Children().front());
  EXPECT_EQ(request.id, 4u);
  EXPECT_EQ(TextOf(*request.originator), "ClientUI");
}

}  // namespace
