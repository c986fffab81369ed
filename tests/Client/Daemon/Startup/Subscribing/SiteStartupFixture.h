/*
 * Gives each test a fresh site store, log and set of managers, and hands them to the subscription
 * code as one bundle of services. Four signed mastheads are published once per suite and shared;
 * SetUp then registers the saver, loader and managers in process-wide places, and TearDown
 * withdraws them before the objects behind them go. A test usually writes masthead bytes to a
 * file, subscribes from it, and then inspects the site's folder, the values the doubles recorded
 * and the two logs. Install may be called again in mid-test to change the outcome of the FIPS
 * refresh.
 */
#pragma once
// The agent's own storage with a real site store, the subscription services over doubles for
// what is not built yet (the action manager's action site, the peer sharing's deployment id)
// and the real control and registration managers, and mastheads the stand-in relay signed: its
// action site, a second action site, a content site and the action site again under another
// owner. The double of the action-site masthead rule authorises the relay's registrar.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"
#include "Client/Sites/Subscription/SiteMastheadFileLoader.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Network/URL/URL.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/support/Relay/RelayBuiltInRoot.h"
#include "tests/support/Relay/RelaySites.h"

namespace site_startup {

// The site starts as null, the state of an agent that holds no action site. Tests also set the
// field directly to bring about the state they need; the pointer is borrowed, not owned.
class HolderDouble final : public ActionSiteHolder {
 public:
  Site* GetActionSite() override { return site; }
  void SetActionSite(Site* value) override { site = value; }
  Site* site = nullptr;
};

// Each update is appended, so a test sees how many transfers took place and in what order: {11,
// 14} is a first masthead followed by its replacement.
class DeploymentIdDouble final : public DeploymentIdPort {
 public:
  void UpdateDeploymentId(std::uint32_t serialNumber) override { ids.push_back(serialNumber); }
  std::vector<std::uint32_t> ids;
};

// Each request is refused, so a test run cannot move the machine's clock.
class NoClockSetting final : public SystemClockSetter {
 public:
  bool SetSystemClock(std::int64_t) override { return false; }
};

// The answer is empty for whatever name is asked, which leaves the masthead as the one source of
// operators.
class NoOperatorSettings final : public OperatorSiteSettings {
 public:
  std::vector<std::string> SettingArray(std::string_view) const override { return {}; }
};

// The notification is only recorded, but the deletion is the real one through AdvicePool, so a
// test can check that the site is gone from the store. The name is copied because the site does
// not outlive its deletion.
class RecordingRemoval final : public OperatorSiteRemoval {
 public:
  void NotifyDeletionSite(Site const& site) override { notified.push_back(site.Name()); }
  void DeleteSite(Site& site) override { AdvicePool::DeleteSite(site); }
  std::vector<std::string> notified;
};

inline std::string Str(URL const& url) { return std::string(AsStringView(url.UText())); }

// A file that cannot be opened gives an empty string and no error, so a missing copy shows up as a
// failed comparison. Binary mode keeps the bytes exact.
inline std::string ReadBytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two outcomes of the FIPS refresh with the signature that Install expects; they ignore their
// arguments and touch no files.
inline bool WorkingFips(FileLocation const&, FipsLogFunction, unsigned) { return true; }
inline bool FailingFips(FileLocation const&, FipsLogFunction, unsigned) { return false; }

class SiteStartup : public zln_test::SiteStoreFolder {
 protected:
  // The last argument of PublishSite becomes the masthead's serial number. Each is different, so a
  // deployment id seen in a test tells which masthead was transferred: 11 for the action site, 14
  // for the other owner's.
  static void SetUpTestSuite() {
    test_relay::RelayAddress const relay{52311, 52312};
    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    action.versions = {{1, {{"a.fxf", "content"}}}};
    s_action = test_relay::PublishSite(action, test_relay::ProgramPKI(), relay, 11);
    // The same site under another owner: the same URL, other keys.
    s_actionOtherOwner = test_relay::PublishSite(action, test_relay::ProgramPKI(), relay, 14);
    // The specification is reused with just its name changed, so this is a different action site
    // with a URL of its own, not another owner of the first.
    action.name = "secondaction";
    s_secondAction = test_relay::PublishSite(action, test_relay::ProgramPKI(), relay, 13);
    test_relay::SiteSpec content;
    content.name = "Test Content";
    content.versions = {{1, {{"b.fxf", "content"}}}};
    s_content = test_relay::PublishSite(content, test_relay::ProgramPKI(), relay, 12);
  }
  static void TearDownTestSuite() {
    s_action.reset();
    s_actionOtherOwner.reset();
    s_secondAction.reset();
    s_content.reset();
  }

  void SetUp() override {
    // The base goes first because the log folder and the log file below are placed under its root.
    SiteStoreFolder::SetUp();
    // The facade's remembered locations belong to the previous test's root.
    MacintoshPlatform::OptionsManager::ResetForTesting();
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
    // The shared store connection opens this test's "SiteData.db".
    Site::CloseSiteDataDb();
    std::filesystem::create_directories(m_root + "/Logs");
    m_logEnvironment = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_logEnvironment.get());
    // DebugLog finds this file by the start of its name, so the two must agree.
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_root + "/emsg.log")));
    AddSite::SetServices({&m_saver, nullptr, 0});
    Site::SetSaver(&m_saver);
    Site::SetMastheadLoader(&m_loader);
    // The control manager is made before the registration manager, which is given a raw pointer to
    // it.
    m_control = std::make_unique<ControlManager>();
    RegistrationManagerServices registration;
    registration.clocks = &m_clocks;
    registration.clockSetter = &m_clockSetter;
    registration.control = m_control.get();
    registration.computerName = "desk-12";
    m_registration = std::make_unique<RegistrationManager>(registration);
    // The operator manager works on three members of the fixture, all declared before it, so they
    // outlive it even without the reset in TearDown.
    m_operators = std::make_unique<MastheadOperatorSetManager>(
        OperatorSiteServices{m_operatorSettings, m_subscriber, m_removal});
    // Installing has to follow the creation of the managers, because it takes raw pointers out of
    // their owners and would pass on nulls before that.
    Install(&WorkingFips);
    MacintoshPlatform::OptionsManager::SetFullReportNeeded(false);
  }
  void TearDown() override {
    // The services are withdrawn first, so nothing can reach a manager through them while the
    // managers are being destroyed.
    SetSiteSubscribingServices({});
    SetClientInitialized(false);
    // The agent's pool and list go before the sites they point into.
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    // The managers go in the reverse of the order they were made in; the registration manager must
    // not outlive the control manager it points to.
    m_operators.reset();
    m_registration.reset();
    m_control.reset();
    Site::SetMastheadLoader(nullptr);
    Site::SetSaver(nullptr);
    AddSite::SetServices({});
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    MacintoshPlatform::OptionsManager::ResetForTesting();
    // A transfer changed the process-wide algorithms and cipher list.
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
    TLSCipherList::gTLSCipherList.SetCipherList(UTF8Ref(""));
    SiteStoreFolder::TearDown();
    Site::CloseSiteDataDb();
  }

  // A new bundle replaces the whole installed one, so anything a test added to it, such as a
  // server provider, is dropped. The managers and doubles stay the same objects, and the ids
  // recorded so far survive.
  void Install(bool (*fips)(FileLocation const&, FipsLogFunction, unsigned)) {
    SiteSubscribingServices services;
    services.actionSite = &m_holder;
    services.control = m_control.get();
    services.registration = m_registration.get();
    services.deploymentId = &m_deploymentId;
    services.operators = m_operators.get();
    services.refreshFips = fips;
    SetSiteSubscribingServices(services);
  }

  // The masthead written under the name in the storage folder.
  FileLocation WriteMasthead(std::string const& name, std::string const& bytes) const {
    std::string const path = m_root + "/" + name;
    masthead_files::WriteFile(path, bytes);
    return FileLocation(UTF8Ref(path));
  }
  // This is the agent's own masthead path, the file that a replacement overwrites, so a test can
  // read it afterwards to see which masthead won.
  FileLocation ActionMastheadFile(std::string const& bytes) const {
    FileLocation const file = MacintoshPlatform::ActionMasthead();
    masthead_files::WriteFile(std::string(AsStringView(file.Path())), bytes);
    return file;
  }
  // An action-site masthead of the relay's action site under an owner of its own, with the
  // header lines given.
  static std::string OwnMasthead(std::vector<std::string> extra) {
    // The owner is made on the first call and kept for the process, so mastheads with different
    // header lines still come from the same owner. It takes its URL from the published action
    // site, which must exist by then.
    static test_relay::Identity const owner = test_relay::ProgramPKI().MakeOwner(
        test_relay::SiteKind::Action,
        {"actionsite", s_action->gatherURL, "Test Relay Organization", "127.0.0.1:52312"}, 21);
    masthead_test::Signer signer;
    // The Auto wrapper releases a reference when it ends, and the owner keeps its own; without the
    // extra reference here the key would be freed twice. The certificate and the registrar below
    // need the same.
    EVP_PKEY_up_ref(owner.key.Get());
    signer.key = AutoEVP_PKEY(owner.key.Get());
    X509_up_ref(owner.certificate.Get());
    signer.certificate = AutoX509(owner.certificate.Get());
    X509* const registrar = test_relay::ProgramPKI().Registrar(test_relay::SiteKind::Action).certificate.Get();
    X509_up_ref(registrar);
    signer.registrar = AutoX509(registrar);
    return masthead_files::SignedMasthead(masthead_files::Headers(s_action->gatherURL, std::move(extra)), signer);
  }
  static std::string FolderOf(Site const& site) { return std::string(AsStringView(site.DataFolder().Path())); }

  // Every line the debug log was given.
  std::string DebugLog() const {
    std::string log;
    for (auto const& entry : std::filesystem::directory_iterator(m_root)) {
      // The prefix test takes in each file whose name begins so. Directory order is unspecified,
      // so callers should search the joined text and not rely on the order of its parts.
      if (entry.path().filename().string().rfind("emsg.log", 0) != 0) continue;
      log += ReadBytes(entry.path().string());
    }
    return log;
  }
  // This searches the agent's log, held in memory by the fake environment, and not the EMsg file
  // that DebugLog reads. Matching the start lets a line carry further detail.
  bool ClientLogged(std::string const& start) const {
    for (std::string const& line : m_logEnvironment->debug)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  // These belong to this class and not to each derived suite, so a suite publishes them anew at
  // its start and releases them at its end.
  static inline std::shared_ptr<test_relay::PublishedSite> s_action;
  static inline std::shared_ptr<test_relay::PublishedSite> s_actionOtherOwner;
  static inline std::shared_ptr<test_relay::PublishedSite> s_secondAction;
  static inline std::shared_ptr<test_relay::PublishedSite> s_content;

  masthead_files::InstalledServices m_signers;
  SiteStoreSaver m_saver;
  SiteMastheadFileLoader m_loader{nullptr};
  std::unique_ptr<zln_test::FakeEnvironment> m_logEnvironment;
  MachineClocks m_clocks;
  NoClockSetting m_clockSetter;
  std::unique_ptr<ControlManager> m_control;
  std::unique_ptr<RegistrationManager> m_registration;
  NoOperatorSettings m_operatorSettings;
  MastheadSiteSubscriber m_subscriber;
  RecordingRemoval m_removal;
  std::unique_ptr<MastheadOperatorSetManager> m_operators;
  HolderDouble m_holder;
  DeploymentIdDouble m_deploymentId;
};

}  // namespace site_startup
