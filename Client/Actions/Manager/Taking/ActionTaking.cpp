// ActionManager::TakeAction: one relevant action, a multiple-action group or the restart an
// action asked for, turned into the running action, handed to the users or the offer list, or
// left waiting with the reason in its notation. Main thread only.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Actions/Execution/Parsing/ActionSignature.h"
#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionDownloadErrors.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Taking/ActionNotices.h"
#include "Client/Actions/Manager/Taking/TakingSupport.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/Downloads/PrefetchPlugIns.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Core/Parsing/TimeText.h"
#include "Files/FileUtilities.h"

namespace {

using namespace taking_codes;
using MacintoshPlatform::GetOptionValueBoolean;

constexpr char kGroupActionScriptDisplayString[] = "*** Group Action ***";
// The end-user group's filter, once reported satisfied, holds this long.
constexpr std::int64_t kGroupFilterLifetime = 1'800'000'000;

std::uint64_t ReadNumber(CopiedUString<UTF8> const& text) {
  std::string const digits(AsStringView(text.Ref()));
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (char const c : digits) {
    if (c < '0' || c > '9') return 0;
    // A number past the largest reads as none, never as what it wraps around to.
    if (value > (UINT64_MAX - std::uint64_t(c - '0')) / 10) return 0;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

std::string TakingText(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

}  // namespace

// The state of one TakeAction call: its arguments, the action's record and what the steps found.
class ActionTaker {
 public:
  ActionTaker(ActionManager& manager, std::uint32_t adviceIndex, bool confirmed, bool restartRetry, bool useDelay,
              std::uint32_t delaySeconds, std::uint32_t restartCommandType, RelevantActionItem* item,
              bool& removeItem, bool scriptRestart, ClientBusyTracker& busyTracker)
      : m(manager),
        index(adviceIndex),
        confirmed(confirmed),
        restartRetry(restartRetry),
        useDelay(useDelay),
        delaySeconds(delaySeconds),
        restartType(restartCommandType),
        item(item),
        removeItem(removeItem),
        scriptRestart(scriptRestart),
        busy(busyTracker),
        list(manager.Advice()),
        location(list.Entry(adviceIndex)),
        heldNotation(std::make_unique<NotationReference>(location)),
        notation(*heldNotation) {}

  bool Take();

 private:
  bool TakeKnownKind();
  bool EvaluateAndStart();
  bool Waiting();
  bool GroupFinished();
  void MarkGroupTried();
  bool Prompt(bool restartPendingForCall, bool restartNotice);
  bool RestartNow(bool restartPendingForCall);
  bool Start();
  void MarkRestartWaiting(bool restartPendingForCall);
  // The notation waits for the computer's restart (28) or shutdown.
  void MarkRestartPending(std::uint32_t type);
  void SyncNotation();
  void Log(std::string_view text) const { ::LogActionMessage(logId, text); }
  void InstallErrorAction(std::uint64_t id, std::uint32_t at, std::uint16_t errorCode, std::uint8_t state);
  void EndedByError(std::uint8_t state, std::uint16_t errorCode, std::string_view text);
  bool EmptyDownloadFolder();
  void RefuseSignature(char const* text);
  void SetReportPending() {
    if (m.m_services.reports != nullptr) m.m_services.reports->SetReportPending();
  }
  void MarkAnalyses() { MarkActionAnalysisForEvaluation(list, index, id); }
  void Queue(std::unique_ptr<UIData> notice) { m.Queue(std::move(notice)); }
  RelevantActionItem* OwnItem();
  std::string Decoded(CopiedUString<UTF8> const& text) const { return DecodeContentTextLeniently(TakingText(text), charset); }
  std::string Metadata() const { return headers != nullptr ? headers->ActionUIMetaData() : std::string(); }
  Instant EndsOn() const { return GetEndsOnTimeFromHeaderSet(headers, id); }
  TimeObject RunAtInUTC() const { return TimeObject(notation->ActionTime(), TimeZone(0)); }
  Site* MessageSite() const {
    return location.File() != nullptr ? const_cast<Site*>(AdviceList::SiteOf(*location.File())) : nullptr;
  }

  ActionManager& m;
  std::uint32_t const index;
  bool const confirmed;
  bool const restartRetry;
  bool useDelay;
  std::uint32_t const delaySeconds;
  std::uint32_t const restartType;
  RelevantActionItem* item;
  bool& removeItem;
  bool const scriptRestart;
  ClientBusyTracker& busy;
  AdviceList& list;
  MessageLocation& location;
  // Released before the message's file is given up, which releases its notations.
  std::unique_ptr<NotationReference> heldNotation;
  NotationReference& notation;

  ActionData data;
  ActionLogID logId;
  std::uint64_t id = 0;
  bool groupLeader = false;
  ActionGroupHeaderSet* headers = nullptr;
  GroupReadiness group;
  std::uint32_t runningIndex = 0;
  std::uint64_t runningId = 0;
  bool offer = false;
  // The downloads are fetched ahead of the constraints, and a disk-limited job then lets the
  // action go on.
  bool preCache = false;
  bool continueWhenDiskLimited = false;
  bool loggedIn = false;
  std::string charset;
  std::uint64_t contentId = 0;
  std::optional<VerifiedForExecution> verified;
};

bool ActionManager::TakeAction(std::uint32_t adviceIndex, bool, bool confirmed, bool restartRetry, bool useDelay,
                               std::uint32_t delaySeconds, std::uint32_t restartCommandType, RelevantActionItem* item,
                               bool& removeItem, bool scriptRestart, ClientBusyTracker& busyTracker) {
  removeItem = false;
  ActionTaker taker(*this, adviceIndex, confirmed, restartRetry, useDelay, delaySeconds, restartCommandType, item,
                    removeItem, scriptRestart, busyTracker);
  return taker.Take();
}

bool ActionTaker::Take() {
  m.m_currentParameterTable = data.parameters.get();
  struct ClearTable {
    ActionManager& m;
    ~ClearTable() { m.m_currentParameterTable = nullptr; }
  } const clear{m};
  id = location.Id();
  m.m_currentParameterOwner = id;
  logId = m.ComputeActionIdentifier(index);
  ActionState const& state = notation->Action();
  data.constrained = (state.StateFlags & kConstrained) != 0;
  data.constraintCode = state.Status;
  data.downloadSize = notation->ActualDownloadSize();
  try {
    return TakeKnownKind();
  } catch (MessageFileError const& error) {
    MessageFile* const file = error.File() != nullptr ? error.File() : location.File();
    std::string text = "ActionManager::TakeAction Problematic file ";
    if (file != nullptr) text += std::filesystem::path(std::string(AsStringView(file->Location().Path()))).filename().string();
    if (location.Flag(kMessageLeaf)) text += " corvane " + std::to_string(id);
    Log::MakeEntry(UTF8Ref(text));
    // The file's entries and notations go with it: nothing of them is touched afterwards.
    heldNotation.reset();
    if (file != nullptr) list.Problematic(*file, false);
    return false;
  }
}

bool ActionTaker::TakeKnownKind() {
  // Kind: a leaf action, or else a group's leader.
  groupLeader = !location.Flag(kMessageLeaf);
  if (groupLeader && !list.IsMultiActionGroupLeader(index)) {
    Log("Badly formed action.");
    InstallErrorAction(id, index, 0, kBadlyFormed);
    throw NonSpecificActionSyntaxError(0);
  }
  if (groupLeader || location.Flag(kMessageActionContent70)) {
    RelevantActionItem* listed = nullptr;
    try {
      listed = m.FindRelevantActionInSet(id);
      if (listed->headers == nullptr) {
        auto read = std::make_unique<ActionGroupHeaderSet>();
        try {
          ActionGroupHeaderSetMaker maker;
          maker(*read);
          ReadActionGroup(location.File()->Location(), {location.RangeStart(), location.RangeEnd()}, maker);
        } catch (MessageFileError const&) {
          throw;
        } catch (...) {
          Log("Failed reading action group headers.");
          throw;
        }
        listed->headers = std::move(read);
      }
    } catch (RelevantActionNotFound const&) {
      if (restartType == 0 || groupLeader) return false;
      listed = nullptr;
    } catch (MessageFileError const&) {
      throw;
    } catch (...) {
      Log("Badly formed action headers.");
      InstallErrorAction(id, index, 0, kBadlyFormed);
      throw NonSpecificActionSyntaxError(0);
    }
    if (listed != nullptr) {
      headers = listed->headers.get();
      if (headers->downloadDuringPrecache != 0 &&
          GetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageEnabled)) {
        preCache = true;
        continueWhenDiskLimited =
            GetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageContinueWhenDiskLimited);
      }
      Site const* const site = MessageSite();
      if (site != nullptr && site->Type().IsMailbox()) {
        Site const* const distributor =
            headers->distributor.empty() ? nullptr : Site::FindSiteWithName(headers->distributor);
        if (distributor == nullptr || !distributor->Type().IsAction()) {
          m.ResetTestConstraint(*listed, id, kUnknownDistributor);
          m.RemoveFromDownloadPendingList(id);
          ActionState& written = notation.Mutable().Action();
          written.StateFlags = std::uint16_t(written.StateFlags | kConstrained);
          written.Status = kUnknownDistributor;
          return false;
        }
      }
    }
  }
  offer = location.Flag(kMessageOffer) && (notation->Action().StateFlags & ActionState::kOfferAccepted) == 0;
  return EvaluateAndStart();
}

bool ActionTaker::EvaluateAndStart() {
  runningId = id;
  runningIndex = index;
  try {
    ActionReadinessPort* const readiness = m.m_taking.readiness;
    if (readiness == nullptr) return false;
    bool ready = false;
    if (groupLeader) {
      if (headers == nullptr) return false;
      ready = readiness->EvaluateMultiActionState(index, location, *headers, data, restartType != 0, group, item, offer,
                                                  preCache, continueWhenDiskLimited);
      runningId = group.runningId;
      runningIndex = group.runningIndex;
    } else {
      ready = readiness->EvaluateActionState(index, location, headers, data, restartType != 0, item, offer, preCache,
                                             continueWhenDiskLimited);
    }
    if (!ready) return Waiting();

    charset = ContentCharacterSet();
    contentId = ReadNumber(data.corvaneContext);
    if (offer) {
      if (m.m_taking.offers == nullptr || !m.m_taking.offers->OfferV3()) {
        std::uint32_t count = 0;
        std::uint32_t type = 0;
        std::string const ids = groupLeader ? GetSubActionIds(list, index, count, type, nullptr) : std::string();
        bool noDelay = false;
        std::uint32_t noDelaySeconds = 0;
        if (type == 0) type = IncludedRestartCommand(0, data, 0, noDelay, noDelaySeconds);
        bool found = false;
        Instant const issued = GetActionIssueDate(data, found);
        std::string page = Decoded(data.offerHtml);
        if (m.m_taking.offers != nullptr) page = m.m_taking.offers->PreprocessHTMLEscapedRelevance(page);
        Queue(std::make_unique<UIOfferData>(
            id, Decoded(data.uiName), Decoded(data.offerCategory), page, TakingText(data.uiEndUserGroup), Metadata(),
            headers != nullptr ? headers->CorvaneCorrelation() : std::string(), std::string(), data.uiRemoteConsoles == 1,
            data.offerAnnounce, groupLeader, true, false, count, ids, std::int32_t(type), issued, contentId,
            TakingText(data.siteContext), data.actionTags, EndsOn()));
        if (item != nullptr) item->held = true;
      }
      SyncNotation();
      SetReportPending();
      MarkAnalyses();
      return true;
    }
    if (data.site != nullptr && m.m_taking.files != nullptr) m.m_taking.files->AddListToKintraCache(data.site->Name(), id, data.downloads, 1);
    // The login state given with the services, else the one the UI channel installed.
    UILoginStatePort const* const login = m.m_taking.login != nullptr ? m.m_taking.login : InstalledUILoginState();
    loggedIn = login != nullptr && (login->ExistsUILocalLogin() || login->ExistsUIRemoteLogin());

    bool const restart = restartType != 0;
    ActionState const& state = notation->Action();
    bool const restartPendingForCall =
        (restart && location.Flag(kMessageMultiActionGroup) && !groupLeader) ||
        (groupLeader && (state.StateFlags & kConstrained) != 0 && state.Status == kWaitingForRestart &&
         (std::uint32_t(std::uint16_t(state.LastActiveLineNumber)) <= SubActionCount(list, index) ||
          data.postActionMessageTitle.Ref().empty()));
    bool const restartNotice =
        restartPendingForCall || (restart && (scriptRestart || data.postActionMessageTitle.Ref().empty()));
    bool const promptNeeded =
        (data.uiSettingsRead && !confirmed && !(groupLeader && !group.firstRun)) || (restart && loggedIn);
    if (promptNeeded) return Prompt(restartPendingForCall, restartNotice);
    if (restart) return RestartNow(restartPendingForCall);
    return Start();
  } catch (DownloadJobFailed const&) {
    EndedByError(kDownloadJobFailed, 0, "DownloadJobFailed");
    throw;
  } catch (DownloadJobHashMismatch const&) {
    EndedByError(kDownloadHashMismatch, 0, "DownloadJobHashMismatch");
    throw;
  } catch (DownloadConfigurationError const&) {
    EndedByError(kDownloadConfiguration, 0, "DownloadConfigurationError");
    throw;
  } catch (ExecutePrefetchPlugInInterrupted const&) {
    EndedByError(kPlugInInterrupted, 0, "PluginInterruptedError");
    throw;
  } catch (ActionSyntaxError const& error) {
    EndedByError(kBadlyFormed, error.LineNumber(), error.Message());
    throw;
  } catch (MessageFileError const&) {
    throw;
  } catch (std::exception const& error) {
    Log(std::string("Unspecified action exception: ") + error.what());
    throw;
  }
}

bool ActionTaker::Waiting() {
  if (!groupLeader || !group.groupFinished) {
    SyncNotation();
    return false;
  }
  if (group.firstRun) {
    removeItem = true;
    return false;
  }
  return GroupFinished();
}

// A group that ran to its end is not started over while it stays relevant: its retries are
// exhausted once its runs pass its retry limit (0 when its headers give none), the rule the
// evaluation applies to a group's headers. But the evaluation applies it only when it next reaches
// the group, and the pass after this one could start the group's first member again before that
// (on a loaded machine a completed group ran again at once). So the rule is applied here, as a
// single action's completion does; an offer of the newer offer mode stays open, as the evaluation
// keeps it.
void ActionTaker::MarkGroupTried() {
  if (location.Flag(kMessageOffer) && m.m_taking.offers != nullptr && m.m_taking.offers->OfferV3()) return;
  std::uint32_t const limit = headers != nullptr ? headers->retryLimit : 0;
  if (limit >= notation->Action().ActiveCount) return;
  ActionState& state = notation.Mutable().Action();
  state.StateFlags = std::uint16_t(state.StateFlags | ActionState::kRetriesExhausted);
}

bool ActionTaker::GroupFinished() {
  notation.Mutable().Action().SetGroupInactive();
  MarkGroupTried();
  list.ClearAllChildBecameApplicable(index);
  Log("ending group action (completed)");
  std::uint32_t type = 0;
  std::uint32_t delay = 0;
  bool delayGiven = false;
  bool restartTaken = false;
  if (headers != nullptr && GetRestartTypeAndDelay(headers->postActionShutdown, type, delay, delayGiven)) {
    std::uint32_t at = index;
    m.FindActionLocation(id, at);
    m.m_currentParameterTable = nullptr;
    MarkRestartPending(type);
    bool dropped = false;
    m.TakeAction(at, false, false, false, delayGiven, delay, type, nullptr, dropped, false, busy);
    restartTaken = true;
  }
  if (location.Flag(kMessageOffer) && m.m_taking.reports != nullptr) {
    std::uint32_t count = 0;
    m.m_taking.reports->ResampleOneActionAnalysis(true, index, false, count);
  }
  m.SendCompletionMessage(id);
  if (!restartTaken) SyncNotation();
  return false;
}

RelevantActionItem* ActionTaker::OwnItem() {
  if (item != nullptr) return item;
  try {
    return m.FindRelevantActionInSet(id);
  } catch (RelevantActionNotFound const&) {
    return nullptr;
  }
}

void ActionTaker::RefuseSignature(char const* text) {
  SetReportPending();
  MarkAnalyses();
  Log(text);
  ActionState& state = notation.Mutable().Action();
  state.StateFlags = std::uint16_t(state.StateFlags | kConstrained);
  state.Status = kSignatureRefused;
  state.LastActiveLineNumber = 0;
}

bool ActionTaker::EmptyDownloadFolder() {
  if (data.site == nullptr) return true;
  try {
    StoragePath::DeleteIfEqualToOrBelowDataLocation(data.site->DownloadFolder());
    return true;
  } catch (...) {
    Log("Cannot empty _Download directory");
    SetNotationConstraint(location, kDownloadFolder);
    if (groupLeader && runningIndex != index && runningIndex < list.EntryCount())
      SetNotationConstraint(list.Entry(runningIndex), kDownloadFolder);
    return false;
  }
}

bool ActionTaker::Prompt(bool restartPendingForCall, bool restartNotice) {
  bool const restart = restartType != 0;
  std::string text;
  std::string title;
  bool firstOption = false;
  bool secondOption = false;
  std::uint32_t postpone = 0;
  std::uint32_t wait = 0;
  if (!restart) {
    RelevantActionItem* const own = OwnItem();
    if (own == nullptr || !own->signatureVerified) {
      CopiedUString<UTF8> signer;
      if (location.File() == nullptr || !VerifyActionFileSignature(location.File()->Location(), MessageSite(), signer)) {
        RefuseSignature("action failed signature verification for UI");
        return false;
      }
      Log("Action signature verified for UI");
      if (own != nullptr) own->signatureVerified = true;
    }
    text = DecodeUTF8Text(data.uiMessageText);
    title = DecodeUTF8Text(TakingText(data.uiMessageTitle));
    firstOption = data.uiFlag3;
    secondOption = data.uiFlag2;
    postpone = data.uiAllowPostponeSeconds;
    wait = data.uiAutorunSeconds;
  } else {
    text = Decoded(data.postActionMessageText);
    title = Decoded(data.postActionMessageTitle);
    firstOption = data.postActionShutdownAllowCancel == 1;
    postpone = scriptRestart ? delaySeconds : data.postActionShutdownPostponeSeconds;
    wait = delaySeconds;
  }
  SetReportPending();
  MarkAnalyses();
  if (!EmptyDownloadFolder()) return false;

  std::string const name = Decoded(data.uiName);
  std::string const preview = groupLeader ? std::string(kGroupActionScriptDisplayString) : MaskScriptPasswords(data.script);
  TimeObject deadline = RunAtInUTC();
  std::string_view const deadlineText = data.uiDeadlineToRun.Text();
  if (!deadlineText.empty()) {
    try {
      TimeZone const zone = headers != nullptr && headers->useUtc != 0 ? TimeZone(0) : TimeZone::Local();
      deadline = TextToTime(UTF8Ref(deadlineText), zone);
    } catch (...) {
    }
  }
  std::uint32_t const included = IncludedRestartCommand(restartType, data, wait, useDelay, wait);
  std::string const site = TakingText(data.siteContext);
  if (restartNotice) {
    if (groupLeader && restartPendingForCall) {
      wait = 30;
      useDelay = false;
      deadline = TimeObject();
    }
    Queue(MakeUIActionData(id, "", "", "", "", false, false, scriptRestart ? wait : 0, wait, useDelay, "", deadline,
                           true, true, true, true, restartType, included, false, true, name, "", contentId, site,
                           data.actionTags, EndsOn()));
    RelevantActionItem* held = nullptr;
    if (location.Flag(kMessageMultiActionGroup) && !groupLeader && list.IsSubAction(index)) {
      try {
        held = m.FindRelevantActionInSet(list.GetMultiActionGroupLeader(index).Id());
      } catch (RelevantActionNotFound const&) {
      }
    } else {
      held = OwnItem();
    }
    if (held != nullptr) held->held = true;
  } else {
    if (RelevantActionItem* const own = OwnItem()) own->held = true;
    if (!location.Flag(kMessageActionContent70)) {
      data.userRequirementNone = !data.uiRequireUser;
      data.userRequirementRequireUser = data.uiRequireUser;
    }
    bool const messageTexts = restart || name.empty();
    Queue(MakeUIActionData(id, messageTexts ? title : name, messageTexts ? text : Decoded(data.uiShortDescription),
                           messageTexts ? text : Decoded(data.uiConfirmationMessage), preview, firstOption,
                           secondOption, restartRetry ? 0 : postpone, wait, useDelay, TakingText(data.uiEndUserGroup),
                           restart ? TimeObject() : deadline, data.uiRequestSave == 1, data.uiRemoteConsoles == 1,
                           data.userRequirementNone, data.userRequirementRequireUser, restartType, included, false,
                           false, restart ? name : std::string(), Metadata(), contentId, site, data.actionTags,
                           EndsOn()));
  }
  if (restartPendingForCall || restart) MarkRestartWaiting(restartPendingForCall);
  return true;
}

void ActionTaker::MarkRestartWaiting(bool restartPendingForCall) {
  SetNotationConstraint(location, kWaitingForRestart);
  ::SetGlobalRestartPending();
  if (restartPendingForCall) {
    if (!groupLeader && list.IsSubAction(index))
      SetNotationConstraint(list.GetMultiActionGroupLeader(index), kWaitingForRestart);
  } else if (groupLeader && runningIndex != index && runningIndex < list.EntryCount()) {
    SetNotationConstraint(list.Entry(runningIndex), kWaitingForRestart);
  }
}

bool ActionTaker::RestartNow(bool restartPendingForCall) {
  if (m.m_taking.reports != nullptr) m.m_taking.reports->ForceReport();
  MarkAnalyses();
  m.m_restart.actionId = id;
  m.m_restart.commandType = restartType;
  m.m_restart.force = useDelay;
  m.m_restart.lastAttempt = Instant(0);
  m.SetRestartOnlyState(true);
  MarkRestartWaiting(restartPendingForCall);
  MarkRestartPending(restartType);
  return true;
}

void ActionTaker::MarkRestartPending(std::uint32_t type) {
  ActionState& state = notation.Mutable().Action();
  state.StateFlags = std::uint16_t(state.StateFlags | kRestartPending);
  if (type == ActionShellParser::CmdRestart)
    state.StateFlags = std::uint16_t(state.StateFlags | kRestartIsRestart);
  else
    state.StateFlags = std::uint16_t(state.StateFlags & ~kRestartIsRestart);
  // A pending restart has no run-at time.
  notation.Mutable().SetActionTime(Instant(0));
}

bool ActionTaker::Start() {
  // The signature is checked again for the run itself, whatever an earlier check found.
  Site* const messageSite = MessageSite();
  if (location.File() != nullptr) verified = VerifyActionFileForExecution(location.File()->Location(), messageSite);
  if (!verified) {
    RefuseSignature("action failed signature verification for Execution");
    return false;
  }
  Log("Action signature verified for Execution");
  if (item != nullptr) item->signatureVerified = true;

  if (item != nullptr && data.userRequirementRequireUser && !data.uiEndUserGroup.Ref().empty()) {
    std::int64_t const age = (m.Now() - item->groupFilterTime).Microseconds();
    if (!item->groupFilterSatisfied || std::llabs(age) >= kGroupFilterLifetime) {
      item->held = true;
      item->groupFilterSatisfied = false;
      Queue(MakeUIActionData(id, "", "", "", "", false, false, 0, 0, false, TakingText(data.uiEndUserGroup), RunAtInUTC(),
                             false, data.uiRemoteConsoles == 1, data.userRequirementNone,
                             data.userRequirementRequireUser, 0, 0, true, false, "", Metadata(), contentId,
                             TakingText(data.siteContext), data.actionTags, EndsOn()));
      return false;
    }
  }

  std::uint32_t afterType = 0;
  std::uint32_t afterDelay = 0;
  bool afterDelayGiven = false;
  bool declared = false;
  if (!groupLeader && !data.postActionShutdown.Text().empty()) {
    declared = true;
    GetRestartTypeAndDelay(data.postActionShutdown.Text(), afterType, afterDelay, afterDelayGiven);
  }

  std::string const siteName = data.site != nullptr ? data.site->Name() : std::string();
  if (data.contentType == ActiveAction::ActionScriptType() && item != nullptr && !item->reparseDownloads &&
      item->hasDownloadLines) {
    if (!EmptyDownloadFolder()) return false;
    if (m.m_taking.files == nullptr || data.site == nullptr ||
        !m.m_taking.files->MoveFiles(runningId, siteName, data.site->DownloadFolder())) {
      Log("MoveFiles before running action failed");
      if (m.m_services.downloads != nullptr) m.m_services.downloads->Cancel(runningId, siteName);
      throw DownloadJobFailed();
    }
  } else if (data.site != nullptr) {
    ForceDirectoryExistence(data.site->DownloadFolder(), DirectoryCreatingInfo(0777));
  }
  data.parameters->RemovePreDownloadEntries();

  if (runningId == id) {
    Log("starting action");
  } else {
    if (group.firstRun) Log("starting group action");
    ::LogActionMessage(m.ComputeActionIdentifier(runningIndex), "starting sub action");
  }

  Instant const issued = HistoryIssueDate(data, m.Now());
  std::string displayName = DecodeContentText(TakingText(data.uiName), charset);
  if (displayName.empty()) displayName = DecodeContentText(TakingText(data.uiMessageTitle), charset);
  std::string const fullName = group.subject.empty() ? displayName : displayName + " - " + group.subject;
  std::string issuer = DecodeContentText(TakingText(data.issuerName), charset);
  if (issuer.empty()) issuer = TakingText(verified->SignerName());
  bool const progress = data.uiSettingsRead || location.Flag(kMessageOffer) || !data.uiProgressTitle.Ref().empty() ||
                        !data.uiProgressText.Ref().empty();
  std::string subIds;
  if (groupLeader && group.firstRun) {
    std::uint32_t count = 0;
    std::uint32_t type = 0;
    subIds = GetSubActionIds(list, index, count, type, nullptr);
  }
  bool const offerV3 = m.m_taking.offers != nullptr && m.m_taking.offers->OfferV3();
  std::string const metadata = headers != nullptr && offerV3 ? headers->ActionUIMetaData() : std::string();
  CreateActionHistoryEntry(m.History(), location, data, logId, runningId, groupLeader, group.firstRun, progress, issued,
                           issuer, displayName, subIds, fullName, metadata);
  ActionState const& counts = notation->Action();
  auto const total = std::uint16_t(counts.FirstActiveCount + (counts.ActiveCount == 0 ? 1 : 0));
  bool const offerFlag = location.Flag(kMessageOffer);
  Instant const lastChange = notation->DateChanged();
  if (groupLeader && group.firstRun)
    Queue(std::make_unique<UIActionStartActionProgressData>(id, total, offerFlag, issuer, issued, lastChange,
                                                            displayName, subIds, data.trivial, progress, true));
  Queue(std::make_unique<UIActionStartActionProgressData>(runningId, total, offerFlag, issuer, issued, lastChange,
                                                          fullName, std::string(), data.trivial, progress, false));
  if (ActionHistoryIO* const history = m.History()) {
    try {
      ActionHistoryDetails details;
      if (history->ReadActionHistoryDetails(runningId, total, details) && !details.UserName.Ref().empty())
        data.parameters->Add(UTF8Ref("\"action end user name\" = \"" + TakingText(details.UserName) + "\""), false);
    } catch (...) {
    }
  }

  {
    ActionState& state = notation.Mutable().Action();
    if ((state.StateFlags & kNotYetStarted) != 0) state.StateFlags = std::uint16_t(state.StateFlags & ~kNotYetStarted);
  }
  if (groupLeader && group.firstRun) list.ClearAllChildFailedValid(index);
  m.m_desiredFipsModeAtStart = GetDesiredFipsMode();
  m.m_winningFipsConfigurationAtStart = int(GetWinningFIPSConfiguration());
  m.m_activeAction = std::make_unique<ActiveAction>(
      *verified, runningId, runningIndex, data.script.empty() ? UTF8Ref("") : UTF8Ref(data.script), data.contentType,
      data.site, data.originCorvaneId, std::move(data.parameters), data.downloadConfiguration,
      ActionShellParser::CommandType(afterType), afterDelayGiven, afterDelay, declared, data.downloads,
      m.m_taking.context);
  m.m_currentParameterTable = nullptr;
  busy.SetRunningAction(runningId);
  if (m.m_taking.evaluation != nullptr) m.m_taking.evaluation->GoNormal();
  if (groupLeader) UpdateGroupActive(group.firstRun, notation, location, group.subActionNumber);
  if (m.m_services.control != nullptr) m.m_services.control->SaveChangedSites();

  if (loggedIn && (!data.uiProgressTitle.Ref().empty() || !data.uiProgressText.Ref().empty())) {
    m.SetCompletionStrings(index, id, TakingText(data.uiProgressTitle), TakingText(data.uiProgressText), charset);
    Queue(std::make_unique<UIMessageData>(id, Decoded(data.uiProgressTitle), Decoded(data.uiProgressText), 0, false,
                                          TakingText(data.uiEndUserGroup), data.uiRemoteConsoles == 1, std::string()));
  } else if (offerFlag) {
    m.SetCompletionStrings(index, id, TakingText(data.uiName), TakingText(data.uiName), charset);
  }

  SyncNotation();
  ++m.m_createDeleteCount;
  if (ActionTakingEvaluationPort* const evaluation = m.m_taking.evaluation;
      evaluation != nullptr && !evaluation->GetProcessingAction()) {
    evaluation->UpdateProcessingAction();
    evaluation->RestartNormal();
  }
  return true;
}

void ActionTaker::SyncNotation() {
  ActionState const& state = notation->Action();
  bool const constrained = (state.StateFlags & kConstrained) != 0;
  if (constrained == data.constrained && state.Status == data.constraintCode) return;
  if (groupLeader && data.constrained && state.Status == 0 && data.constraintCode != 5) {
    auto const counter = std::uint32_t(std::uint16_t(state.LastActiveLineNumber));
    std::uint32_t const first = counter == 0 ? 0 : counter - 1;
    for (std::uint32_t number = first;; ++number) {
      std::uint32_t const at = FindSubActionAdviceListIndex(list, index, number);
      if (at >= list.EntryCount()) break;
      NotationReference member(list.Entry(at));
      if (member->Action().Status == kMemberOfHeldGroup) continue;
      ActionState& written = member.Mutable().Action();
      written.StateFlags = std::uint16_t(written.StateFlags | kConstrained);
      written.Status = kMemberOfHeldGroup;
    }
  }
  ActionState& written = notation.Mutable().Action();
  written.StateFlags = data.constrained ? std::uint16_t(written.StateFlags | kConstrained)
                                        : std::uint16_t(written.StateFlags & ~kConstrained);
  written.Status = data.constraintCode;
}

void ActionTaker::InstallErrorAction(std::uint64_t actionId, std::uint32_t at, std::uint16_t errorCode,
                                     std::uint8_t state) {
  m.m_activeAction = std::make_unique<ActiveAction>(actionId, at, errorCode, state);
}

void ActionTaker::EndedByError(std::uint8_t state, std::uint16_t errorCode, std::string_view text) {
  InstallErrorAction(runningId, runningIndex, errorCode, state);
  if (groupLeader) UpdateGroupActive(group.firstRun, notation, location, group.subActionNumber);
  Log(text);
}
