// The main loop's items as the IO manager keeps and answers them, and the start-up data of a
// channel, over channels without a UI process (their documents are read from the channel's own
// queue by a writer of the test's own: none runs, so they stay queued).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace ioman_documents_test {

using namespace ioman_test_support;

constexpr std::int64_t kSecondUs = 1'000'000;

UIMainArguments CacheArguments(std::string const& folder, bool history, std::string const& holdMode) {
  UIMainArguments arguments;
  arguments.uiApplication = "/nonexistent/ui";
  arguments.uiFolder = folder;
  arguments.uiCacheFolder = folder + "/__UICache";
  arguments.userSettingsLocation = folder + "/UserSettings.db";
  arguments.actionHistoryLocation = folder + "/ActionHistory.db";
  arguments.openActionHistory = history;
  arguments.uiEnableMode = "none";
  arguments.uiMissingHoldMode = holdMode;
  return arguments;
}

std::unique_ptr<UIOfferData> Offer(std::uint64_t id, std::int32_t command = 0, std::string group = "") {
  return std::make_unique<UIOfferData>(id, "Title", "Cat", "<p>page " + std::to_string(id) + "</p>", std::move(group),
                                       "meta", "tag", "", false, true, false, true, false, 0, "", command,
                                       Instant(0), 7, "http://site", std::vector<std::string>{"t1"}, Instant(0));
}

std::unique_ptr<UIActionData> Action(std::uint64_t id) {
  auto action = std::make_unique<UIActionData>();
  action->actionID = id;
  action->title = "Restart now";
  return action;
}

std::string FileText(std::string const& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IOManDocuments : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_root.Path().empty()); }
  IOMan& Make(bool history = true, std::string const& holdMode = "") {
    IOManServices services;
    services.clock = [] { return FakeNow(); };
    services.startThread = false;
    m_manager = std::make_unique<IOMan>(m_queues.Refs(), CacheArguments(m_root.Path(), history, holdMode), services);
    m_listener = std::make_unique<ITListener>(*m_manager);
    DrainCommands(m_queues.toCtrl);
    return *m_manager;
  }
  std::string Cache() const { return m_root.Path() + "/__UICache"; }
  IOChannel& AddChannel(std::uint32_t id, std::string const& user = "ann", std::uint32_t state = 2) {
    return AddQuietChannel(*m_manager, id, user, state);
  }
  void Queue(std::unique_ptr<UIData> item) { m_queues.toIOMan.WriteMessage(item); }
  void Pass() { m_manager->Process_UIMain_To_IOMan(*m_listener, FakeNow()); }

  SessionRoot m_root;
  QueueSet m_queues;
  std::unique_ptr<IOMan> m_manager;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(IOManDocuments, AnOfferPageIsWrittenWithoutChannelsAndRemovedOnlyWhenDeleted) {
  IOMan& manager = Make();
  for (std::uint64_t id : {42u, 0u}) Queue(Offer(id));
  Pass();
  EXPECT_EQ(FileText(Cache() + "/_offer42.html"), "<p>page 42</p>");
  EXPECT_EQ(FileText(Cache() + "/_offer0.html"), "<p>page 0</p>");
  ASSERT_NE(manager.FindOffer(42), nullptr);
  // The page lives on only in its file.
  EXPECT_TRUE(manager.FindOffer(42)->pageHTML.empty());
  Queue(std::make_unique<UIRemoveOfferData>(42, false));
  Pass();
  EXPECT_NE(manager.FindOffer(42), nullptr);
  EXPECT_TRUE(std::filesystem::exists(Cache() + "/_offer42.html"));
  Queue(std::make_unique<UIRemoveOfferData>(42, true));
  Pass();
  EXPECT_EQ(manager.FindOffer(42), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Cache() + "/_offer42.html"));
  EXPECT_NE(manager.FindOffer(0), nullptr);
  // Nothing is handed back for offers shown.
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
}

TEST_F(IOManDocuments, AnOfferWhosePageCannotBeWrittenGoesBackWithErrorOne) {
  IOMan& manager = Make();
  // A file where the cache folder should be.
  std::ofstream(Cache()) << "x";
  Queue(Offer(3));
  Pass();
  UIDataList items;
  m_queues.toUIMain.ReadMessages(items);
  ASSERT_EQ(items.size(), 1u);
  auto const* offer = dynamic_cast<UIOfferData const*>(items.front().get());
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->errorNumber, 1u);
  EXPECT_EQ(manager.FindOffer(3), nullptr);
}

TEST_F(IOManDocuments, ARelevanceChangeUpdatesTheOfferAndReopensItWhenRelevant) {
  IOMan& manager = Make();
  Queue(Offer(9));
  Pass();
  UIOfferData* const offer = manager.FindOffer(9);
  ASSERT_NE(offer, nullptr);
  EXPECT_FALSE(offer->acceptedByUser);
  EXPECT_FALSE(offer->declined);
  EXPECT_FALSE(offer->childUIAccepted);
  offer->acceptedByUser = true;
  Queue(std::make_unique<UIOfferRelevanceChangeData>(9, false, "", false));
  Pass();
  EXPECT_FALSE(offer->relevant);
  EXPECT_TRUE(offer->acceptedByUser);
  Queue(std::make_unique<UIOfferRelevanceChangeData>(9, true, "", false));
  Pass();
  EXPECT_TRUE(offer->relevant);
  EXPECT_FALSE(offer->acceptedByUser);
}

struct StateCase {
  char const* text;
  char const* shown;
};
void PrintTo(StateCase const& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class IOManStateTexts : public IOManDocuments, public ::testing::WithParamInterface<StateCase> {};

TEST_P(IOManStateTexts, ShowThePartAfterTheFirstColon) {
  EXPECT_EQ(ActionStateAfterColon(GetParam().text), GetParam().shown);
  // The offer of the same ID takes the same text from a progress item.
  IOMan& manager = Make();
  Queue(Offer(9));
  Queue(std::make_unique<UIActionProgressData>(9, 1, 0, GetParam().text, 0, 0, true));
  Pass();
  ASSERT_NE(manager.FindOffer(9), nullptr);
  EXPECT_EQ(manager.FindOffer(9)->actionState, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, IOManStateTexts,
                         ::testing::Values(StateCase{"word: other", "other"}, StateCase{"a:b", "b"},
                                           StateCase{"nocolon", ""}, StateCase{":x", "x"},
                                           StateCase{"a:  two", " two"}));

TEST_F(IOManDocuments, ProgressOfAListedActionUpdatesTheEntryAndKeepsItsTryCount) {
  IOMan& manager = Make();
  Queue(std::make_unique<UIActionProgressData>(5, 3, 0, "Running: first", 10, 100, false));
  Queue(std::make_unique<UIActionProgressData>(5, 9, 0, "Running: second", 20, 100, true));
  Pass();
  ASSERT_EQ(manager.ProgressEntries().size(), 1u);
  UIActionProgressData const& entry = *manager.ProgressEntries().front();
  EXPECT_EQ(entry.tryCount, 3u);
  EXPECT_EQ(entry.actionState, "Running: second");
  EXPECT_EQ(entry.bytesDownloaded, 20u);
  EXPECT_TRUE(entry.isOffer);
  Queue(std::make_unique<UIRemoveAllData>(5));
  Pass();
  EXPECT_TRUE(manager.ProgressEntries().empty());
}

struct NoSessionCase {
  std::int32_t command;
  char const* answer;
};
void PrintTo(NoSessionCase const& row, std::ostream* out) { *out << "command " << row.command; }

class IOManNoSession : public IOManDocuments, public ::testing::WithParamInterface<NoSessionCase> {};

TEST_P(IOManNoSession, ARequestNeedingAUserIsAnsweredAtOnce) {
  IOMan& manager = Make();
  auto action = Action(4);
  action->needsLoggedInUser = true;
  action->postActionCommand = GetParam().command;
  Queue(std::move(action));
  Pass();
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{GetParam().answer});
  EXPECT_TRUE(manager.PendingActions().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, IOManNoSession,
                         ::testing::Values(NoSessionCase{28, "1:4 accepted"}, NoSessionCase{29, "1:4 accepted"},
                                           NoSessionCase{0, "1:4 no user"}));

TEST_F(IOManDocuments, ARequestNoChannelTakesIsAnsweredOrListedWithCodeFour) {
  // Every channel is a session of interest; this one is not running, so nobody accepts.
  IOMan& manager = Make(true, "all");
  AddChannel(1, "ann", 0);
  auto needing = Action(1);
  needing->needsLoggedInUser = true;
  needing->deadlineDelay = 60;
  Queue(std::move(needing));
  auto free = Action(2);
  free->deadlineDelay = 60;
  Queue(std::move(free));
  Pass();
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"1:1 no user", "35:2=4"}));
  EXPECT_EQ(manager.FindAction(1), nullptr);
  ASSERT_NE(manager.FindAction(2), nullptr);
  EXPECT_EQ(*manager.FindAction(2)->constraintCode, 4u);
  // Nobody was shown it: no deadline is fixed yet.
  EXPECT_FALSE(manager.FindAction(2)->HasDeadline());
  // With a killed channel the request waits for it instead.
  manager.Channels().front()->Kill(IOChannelStatus{30, 0, 0, 0});
  auto waiting = Action(3);
  waiting->needsLoggedInUser = true;
  Queue(std::move(waiting));
  Pass();
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"35:3=4"});
  EXPECT_NE(manager.FindAction(3), nullptr);
}

TEST_F(IOManDocuments, ARequestShownGetsItsDeadlineFromTheDelayInTheLocalZone) {
  IOMan& manager = Make();
  AddChannel(1);
  auto action = Action(8);
  action->deadlineDelay = 60;
  Queue(std::move(action));
  Pass();
  UIDataList items;
  m_queues.toUIMain.ReadMessages(items);
  ASSERT_EQ(items.size(), 2u);
  auto const* runAt = dynamic_cast<UISetRunAtTimeData const*>(items.front().get());
  ASSERT_NE(runAt, nullptr);
  EXPECT_EQ(runAt->actionID, 8u);
  EXPECT_EQ(Instant(runAt->deadline).Microseconds(), FakeNow().Microseconds() + 60 * kSecondUs);
  EXPECT_TRUE(runAt->deadline == TimeObject(FakeNow() + TimeInterval(60 * kSecondUs), TimeZone::Local()));
  EXPECT_EQ(Describe(*items.back()), "35:8=217");
  EXPECT_EQ(manager.EarliestDeadline().Microseconds(), FakeNow().Microseconds() + 60 * kSecondUs);
  EXPECT_EQ(manager.PendingActions().size(), 1u);
}

TEST_F(IOManDocuments, AnAvailabilityCheckIsAnsweredByARunningChannelOrListedWithCodeFour) {
  IOMan& manager = Make();
  auto check = Action(6);
  check->availabilityCheckOnly = true;
  Queue(std::move(check));
  Pass();
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"35:6=4"});
  EXPECT_EQ(manager.PendingActions().size(), 1u);
  AddChannel(1);
  auto second = Action(7);
  second->availabilityCheckOnly = true;
  Queue(std::move(second));
  Pass();
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"1:7 accepted"});
}

struct ModeCase {
  std::int32_t trayMode;
  bool enable;
};
void PrintTo(ModeCase const& row, std::ostream* out) {
  *out << "tray " << row.trayMode << (row.enable ? " enable" : " disable");
}

class IOManMainDialog : public IOManDocuments, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(IOManMainDialog, KeepsTheLastTrayModeAndDialogState) {
  IOMan& manager = Make();
  Queue(std::make_unique<UITrayModeMessage>(GetParam().trayMode));
  Queue(std::make_unique<UIMainDialogEnable>(GetParam().enable));
  Pass();
  EXPECT_EQ(manager.MainDialogEnabled(), GetParam().enable);
  EXPECT_EQ(manager.TrayMode(), GetParam().trayMode);
}

INSTANTIATE_TEST_SUITE_P(Modes, IOManMainDialog,
                         ::testing::Values(ModeCase{2, true}, ModeCase{3, true}, ModeCase{3, false}));

TEST_F(IOManDocuments, QuietModeAndPowerSaveItemsKeepTheirState) {
  IOMan& manager = Make();
  Queue(std::make_unique<UIStartQuietModeData>(Instant(10), Instant(20)));
  Pass();
  ASSERT_NE(manager.QuietMode(), nullptr);
  EXPECT_EQ(manager.QuietMode()->end.Microseconds(), 20);
  Queue(std::make_unique<UIEndQuietModeData>());
  Queue(std::make_unique<UIEndQuietModeData>());
  Queue(std::make_unique<UIStartLightPowerSaveModeData>());
  Pass();
  EXPECT_EQ(manager.QuietMode(), nullptr);
  EXPECT_EQ(manager.PowerSaveMode(), 1u);
  Queue(std::make_unique<UIStartDeepPowerSaveModeData>());
  Pass();
  EXPECT_EQ(manager.PowerSaveMode(), 2u);
  Queue(std::make_unique<UIStartNormalPowerSaveModeData>());
  Pass();
  EXPECT_EQ(manager.PowerSaveMode(), 0u);
}

TEST_F(IOManDocuments, ItemsQueuedTheWrongWayAreDestroyedWithoutEffect) {
  IOMan& manager = Make();
  AddChannel(1);
  Queue(std::make_unique<UISignalData<UIDataKind(2)>>());
  Queue(std::make_unique<UISetRunAtTimeData>(1, TimeObject()));
  Queue(std::make_unique<UIChangeActionConstraintData>(1, 217, 0));
  Pass();
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  EXPECT_TRUE(manager.PendingActions().empty());
  EXPECT_TRUE(manager.Offers().empty());
}

TEST_F(IOManDocuments, MessagesAreKeptByIDAndRemovedByKindFive) {
  IOMan& manager = Make();
  Queue(std::make_unique<UIMessageData>(3, "T", "first", 0, false, "", false, ""));
  Queue(std::make_unique<UIMessageData>(3, "T", "second", 5, true, "", false, ""));
  Queue(std::make_unique<UIMessageData>(4, "T", "other", 0, false, "", false, ""));
  Pass();
  ASSERT_EQ(manager.Messages().size(), 2u);
  EXPECT_EQ(std::string(AsStringView(manager.Messages().at(3).request.message.Ref())), "second");
  ASSERT_FALSE(manager.Messages().at(3).expiry.IsNull());
  EXPECT_EQ((*manager.Messages().at(3).expiry).Microseconds(), FakeNow().Microseconds() + 5 * kSecondUs);
  Queue(std::make_unique<UIRemoveMessageData>(3));
  Pass();
  EXPECT_EQ(manager.Messages().count(3), 0u);
  EXPECT_EQ(manager.Messages().count(4), 1u);
}

TEST_F(IOManDocuments, OfferInfoRecordsTheUserOnceAndReadsHidden) {
  IOMan& manager = Make();
  bool isNew = false;
  bool hidden = true;
  manager.GetOfferInfo(42, "ann", isNew, hidden);
  EXPECT_TRUE(isNew);
  EXPECT_FALSE(hidden);
  manager.GetOfferInfo(42, "ann", isNew, hidden);
  EXPECT_FALSE(isNew);
  manager.GetActionHistory()->UpdateOffer(42, UTF8Ref("ann"), true);
  manager.GetOfferInfo(42, "ann", isNew, hidden);
  EXPECT_FALSE(isNew);
  EXPECT_TRUE(hidden);
  // Removing an offer not listed forgets the users' records.
  manager.RemoveOffer(42, false);
  manager.GetOfferInfo(42, "ann", isNew, hidden);
  EXPECT_TRUE(isNew);
  EXPECT_FALSE(hidden);
}

TEST_F(IOManDocuments, WithoutAnActionHistoryNoOfferIsNew) {
  IOMan& manager = Make(false);
  bool isNew = true;
  bool hidden = true;
  manager.GetOfferInfo(42, "ann", isNew, hidden);
  EXPECT_FALSE(isNew);
  EXPECT_FALSE(hidden);
}

TEST_F(IOManDocuments, RemovingAnOfferWithDeleteDropsAnActionScriptOfThatID) {
  IOMan& manager = Make();
  Queue(std::make_unique<UIActionScriptData>(12, "applescript", "body", "", false));
  Pass();
  ASSERT_EQ(manager.ActionScripts().size(), 1u);
  manager.RemoveOffer(12, false);
  EXPECT_EQ(manager.ActionScripts().size(), 1u);
  manager.RemoveOffer(12, true);
  EXPECT_TRUE(manager.ActionScripts().empty());
}

TEST_F(IOManDocuments, RemoveWithoutDeleteHandsTheItemToTheCaller) {
  IOMan& manager = Make();
  Queue(Offer(1));
  Queue(std::make_unique<UIActionProgressData>(2, 1, 0, "", 0, 0, false));
  Pass();
  manager.AppendPendingAction(Action(3));
  std::unique_ptr<UIOfferData> const offer = manager.RemoveOffer(1, false);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->offerID, 1u);
  EXPECT_FALSE(std::filesystem::exists(Cache() + "/_offer1.html"));
  std::unique_ptr<UIActionProgressData> const progress = manager.RemoveProgress(2, false);
  ASSERT_NE(progress, nullptr);
  std::unique_ptr<UIActionData> const action = manager.RemoveAction(3, false);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->actionID, 3u);
  EXPECT_EQ(manager.RemoveAction(3, false), nullptr);
  EXPECT_TRUE(manager.Offers().empty());
  EXPECT_TRUE(manager.ProgressEntries().empty());
}

struct SupportCase {
  char const* name;
  bool carried;
};
void PrintTo(SupportCase const& row, std::ostream* out) { *out << row.name; }

class IOManSupportFilter : public ::testing::TestWithParam<SupportCase> {};

TEST_P(IOManSupportFilter, CarriesTheUIsFilesButNotThePagesItMakesItself) {
  EXPECT_EQ(ShouldSendToClient(FileLocation(UTF8Ref(std::string("/cache/") + GetParam().name))),
            GetParam().carried);
}

INSTANTIATE_TEST_SUITE_P(
    Names, IOManSupportFilter,
    ::testing::Values(SupportCase{"readme.txt", true}, SupportCase{"page.html", true},
                      SupportCase{"_brand.xlat", true}, SupportCase{"_Extra.HTML", true},
                      SupportCase{"_offer5.html", false}, SupportCase{"_dashboard.html", false},
                      SupportCase{"_technician.html", false}, SupportCase{"_currentDashboard.html", true},
                      SupportCase{"_CurrentDashboard.html", true}, SupportCase{"_currentTechnician.html", true},
                      SupportCase{"_NOSELECTION.html", true}));

TEST(IOManExtendedTabs, AreEveryNameButTheFourStandardOnes) {
  for (char const* tab : {"Offers", "Progress", "Dashboard", "Technician"}) EXPECT_FALSE(IsExtendedTab(tab)) << tab;
  for (char const* tab : {"offers", "Mine", ""}) EXPECT_TRUE(IsExtendedTab(tab)) << tab;
}

TEST_F(IOManDocuments, AKilledChannelStillStartedKeepsItsState) {
  IOMan& manager = Make();
  IOChannel& channel = AddChannel(1, "ann", 0);
  auto action = Action(5);
  action->deadlineDelay = 300;
  manager.AppendPendingAction(std::move(action));
  channel.SetDisabled(true);
  // Disabled and never started: the deadline is fixed once, the state becomes 2.
  manager.InitializeIOChannel(channel);
  EXPECT_EQ(channel.GetState(), 2u);
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"10:5"});
  TimeObject const fixed = manager.FindAction(5)->deadline;
  gNow.fetch_add(100 * kSecondUs);
  IOChannel& second = AddChannel(2, "bob", 0);
  second.SetDisabled(true);
  manager.InitializeIOChannel(second);
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  EXPECT_TRUE(manager.FindAction(5)->deadline == fixed);
  EXPECT_EQ(manager.EarliestDeadline().Microseconds(), Instant(fixed).Microseconds());
}

TEST(IOManLocalization, TriesTheFirstLanguageThenTheSecondWithoutSeparator) {
  InitializationInfo info;
  for (char const* name : {"_brand_de.xlat", "_brandde.xlat", "_BRAND.xlat", "_clientui.ico"})
    info.supportFiles.push_back(FileTransfer("x", UIText(UTF8Ref(name)), UIText()));
  info.supportFiles.push_back(FileTransfer("y", UIText(UTF8Ref("_brandde_CH.xlat")), UIText(UTF8Ref("Sub"))));
  FileTransfer const* const found = info.LocalizedBrandTranslation("de_CH", "de");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(AsStringView(found->fileName.Ref()), "_brandde.xlat");
  EXPECT_EQ(info.GetLocalization("_brand", "", "de"), found);
  EXPECT_EQ(info.GetLocalization("_brand", "fr", ""), nullptr);
  ASSERT_NE(info.BrandTranslation(), nullptr);
  EXPECT_EQ(AsStringView(info.BrandTranslation()->fileName.Ref()), "_BRAND.xlat");
  ASSERT_NE(info.BrandIcon(), nullptr);
  EXPECT_EQ(info.Dashboard(), nullptr);
  EXPECT_EQ(info.GeneralLocalization("_brandde", ""), &info.supportFiles[1]);
  EXPECT_EQ(info.GeneralLocalization("", "_brand_de"), &info.supportFiles[0]);
}

}  // namespace ioman_documents_test
