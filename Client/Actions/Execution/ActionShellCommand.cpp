#include "Client/Actions/Execution/ActionShellCommand.h"

#include <exception>

#include "Client/Actions/Execution/Overrides.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Streams/HexCoder.h"
#include "Files/SystemRoot.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

std::string_view View(UStringRef<UTF8> const& text) { return AsStringView(text); }

std::string_view TrimSpace(std::string_view text) { return View(TrimAsciiWhitespace(UTF8Ref(text))); }

bool IsTrueWord(std::string_view text) { return EqualIgnoringCase(UTF8Ref(text), UTF8Ref("true")); }


class SubstitutionError : public ActionSyntaxError {
 public:
  explicit SubstitutionError(std::uint16_t line) : ActionSyntaxError(line, "Relevance substitution error.") {}
};

}  // namespace

ActionShellCommand::ActionShellCommand(EvaluationContext& context, std::uint64_t id, std::uint32_t index,
                                       std::uint64_t originId)
    : actionId(id), adviceIndex(index), originCorvaneId(originId), evaluationContext(&context) {
  ResetShellCommand();
}

ActionShellCommand::~ActionShellCommand() = default;

bool ActionShellCommand::ResetShellCommand() {
  evaluationContext->Reset();
  appendfileCreated = false;
  substitutingFileLine = false;
  timeoutOutcome = 0;
  exitCode = 0;
  exitCodeValid = false;
  commandType = CmdNone;
  loggingState = NormalLogging;
  arguments = CopiedUString<UTF8>();
  writeBOM = false;
  noBOM = false;
  fileEncoding = GetLocalEncoding();
  return SetGlobalOverrides();
}

bool ActionShellCommand::SetGlobalOverrides() {
  std::uint32_t seconds = 0;
  try {
    MacintoshPlatform::GetSettingValueNumeric("_ZLNClient_ActionManager_OverrideTimeoutSeconds", seconds, 0,
                                              4294967295u, 0);
  } catch (std::exception const&) {
    seconds = 0;
  }
  globalTimeoutSeconds = seconds;
  globalTerminateOnTimeout = false;
  std::string disposition;
  bool found = false;
  try {
    MacintoshPlatform::GetSettingValueString("_ZLNClient_ActionManager_OverrideDisposition", disposition, found);
  } catch (std::exception const&) {
    found = false;
  }
  if (found) globalTerminateOnTimeout = Overrides::GetDispositionValue(disposition) == Overrides::DispositionTerminate;
  EMsg::DebugMessage("Set global override timeout to: " + std::to_string(globalTimeoutSeconds) +
                     " ; global disposition action: " + (found ? disposition : std::string()));
  terminateOnTimeout = globalTerminateOnTimeout;
  waitTimeoutSeconds = globalTimeoutSeconds;
  return globalTimeoutSeconds != 0 || !globalTerminateOnTimeout;
}

bool ActionShellCommand::Execute(PortableThread*& thread, bool& pause, std::uint32_t& restartDelay, bool& restart,
                                 bool restartDelayGiven, CopiedUString<UTF8>& remaining,
                                 std::uint16_t& skippedLines) {
  try {
    return Dispatch(thread, pause, restartDelay, restart, restartDelayGiven, remaining, skippedLines);
  } catch (...) {
    evaluationContext->ActionError("Execute catch: " + std::string(View(arguments.Ref())));
    // The reason the action reports is this failure's, never an earlier command's.
    evaluationContext->SetFailure("Command failed unexpectedly", false);
    return false;
  }
}

bool ActionShellCommand::Dispatch(PortableThread*& thread, bool& pause, std::uint32_t& restartDelay, bool& restart,
                                  bool restartDelayGiven, CopiedUString<UTF8>& remaining,
                                  std::uint16_t& skippedLines) {
  EvaluationContext& context = *evaluationContext;
  UStringRef<UTF8> const text = arguments.Ref();
  CommandType const type = commandType;
  std::uint32_t const state = loggingState;
  switch (type) {
    case CmdDelete:
    case CmdCopy:
    case CmdMove:
    case CmdFolderCreate:
    case CmdFolderDelete:
    case CmdBinaryNameDelete:
    case CmdBinaryNameCopy:
    case CmdBinaryNameMove:
    case CmdBinaryNameFolderCreate:
    case CmdBinaryNameFolderDelete:
      return FileCommand(type);
    case CmdRun:
    case CmdWait:
    case CmdOverride:
      return ProgramCommand(type, thread, remaining, skippedLines);
    case CmdDownload:
    case CmdDownloadAs:
    case CmdDownloadNowAs:
    case CmdPrefetch:
      return DownloadCommand(type, thread);
    case CmdAppendFile:
    case CmdExtract:
    case CmdCreateFileUntil:
    case CmdActionUsesFileEncoding:
      return FileContentCommand(type, remaining, skippedLines);
    case CmdEnableGathering:
    case CmdRelaySelect:
    case CmdActionLogCommand:
    case CmdActionLogAll:
      ClientStateCommand(type, thread, pause, restartDelay, restart, restartDelayGiven, remaining);
      return true;
    case CmdPauseWhile:
    case CmdContinueIf:
    case CmdRestart:
    case CmdShutdown:
    case CmdActionLockIndefinite:
    case CmdActionUnlock:
    case CmdActionLockUntil:
    case CmdActionMayRequireRestart:
    case CmdAdministrativeRightsEnable:
    case CmdAdministrativeRightsDisable:
    case CmdUtility:
    case CmdCustomSiteSubscribe:
    case CmdCustomSiteUnsubscribe:
    case CmdExit:
    case CmdClientRestart:
    case CmdClientCertificateRefresh:
      return ClientStateCommand(type, thread, pause, restartDelay, restart, restartDelayGiven, remaining);
    case CmdActionRequiresRestart:
      return context.ActionRequiresRestartCommand(text, adviceIndex, originCorvaneId, type, state);
    case CmdSetting:
      return context.SettingCommand(text, adviceIndex, type, state);
    case CmdSettingDelete:
      return context.SettingDeleteCommand(text, adviceIndex, type, state);
    case CmdAdministratorAdd:
      return context.AdministratorAdd(text, adviceIndex, type, state);
    case CmdAdministratorDelete:
      return context.AdministratorDelete(text, adviceIndex, type, state);
    case CmdUnsubscribe:
      return context.UnsubscribeCommand(text, adviceIndex, type, state);
    case CmdSiteForceEvaluation:
      return ReEvaluateCommand();
    case CmdSiteGatherSchedulePublisher:
      context.SetScheduleOption(0, text, adviceIndex, type, state);
      return true;
    case CmdSiteGatherScheduleManual:
      context.SetScheduleOption(2, text, adviceIndex, type, state);
      return true;
    case CmdSiteGatherScheduleDisable:
      context.SetScheduleOption(3, text, adviceIndex, type, state);
      return true;
    case CmdSiteGatherScheduleSeconds:
      return context.CustomScheduleCommand(text, adviceIndex, type, state);
    case CmdComment:
      return true;
    case CmdSetClock:
      return context.SyncToServerTime(text, adviceIndex, type, state);
    case CmdActionRequiresLogin:
    case CmdActionParameterQuery:
      LogEchoSuccess(text);
      return true;
    case CmdArchiveNow:
      return context.ArchiveCommand(text, adviceIndex, type, state);
    case CmdParameter:
      return context.ParameterCommand(text, adviceIndex, type, state);
    case CmdNotifyClient:
      return context.NotifyClientCommand(text, adviceIndex, originCorvaneId, type, state);
    case CmdBeginPrefetchBlock:
    case CmdAddNohashPrefetchItem:
    case CmdAddPrefetchItem:
    case CmdEndPrefetchBlock:
    case CmdCollectPrefetchItems:
    case CmdExecutePrefetchPlugIn:
      return true;
    case CmdPluginStore:
      LogEchoFailure(UTF8Ref("Command not supported on this platform"), text);
      return false;
    case CmdSubscribe:
      return context.SubscribeCommand(text, adviceIndex, originCorvaneId, type, state);
    default:
      // The commands of other platforms: the action fails with nothing logged, and the reason
      // the action reports is this one, never an earlier command's.
      evaluationContext->SetFailure("Command not supported on this platform", false);
      return false;
  }
}

bool ActionShellCommand::ReEvaluateCommand() {
  if (evaluationContext->ReevaluateCommand(arguments.Ref(), adviceIndex, commandType, loggingState)) {
    LogEchoSuccess(arguments.Ref());
    return true;
  }
  LogEchoFailure(UTF8Ref("Site not found"), arguments.Ref());
  return false;
}

bool ActionShellCommand::NotAvailable() {
  LogEchoFailure(UTF8Ref("Command not available in this agent"), arguments.Ref());
  return false;
}

bool ActionShellCommand::CleanUp() {
  switch (commandType) {
    case CmdWait:
    case CmdWaitDetached:
      return Win32CommandWCleanup();
    case CmdOverride:
    // A "run" only has a thread to complete when an override block waits for it.
    case CmdRun:
      return OverrideCommandCleanup();
    case CmdClientRestart:
      ClientRestartCommandCleanup();
      return false;
    case CmdDownload:
    case CmdDownloadAs:
    case CmdDownloadNowAs:
      return DownloadCommandCleanup();
    default:
      return true;
  }
}

bool ActionShellCommand::EvaluateCondition(CopiedUString<UTF8> const& condition) {
  CopiedUString<UTF8> result;
  if (!RelevanceSubstitution::SubstituteStrings(condition.Ref(), result, evaluationContext->GetInspectorContext(),
                                                evaluationContext->GetSetupTimerFunction(),
                                                evaluationContext->GetUpdateProcessTableFlagFunction()))
    throw SubstitutionError(lineNumber);
  return IsTrueWord(TrimSpace(View(result.Ref())));
}

// An absolute path of a script is a system path, so it lies under the system root.
FileLocation ActionShellCommand::ActionLocation(UStringRef<UTF8> const& path) const {
  std::string_view const p = View(path);
  if (!p.empty() && p.front() == '/') return FileLocation(UTF8Ref(SystemRoot::Resolve(p)));
  return siteFolder.Relative(path);
}

std::string ActionShellCommand::ActionLocationPathForLogging(UStringRef<UTF8> const& path) const {
  if (path.SizeInUnits() == 0) return "<no path>";
  try {
    return std::string(View(ActionLocation(path).Path()));
  } catch (...) {
    return std::string(View(path));
  }
}

FileLocation ActionShellCommand::ActionLocation(UStringRef<Binary8Bit> const& path) const {
  if (MacintoshPlatform::IsAbsolutePath(path)) {
    std::string const resolved = SystemRoot::Resolve(std::string_view(reinterpret_cast<char const*>(path.begin()),
                                                                      path.SizeInUnits()));
    auto const* bytes = reinterpret_cast<unsigned char const*>(resolved.data());
    return FileLocation(UStringRef<Binary8Bit>(bytes, bytes + resolved.size()));
  }
  return siteFolder.Relative(path);
}

std::string ActionShellCommand::ActionLocationPathForLogging(UStringRef<Binary8Bit> const& path) const {
  if (path.SizeInUnits() == 0) return "<no path>";
  try {
    AutoUString<UTF8> const display = ActionLocation(path).GetDisplayPath();
    return std::string(View(display.Ref()));
  } catch (...) {
    return Ascii::RaiseCase(ConstData(HexEncode(ConstData(path))));
  }
}

bool ActionShellCommand::UTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                                     char const* label) {
  return evaluationContext->UTF8ToLocal(text, output, label);
}
bool ActionShellCommand::UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                                   char const* label) {
  return evaluationContext->UTF8ToVkf(text, output, label);
}
bool ActionShellCommand::VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                                   char const* label) {
  return evaluationContext->VkfToUTF8(text, output, label);
}
bool ActionShellCommand::LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                                     char const* label) {
  return evaluationContext->LocalToUTF8(text, output, label);
}

std::string ActionShellCommand::Echo() const {
  for (CommandEntry const& row : commandTable)
    if (row.type == commandType) return std::string(row.keyword) + " " + std::string(View(arguments.Ref()));
  return std::string();
}

void ActionShellCommand::LogEcho(UStringRef<UTF8> const& label, UStringRef<UTF8> const& text) {
  evaluationContext->GetLog().BaseLogEcho(label, text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoStarted(UStringRef<UTF8> const& text) {
  evaluationContext->GetLog().BaseLogEchoStarted(text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoSuccess(UStringRef<UTF8> const& text) {
  evaluationContext->GetLog().BaseLogEchoSuccess(text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoSuccess(UStringRef<UTF8> const& label, UStringRef<UTF8> const& text) {
  evaluationContext->GetLog().BaseLogEchoSuccess(label, text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoPaused(UStringRef<UTF8> const& text) {
  evaluationContext->GetLog().BaseLogEchoPaused(text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoNotPaused(UStringRef<UTF8> const& text) {
  evaluationContext->GetLog().BaseLogEchoNotPaused(text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoFailure(UStringRef<UTF8> const& reason, UStringRef<UTF8> const& text) {
  evaluationContext->SetFailure(std::string(View(reason)), false);
  evaluationContext->GetLog().BaseLogEchoFailure(reason, text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoSubstitutionFailure(UStringRef<UTF8> const& text) {
  evaluationContext->SetFailure("Invalid Relevance Clause", true);
  evaluationContext->GetLog().BaseLogEchoSubstitutionFailure(text, adviceIndex, commandType, loggingState);
}
void ActionShellCommand::LogEchoAbortFailure() {
  LogEchoFailure(UTF8Ref("Action ended while waiting for another process to complete"), arguments.Ref());
}

std::string ActionShellCommand::GetLastErrorMessage() { return evaluationContext->TakeLastErrorText(); }

std::optional<std::string> ActionEchoContext::CommandKeyword(std::uint32_t type) const {
  for (ActionShellParser::CommandEntry const& row : ActionShellParser::commandTable)
    if (static_cast<std::uint32_t>(row.type) == type) return std::string(row.keyword);
  return std::nullopt;
}

std::optional<LoggedActionIdentity> ActionEchoContext::ActionAt(std::uint32_t index) const {
  return m_lookup != nullptr ? m_lookup(index, m_data) : std::nullopt;
}
