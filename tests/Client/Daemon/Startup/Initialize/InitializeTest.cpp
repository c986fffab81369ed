// Initialize over a real site store with mastheads the stand-in relay signed: a fresh agent and
// its second start, the failures that stop start-up, the allowed-sites file, and the foreign
// states that start a client reset (a former deployment's action site, masthead keys that no
// longer vouch for the action site's list, another computer's mailbox site).

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Startup/SettingNameUpgrade.h"
#include "Client/Daemon/Startup/StartupAllowedSites.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Relays/Candidates/RelayHostLists.h"
#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Sections/SubsectionStore.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/CustomSites/CustomSitePorts.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Network/HTTP/Downloads/Download.h"
#include "tests/Client/Daemon/Startup/Subscribing/SiteStartupFixture.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"

namespace initialize_test {

using MacintoshPlatform::OptionsManager;
using site_startup::ReadBytes;

namespace {

// Runs Initialize with recording doubles for its ports and checks what a start leaves behind: the
// return value, stop reason, options, logs, sites and recorded calls. The Initializing fixture
// builds the services from these doubles, and a test usually writes an action masthead, calls Run
// and then looks at the results. Restart between two runs drops the in-memory state but keeps the
// disk, so the second Run acts as the next process start. The recorders are not emptied by
// Restart, so expectations after a second start also contain the calls of the first.
class RecordingAllowedSites final : public AllowedSitesOptionsPort {
 public:
  void SetLockAvailableSites(std::set<std::string> const& sites) override { lock.push_back(sites); }
  void SetOldLockAvailableSites(std::set<std::string> const& sites) override { old.push_back(sites); }
  std::vector<std::set<std::string>> lock;
  std::vector<std::set<std::string>> old;
};

class RecordingOffers final : public OZKOfferManagerPort {
 public:
  void SetOZKV3(bool enabled) override { modes.push_back(enabled); }
  std::vector<bool> modes;
};

// All four setters append to one list with a prefix, so a single comparison checks the folders and
// the order in which they were handed over.
class RecordingDownloads final : public DownloadFoldersPort {
 public:
  void SetStoragePath(FileLocation const& folder) override { folders.push_back("storage " + Text(folder)); }
  void SetCacheLoc(FileLocation const& folder) override { folders.push_back("cache " + Text(folder)); }
  void SetKintraCacheLoc(FileLocation const& folder) override { folders.push_back("peers " + Text(folder)); }
  void InitializePlugins(FileLocation const& folder) override { folders.push_back("plugins " + Text(folder)); }
  static std::string Text(FileLocation const& folder) { return std::string(AsStringView(folder.Path())); }
  std::vector<std::string> folders;
};

class NoCustomSettings final : public CustomSiteSettings {
 public:
  std::vector<std::string> SettingArray(std::string_view) const override { return {}; }
};

// Reads the holder at the time of the call, so a site that start-up sets later, or that Restart
// clears, is seen without rebuilding this object.
class HeldActionSite final : public CustomSiteActionManager {
 public:
  explicit HeldActionSite(site_startup::HolderDouble& holder) : m_holder(holder) {}
  Site* GetActionSite() const override { return m_holder.site; }

 private:
  site_startup::HolderDouble& m_holder;
};

class NoCustomEvaluation final : public CustomSiteEvaluation {
 public:
  // Deletion is real here, so a site removed through this port can no longer be found afterwards.
  void DeleteSite(Site& site) override { AdvicePool::DeleteSite(site); }
  void SetCycleDisturbed() override {}
};

class NoCustomReports final : public CustomSiteReports {
 public:
  void NotifyDeletionSite(Site const&) override {}
};

class Initializing : public site_startup::SiteStartup {
 protected:
  void SetUp() override {
    SiteStartup::SetUp();
    // Only the folder is created; the agent's path inside it just has to name a place. The
    // allowed-sites file is written next to it.
    std::filesystem::create_directories(m_root + "/agent");
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/agent/ZLNAgent")));
    m_customSites = std::make_unique<CustomSiteServices>(CustomSiteServices{
        m_customSettings, m_heldSite, m_subscriber, m_customEvaluation, m_customReports,
        MacintoshPlatform::ActionMasthead()});
  }
  void TearDown() override {
    // The custom-site services were built over members of the base fixture, so they go before the
    // base tears down.
    m_customSites.reset();
    SiteStartup::TearDown();
  }

  // Collects pointers to the fixture's current objects. Restart replaces m_control and
  // m_customSites, so a result obtained before a Restart must not be used after it. A test may
  // change one field of its own copy to leave a service out.
  InitializeServices Services() {
    InitializeServices services;
    services.control = m_control.get();
    services.settings = &m_stores->Settings();
    services.allowedSites = &m_allowedSites;
    services.offers = &m_offers;
    services.downloads = &m_downloads;
    services.customSites = m_customSites.get();
    services.createEvaluationManager = [this] { ++m_evaluationManagers; };
    return services;
  }
  bool Run() { return Initialize(Services()); }

  // What a new process would find: no records, no map, the store on disk.
  void Restart() {
    // These calls clear state held in statics, which the end of a real process would drop by
    // itself.
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    Site::DestroyAll();
    SiteMapHolder::ReleaseAll();
    SiteMapHolder::ResetCheckedForTest();
    // Closing the database makes the next start read the sites from the file again.
    Site::CloseSiteDataDb();
    // Site::DestroyAll has just ended the site this pointer named.
    m_holder.site = nullptr;
    // A new manager carries no stop reason, stop request or pending reset over, so what a test
    // reads afterwards stems from the next Run. A stop request has to be set after Restart for the
    // same reason.
    m_control = std::make_unique<ControlManager>();
    Install(&site_startup::WorkingFips);
    m_customSites = std::make_unique<CustomSiteServices>(CustomSiteServices{
        m_customSettings, m_heldSite, m_subscriber, m_customEvaluation, m_customReports,
        MacintoshPlatform::ActionMasthead()});
    // Cleared so that a true value after the next Run was set by that Run.
    OptionsManager::SetFullReportNeeded(false);
    m_logEnvironment->debug.clear();
  }
  // Looks the site up by its gather URL in the site records and not through the holder, so
  // comparing it with m_holder.site checks two separate paths.
  Site* ActionSite() const { return Site::FindSite(URL(UTF8Ref(s_action->gatherURL))); }
  std::string AllowedSitesFile() const { return m_root + "/agent/AllowedSites.json"; }
  // A counter that was not written yet reads as 0.
  std::uint32_t Counter(char const* name) const {
    return MacintoshPlatform::ZLNGlobalOptionStore().GetUInt32WithDefault(UTF8Ref(name), 0);
  }

  RecordingAllowedSites m_allowedSites;
  RecordingOffers m_offers;
  RecordingDownloads m_downloads;
  NoCustomSettings m_customSettings;
  // m_holder belongs to the base class and is therefore constructed before this member takes a
  // reference to it.
  HeldActionSite m_heldSite{m_holder};
  NoCustomEvaluation m_customEvaluation;
  NoCustomReports m_customReports;
  std::unique_ptr<CustomSiteServices> m_customSites;
  // Not reset by Restart: a count of 1 after two runs means that one of them ended before creating
  // the manager.
  int m_evaluationManagers = 0;
};

// The first half checks everything a first start has to leave behind, the second that a later
// start loads the stored site without making it again or asking for another full report.
TEST_F(Initializing, AFreshAgentMakesItsActionSiteAndASecondStartLoadsIt) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  // Revocation lists of zeros are counted and start-up goes on.
  std::string const revocations(AsStringView(OptionsManager::GetRevocationLocation().Path()));
  // One file of 64 zero bytes raises both counters checked below, the OpenSSL error and the zeros
  // error, by one.
  masthead_files::WriteFile(revocations, std::string(64, '\0'));
  ASSERT_TRUE(Run()) << DebugLog();

  Site* const site = ActionSite();
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(m_holder.site, site);
  EXPECT_TRUE(site->Type().IsAction());
  EXPECT_FALSE(site->Type().IsOperator());
  // The site's copy of the masthead has to match the signed message byte for byte.
  EXPECT_EQ(ReadBytes(std::string(AsStringView(site->DataFolder().Path())) + "/Masthead"), s_action->masthead);
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  EXPECT_EQ(OptionsManager::GetLastClientVersionString(), kAgentClientVersion);
  EXPECT_NE(CertificateRegistry::Get(), nullptr);
  EXPECT_EQ(m_offers.modes, std::vector<bool>{false});
  EXPECT_EQ(m_evaluationManagers, 1);
  std::string const global(AsStringView(StoragePath::GetGlobalLocation().Path()));
  EXPECT_EQ(m_downloads.folders,
            (std::vector<std::string>{"storage " + global + "/__Download", "cache " + global + "/__Cache",
                                      "peers " + global + "/__PeerCache", "plugins " + global + "/__Plugins"}));
  EXPECT_EQ(m_deploymentId.ids, std::vector<std::uint32_t>{11});
  EXPECT_EQ(Counter("Revocation_Read_OpenSSLError"), 1u);
  EXPECT_EQ(Counter("Revocation_Read_ZerosError"), 1u);
  EXPECT_TRUE(ClientLogged("Initializing Site: actionsite"));
  EXPECT_TRUE(ClientLogged("Setting _ZLNClient_Download_FastHashVerify enabled: Off"));
  // The setting names were upgraded once.
  MacintoshPlatform::SettingIterator const mark =
      m_stores->Settings().IteratorForSingleItem(UTF8Ref("Client"), UTF8Ref(kUpgradeUTF8SettingsName));
  ASSERT_TRUE(mark.Valid() && !mark.Done());
  EXPECT_EQ(std::string(AsStringView(mark->value.Ref())), "true");
  // Without the allowed-sites file only the site store's previous set reaches the options.
  EXPECT_TRUE(m_allowedSites.lock.empty());
  // The expected value is one call with an empty set, which differs from no call at all.
  EXPECT_EQ(m_allowedSites.old, std::vector<std::set<std::string>>{{}});
  EXPECT_FALSE(m_control->GetClientResetPending());

  // The next start finds the site in "SiteData.db"; an older agent version stays recorded.
  Restart();
  // A recorded version other than the agent's own shows whether the second start overwrites it.
  OptionsManager::SetLastClientVersionString("99.0.0.0");
  ASSERT_TRUE(Run()) << DebugLog();
  Site* const loaded = ActionSite();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(m_holder.site, loaded);
  EXPECT_FALSE(OptionsManager::GetFullReportNeeded()) << DebugLog();
  EXPECT_EQ(OptionsManager::GetLastClientVersionString(), "99.0.0.0");
  // One site in total: the stored site was loaded and no second one was made beside it.
  EXPECT_EQ(Site::Count(), 1u);
  // The recorder kept the entry of the first start, so two equal ids mean one call per start.
  EXPECT_EQ(m_deploymentId.ids, (std::vector<std::uint32_t>{11, 11}));
  EXPECT_FALSE(m_control->GetClientResetPending());
}

TEST_F(Initializing, TheMastheadsTransportSettingsAndOperatorSetAreApplied) {
  // The relevance line is true here and lets the masthead through; the next test gives the false
  // one.
  ActionMastheadFile(OwnMasthead({"X-Relevant-When: true", "x-zln-require-tls13: 1",
                                  "x-zln-tls-ciphers: ECDHE-RSA-AES128-GCM-SHA256", "x-zln-fallback-server: fb.example"}));
  ASSERT_TRUE(Run()) << DebugLog();
  EXPECT_TRUE(OptionsManager::GetRequireTLS13());
  EXPECT_EQ(std::string(AsStringView(TLSCipherList::gTLSCipherList.GetCipherList().Ref())),
            "ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_EQ(OptionsManager::FallbackServer(), "fb.example");
  // The operator set is read when the site is made and again for the operator sites.
  std::string const log = DebugLog();
  std::size_t reads = 0;
  // Each search resumes one character after the last hit, so the loop counts the occurrences and
  // ends at npos.
  for (std::size_t at = log.find("No valid operator set"); at != std::string::npos;
       at = log.find("No valid operator set", at + 1))
    ++reads;
  EXPECT_EQ(reads, 2u);
}

// The stop reason is the same as for an unusable masthead; the logged kind tells the two apart.
TEST_F(Initializing, AMastheadThatIsNotRelevantStopsWithReason21) {
  ActionMastheadFile(OwnMasthead({"X-Relevant-When: false"}));
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), 21u);
  EXPECT_NE(DebugLog().find("MastheadNotRelevant"), std::string::npos);
}

// Three mastheads have to fail alike: one signed under a foreign root, one damaged, and one that
// is signed properly but belongs to a content site.
TEST_F(Initializing, WithoutAUsableActionSiteMastheadStartUpStopsWithReason21) {
  // An owner under an action-site registrar of a root this agent does not know.
  site_pki::Party const foreignRoot = site_pki::Issue({"Foreign Root", {}, "Elsewhere"}, nullptr, 1, true);
  site_pki::Party registrar = site_pki::Issue({"ActionSite Registrar: Foreign", {}, ""}, &foreignRoot, 2, true);
  site_pki::Party owner = site_pki::Issue({"Action Owner", {"Server:127.0.0.1"}, "Elsewhere"}, &registrar, 3, false,
                                          masthead_files::OwnerExtensions(),
                                          AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048))));
  masthead_test::Signer foreign;
  foreign.key = std::move(owner.key);
  foreign.certificate = std::move(owner.certificate);
  foreign.registrar = std::move(registrar.certificate);
  std::string broken = s_action->masthead;
  // Flips a single bit in the middle, so the length and the rest of the message stay as they were.
  broken[broken.size() / 2] ^= 0x20;
  for (std::string const& bytes :
       {masthead_files::SignedMasthead(masthead_files::Headers(s_action->gatherURL), foreign), broken,
        s_content->masthead}) {
    // Each round starts with a new manager and an empty debug log; otherwise the 21 and the
    // message of the round before would satisfy the checks.
    Restart();
    ActionMastheadFile(bytes);
    EXPECT_FALSE(Run());
    EXPECT_EQ(m_control->GetStoredStopReason(), 21u);
    EXPECT_NE(DebugLog().find("Failed to load action site masthead."), std::string::npos);
    EXPECT_EQ(ActionSite(), nullptr);
  }
}

TEST_F(Initializing, AnActionSiteThatNoLongerLoadsIsMadeAnewFromTheMasthead) {
  ActionMastheadFile(s_action->masthead);
  ASSERT_TRUE(Run());
  std::string const copy = std::string(AsStringView(ActionSite()->DataFolder().Path())) + "/Masthead";
  // Only the site's own copy is spoiled. The masthead file that start-up is given stays good, so
  // the site can be made from it again.
  masthead_files::WriteFile(copy, "no masthead");
  Restart();
  ASSERT_TRUE(Run()) << DebugLog();
  ASSERT_NE(ActionSite(), nullptr);
  EXPECT_EQ(m_holder.site, ActionSite());
  EXPECT_NE(DebugLog().find("Failed Loading Action Site.  Automatically reinitialize."), std::string::npos);
  // The copy is no signed message: the failure is reported by its kind.
  EXPECT_NE(DebugLog().find("MastheadInvalidSignature NotASignedMessage"), std::string::npos) << DebugLog();
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  // The new site uses the same folder, and its copy is the signed masthead once more.
  EXPECT_EQ(ReadBytes(copy), s_action->masthead);
  EXPECT_FALSE(m_control->GetClientResetPending());
}

// The action-site holder of a manager that refuses the site.
class RefusingHolder final : public ActionSiteHolder {
 public:
  // Reports that no site is held, so the failure comes when start-up tries to hand the new site
  // over.
  Site* GetActionSite() override { return nullptr; }
  void SetActionSite(Site*) override { throw std::runtime_error("refused"); }
};

// Separates the stop reasons: 24 when the site cannot be made, 25 when a made site is refused by
// the holder or a stored one cannot be completed.
TEST_F(Initializing, AnActionSiteThatCannotBeMadeOrHandedOnStopsStartUp) {
  ActionMastheadFile(s_action->masthead);
  // Without the registration manager the new site's values cannot be carried over: no site.
  SiteSubscribingServices services = GetSiteSubscribingServices();
  // Changes one service and installs the whole set again. Restart puts the fixture's own services
  // back, so each part fetches them anew before changing them.
  services.registration = nullptr;
  SetSiteSubscribingServices(services);
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), 24u);
  EXPECT_EQ(ActionSite(), nullptr);

  // A site the action manager does not take.
  Restart();
  RefusingHolder refusing;
  services = GetSiteSubscribingServices();
  services.actionSite = &refusing;
  SetSiteSubscribingServices(services);
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), 25u);
  EXPECT_NE(DebugLog().find("Unexpected error loading sites."), std::string::npos);

  // A site loaded from the store whose masthead values cannot be carried over.
  Restart();
  // This start has to succeed, because it leaves the stored site that the next one loads and fails
  // on.
  ASSERT_TRUE(Run());
  Restart();
  services = GetSiteSubscribingServices();
  services.registration = nullptr;
  SetSiteSubscribingServices(services);
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), 25u);
}

// The action-site holder of a manager that cannot answer.
class FailingHolder final : public ActionSiteHolder {
 public:
  // Fails at the query already, before any site could be handed over, which gives reason 23 where
  // RefusingHolder gives 25.
  Site* GetActionSite() override { throw std::runtime_error("no action manager"); }
  void SetActionSite(Site*) override {}
};

TEST_F(Initializing, AnActionSiteThatCannotBeAddedStopsWithReason23) {
  ActionMastheadFile(s_action->masthead);
  FailingHolder failing;
  SiteSubscribingServices services = GetSiteSubscribingServices();
  services.actionSite = &failing;
  SetSiteSubscribingServices(services);
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), 23u);
  EXPECT_NE(DebugLog().find("Failed to add action site from masthead"), std::string::npos);
}

// Missing services are an exception and not a stop reason. The second call lacks just one pointer,
// and no action site may exist after either call.
TEST_F(Initializing, MissingServicesAreRefused) {
  ActionMastheadFile(s_action->masthead);
  EXPECT_THROW(Initialize(InitializeServices()), NoSubscribingServices);
  InitializeServices services = Services();
  services.downloads = nullptr;
  EXPECT_THROW(Initialize(services), NoSubscribingServices);
  EXPECT_EQ(ActionSite(), nullptr);
}

TEST_F(Initializing, ThePortRedirectionTunnelNeedsBothPorts) {
  ActionMastheadFile(s_action->masthead);
  struct Case {
    std::uint32_t source, destination;
    bool active;
  };
  // Port 0 counts as not set, so of the four pairs only 8080/443 turns the tunnel on.
  for (Case const c : {Case{0, 0, false}, Case{8080, 0, false}, Case{0, 443, false}, Case{8080, 443, true}}) {
    SCOPED_TRACE(std::to_string(c.source) + "/" + std::to_string(c.destination));
    Restart();
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueNumeric("_ZLNClient_Comm_TunnelRedirectionPort", c.source));
    ASSERT_TRUE(
        MacintoshPlatform::SetSettingValueNumeric("_ZLNClient_Comm_TunnelRedirectionDestinationPort", c.destination));
    // The settings were written directly to the store; the option cache has to be told to read
    // them again.
    MacintoshPlatform::OptionCache::The().MarkForReload();
    ASSERT_TRUE(Run());
    EXPECT_EQ(ClientLogged("TunnelRedirection settings active - source port 8080 to dest port 443"), c.active);
    // The shorter text also catches a message with other ports, such as 8080 to 0, which the full
    // text above would miss.
    EXPECT_EQ(ClientLogged("TunnelRedirection settings active"), c.active);
  }
  // The ports are static state of three separate users and outlive the fixture, so they are set
  // back to 0 for the tests that follow.
  Download::SetPortRedirectionTunnel(0, 0);
  SetRelaySelectPortRedirectionTunnel(0, 0);
  DownloadConfiguration::SetPortRedirectionTunnel(0, 0);
}

TEST_F(Initializing, TheDebugDownloadFolderGoesUnlessFailedDownloadsAreKept) {
  ActionMastheadFile(s_action->masthead);
  std::string const debug = std::string(AsStringView(StoragePath::GetGlobalLocation().Path())) +
                            "/__Download/__DebugDownload";
  // Keeping comes first; the second round then finds the same folder and file in place and expects
  // the file to be gone.
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Restart();
    std::filesystem::create_directories(debug);
    masthead_files::WriteFile(debug + "/failed.bin", "x");
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueBoolean("_ZLNClient_Download_DebugFailedDownloads", keep));
    MacintoshPlatform::OptionCache::The().MarkForReload();
    ASSERT_TRUE(Run());
    EXPECT_EQ(std::filesystem::exists(debug + "/failed.bin"), keep);
  }
}

// The masthead loader of the site store, failing for every site but the action site.
class FailingContentLoader final : public SiteMastheadLoader {
 public:
  // Wraps the fixture's loader, so the action site still loads for real and start-up can go on
  // past the failing site.
  explicit FailingContentLoader(SiteMastheadLoader& real) : m_real(real) {}
  SiteMastheadFacts Load(FileLocation const& location, FileLocation const& alternate) override {
    // The folder name in the path tells the action site from the rest. For other locations fail is
    // expected to throw; if it returned, the real loader would run.
    if (std::string(AsStringView(location.Path())).find("/actionsite/") == std::string::npos) fail();
    return m_real.Load(location, alternate);
  }
  // Has to be set before the first load: calling an empty std::function throws
  // std::bad_function_call, which would count as the wrong kind of failure.
  std::function<void()> fail;

 private:
  SiteMastheadLoader& m_real;
};

TEST_F(Initializing, ASiteThatFailsToLoadIsReportedByItsKindAndStartUpGoesOn) {
  struct Case {
    char const* name;
    std::function<void()> fail;
    char const* event;
  };
  // The first three exceptions have events of their own; the plain runtime_error stands for any
  // other kind and gets the general one.
  Case const cases[] = {
      {"signature", [] { throw NoAuthorizedSignature(); }, "MastheadInvalidSignature"},
      {"masthead", [] { throw InvalidMastheadError(); }, "MastheadLoadFailure"},
      {"relevance", [] { throw MastheadNotRelevant(); }, "MastheadNotRelevant"},
      {"other", [] { throw std::runtime_error("broken"); }, "FailedToLoadSite"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ActionMastheadFile(s_action->masthead);
    // The first start and the added content site fill the store, so that the start after the next
    // Restart has a site to fail on.
    ASSERT_TRUE(Run());
    ASSERT_NE(AddSiteFromMasthead(WriteMasthead("content.vkm", s_content->masthead), false), nullptr);
    Restart();
    FailingContentLoader loader(m_loader);
    loader.fail = c.fail;
    Site::SetMastheadLoader(&loader);
    std::string const before = DebugLog();
    // An EXPECT and not an ASSERT, so that a false result still reaches the next line. That line
    // puts the fixture's loader back before the local one goes out of scope.
    EXPECT_TRUE(Run());
    Site::SetMastheadLoader(&m_loader);
    // Cuts off what was logged before this start, so the event has to come from the failing load.
    std::string const log = DebugLog().substr(before.size());
    EXPECT_NE(log.find(c.event), std::string::npos) << log;
    EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
    EXPECT_EQ(Site::FindSite(URL(UTF8Ref(s_content->gatherURL))), nullptr);
    EXPECT_NE(ActionSite(), nullptr);
  }
}

TEST_F(Initializing, AMalformedAllowedSitesFileStopsWithReason35) {
  ActionMastheadFile(s_action->masthead);
  // The list breaks off after a comma, so the text is not valid JSON although its first entry is
  // complete.
  masthead_files::WriteFile(AllowedSitesFile(), "{\"AllowedSites\": [\"http://a.example/\",");
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), 35u);
  EXPECT_TRUE(ClientLogged("Error parsing the Allowed Sites file: "));
}

// Follows the set over two starts. The first puts the two URLs in force and hands on the empty set
// before them; the second, without the file, hands on those two as the old set.
TEST_F(Initializing, TheAllowedSitesFileReplacesTheStoredSetAndWithoutItTheSetIsEmpty) {
  ActionMastheadFile(s_action->masthead);
  masthead_files::WriteFile(AllowedSitesFile(),
                            "{\"AllowedSites\": [\"http://a.example/site\", \"http://b.example/site\"]}");
  ASSERT_TRUE(Run());
  std::set<std::string> const two{"http://a.example/site", "http://b.example/site"};
  EXPECT_EQ(m_allowedSites.lock, std::vector<std::set<std::string>>{two});
  EXPECT_EQ(m_allowedSites.old, std::vector<std::set<std::string>>{{}});

  Restart();
  std::filesystem::remove(AllowedSitesFile());
  ASSERT_TRUE(Run());
  // Still the one call of the first start: the second start did not set the lock.
  EXPECT_EQ(m_allowedSites.lock.size(), 1u);
  EXPECT_EQ(m_allowedSites.old, (std::vector<std::set<std::string>>{{}, two}));
  // Asking the store directly shows that the two URLs are no longer kept after the start without
  // the file.
  EXPECT_TRUE(SiteMapHolder::RefreshAllowedSites({}).empty());
}

TEST_F(Initializing, AStopRequestedWhileTheSitesLoadEndsWithoutANewReason) {
  ActionMastheadFile(s_action->masthead);
  ASSERT_TRUE(Run());
  ASSERT_NE(AddSiteFromMasthead(WriteMasthead("content.vkm", s_content->masthead), false), nullptr);
  Restart();
  // Set after Restart, which would otherwise replace the manager together with the request.
  m_control->SetStopRequest(StopReason::QuitMessageReceived);
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_control->GetStoredStopReason(), static_cast<std::uint32_t>(StopReason::QuitMessageReceived));
  EXPECT_EQ(Site::FindSite(URL(UTF8Ref(s_content->gatherURL))), nullptr);
  // The 1 comes from the first start; the stopped one ended before creating its evaluation
  // manager.
  EXPECT_EQ(m_evaluationManagers, 1);
}

TEST_F(Initializing, AContentSiteOfTheMapIsLoadedWithTheActionSite) {
  ActionMastheadFile(s_action->masthead);
  ASSERT_TRUE(Run());
  ASSERT_NE(AddSiteFromMasthead(WriteMasthead("content.vkm", s_content->masthead), false), nullptr);
  Restart();
  ASSERT_TRUE(Run());
  Site* const content = Site::FindSite(URL(UTF8Ref(s_content->gatherURL)));
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(ClientLogged("Initializing Site: " + content->Name()));
  // The action site and the content site, and nothing made twice.
  EXPECT_EQ(Site::Count(), 2u);
  EXPECT_FALSE(m_control->GetClientResetPending());
}

TEST_F(Initializing, AFormerDeploymentsActionSiteIsDeletedAndTheAgentStartsAReset) {
  // Subscribed while no action site was held: an action-type site of another URL.
  ASSERT_NE(AddSiteFromMasthead(WriteMasthead("old.avkm", s_secondAction->masthead), false), nullptr);
  Restart();
  ActionMastheadFile(s_action->masthead);
  // Values other than 0, so that the zeros expected below prove that the reset cleared them.
  OptionsManager::SetComputerId(5);
  OptionsManager::SetRegistrationCount(4);
  ASSERT_TRUE(Run()) << DebugLog();
  EXPECT_EQ(Site::FindSite(URL(UTF8Ref(s_secondAction->gatherURL))), nullptr);
  EXPECT_NE(ActionSite(), nullptr);
  EXPECT_TRUE(m_control->GetHardClientResetPending());
  EXPECT_TRUE(m_control->GetForceRelaySelect());
  EXPECT_EQ(m_control->GetRelaySelectReason(), RegisterOrRelaySelectReason::DuplicateActionsite);
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 0u);
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  EXPECT_TRUE(ClientLogged("Old action site url mismatch, starting client reset"));
}

// The site is made under one owner's masthead and then started with another's. If the stored file
// list is from the new masthead's owner, the copies are replaced and the registration stays; if it
// is from the other owner, the copies stay and a reset begins.
TEST_F(Initializing, AChangedMastheadReplacesTheCopiesOnlyWhenItsKeysVouchForTheFileList) {
  struct Case {
    std::shared_ptr<test_relay::PublishedSite> const* list;
    bool compatible;
  };
  for (Case const c : {Case{&s_action, true}, Case{&s_actionOtherOwner, false}}) {
    SCOPED_TRACE(c.compatible);
    Restart();
    Site::DestroyAll();
    // Removes the folder left by the round before, so the next start makes the site from the other
    // owner's masthead.
    std::filesystem::remove_all(std::string(AsStringView(StoragePath::GetDataLocation().Path())) + "/actionsite");
    // The site was made under the other owner's masthead; the list of the case is its content.
    ActionMastheadFile(s_actionOtherOwner->masthead);
    ASSERT_TRUE(Run()) << DebugLog();
    std::string const folder(AsStringView(ActionSite()->DataFolder().Path()));
    // The list is the one thing that differs between the rounds, so it alone decides the outcome.
    masthead_files::WriteFile(folder + "/FileList", (*c.list)->list);
    Restart();
    ActionMastheadFile(s_action->masthead);
    OptionsManager::SetComputerId(6);
    OptionsManager::SetRegistrationCount(2);
    ASSERT_TRUE(Run()) << DebugLog();
    std::string const expected = c.compatible ? s_action->masthead : s_actionOtherOwner->masthead;
    for (char const* name : {"/Masthead", "/masthead"}) EXPECT_EQ(ReadBytes(folder + name), expected) << name;
    EXPECT_EQ(m_control->GetHardClientResetPending(), !c.compatible);
    // With a compatible list the id 6 and the count 2 survive; otherwise both fall to 0.
    EXPECT_EQ(OptionsManager::ComputerId(), c.compatible ? 6u : 0u);
    EXPECT_EQ(OptionsManager::GetRegistrationCount(), c.compatible ? 2u : 0u);
    EXPECT_EQ(ClientLogged("Action site masthead keys are not compatible, starting client reset"), !c.compatible);
  }
}

TEST_F(Initializing, AnotherComputersMailboxSiteStartsAResetAndKeepsTheComputerId) {
  FileLocation const file = ActionMastheadFile(s_action->masthead);
  ASSERT_TRUE(Run());
  // The mailbox site is made for computer 7, while the next start runs as computer 8.
  ASSERT_NE(AddMailboxSiteFromMasthead(file, 7), nullptr);
  Restart();
  OptionsManager::SetComputerId(8);
  OptionsManager::SetRegistrationCount(3);
  ASSERT_TRUE(Run()) << DebugLog();
  ASSERT_NE(Site::FindMailboxSite(), nullptr);
  EXPECT_TRUE(ClientLogged("Existing mailbox site (mailboxsite7) does not match computer ID (8), starting client reset"));
  EXPECT_TRUE(m_control->GetHardClientResetPending());
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 0u);
  // Unlike the reset for a former deployment's action site, this one clears the registration
  // count, 3 to 0, but leaves the id at 8.
  EXPECT_EQ(OptionsManager::ComputerId(), 8u);

  // The computer's own mailbox site starts nothing.
  Restart();
  // The stored mailbox site is still the one for 7, so the changed id alone makes the two agree.
  OptionsManager::SetComputerId(7);
  ASSERT_TRUE(Run());
  EXPECT_FALSE(m_control->GetHardClientResetPending());
}

}  // namespace

}  // namespace initialize_test
