#include "Client/Actions/Content/ClientActionContent.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>

#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/TimedMessageLocation.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/CustomSites/ResolveCustomSites.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"
#include "Client/Sites/Subscription/ParseMasthead.h"
#include "Client/Sites/Subscription/SiteMastheadCopies.h"
#include "Core/Exceptions/Exceptions.h"
#include "Files/ExaminedPath.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"

namespace {

// The agent's copy of a masthead being subscribed, in the data folder.
constexpr char kHeldMastheadName[] = "__SubscribingMasthead";

bool IsActionSiteRecord(Site const& site) {
  return site.Type().IsAction() && !site.Type().IsOperator() && !site.Type().IsMailbox();
}

}  // namespace

class ClientActionContent::SiteHandle final : public ActionSiteHandle {
 public:
  SiteHandle(ClientActionContent& owner, Site& site) : m_owner(owner), m_site(site) {}

  Site& Record() const { return m_site; }
  std::string const& Name() const override { return m_site.Name(); }
  std::string const& DecodedLocator() const override { return m_site.SiteLocatorDecoded(); }
  bool IsMasterActionSite() const override {
    return m_owner.m_services.actionSite && m_owner.m_services.actionSite() == &m_site;
  }
  std::uint32_t Version() const override { return m_site.Version(); }
  FileLocation AdviceFolder() const override { return m_site.SiteFolder(); }
  void SetScheduleOption(std::int32_t option) override {
    if (option >= kSchedulePublisher && option <= kScheduleDisabled)
      m_site.SetScheduleOption(static_cast<ScheduleOption>(option));
  }
  void SetUserRepeat(std::uint32_t seconds) override { m_site.SetUserRepeat(seconds); }
  void MarkForAutomaticGather(std::uint32_t actionAfterGather) override {
    m_site.MarkForAutomaticGather();
    m_site.SetActionAfterGather(actionAfterGather);
  }

 private:
  ClientActionContent& m_owner;
  Site& m_site;
};

ClientActionContent::ClientActionContent(Services services) : m_services(std::move(services)) {}

ClientActionContent::~ClientActionContent() = default;

ActionSiteHandle& ClientActionContent::Handle(Site& site) {
  std::unique_ptr<SiteHandle>& handle = m_handles[&site];
  if (!handle) handle = std::make_unique<SiteHandle>(*this, site);
  return *handle;
}

Site* ClientActionContent::SiteOf(ActionSiteHandle const* handle) const {
  for (auto const& [site, known] : m_handles)
    if (known.get() == handle) return const_cast<Site*>(site);
  return nullptr;
}

void ClientActionContent::Prune() {
  for (auto it = m_handles.begin(); it != m_handles.end();) {
    bool listed = false;
    for (Site* site = Site::m_list; site != nullptr && !listed; site = site->Next()) listed = site == it->first;
    it = listed ? std::next(it) : m_handles.erase(it);
  }
}

ActionSiteHandle* ClientActionContent::ActionSite() {
  Site* const site = m_services.actionSite ? m_services.actionSite() : nullptr;
  return site != nullptr ? &Handle(*site) : nullptr;
}

std::vector<ActionSiteHandle*> ClientActionContent::SiteList() {
  Prune();
  std::vector<ActionSiteHandle*> sites;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) sites.push_back(&Handle(*site));
  return sites;
}

ActionSiteHandle* ClientActionContent::AddSiteFromMasthead(FileLocation const& masthead, bool actionSiteFlag) {
  Site* const site = AddSite(masthead, actionSiteFlag);
  return site != nullptr ? &Handle(*site) : nullptr;
}

Site* ClientActionContent::AddSite(FileLocation const& offered, bool actionSiteFlag) {
  // The file an action names may change after it was verified: the agent verifies, and keeps,
  // a copy of its own.
  FileRetryLog const& log = ClientFileRetryLog::The();
  FileLocation const file = StoragePath::GetDataLocation().Relative(UTF8Ref(kHeldMastheadName));
  struct Held {
    FileLocation const& file;
    FileRetryLog const& log;
    ~Held() {
      try {
        ForceNonexistenceWithRetry(file, log);
      } catch (...) {
      }
    }
  } const held{file, log};
  ForceNonexistenceWithRetry(file, log);
  ForceCopyFileWithRetry(offered, file, log);

  Masthead masthead;
  // A masthead that does not verify has had its debug event written.
  if (!ParseMasthead(file, masthead, true, m_services.inspectorContext)) return nullptr;
  if (!masthead.Values().relevant) {
    EMsg::MastheadNotRelevant();
    return nullptr;
  }
  Site* const existing = Site::FindSite(masthead.Values().gatherURL);
  if (existing == nullptr) return NewSite(file, masthead, actionSiteFlag);

  bool const actionType = IsActionSiteType(masthead.Values().type);
  bool const isActionSite = IsActionSiteRecord(*existing);
  if (actionSiteFlag || isActionSite) {
    ActionSiteMastheadServices* const services = m_services.actionSiteMasthead;
    try {
      // A newer masthead of the running deployment replaces the agent's action-site masthead.
      if (!actionSiteFlag && (services == nullptr || !services->ReplaceActionSiteMasthead(file))) {
        Log::MakeEntry(UTF8Ref("ReplaceMastheadFailed"));
        return nullptr;
      }
      if (actionType && services != nullptr) services->TransferActionSiteValues(file, masthead, *existing);
    } catch (...) {
      ReportSiteSubscriptionError();
      return nullptr;
    }
  }
  return UpdateSite(file, masthead, *existing);
}

Site* ClientActionContent::NewSite(FileLocation const& file, Masthead const& masthead, bool actionSiteFlag) {
  bool const actionType = IsActionSiteType(masthead.Values().type);
  // A second action site is never made under another URL.
  if (actionType && m_services.actionSite && m_services.actionSite() != nullptr) {
    EMsg::ReplaceMastheadFailed();
    return nullptr;
  }
  if (actionType && actionSiteFlag && m_services.actionSiteMasthead == nullptr) {
    EMsg::ReplaceMastheadFailed();
    return nullptr;
  }
  ::AddSite request(masthead);
  Site* site = nullptr;
  try {
    site = request.GetSite(false);
    if (site == nullptr) return nullptr;
    ReplaceSiteMastheadCopies(file, site->DataFolder());
    site->SetPublisherRepeat(WholeSecondsOf(masthead.Values().updateInterval));
    AdviceList::TheAdviceList().SetChanged(true);
    UIConnect::NewSite(*site);
    if (actionType && actionSiteFlag) m_services.actionSiteMasthead->TransferActionSiteValues(file, masthead, *site);
    return site;
  } catch (...) {
    ReportSiteSubscriptionError();
    if (site != nullptr) AdvicePool::DeleteSite(*site);
    Prune();
    return nullptr;
  }
}

Site* ClientActionContent::UpdateSite(FileLocation const& file, Masthead const& masthead, Site& site) {
  try {
    ReplaceSiteMastheadCopies(file, site.DataFolder());
    site.SetSiteLocator(masthead.Values().gatherURL);
    site.SetReplyTo(masthead.Values().from);
    site.SetPublisherRepeat(WholeSecondsOf(masthead.Values().updateInterval));
    UIConnect::UpdateSite(site);
    AdviceList::TheAdviceList().SetChanged(true);
    return &site;
  } catch (...) {
    ReportSiteSubscriptionError();
    return nullptr;
  }
}

void ClientActionContent::StopIdle() { AdvicePool::TheAdvicePool().StopIdle(); }

void ClientActionContent::StartIdle() { AdvicePool::TheAdvicePool().StartIdle(); }

void ClientActionContent::DeleteSite(ActionSiteHandle& handle) {
  Site* const site = SiteOf(&handle);
  if (site == nullptr) return;
  AdvicePool::DeleteSite(*site);
  Prune();
}

void ClientActionContent::SetModified(bool value) { AdviceList::TheAdviceList().SetChanged(value); }

void ClientActionContent::SetNewContent() {
  if (m_services.newContent) m_services.newContent();
}

void ClientActionContent::ReevaluateSite(ActionSiteHandle& handle) {
  Site* const site = SiteOf(&handle);
  if (site == nullptr) return;
  for (SiteMessageFile* file = site->FirstMessageFile(); file != nullptr; file = file->NextFile()) {
    auto* const messageFile = dynamic_cast<MessageFile*>(file);
    if (messageFile == nullptr) continue;
    messageFile->SetReevaluate(true);
    messageFile->SetUnprocessedPasses(0);
  }
}

// The message the advice list works on, as the evaluation timer names it.
class ClientActionContent::Evaluating final : public TimedMessageLocation {
 public:
  bool GetSiteName(std::string& name) const override {
    if (!hasSite) return false;
    name = site;
    return true;
  }
  std::uint64_t CorvaneId() const override { return id; }
  std::string MessageFileName() const override { return file; }
  std::uint32_t RangeStart() const override { return start; }

  bool hasSite = false;
  std::string site;
  std::uint64_t id = 0;
  std::string file;
  std::uint32_t start = 0;
};

TimedMessageLocation const* ClientActionContent::EvaluatingMessage() {
  AdviceList& list = AdviceList::TheAdviceList();
  std::uint32_t const index = list.CurrentEvaluationIndex();
  if (index >= list.EntryCount()) return nullptr;
  MessageLocation& location = list.Entry(index);
  if (m_evaluating == nullptr) m_evaluating = std::make_unique<Evaluating>();
  Evaluating& at = *m_evaluating;
  MessageFile const* const file = location.File();
  Site const* const site = file != nullptr ? AdviceList::SiteOf(*file) : nullptr;
  at.hasSite = site != nullptr;
  at.site = site != nullptr ? site->Name() : std::string();
  at.id = location.Id();
  at.file = file != nullptr
                ? std::filesystem::path(std::string(AsStringView(file->Location().Path()))).filename().string()
                : std::string();
  at.start = location.RangeStart();
  return &at;
}

std::uint32_t ClientActionContent::NotationStateFlags(std::uint32_t adviceIndex) {
  NotationReference const notation(AdviceList::TheAdviceList().Entry(adviceIndex));
  return notation->Action().StateFlags;
}

void ClientActionContent::SetNotationStateFlags(std::uint32_t adviceIndex, std::uint32_t flags) {
  NotationReference notation(AdviceList::TheAdviceList().Entry(adviceIndex));
  notation.Settable().Action().StateFlags = static_cast<std::uint16_t>(flags);
}

bool ClientActionContent::RefreshFipsMode() {
  try {
    if (m_services.refreshFips == nullptr) return false;
    return m_services.refreshFips(MacintoshPlatform::ActionMasthead(), &Log::MakeL8BitEntry, 0xffff);
  } catch (std::exception const& e) {
    EMsg::DebugMessage("FIPS mode refresh failed: ", e.what());
    return false;
  }
}

void ClientActionContent::ResolveOperatorSites() {
  Site* const actionSite = m_services.actionSite ? m_services.actionSite() : nullptr;
  if (actionSite == nullptr || m_services.operators == nullptr) return;
  m_services.operators->ResolveOperatorSites(MacintoshPlatform::ActionMasthead(), actionSite->GetURL());
  Prune();
}

void ClientActionContent::ResolveCustomSites() {
  if (m_services.customSites == nullptr) return;
  ::ResolveCustomSites(*m_services.customSites);
  Prune();
}

void ClientActionContent::InvalidateFingerprints() { AdviceList::TheAdviceList().InvalidateFingerprints(); }
