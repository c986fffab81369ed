// Sites subscribed from mastheads the stand-in relay signed, over a real site store: the action
// site with its masthead values, a content site updated in place, a second action site refused,
// the sites that follow from the action-site masthead answered when they exist, the replacement
// of the action-site masthead, and the deployment values of a masthead.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Sites/Subscription/ParseMasthead.h"
#include "Client/Sites/Subscription/SiteMastheadCopies.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Core/BackgroundWorker.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "tests/Client/Daemon/Startup/Subscribing/SiteStartupFixture.h"

namespace site_subscribing_test {

using MacintoshPlatform::OptionsManager;
using site_startup::ReadBytes;
using site_startup::Str;

namespace {

class Subscribing : public site_startup::SiteStartup {};

// Follows one subscription through all its results: the site record, its copies on disk, the
// changed advice list and the transferred serial number.
TEST_F(Subscribing, TheActionSiteMastheadMakesTheActionSiteWithItsCopiesAndValues) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  // The flag is cleared first, so finding it set afterwards can only be due to the subscription.
  AdviceList::TheAdviceList().SetChanged(false);
  Site* const site = AddSiteFromMasthead(file, true);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(Str(site->GetURL()), s_action->gatherURL);
  EXPECT_TRUE(site->Type().IsAction());
  EXPECT_EQ(site->GetMastheadType(), 2u);
  EXPECT_EQ(site->PublisherRepeat(), 86400u);
  EXPECT_TRUE(AdviceList::TheAdviceList().Changed());
  // The two names differ only in case. On a case-insensitive volume they are one file, and the
  // check holds on either kind of volume.
  for (char const* name : {"/Masthead", "/masthead"}) EXPECT_EQ(ReadBytes(FolderOf(*site) + name), s_action->masthead);
  // The masthead's values were carried over: its serial number is the deployment id.
  EXPECT_EQ(m_deploymentId.ids, std::vector<std::uint32_t>{11});
  // An action site made at start-up asks for no report of its own.
  EXPECT_FALSE(OptionsManager::GetFullReportNeeded());
}

TEST_F(Subscribing, AMastheadOfASubscribedContentSiteUpdatesThatSiteInPlace) {
  FileLocation const file = WriteMasthead("content.vkm", s_content->masthead);
  Site* const site = AddSiteFromMasthead(file, false);
  ASSERT_NE(site, nullptr);
  EXPECT_FALSE(site->Type().IsAction());
  EXPECT_TRUE(m_deploymentId.ids.empty());
  // The record and both copies are spoiled on purpose, so the right values found later must have
  // been written by the second subscription and not left by the first.
  site->SetPublisherRepeat(5);
  site->SetReplyTo("someone else");
  masthead_files::WriteFile(FolderOf(*site) + "/masthead", "stale");
  masthead_files::WriteFile(FolderOf(*site) + "/Masthead", "stale");
  std::uint32_t const count = Site::Count();
  AdviceList::TheAdviceList().SetChanged(false);

  // The same pointer and an unchanged count show an update in place: code that holds the site may
  // go on using it.
  EXPECT_EQ(AddSiteFromMasthead(file, false), site);
  EXPECT_TRUE(AdviceList::TheAdviceList().Changed());
  EXPECT_EQ(Site::Count(), count);
  EXPECT_EQ(site->PublisherRepeat(), 86400u);
  EXPECT_EQ(site->ReplyTo(), "");
  EXPECT_EQ(Str(site->GetURL()), s_content->gatherURL);
  for (char const* name : {"/Masthead", "/masthead"}) EXPECT_EQ(ReadBytes(FolderOf(*site) + name), s_content->masthead);
  // A content site carries no deployment values.
  EXPECT_TRUE(m_deploymentId.ids.empty());
}

// The answer is null even though the site exists, so a caller cannot read null as proof that there
// is no such site.
TEST_F(Subscribing, AnUpdateWhoseCopiesCannotBeWrittenIsReportedAndAnswersNone) {
  FileLocation const file = WriteMasthead("content.vkm", s_content->masthead);
  Site* const site = AddSiteFromMasthead(file, false);
  ASSERT_NE(site, nullptr);
  // A folder where the copy belongs cannot be replaced by a file.
  std::filesystem::remove(FolderOf(*site) + "/Masthead");
  // The inner folder makes this one non-empty, so neither a rename over it nor the removal of an
  // empty folder can clear the way for the copy.
  std::filesystem::create_directories(FolderOf(*site) + "/Masthead/inside");
  EXPECT_EQ(AddSiteFromMasthead(file, false), nullptr);
  EXPECT_NE(DebugLog().find("FileIOError"), std::string::npos) << DebugLog();
  // The site stays.
  EXPECT_EQ(Site::FindSite(URL(UTF8Ref(s_content->gatherURL))), site);
}

TEST_F(Subscribing, ASecondActionSiteIsRefusedAndChangesNothing) {
  Site* const action = AddSiteFromMasthead(ActionMastheadFile(s_action->masthead), true);
  ASSERT_NE(action, nullptr) << DebugLog();
  // The held site is set by hand, since the case to test is a second action site arriving while
  // one is held.
  m_holder.site = action;
  std::uint32_t const count = Site::Count();
  // The refusal must not depend on whether the caller offers the masthead as the action site's, so
  // both values are tried.
  for (bool flag : {true, false}) {
    EXPECT_EQ(AddSiteFromMasthead(WriteMasthead("second.avkm", s_secondAction->masthead), flag), nullptr);
    EXPECT_EQ(Site::Count(), count);
    EXPECT_EQ(Site::FindSite(URL(UTF8Ref(s_secondAction->gatherURL))), nullptr);
  }
  EXPECT_NE(DebugLog().find("ReplaceMastheadFailed"), std::string::npos);
  // The one recorded id comes from the first subscription; neither refused masthead got as far as
  // the transfer.
  EXPECT_EQ(m_deploymentId.ids.size(), 1u);
}

// Two conditions must hold together for a transfer: the masthead's type and the caller's flag. The
// test meets one at a time, an action type with false and then a content type with true, and
// expects no id from either.
TEST_F(Subscribing, OnlyAnActionTypeMastheadGivenAsTheActionSiteCarriesItsValuesOver) {
  // An action-type masthead subscribed as an ordinary one while no action site is held.
  Site* const action = AddSiteFromMasthead(WriteMasthead("action.avkm", s_action->masthead), false);
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->Type().IsAction());
  // A content masthead given as the action site's.
  Site* const content = AddSiteFromMasthead(WriteMasthead("content.vkm", s_content->masthead), true);
  ASSERT_NE(content, nullptr);
  EXPECT_FALSE(content->Type().IsAction());
  EXPECT_TRUE(m_deploymentId.ids.empty());
}

// The site starts as an operator site with sequence number 6, so the change to the action type is
// visible: the operator type goes and the number becomes 0.
TEST_F(Subscribing, AReplyToOrTheMasterActionTypeMarksTheRecordChanged) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  Site* const site = AddOperatorSiteFromMasthead(file, "op", 6);
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(site->Type().IsOperator());
  // The flag is cleared before each setter, so each one is shown to mark the record by itself.
  site->SetChanged(false);
  site->SetReplyTo("admin@relay.example");
  EXPECT_TRUE(site->Changed());
  EXPECT_EQ(site->ReplyTo(), "admin@relay.example");
  site->SetChanged(false);
  site->SetMasterActionType();
  EXPECT_TRUE(site->Changed());
  EXPECT_TRUE(site->Type().IsAction());
  EXPECT_FALSE(site->Type().IsOperator());
  EXPECT_EQ(site->Type().GetSequenceNumber(), 0u);
  // The site map entry has the type too.
  ASSERT_NE(site->Entry(), nullptr);
  // The map entry keeps a type of its own, so a change made to the site alone would leave the two
  // in disagreement.
  EXPECT_TRUE(site->Entry()->type == site->Type());
}

// A relevance line of false makes AddSiteFromMasthead answer null and leave no site, while the
// mailbox site is still made from the same bytes. The last step, with the line set to true and the
// same owner, shows that the line alone caused the refusal.
TEST_F(Subscribing, AMastheadThatIsNotRelevantSubscribesItsSiteButNotTheSitesThatFollow) {
  std::string const masthead = OwnMasthead({"X-Relevant-When: false"});
  EXPECT_EQ(AddSiteFromMasthead(WriteMasthead("irrelevant.avkm", masthead), true), nullptr);
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_NE(DebugLog().find("MastheadNotRelevant"), std::string::npos);
  // The sites that follow from the action-site masthead do not ask for its relevance.
  EXPECT_NE(AddMailboxSiteFromMasthead(ActionMastheadFile(masthead), 3), nullptr);
  ASSERT_NE(AddSiteFromMasthead(ActionMastheadFile(OwnMasthead({"X-Relevant-When: true"})), true), nullptr);
}

TEST_F(Subscribing, AMastheadWithOneByteChangedSubscribesNothing) {
  std::string bytes = s_content->masthead;
  // One bit is flipped in the second letter of the name, turning "Test" into "Tdst". The length
  // and layout stay as they were, so what is left to notice the change is the signature.
  bytes[bytes.find("Test Content") + 1] ^= 0x01;
  EXPECT_EQ(AddSiteFromMasthead(WriteMasthead("content.vkm", bytes), false), nullptr);
  EXPECT_EQ(Site::Count(), 0u);
}

// Runs each kind twice: the first call makes the site, the second must find it by its URL and
// leave it alone, unlike AddSiteFromMasthead, which updates a content site it finds.
TEST_F(Subscribing, TheSitesThatFollowFromTheMastheadAreMadeOnceAndAnsweredUnchanged) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  URL const base(UTF8Ref(s_action->gatherURL));
  struct Kind {
    char const* name;
    // The lambdas capture the masthead's location by reference, so it has to stay in scope for the
    // whole loop.
    std::function<Site*()> add;
    URL url;
  };
  Kind const kinds[] = {
      {"operator", [&] { return AddOperatorSiteFromMasthead(file, "op one", 3); }, BuildOperatorGatherURL(base, 3)},
      {"custom", [&] { return AddCustomSiteFromMasthead(file, "CustomSite_tag"); },
       BuildCustomSiteGatherURL(base, "CustomSite_tag")},
      {"mailbox", [&] { return AddMailboxSiteFromMasthead(file, 42); }, BuildMailboxSiteGatherURL(base, 42)},
  };
  for (Kind const& kind : kinds) {
    SCOPED_TRACE(kind.name);
    OptionsManager::SetFullReportNeeded(false);
    Site* const site = kind.add();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(Str(site->GetURL()), Str(kind.url));
    EXPECT_EQ(site->PublisherRepeat(), 86400u);
    // These kinds keep no masthead copies.
    EXPECT_FALSE(std::filesystem::exists(FolderOf(*site) + "/Masthead"));
    // The 7 is a marker: a second call that applied the masthead again would put 86400 back.
    site->SetPublisherRepeat(7);
    std::uint32_t const count = Site::Count();
    EXPECT_EQ(kind.add(), site);
    EXPECT_EQ(Site::Count(), count);
    EXPECT_EQ(site->PublisherRepeat(), 7u);
    EXPECT_FALSE(std::filesystem::exists(FolderOf(*site) + "/Masthead"));
  }
  EXPECT_TRUE(ClientLogged("Adding custom site (CustomSite_tag)"));
  EXPECT_TRUE(Site::FindMailboxSite() != nullptr);
  // The number given to the call ends up in the tag, here 42 in "mailboxsite42".
  EXPECT_EQ(Site::FindMailboxSite()->SiteTag(), "mailboxsite42");
}

TEST_F(Subscribing, TheSitesThatFollowAskForAFullReportOnlyBeforeStartUpCompleted) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  struct Case {
    bool initialized;
    bool report;
  };
  // The number grows on each pass so that a new site is made each time; an existing one would be
  // answered as it is and say nothing about the report.
  std::uint32_t number = 1;
  for (Case const c : {Case{false, true}, Case{true, false}}) {
    SetClientInitialized(c.initialized);
    OptionsManager::SetFullReportNeeded(false);
    ASSERT_NE(AddOperatorSiteFromMasthead(file, "op", number++), nullptr);
    EXPECT_EQ(OptionsManager::GetFullReportNeeded(), c.report) << c.initialized;
  }
  // The mailbox site never asks.
  SetClientInitialized(false);
  OptionsManager::SetFullReportNeeded(false);
  ASSERT_NE(AddMailboxSiteFromMasthead(file, 9), nullptr);
  EXPECT_FALSE(OptionsManager::GetFullReportNeeded());
}

TEST_F(Subscribing, ANewerMastheadOfTheActionSiteReplacesTheAgentsMastheadUnlessTheFipsRefreshFails) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  Site* const action = AddSiteFromMasthead(file, true);
  ASSERT_NE(action, nullptr);
  m_holder.site = action;
  // The offered masthead has the action site's URL but other keys and serial number 14, so the
  // agent's file, the site's copy and the recorded id all show whether it took over.
  FileLocation const offered = WriteMasthead("offered.avkm", s_actionOtherOwner->masthead);

  // With the refresh failing, the whole replacement is called off: the answer is null, the old
  // copy stays and no second id is recorded.
  Install(&site_startup::FailingFips);
  EXPECT_EQ(AddSiteFromMasthead(offered, false), nullptr);
  EXPECT_TRUE(ClientLogged("ReplaceMastheadFailed"));
  // The site keeps its copies; only the transfer of the first subscription happened.
  EXPECT_EQ(ReadBytes(FolderOf(*action) + "/Masthead"), s_action->masthead);
  EXPECT_EQ(m_deploymentId.ids.size(), 1u);

  // The same file is offered again and now accepted, so the failed attempt left nothing behind
  // that blocks a retry.
  Install(&site_startup::WorkingFips);
  EXPECT_EQ(AddSiteFromMasthead(offered, false), action);
  // Both places must change together: the agent's own masthead file and the copy in the site's
  // folder.
  EXPECT_EQ(ReadBytes(std::string(AsStringView(file.Path()))), s_actionOtherOwner->masthead);
  EXPECT_EQ(ReadBytes(FolderOf(*action) + "/Masthead"), s_actionOtherOwner->masthead);
  EXPECT_EQ(m_deploymentId.ids, (std::vector<std::uint32_t>{11, 14}));
}

// Each call goes through a reference to the interface its user knows, so the test covers the
// overrides as those users reach them and not just the free functions.
TEST_F(Subscribing, ThePortsOfTheSiteLogicAndTheGatherManagerSubscribeTheSameSites) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  MastheadSiteSubscriber subscriber;
  GatherMailboxSubscription& mailbox = subscriber;
  EXPECT_TRUE(mailbox.AddMailboxSiteFromMasthead(file, 5));
  ASSERT_NE(Site::FindMailboxSite(), nullptr);
  EXPECT_EQ(Site::FindMailboxSite()->SiteTag(), "mailboxsite5");
  // An existing one is the answer too.
  EXPECT_TRUE(mailbox.AddMailboxSiteFromMasthead(file, 5));
  OperatorSiteSubscriber& operators = subscriber;
  operators.AddOperatorSiteFromMasthead(file, "op", 4);
  EXPECT_NE(Site::FindSite(BuildOperatorGatherURL(URL(UTF8Ref(s_action->gatherURL)), 4)), nullptr);
  CustomSiteSubscriber& custom = subscriber;
  custom.AddCustomSiteFromMasthead(file, "CustomSite_x");
  EXPECT_NE(Site::FindSite(BuildCustomSiteGatherURL(URL(UTF8Ref(s_action->gatherURL)), "CustomSite_x")), nullptr);
  // Three sites for four calls: one mailbox, one operator and one custom site, as the repeated
  // mailbox call added none.
  EXPECT_EQ(Site::Count(), 3u);
  // A masthead that does not verify subscribes no mailbox site.
  Site::DestroyAll();
  // The sites were dropped beforehand because an existing mailbox site 5 could be answered without
  // the masthead being the deciding factor.
  EXPECT_FALSE(mailbox.AddMailboxSiteFromMasthead(WriteMasthead("bad.avkm", "not a masthead"), 5));
}

TEST_F(Subscribing, TheContentPortsActionSiteMastheadServicesAreTheSubscriptionsOwn) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  Site* const action = AddSiteFromMasthead(file, true);
  ASSERT_NE(action, nullptr);
  StartupActionSiteMasthead services;
  Masthead masthead;
  ASSERT_TRUE(ParseMasthead(file, masthead, false, nullptr));
  // The first 11 was recorded when the site was subscribed; this direct call adds the second,
  // which shows that the service performs the same transfer.
  services.TransferActionSiteValues(file, masthead, *action);
  EXPECT_EQ(m_deploymentId.ids, (std::vector<std::uint32_t>{11, 11}));

  FileLocation const offered = WriteMasthead("offered.avkm", s_actionOtherOwner->masthead);
  // The services object was made before this change and still follows it, so it uses the services
  // installed at the time of the call.
  Install(&site_startup::FailingFips);
  EXPECT_FALSE(services.ReplaceActionSiteMasthead(offered));
  Install(&site_startup::WorkingFips);
  EXPECT_TRUE(services.ReplaceActionSiteMasthead(offered));
  EXPECT_EQ(ReadBytes(std::string(AsStringView(file.Path()))), s_actionOtherOwner->masthead);
}

TEST_F(Subscribing, OperatorSitesAreResolvedOnlyWithAnActionSite) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  Site* const operatorSite = AddOperatorSiteFromMasthead(file, "op", 8);
  ASSERT_NE(operatorSite, nullptr);
  // No action site is held yet, so the operator site stays although nothing names its operator.
  ResolveOperatorSites();
  EXPECT_TRUE(m_removal.notified.empty());
  m_holder.site = AddSiteFromMasthead(file, true);
  ASSERT_NE(m_holder.site, nullptr);
  // Neither the masthead's operator list nor the settings name the operator: its site goes.
  ResolveOperatorSites();
  // The number 8 appears in the site's name, "opsite8". The notification and the missing site
  // together show that the removal was both announced and carried out.
  EXPECT_EQ(m_removal.notified, std::vector<std::string>{"opsite8"});
  EXPECT_EQ(Site::FindSite(BuildOperatorGatherURL(URL(UTF8Ref(s_action->gatherURL)), 8)), nullptr);
}

TEST(WholeSeconds, TruncateTowardZeroWithinThirtyTwoBits) {
  struct Case {
    std::int64_t microseconds;
    std::uint32_t seconds;
  };
  // A partial second is dropped, so 1,999,999 microseconds give 1 and 999,999 give 0. A negative
  // interval gives 0 and does not wrap to a huge number, and 2^62 microseconds, about 4.6 million
  // million seconds, stop at the largest 32-bit value.
  for (Case const c : {Case{1'999'999, 1}, Case{2'000'000, 2}, Case{999'999, 0}, Case{0, 0}, Case{-5'000'000, 0},
                       Case{std::int64_t(1) << 62, 0xffffffffu}}) {
    EXPECT_EQ(WholeSecondsOf(TimeInterval(c.microseconds)), c.seconds) << c.microseconds;
  }
}

// These tests build a Masthead in memory and call the transfer directly, so no signing, file or
// site takes part.
class Transfer : public site_startup::SiteStartup {};

// Both lists name sha1 and sha256, but the filter applies to signatures alone, so the same input
// gives different results for signatures and downloads.
TEST_F(Transfer, SHA1SignaturesAreNeverAllowedWhateverTheMastheadLists) {
  MastheadValues values;
  values.downloadHashAlgorithms = {"sha1", "sha256"};
  values.signatureHashAlgorithms = {"sha1", "sha256"};
  Masthead masthead;
  masthead.Set(values);
  TransferActionSiteMastheadInformation(masthead);
  EXPECT_FALSE(AllowableHashAlgorithms::The().IsSignatureAlgorithm("sha1"));
  EXPECT_TRUE(AllowableHashAlgorithms::The().IsSignatureAlgorithm("sha256"));
  // Downloads may still be checked with it.
  EXPECT_TRUE(AllowableHashAlgorithms::The().IsDownloadAlgorithm("sha1"));
  // The lists of the last transfer are handed over again.
  AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
  // After the reset, the lists can come back only from what the last transfer kept. Exactly one
  // signature algorithm returns, so sha1 is left out on this path too.
  UpdateAllowedHashAlgorithms();
  HashAlgorithms const signature = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(std::string(signature[0]), "sha256");
}

// A worker that records the pauses asked of it.
class RecordingWorker final : public BackgroundWorker {
 public:
  explicit RecordingWorker(bool paused) : BackgroundWorker(paused) {}
  // The request is only recorded and the worker's paused state is left alone, so each expected
  // entry stands for one call.
  bool Pause(unsigned int seconds) override {
    pauses.push_back(seconds);
    return true;
  }
  std::vector<unsigned> pauses;

 protected:
  std::uint32_t DoWork() override { return 0; }
};

TEST_F(Transfer, TheLocalServerIsPausedForOneSecondUnlessItIsPausedAlready) {
  for (bool paused : {false, true}) {
    RecordingWorker worker(paused);
    // The installed bundle is copied and one member changed, which keeps the fixture's managers
    // and doubles in place.
    SiteSubscribingServices services = GetSiteSubscribingServices();
    // The lambda refers to the worker of this pass, which ends with the pass. It must be replaced
    // before another transfer runs, as the next pass and the provider after the loop do.
    services.httpServer = [&worker] { return &worker; };
    SetSiteSubscribingServices(services);
    Masthead masthead;
    masthead.Set(MastheadValues());
    TransferActionSiteMastheadInformation(masthead);
    // A running worker gets one request, for 1 second; one that is already paused gets none, so
    // its pause is not altered.
    EXPECT_EQ(worker.pauses, paused ? std::vector<unsigned>{} : std::vector<unsigned>{1}) << paused;
  }
  // A process without a server manager pauses nothing.
  SiteSubscribingServices services = GetSiteSubscribingServices();
  // The provider is present but answers null, a different case from having no provider; the
  // transfer has to run through without a worker.
  services.httpServer = [] { return static_cast<BackgroundWorker*>(nullptr); };
  SetSiteSubscribingServices(services);
  Masthead masthead;
  masthead.Set(MastheadValues());
  TransferActionSiteMastheadInformation(masthead);
}

// The values all differ, so one that reached the wrong option would be noticed.
TEST_F(Transfer, TheMastheadsDeploymentValuesReachTheOptionsAndServices) {
  MastheadValues values;
  values.registrationURL = URL(UTF8Ref("http://relay.example:52311/cgi-bin/zlnregister"));
  values.reportURL = URL(UTF8Ref("http://relay.example:52311/cgi-bin/zlnreport"));
  values.mirrorGatherURL = URL(UTF8Ref("http://mirror.example/gather"));
  values.mirrorDownloadURL = URL(UTF8Ref("http://mirror.example/download"));
  values.minimumClientLevel = "9.5.1.0";
  values.minimumRelayLevel = "10.0.2.0";
  values.requireTLS13 = true;
  values.tlsCiphers = "ECDHE-RSA-AES256-GCM-SHA384";
  values.fallbackServer = "fallback.example";
  values.archiveAllowUTF8 = true;
  values.actionLockController = "console";
  values.siteSerialNumber = 77;
  values.downloadHashAlgorithms = {"sha256"};
  values.signatureHashAlgorithms = {"sha384"};
  Masthead masthead;
  masthead.Set(values);
  masthead.AddActionLockOmitSite("first");
  // The empty name sits in the middle to show that it does not end the list: "third" is still
  // carried over, while the empty name itself never counts as listed.
  masthead.AddActionLockOmitSite("");
  masthead.AddActionLockOmitSite("third");

  TransferActionSiteMastheadInformation(masthead);
  EXPECT_EQ(OptionsManager::RegistrationUrl(), Str(values.registrationURL));
  EXPECT_EQ(OptionsManager::ReportUrl(), Str(values.reportURL));
  EXPECT_EQ(OptionsManager::MirrorGatherUrl(), Str(values.mirrorGatherURL));
  EXPECT_EQ(OptionsManager::MirrorDownloadUrl(), Str(values.mirrorDownloadURL));
  EXPECT_EQ(m_control->GetMinimumSupportedClient(), WinVersionFromString(UTF8Ref("9.5.1.0")));
  EXPECT_EQ(m_control->GetMinimumSupportedRelay(), WinVersionFromString(UTF8Ref("10.0.2.0")));
  EXPECT_TRUE(OptionsManager::GetRequireTLS13());
  EXPECT_EQ(std::string(AsStringView(TLSCipherList::gTLSCipherList.GetCipherList().Ref())), values.tlsCiphers);
  EXPECT_EQ(OptionsManager::FallbackServer(), "fallback.example");
  EXPECT_TRUE(OptionsManager::GetActionLockOmitSite("first"));
  EXPECT_TRUE(OptionsManager::GetActionLockOmitSite("third"));
  EXPECT_FALSE(OptionsManager::GetActionLockOmitSite(""));
  // Index 1 is the empty entry and index 3 lies past the end of the three entries; both answer an
  // empty string, so the answer alone does not tell them apart.
  EXPECT_EQ(masthead.GetActionLockOmitSite(1), "");
  EXPECT_EQ(masthead.GetActionLockOmitSite(3), "");
  EXPECT_EQ(m_deploymentId.ids, std::vector<std::uint32_t>{77});
  HashAlgorithms const download = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
  ASSERT_FALSE(download.empty());

  // A later masthead without an omit list clears the earlier one.
  Masthead plain;
  plain.Set(MastheadValues());
  // A transfer replaces the values and does not merge them: what the new masthead leaves out goes
  // back to its default, as the omit list, the TLS 1.3 requirement and the registration URL show.
  TransferActionSiteMastheadInformation(plain);
  EXPECT_FALSE(OptionsManager::GetActionLockOmitSite("first"));
  EXPECT_FALSE(OptionsManager::GetRequireTLS13());
  EXPECT_EQ(OptionsManager::RegistrationUrl(), "");
  TLSCipherList::gTLSCipherList.SetCipherList(UTF8Ref(""));
}

// A restart is due when the wanted set differs from the one in use. A set named by the masthead is
// the wanted one; where it names none, the stored setting decides.
TEST_F(Transfer, AChangedCharacterSetOfTheMastheadSchedulesARestart) {
  struct Case {
    char const* content;
    char const* report;
    // The settings name the sets in use, or none is stored.
    bool settings;
    bool restart;
    std::string line;
  };
  std::string content;
  std::string report;
  // The sets in use are read at run time, because they depend on the process, and the expected
  // lines are built from them.
  GetClientTranscodeVkfSetName(content);
  GetClientTranscodeReportSetName(report);
  // Without settings the wanted set is "windows-1252"; the settings come first in the test's
  // store, which starts without them.
  Case const cases[] = {
      {"", "", false, content != "windows-1252" || report != "windows-1252",
       content != "windows-1252" ? "Detected Masthead VKF Encoding empty. Returning to windows-1252" : ""},
      {"", "", true, false, ""},
      {"ISO-8859-2", "", true, true, "Detected Masthead VKF Encoding change from " + content + " to ISO-8859-2"},
      {"", "ISO-8859-2", true, true, "Detected Masthead Report Encoding change from " + report + " to ISO-8859-2"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.content + std::string("|") + c.report + (c.settings ? "|settings" : ""));
    if (c.settings) {
      // Storing the sets already in use makes an empty masthead value ask for no change. In the
      // third case only the content set then differs, and in the fourth only the report set.
      ASSERT_TRUE(MacintoshPlatform::SetSettingValueString("_ZLNClient_VkfEncoding_IANAName", content));
      ASSERT_TRUE(MacintoshPlatform::SetSettingValueString("_ZLNClient_ReportEncoding_IANAName", report));
    }
    // The flag and the log are cleared on each pass, or the restart of one case would be taken for
    // the next one's.
    OptionsManager::SetTranscodeRestartNeeded(false);
    m_logEnvironment->debug.clear();
    MastheadValues values;
    values.contentCharset = c.content;
    values.reportCharset = c.report;
    Masthead masthead;
    masthead.Set(values);
    TransferActionSiteMastheadInformation(masthead);
    EXPECT_EQ(OptionsManager::GetTranscodeRestartNeeded(), c.restart);
    if (!c.line.empty()) EXPECT_TRUE(ClientLogged(c.line)) << c.line;
    // Without a restart there must be no line about a change either, so the log never announces
    // one that is not scheduled.
    if (!c.restart) EXPECT_FALSE(ClientLogged("Detected Masthead"));
  }
}

}  // namespace

}  // namespace site_subscribing_test
