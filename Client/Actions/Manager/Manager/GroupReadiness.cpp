// Whether the next sub-action of a multiple-action group may start now: the group's pre-cache
// pass over its members' downloads, its constraints on the first run, the action lock, and the
// walk over the sub-actions from the stored position.

#include <algorithm>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Manager/ReadinessSupport.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Downloads/DownloadCachePort.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupConstraints.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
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
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/Store/Site.h"
#include "Formats/MIME/StructuredFields.h"

using namespace readiness_detail;
using MacintoshPlatform::GetOptionValueBoolean;
using MacintoshPlatform::GetOptionValueNumeric;
namespace codes = constraint_codes;

namespace {

Site* SiteOfFile(MessageLocation const& location) {
  return location.File() != nullptr ? const_cast<Site*>(AdviceList::SiteOf(*location.File())) : nullptr;
}

std::uint16_t SubActionPosition(NotationReference const& notation) { return notation->Action().ActiveLineNumber; }

std::uint16_t LastFinished(NotationReference const& notation) {
  return static_cast<std::uint16_t>(notation->Action().LastActiveLineNumber);
}

// Where a later run of the group goes on: the sub-action to continue with, plus one. The walk
// stores that position when it finds a sub-action; taking the sub-action sets the group's
// counter to its number plus one and its completion raises the counter past it, while the
// group's activation clears the stored position. So the further of the two is where the group
// stands: the position alone would send the walk back to a finished sub-action, and the group
// would never get past its first one.
// (A counter of 0xFFFF is an activation's mark before its first sub-action is counted.)
std::uint32_t ResumePosition(NotationReference const& notation) {
  std::uint16_t const counter = LastFinished(notation);
  return std::max<std::uint32_t>(SubActionPosition(notation), counter == 0xFFFF ? 0u : counter);
}

void StorePosition(NotationReference& notation, std::uint32_t position) {
  if (SubActionPosition(notation) == position) return;
  notation.Mutable().Action().ActiveLineNumber = static_cast<std::uint16_t>(position);
}

// The group data's constraint state written into a sub-action's notation when it differs.
void CopyStateToNotation(ActionData const& action, MessageLocation& location) {
  NotationReference notation(location);
  ActionState const& state = notation->Action();
  std::uint16_t const flags = action.constrained ? std::uint16_t(state.StateFlags | ActionState::kWaiting)
                                                 : std::uint16_t(state.StateFlags & ~ActionState::kWaiting);
  std::uint8_t const code = action.constrained ? action.constraintCode : 0;
  if (flags == state.StateFlags && code == state.Status) return;
  ActionState& written = notation.Mutable().Action();
  written.StateFlags = flags;
  written.Status = code;
}

void MarkActivationFailed(MessageLocation& location) {
  NotationReference notation(location);
  ActionState const& state = notation->Action();
  if ((state.StateFlags & ActionState::kWaiting) != 0 && state.Status == codes::kActivation) return;
  ActionState& written = notation.Mutable().Action();
  written.StateFlags |= ActionState::kWaiting;
  written.Status = codes::kActivation;
}

void CopyUserRequirement(ActionGroupHeaderSet const& headers, ActionData& action) {
  if (headers.activeUserRequirement.empty()) {
    action.userRequirementNone = true;
    action.userRequirementRequireUser = false;
  } else {
    action.userRequirementNone = headers.activeUserRequirement == "None";
    action.userRequirementRequireUser = headers.activeUserRequirement == "RequireUser";
  }
}

void CopyShutdownAndPostAction(ActionGroupHeaderSet const& headers, ActionData& action) {
  SetRaw(action.postActionShutdown, headers.postActionShutdown);
  action.postActionShutdownAllowCancel = headers.shutdownAllowCancel;
  action.postActionShutdownPostponeSeconds = headers.shutdownPostponeSeconds;
  action.postActionMessageTitle = Copy(headers.postActionMessageTitle);
  action.postActionMessageText = Copy(headers.postActionMessageText);
}

void CopyReadOnlyHeaders(ActionGroupHeaderSet const& headers, ActionData& action) {
  CopyShutdownAndPostAction(headers, action);
  action.uiName = Copy(headers.uiName);
  action.distributor = Copy(headers.distributor);
  action.issuerName = Copy(headers.issuerName);
  SetRaw(action.uiDeadlineToRun, headers.deadlineToRun);
  action.uiShortDescription = Copy(headers.shortDescription);
  action.uiRequestSave = headers.requestSave;
  action.uiRemoteConsoles = headers.remoteConsoles;
  action.trivial = headers.trivialAction == 1;
  CopyUserRequirement(headers, action);
  action.actionTags = headers.tags;
}

// The parts of a member's record the group's data takes over.
void TakeMember(ActionData& member, ActionData& action) {
  action.corvaneContext = member.corvaneContext;
  action.siteContext = member.siteContext;
  action.bodyRange = member.bodyRange;
  action.contentType = member.contentType;
  action.parameters = std::move(member.parameters);
}

}  // namespace

bool ResampleRelevance(ActionManager& manager, MessageLocation& location, std::uint32_t index,
                       std::uint64_t const& actionId, bool& notRelevant) {
  std::string const timed = IdText(actionId);
  ClientContentEvaluationTimer const timer("Evaluate SubAction State", timed);
  AdviceList& list = manager.Advice();
  try {
    RelevantMessage record(list, index, location);
    if (record.contentType == MIMEType::multipartRelated) {
      list.UpdateRelevance(location, index, record.result, record.beenTargeted, record.failed, record.expired,
                           record.applicable, record.becameApplicable, false);
      if (location.Flag(kMessageRelevant)) return true;
      notRelevant = true;
      return false;
    }
    manager.RemoveFromDownloadPendingList(actionId);
    if (record.contentType == MIMEType::ApplicationType(ConstData(std::string_view("x-zelnor-itclient-analysis")))) {
      notRelevant = true;
      return false;
    }
  } catch (MessageFileError const&) {
    manager.RemoveFromDownloadPendingList(actionId);
    throw;
  }
  throw NonSpecificActionSyntaxError(0);
}

bool EvaluateSubActionState(ActionManager& manager, bool firstRun, std::uint32_t subIndex, std::uint32_t groupIndex,
                            MessageLocation& subLocation, ActionData& action, bool& notReady, bool& activationFailed,
                            std::uint32_t periodMinutes, ActionGroupHeaderSet& headers,
                            GroupActivationConstraint* activation, RelevantActionItem* item,
                            CopiedUString<UTF8>& subject, bool continueWhenDiskLimited) {
  AdviceList& list = manager.Advice();
  std::uint64_t const subId = subLocation.Id();
  notReady = false;
  if (!ResampleRelevance(manager, subLocation, subIndex, subId, notReady)) return false;
  ActionByteRange range{0, 0};
  ActionByteRange description{0, 0};
  CallParseAction(subLocation, range, description, subId, item, subject);

  ActionData member;
  std::string activateWhenText;
  {
    std::string const timed = IdText(subId);
      ClientContentEvaluationTimer const timer("SubAction Constraints", timed);
    EvaluationScope const scope(list, SiteOfFile(subLocation), subIndex, 0);
    SavedConstraintState saved(action);
    action.constrained = false;
    action.constraintCode = 0;
    try {
      ReadFields(subLocation, range, member, false, &activateWhenText);
    } catch (...) {
      saved.Restore();
      manager.RemoveFromDownloadPendingList(subId);
      throw;
    }
  }
  std::uint32_t const offset = subIndex - groupIndex;
  if (member.constrained && member.constraintCode == codes::kActivation) {
    notReady = true;
    activationFailed = true;
    if (activation != nullptr)
      activation->AddSubAction(OriginOf(member.corvaneContext), offset, View(member.siteContext), activateWhenText);
    return false;
  }
  if (subLocation.Flag(kMessageActionContent70)) {
    EvaluationScope const scope(list, FindSiteOfContext(View(member.siteContext)), subIndex,
                                OriginOf(member.corvaneContext));
    GuardReceiver guard(AdviceListReceiver::context);
    ConstraintReason reason;
    if (!TestActivationConstraint(guard, headers, reason)) {
      notReady = true;
      activationFailed = true;
      if (activation != nullptr)
        activation->AddSubAction(OriginOf(member.corvaneContext), offset, View(member.siteContext),
                                 headers.activationConstraint);
      return false;
    }
  }
  PrepareParameters(member, item, subLocation);
  TakeMember(member, action);
  if (action.postActionShutdown.Text().empty())
    SetRaw(action.postActionShutdown, std::string(member.postActionShutdown.Text()));
  if (action.postActionShutdownAllowCancel == 0)
    action.postActionShutdownAllowCancel = member.postActionShutdownAllowCancel;
  if (action.postActionShutdownPostponeSeconds == 0)
    action.postActionShutdownPostponeSeconds = member.postActionShutdownPostponeSeconds;
  if (View(action.postActionMessageTitle).empty()) action.postActionMessageTitle = member.postActionMessageTitle;
  if (View(action.postActionMessageText).empty()) action.postActionMessageText = member.postActionMessageText;

  Site* site = FindSiteOfContext(View(action.siteContext));
  std::uint64_t origin = 0;
  if (!ConstDataToUint64(ConstData(View(action.corvaneContext)), origin)) {
    manager.RemoveFromDownloadPendingList(subId);
    throw NonSpecificActionSyntaxError(0);
  }
  if (site == nullptr) site = manager.GetActionSite();
  if (site == nullptr) {
    manager.RemoveFromDownloadPendingList(subId);
    action.SetConstraintState(codes::kNoSite);
    return false;
  }
  action.site = site;
  action.originCorvaneId = origin;
  NotationReference notation(subLocation);
  action.downloadSize = notation->ActualDownloadSize();
  std::uint16_t const flags = notation->Action().StateFlags;
  if ((flags & ActionState::kRestartPending) != 0 || (firstRun && (flags & ActionState::kLoginPending) != 0)) {
    action.SetConstraintState((flags & ActionState::kRestartPending) != 0 ? codes::kWaitingForRestart
                                                                          : codes::kWaitingForLogin);
    manager.RemoveFromDownloadPendingList(subId);
    return false;
  }
  if (action.bodyRange.second <= action.bodyRange.first) {
    manager.RemoveFromDownloadPendingList(subId);
    notReady = true;
    return false;
  }
  if (!ReadScript(subLocation, range.first + action.bodyRange.first, range.first + action.bodyRange.second, action,
                  subIndex, item, "EvaluateSubActionState"))
    return false;
  if (!IsScriptType(action.contentType)) {
    action.SetConstraintState(codes::kNotAScript);
    throw NonSpecificActionSyntaxError(0);
  }
  std::string const ui(action.actionUI1.Text());
  if (!ui.empty() && !ParseActionUI(ui, action)) return false;
  EvaluationScope const scope(list, site, subIndex, origin);
  return ProcessDistributionPeriodAndDownloads(manager, periodMinutes, action, notation,
                                               manager.ComputeActionIdentifier(subIndex), item, false,
                                               continueWhenDiskLimited);
}

bool EvaluateMultiActionState(ActionManager& manager, std::uint32_t groupIndex, MessageLocation& location,
                              ActionGroupHeaderSet& headers, ActionData& action, bool readOnly,
                              unsigned short& subAction, bool& groupFinished, bool& firstRun,
                              unsigned int& subActionIndex, unsigned long long& subActionId, RelevantActionItem* item,
                              bool offerPending, bool preCache, bool continueWhenDiskLimited,
                              CopiedUString<UTF8>& subject) {
  AdviceList& list = manager.Advice();
  std::uint32_t const count = list.EntryCount();
  std::uint64_t const id = location.Id();
  NotationReference notation(location);
  if (!readOnly) {
    std::string const timed = IdText(id);
      ClientContentEvaluationTimer const timer("Evaluate Multi Action State", timed);
    if (!ReevaluateRelevance(manager, groupIndex, location, MIMEType::multipartDigest, false)) return false;
  }
  SavedConstraintState const saved(action);
  action.constrained = false;
  action.constraintCode = 0;
  std::uint16_t const lastFinished = LastFinished(notation);
  Site* const groupSite = SiteOfFile(location);

  // The members' downloads fetched ahead of their turns.
  if (preCache && !readOnly && lastFinished == 0 && (item == nullptr || !item->preCacheComplete)) {
    std::uint32_t const start = item != nullptr ? item->preCachePosition : 0;
    for (std::uint32_t n = start;; ++n) {
      std::uint32_t const sub = FindSubActionAdviceListIndex(list, groupIndex, n);
      if (sub >= count) break;
      subActionIndex = sub + 1;
      MessageLocation& member = list.Entry(sub);
      if (!member.Flag(kMessageRelevant)) continue;
      ActionData memberData;
      ActionByteRange range{0, 0};
      ActionByteRange description{0, 0};
      try {
        CallParseAction(member, range, description, member.Id(), nullptr, memberData.uiMessageTitle);
        EvaluationScope const scope(list, SiteOfFile(member), sub, 0);
        ReadFields(member, range, memberData, false, nullptr);
      } catch (...) {
        subActionIndex = sub;
        manager.RemoveFromDownloadPendingList(member.Id());
        throw;
      }
      TakeMember(memberData, action);
      action.site = FindSiteOfContext(View(action.siteContext));
      bool const fetched = ProcessDownloadPrefetch(manager, sub, member, action, item, range,
                                                   headers.distributionPeriod, preCache, continueWhenDiskLimited);
      if (fetched) {
        action.SetConstraintState(codes::kDependency);
        if (continueWhenDiskLimited && item != nullptr && (item->hasDownloadLines || item->downloadListNotEmpty) &&
            std::find(item->memberActionIds.begin(), item->memberActionIds.end(), member.Id()) ==
                item->memberActionIds.end())
          item->memberActionIds.push_back(member.Id());
        DownloadCachePort* const cache = manager.Services().downloadCache;
        if (cache != nullptr && action.site != nullptr)
          cache->AddListToKintraCache(action.site->Name(), member.Id(), action.downloads, preCache ? 1 : 0);
        if (continueWhenDiskLimited)
          manager.LogRemovedFiles(groupIndex, action.site != nullptr ? action.site->Name() : std::string());
      }
      CopyStateToNotation(action, member);
      if (!fetched) {
        if (item != nullptr) item->preCachePosition = static_cast<std::uint16_t>(n);
        return false;
      }
    }
    if (!continueWhenDiskLimited && start != 0) {
      if (item != nullptr) item->preCachePosition = 0;
      return false;
    }
  }
  if (item != nullptr && continueWhenDiskLimited) item->preCacheComplete = true;

  bool const presentAfterAll =
      GetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_PresentOfferAfterAllConstraints);
  if (!((offerPending && !presentAfterAll) || readOnly || lastFinished != 0)) {
    std::uint16_t const flags = notation->Action().StateFlags;
    for (auto const& [bit, code] : {std::pair{ActionState::kRestartPending, codes::kWaitingForRestart},
                                    std::pair{ActionState::kLoginPending, codes::kWaitingForLogin}}) {
      if ((flags & bit) == 0) continue;
      action.SetConstraintState(code);
      if (item != nullptr) {
        item->constraint.Reset();
        item->constraint.actionId = id;
        item->constraint.code = code;
      }
      return false;
    }
    std::string const timed = IdText(id);
      ClientContentEvaluationTimer const timer("Evaluate Multi Action Constraints", timed);
    EvaluationScope const scope(list, groupSite, groupIndex, 0);
    std::string const siteText = groupSite != nullptr ? std::string(AsStringView(groupSite->GetURL().UText())) : "";
    if (!RunConstraintSequence(manager, location, headers, action, item, id, siteText, true)) return false;
  }

  if (readOnly) {
    CopyReadOnlyHeaders(headers, action);
    return true;
  }

  std::uint32_t const position = ResumePosition(notation);
  std::string const& exempt = headers.lockingExempt;
  if (!exempt.empty() && exempt != "1" && IsActionLockActive(manager.Services().registration)) {
    std::uint32_t const saved = position > 0 ? position - 1u : 0u;
    if (lastFinished == 0 || FindSubActionAdviceListIndex(list, groupIndex, saved) < count) {
      action.SetConstraintState(codes::kActionLock);
      if (item != nullptr) {
        item->constraint.Reset();
        item->constraint.actionId = id;
        item->constraint.code = codes::kActionLock;
      }
    } else {
      groupFinished = true;
      StorePosition(notation, position);
    }
    return false;
  }

  if (offerPending) {
    action.uiName = Copy(headers.uiName);
    action.distributor = Copy(headers.distributor);
    action.issuerName = Copy(headers.issuerName);
    action.offerAnnounce = true;
    action.offerCategory = Copy(headers.offerCategory);
    action.offerHtml = Copy(headers.offerHtml);
    action.uiEndUserGroup = Copy(headers.endUserGroup);
    action.uiRemoteConsoles = headers.remoteConsoles;
    SetRaw(action.postActionShutdown, headers.postActionShutdown);
    if (!headers.messageTitle.empty()) subject = Copy(headers.messageTitle);
    std::string const ui(action.actionUI1.Text());
    if (!ui.empty()) ParseActionUI(ui, action);
    action.SetConstraintState(codes::kOfferReady);
    return true;
  }

  firstRun = lastFinished == 0;
  action.uiProgressTitle = Copy(headers.progressTitle);
  action.uiProgressText = Copy(headers.progressText);
  SetRaw(action.actionUI1, headers.ui1);
  action.uiSettingsRead = false;
  if (firstRun) {
    action.uiConfirmationMessage = Copy(headers.confirmationMessage);
    action.uiMessageText = headers.messageText;
    action.uiAllowPostponeSeconds = headers.allowPostponeSeconds;
    action.uiAutorunSeconds = headers.autorunSeconds;
    action.uiEndUserGroup = Copy(headers.endUserGroup);
    SetRaw(action.uiDeadlineToRun, headers.deadlineToRun);
    action.uiRequestSave = headers.requestSave;
  }
  action.uiShortDescription = Copy(headers.shortDescription);
  if (!headers.messageTitle.empty()) subject = Copy(headers.messageTitle);
  action.uiName = Copy(headers.uiName);
  action.distributor = Copy(headers.distributor);
  action.issuerName = Copy(headers.issuerName);
  CopyShutdownAndPostAction(headers, action);
  action.uiRemoteConsoles = headers.remoteConsoles;
  CopyUserRequirement(headers, action);
  action.trivial = headers.trivialAction == 1;
  action.actionTags = headers.tags;

  std::uint32_t n = firstRun ? 0 : (position > 0 ? position - 1u : 0u);
  subAction = static_cast<unsigned short>(n);
  auto activation = std::make_unique<GroupActivationConstraint>();
  bool anyActivationFailed = false;
  for (;; ++n) {
    std::uint32_t const sub = FindSubActionAdviceListIndex(list, groupIndex, n);
    if (sub >= count) break;
    subAction = static_cast<unsigned short>(n);
    subActionIndex = sub;
    MessageLocation& member = list.Entry(sub);
    subActionId = member.Id();
    bool notReady = false;
    bool activationFailed = false;
    bool const ready = EvaluateSubActionState(manager, firstRun, sub, groupIndex, member, action, notReady,
                                              activationFailed, firstRun ? headers.distributionPeriod : 0, headers,
                                              activation.get(), item, subject, false);
    if (ready) {
      if (n >= SubActionPosition(notation)) StorePosition(notation, n + 1);
      if (continueWhenDiskLimited && firstRun)
        manager.LogRemovedFiles(groupIndex, action.site != nullptr ? action.site->Name() : std::string());
      return true;
    }
    if (notReady) {
      if (activationFailed) {
        MarkActivationFailed(member);
        anyActivationFailed = true;
      }
      continue;
    }
    CopyStateToNotation(action, member);
    StorePosition(notation, n + 1);
    return false;
  }
  if (anyActivationFailed && firstRun) {
    action.SetConstraintState(codes::kActivation);
    if (item != nullptr && !activation->tooMany) {
      item->constraint.Reset();
      item->constraint.actionId = id;
      item->constraint.code = codes::kActivation;
      item->constraint.groupActivation = std::move(activation);
    }
  } else {
    groupFinished = true;
    if (!firstRun) StorePosition(notation, n + 1);
  }
  return false;
}
