#include "Client/Actions/Scripts/Running/ActiveAction.h"

#include <exception>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/EvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Logging/BaseLog.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Offers/Port/OfferChangesPort.h"
#include "Core/PortableThread.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "Formats/MIME/StructuredFields.h"

namespace {

// The content message the running action came from, as the agent's inspectors read it while one
// of its commands runs; the previous one is put back.
class OriginDuringCommand {
 public:
  explicit OriginDuringCommand(std::uint64_t origin) : m_previous(OriginCorvaneID::m_originCorvaneID) {
    OriginCorvaneID::m_originCorvaneID = origin;
  }
  ~OriginDuringCommand() { OriginCorvaneID::m_originCorvaneID = m_previous; }
  OriginDuringCommand(OriginDuringCommand const&) = delete;
  OriginDuringCommand& operator=(OriginDuringCommand const&) = delete;

 private:
  std::uint64_t const m_previous;
};

RunningActionServices g_services;
std::string g_abortedCommandLine;

// The block a script thread takes over: a second owner of the action's parameters.
void* ThreadArgument(std::shared_ptr<ScriptThreadParameters> const& block) {
  return new std::shared_ptr<ScriptThreadParameters>(block);
}

}  // namespace

void ActiveAction::InstallServices(RunningActionServices services) { g_services = services; }
RunningActionServices const& ActiveAction::Services() { return g_services; }
void ActiveAction::SetAbortedCommandLine(std::string line) { g_abortedCommandLine = std::move(line); }

std::uint32_t ActiveAction::ActionScriptType() {
  return MIMEType::ApplicationType(ConstData(std::string_view("x-corvane-windows-shell")));
}
std::uint32_t ActiveAction::ShellScriptType() { return MIMEType::ApplicationType(ConstData(std::string_view("x-sh"))); }
std::uint32_t ActiveAction::OctetStreamType() {
  return MIMEType::ApplicationType(ConstData(std::string_view("octet-stream")));
}
std::uint32_t ActiveAction::AppleScriptType() {
  return MIMEType::ApplicationType(ConstData(std::string_view("x-applescript")));
}

ActiveAction::ActiveAction(VerifiedForExecution const& verified, std::uint64_t actionId, std::uint32_t adviceIndex,
                           UStringRef<UTF8> const& scriptText, std::uint32_t mimeType, Site* site, std::uint64_t originCorvaneId,
                           std::unique_ptr<ActionParameterTable> parameterTable,
                           DownloadConfiguration const& downloadConfiguration,
                           ActionShellParser::CommandType restartCommandType, bool restartDelayGiven,
                           std::uint32_t restartDelaySeconds, bool skipRestartCommands,
                           DownloadList const& downloadList, EvaluationContext* evaluationContext)
    : evaluationContext(evaluationContext),
      site(site),
      originCorvaneId(originCorvaneId),
      verifiedMessageFile(verified.MessageFile()),
      script(scriptText),
      mimeType(mimeType),
      adviceIndex(adviceIndex),
      actionId(actionId),
      parameters(std::move(parameterTable)),
      downloadConfiguration(downloadConfiguration),
      restartCommandType(restartCommandType),
      restartDelaySeconds(restartDelaySeconds),
      restartDelayGiven(restartDelayGiven),
      skipRestartCommands(skipRestartCommands),
      downloadList(downloadList) {
  if (site != nullptr) {
    siteFolder = site->SiteFolder();
    workingDirectory = std::make_unique<SetDirectory>(siteFolder);
  }
  MarkStarted();
  if (mimeType == ActionScriptType()) {
    executor = std::make_unique<ActionShellCommand>(*evaluationContext, actionId, adviceIndex, originCorvaneId);
    executor->siteFolder = siteFolder;
    executor->downloadConfiguration = &this->downloadConfiguration;
    executor->downloadList = &this->downloadList;
    executor->sourceEncoding = 0;
    if (parameters != nullptr && parameters->HaveSecureActionParameter())
      executor->loggingState = ActionShellCommand::CommandOnlyLogging;
  }
  AnnounceStart(0);
}

ActiveAction::ActiveAction(std::uint64_t actionId, std::uint32_t adviceIndex, std::uint16_t startingLine,
                           std::uint8_t errorCode)
    : currentLine(startingLine), state(EndedAtStart), errorCode(errorCode), adviceIndex(adviceIndex), actionId(actionId) {
  MarkStarted();
  AnnounceStart(errorCode);
}

ActiveAction::ActiveAction(UStringRef<UTF8> const& scriptText, EvaluationContext* evaluationContext, Site* site)
    : evaluationContext(evaluationContext),
      site(site),
      script(scriptText),
      mimeType(ActionScriptType()),
      adviceIndex(kClientRestartIndex),
      clientRestartAction(true) {
  if (site != nullptr) {
    siteFolder = site->SiteFolder();
    workingDirectory = std::make_unique<SetDirectory>(siteFolder);
  }
  executor = std::make_unique<ActionShellCommand>(*evaluationContext, 0, adviceIndex, 0);
  executor->siteFolder = siteFolder;
  if (g_services.offers != nullptr) g_services.offers->SetOffersChanged();
}

std::unique_ptr<ActiveAction> ActiveAction::CreateClientRestartAction(EvaluationContext* evaluationContext, Site* site) {
  return std::make_unique<ActiveAction>(UTF8Ref("client restart"), evaluationContext, site);
}

MessageLocation& ActiveAction::Location() const {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex >= list.EntryCount()) throw AdviceIndexOutOfRange();
  return list.Entry(adviceIndex);
}

void ActiveAction::MarkStarted() {
  MessageLocation& location = Location();
  groupLeader = location.Flag(kMessageMultiActionGroup);
  {
    NotationReference notation(location);
    ActionState& action = notation.Mutable().Action();
    if (state == EndedAtStart && groupLeader) {
      // The line the group's run has reached.
      currentLine = action.ActiveLineNumber;
      action.SetGroupActive();
    } else {
      action.SetActive();
      if (state == EndedAtStart) action.ActiveLineNumber = currentLine;
    }
  }
  // Failed until it ends otherwise.
  if (!location.Flag(kMessageFailed)) location.SetFailed(true);
  if (!location.Flag(kMessageFailedValid)) location.SetFailedValid(true);
  if (location.Flag(kMessageBecameApplicable)) location.SetBecameApplicable(false);
}

void ActiveAction::AnnounceStart(std::uint8_t status) {
  MacintoshPlatform::OptionsManager::SetActiveActionId(actionId, status);
  MacintoshPlatform::OptionsManager::SetActiveActionFailedState(true);
  if (g_services.offers != nullptr) g_services.offers->SetOffersChanged();
}

ActiveAction::~ActiveAction() {
  if (thread != nullptr) {
    // It finishes on its own; its results are not read.
    thread->Abandon();
    thread = nullptr;
  }
  if (state == Waiting && !clientRestartAction) {
    try {
      if (executor != nullptr)
        executor->LogEchoAbortFailure();
      else if (!g_abortedCommandLine.empty())
        ClientLog("Command failed (Action aborted before completion) " + g_abortedCommandLine + "  (corvane " +
                  std::to_string(Location().Id()) + ")");
    } catch (...) {
    }
  }
  executor.reset();
  parameters.reset();
  if (!clientRestartAction && !groupLeader) WriteFinalStatus();
  if (!tempScriptFile.Path().empty()) {
    try {
      ForceNonexistenceWithRetry(tempScriptFile, ClientFileRetryLog::The());
    } catch (...) {
    }
  }
  workingDirectory.reset();
}

void ActiveAction::WriteFinalStatus() noexcept {
  try {
    NotationReference notation(Location());
    ActionState& action = notation.Mutable().Action();
    if (state == EndedByTimeout) {
      action.Status = timeoutOutcome == 1 ? 238 : 239;
      action.StateFlags |= ActionState::kWaiting;
    } else if (state == EndedAtStart) {
      action.Status = errorCode;
      action.StateFlags |= ActionState::kWaiting;
    } else {
      action.Status = 0;
      action.StateFlags &= static_cast<std::uint16_t>(~ActionState::kWaiting);
    }
    action.LastActiveLineNumber = static_cast<std::int16_t>(action.ActiveLineNumber);
    action.LastActiveTime = Instant::Now();
    action.DistributionTime = Instant();
  } catch (...) {
  }
}

void ActiveAction::SetLineInNotation(std::uint16_t line) {
  currentLine = line;
  if (clientRestartAction) return;
  NotationReference notation(Location());
  notation.Mutable().Action().ActiveLineNumber = currentLine;
}

void ActiveAction::AdjustActiveActionLine(std::uint16_t count) {
  if (count == 0 || clientRestartAction) return;
  SetLineInNotation(static_cast<std::uint16_t>(currentLine + count));
}

bool ActiveAction::RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) {
  if (clientRestartAction) return false;
  if (adviceIndex >= first && adviceIndex < end) return true;
  if (end <= adviceIndex) {
    adviceIndex -= end - first;
    if (executor != nullptr) executor->SetAdviceIndex(adviceIndex);
  }
  return false;
}

Site* ActiveAction::GetActionSite() const {
  MessageFile* const file = Location().File();
  return file == nullptr ? nullptr : dynamic_cast<Site*>(&file->Site());
}

void ActiveAction::ClientLog(std::string const& text) {
  if (evaluationContext != nullptr) evaluationContext->GetLog().BaseMakeEntry(UTF8Ref(text));
}

void ActiveAction::DebugLog(std::string const& text) {
  if (evaluationContext != nullptr) evaluationContext->DebugMessage(text);
}

void ActiveAction::Balance() {
  if (g_services.budget != nullptr) g_services.budget->Balance();
}

void ActiveAction::Fail() {
  failed = true;
  state = Ended;
  complete = true;
}

bool ActiveAction::ActionIsComplete() {
  if (state == Ended) return true;
  // A start that failed (an unknown command, a failed download, a bad script) is over once its
  // pass has seen it: the manager completes it and goes on with the other actions.
  if (state == EndedAtStart) return complete;
  if (state != Running || executor == nullptr) return false;
  ActionShellParser probe;
  // A view is enough: the probe only looks for one more command.
  UStringRef<UTF8> rest = script.Ref();
  try {
    if (probe.GetCommand(rest)) return false;
  } catch (...) {
    return false;
  }
  DebugLog("bumping active action line (no more commands)");
  AdjustActiveActionLine(1);
  return true;
}

void ActiveAction::DoWork(TimeInterval&) {
  Balance();
  switch (state) {
    case Ended:
    case EndedAtStart:
      complete = true;
      return;
    case EndedByTimeout:
      return;
    case Waiting:
      if (thread == nullptr || !thread->IsCompleted()) return;
      DebugLog("checkpoint 1");
      thread->Abandon();
      thread = nullptr;
      if (executor != nullptr) {
        if (!executor->CleanUp()) {
          timeoutOutcome = executor->timeoutOutcome;
          state = timeoutOutcome != 0 ? EndedByTimeout : Ended;
          complete = true;
          failed = true;
          return;
        }
        exitCode = executor->exitCode;
        exitCodeValid = executor->exitCodeValid;
        state = Running;
        return;
      }
      EndScriptThread();
      return;
    default:
      break;
  }
  if (mimeType == ActionScriptType()) {
    RunLines();
  } else if (mimeType == ShellScriptType() || mimeType == OctetStreamType() || mimeType == AppleScriptType()) {
    StartScriptThread();
  } else {
    state = EndedAtStart;
    failed = true;
    errorCode = kUnsupportedScript;
    if (!clientRestartAction) {
      MessageLocation& location = Location();
      if (!location.Flag(kMessageFailed)) location.SetFailed(true);
    }
  }
}

void ActiveAction::RunLines() {
  try {
    for (;;) {
      if (script.Ref().empty() && !paused) {
        EndScript();
        return;
      }
      if (!paused) {
        DebugLog("bumping active action line");
        AdjustActiveActionLine(1);
        if (!executor->GetCommand(script)) {
          EndScript();
          return;
        }
      }
      paused = false;
      ActionShellParser::CommandType const type = executor->commandType;
      if (type == ActionShellParser::CmdUnsubscribe && workingDirectory != nullptr) workingDirectory->Reset();
      std::uint16_t skipped = 0;
      std::unique_ptr<NewEvaluationContext> evaluation;
      if (site != nullptr && !clientRestartAction)
        evaluation = std::make_unique<NewEvaluationContext>(AdviceList::TheAdviceList(), site->Entry(), adviceIndex, false);
      OriginDuringCommand const origin(originCorvaneId);
      bool downloadItem = false;
      bool relevancePrefetchItem = false;
      if (executor->ProcessBlockControl(script, skipped, downloadItem, relevancePrefetchItem, false)) {
        AdjustActiveActionLine(skipped);
        if (downloadItem) ++executor->downloadItemCount;
      } else {
        bool const answer = executor->Execute(thread, paused, restartDelaySeconds, restartDelayGiven,
                                              skipRestartCommands, script, skipped);
        if ((type == ActionShellParser::CmdExit || type == ActionShellParser::CmdQuarantine ||
             type == ActionShellParser::CmdAgentInterface || type == ActionShellParser::CmdResetA2aAgent) &&
            executor->exitCodeValid) {
          exitCode = executor->exitCode;
          exitCodeValid = true;
        }
        AdjustActiveActionLine(skipped);
        if (!answer) {
          Fail();
          return;
        }
        if (downloadItem) ++executor->downloadItemCount;
        if (type == ActionShellParser::CmdRestart || type == ActionShellParser::CmdShutdown) restartCommandType = type;
        if (thread != nullptr) {
          state = Waiting;
          return;
        }
        if (paused) return;
      }
      if (evaluationContext->GetStopRequest()) return;
      Balance();
    }
  } catch (ActionSyntaxError const& error) {
    if (!clientRestartAction && executor != nullptr)
      executor->LogEchoFailure(UTF8Ref(error.Message()), executor->arguments.Ref());
    Fail();
  } catch (...) {
    Fail();
  }
}

void ActiveAction::EndScript() {
  if (clientRestartAction) {
    failed = true;
  } else {
    DebugLog("bumping active action line");
    AdjustActiveActionLine(1);
  }
  if (executor != nullptr && script.Ref().empty() && !executor->blocks.IsEmpty())
    DebugLog("Warning: The action is complete but contains an if-else block not properly closed");
  state = Ended;
  complete = true;
}

void ActiveAction::ConvertAndWriteScriptToTempFile() {
  tempScriptFile = TemporaryClientDataFileLocation("zln");
  std::string const normalised = NormaliseScriptLineBreaks(AsStringView(script.Ref()), lineCount);
  AutoUString<IANANamedTextEncoding> local;
  if (!ClientUTF8ToLocal(UTF8Ref(normalised), local, "ActiveAction::ConvertAndWriteScriptToTempFile"))
    throw ScriptTranscodingError();
  WriteScriptFile(tempScriptFile, std::string_view(reinterpret_cast<char const*>(local.Ref().begin()),
                                                   local.Ref().SizeInUnits()));
}

void ActiveAction::UnixInlineScriptCommand(PortableThread*& started) {
  ConvertAndWriteScriptToTempFile();
  scriptThread = std::make_shared<ScriptThreadParameters>();
  scriptThread->scriptPath = std::string(AsStringView(tempScriptFile.Path()));
  started = PortableThread::CreatePortableThread(&WaitForScriptThreadFunction, ThreadArgument(scriptThread));
}

void ActiveAction::AppleScriptCommand(PortableThread*& started) {
  ConvertAndWriteScriptToTempFile();
  scriptThread = std::make_shared<ScriptThreadParameters>();
  scriptThread->program = SystemRoot::Resolve("/usr/bin/osascript");
  scriptThread->scriptPath = std::string(AsStringView(tempScriptFile.Path()));
  started = PortableThread::CreatePortableThread(&WaitForOSAScriptThreadFunction, ThreadArgument(scriptThread));
}

void ActiveAction::StartScriptThread() {
  SetLineInNotation(1);
  try {
    if (mimeType == AppleScriptType())
      AppleScriptCommand(thread);
    else
      UnixInlineScriptCommand(thread);
  } catch (...) {
    ClientLog("Error transcoding script " + std::string(AsStringView(tempScriptFile.Path())));
    Fail();
    return;
  }
  if (thread != nullptr) {
    state = Waiting;
    return;
  }
  // No thread could be started: the script never ran.
  ClientLog("Error executing script " + std::string(AsStringView(tempScriptFile.Path())) + ": " +
            WorkerErrorMakeString(WorkerErrorInternal, 0));
  Fail();
}

void ActiveAction::EndScriptThread() {
  ScriptWorkerResult const result = scriptThread != nullptr ? scriptThread->result : ScriptWorkerResult{};
  if (result.error != WorkerErrorNone) {
    ClientLog("Error executing script " + std::string(AsStringView(tempScriptFile.Path())) + ": " +
              WorkerErrorMakeString(result.error, result.errorNumber));
    Fail();
    return;
  }
  exitCode = result.exitCode;
  exitCodeValid = result.exitCodeValid;
  SetLineInNotation(static_cast<std::uint16_t>(lineCount + 1));
  state = Ended;
  complete = true;
  std::string const exitText =
      exitCodeValid ? "(exit code = " + std::to_string(exitCode) + ")" : std::string("no valid exit code");
  ClientLog("Script ended " + exitText + " (corvane " + std::to_string(Location().Id()) + ")");
}
