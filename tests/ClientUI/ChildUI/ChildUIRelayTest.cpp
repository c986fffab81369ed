// The relay between the agent and the hosted child: what the child is passed of the agent's
// documents, and how its requests reach the agent.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/ClientUI/ChildUI/ChildUIFixture.h"

namespace zln_test {
namespace {

using namespace std::chrono_literals;

// Checks both directions of the relay between the agent and a running child. Tests play the agent
// by giving the session documents with Apply and then read the child's record to see what was
// passed on, in which order and after which start state. For the other direction the child's
// script holds ready-made requests, and Relayed ticks the session until one comes out on the
// agent's side. The start report travels to the agent too, so it is read first, or it would be
// taken for a request.
ProgressNotification Addressed(std::uint64_t id, char const* destination) {
  ProgressNotification notification;
  notification.progressID = ProgressID{id, 1};
  notification.name = NullOr<UIText>(Text("run"));
  // A null pointer leaves the element out, while "" writes an empty one; the session treats the
  // two differently.
  if (destination != nullptr) notification.destination = NullOr<UIText>(Text(destination));
  return notification;
}

// One "UIToClient" document of the elements the function writes.
template <typename Write>
std::string ChildRequest(Write const& write) {
  UStringBuilder<UTF8> text;
  XMLWriter out(text, XMLWriter::XMLFormatStyle{0});
  out.BeginDocument(XMLWriter::kWithEncoding).BeginElement("UIToClient");
  write(out);
  out.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
  // The result is one word of the child's script, which sends the document when the script gets to
  // it.
  return "frame=" + ScriptText(std::string(AsStringView(text.Ref())));
}

class ChildUIRelayTest : public ChildUISessionTest {
 protected:
  // The next document to the agent, ticking the session until one comes.
  std::unique_ptr<XMLElement const> Relayed() {
    // Null means that nothing came in time, so callers check the pointer before they use it.
    if (!TickUntil([this] { return reader.HasMessages(); })) return nullptr;
    return reader.GetFirstMessage();
  }
  // A started child, its start reported.
  void Running(std::vector<std::string> const& script, std::uint32_t mode) {
    Start(ChildInfo(Program(script), mode));
    Attempt();
    // A failure in here does not stop the calling test, so callers of this method make the same
    // check again.
    if (HasFatalFailure()) return;
    ASSERT_FALSE(NextReport(true).failed);
  }
};

TEST_F(ChildUIRelayTest, OnlyReportsWithoutADestinationOrForTheChildReachItAndWithoutOne) {
  Running({"ready=1,1,1,3"}, 1);
  if (HasFatalFailure()) return;
  Apply([](XMLWriter& out) {
    Put(out, Addressed(11, nullptr));
    Put(out, Addressed(12, "ChildUI"));
    Put(out, Addressed(13, "ClientUI"));
    Put(out, Addressed(14, ""));
  });
  // The four are the ready answer, the start-up data and one document for each of the two reports
  // passed on, which is why the loop starts at 2.
  auto const documents = ChildDocuments(4);
  ASSERT_EQ(documents.size(), 4u);
  std::vector<std::uint64_t> ids;
  for (std::size_t at = 2; at < documents.size(); ++at) {
    EXPECT_EQ(ElementNames(*documents[at]), std::vector<std::string>{"ProgressNotification"});
    XMLElement const* element = FirstChild(*documents[at], "ProgressNotification");
    ASSERT_NE(element, nullptr);
    // Report 12 came with a destination, so it is taken out before the report is passed on.
    EXPECT_FALSE(element->HasChildElement(UTF8Ref("Destination")));
    ids.push_back(LoadMessage<ProgressNotification>(*element).progressID.id);
  }
  // 14 is missing although its destination is empty: empty does not count as absent.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{11, 12}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadRecords().size(), 4u);
  // The session routes the list as it came: the child's report is the child's only.
  EXPECT_TRUE(session->Progress().InProgress(AnyTryProgressID(11)));
  EXPECT_FALSE(session->Progress().InProgress(AnyTryProgressID(12)));
  EXPECT_TRUE(session->Progress().InProgress(AnyTryProgressID(13)));
  EXPECT_TRUE(session->Progress().InProgress(AnyTryProgressID(14)));
}

TEST_F(ChildUIRelayTest, WithoutSelfServiceARequestWaitsForTheNextStartAndWhatCameMeanwhileIsLost) {
  // The count takes in the ready answer, so the child ends after one more document. Were the
  // request passed on in mode 0, it would be that document, and QuietModeEnd would be missing from
  // the record.
  Running({"ready=1,1,1,1", "exit=2"}, 0);
  if (HasFatalFailure()) return;
  ActionRequest request;
  request.id = 7;
  request.title = Text("Seven");
  Apply([&](XMLWriter& out) { Put(out, request); });
  // Passed on in any mode; the child ends after it.
  Apply([](XMLWriter& out) { Put(out, QuietModeEnd()); });
  ASSERT_TRUE(LastChildEnded());
  // While the child is down.
  Apply([](XMLWriter& out) {
    // Unlike the request above, a message has no place in the start state, so the next child does
    // not learn of it.
    MessageRequest message;
    message.id = 3;
    message.title = Text("lost");
    Put(out, message);
  });
  clock.now = clock.now + TimeInterval::FromSeconds(30);
  Attempt();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(NextReport(true).failed);
  // The first two belong to the first child and the last two to the second, which gets the request
  // from the store as part of its start state.
  EXPECT_EQ(ChildKinds(4), (std::vector<std::string>{"ReadyForData", "QuietModeEnd", "ReadyForData", "ActionRequest"}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadRecords().size(), 4u);
}

TEST_F(ChildUIRelayTest, NothingTheAgentSentBeforeTheStartUpDataReachesTheChild) {
  Apply([](XMLWriter& out) {
    Put(out, QuietModeEnd());
    MessageRequest message;
    message.id = 4;
    Put(out, message);
  });
  Running({"ready=1,1,1,1"}, 0);
  if (HasFatalFailure()) return;
  // The pause comes before the look at the record, since a wait for one document would be over as
  // soon as the answer is there.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ChildKinds(1), std::vector<std::string>{"ReadyForData"});
}

TEST_F(ChildUIRelayTest, WhatArrivesDuringTheExchangeFollowsTheStartState) {
  // The pause holds the exchange open long enough for the agent's document to arrive in the middle
  // of it.
  Start(ChildInfo(Program({"sleep=500", "ready=1,1,1,3"}), 1));
  Tick();
  ASSERT_TRUE(Child().ExchangePending());
  Apply([](XMLWriter& out) { Put(out, QuietModeEnd()); });
  ASSERT_TRUE(TickUntil([this] { return !Child().ExchangePending(); }));
  EXPECT_FALSE(NextReport(true).failed);
  EXPECT_EQ(ChildKinds(3), (std::vector<std::string>{"ReadyForData", "InitializationInfo", "QuietModeEnd"}));
}

TEST_F(ChildUIRelayTest, TheChildsRequestsReachTheAgentMarkedInTheirFixedOrder) {
  OfferNotification offer;
  offer.id = 5;
  offer.title = Text("Five");
  Instant const remindAt(1'797'346'800'000'000);
  // The child waits for its answer, the start-up data and the offer, three documents, before it
  // sends anything, so the offer it accepts is already known to the session. Its first request has
  // RemindTime ahead of the ActionTaken elements, the reverse of the order the agent is to see.
  std::vector<std::string> const script = {
      "ready=1,1,1,3", "wait=3",
      ChildRequest([&](XMLWriter& out) {
        RemindTime remind;
        remind.timeObject = TimeObject(remindAt, TimeZone(0));
        Put(out, remind);
        ActionTaken first;
        first.id = 5;
        first.isOffer = true;
        Put(out, first);
        ActionTaken second;
        second.id = 6;
        // A different originator is set on purpose: the answer must still arrive marked as the
        // child's.
        second.SetOriginator(UTF8Ref("ClientUI"));
        Put(out, second);
      }),
      ChildRequest([](XMLWriter& out) {
        // An originator the class does not know is not passed on.
        out.BeginElement(HideOfferMessage::kElement);
        XMLSave(out, HideOfferMessage(5));
        out.BeginElement("Originator").WriteString(UTF8Ref("ChildUI")).EndElement();
        out.EndElement();
      }),
      ChildRequest([](XMLWriter& out) {
        Put(out, ReadyForData());
        Put(out, ChildUIAppState());
        out.BeginElement("Unknown").EndElement();
      }),
      ChildRequest([](XMLWriter& out) {
        RemindInterval interval;
        interval.timeInterval = TimeInterval::FromSeconds(900);
        Put(out, interval);
      }),
      "exit=3"};
  Start(ChildInfo(Program(script), 1));
  // Given before the attempt, the offer is part of the start state and makes up the third document
  // the child waits for.
  Apply([&](XMLWriter& out) { Put(out, offer); });
  Attempt();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(NextReport(true).failed);

  std::unique_ptr<XMLElement const> const taken = Relayed();
  ASSERT_NE(taken, nullptr);
  std::vector<ActionTaken> answers;
  XMLLoad(*taken, ActionTaken::kElement, answers);
  // Elements of one kind stay together in one document, and each kind gets a document of its own:
  // the child's first request becomes this one and the RemindTime below.
  ASSERT_EQ(ElementNames(*taken), (std::vector<std::string>{"ActionTaken", "ActionTaken"}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].id, 5u);
  EXPECT_EQ(answers[1].id, 6u);
  for (ActionTaken const& answer : answers) EXPECT_TRUE(answer.IsFromChildUI());
  std::unique_ptr<XMLElement const> const remind = Relayed();
  ASSERT_NE(remind, nullptr);
  ASSERT_EQ(ElementNames(*remind), std::vector<std::string>{"RemindTime"});
  RemindTime const remindTime = LoadMessage<RemindTime>(*FirstChild(*remind, "RemindTime"));
  EXPECT_TRUE(remindTime.IsFromChildUI());
  EXPECT_EQ(static_cast<Instant>(remindTime.timeObject), remindAt);
  std::unique_ptr<XMLElement const> const hide = Relayed();
  ASSERT_NE(hide, nullptr);
  ASSERT_EQ(ElementNames(*hide), std::vector<std::string>{"HideOfferMessage"});
  EXPECT_FALSE(FirstChild(*hide, "HideOfferMessage")->HasChildElement(UTF8Ref("Originator")));
  // The document of elements outside the table brought nothing; the next one its interval.
  std::unique_ptr<XMLElement const> const interval = Relayed();
  // Documents arrive in order, so an interval here shows that the ready, the app state and the
  // unknown element before it were not passed on.
  ASSERT_NE(interval, nullptr);
  ASSERT_EQ(ElementNames(*interval), std::vector<std::string>{"RemindInterval"});
  EXPECT_TRUE(LoadMessage<RemindInterval>(*FirstChild(*interval, "RemindInterval")).IsFromChildUI());

  // The UI's own state: the offer accepted, the choices kept for the child; no request touched.
  EXPECT_TRUE(session->Offers().GetOffer(5).BeenAccepted);
  // The answer for 6 was not for an offer, and it leaves no entry behind in the request store.
  EXPECT_EQ(session->ActionRequests().Count(), 0u);
  InitialUISettings const& kept = session->PersistentStartupData().settings;
  ASSERT_FALSE(kept.remindTime.IsNull());
  EXPECT_EQ(static_cast<Instant>(*kept.remindTime), remindAt);
  EXPECT_EQ(kept.remindInterval, TimeInterval::FromSeconds(900));

  // The next child is given them back.
  ASSERT_TRUE(LastChildEnded());
  clock.now = clock.now + TimeInterval::FromSeconds(30);
  Attempt();
  if (HasFatalFailure()) return;
  // Three documents went to each child, so the second one's start-up data is at index 4 and its
  // offers are at 5.
  auto const documents = ChildDocuments(6);
  ASSERT_EQ(documents.size(), 6u);
  InitializationInfo const again = LoadMessage<InitializationInfo>(*FirstChild(*documents[4], "InitializationInfo"));
  ASSERT_FALSE(again.settings.remindTime.IsNull());
  EXPECT_EQ(static_cast<Instant>(*again.settings.remindTime), remindAt);
  EXPECT_EQ(again.settings.remindInterval, TimeInterval::FromSeconds(900));
  OfferNotification const resent = LoadMessage<OfferNotification>(*FirstChild(*documents[5], "OfferAvailable"));
  // The acceptance was kept with the stored offer, so the new child does not see it as still open.
  EXPECT_TRUE(resent.beenAccepted);
}

}  // namespace
}  // namespace zln_test
