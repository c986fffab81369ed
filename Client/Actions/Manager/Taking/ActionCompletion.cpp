// The end of an action's life: ActionManager::ProcessActionCompletion after its script stopped
// (or, after the agent restarted, from the persisted outcome), the preliminary history of an
// action a user accepted, the state update after a run, and the completion notice. Main thread.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Taking/TakingSupport.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileName.h"
#include "Network/URL/URL.h"

namespace {

using Options = MacintoshPlatform::OptionsManager;

// The persisted reason of a run whose end the next start completes (as a stop leaves it).
constexpr std::uint8_t kCompletedAtNextStart = 233;

std::string CompletionText(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

bool ReadDecimal(std::string const& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t read = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t const next = read * 10 + std::uint64_t(c - '0');
    if (next / 10 != read) return false;
    read = next;
  }
  value = read;
  return true;
}

char LowerHex(char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; }

// The file at the path is a regular file, reached without a link, whose bytes hash to the value
// (hex, either case) under the named algorithm.
bool IsRegularFileWithHash(std::string const& path, std::string const& algorithm, std::string const& value) {
  evp_md_st const* digest = nullptr;
  try {
    digest = GetEVP_MD(std::string_view(algorithm));
  } catch (...) {
    return false;
  }
  if (digest == nullptr || value.empty()) return false;
  int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  EVP_MD_CTX* const context = ok ? EVP_MD_CTX_new() : nullptr;
  ok = context != nullptr && EVP_DigestInit_ex(context, digest, nullptr) == 1;
  unsigned char buffer[65536];
  while (ok) {
    ssize_t const read = ::read(fd, buffer, sizeof buffer);
    if (read < 0) ok = false;
    if (read <= 0) break;
    ok = EVP_DigestUpdate(context, buffer, std::size_t(read)) == 1;
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context, hash, &length) == 1;
  if (context != nullptr) EVP_MD_CTX_free(context);
  ::close(fd);
  if (!ok || value.size() != std::size_t(length) * 2) return false;
  static char const digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i)
    if (LowerHex(value[2 * i]) != digits[hash[i] >> 4] || LowerHex(value[2 * i + 1]) != digits[hash[i] & 0xf])
      return false;
  return true;
}

// An action without group headers declares no retry limit: the evaluation's rule for one (the
// retries are exhausted once the runs exceed the limit, 0 when none is given) only runs for
// content with group headers, so its completion records it. The walk then drops the action
// while the bit holds, so that one whose relevance stays true after its run is not taken on
// every pass.
void MarkTriedOnce(MessageLocation& location) {
  NotationReference notation(location);
  ActionState const& state = notation->Action();
  if (state.ActiveCount == 0 || (state.StateFlags & ActionState::kRetriesExhausted) != 0) return;
  ActionState& written = notation.Mutable().Action();
  written.StateFlags = std::uint16_t(written.StateFlags | ActionState::kRetriesExhausted);
}

}  // namespace

class ActionCompleter {
 public:
  explicit ActionCompleter(ActionManager& manager) : m(manager), list(manager.Advice()) {}

  void Complete(bool clientRestarted, std::uint64_t actionId);

 private:
  bool FindAfterRestart(std::uint64_t actionId);
  void KeepDownloadedFiles();
  // The evaluation's CPU budget gets its turn, so that long lists do not starve the pass.
  void Balance() {
    if (m.m_pass != nullptr) m.m_pass->BalanceCpu();
  }
  void CommonSteps(bool clientRestarted, std::uint64_t actionId);

  ActionManager& m;
  AdviceList& list;
  std::uint32_t index = 0;
  Site* actionSite = nullptr;
  Site* originSite = nullptr;
  std::uint64_t originId = 0;
  bool failed = false;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
};

void ActionManager::ProcessActionCompletion(bool clientRestarted, std::uint64_t actionId) {
  ActionCompleter(*this).Complete(clientRestarted, actionId);
}

void ActionCompleter::Complete(bool clientRestarted, std::uint64_t actionId) {
  if (clientRestarted) {
    // Cleared first, so that a stop in the middle does not complete the action twice.
    Options::SetActiveActionId(0, 0);
    if (!FindAfterRestart(actionId)) return;
  } else {
    ActiveAction* const running = m.m_activeAction.get();
    if (running == nullptr) return;
    actionId = running->ActionId();
    index = running->AdviceIndex();
    actionSite = running->GetActionSite();
    originSite = running->GetSite();
    originId = running->GetOriginCorvaneId();
    failed = running->Failed();
    exitCode = running->ExitCode();
    exitCodeValid = running->ExitCodeValid();
    // Until the end of this run is saved, a stop of any kind (a kill included) leaves the run
    // to the next start, which completes it from this outcome: its end is neither lost nor read
    // from an older run's values.
    {
      Options::GlobalOptionWrites const together;
      Options::SetActiveActionComplete(!failed);
      Options::SetActiveActionLastWaitExitCode(exitCode, exitCodeValid);
      Options::SetActiveActionId(actionId, kCompletedAtNextStart);
    }
    KeepDownloadedFiles();
  }
  CommonSteps(clientRestarted, actionId);
}

bool ActionCompleter::FindAfterRestart(std::uint64_t actionId) {
  MessageLocation* found = nullptr;
  for (std::uint32_t at = 0; at < list.EntryCount(); ++at) {
    // After every fourth message looked at.
    if (at != 0 && at % 4 == 0) Balance();
    MessageLocation& location = list.Entry(at);
    if (!location.Flag(kMessageComplete) || location.Id() != actionId || location.File() == nullptr ||
        !AdviceList::IsActionSite(*location.File()) || !list.IsLeafOrGroupLeader(location, at))
      continue;
    found = &location;
    index = at;
    break;
  }
  if (found == nullptr) return false;
  ActionData data;
  try {
    if (!ReadActionHeader(*found, data, true)) return false;
  } catch (...) {
    return false;
  }
  Balance();
  originSite = Site::FindSite(URL(data.siteContext.Ref()));
  if (originSite == nullptr) return false;
  if (!ReadDecimal(CompletionText(data.corvaneContext), originId)) return false;
  actionSite = const_cast<Site*>(AdviceList::SiteOf(*found->File()));
  failed = !Options::GetActiveActionComplete();
  exitCode = Options::GetActiveActionLastWaitExitCode();
  exitCodeValid = Options::GetActiveActionLastWaitExitCodeValid();
  return true;
}

void ActionCompleter::KeepDownloadedFiles() {
  ActiveAction& running = *m.m_activeAction;
  Site* const site = running.GetSite();
  if (site == nullptr || m.m_taking.files == nullptr) return;
  DownloadList const& downloads = running.GetDownloadList();
  for (std::uint32_t i = 0; i < downloads.GetCount(); ++i) {
    // After every fourth entry.
    if (i != 0 && i % 4 == 0) Balance();
    try {
      DownloadFileInfo const& entry = downloads.GetDownloadFileInfo(i);
      if (!entry.Required()) continue;
      FileLocation const file = site->DownloadFolder().Child(FileName(UTF8Ref(entry.GetName())));
      // The script may have replaced or changed the file: only the bytes the entry names go to
      // the cache, which serves them under that hash.
      if (!IsRegularFileWithHash(std::string(AsStringView(file.Path())), entry.HashAlgorithm(), entry.HashValue()))
        continue;
      m.m_taking.files->AddOrTouchPostActionFile(file, entry.utility, entry.HashAlgorithm(), entry.HashValue());
    } catch (...) {
    }
  }
  if (downloads.GetCount() % 4 == 0 && downloads.GetCount() != 0) Balance();
}

void ActionCompleter::CommonSteps(bool clientRestarted, std::uint64_t actionId) {
  if (index >= list.EntryCount()) return;
  MessageLocation& location = list.Entry(index);
  ActionLogID const logId = m.ComputeActionIdentifier(index);
  Options::SetActiveActionFailedState(failed);
  if (m.m_services.reports != nullptr) m.m_services.reports->SetReportPending();
  MarkActionAnalysisForEvaluation(list, index, actionId);
  if (m.m_taking.evaluation != nullptr) m.m_taking.evaluation->ClearCaches(true);
  if (m.m_services.control != nullptr) m.m_services.control->UpdateClientProcessTableFlag();
  bool ignoredDelay = false;
  bool ignoredCompletion = false;
  bool ignoredErrors = false;
  list.EvaluateCorvaneRelevance(originSite, originId, ignoredDelay, ignoredCompletion, ignoredErrors);

  bool const subAction = location.Flag(kMessageLeaf) && list.IsSubAction(index);
  std::string line = subAction ? "ending sub action" : "ending action";
  if (clientRestarted) line += " (client restarted)";
  ::LogActionMessage(logId, line);

  bool const content70 = location.Flag(kMessageActionContent70);
  bool hasTryDelay = false;
  bool runToCompletion = false;
  bool continueOnError = false;
  if (!content70) list.EvaluateCorvaneRelevance(actionSite, actionId, hasTryDelay, runToCompletion, continueOnError);
  if (exitCodeValid) {
    NotationReference notation(location);
    ActionState& state = notation.Mutable().Action();
    state.ExitCode = std::uint32_t(exitCode);
    state.StateFlags = std::uint16_t(state.StateFlags | ActionState::kExitCodeValid);
  }
  if (!clientRestarted) m.m_activeAction.reset();
  Balance();
  if (!content70 && location.Flag(kMessageLeaf) && !subAction) MarkTriedOnce(location);
  if (content70) {
    list.EvaluateCorvaneRelevance(actionSite, actionId, hasTryDelay, runToCompletion, continueOnError);
    if (location.Flag(kMessageRelevant) && hasTryDelay && runToCompletion && !failed) {
      if (location.Flag(kMessageApplicable)) location.SetApplicable(false);
      location.SetRelevant(false, index, 0);
    }
  }
  bool failedValue = failed;
  if (!runToCompletion) {
    NotationReference notation(location);
    failedValue = location.Flag(kMessageFailed) &&
                  (notation->Action().StateFlags & (ActionState::kRestartPending | ActionState::kLoginPending)) == 0;
  }
  m.UpdateActionState(index, failedValue, continueOnError, runToCompletion, !(clientRestarted && !content70), false);
  // The history keeps the run's end: it decides whether the action runs again should its
  // message come back to a notation that knows nothing of this run.
  {
    NotationReference const notation(location);
    ActionState const& state = notation->Action();
    m.UpdatePerActionInstantiationState(actionId, state.FirstActiveCount, state.ActiveCount, Instant::Now(),
                                        state.ActiveLineNumber, failed ? "Failed" : "Completed");
  }
  if (!subAction) m.SendCompletionMessage(actionId);
  Balance();
  if (m.m_services.control != nullptr) m.m_services.control->SaveChangedSites();
  // The run's end is kept now: the next start has nothing of it to complete.
  Options::SetActiveActionId(0, 0);
  Balance();
  list.InvalidateFingerprints();
  ++m.m_createDeleteCount;
  if (m.m_gatherAfterAction) {
    m.m_gatherAfterAction = false;
    if (actionSite != nullptr) {
      actionSite->MarkForAutomaticGather();
      if (m.m_services.control != nullptr) m.m_services.control->SetGatherSelectedPending(true);
    }
  }
}

void ActionManager::ReportClosedRun(std::uint32_t adviceIndex) {
  AdviceList& list = Advice();
  if (adviceIndex >= list.EntryCount()) return;
  MarkActionAnalysisForEvaluation(list, adviceIndex, list.Entry(adviceIndex).Id());
  if (m_services.reports != nullptr) m_services.reports->SetReportPending();
  if (m_services.control != nullptr) m_services.control->SaveChangedSites();
}

void ActionManager::UpdateActionState(std::uint32_t index, bool failed, bool keepGroup, bool updateFailedFlag,
                                      bool resample, bool notAGroupStep) {
  try {
    AdviceList& list = Advice();
    MessageLocation& location = list.Entry(index);
    bool const member = location.Flag(kMessageLeaf) && list.IsSubAction(index);
    std::uint32_t leaderIndex = index;
    if (member && !notAGroupStep) {
      leaderIndex = list.GetMultiActionGroupLeaderIndex(index);
      MessageLocation& leader = list.Entry(leaderIndex);
      NotationReference leaderNotation(leader);
      ActionLogID const leaderLog = ComputeActionIdentifier(leaderIndex);
      if (failed && !keepGroup) {
        std::uint32_t retryLimit = 0;
        bool limited = false;
        try {
          RelevantActionItem const* const item = FindRelevantActionInSet(leader.Id());
          if (item->headers != nullptr && item->headers->hasRetryLimit) {
            limited = true;
            retryLimit = item->headers->retryLimit;
          }
        } catch (RelevantActionNotFound const&) {
        }
        NotationReference own(location);
        if (limited && retryLimit >= own->Action().ActiveCount) {
          leaderNotation.Mutable().Action().SetGroupInactive();
          ::LogActionMessage(leaderLog, "ending group action (retriable)");
        } else {
          ActionState& state = leaderNotation.Mutable().Action();
          state.Status = taking_codes::kGroupAborted;
          state.LastActiveLineNumber = 0;
          state.LastActiveTime = Instant::Now();
          state.DistributionTime = Instant();
          ::LogActionMessage(leaderLog, "ending group action (aborted)");
          SendCompletionMessage(leader.Id());
        }
      } else {
        ActionState& state = leaderNotation.Mutable().Action();
        state.LastActiveLineNumber = std::int16_t(state.LastActiveLineNumber + 1);
      }
    }
    if (updateFailedFlag && location.Flag(kMessageFailed) != failed) location.SetFailed(failed);
    if (resample && m_taking.reports != nullptr) {
      std::uint32_t count = 0;
      m_taking.reports->ResampleOneActionAnalysis(true, index, false, count);
      if (member) m_taking.reports->ResampleOneActionAnalysis(true, leaderIndex, true, count);
    }
  } catch (...) {
  }
}

void ActionManager::SendCompletionMessage(std::uint64_t actionId) {
  if (m_taking.suppressCompletionDialog) return;
  RelevantActionItem const* item = nullptr;
  try {
    item = FindRelevantActionInSet(actionId);
  } catch (RelevantActionNotFound const&) {
  }
  if (item != nullptr && !item->completionTitle.empty() && !item->completionText.empty()) {
    std::string state = m_taking.reports != nullptr ? m_taking.reports->GetLastActionStateString(actionId) : "";
    Queue(std::make_unique<UIMessageData>(actionId, item->completionTitle, item->completionText,
                                          m_taking.completionDialogTimeoutSeconds, true, std::string(), true,
                                          std::move(state)));
    return;
  }
  Queue(std::make_unique<UIRemoveMessageData>(actionId));
}

void ActionManager::SetCompletionStrings(std::uint32_t index, std::uint64_t actionId, std::string const& title,
                                         std::string const& text, std::string const& encoding) {
  try {
    RelevantActionItem* const item = FindRelevantActionInSet(index, actionId);
    item->completionTitle = DecodeContentText(title, encoding);
    item->completionText = DecodeContentText(text, encoding);
  } catch (...) {
  }
}

void ActionManager::CreatePreliminaryActionHistory(RelevantActionItem const& item) {
  AdviceList& list = Advice();
  if (item.adviceIndex >= list.EntryCount()) return;
  MessageLocation& location = list.Entry(item.adviceIndex);
  ActionData data;
  try {
    if (!ReadActionHeader(location, data, true)) return;
  } catch (...) {
    return;
  }
  if (item.headers == nullptr) return;
  ActionGroupHeaderSet const& headers = *item.headers;
  if (!headers.messageTitle.empty()) data.uiMessageTitle = CopiedUString<UTF8>(UTF8Ref(headers.messageTitle));
  data.uiName = CopiedUString<UTF8>(UTF8Ref(headers.uiName));
  data.issuerName = CopiedUString<UTF8>(UTF8Ref(headers.issuerName));
  data.uiEndUserGroup = CopiedUString<UTF8>(UTF8Ref(headers.endUserGroup));
  data.uiShortDescription = CopiedUString<UTF8>(UTF8Ref(headers.shortDescription));
  std::string const metadata = headers.ActionUIMetaData();
  data.actionTags = headers.tags;
  data.site = Site::FindSite(URL(data.siteContext.Ref()));

  bool const groupLeader = !location.Flag(kMessageLeaf) && list.IsMultiActionGroupLeader(item.adviceIndex);
  Instant const issued = HistoryIssueDate(data, Instant::Now());
  std::string subIds;
  if (groupLeader) {
    std::uint32_t count = 0;
    std::uint32_t type = 0;
    subIds = GetSubActionIds(list, item.adviceIndex, count, type, nullptr);
  }
  std::string const charset = ContentCharacterSet();
  std::string const issuer = DecodeContentText(CompletionText(data.issuerName), charset);
  std::string name = DecodeContentText(CompletionText(data.uiName), charset);
  if (name.empty()) name = DecodeContentText(CompletionText(data.uiMessageTitle), charset);
  ActionLogID const logId = ComputeActionIdentifier(item.adviceIndex);
  CreateActionHistoryEntry(m_actionHistoryIO.get(), location, data, logId, item.actionId, groupLeader, true, true,
                           issued, issuer, name, subIds, name, metadata);
  bool hasTryDelay = false;
  bool runToCompletion = false;
  bool continueOnError = false;
  Site const* const site = location.File() != nullptr ? AdviceList::SiteOf(*location.File()) : nullptr;
  list.EvaluateCorvaneRelevance(site, item.actionId, hasTryDelay, runToCompletion, continueOnError);
  {
    NotationReference notation(location);
    ActionState& state = notation.Mutable().Action();
    state.StateFlags = std::uint16_t(state.StateFlags | taking_codes::kConstrained);
    state.Status = 0;
  }
  UpdateActionState(item.adviceIndex, location.Flag(kMessageFailed), continueOnError, runToCompletion, true, true);
}
