// The report manager's resampling of action analyses: each action's state question and the
// old-style analyses of the action site are evaluated again, their answers kept as result files
// ("__{id}.qtp") that the next report carries, and the action's state text handed to the action
// manager and the user interface.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListPorts.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/AnalysisProcessor.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Reports/AnalysisReceiver.h"
#include "Client/Reports/AnalysisTemplateReceivers.h"
#include "Client/Reports/QidReceivers.h"
#include "Client/Reports/ReportManager/OldStyleAnalysisReader.h"
#include "Client/Reports/ReportManager/ReportAgentContent.h"
#include "Client/Reports/ReportManager/ReportContents.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "Formats/SQLite/SQLite.h"

namespace action_analyses {

namespace fs = std::filesystem;

constexpr std::uint64_t kAnalysisOfAction = std::uint64_t{1} << 31;
// The action state's flag that its state code is valid (the action manager keeps it in bit 0).
constexpr std::uint16_t kStateCodeValid = 0x01;
constexpr std::uint8_t kOfferNotWaitingCode = 219;
constexpr std::uint8_t kRestartRequestedCode = 220;
// A waiting offer's analysis runs only once its message carries this flag.
constexpr MessageFlags kWaitingOfferAnalysed = kMessageHasBeenRelevant;
constexpr std::uint16_t kOldStyleBits = 0x08 | 0x40 | 0x80;

Site const* SiteOfEntry(MessageLocation const& location) {
  return location.File() == nullptr ? nullptr : AdviceList::SiteOf(*location.File());
}

// Whether an analysis of the older form in the action's site names the action (its id with bit
// 31 set): that analysis gives the action's state.
bool HasAnalysisOfItsOwn(AdviceList& list, MessageLocation const& action) {
  Site const* const site = SiteOfEntry(action);
  std::uint64_t const analysisId = action.Id() | kAnalysisOfAction;
  for (std::uint32_t n = 0; n < list.EntryCount(); ++n) {
    MessageLocation const& entry = list.Entry(n);
    if (entry.Id() == analysisId && SiteOfEntry(entry) == site) return true;
  }
  return false;
}

void Balance() {
  if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
}

std::string AnalysisFileErrorText() {
  try {
    return std::string(AsStringView(FileErrorMessage::GetErrorMessage().Ref()));
  } catch (...) {
    return "FileIOError";
  }
}

bool IsFileError() {
  try {
    throw;
  } catch (FileIOError const&) {
    return true;
  } catch (FileError const&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool Waiting(MessageLocation const& location, ActionState const& state) {
  if ((state.StateFlags & ActionState::kOfferAccepted) != 0 || !location.Flag(kMessageOffer)) return false;
  return !((state.StateFlags & kStateCodeValid) != 0 && state.Status == kOfferNotWaitingCode);
}

// The answers without their trailing CR and LF bytes.
std::string StateText(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::string ReadAll(FileLocation const& location) {
  std::string text;
  std::error_code error;
  fs::path const path(std::string(AsStringView(location.Path())));
  std::uintmax_t const size = fs::file_size(path, error);
  if (error) return text;
  FILE* const file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  text.resize(std::size_t(size));
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// "relevance string literal": the text between double quotes.
std::string Literal(char const* text) { return std::string("\"") + text + "\""; }

void EvaluateRelevance(MessageLocation& location, std::uint32_t index, char const* label) {
  RelevanceRecords* const records = AdviceList::GetRelevanceRecords();
  if (records == nullptr) throw NoRelevanceRecords();
  ClientContentEvaluationTimer const timer(label, std::string_view());
  RelevanceRecordResult const record = records->RelevantMessage(index, location);
  AdviceList::TheAdviceList().UpdateRelevance(location, index, record.result, record.beenTargeted, record.failed,
                                              record.expired, record.applicable, record.becameApplicable,
                                              record.subAction);
}

}  // namespace action_analyses

using namespace action_analyses;

void ReportManager::ResampleActionAnalysis(bool force) {
  try {
    std::uint32_t const count = AdviceList::TheAdviceList().EntryCount();
    std::uint32_t lastAction = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
      ResampleOneActionAnalysis(force, index, false, lastAction);
      if (AbortReport()) return;
    }
    lastAction = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
      ResampleOneActionAnalysis(force, index, true, lastAction);
      if (AbortReport()) return;
    }
    m_lastAnalysisSample = m_services.clock->Now();
  } catch (...) {
    m_lastAnalysisSample = m_services.clock->Now();
    bool const fileError = IsFileError();
    if (fileError) m_services.log->Client("Error running analysis: " + AnalysisFileErrorText());
    m_services.log->Debug("Error reading notation data while running action analysis");
    if (fileError) throw FileIOError(0);
    throw;
  }
}

void ReportManager::ResampleOneActionAnalysis(bool force, std::uint32_t index, bool groupPass,
                                              std::uint32_t& lastActionIndex) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (index >= list.EntryCount()) return;
  MessageLocation& location = list.Entry(index);
  MessageFlags const flags = location.Flags();
  Site const* const site = SiteOfEntry(location);
  if (site == nullptr || !IsActionTypeSite(site->Type())) return;
  if ((flags & kMessageSuppressReporting) != 0) return;
  bool const leader = list.IsMultiActionGroupLeader(index);
  if (leader != groupPass) return;

  bool const content70 = (flags & kMessageActionContent70) != 0;
  if ((flags & kMessageUserNotify) != 0 && (flags & kMessageLeaf) != 0 && !content70) {
    if (leader) {
      RunActionAnalysis(index, location, force, true, false);
    } else {
      std::uint16_t state = 0;
      {
        NotationReference notation(location);
        if (CorvaneTypeOf(notation->Action().StateFlags) == CorvaneType::Unknown &&
            m_services.classifier != nullptr)
          DetermineCorvaneType(location, notation, *m_services.classifier);
        state = notation->Action().StateFlags;
      }
      if ((state & static_cast<std::uint16_t>(CorvaneType::Action)) != 0) {
        lastActionIndex = index;
        // An action of the older form that ran, without an analysis of the older form that
        // names it, is analysed as one of the newer form is once it changed: else no run of it
        // would have a state (its row in the UI stays waiting for processing and leaves the UI's
        // history, which lists runs by their state, for good).
        bool changedRun = false;
        {
          NotationReference const notation(location);
          changedRun = notation->Action().FirstActiveCount != 0 && !(notation->DateChanged() < notation->DateAnalyzed());
        }
        if (changedRun && !HasAnalysisOfItsOwn(list, location)) RunActionAnalysis(index, location, force, false, true);
      }
      if ((state & kOldStyleBits) == static_cast<std::uint16_t>(CorvaneType::OldStyleAnalysis))
        RunOldStyleAnalysis(index, location, force, lastActionIndex);
    }
    Balance();
    return;
  }

  if (leader) {
    if ((flags & kMessageApplicable) != 0 && (flags & (kMessageRelevant | kMessageBeenReceived)) == 0) return;
    Instant analysed;
    std::uint16_t line = 0;
    {
      NotationReference const notation(location);
      if (!notation->Flag(kMessageBeenTargeted)) return;
      if (notation->DateChanged() < notation->DateAnalyzed()) {
        line = notation->Action().ActiveLineNumber;
        analysed = notation->DateAnalyzed();
        if (line == 0) return;
      }
    }
    if (line != 0) {
      if (m_services.analysis == nullptr) return;
      std::uint32_t const sub = m_services.analysis->FindSubActionAdviceListIndex(index, line - 1u);
      if (sub >= list.EntryCount()) return;
      NotationReference const subNotation(list.Entry(sub));
      if (subNotation->DateChanged() < analysed) return;
    }
    RunActionAnalysis(index, location, force, true, content70);
    Balance();
    return;
  }

  if (!content70) return;
  if (list.IsSubAction(index)) {
    NotationReference const leaderNotation(list.GetMultiActionGroupLeader(index));
    if (!leaderNotation->Flag(kMessageBeenTargeted)) return;
  }
  {
    NotationReference const notation(location);
    if (!notation->Flag(kMessageBeenTargeted)) return;
    if (notation->DateChanged() < notation->DateAnalyzed()) return;
  }
  RunActionAnalysis(index, location, force, false, true);
  Balance();
}

void ReportManager::UpdateActionState(MessageLocation& action, Instant when, std::string const& answers) {
  if (m_services.analysis == nullptr) return;
  ActionState state;
  {
    NotationReference const notation(action);
    state = notation->Action();
  }
  std::string const text = StateText(answers);
  m_services.analysis->UpdatePerActionInstantiationState(action.Id(), state.FirstActiveCount, state.ActiveCount,
                                                         when, state.ActiveLineNumber, text);
  if ((state.StateFlags & ActionState::kStarted) != 0 || state.FirstActiveCount != 0)
    m_services.analysis->SendActionProgress(action.Id(),
                                            std::uint32_t(state.FirstActiveCount) + (state.ActiveCount == 0 ? 1 : 0),
                                            text, action.Flag(kMessageOffer));
}

std::string ReportManager::KintraActionResults(std::uint64_t actionId) {
  if (m_services.kintra == nullptr) return {};
  try {
    if (!m_services.kintra->StatisticsEnabled()) return {};
    return m_services.kintra->PrefetchResults(actionId);
  } catch (...) {
    m_services.log->Client("Error occurred while writing Kintra action results: " +
                           std::string(AsStringView(MakeDiagnosticMessage().Ref())));
    return {};
  }
}

void ReportManager::RunActionAnalysis(std::uint32_t index, MessageLocation& location, bool force, bool group,
                                      bool groupRelevance) {
  ActionState state;
  {
    NotationReference const notation(location);
    state = notation->Action();
  }
  if ((state.StateFlags & ActionState::kStarted) == 0 && !force) return;
  bool const waiting = Waiting(location, state);
  if (waiting && !location.Flag(kWaitingOfferAnalysed)) return;
  std::optional<std::string> const local = LocalFolder();
  if (!local) return;
  try {
    EvaluateRelevance(location, index, group ? "Group Analysis Relevance" : "Single Action Analysis Relevance");
    AdviceList& list = AdviceList::TheAdviceList();
    Site const* const site = SiteOfEntry(location);
    std::uint64_t const actionId = location.Id();
    QidReceiverFactory agentQider;
    QidReceiverMaker& qider = m_services.qider != nullptr ? *m_services.qider : agentQider;
    NewEvaluationContext const context(list, site != nullptr ? site->Entry() : nullptr, index, false);
    AnalysisProcessor processor(actionId | kAnalysisOfAction, FileLocation(UTF8Ref(*local)),
                                AdviceListReceiver::context, qider);
    // The reported relevance is the one just evaluated: the failed flag is set when the action
    // starts and stays until something clears it, so an action that ran and is no longer
    // relevant read "Failed" on its relay for as long as that flag lingered.
    bool relevance = location.Flag(kMessageRelevant);
    if (group && groupRelevance) {
      relevance = state.LastActiveLineNumber != 0 ||
                  ((state.StateFlags & kStateCodeValid) != 0 && state.Status == kRestartRequestedCode);
      if (!relevance && m_services.analysis != nullptr) {
        for (std::uint32_t sub = 0;; ++sub) {
          std::uint32_t const at = m_services.analysis->FindSubActionAdviceListIndex(index, sub);
          if (at >= list.EntryCount()) break;
          MessageLocation const& child = list.Entry(at);
          if (child.Flag(kMessageFailed) && child.Flag(kMessageFailedValid)) {
            relevance = true;
            break;
          }
        }
      }
    }
    std::string const id = std::to_string(actionId);
    std::string const question = "q" + id + ": action " + id + " as string & " + Literal("notexpired=") + " & " +
                                 Literal(location.Flag(kMessageExpired) ? "False" : "True") + " & " +
                                 Literal(":relevant=") + " & " + Literal(relevance ? "True" : "False") + " & " +
                                 Literal(":");
    LineReceiver& input = processor.GetLineReceiver();
    input.Start(0);
    input.Receive(ConstData(std::string_view(question)));
    {
      ClientContentEvaluationTimer const timer(group ? "Group Analysis" : "Single Action Analysis", id);
      input.ReceiveEnd(question.size());
    }
    if (AbortReport()) return;
    // The peer sources of the action's files go with its answers, saved with them in one file:
    // saved apart, the answers alone would count as changed at every analysis.
    std::string const kintraLines = KintraActionResults(actionId);
    if (!kintraLines.empty()) processor.AppendAnswers(ConstData(std::string_view(kintraLines)));
    Instant const now = m_services.clock->Now();
    if (processor.SaveDifferentResults() && !waiting) {
      std::string answers = ReadAll(processor.TempLocation());
      if (answers.size() >= kintraLines.size()) answers.resize(answers.size() - kintraLines.size());
      UpdateActionState(location, now, answers);
    }
    location.SetDateAnalyzed(now);
  } catch (...) {
    if (IsFileError())
      m_services.log->Client(std::string(group ? "Error running group analysis: " : "Error running single action analysis: ") +
                             AnalysisFileErrorText());
  }
}

void ReportManager::RunOldStyleAnalysis(std::uint32_t index, MessageLocation& location, bool force,
                                        std::uint32_t lastActionIndex) {
  AdviceList& list = AdviceList::TheAdviceList();
  std::uint64_t const analysisId = location.Id();
  MessageLocation* action = nullptr;
  if (analysisId >= kAnalysisOfAction) {
    std::uint64_t const actionId = analysisId & ~kAnalysisOfAction;
    std::uint32_t found = 0;
    if (lastActionIndex < list.EntryCount() && list.Entry(lastActionIndex).Id() == actionId)
      action = &list.Entry(lastActionIndex);
    else if (ActionIndexFromAnalysis(analysisId, index, found))
      action = &list.Entry(found);
  }
  bool active = false;
  bool waiting = false;
  if (action != nullptr) {
    NotationReference const notation(*action);
    ActionState const& state = notation->Action();
    active = (state.StateFlags & ActionState::kStarted) != 0;
    waiting = Waiting(*action, state);
  }
  if (!active && !force) return;
  if (waiting && !location.Flag(kWaitingOfferAnalysed)) return;
  std::optional<std::string> const local = LocalFolder();
  if (!local) return;
  try {
    EvaluateRelevance(location, index, "Analysis Relevance");
    if (!location.Flag(kMessageRelevant)) {
      location.SetUserNotify(false);
      return;
    }
    Site const* const site = SiteOfEntry(location);
    QidReceiverFactory agentQider;
    QidReceiverMaker& qider = m_services.qider != nullptr ? *m_services.qider : agentQider;
    NewEvaluationContext const context(list, site != nullptr ? site->Entry() : nullptr, index, false);
    AnalysisProcessor processor(analysisId, FileLocation(UTF8Ref(*local)), AdviceListReceiver::context, qider);
    OldStyleAnalysisReader reader(processor.GetLineReceiver());
    {
      std::string const id = std::to_string(analysisId);
      ClientContentEvaluationTimer const timer("Analysis", id);
      ReadMessageRange(location, reader);
    }
    if (!reader.Fed()) return;
    if (AbortReport()) return;
    Instant const now = m_services.clock->Now();
    if (!processor.SaveDifferentResults()) {
      location.SetDateAnalyzed(now);
      return;
    }
    std::uint64_t corvane = 0;
    if (ReadDecimalField(reader.CorvaneContext(), corvane)) {
      std::string const url = reader.SiteContext();
      list.EvaluateCorvaneRelevance(URL(ConstData(std::string_view(url))), corvane);
    }
    if (action != nullptr && !waiting) UpdateActionState(*action, now, ReadAll(processor.TempLocation()));
    location.SetDateAnalyzed(now);
  } catch (...) {
    if (IsFileError()) m_services.log->Client("Error running old style analysis: " + AnalysisFileErrorText());
  }
}

namespace action_analyses {

// The result file's name names an action-type site's leaf or group leader with complete advice:
// "__", then a decimal id (or the id of its action with bit 31 set), then the extension.
bool AnalysisHasValidCorvane(fs::path const& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
  std::string name = file.filename().string();
  std::size_t const dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() <= 2) return false;
  std::string_view const digits = std::string_view(name).substr(2);
  std::uint64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    std::uint64_t const digit = std::uint64_t(c - '0');
    if (id > (UINT64_MAX - digit) / 10) return false;
    id = id * 10 + digit;
  }
  AdviceList const& list = AdviceList::TheAdviceList();
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
    MessageLocation const& entry = list.Entry(i);
    if (!entry.Flag(kMessageComplete)) continue;
    Site const* const site = SiteOfEntry(entry);
    if (site == nullptr || !IsActionTypeSite(site->Type()) || !list.IsLeafOrGroupLeader(entry, i)) continue;
    if (entry.Id() == id || entry.Id() == (id & ~kAnalysisOfAction)) return true;
  }
  return false;
}

void RemoveOrphans(fs::path const& folder, char const* extension) {
  std::vector<fs::path> doomed;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string const name = it->path().filename().string();
    std::string_view const ext(extension);
    if (name.size() < 2 + ext.size() || name.compare(0, 2, "__") != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    if (!AnalysisHasValidCorvane(it->path())) doomed.push_back(it->path());
  }
  for (fs::path const& path : doomed)
    ForceNonexistenceWithRetry(FileLocation(UTF8Ref(path.string())), ClientFileRetryLog::The());
}

}  // namespace action_analyses

void ReportManager::RemoveOldAnalyses(Site const* actionSite) {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    for (SiteMessageFile* file = site->FirstMessageFile(); file != nullptr; file = file->NextFile())
      if (file->Missing()) return;
  if (actionSite == nullptr) return;
  fs::path const folder = fs::path(std::string(AsStringView(actionSite->SiteFolder().Path()))) / cLocalFolderName;
  RemoveOrphans(folder, cChangedResultExtension);
  RemoveOrphans(folder, cReportedResultExtension);
  // Answers a stopped process left half written are never results.
  std::vector<fs::path> working;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string const name = it->path().filename().string();
    std::string_view const ext(cAnalysisWorkingExtension);
    if (name.size() >= 2 + ext.size() && name.compare(0, 2, "__") == 0 &&
        name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      working.push_back(it->path());
  }
  for (fs::path const& path : working)
    ForceNonexistenceWithRetry(FileLocation(UTF8Ref(path.string())), ClientFileRetryLog::The());
}

bool ReportManager::ActionIndexFromAnalysis(std::uint64_t analysisId, std::uint32_t index, std::uint32_t& found) {
  AdviceList& list = AdviceList::TheAdviceList();
  std::uint32_t const count = list.EntryCount();
  if (index >= count) return false;
  Site const* const site = SiteOfEntry(list.Entry(index));
  std::uint64_t const actionId = analysisId & ~kAnalysisOfAction;
  auto search = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      MessageLocation const& entry = list.Entry(i);
      if (entry.Id() == actionId && SiteOfEntry(entry) == site) {
        found = i;
        return true;
      }
    }
    return false;
  };
  std::uint32_t const start = index < 5 ? 0 : index - 5;
  if (search(start, count)) return true;
  return index >= 6 && search(0, index - 5);
}
