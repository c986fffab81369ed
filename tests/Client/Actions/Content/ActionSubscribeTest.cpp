// The "subscribe" command of action scripts over the real site store: a masthead the stand-in
// relay signed subscribes its site from an action of the master action site, a masthead with one
// byte changed subscribes nothing, and an action of any other site subscribes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Content/ClientActionContent.h"
#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Network/URL/URL.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/support/Relay/RelayBuiltInRoot.h"
#include "tests/support/Relay/RelaySites.h"

namespace action_subscribe_test {

using test_relay::ProgramPKI;

namespace {

// What start-up does with the action site's masthead, recorded.
class RecordingActionSiteMasthead final : public ActionSiteMastheadServices {
 public:
  void TransferActionSiteValues(FileLocation const&, Masthead const& masthead, Site& site) override {
    transferred.push_back(std::string(AsStringView(masthead.Values().gatherURL.UText())) + "|" + site.Name());
  }
  // Records what the file holds.
  bool ReplaceActionSiteMasthead(FileLocation const& file) override {
    std::ifstream in(std::string(AsStringView(file.Path())), std::ios::binary);
    replaced.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    return replaceResult;
  }
  std::vector<std::string> transferred;
  std::vector<std::string> replaced;
  bool replaceResult = true;
};

class RecordingSaver : public SiteSaver {
 public:
  void Save(Site& site, std::uint64_t) override { saved.push_back(site.Name()); }
  std::vector<std::string> saved;
};

class ActionSubscribe : public zln_test::SiteStoreFolder {
 protected:
  static void SetUpTestSuite() {
    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    action.versions = {{1, {{"a.fxf", "content"}}}};
    s_action = test_relay::PublishSite(action, ProgramPKI(), test_relay::RelayAddress{52311, 52312}, 11);
    action.name = "secondaction";
    s_secondAction = test_relay::PublishSite(action, ProgramPKI(), test_relay::RelayAddress{52311, 52312}, 13);
    test_relay::SiteSpec content;
    content.name = "Test Content";
    content.versions = {{1, {{"b.fxf", "content"}}}};
    s_content = test_relay::PublishSite(content, ProgramPKI(), test_relay::RelayAddress{52311, 52312}, 12);
  }
  static void TearDownTestSuite() {
    s_content.reset();
    s_action.reset();
    s_secondAction.reset();
  }

  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_logEnvironment = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_logEnvironment.get());
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_root + "/emsg.log")));
    AddSite::SetServices({&m_saver, nullptr, 42});
    m_actionSite =
        Site::CreateSite(SiteType(true, 0, "", "", false), URL(UTF8Ref(s_action->gatherURL)), "actionsite", "");
    ASSERT_NE(m_actionSite, nullptr);
    m_otherSite = Site::CreateSite(SiteType(), URL(UTF8Ref("http://127.0.0.1:52311/cgi-bin/zngather/other")),
                                   "other", "");
    ASSERT_NE(m_otherSite, nullptr);
    Rebuild(nullptr);
  }
  // The content port with the start-up services given, and a context over it.
  void Rebuild(ActionSiteMastheadServices* services) {
    m_context.reset();
    m_content = std::make_unique<ClientActionContent>(
        ClientActionContent::Services{[this] { return m_actionSite; }, [this] { ++m_newContent; }, nullptr, services});
    m_context = std::make_unique<ClientEvaluationContext>(
        ClientEvaluationContext::Ports{m_control, m_report, m_registration, m_scanner, m_manager, *m_content}, m_log,
        nullptr);
  }
  void TearDown() override {
    m_context.reset();
    m_content.reset();
    // The agent's pool and list go before the sites they point into.
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    AddSite::SetServices({});
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    SiteStoreFolder::TearDown();
  }

  std::string WriteMasthead(std::string const& bytes) const {
    std::string const path = m_root + "/offered.efxm";
    masthead_files::WriteFile(path, bytes);
    return path;
  }

  // Runs "subscribe" with the path from an action of the site.
  bool Subscribe(Site& from, std::string const& path) {
    m_context->SetAction(&m_parameters, &m_content->Handle(from));
    ActionShellCommand command(*m_context, 1, 0, 9);
    std::string const line = "subscribe \"" + path + "\"";
    UStringRef<UTF8> text = UTF8Ref(line);
    EXPECT_TRUE(command.GetCommand(text));
    return context_doubles::ExecuteCurrentCommand(command);
  }

  Site* Subscribed() const { return Site::FindSite(URL(UTF8Ref(s_content->gatherURL))); }

  static inline std::shared_ptr<test_relay::PublishedSite> s_content;
  static inline std::shared_ptr<test_relay::PublishedSite> s_action;
  static inline std::shared_ptr<test_relay::PublishedSite> s_secondAction;
  masthead_files::InstalledServices m_signers;
  RecordingSaver m_saver;
  std::unique_ptr<zln_test::FakeEnvironment> m_logEnvironment;
  Site* m_actionSite = nullptr;
  Site* m_otherSite = nullptr;
  int m_newContent = 0;
  context_doubles::RecordingLog m_log;
  context_doubles::FakeControl m_control;
  context_doubles::FakeReport m_report;
  context_doubles::FakeRegistration m_registration;
  context_doubles::FakeScanner m_scanner;
  context_doubles::FakeManager m_manager;
  ActionParameterTable m_parameters;
  std::unique_ptr<ClientActionContent> m_content;
  std::unique_ptr<ClientEvaluationContext> m_context;
};

TEST_F(ActionSubscribe, TheRelaysMastheadSubscribesItsSiteFromTheMasterActionSite) {
  std::string const path = WriteMasthead(s_content->masthead);
  AdviceList::TheAdviceList().SetChanged(false);
  EXPECT_TRUE(m_content->Handle(*m_actionSite).IsMasterActionSite());
  ASSERT_TRUE(Subscribe(*m_actionSite, path));

  Site* const site = Subscribed();
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(Site::Count(), 3u);
  EXPECT_FALSE(site->Type().IsAction());
  EXPECT_EQ(site->ActionAfterGather(), 1u);
  // The masthead's update frequency, a day unless it says otherwise, in whole seconds.
  EXPECT_EQ(site->PublisherRepeat(), 86400u);
  EXPECT_TRUE(AdviceList::TheAdviceList().Changed());
  // A subscription from an action asks for no full report.
  EXPECT_FALSE(MacintoshPlatform::OptionsManager::GetFullReportNeeded());
  EXPECT_TRUE(m_control.gatherSelected);
  EXPECT_EQ(m_newContent, 1);
  EXPECT_EQ(m_saver.saved, std::vector<std::string>{site->Name()});
  EXPECT_EQ(m_log.lines, std::vector<std::string>{"success||\"" + path + "\"|0"});
  // The site keeps its masthead under both names.
  std::string const folder(AsStringView(site->DataFolder().Path()));
  for (char const* name : {"/Masthead", "/masthead"}) {
    std::ifstream in(folder + name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), s_content->masthead) << name;
  }
  // The site list the commands see has the new site, once.
  int seen = 0;
  for (ActionSiteHandle* handle : m_content->SiteList()) seen += handle->Name() == site->Name() ? 1 : 0;
  EXPECT_EQ(seen, 1);
}

TEST_F(ActionSubscribe, ANewerMastheadOfTheActionSiteGoesThroughStartUpsReplacement) {
  RecordingActionSiteMasthead startUp;
  Rebuild(&startUp);
  std::string const path = WriteMasthead(s_action->masthead);
  ASSERT_TRUE(Subscribe(*m_actionSite, path));
  EXPECT_EQ(startUp.replaced, std::vector<std::string>{s_action->masthead});
  EXPECT_EQ(startUp.transferred, std::vector<std::string>{s_action->gatherURL + "|actionsite"});
  EXPECT_EQ(Site::Count(), 2u);

  // A replacement start-up refuses leaves the site as it was.
  startUp.replaceResult = false;
  EXPECT_FALSE(Subscribe(*m_actionSite, path));
  EXPECT_EQ(m_context->LastErrorText(), "Masthead not found");
  EXPECT_EQ(startUp.transferred.size(), 1u);
}

TEST_F(ActionSubscribe, WithoutStartUpsReplacementTheActionSitesMastheadIsRefused) {
  std::string const path = WriteMasthead(s_action->masthead);
  EXPECT_FALSE(Subscribe(*m_actionSite, path));
  EXPECT_EQ(m_context->LastErrorText(), "Masthead not found");
  EXPECT_EQ(Site::Count(), 2u);
}

TEST_F(ActionSubscribe, ASecondActionSiteIsNeverSubscribed) {
  RecordingActionSiteMasthead startUp;
  Rebuild(&startUp);
  EXPECT_FALSE(Subscribe(*m_actionSite, WriteMasthead(s_secondAction->masthead)));
  EXPECT_EQ(Site::Count(), 2u);
  EXPECT_EQ(Site::FindSite(URL(UTF8Ref(s_secondAction->gatherURL))), nullptr);
  EXPECT_TRUE(startUp.replaced.empty());
  EXPECT_TRUE(startUp.transferred.empty());
}

TEST_F(ActionSubscribe, ASiteWhoseMastheadCannotBeCopiedIsTakenAwayAgain) {
  // A folder where the site's masthead copy goes cannot be replaced by the file.
  ASSERT_TRUE(Subscribe(*m_actionSite, WriteMasthead(s_content->masthead)));
  std::string const folder(AsStringView(Subscribed()->DataFolder().Path()));
  m_content->DeleteSite(m_content->Handle(*Subscribed()));
  ASSERT_EQ(Subscribed(), nullptr);
  std::filesystem::create_directories(folder + "/Masthead/held");
  m_saver.saved.clear();
  EXPECT_FALSE(Subscribe(*m_actionSite, WriteMasthead(s_content->masthead)));
  EXPECT_EQ(Subscribed(), nullptr);
  EXPECT_EQ(Site::Count(), 2u);
  EXPECT_EQ(m_content->SiteList().size(), 2u);
  std::ifstream in(m_root + "/emsg.log", std::ios::binary);
  std::string const debug((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(debug.find("FileIOError"), std::string::npos) << debug;
}

TEST_F(ActionSubscribe, AnActionOfTheSubscribedSiteUnsubscribesIt) {
  ASSERT_TRUE(Subscribe(*m_actionSite, WriteMasthead(s_content->masthead)));
  Site* const site = Subscribed();
  std::string const name = site->Name();
  m_context->SetAction(&m_parameters, &m_content->Handle(*site));
  ActionShellCommand command(*m_context, 1, 0, 9);
  UStringRef<UTF8> text = UTF8Ref("unsubscribe");
  ASSERT_TRUE(command.GetCommand(text));
  EXPECT_TRUE(context_doubles::ExecuteCurrentCommand(command)) << m_context->LastErrorText();
  EXPECT_EQ(Subscribed(), nullptr);
  EXPECT_EQ(Site::Count(), 2u);
  EXPECT_EQ(m_report.unsubscribed, std::vector<std::string>{name});
  EXPECT_EQ(m_context->CurrentSite(), nullptr);
  EXPECT_EQ(m_content->SiteList().size(), 2u);
}

TEST_F(ActionSubscribe, TheAgentKeepsTheMastheadItVerifiedAndNoCopyOfItStaysBehind) {
  std::string const path = WriteMasthead(s_content->masthead);
  ASSERT_TRUE(Subscribe(*m_actionSite, path));
  // The offered file changes afterwards; the site keeps what was verified.
  WriteMasthead("not a masthead");
  std::ifstream in(std::string(AsStringView(Subscribed()->DataFolder().Path())) + "/Masthead", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), s_content->masthead);
  EXPECT_FALSE(std::filesystem::exists(Data("__SubscribingMasthead")));
  EXPECT_FALSE(Subscribe(*m_actionSite, path));
  EXPECT_FALSE(std::filesystem::exists(Data("__SubscribingMasthead")));
}

TEST_F(ActionSubscribe, AMastheadWithOneByteChangedSubscribesNothing) {
  std::string tampered = s_content->masthead;
  std::size_t const at = tampered.find("Test Content");
  ASSERT_NE(at, std::string::npos);
  tampered[at] = 'B';
  std::string const path = WriteMasthead(tampered);
  EXPECT_FALSE(Subscribe(*m_actionSite, path));
  EXPECT_EQ(m_context->LastErrorText(), "Masthead not found");
  EXPECT_EQ(m_log.lines, std::vector<std::string>{"failure|Masthead not found|\"" + path + "\"|0"});
  EXPECT_EQ(Site::Count(), 2u);
  EXPECT_EQ(Subscribed(), nullptr);
  EXPECT_FALSE(m_control.gatherSelected);
  EXPECT_EQ(m_newContent, 0);
  EXPECT_TRUE(m_saver.saved.empty());
}

TEST_F(ActionSubscribe, AnActionOfAnyOtherSiteSubscribesNothing) {
  std::string const path = WriteMasthead(s_content->masthead);
  EXPECT_FALSE(m_content->Handle(*m_otherSite).IsMasterActionSite());
  EXPECT_FALSE(Subscribe(*m_otherSite, path));
  EXPECT_EQ(m_context->LastErrorText(), "Only actions of the action site may subscribe");
  EXPECT_EQ(Site::Count(), 2u);
  EXPECT_EQ(Subscribed(), nullptr);
  EXPECT_FALSE(m_control.gatherSelected);
  EXPECT_TRUE(m_saver.saved.empty());
}

TEST_F(ActionSubscribe, AMissingFileIsAMissingMasthead) {
  EXPECT_FALSE(Subscribe(*m_actionSite, m_root + "/none.efxm"));
  EXPECT_EQ(m_context->LastErrorText(), "Masthead not found");
  EXPECT_EQ(Site::Count(), 2u);
}

TEST_F(ActionSubscribe, TheSameMastheadAgainUpdatesTheSiteItSubscribed) {
  std::string const path = WriteMasthead(s_content->masthead);
  ASSERT_TRUE(Subscribe(*m_actionSite, path));
  Site* const first = Subscribed();
  AdviceList::TheAdviceList().SetChanged(false);
  first->SetReplyTo("someone@else.example");
  ASSERT_TRUE(Subscribe(*m_actionSite, path));
  EXPECT_EQ(Subscribed(), first);
  // The reply-to is the masthead's again (the relay's names none).
  EXPECT_EQ(first->ReplyTo(), "");
  EXPECT_TRUE(AdviceList::TheAdviceList().Changed());
  EXPECT_EQ(Site::Count(), 3u);
}

TEST_F(ActionSubscribe, ADeletedSiteLeavesTheList) {
  ASSERT_TRUE(Subscribe(*m_actionSite, WriteMasthead(s_content->masthead)));
  Site* const site = Subscribed();
  ActionSiteHandle& handle = m_content->Handle(*site);
  EXPECT_EQ(m_content->SiteOf(&handle), site);
  m_content->DeleteSite(handle);
  EXPECT_EQ(Subscribed(), nullptr);
  EXPECT_EQ(m_content->SiteList().size(), 2u);
  EXPECT_EQ(m_content->SiteOf(&handle), nullptr);

  // A site the store deletes by itself leaves no handle behind either.
  ActionSiteHandle const* const other = &m_content->Handle(*m_otherSite);
  Site::DeleteSite(m_otherSite);
  EXPECT_EQ(m_content->SiteList().size(), 1u);
  EXPECT_EQ(m_content->SiteOf(other), nullptr);
}

}  // namespace

}  // namespace action_subscribe_test

// The relay's root stands in for the build's roots.
BuiltInRootBytes ZelnorRootDER(int digestNID) { return test_relay::ProgramRootDER(digestNID); }
