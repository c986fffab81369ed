// The main loop played through WriteToIOMan and ReadFromIOMan against the IO manager's own
// thread, with stand-in UIs started as a throwaway account (as root; skipped otherwise) that send
// back every document they get; the UI's answers are read by a double of their handling, which
// also moves a channel to ready when its UI asks for data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace ioman_late_start_test {

using namespace ioman_test_support;

constexpr std::int64_t kSecondUs = 1'000'000;

// The element of a "ClientToUI" document.
std::string ElementOf(std::string const& document) {
  std::size_t const root = document.find("<ClientToUI>");
  if (root == std::string::npos) return "?";
  std::size_t const open = document.find('<', root + 1);
  std::size_t const end = document.find_first_of(" />", open + 1);
  return document.substr(open + 1, end - open - 1);
}

std::string ChildText(std::string const& document, std::string const& child) {
  std::smatch match;
  std::regex const pattern("<" + child + ">([^<]*)</" + child + ">");
  return std::regex_search(document, match, pattern) ? match[1].str() : std::string("(none)");
}

std::vector<std::string> AllChildTexts(std::string const& document, std::string const& child) {
  std::vector<std::string> texts;
  std::regex const pattern("<" + child + ">([^<]*)</" + child + ">");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), pattern); it != std::sregex_iterator(); ++it)
    texts.push_back((*it)[1].str());
  return texts;
}

class RecordingUIs : public IOManDocumentPorts {
 public:
  void ProcessInputMessage(IOMan& manager, UIMessage const& message) override {
    if (message.text.find("<ReadyForData") != std::string::npos) {
      IOChannel* const channel = manager.FindIOChannel(message.channelID);
      if (channel == nullptr) return;
      if (!m_holdReady.load()) {
        channel->SetReady();
        return;
      }
      // Its UI runs, but is not brought up to date until the test lets it.
      std::lock_guard<std::mutex> const hold(m_lock);
      m_held = channel;
      return;
    }
    std::lock_guard<std::mutex> const hold(m_lock);
    m_documents[message.channelID].push_back(message.text);
  }
  // The UIs' announcements are held back: their channels stay in state 0.
  void HoldReady() { m_holdReady.store(true); }
  // The channel whose announcement is held, once there is one; null when none came in time.
  IOChannel* Held(std::chrono::milliseconds limit) {
    IOChannel* held = nullptr;
    WithinLimit(limit, [&] {
      std::lock_guard<std::mutex> const hold(m_lock);
      held = m_held;
      return held != nullptr;
    });
    return held;
  }
  std::vector<std::string> Of(std::uint32_t channel) {
    std::lock_guard<std::mutex> const hold(m_lock);
    return m_documents[channel];
  }

 private:
  std::mutex m_lock;
  std::map<std::uint32_t, std::vector<std::string>> m_documents;
  std::atomic<bool> m_holdReady{false};
  IOChannel* m_held = nullptr;
};

std::vector<std::string> Elements(std::vector<std::string> const& documents) {
  std::vector<std::string> names;
  for (std::string const& document : documents) names.push_back(ElementOf(document));
  return names;
}

std::unique_ptr<UIOfferData> Offer(std::uint64_t id, std::int32_t command = 0, std::string group = "") {
  return std::make_unique<UIOfferData>(id, "Offer", "Cat", "<p>page</p>", std::move(group), "meta", "tag", "", false,
                                       true, false, true, false, 0, "", command, Instant(0), 7, "http://site",
                                       std::vector<std::string>{}, Instant(0));
}

class IOManLateStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_account.Create("zlnls"); }
  static void TearDownTestSuite() { s_account.Remove(); }
  void SetUp() override {
    if (!s_account.skip.empty()) GTEST_SKIP() << s_account.skip;
    ASSERT_FALSE(m_root.Path().empty());
    IOChannel::SetConnectTimeout(TimeInterval(10 * kSecondUs));
    std::filesystem::create_directories(Cache());
  }
  void TearDown() override {
    if (auto* const manager = dynamic_cast<IOMan*>(GetIOManPtr())) manager->RequestStop();
    TerminateUI();
    UIDataList rest;
    ReadFromIOMan(rest);
    IOChannel::SetConnectTimeout(TimeInterval(60 * kSecondUs));
  }
  std::string Cache() const { return m_root.Path() + "/__UICache"; }
  void Start() {
    IOManServices services;
    services.documents = &m_uis;
    services.clock = [] { return FakeNow(); };
    InstallIOManFactory(services);
    UIMainArguments arguments;
    arguments.uiApplication = ZLN_UI_STAND_IN;
    arguments.uiArgument = "frame=<UIToClient><ReadyForData/></UIToClient> echo=40 sleep=600000";
    arguments.uiFolder = m_root.Path();
    arguments.uiCacheFolder = Cache();
    arguments.userSettingsLocation = m_root.Path() + "/UserSettings.db";
    arguments.actionHistoryLocation = m_root.Path() + "/ActionHistory.db";
    arguments.openActionHistory = true;
    arguments.initialSettings.trayMode = 2;
    UIMainInitialize(arguments);
    ASSERT_NE(GetIOManPtr(), nullptr);
  }
  // The answers of the IO manager until the test has seen the count asked for.
  std::vector<std::string> Answers(std::size_t count) {
    std::vector<std::string> texts;
    WithinLimit(10s, [&] {
      UIDataList items;
      ReadFromIOMan(items);
      for (auto const& item : items) {
        texts.push_back(Describe(*item));
        if (auto const* runAt = dynamic_cast<UISetRunAtTimeData const*>(item.get())) m_runAt.push_back(Instant(runAt->deadline));
      }
      return texts.size() >= count;
    });
    return texts;
  }
  // The answers about the action, until the test has seen the count asked for.
  std::vector<std::string> AnswersAbout(std::uint64_t action, std::size_t count) {
    std::vector<std::string> about;
    std::string const id = ":" + std::to_string(action);
    WithinLimit(10s, [&] {
      for (std::string const& text : Answers(0))
        if (text.find(id) != std::string::npos) about.push_back(text);
      return about.size() >= count;
    });
    return about;
  }
  std::vector<std::string> Documents(std::uint32_t channel, std::size_t count) {
    std::vector<std::string> documents;
    WithinLimit(10s, [&] {
      documents = m_uis.Of(channel);
      return documents.size() >= count;
    });
    return documents;
  }

  static inline ThrowawayAccount s_account;
  SessionRoot m_root;
  RecordingUIs m_uis;
  std::vector<Instant> m_runAt;
};

TEST_F(IOManLateStart, AUIStartedLateGetsTheStartUpDataAndThenEveryRecord) {
  for (char const* name : {"_dashboard.html", "_currentDashboard.html", "_brand.xlat", "_brand_de.xlat",
                           "_clientui.ico", "readme.txt"})
    std::ofstream(Cache() + "/" + name) << name;
  std::filesystem::create_directories(Cache() + "/Sub/Deep");
  std::ofstream(Cache() + "/Sub/inner.txt") << "inner";
  std::ofstream(Cache() + "/Sub/Deep/deep.txt") << "deep";
  std::ofstream(Cache() + "/Sub/readme.txt") << "again";
  // Larger than one document of the channel could carry.
  std::ofstream(Cache() + "/big.bin") << std::string(IOChannel::kMaximumFrameLength, 'b');
  Start();

  WriteToIOMan(Offer(5));
  auto request = std::make_unique<UIActionData>();
  request->actionID = 11;
  request->title = "Install";
  request->deadlineDelay = 300;
  WriteToIOMan(std::move(request));
  auto check = std::make_unique<UIActionData>();
  check->actionID = 12;
  check->availabilityCheckOnly = true;
  WriteToIOMan(std::move(check));
  WriteToIOMan(std::make_unique<UIActionProgressData>(13, 2, 0, "Running: Downloading", 5, 10, false));
  WriteToIOMan(std::make_unique<UIActionScriptData>(14, "applescript", "say hi", "", false));
  WriteToIOMan(std::make_unique<UIStartQuietModeData>(Instant(1'700'000'100'000'000), Instant(1'700'000'200'000'000)));
  WriteToIOMan(std::make_unique<UIMessageData>(15, "Done", "kept", 0, true, "", false, ""));
  WriteToIOMan(std::make_unique<UIMessageData>(16, "Done", "expired", 1, true, "", false, ""));
  // A last check marks the end of the pass.
  auto marker = std::make_unique<UIActionData>();
  marker->actionID = 17;
  marker->availabilityCheckOnly = true;
  WriteToIOMan(std::move(marker));
  // Nobody could be asked: listed with code 4.
  EXPECT_EQ(Answers(3), (std::vector<std::string>{"35:11=4", "35:12=4", "35:17=4"}));

  gNow.fetch_add(31 * kSecondUs);
  m_root.Write(5, s_account.user, s_account.uid);
  std::vector<std::string> const documents = Documents(5, 7);
  ASSERT_EQ(Elements(documents),
            (std::vector<std::string>{"InitializationInfo", "OfferAvailable", "ActionRequest", "ProgressNotification",
                                      "ActionScript", "QuietModeStart", "MessageRequest"}));
  std::string const& info = documents[0];
  EXPECT_EQ(ChildText(info, "BaseDirectory"), m_root.Path() + "/.5_" + s_account.user);
  EXPECT_EQ(AllChildTexts(info, "FileName"),
            (std::vector<std::string>{"_brand.xlat", "_brand_de.xlat", "_clientui.ico", "_currentDashboard.html",
                                      "readme.txt", "inner.txt", "readme.txt"}));
  EXPECT_EQ(AllChildTexts(info, "SubFolder"), (std::vector<std::string>{"", "", "", "", "", "Sub", "Sub"}));
  EXPECT_LT(info.size(), std::size_t(IOChannel::kMaximumFrameLength));
  std::vector<std::string> const lines = DrainCommands(GetIOManToCtrlManQueue());
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "log The UI support file " + Cache() + "/big.bin is left out: it is larger than a UI document may be."),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(ChildText(documents[1], "Announce"), "true");
  EXPECT_EQ(ChildText(documents[1], "PostActionBehavior"), "None");
  EXPECT_EQ(ChildText(documents[2], "ID"), "11");
  EXPECT_EQ(ChildText(documents[3], "ActionStateString"), "Downloading");
  EXPECT_EQ(ChildText(documents[4], "Body"), "say hi");
  QuietModeStart utc;
  utc.startTime = TimeObject(Instant(1'700'000'100'000'000), TimeZone(0));
  utc.endTime = TimeObject(Instant(1'700'000'200'000'000), TimeZone(0));
  EXPECT_EQ(documents[5], std::string(AsStringView(ConvertToXML(utc).Ref())));
  EXPECT_EQ(ChildText(documents[6], "Message"), "kept");

  // The request got its deadline once, 300 seconds from the replay; the check is answered.
  std::vector<std::string> const answers = Answers(6);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "10:11"), 1) << ::testing::PrintToString(answers);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "35:11=217"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "1:12 accepted"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "1:17 accepted"), 1);
  ASSERT_EQ(m_runAt.size(), 1u);
  EXPECT_EQ(m_runAt[0].Microseconds(), gNow.load() + 300 * kSecondUs);

  // A second UI of the same user later: the same deadline, the offer no longer new.
  gNow.fetch_add(31 * kSecondUs);
  m_root.Write(6, s_account.user, s_account.uid);
  std::vector<std::string> const second = Documents(6, 7);
  ASSERT_EQ(Elements(second), (std::vector<std::string>{"InitializationInfo", "OfferAvailable", "ActionRequest",
                                                        "ProgressNotification", "ActionScript", "QuietModeStart",
                                                        "MessageRequest"}));
  EXPECT_EQ(ChildText(second[1], "Announce"), "false");
  EXPECT_EQ(second[2], documents[2]);
  std::vector<std::string> const later = Answers(2);
  EXPECT_EQ(std::count(later.begin(), later.end(), "10:11"), 0) << ::testing::PrintToString(later);
  EXPECT_EQ(m_runAt.size(), 1u);
}

// Just after the agent's start every session's UI has connected and is not up to date yet. A
// request that needs a user, handled then, is not answered as having nobody to ask (which runs the
// action without the user's answer): it waits for that UI, which is shown it once it is up to date.
TEST_F(IOManLateStart, ARequestWaitsForAUIThatHasConnectedButIsNotUpToDate) {
  m_uis.HoldReady();
  m_root.Write(5, s_account.user, s_account.uid);
  Start();
  IOChannel* const channel = m_uis.Held(10s);
  ASSERT_NE(channel, nullptr) << "the UI did not announce itself";
  auto request = std::make_unique<UIActionData>();
  request->actionID = 21;
  request->title = "Install";
  request->needsLoggedInUser = true;
  request->deadlineDelay = 300;
  WriteToIOMan(std::move(request));
  EXPECT_EQ(AnswersAbout(21, 1), std::vector<std::string>{"35:21=4"});
  // A UI on its way that the request is not for does not hold it.
  auto forStaff = std::make_unique<UIActionData>();
  forStaff->actionID = 22;
  forStaff->needsLoggedInUser = true;
  forStaff->userGroup = "L:staff";
  WriteToIOMan(std::move(forStaff));
  EXPECT_EQ(AnswersAbout(22, 1), std::vector<std::string>{"1:22 no user"});
  EXPECT_TRUE(m_uis.Of(5).empty());

  channel->SetReady();
  std::vector<std::string> const documents = Documents(5, 2);
  ASSERT_EQ(Elements(documents), (std::vector<std::string>{"InitializationInfo", "ActionRequest"}));
  EXPECT_EQ(ChildText(documents[1], "ID"), "21");
  EXPECT_EQ(AnswersAbout(21, 2), (std::vector<std::string>{"10:21", "35:21=217"}));
}

TEST_F(IOManLateStart, LiveItemsReachEveryRunningUIInQueueOrder) {
  // Both sessions before the first pass: the next look at the sessions is 30 seconds later.
  m_root.Write(5, s_account.user, s_account.uid);
  m_root.Write(6, s_account.user, s_account.uid);
  Start();
  ASSERT_EQ(Documents(5, 1).size(), 1u);
  ASSERT_EQ(Documents(6, 1).size(), 1u);

  WriteToIOMan(std::make_unique<UITrayModeMessage>(1));
  WriteToIOMan(std::make_unique<UITrayModeMessage>(3));
  WriteToIOMan(Offer(7));
  WriteToIOMan(Offer(8, 0, "L:staff"));
  WriteToIOMan(Offer(28, 28));
  WriteToIOMan(Offer(29, 29));
  WriteToIOMan(Offer(30, 5));
  WriteToIOMan(std::make_unique<UIMainDialogEnable>(false));
  WriteToIOMan(std::make_unique<UIMainDialogEnable>(true));
  WriteToIOMan(std::make_unique<UITrayModeMessage>(2));
  WriteToIOMan(std::make_unique<UIMainDialogEnable>(true));
  WriteToIOMan(std::make_unique<UIEndQuietModeData>());
  WriteToIOMan(std::make_unique<UISignalData<UIDataKind(2)>>());
  WriteToIOMan(std::make_unique<UISetRunAtTimeData>(1, TimeObject()));
  WriteToIOMan(std::make_unique<UIChangeActionConstraintData>(1, 217, 0));
  WriteToIOMan(std::make_unique<UIRemoveOfferData>(7, false));
  WriteToIOMan(std::make_unique<UIStartingDownload>(99));
  WriteToIOMan(std::make_unique<UIStartLightPowerSaveModeData>());
  WriteToIOMan(std::make_unique<UIStartNormalPowerSaveModeData>());
  WriteToIOMan(std::make_unique<UIRemoveActionData>(40));
  WriteToIOMan(std::make_unique<UIRemoveAllData>(41));
  WriteToIOMan(std::make_unique<UIRemoveMessageData>(42));
  WriteToIOMan(std::make_unique<UIBalloonModeMessage>(0));
  WriteToIOMan(std::make_unique<UIPowerHistoryEnable>(true));
  WriteToIOMan(std::make_unique<UIUpdatePowerHistoryIdleThreshold>(300 * kSecondUs));
  WriteToIOMan(std::make_unique<UIActionRunningTray>(true));
  WriteToIOMan(std::make_unique<UIActionRunningTopmost>(false));
  WriteToIOMan(std::make_unique<UIOfferRelevanceChangeData>(28, false, "", false));
  WriteToIOMan(std::make_unique<UISiteCorvaneTagsData>("tags"));
  WriteToIOMan(std::make_unique<UIStartDeepPowerSaveModeData>());
  // To the one channel of routing number 0, the first.
  WriteToIOMan(std::make_unique<UIPageAvailableData>("<p>mine</p>", "Mine", 0));
  WriteToIOMan(std::make_unique<UIPageAvailableData>("<p>tech</p>", "Technician", 0));

  std::vector<std::string> const expected{
      "InitializationInfo", "TrayModeMessage",  "TrayModeMessage", "OfferAvailable",   "OfferAvailable",
      "OfferAvailable",     "OfferAvailable",   "MainDialogEnable", "MainDialogEnable", "TrayModeMessage",
      "TrayModeMessage",    "MainDialogEnable", "QuietModeEnd",     "RemoveRequest",    "StartingDownload",
      "PowerSaveModeStart", "PowerSaveModeEnd", "RemoveRequest",   "RemoveRequest",    "RemoveRequest",
      "BalloonModeMessage", "PowerHistoryEnable", "UpdatePowerHistoryIdleThreshold", "ActionRunningTray",
      "ActionRunningTopmost", "OfferRelevanceChange", "SiteCorvaneTagsNotification", "PowerSaveModeStart"};
  std::vector<std::string> first;
  std::vector<std::string> second;
  WithinLimit(10s, [&] {
    first = m_uis.Of(5);
    second = m_uis.Of(6);
    return first.size() + second.size() >= 2 * expected.size() + 2;
  });
  if (first.size() < second.size()) std::swap(first, second);
  ASSERT_EQ(first.size(), expected.size() + 2);
  EXPECT_EQ(second.size(), expected.size());
  EXPECT_EQ(ElementOf(first[expected.size()]), "PageAvailable");
  EXPECT_EQ(ChildText(first[expected.size()], "FileName"), "_currentDashboard.html");
  EXPECT_EQ(ChildText(first[expected.size()], "SubFolder"), "Mine");
  EXPECT_EQ(ChildText(first[expected.size() + 1], "FileName"), "_currentTechnician.html");
  EXPECT_EQ(ChildText(first[expected.size() + 1], "SubFolder"), "");
  first.resize(expected.size());
  ASSERT_EQ(Elements(first), expected);
  ASSERT_EQ(Elements(second), expected);
  std::vector<std::string> removals;
  for (std::size_t at = 17; at < 20; ++at)
    removals.push_back(ChildText(first[at], "ID") + " " + ChildText(first[at], "RemoveType") + " " +
                       ChildText(first[at], "Deleted"));
  EXPECT_EQ(removals, (std::vector<std::string>{"40 Action false", "41 All true", "42 Message false"}));
  EXPECT_EQ(ChildText(first[20], "Mode"), "0");
  EXPECT_EQ(ChildText(first[21], "Enabled"), "true");
  EXPECT_EQ(ChildText(first[23], "Enabled"), "true");
  EXPECT_EQ(ChildText(first[24], "Enabled"), "false");
  EXPECT_EQ(ChildText(first[25], "Relevant"), "false");
  EXPECT_EQ(ChildText(first[1], "Mode"), "1");
  EXPECT_EQ(ChildText(first[2], "Mode"), "3");
  // Offers 7, 28, 29 and 30; the one with a group reaches nobody here.
  std::vector<std::string> behaviours;
  for (std::size_t at = 3; at < 7; ++at) behaviours.push_back(ChildText(first[at], "PostActionBehavior"));
  EXPECT_EQ(behaviours, (std::vector<std::string>{"None", "Restart", "Shutdown", "None"}));
  // One user, two sessions: only the first notification announces.
  EXPECT_NE(ChildText(first[3], "Announce"), ChildText(second[3], "Announce"));
  EXPECT_EQ(ChildText(first[7], "Enabled"), "false");
  EXPECT_EQ(ChildText(first[8], "Enabled"), "true");
  EXPECT_EQ(ChildText(first[9], "Mode"), "3");
  EXPECT_EQ(ChildText(first[10], "Mode"), "2");
  EXPECT_EQ(ChildText(first[13], "Deleted"), "false");
  EXPECT_EQ(ChildText(first[14], "ID"), "99");
  // The offer page stays while the offer is only hidden.
  EXPECT_TRUE(std::filesystem::exists(Cache() + "/_offer7.html"));
}

struct RequestCase {
  char const* name;
  std::int32_t postActionCommand;
  std::int32_t includedCommand;
  bool forceRun;
  std::uint32_t forceRunDelay;
  bool hasPreview;
  char const* preActionMessage;
  char const* sourceActionTitle;
  // The document's children.
  char const* restart;
  char const* shutdown;
  char const* included;
  char const* forced;
  char const* preview;
  char const* preAction;
  char const* source;
};

// The action manager is not part of this agent yet: these items stand for the ones its taker of
// actions writes.
RequestCase const kRequestCases[] = {
    {"restart", 28, 0, true, 0, false, "", "", "true", "false", "false", "true", "(none)", "(none)", "(none)"},
    {"included shutdown", 0, 29, true, 0, false, "", "", "false", "true", "true", "false", "(none)", "(none)",
     "(none)"},
    {"delayed run with texts", 0, 0, false, 30, true, "Save your work", "Parent", "false", "false", "false", "true",
     "look", "Save your work", "Parent"},
    {"included wins", 29, 28, false, 0, false, "", "", "true", "false", "true", "false", "(none)", "(none)", "(none)"},
};

TEST_F(IOManLateStart, AnActionRequestCarriesTheActionsFields) {
  m_root.Write(5, s_account.user, s_account.uid);
  Start();
  ASSERT_EQ(Documents(5, 1).size(), 1u);
  TimeObject const deadline(Instant(1'700'000'500'000'000), TimeZone::Local());
  std::uint64_t id = 100;
  for (RequestCase const& row : kRequestCases) {
    auto action = std::make_unique<UIActionData>();
    action->actionID = id++;
    action->title = "Update";
    action->shortDescription = "An update";
    action->postActionCommand = row.postActionCommand;
    action->includedCommand = row.includedCommand;
    action->forceRun = row.forceRun;
    action->forceRunDelay = row.forceRunDelay;
    action->hasPreview = row.hasPreview;
    action->previewText = "look";
    action->preActionMessage = row.preActionMessage;
    action->sourceActionTitle = row.sourceActionTitle;
    action->metadata = "";
    action->contentID = 77;
    action->siteURL = "http://site/x";
    action->actionTags = {"a", "b"};
    action->deadline = deadline;
    WriteToIOMan(std::move(action));
  }
  std::size_t const count = std::size(kRequestCases);
  std::vector<std::string> const documents = Documents(5, 1 + count);
  ASSERT_EQ(documents.size(), 1 + count);
  for (std::size_t at = 0; at < count; ++at) {
    RequestCase const& row = kRequestCases[at];
    std::string const& document = documents[1 + at];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ElementOf(document), "ActionRequest");
    EXPECT_EQ(ChildText(document, "ID"), std::to_string(100 + at));
    EXPECT_EQ(ChildText(document, "Title"), "Update");
    EXPECT_EQ(ChildText(document, "ShortDescription"), "An update");
    EXPECT_EQ(ChildText(document, "Restart"), row.restart);
    EXPECT_EQ(ChildText(document, "Shutdown"), row.shutdown);
    EXPECT_EQ(ChildText(document, "IncludedCommand"), row.included);
    EXPECT_EQ(ChildText(document, "ForceRun"), row.forced);
    EXPECT_EQ(ChildText(document, "Preview"), row.preview);
    EXPECT_EQ(ChildText(document, "PreActionMessage"), row.preAction);
    EXPECT_EQ(ChildText(document, "SourceActionTitle"), row.source);
    // Present even when empty.
    EXPECT_NE(document.find("<MetaData"), std::string::npos);
    EXPECT_EQ(ChildText(document, "ContentID"), "77");
    EXPECT_EQ(ChildText(document, "SiteURL"), "http://site/x");
    EXPECT_EQ(AllChildTexts(document, "Tag"), (std::vector<std::string>{"a", "b"}));
  }
  // A deadline carried is not reported back; each request was shown.
  std::vector<std::string> const answers = Answers(2 + count);
  for (std::size_t at = 0; at < count; ++at)
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "35:" + std::to_string(100 + at) + "=217"), 1);
  EXPECT_TRUE(m_runAt.empty());
}

}  // namespace ioman_late_start_test
