#include "Client/Actions/Manager/Manager/ActionReadiness.h"

#include <limits>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ReadinessSupport.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/Downloads/DownloadCachePort.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupConstraints.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/RelevantMessage.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Core/Int128.h"
#include "Core/Overflow.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Formats/MIME/StructuredFields.h"

using namespace readiness_detail;
using MacintoshPlatform::GetOptionValueBoolean;
using MacintoshPlatform::GetOptionValueNumeric;
namespace codes = constraint_codes;

namespace {

using Options = MacintoshPlatform::OptionsManager;

// Action-state bits read here beside those ActionState names.
constexpr std::uint16_t kRetryRequested = 0x8000;
constexpr std::uint16_t kActionKind = 0x10;

void RecordCodeOnly(RelevantActionItem* item, std::uint64_t actionId, std::uint8_t code) {
  if (item == nullptr) return;
  item->constraint.Reset();
  item->constraint.actionId = actionId;
  item->constraint.code = code;
}

void RecordCodeAndSite(RelevantActionItem* item, std::uint64_t actionId, std::uint8_t code, std::string_view site) {
  RecordCodeOnly(item, actionId, code);
  if (item != nullptr) item->constraint.siteText = CopiedUString<UTF8>(UTF8Ref(site));
}

// The distribution period of an action without group headers: its field read as a 32-bit
// decimal number, 0 when it is none.
std::uint32_t PeriodOf(ActionData const& action) {
  std::string_view const text = action.distributionPeriod.Text();
  std::uint64_t value = 0;
  if (!ConstDataToUint64(ConstData(text), value) || value > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(value);
}

void CopySingleActionHeaders(ActionGroupHeaderSet const& headers, ActionData& action) {
  SetRaw(action.actionUI1, headers.ui1);
  action.uiConfirmationMessage = Copy(headers.confirmationMessage);
  if (!headers.messageTitle.empty()) action.uiMessageTitle = Copy(headers.messageTitle);
  action.uiAllowPostponeSeconds = headers.allowPostponeSeconds;
  action.uiAutorunSeconds = headers.autorunSeconds;
  action.uiName = Copy(headers.uiName);
  action.distributor = Copy(headers.distributor);
  action.issuerName = Copy(headers.issuerName);
  action.uiEndUserGroup = Copy(headers.endUserGroup);
  SetRaw(action.uiDeadlineToRun, headers.deadlineToRun);
  action.uiShortDescription = Copy(headers.shortDescription);
  action.uiRequestSave = headers.requestSave;
  SetRaw(action.postActionShutdown, headers.postActionShutdown);
  action.postActionShutdownAllowCancel = headers.shutdownAllowCancel;
  action.postActionShutdownPostponeSeconds = headers.shutdownPostponeSeconds;
  action.postActionMessageTitle = Copy(headers.postActionMessageTitle);
  action.postActionMessageText = Copy(headers.postActionMessageText);
  action.uiProgressTitle = Copy(headers.progressTitle);
  action.uiProgressText = Copy(headers.progressText);
  action.offerAnnounce = headers.offerAnnounce == 1;
  action.offerCategory = Copy(headers.offerCategory);
  action.offerHtml = Copy(headers.offerHtml);
  action.uiRemoteConsoles = headers.remoteConsoles;
  if (!headers.activeUserRequirement.empty()) {
    action.userRequirementNone = headers.activeUserRequirement == "None";
    action.userRequirementRequireUser = headers.activeUserRequirement == "RequireUser";
  }
  action.trivial = headers.trivialAction == 1;
  action.lockingExempt = Copy(headers.lockingExempt);
  action.actionTags = headers.tags;
}

void RegisterWithPeerCache(ActionManager& manager, ActionData const& action, std::uint64_t actionId, int disposition) {
  DownloadCachePort* const cache = manager.Services().downloadCache;
  if (cache == nullptr || action.site == nullptr) return;
  cache->AddListToKintraCache(action.site->Name(), actionId, action.downloads, disposition);
}

}  // namespace

// ---- Shared with the group evaluation

namespace readiness_detail {

bool RunConstraintSequence(ActionManager& manager, MessageLocation& location, ActionGroupHeaderSet const& headers,
                           ActionData& action, RelevantActionItem* item, std::uint64_t actionId,
                           std::string const& siteText, bool group) {
  GuardReceiver guard(AdviceListReceiver::context);
  ConstraintReason reason;
  auto const fail = [&](std::uint8_t code) {
    action.SetConstraintState(code);
    if (item != nullptr) item->constraint.SetConstraint(actionId, code, siteText, reason);
    return false;
  };

  if (!TestActivationConstraint(guard, headers, reason)) {
    action.SetConstraintState(codes::kActivation);
    if (item != nullptr) {
      if (group)
        item->constraint.SetConstraint(actionId, codes::kActivation, siteText, reason);
      else
        item->constraint.SetActivateWhenConstraint(actionId, codes::kActivation, siteText, reason,
                                                   View(action.corvaneContext));
    }
    return false;
  }
  if (!headers.activationConstraint.empty()) EMsg::ActionDebugMessage(actionId, readiness_texts::kActivationMet);
  if (!TestTimeRangeConstraint(guard, headers, reason)) return fail(codes::kTimeRange);
  if (!TestStartTimeConstraint(guard, headers, reason)) return fail(codes::kStartTime);
  if (group && !location.Flag(kMessageActionContent70)) {
    if (!TestActiveUserConstraint(guard, headers, reason)) {
      action.SetConstraintState(codes::kUser);
      if (item != nullptr) item->constraint.SetActivateWhenConstraint(actionId, codes::kUser, siteText, reason);
      return false;
    }
  } else {
    unsigned int remoteConsoles = 0;
    bool userInterface = false;
    if (!TestUserConstraint(headers, remoteConsoles, userInterface, reason)) {
      action.SetConstraintState(codes::kUser);
      if (item != nullptr) {
        item->constraint.Reset();
        item->constraint.actionId = actionId;
        item->constraint.code = codes::kUser;
        item->constraint.siteText = Copy(headers.activeUserRequirement);
        item->constraint.remoteConsoles = remoteConsoles;
        item->constraint.uiPresent = userInterface;
      }
      return false;
    }
  }
  OfferModePort const* const offers = manager.Services().offers;
  if (offers != nullptr && offers->Version3Mode() && location.Flag(kMessageOffer)) {
    if (!TestOZKRetryConstraint(guard, headers, reason)) {
      action.SetConstraintState(codes::kRetryDelay);
      RecordCodeOnly(item, actionId, codes::kRetryDelay);
      NotationReference const notation(location);
      // A retry the user asked for goes on; the code stays unless a later test replaces it.
      if ((notation->Action().StateFlags & kRetryRequested) == 0) return false;
    }
  } else {
    if (!TestRetryCountConstraint(guard, headers, reason)) return fail(codes::kRetryCount);
    if (!TestRetryDelayConstraint(guard, headers, reason)) return fail(codes::kRetryDelay);
  }
  if (!TestTryCountConstraint(guard, headers, reason)) return fail(codes::kTryCount);
  if (!TestActionDependencyConstraint(guard, headers, reason)) return fail(codes::kDependency);
  if (!headers.lockingExempt.empty() && headers.lockingExempt != "1" && !TestLockedConstraint(guard, headers, reason))
    return fail(codes::kLocked);
  if (!TestMinimumRequiredVersionConstraint(guard, headers, reason)) return fail(codes::kMinimumVersion);
  return true;
}

bool ReevaluateRelevance(ActionManager& manager, std::uint32_t adviceIndex, MessageLocation& location,
                         std::uint32_t expected, bool removeOnWrongType) {
  AdviceList& list = manager.Advice();
  std::uint64_t const id = location.Id();
  try {
    RelevantMessage record(list, adviceIndex, location);
    if (record.contentType != expected) {
      if (removeOnWrongType) manager.RemoveFromDownloadPendingList(id);
      return false;
    }
    list.UpdateRelevance(location, adviceIndex, record.result, record.beenTargeted, record.failed, record.expired,
                         record.applicable, record.becameApplicable, false);
  } catch (MessageFileError const&) {
    manager.RemoveFromDownloadPendingList(id);
    throw;
  }
  return location.Flag(kMessageRelevant);
}

}  // namespace readiness_detail

// ---- Single actions

std::uint64_t DistributionDelaySeconds(std::uint32_t periodMinutes, std::uint32_t random) {
  uint128 product = zln_detail::MultiplyWide(std::uint64_t(periodMinutes) * 60u, random);
  product /= uint128(0xFFFFFFFFull);
  return product.Low();
}

bool EvaluateActionState(ActionManager& manager, std::uint32_t adviceIndex, MessageLocation& location,
                         ActionGroupHeaderSet* headers, ActionData& action, bool readOnly, RelevantActionItem* item,
                         bool offerPending, bool preCache, bool continueWhenDiskLimited) {
  AdviceList& list = manager.Advice();
  std::uint64_t const id = location.Id();
  NotationReference notation(location);
  if (!readOnly) {
    {
      std::string const timed = IdText(id);
      ClientContentEvaluationTimer const timer("Evaluate Action State", timed);
      if (!ReevaluateRelevance(manager, adviceIndex, location, MIMEType::multipartRelated, true)) return false;
    }
    std::uint16_t const flags = notation->Action().StateFlags;
    for (auto const& [bit, code] : {std::pair{ActionState::kRestartPending, codes::kWaitingForRestart},
                                    std::pair{ActionState::kLoginPending, codes::kWaitingForLogin}}) {
      if ((flags & bit) == 0) continue;
      action.SetConstraintState(code);
      RecordCodeOnly(item, id, code);
      manager.RemoveFromDownloadPendingList(id);
      return false;
    }
  }

  SavedConstraintState const saved(action);
  action.constrained = false;
  action.constraintCode = 0;
  action.userRequirementNone = true;
  bool const grouped = headers != nullptr && location.Flag(kMessageActionContent70);
  ActionByteRange scriptRange{0, 0};
  ActionByteRange descriptionRange{0, 0};
  if (!ParseAction(location, scriptRange, descriptionRange, action.uiMessageTitle)) {
    manager.RemoveFromDownloadPendingList(id);
    return false;
  }
  Site const* const fileSite = location.File() != nullptr ? AdviceList::SiteOf(*location.File()) : nullptr;
  std::uint32_t period = 0;
  if (grouped) {
    try {
      std::string const timed = IdText(id);
      ClientContentEvaluationTimer const timer("Action Constraints", timed);
      EvaluationScope const scope(list, const_cast<Site*>(fileSite), adviceIndex, 0);
      ReadFields(location, scriptRange, action, false, nullptr);
    } catch (...) {
      manager.RemoveFromDownloadPendingList(id);
      throw;
    }
    action.constrained = false;
    action.constraintCode = 0;
    period = headers->distributionPeriod;
    action.site = FindSiteOfContext(View(action.siteContext));
    if (preCache && !readOnly) {
      if (!ProcessDownloadPrefetch(manager, adviceIndex, location, action, item, scriptRange, period, preCache,
                                   continueWhenDiskLimited))
        return false;
      RegisterWithPeerCache(manager, action, id, 1);
    }
    bool const presentAfterAll =
        GetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_PresentOfferAfterAllConstraints);
    if (!readOnly && (!offerPending || presentAfterAll)) {
      std::string const timed = IdText(id);
      ClientContentEvaluationTimer const timer("Evaluate Single Action Constraints", timed);
      EvaluationScope const scope(list, action.site, adviceIndex, OriginOf(action.corvaneContext));
      if (!RunConstraintSequence(manager, location, *headers, action, item, id,
                                 std::string(View(action.siteContext)), false))
        return false;
    }
    if (!offerPending) {
      KintraCachePort* const kintra = manager.Services().kintra;
      if (kintra != nullptr && kintra->IsPeerClientActive() && !preCache && !readOnly) {
        if (!ProcessDownloadPrefetch(manager, adviceIndex, location, action, item, scriptRange, period, false,
                                     continueWhenDiskLimited))
          return false;
        RegisterWithPeerCache(manager, action, id, 1);
      }
    }
    // A pending offer is presented from these too: its title, category, page and announcement
    // are group headers.
    action.uiSettingsRead = false;
    CopySingleActionHeaders(*headers, action);
  } else {
    std::string activateWhen;
    try {
      std::string const timed = IdText(id);
      ClientContentEvaluationTimer const timer("Action Constraints", timed);
      EvaluationScope const scope(list, const_cast<Site*>(fileSite), adviceIndex, 0);
      ReadFields(location, scriptRange, action, true, &activateWhen);
    } catch (...) {
      manager.RemoveFromDownloadPendingList(id);
      throw;
    }
    if (action.constrained && !offerPending) {
      if (item != nullptr)
        item->constraint.SetActivateWhenConstraint(id, action.constraintCode, View(action.siteContext), activateWhen,
                                                   View(action.corvaneContext));
      manager.RemoveFromDownloadPendingList(id);
      return false;
    }
    period = PeriodOf(action);
    action.site = FindSiteOfContext(View(action.siteContext));
  }

  PrepareParameters(action, item, location);
  std::string const ui(action.actionUI1.Text());

  if (!readOnly) {
    if (!ReadOriginOrRecord(manager, id, action)) return false;
    if (action.site == nullptr) {
      manager.RemoveFromDownloadPendingList(id);
      action.SetConstraintState(codes::kNoSite);
      RecordCodeAndSite(item, id, codes::kNoSite, View(action.siteContext));
      return false;
    }
    if (action.bodyRange.second <= action.bodyRange.first) {
      manager.RemoveFromDownloadPendingList(id);
      action.SetConstraintState(codes::kNoScript);
      return false;
    }
  }
  if (grouped && readOnly) return true;
  if (offerPending) {
    if (!ui.empty()) ParseActionUI(ui, action);
    action.SetConstraintState(codes::kOfferReady);
    return true;
  }

  if (!grouped && !ui.empty() && descriptionRange.second > descriptionRange.first) {
    if (descriptionRange.second - descriptionRange.first > std::numeric_limits<std::uint32_t>::max())
      throw RequiredValueWouldOverflow();
    try {
      StringReceiver receiver(action.uiMessageText);
      ReadFile(location.File()->Location(), receiver, descriptionRange.first, descriptionRange.second);
    } catch (...) {
      throw MessageFileError(location.File());
    }
  }
  if (action.script.empty() &&
      !ReadScript(location, scriptRange.first + action.bodyRange.first, scriptRange.first + action.bodyRange.second,
                  action, adviceIndex, item, "EvaluateActionState"))
    return false;
  if (!IsScriptType(action.contentType)) {
    action.SetConstraintState(codes::kNotAScript);
    return false;
  }
  if (readOnly) return true;

  RegistrationPort const* const registration = manager.Services().registration;
  std::string_view const exempt = View(action.lockingExempt);
  if (exempt != "1") {
    bool locked = exempt == "0" && IsActionLockActive(registration);
    if (!locked && IsActionLockActive(registration, action.site))
      locked = !(IsActionShellType(action.contentType) &&
                 ActionShellParser::ShellCommandsAllowedWhileLocked(UTF8Ref(action.script)));
    if (locked) {
      action.SetConstraintState(codes::kActionLock);
      RecordCodeAndSite(item, id, codes::kActionLock, View(action.siteContext));
      return false;
    }
  }
  if (!ui.empty() && !ParseActionUI(ui, action)) return false;

  EvaluationScope const scope(list, action.site, adviceIndex, action.originCorvaneId);
  return ProcessDistributionPeriodAndDownloads(manager, period, action, notation,
                                               manager.ComputeActionIdentifier(adviceIndex), item, false,
                                               continueWhenDiskLimited);
}

void SetupTimedConstraint(ActionManager& manager, class TestConstraint* record, std::uint64_t actionId, ActionData& action) {
  std::string const now(TimeToText(Instant::Now(), TimeZone::Local()).Content().AsStringView());
  std::string const clause = "absolute value of (now - local time \"" + now + "\") > 10 * minute";
  if (record != nullptr) record->SetConstraint(actionId, action.constraintCode, View(action.siteContext), clause);
  ActionDownloadPort* const downloads = manager.Services().downloads;
  if (downloads != nullptr) downloads->ClearFailure(actionId, action.site != nullptr ? action.site->Name() : "");
}

std::uint32_t FindSubActionAdviceListIndex(AdviceList& list, std::uint32_t groupIndex, std::uint32_t n) {
  std::uint32_t const count = list.EntryCount();
  if (groupIndex + 1 >= count) return count;
  MessageLocation const& group = list.Entry(groupIndex);
  std::uint32_t seen = 0;
  for (std::uint32_t i = groupIndex + 1; i < count; ++i) {
    MessageLocation& location = list.Entry(i);
    if (location.File() != group.File() || location.RangeStart() < group.RangeStart() ||
        location.RangeEnd() >= group.RangeEnd())
      return count;
    if (!location.Flag(kMessageLeaf)) continue;
    NotationReference const notation(location);
    std::uint16_t const kind = notation->Action().StateFlags & ActionState::kContentKind;
    bool action = (kind & kActionKind) != 0;
    if (kind == 0) {
      // Not classified yet: an action is a message the action reader takes as one.
      ActionByteRange script, description;
      CopiedUString<UTF8> subject;
      try {
        action = ParseAction(location, script, description, subject);
      } catch (...) {
        action = false;
      }
    }
    if (!action) continue;
    if (seen == n) return i;
    ++seen;
  }
  return count;
}

// ---- The re-test of cache records

ConstraintRecheckPort::Clause ManagerConstraintRecheck::EvaluateClause(std::string_view siteURL,
                                                                      std::string_view clause, std::uint64_t originId,
                                                                      std::uint32_t adviceIndex) {
  Site* const site = FindSiteOfContext(siteURL);
  if (site == nullptr) return Clause::NoSite;
  EvaluationScope const scope(m_manager.Advice(), site, adviceIndex, originId);
  GuardReceiver guard(AdviceListReceiver::context);
  return TestConstraint(guard, std::string(clause)) ? Clause::True : Clause::NotTrue;
}

bool ManagerConstraintRecheck::SiteKnown(std::string_view siteURL) { return FindSiteOfContext(siteURL) != nullptr; }

bool ManagerConstraintRecheck::ActionLockActive(std::string_view siteURL) {
  RegistrationPort const* const registration = m_manager.Services().registration;
  if (siteURL.empty()) return IsActionLockActive(registration);
  Site const* const site = FindSiteOfContext(siteURL);
  return site != nullptr && IsActionLockActive(registration, site);
}

bool ManagerConstraintRecheck::ExistsLocalLogin() {
  UILoginStatePort const* const login = InstalledUILoginState();
  return login != nullptr && login->ExistsUILocalLogin();
}

bool ManagerConstraintRecheck::ExistsRemoteLogin() {
  UILoginStatePort const* const login = InstalledUILoginState();
  return login != nullptr && login->ExistsUIRemoteLogin();
}

bool ManagerConstraintRecheck::MirrorDownloadUrlSet() { return !Options::MirrorDownloadUrl().empty(); }

Instant ManagerConstraintRecheck::ApparentServerDate() {
  RegistrationPort const* const registration = m_manager.Services().registration;
  return registration != nullptr ? registration->GetApparentServerDate() : Instant(0);
}

bool ManagerConstraintRecheck::DownloadsAvailable(std::uint64_t actionId,
                                                  std::vector<RelevantDownloadItem> const& downloads) {
  // The cache record's re-test only asks: the sources it decides are the next evaluation's.
  DownloadConfiguration configuration;
  std::vector<RelevantDownloadItem> items = downloads;
  return m_manager.DownloadsAvailable(actionId, configuration, items);
}

std::uint32_t ManagerConstraintRecheck::DownloadJobStatus(std::uint64_t actionId, std::string_view siteURL,
                                                          bool ignoreRetryWait) {
  ActionDownloadPort* const downloads = m_manager.Services().downloads;
  if (downloads == nullptr) return 1;
  Site const* const site = FindSiteOfContext(siteURL);
  std::string const name = site != nullptr ? site->Name() : std::string();
  return downloads->DownloadStatus(actionId, name, ignoreRetryWait || m_manager.NonTimerTrigger());
}

void ManagerConstraintRecheck::RefreshPeerDownloadStatus(std::uint64_t actionId) {
  KintraCachePort* const kintra = m_manager.Services().kintra;
  if (kintra != nullptr) kintra->PeerUpdateDownloadStatus(actionId);
}

bool ManagerConstraintRecheck::PendingStatus(std::uint64_t actionId, std::uint32_t& status) {
  for (PendingList::Entry const* entry = PendingList::Head(); entry != nullptr; entry = entry->next.get()) {
    if (entry->actionId != actionId) continue;
    status = entry->status;
    return true;
  }
  return false;
}

bool ManagerConstraintRecheck::IsActionSiteNamed(std::string_view name) {
  Site const* const site = Site::FindSiteWithName(name);
  return site != nullptr && site->Type().IsAction();
}

std::string ManagerConstraintRecheck::DownloadSizeLimitText() {
  std::uint32_t const limit = GetOptionValueNumeric(NumericOptionId::ZLNClient_Download_SizeLimitMB);
  return limit == 0xFFFFFFFFu ? "-1" : std::to_string(limit);
}

bool ManagerConstraintRecheck::IsPreferredRelay() { return ControlManager::The().IsPreferredRelay(); }

bool ManagerActionReadiness::EvaluateActionState(std::uint32_t adviceIndex, MessageLocation& location,
                                                 ActionGroupHeaderSet* headers, ActionData& data, bool readOnly,
                                                 RelevantActionItem* item, bool offer, bool preCache,
                                                 bool continueWhenDiskLimited) {
  return ::EvaluateActionState(m_manager, adviceIndex, location, headers, data, readOnly, item, offer, preCache,
                               continueWhenDiskLimited);
}

bool ManagerActionReadiness::EvaluateMultiActionState(std::uint32_t groupIndex, MessageLocation& location,
                                                      ActionGroupHeaderSet& headers, ActionData& data, bool readOnly,
                                                      GroupReadiness& group, RelevantActionItem* item, bool offer,
                                                      bool preCache, bool continueWhenDiskLimited) {
  unsigned short subAction = 0;
  unsigned int subIndex = 0;
  unsigned long long subId = 0;
  bool finished = false;
  bool firstRun = false;
  CopiedUString<UTF8> subject;
  bool const ready = ::EvaluateMultiActionState(m_manager, groupIndex, location, headers, data, readOnly, subAction,
                                                finished, firstRun, subIndex, subId, item, offer, preCache,
                                                continueWhenDiskLimited, subject);
  group.subActionNumber = subAction;
  group.runningIndex = subIndex;
  group.runningId = subId;
  group.groupFinished = finished;
  group.firstRun = firstRun;
  group.subject = std::string(View(subject));
  return ready;
}
