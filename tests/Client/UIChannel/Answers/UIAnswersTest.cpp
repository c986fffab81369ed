// The users' answers over a real IO manager with its action history: channels without a UI
// process (their answers read from the channel's own queue, which no writer empties) and, as
// root, a channel whose UI stand-in sends the documents over its socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/UIChannel/Answers/UIAnswers.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/UIAnswerItems.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace ui_answers_test {

using namespace ioman_test_support;

constexpr std::int64_t kSecondUs = 1'000'000;

UIMainArguments AnswerArguments(std::string const& folder, bool ozkV3, ClientBusyTracker* busy,
                                std::string const& application = "/nonexistent/ui",
                                std::string const& script = "", std::string const& enableMode = "none") {
  UIMainArguments arguments;
  arguments.uiApplication = application;
  arguments.uiArgument = script;
  arguments.uiFolder = folder;
  arguments.uiCacheFolder = folder + "/__UICache";
  arguments.userSettingsLocation = folder + "/UserSettings.db";
  arguments.actionHistoryLocation = folder + "/ActionHistory.db";
  arguments.openActionHistory = true;
  arguments.uiEnableMode = enableMode;
  arguments.initialSettings.ozkV3Enable = ozkV3;
  arguments.busyTracker = busy;
  return arguments;
}

std::unique_ptr<UIOfferData> Offer(std::uint64_t id, std::string group = "") {
  return std::make_unique<UIOfferData>(id, "Title", "Cat", "<p>page " + std::to_string(id) + "</p>",
                                       std::move(group), "meta", "tag", "", false, true, false, true, false,
                                       0, "", 0, Instant(0), 7, "http://site", std::vector<std::string>{"t1"},
                                       Instant(0));
}

std::unique_ptr<UIActionData> Action(std::uint64_t id, std::int32_t postAction = 0, std::string group = "") {
  auto action = std::make_unique<UIActionData>();
  action->actionID = id;
  action->title = "Install";
  action->postActionCommand = postAction;
  action->userGroup = std::move(group);
  return action;
}

std::string Doc(std::string const& inner) { return "<UIToClient>" + inner + "</UIToClient>"; }

std::string Taken(std::uint64_t id, bool offer, bool cancel, std::string const& more = "") {
  return "<ActionTaken><IsCancel>" + std::string(cancel ? "true" : "false") + "</IsCancel><IsOffer>" +
         (offer ? "true" : "false") + "</IsOffer><ID>" + std::to_string(id) + "</ID>" + more +
         "</ActionTaken>";
}

// The message elements of a "ClientToUI" document, as "Name" each.
std::vector<std::string> Elements(std::string const& document) {
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(document));
  std::vector<std::string> names;
  for (XMLElement const& child : root->Children()) names.emplace_back(AsStringView(child.Name()));
  return names;
}

// The text of a child of the first message element.
std::string Field(std::string const& document, char const* name) {
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(document));
  XMLElement const& message = root->Children().front();
  if (!message.HasChildElement(UTF8Ref(name))) return "(absent)";
  return std::string(AsStringView(message.GetChildElement(UTF8Ref(name)).GetValue()));
}

std::string FileText(std::string const& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Channels without a UI process.

class UIAnswers_ : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_root.Path().empty()); }
  IOMan& Make(bool ozkV3 = false) {
    IOManServices services;
    services.documents = &m_answers;
    services.clock = [] { return FakeNow(); };
    services.startThread = false;
    m_manager =
        std::make_unique<IOMan>(m_queues.Refs(), AnswerArguments(m_root.Path(), ozkV3, &m_busy), services);
    m_listener = std::make_unique<ITListener>(*m_manager);
    DrainCommands(m_queues.toCtrl);
    return *m_manager;
  }
  IOChannel& AddChannel(std::uint32_t id, std::string const& user = "ann", std::uint32_t state = 2) {
    return AddQuietChannel(*m_manager, id, user, state);
  }
  // The main loop's items into the IO manager.
  void Queue(std::unique_ptr<UIData> item) {
    m_queues.toIOMan.WriteMessage(item);
    m_manager->Process_UIMain_To_IOMan(*m_listener, FakeNow());
  }
  // One document from the channel's UI, handled as the IO manager's pass handles it.
  void Send(std::uint32_t channel, std::string const& text) {
    m_manager->InboundQueue().WriteMessage(UIMessage{channel, text});
    m_manager->Process_IThread_To_IOMan(FakeNow());
  }
  std::vector<std::string> Sent(IOChannel& channel) {
    UIMessageList messages;
    channel.TakeUnsent(messages);
    std::vector<std::string> texts;
    for (UIMessage const& message : messages) texts.push_back(message.text);
    return texts;
  }
  // The element names of what the channel was sent.
  std::vector<std::string> SentNames(IOChannel& channel) {
    std::vector<std::string> names;
    for (std::string const& text : Sent(channel))
      for (std::string& name : Elements(text)) names.push_back(std::move(name));
    return names;
  }
  UIDataList Items() {
    UIDataList items;
    m_queues.toUIMain.ReadMessages(items);
    return items;
  }
  template <typename T>
  std::unique_ptr<T> OneItem() {
    UIDataList items = Items();
    EXPECT_EQ(items.size(), 1u);
    if (items.size() != 1) return nullptr;
    std::unique_ptr<T> item;
    DynamicCast(item, items.front());
    return item;
  }
  std::string Cache() const { return m_root.Path() + "/__UICache"; }
  // Runs of distinct actions that changed seconds before now, and one that changes later.
  void AddRuns(std::uint64_t count) {
    ActionHistoryIO& history = *m_manager->GetActionHistory();
    for (std::uint64_t id = 1; id <= count; ++id) {
      history.CreatePerActionData(id, UTF8Ref("issuer"), Instant(1'600'000'000'000'000),
                                  UTF8Ref("Fix " + std::to_string(id)), UTF8Ref("script"),
                                  UTF8Ref("application/x-sh"), UTF8Ref("m"), id % 2 == 0, false, false, false,
                                  UTF8Ref(""));
      history.UpdatePerActionInstantiationState(id, 1, 1, FakeNow() - TimeInterval(kSecondUs), 2,
                                                UTF8Ref("Running: Fixed"));
    }
    history.CreatePerActionData(9999, UTF8Ref("i"), Instant(0), UTF8Ref("Later"), UTF8Ref(""), UTF8Ref(""),
                                UTF8Ref(""), false, false, false, false, UTF8Ref(""));
    history.UpdatePerActionInstantiationState(9999, 1, 1, FakeNow() + TimeInterval(100 * kSecondUs), 0,
                                              UTF8Ref(""));
  }

  SessionRoot m_root;
  QueueSet m_queues;
  ClientDownloadManager m_downloads;
  ClientBusyTracker m_busy;
  UIAnswers m_answers{m_downloads};
  std::unique_ptr<IOMan> m_manager;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(UIAnswers_, ReadyForDataSetsTheStateAndThePidAndTheNextPassInitialises) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(5, "ann", 0);
  Send(5, Doc("<ReadyForData><ProtocolVersionMin>1</ProtocolVersionMin><ClientUIPid>4242</ClientUIPid>"
              "</ReadyForData>"));
  EXPECT_EQ(channel.GetState(), 1u);
  EXPECT_EQ(channel.UIProcessID(), 4242u);
  manager.InitializeNewIOChannels();
  EXPECT_EQ(channel.GetState(), 2u);
  EXPECT_EQ(SentNames(channel).front(), "InitializationInfo");
  // Without children: process id 0; a second announcement initialises the channel again.
  Send(5, Doc("<ReadyForData></ReadyForData>"));
  EXPECT_EQ(channel.GetState(), 1u);
  EXPECT_EQ(channel.UIProcessID(), 0u);
  // Another channel's announcement does not touch this one.
  channel.SetInitialized();
  Send(6, Doc("<ReadyForData><ClientUIPid>1</ClientUIPid></ReadyForData>"));
  EXPECT_EQ(channel.GetState(), 2u);
}

TEST_F(UIAnswers_, TwoAnswersInOneDocumentAroundAnUnknownElementReturnBothWithTheUser) {
  IOMan& manager = Make();
  IOChannel& answering = AddChannel(5, "ann");
  IOChannel& other = AddChannel(6, "bob");
  manager.AppendPendingAction(Action(11, 28));
  manager.AppendPendingAction(Action(12));
  manager.AppendPendingAction(Action(13));
  Send(5, Doc(Taken(11, false, false) + "<Unknown><ID>13</ID></Unknown>" + Taken(12, false, true)));
  UIDataList items = Items();
  ASSERT_EQ(items.size(), 2u);
  auto const& first = dynamic_cast<UIActionData const&>(*items.front());
  auto const& second = dynamic_cast<UIActionData const&>(*items.back());
  EXPECT_EQ(first.actionID, 11u);
  EXPECT_TRUE(first.userAccepted);
  EXPECT_FALSE(first.cancelled);
  EXPECT_EQ(first.respondingUser, "ann");
  EXPECT_EQ(second.actionID, 12u);
  EXPECT_FALSE(second.userAccepted);
  EXPECT_TRUE(second.cancelled);
  EXPECT_EQ(second.respondingUser, "ann");
  // Only the unanswered request stays.
  ASSERT_EQ(manager.PendingActions().size(), 1u);
  EXPECT_EQ(manager.PendingActions().front()->actionID, 13u);
  EXPECT_TRUE(m_queues.toCtrl.GetRestartCommand());
  // Every channel drops both requests, the answering one too.
  for (IOChannel* channel : {&answering, &other}) {
    std::vector<std::string> const sent = Sent(*channel);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Elements(sent[0]), std::vector<std::string>{"RemoveRequest"});
    EXPECT_EQ(Field(sent[0], "ID"), "11");
    EXPECT_EQ(Field(sent[1], "ID"), "12");
  }
}

struct RestartCase {
  bool cancel;
  std::int32_t command;
  bool restart;
};
void PrintTo(RestartCase const& row, std::ostream* out) {
  *out << (row.cancel ? "cancel" : "accept") << " command " << row.command;
}

class UIAnswersRestart : public UIAnswers_, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(UIAnswersRestart, OnlyAnAcceptedRestartSetsTheRestartFlag) {
  IOMan& manager = Make();
  AddChannel(5);
  manager.AppendPendingAction(Action(28, GetParam().command));
  Send(5, Doc(Taken(28, false, GetParam().cancel)));
  EXPECT_EQ(m_queues.toCtrl.GetRestartCommand(), GetParam().restart);
  std::unique_ptr<UIActionData> const item = OneItem<UIActionData>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->cancelled, GetParam().cancel);
  EXPECT_EQ(item->userAccepted, !GetParam().cancel);
}

INSTANTIATE_TEST_SUITE_P(Answers, UIAnswersRestart,
                         ::testing::Values(RestartCase{false, 28, true}, RestartCase{true, 28, false},
                                           RestartCase{false, 29, false}, RestartCase{false, 0, false}));

TEST_F(UIAnswers_, AnAnswerFromOutsideTheGroupOrAnotherChannelOrForNoRequestChangesNothing) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(5);
  // The group hooks of this platform answer no groups: a filtered request is nobody's to answer.
  manager.AppendPendingAction(Action(1, 0, "admins"));
  manager.AppendPendingAction(Action(2));
  Send(5, Doc(Taken(1, false, false) + Taken(99, false, false)));
  Send(7, Doc(Taken(2, false, false)));
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(manager.PendingActions().size(), 2u);
  EXPECT_FALSE(manager.FindAction(1)->userAccepted);
  EXPECT_TRUE(Sent(channel).empty());
}

TEST_F(UIAnswers_, AnAcceptedOfferLeavesTheListWithItsPageAndComesBackWithTheUser) {
  IOMan& manager = Make(false);
  Queue(Offer(3));
  IOChannel& answering = AddChannel(5, "ann");
  IOChannel& other = AddChannel(6, "bob");
  ASSERT_TRUE(std::filesystem::exists(Cache() + "/_offer3.html"));
  m_busy.busy = true;
  m_busy.runningAction = true;
  m_busy.runningActionId = 3;
  Send(5, Doc(Taken(3, true, false, "<Originator>ChildUI</Originator>")));
  std::unique_ptr<UIOfferData> const offer = OneItem<UIOfferData>();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->offerID, 3u);
  EXPECT_TRUE(offer->acceptedByUser);
  EXPECT_TRUE(offer->beenAccepted);
  EXPECT_FALSE(offer->declined);
  EXPECT_TRUE(offer->childUIAccepted);
  EXPECT_EQ(offer->acceptingUser, "ann");
  EXPECT_TRUE(m_queues.toCtrl.GetChildUIActiveOneShot());
  EXPECT_EQ(manager.FindOffer(3), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Cache() + "/_offer3.html"));
  // The answering channel hears the agent's state first, then every channel drops the offer.
  std::vector<std::string> const sent = Sent(answering);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Elements(sent[0]), std::vector<std::string>{"ActionProgress"});
  EXPECT_EQ(Field(sent[0], "ClientActionState"), "RunningThisAction");
  EXPECT_EQ(Elements(sent[1]), std::vector<std::string>{"RemoveRequest"});
  EXPECT_EQ(SentNames(other), std::vector<std::string>{"RemoveRequest"});
}

TEST_F(UIAnswers_, WithVersionThreeTheOfferStaysAndACopyComesBackOncePerKindOfAnswer) {
  IOMan& manager = Make(true);
  Queue(Offer(3));
  IOChannel& channel = AddChannel(5, "ann");
  Send(5, Doc(Taken(3, true, false)));
  std::unique_ptr<UIOfferData> const copy = OneItem<UIOfferData>();
  ASSERT_NE(copy, nullptr);
  UIOfferData* const listed = manager.FindOffer(3);
  ASSERT_NE(listed, nullptr);
  EXPECT_NE(copy.get(), listed);
  EXPECT_TRUE(copy->acceptedByUser);
  EXPECT_EQ(copy->acceptingUser, "ann");
  EXPECT_EQ(copy->title, "Title");
  EXPECT_EQ(copy->actionTags, std::vector<std::string>{"t1"});
  EXPECT_FALSE(copy->childUIAccepted);
  EXPECT_TRUE(listed->acceptedByUser);
  EXPECT_TRUE(std::filesystem::exists(Cache() + "/_offer3.html"));
  EXPECT_FALSE(m_queues.toCtrl.GetChildUIActiveOneShot());
  EXPECT_EQ(SentNames(channel), (std::vector<std::string>{"ActionProgress", "RemoveRequest"}));
  // A second acceptance ends its document: the reminder and the decline after it are not handled,
  // the reminder before it is.
  Send(5, Doc("<RemindTime><TimeObject>Tue, 15 Dec 2026 10:00:00 -0500</TimeObject></RemindTime>" +
              Taken(3, true, false) + "<RemindInterval><TimeInterval>PT5M</TimeInterval></RemindInterval>" +
              Taken(3, true, true)));
  UIDataList items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front()->Type(), 8u);
  EXPECT_FALSE(listed->declined);
  EXPECT_TRUE(Sent(channel).empty());
  // The decline alone is handled; a second decline then ends its document in turn.
  Send(5, Doc(Taken(3, true, true)));
  items = Items();
  ASSERT_EQ(items.size(), 1u);
  auto const& declined = dynamic_cast<UIOfferData const&>(*items.back());
  EXPECT_TRUE(declined.declined);
  EXPECT_TRUE(declined.acceptedByUser);
  Send(5, Doc(Taken(3, true, true) + "<RemindTime><TimeObject>Tue, 15 Dec 2026 10:00:00 -0500</TimeObject>"
                                     "</RemindTime>"));
  EXPECT_TRUE(Items().empty());
}

TEST_F(UIAnswers_, ARetryIsIgnoredWithoutVersionThreeAndHandedOnWithIt) {
  for (bool const v3 : {false, true}) {
    SCOPED_TRACE(v3 ? "version 3" : "no version 3");
    IOMan& manager = Make(v3);
    Queue(Offer(4));
    IOChannel& channel = AddChannel(5, "ann");
    manager.SetPowerSaveMode(2);
    Send(5, Doc("<ActionRetry><ID>4</ID><Originator>ChildUI</Originator></ActionRetry>"));
    EXPECT_EQ(m_queues.toCtrl.HasWakeFromDeepSleepCommand(), v3);
    EXPECT_EQ(m_queues.toCtrl.GetChildUIActiveOneShot(), v3);
    m_queues.toCtrl.SetWakeFromDeepSleepCommand(false);
    if (!v3) {
      EXPECT_TRUE(Items().empty());
      EXPECT_TRUE(Sent(channel).empty());
      continue;
    }
    std::unique_ptr<UIActionRetryData> const retry = OneItem<UIActionRetryData>();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->offerID, 4u);
    EXPECT_EQ(retry->userName, "ann");
    std::vector<std::string> const sent = Sent(channel);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Field(sent[0], "ClientActionState"), "Ready");
    // Not for an offer that is not listed.
    Send(5, Doc("<ActionRetry><ID>5</ID></ActionRetry>"));
    EXPECT_TRUE(Items().empty());
  }
}

TEST_F(UIAnswers_, AnAnswerWithoutItsFlagsAcceptsTheActionRequestOfThatID) {
  IOMan& manager = Make(true);
  Queue(Offer(31));
  manager.AppendPendingAction(Action(31));
  IOChannel& channel = AddChannel(5);
  channel.SetMainDialogVisible(true);
  Send(5, Doc("<ActionTaken><ID>31</ID></ActionTaken><ClientUIVisibility></ClientUIVisibility>"));
  std::unique_ptr<UIActionData> const action = OneItem<UIActionData>();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->userAccepted);
  EXPECT_FALSE(action->cancelled);
  EXPECT_FALSE(manager.FindOffer(31)->acceptedByUser);
  EXPECT_FALSE(channel.MainDialogVisible());
}

TEST_F(UIAnswers_, AnOfferOutsideTheUsersGroupOrFromAChannelThatIsGoneIsNotAnswered) {
  IOMan& manager = Make(true);
  // The group hooks of this platform answer no groups: a filtered offer is nobody's to take.
  Queue(Offer(3, "admins"));
  Queue(Offer(4));
  IOChannel& channel = AddChannel(5);
  for (std::string const& element :
       {Taken(3, true, false), Taken(3, true, true), std::string("<ActionRetry><ID>3</ID></ActionRetry>"),
        std::string("<DescriptionRequest><ID>3</ID></DescriptionRequest>")})
    Send(5, Doc(element));
  for (std::string const& element :
       {Taken(4, true, false), Taken(4, true, true), std::string("<ActionRetry><ID>4</ID></ActionRetry>"),
        std::string("<DescriptionRequest><ID>4</ID></DescriptionRequest>")})
    Send(7, Doc(element));
  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(Sent(channel).empty());
  for (std::uint64_t id : {3u, 4u}) {
    ASSERT_NE(manager.FindOffer(id), nullptr);
    EXPECT_FALSE(manager.FindOffer(id)->acceptedByUser);
    EXPECT_FALSE(manager.FindOffer(id)->declined);
    EXPECT_TRUE(manager.FindOffer(id)->acceptingUser.empty());
  }
}

TEST_F(UIAnswers_, HidingAnOfferIsRecordedEvenForAnOfferNotListed) {
  IOMan& manager = Make();
  AddChannel(5, "ann");
  Send(5, Doc("<HideOfferMessage><ID>77</ID></HideOfferMessage>"));
  NullOr<bool> const hidden = manager.GetActionHistory()->OfferIsHidden(77, UTF8Ref("ann"));
  ASSERT_FALSE(hidden.IsNull());
  EXPECT_TRUE(*hidden);
  EXPECT_TRUE(manager.GetActionHistory()->OfferIsHidden(77, UTF8Ref("bob")).IsNull());
  EXPECT_TRUE(manager.Offers().empty());
}

TEST_F(UIAnswers_, AnOfferPageIsSentToTheAskingChannel) {
  Make();
  Queue(Offer(8));
  IOChannel& channel = AddChannel(5);
  Send(5, Doc("<DescriptionRequest><ID>9</ID></DescriptionRequest><DescriptionRequest><ID>8</ID>"
              "</DescriptionRequest>"));
  std::vector<std::string> const sent = Sent(channel);
  ASSERT_EQ(sent.size(), 1u);
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(sent[0]));
  OfferDescription const description = LoadMessage<OfferDescription>(root->Children().front());
  EXPECT_EQ(description.id, 8u);
  std::vector<unsigned char> const page = description.htmlDocument.Decode();
  EXPECT_EQ(std::string(page.begin(), page.end()), "<p>page 8</p>");
}

struct BooleanCase {
  char const* text;
  bool visible;
};
void PrintTo(BooleanCase const& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class UIAnswersBooleans : public UIAnswers_, public ::testing::WithParamInterface<BooleanCase> {};

TEST_P(UIAnswersBooleans, AreFalseOnlyForZeroAndFalse) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(5);
  Send(5, Doc(std::string("<ClientUIVisibility><visible>") + GetParam().text +
              "</visible></ClientUIVisibility>"));
  EXPECT_EQ(channel.MainDialogVisible(), GetParam().visible);
  EXPECT_EQ(manager.ExistsMDVisible(), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(Texts, UIAnswersBooleans,
                         ::testing::Values(BooleanCase{"False", true}, BooleanCase{"false", false},
                                           BooleanCase{"0", false}, BooleanCase{"", true},
                                           BooleanCase{"1", true}));

TEST_F(UIAnswers_, SomeMainDialogIsVisibleUntilEveryChannelReportsItHidden) {
  IOMan& manager = Make();
  AddChannel(5);
  AddChannel(6);
  Send(5, Doc("<ClientUIVisibility><visible>true</visible><Originator>ChildUI</Originator></"
              "ClientUIVisibility>"));
  EXPECT_TRUE(m_queues.toCtrl.GetChildUIActiveOneShot());
  Send(6, Doc("<ClientUIVisibility><visible>false</visible></ClientUIVisibility>"));
  EXPECT_TRUE(manager.ExistsMDVisible());
  EXPECT_FALSE(m_queues.toCtrl.GetChildUIActiveOneShot());
  Send(5, Doc("<ClientUIVisibility><visible>false</visible></ClientUIVisibility>"));
  EXPECT_FALSE(manager.ExistsMDVisible());
}

TEST_F(UIAnswers_, ActivityWithoutATypeIsTheUserBecomingActive) {
  Make();
  AddChannel(5);
  Send(5, Doc("<ActivityTracking><EventTime>PT3S</EventTime></ActivityTracking>"));
  std::unique_ptr<UIActivityTracking> const active = OneItem<UIActivityTracking>();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->eventType, 101u);
  EXPECT_EQ(active->eventTime.Microseconds(), 3 * kSecondUs);
  EXPECT_EQ(active->channelID, 5u);
  Send(5, Doc("<ActivityTracking><EventType>102</EventType></ActivityTracking>"));
  std::unique_ptr<UIActivityTracking> const idle = OneItem<UIActivityTracking>();
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->eventType, 102u);
  // From a channel that is gone: nothing.
  Send(9, Doc("<ActivityTracking></ActivityTracking>"));
  EXPECT_TRUE(Items().empty());
}

class UIAnswersHistory : public UIAnswers_ {
 protected:
  std::vector<std::size_t> Counts(IOChannel& channel) {
    std::vector<std::size_t> counts;
    for (std::string const& text : Sent(channel)) counts.push_back(Elements(text).size());
    return counts;
  }
};

TEST_F(UIAnswersHistory, ARangeIsSentInDocumentsOfAHundredAndWakesOnlyAfterAShortOne) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(5);
  manager.SetPowerSaveMode(2);
  AddRuns(250);
  Send(5, Doc("<RequestHistoryRange></RequestHistoryRange>"));
  EXPECT_EQ(Counts(channel), (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_TRUE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
  m_queues.toCtrl.SetWakeFromDeepSleepCommand(false);
  // Fifty runs less: two full documents and no wake.
  ActionHistoryIO& history = *manager.GetActionHistory();
  for (std::uint64_t id = 201; id <= 250; ++id)
    history.UpdatePerActionInstantiationState(id, 1, 1, Instant(0) + TimeInterval(-kSecondUs), 0,
                                              UTF8Ref(""));
  Send(5, Doc("<RequestHistoryRange></RequestHistoryRange>"));
  EXPECT_EQ(Counts(channel), (std::vector<std::size_t>{100, 100}));
  EXPECT_FALSE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
  EXPECT_FALSE(m_queues.toCtrl.GetChildUIActiveOneShot());
}

TEST_F(UIAnswersHistory, ANotificationCarriesTheRunAndTheRequestsOriginator) {
  Make();
  IOChannel& channel = AddChannel(5);
  AddRuns(2);
  Send(5, Doc("<RequestHistoryRange><RangeStart>Thu, 01 Jan 2015 00:00:00 +0000</RangeStart>"
              "<Originator>ChildUI</Originator></RequestHistoryRange>"));
  EXPECT_TRUE(m_queues.toCtrl.GetChildUIActiveOneShot());
  std::vector<std::string> const sent = Sent(channel);
  ASSERT_EQ(sent.size(), 1u);
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(sent[0]));
  ASSERT_EQ(root->Children().size(), 2u);
  ProgressNotification const second = LoadMessage<ProgressNotification>(*std::next(root->Children().begin()));
  EXPECT_EQ(second.progressID.id, 2u);
  EXPECT_EQ(second.progressID.tryCount, 1u);
  ASSERT_FALSE(second.status.actionStateString.IsNull());
  EXPECT_EQ(*second.status.actionStateString, "Fixed");
  EXPECT_EQ(AsStringView(second.name->Ref()), "Fix 2");
  EXPECT_EQ(AsStringView(second.issuer->Ref()), "issuer");
  EXPECT_FALSE(*second.noUI);
  EXPECT_FALSE(*second.isTrivial);
  EXPECT_EQ(AsStringView(second.destination->Ref()), "ChildUI");
  EXPECT_EQ(Instant(*second.lastChange).Microseconds(), FakeNow().Microseconds() - kSecondUs);
  ProgressNotification const first = LoadMessage<ProgressNotification>(root->Children().front());
  EXPECT_TRUE(*first.noUI);
  // A range that holds nothing sends nothing; one ending before the runs neither.
  Send(
      5,
      Doc("<RequestHistoryRange><RangeEnd>Thu, 01 Jan 2015 00:00:00 +0000</RangeEnd></RequestHistoryRange>"));
  EXPECT_TRUE(Sent(channel).empty());
}

TEST_F(UIAnswersHistory, OneRunsHistoryNamesItsAcceptorWhenAUserAnswered) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(5);
  AddRuns(2);
  manager.GetActionHistory()->UpdatePerActionInstantiationUserResponse(1, 1, kActionCancelled,
                                                                       UTF8Ref("ann"));
  Send(5, Doc("<RequestActionHistory><ProgressID><ID>1</ID><TryCount>1</TryCount></ProgressID></"
              "RequestActionHistory>"
              "<RequestActionHistory><ProgressID><ID>2</ID><TryCount>1</TryCount></ProgressID></"
              "RequestActionHistory>"
              "<RequestActionHistory><ProgressID><ID>3</ID><TryCount>1</TryCount></ProgressID></"
              "RequestActionHistory>"));
  std::vector<std::string> const sent = Sent(channel);
  ASSERT_EQ(sent.size(), 2u);
  auto read = [](std::string const& text) {
    std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(text));
    return LoadMessage<ActionHistoryInfo>(root->Children().front());
  };
  ActionHistoryInfo const answered = read(sent[0]);
  EXPECT_EQ(answered.progressID.id, 1u);
  EXPECT_EQ(AsStringView(answered.actionScript.Ref()), "script");
  EXPECT_EQ(AsStringView(answered.actionType.Ref()), "application/x-sh");
  EXPECT_EQ(answered.lineNumber, 2u);
  EXPECT_EQ(answered.retryCount, 1u);
  ASSERT_FALSE(answered.localAcceptor.IsNull());
  EXPECT_EQ(AsStringView(answered.localAcceptor->userName.Ref()), "ann");
  EXPECT_TRUE(answered.localAcceptor->cancelled);
  EXPECT_TRUE(read(sent[1]).localAcceptor.IsNull());
}

TEST_F(UIAnswers_, ProgressAndDownloadRequestsFromTheChildProgramWakeAndOnlyOneCountsAsActivity) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(5);
  manager.SetPowerSaveMode(2);
  Send(5,
       Doc("<DownloadProgressRequest><ID>6</ID><Originator>ChildUI</Originator></DownloadProgressRequest>"));
  EXPECT_TRUE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
  EXPECT_FALSE(m_queues.toCtrl.GetChildUIActiveOneShot());
  std::vector<std::string> sent = Sent(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Elements(sent[0]), std::vector<std::string>{"DownloadProgress"});
  EXPECT_EQ(Field(sent[0], "ID"), "6");
  EXPECT_EQ(Field(sent[0], "TotalIsValid"), "false");
  EXPECT_EQ(Field(sent[0], "CollectedBytes"), "0");
  m_queues.toCtrl.SetWakeFromDeepSleepCommand(false);
  Send(5, Doc("<ActionProgressRequest><ID>6</ID><Originator>ChildUI</Originator></ActionProgressRequest>"));
  EXPECT_TRUE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
  EXPECT_TRUE(m_queues.toCtrl.GetChildUIActiveOneShot());
  EXPECT_EQ(SentNames(channel), std::vector<std::string>{"ActionProgress"});
  // The UI's own requests do neither, and outside deep power save nothing wakes.
  m_queues.toCtrl.SetWakeFromDeepSleepCommand(false);
  Send(5, Doc("<ActionProgressRequest><ID>6</ID></ActionProgressRequest>"));
  manager.SetPowerSaveMode(1);
  Send(5, Doc("<ActionProgressRequest><ID>6</ID><Originator>ChildUI</Originator></ActionProgressRequest>"));
  EXPECT_FALSE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
}

struct StateCase {
  bool busy;
  bool blocked;
  bool running;
  std::uint64_t runningID;
  char const* state;
};
void PrintTo(StateCase const& row, std::ostream* out) { *out << row.state << " " << row.busy << row.blocked; }

class UIAnswersProgressState : public UIAnswers_, public ::testing::WithParamInterface<StateCase> {};

TEST_P(UIAnswersProgressState, FollowsTheBusyTracker) {
  Make();
  IOChannel& channel = AddChannel(5);
  m_busy.busy = GetParam().busy;
  m_busy.blocked = GetParam().blocked;
  m_busy.runningAction = GetParam().running;
  m_busy.runningActionId = GetParam().runningID;
  Send(5, Doc("<ActionProgressRequest><ID>6</ID></ActionProgressRequest>"));
  std::vector<std::string> const sent = Sent(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Field(sent[0], "ID"), "6");
  EXPECT_EQ(Field(sent[0], "ClientActionState"), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(States, UIAnswersProgressState,
                         ::testing::Values(StateCase{false, false, false, 0, "Ready"},
                                           StateCase{false, false, true, 6, "Ready"},
                                           StateCase{true, false, true, 6, "RunningThisAction"},
                                           StateCase{true, false, true, 7, "Busy"},
                                           StateCase{true, false, false, 6, "Busy"},
                                           StateCase{false, true, false, 0, "Busy"},
                                           StateCase{false, true, true, 6, "RunningThisAction"}));

TEST_F(UIAnswers_, RemindersBecomeTheStartUpValuesOfLaterUIsAndGoToTheMainLoop) {
  IOMan& manager = Make();
  Send(5, Doc("<RemindInterval><TimeInterval>PT15M</TimeInterval></RemindInterval>"
              "<RemindTime><TimeObject>Tue, 15 Dec 2026 10:00:00 -0500</TimeObject></RemindTime>"));
  UIDataList items = Items();
  ASSERT_EQ(items.size(), 2u);
  auto const& interval = dynamic_cast<UIRemindIntervalData const&>(*items.front());
  EXPECT_EQ(interval.Type(), 9u);
  EXPECT_EQ(interval.remindInterval.Microseconds(), 15 * 60 * kSecondUs);
  auto const& time = dynamic_cast<UIRemindTimeData const&>(*items.back());
  EXPECT_EQ(time.Type(), 8u);
  EXPECT_EQ(Instant(time.remindTime).Microseconds(), 1'797'346'800'000'000);
  IOChannel& later = AddChannel(6, "bob", 1);
  manager.InitializeNewIOChannels();
  std::vector<std::string> const sent = Sent(later);
  ASSERT_FALSE(sent.empty());
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(sent.front()));
  InitializationInfo const info = LoadMessage<InitializationInfo>(root->Children().front());
  EXPECT_EQ(info.settings.remindInterval.Microseconds(), 15 * 60 * kSecondUs);
  ASSERT_FALSE(info.settings.remindTime.IsNull());
  EXPECT_EQ(Instant(*info.settings.remindTime).Microseconds(), 1'797'346'800'000'000);
}

TEST_F(UIAnswers_, APageRequestGoesToTheMainLoopWithTheChannelsRoutingNumber) {
  Make();
  AddChannel(5);
  Send(5, Doc("<LoadRequest><HREF>cid:load?page=a.html</HREF><TabID>Dashboard</TabID></LoadRequest>"));
  std::unique_ptr<UILoadRequestData> const load = OneItem<UILoadRequestData>();
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->Type(), 13u);
  EXPECT_EQ(load->reference, "cid:load?page=a.html");
  EXPECT_EQ(load->tab, "Dashboard");
  EXPECT_EQ(load->routingNumber, 0u);
}

TEST_F(UIAnswers_, LogLinesAndErrorTextsAreEscapedAndBounded) {
  Make();
  Send(5, Doc("<UILogMessage><Message>one\nFake line\r\x07</Message></UILogMessage>"
              "<UILogMessage><Message>" +
              std::string(10000, 'x') + "</Message><IsDebug>1</IsDebug></UILogMessage>"));
  std::vector<std::string> const lines = DrainCommands(m_queues.toCtrl);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "log one\\nFake line\\r\\x07");
  EXPECT_EQ(lines[1].rfind("debug xxx", 0), 0u);
  EXPECT_EQ(lines[1].size(), std::string("debug ").size() + IOMan::kMaxLogText);
  Send(5, Doc("<ClientUIErrorMessage><ErrorCode>2</ErrorCode><DebugString>bad\nbytes</DebugString>"
              "</ClientUIErrorMessage>"));
  std::unique_ptr<UIErrorMessageData> const error = OneItem<UIErrorMessageData>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorCode, 2u);
  EXPECT_EQ(error->debugText, "bad\\nbytes");
  Send(5, Doc("<ClientUIErrorMessage><DebugString>" + std::string(5000, 'y') +
              "</DebugString></ClientUIErrorMessage>"));
  std::unique_ptr<UIErrorMessageData> const longError = OneItem<UIErrorMessageData>();
  ASSERT_NE(longError, nullptr);
  EXPECT_EQ(longError->errorCode, 0u);
  EXPECT_EQ(longError->debugText.size(), IOMan::kMaxLogText);
}

TEST_F(UIAnswers_, ATooLargeErrorCodeEndsTheDocumentAndEarlierElementsStay) {
  Make();
  Send(5, Doc("<RemindInterval><TimeInterval>PT1M</TimeInterval></RemindInterval>"
              "<ClientUIErrorMessage><ErrorCode>4294967296</ErrorCode></ClientUIErrorMessage>"
              "<RemindInterval><TimeInterval>PT2M</TimeInterval></RemindInterval>"));
  std::unique_ptr<UIRemindIntervalData> const first = OneItem<UIRemindIntervalData>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->remindInterval.Microseconds(), 60 * kSecondUs);
  // Nothing is logged for it.
  EXPECT_TRUE(DrainCommands(m_queues.toCtrl).empty());
}

TEST_F(UIAnswers_, EmptyAndBrokenDocumentsAreDroppedAndTheNextIsHandled) {
  IOMan& manager = Make();
  AddChannel(5);
  EXPECT_THROW(m_answers.Process_Input_Message(manager, UIMessage{5, ""}, FakeNow()), InvalidUIMessage);
  // Nested deeper than a UI document may be: refused by the reader before any element counts.
  std::string deep = "<UIToClient><RemindInterval><TimeInterval>PT1M</TimeInterval></RemindInterval>";
  for (int level = 0; level < 80; ++level) deep += "<a>";
  for (std::string const& text : {std::string(), deep, std::string("not xml at all"),
                                  std::string("<Other><RemindInterval><TimeInterval>PT3M</TimeInterval>"
                                              "</RemindInterval></Other>")})
    manager.InboundQueue().WriteMessage(UIMessage{5, text});
  manager.Process_IThread_To_IOMan(FakeNow());
  // Only the last, whose root may have any name, is handled; the broken ones leave no trace.
  std::unique_ptr<UIRemindIntervalData> const item = OneItem<UIRemindIntervalData>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->remindInterval.Microseconds(), 3 * 60 * kSecondUs);
  EXPECT_TRUE(DrainCommands(m_queues.toCtrl).empty());
}

TEST_F(UIAnswers_, TheChildProgramsStateIsStillTheChannels) {
  Make();
  IOChannel& channel = AddChannel(5);
  Send(5, Doc("<ChildUIAppState><failed>true</failed></ChildUIAppState>"));
  EXPECT_EQ(channel.GetChildAppState(), 2u);
  EXPECT_TRUE(Items().empty());
}

// Which answers wake the agent from deep power save and which count as the child program's
// activity when it sent them.
struct WakeCase {
  char const* name;
  std::string document;
  bool wakes;
  bool childActive;
};
void PrintTo(WakeCase const& row, std::ostream* out) { *out << row.name; }

class UIAnswersWake : public UIAnswers_, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(UIAnswersWake, InDeepPowerSave) {
  IOMan& manager = Make(true);
  Queue(Offer(3));
  manager.AppendPendingAction(Action(11));
  AddRuns(1);
  AddChannel(5);
  manager.SetPowerSaveMode(2);
  Send(5, Doc(GetParam().document));
  EXPECT_EQ(m_queues.toCtrl.HasWakeFromDeepSleepCommand(), GetParam().wakes);
  EXPECT_EQ(m_queues.toCtrl.GetChildUIActiveOneShot(), GetParam().childActive);
}

std::string const kChild = "<Originator>ChildUI</Originator>";

INSTANTIATE_TEST_SUITE_P(
    Answers, UIAnswersWake,
    ::testing::Values(
        WakeCase{"ActionTaken", Taken(11, false, false, kChild), true, true},
        WakeCase{"ActionTakenOwn", Taken(11, false, false), true, false},
        WakeCase{"OfferTaken", Taken(3, true, false), true, false},
        WakeCase{"Description", "<DescriptionRequest><ID>3</ID>" + kChild + "</DescriptionRequest>", true,
                 true},
        WakeCase{"Hide", "<HideOfferMessage><ID>3</ID></HideOfferMessage>", true, false},
        WakeCase{"Load", "<LoadRequest><HREF>a</HREF>" + kChild + "</LoadRequest>", true, true},
        WakeCase{"LoadOwn", "<LoadRequest><HREF>a</HREF></LoadRequest>", true, false},
        WakeCase{"History",
                 "<RequestActionHistory><ProgressID><ID>1</ID><TryCount>1</TryCount></ProgressID>"
                 "</RequestActionHistory>",
                 true, false},
        WakeCase{
            "HistoryChild",
            "<RequestActionHistory><ProgressID><ID>5</ID></ProgressID>" + kChild + "</RequestActionHistory>",
            true, true},
        WakeCase{"NoHistory",
                 "<RequestActionHistory><ProgressID><ID>5</ID></ProgressID></RequestActionHistory>", false,
                 false},
        WakeCase{"Retry", "<ActionRetry><ID>3</ID></ActionRetry>", true, false},
        WakeCase{"Visibility", "<ClientUIVisibility>" + kChild + "</ClientUIVisibility>", false, true},
        WakeCase{"Remind", "<RemindInterval><TimeInterval>PT1M</TimeInterval>" + kChild + "</RemindInterval>",
                 false, false},
        WakeCase{"Log", "<UILogMessage><Message>m</Message>" + kChild + "</UILogMessage>", false, false}));

// ---------------------------------------------------------------------------------------------
// A channel whose UI stand-in sends the documents over its socket (as root).

// A word of the stand-in's script carrying one frame; its blanks and markup encoded.
std::string FrameWord(std::string const& text) {
  std::string word = "frame=";
  for (char const c : text) {
    if (c == ' ' || c == '<' || c == '>' || c == '%' || c == '&') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      word += '%';
      word += kHex[static_cast<unsigned char>(c) >> 4];
      word += kHex[c & 15];
    } else {
      word += c;
    }
  }
  return word;
}

class UIAnswersWithUI : public WithUIProcesses {
 protected:
  IOMan& Make(std::string const& script) {
    IOManServices services;
    services.documents = &m_answers;
    services.clock = [] { return FakeNow(); };
    services.startThread = false;
    m_manager = std::make_unique<IOMan>(
        m_queues.Refs(), AnswerArguments(m_root.Path(), false, nullptr, ZLN_UI_STAND_IN, script, ""),
        services);
    DrainCommands(m_queues.toCtrl);
    return *m_manager;
  }
  // Passes of the IO manager's document handling until the condition holds; what came in is
  // kept in `inbound`. The bound is wide: the stand-in is a sanitized program started for the
  // test, and on a loaded machine its start and its frames can take many seconds.
  bool PassUntil(std::function<bool()> const& condition) {
    return WithinLimit(60s, [&] {
      UIMessageList messages;
      m_manager->InboundQueue().ReadMessages(messages);
      for (UIMessage const& message : messages) {
        inbound.push_back(message.text);
        m_manager->InboundQueue().WriteMessage(message);
      }
      m_manager->InitializeNewIOChannels();
      m_manager->Process_IThread_To_IOMan(FakeNow());
      return condition();
    });
  }

  ClientDownloadManager m_downloads;
  UIAnswers m_answers{m_downloads};
  std::vector<std::string> inbound;
};

TEST_F(UIAnswersWithUI, TheStandInAnnouncesItselfAnswersTwoRequestsAndSurvivesBadDocuments) {
  std::string const script =
      FrameWord(Doc("<ReadyForData><ClientUIPid>4242</ClientUIPid></ReadyForData>")) +
      " echo=1 frame= " + FrameWord("<UIToClient><Broken>") + " " +
      FrameWord(Doc(Taken(21, false, false) + "<Unknown></Unknown>" + Taken(22, false, true))) +
      " echo=4 sleep=600000";
  IOMan& manager = Make(script);
  manager.AppendPendingAction(Action(21, 28));
  manager.AppendPendingAction(Action(22));
  m_root.Write(5, s_account.user, s_account.uid);
  manager.RefreshIOChannels(FakeNow());
  ASSERT_EQ(manager.Channels().size(), 1u);
  IOChannelRef const channel = manager.Channels().front();
  Note(*channel);
  DrainCommands(m_queues.toCtrl);
  Drain(m_queues.toUIMain);
  // The announcement makes the channel ready; the next pass initialises it.
  ASSERT_TRUE(PassUntil([&] { return channel->GetState() == 2; }));
  EXPECT_EQ(channel->UIProcessID(), 4242u);
  ASSERT_TRUE(PassUntil([&] { return manager.PendingActions().empty(); }));
  // Beside the constraint reports of the requests shown, the two answered items.
  UIDataList all;
  m_queues.toUIMain.ReadMessages(all);
  UIDataList items;
  for (auto& item : all)
    if (item->Type() == KindNumber(UIDataKind::ActionData)) items.push_back(std::move(item));
  ASSERT_EQ(items.size(), 2u);
  auto const& accepted = dynamic_cast<UIActionData const&>(*items.front());
  EXPECT_EQ(accepted.actionID, 21u);
  EXPECT_TRUE(accepted.userAccepted);
  EXPECT_EQ(accepted.respondingUser, s_account.user);
  auto const& cancelled = dynamic_cast<UIActionData const&>(*items.back());
  EXPECT_EQ(cancelled.actionID, 22u);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(m_queues.toCtrl.GetRestartCommand());
  // The stand-in sends back the two removals it was told.
  ASSERT_TRUE(PassUntil([&] {
    std::size_t removals = 0;
    for (std::string const& text : inbound) removals += text.find("<RemoveRequest>") != std::string::npos;
    return removals == 2;
  }));
  // The empty frame and the broken document left no trace; the channel lives on.
  EXPECT_FALSE(channel->Killed());
  EXPECT_TRUE(DrainCommands(m_queues.toCtrl).empty());
}

}  // namespace ui_answers_test
