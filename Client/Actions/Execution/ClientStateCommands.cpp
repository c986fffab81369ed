// The commands on the agent's own state: pauses and conditions, restart requests, the action
// lock, administrative rights, utility downloads, custom sites, the action's exit code and
// logging state, the certificate refresh and the agent's restart of itself through its control
// script. Every date argument is read with the time reader, and one that does not read as a
// date fails the command, never the agent.

#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Execution/CommandText.h"
#include "Client/Actions/Execution/ProgramWait.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/Actions/Scripts/ArgParser.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Parsing/TimeText.h"
#include "Core/PortableThread.h"
#include "Files/AgentInstallation.h"
#include "Files/SystemRoot.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/CharacterSet.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"



namespace {

constexpr std::string_view kLockStateName = "__LockState";
constexpr std::string_view kClientSection = "Client";
constexpr std::string_view kCustomSitesSection = "CustomSites";
constexpr std::string_view kDownloadFolder = "__Download";
// The agent's control script, beside its program.
constexpr char const* kControlScript = kAgentControlScript;
constexpr char kShell[] = "/bin/sh";


// The words of a substituted argument text, quotes removed.
std::vector<std::string> Words(UStringRef<UTF8> const& text) {
  std::vector<std::string> words;
  ArgParser parser;
  for (UStringRef<UTF8> word = parser.GetFirstArg(text, false); !word.empty(); word = parser.GetNextArg(false))
    words.emplace_back(command_text::TextOf(word));
  return words;
}

std::string WordAt(std::vector<std::string> const& words, std::size_t index) {
  return index < words.size() ? words[index] : std::string();
}

bool IsWord(std::string_view text, std::string_view word) {
  return EqualIgnoringCase(UTF8Ref(text), UTF8Ref(word));
}

std::string_view Trimmed(CopiedUString<UTF8> const& text) { return command_text::TextOf(TrimAsciiWhitespace(text.Ref())); }

// Writes the dated value (a clear when `value` is null) into the settings section; true when
// the store wrote it or keeps a later-dated one.
bool WriteDatedSetting(std::string_view section, std::string_view name, std::string const* value, Instant date) {
  try {
    MacintoshPlatform::SettingStore& store = MacintoshPlatform::ZLNSettingStore();
    bool refused = false;
    bool const written = value != nullptr
                             ? store.Set(UTF8Ref(section), UTF8Ref(name), UTF8Ref(*value), date, &refused)
                             : store.Clear(UTF8Ref(section), UTF8Ref(name), date, &refused);
    return written || refused;
  } catch (std::exception const&) {
    return false;
  }
}

// The lock state with the effective date; the option is read afresh next time.
bool SetActionLockString(std::string const& value, std::string_view effective) {
  Instant date;
  if (!command_text::ReadDate(effective, date)) return false;
  if (!WriteDatedSetting(kClientSection, kLockStateName, &value, date)) return false;
  try {
    MacintoshPlatform::SetOptionChanged(kLockStateName);
  } catch (std::exception const&) {
  }
  return true;
}

// A part of a shell command line that the shell reads as one word, whatever it holds.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(c);
  }
  return quoted + "'";
}

char const* ClientRestartMeaning(std::int32_t code) {
  switch (code) {
    case -1: return " (No client process found)";
    case -2: return " (Cannot stop client)";
    case -3: return " (Cannot start client)";
    case -4: return " (Cannot restart client)";
    default: return " (Unknown failure)";
  }
}

ProgramWaitState& RestartState(ActionShellCommand& command) {
  if (command.programWait == nullptr) command.programWait = std::make_shared<ProgramWaitState>();
  return *command.programWait;
}

}  // namespace

bool command_text::ReadDate(std::string_view text, Instant& date) {
  if (text.empty()) return false;
  try {
    TimeObject const time = TextToTime(UTF8Ref(text));
    if (!time.Valid()) return false;
    date = static_cast<Instant>(time);
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

bool ActionShellCommand::ClientStateCommand(CommandType type, PortableThread*& thread, bool& pause,
                                            std::uint32_t& restartDelay, bool& restartDelayGiven,
                                            bool skipRestart, CopiedUString<UTF8>& remaining) {
  switch (type) {
    case CmdEnableGathering: return EnableGatherCommand();
    case CmdRelaySelect: return RelaySelectCommand();
    case CmdActionLogCommand: ActionLoggingChange(CommandOnlyLogging); return true;
    case CmdActionLogAll: ActionLoggingChange(NormalLogging); return true;
    case CmdPauseWhile: return PauseCommand(pause);
    case CmdContinueIf: return ContinueIfCommand();
    case CmdRestart:
    case CmdShutdown: return RestartShutdown(restartDelay, restartDelayGiven, skipRestart);
    case CmdActionLockIndefinite: return ActionLockIndefiniteCommand();
    case CmdActionUnlock: return ActionUnlockCommand();
    case CmdActionLockUntil: return ActionLockUntilCommand();
    case CmdActionMayRequireRestart: return ActionMayRequireRestartCommand();
    case CmdAdministrativeRightsEnable: return DoAdministrativeRightsEnable("enabled");
    case CmdAdministrativeRightsDisable: return DoAdministrativeRightsEnable("disabled");
    case CmdUtility: return UtilityCommand();
    case CmdCustomSiteSubscribe: return CustomSiteAddCommand();
    case CmdCustomSiteUnsubscribe: return CustomSiteDeleteCommand();
    case CmdExit: return ExitCommand(remaining);
    case CmdClientRestart: return ClientRestartCommand(thread);
    case CmdClientCertificateRefresh: return ClientRefreshCertificate();
    default: return NotAvailable();
  }
}

bool ActionShellCommand::EnableGatherCommand() {
  evaluationContext->SetGatherManualOnly(false);
  evaluationContext->SetGatherAllPending(true);
  LogEchoSuccess(arguments.Ref());
  return true;
}

bool ActionShellCommand::RelaySelectCommand() {
  evaluationContext->ForceRelaySelectCommand();
  LogEchoSuccess(arguments.Ref());
  return true;
}

bool ActionShellCommand::PauseCommand(bool& pause) {
  CopiedUString<UTF8> result;
  if (!command_text::Substitute(*this, arguments.Ref(), result)) return false;
  std::string_view const value = Trimmed(result);
  if (IsWord(value, "true")) {
    pause = true;
    LogEchoPaused(arguments.Ref());
    return true;
  }
  if (IsWord(value, "false")) {
    pause = false;
    LogEchoNotPaused(arguments.Ref());
    return true;
  }
  // No echo of its own; the action still reports why it ended here.
  evaluationContext->SetFailure("Pause condition is neither true nor false", false);
  return false;
}

bool ActionShellCommand::ContinueIfCommand() {
  CopiedUString<UTF8> result;
  if (!command_text::Substitute(*this, arguments.Ref(), result)) return false;
  bool const holds = IsWord(Trimmed(result), "true");
  LogEchoSuccess(UTF8Ref(holds ? "evaluated true" : "evaluated false"), arguments.Ref());
  return holds;
}

bool ActionShellCommand::RestartShutdown(std::uint32_t& restartDelay, bool& restartDelayGiven, bool skip) {
  evaluationContext->SaveChangedSites();
  if (skip) return true;
  CopiedUString<UTF8> text;
  if (!command_text::Substitute(*this, arguments.Ref(), text)) return false;
  restartDelayGiven = false;
  std::vector<std::string> const words = Words(text.Ref());
  if (words.empty()) return true;
  std::uint32_t delay = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(words[0])), delay) != ReadNumeralResult::Read) {
    LogEchoFailure(UTF8Ref("Invalid Delay"), arguments.Ref());
    return false;
  }
  restartDelay = delay;
  restartDelayGiven = true;
  return true;
}

namespace {

// The three lock commands: only while the console controls the lock.
bool LockCommand(ActionShellCommand& command, std::vector<std::string>& words) {
  if (command.evaluationContext->GetActionLockController() != 1) {
    command.LogEchoFailure(UTF8Ref("Lock controller is not console"), command.arguments.Ref());
    return false;
  }
  CopiedUString<UTF8> text;
  if (!command_text::Substitute(command, command.arguments.Ref(), text)) return false;
  words = Words(text.Ref());
  return true;
}

bool LockTo(ActionShellCommand& command, std::string const& value) {
  std::vector<std::string> words;
  if (!LockCommand(command, words)) return false;
  if (!SetActionLockString(value, WordAt(words, 0))) {
    command.LogEchoFailure(UTF8Ref("Failed setting action lock"), command.arguments.Ref());
    return false;
  }
  command.LogEchoSuccess(command.arguments.Ref());
  return true;
}

}  // namespace

bool ActionShellCommand::ActionLockIndefiniteCommand() { return LockTo(*this, "true"); }

bool ActionShellCommand::ActionUnlockCommand() { return LockTo(*this, "false"); }

bool ActionShellCommand::ActionLockUntilCommand() {
  std::vector<std::string> words;
  if (!LockCommand(*this, words)) return false;
  std::string const expiration = WordAt(words, 0);
  std::string const effective = WordAt(words, 1);
  if (expiration.empty() || effective.empty()) {
    LogEchoFailure(UTF8Ref("Missing expiration or effective dates"), arguments.Ref());
    return false;
  }
  Instant unused;
  if (!command_text::ReadDate(expiration, unused) || !SetActionLockString(expiration, effective)) {
    LogEchoFailure(UTF8Ref("Error parsing or writing to registry"), arguments.Ref());
    return false;
  }
  LogEchoSuccess(arguments.Ref());
  return true;
}

bool ActionShellCommand::ActionMayRequireRestartCommand() {
  if (IsAnyRestartPending())
    return evaluationContext->ActionRequiresRestartCommand(arguments.Ref(), adviceIndex, originCorvaneId, commandType,
                                                           loggingState);
  LogEchoSuccess(UTF8Ref("No pending restart"), arguments.Ref());
  return true;
}

bool ActionShellCommand::DoAdministrativeRightsEnable(char const* value) {
  CopiedUString<UTF8> text;
  if (!command_text::Substitute(*this, arguments.Ref(), text)) return false;
  std::vector<std::string> const words = Words(text.Ref());
  if (WordAt(words, 0) != "on") {
    LogEchoFailure(UTF8Ref("Missing 'on' keyword"), arguments.Ref());
    return false;
  }
  std::string const dateText = WordAt(words, 1);
  if (dateText.empty()) {
    LogEchoFailure(UTF8Ref("Missing effective date"), arguments.Ref());
    return false;
  }
  Instant date;
  std::string const setting(value);
  if (!command_text::ReadDate(dateText, date) || !WriteDatedSetting(kClientSection, "__AdministrativeRights", &setting, date)) {
    LogEchoFailure(UTF8Ref("Error writing setting to settings store"), arguments.Ref());
    return false;
  }
  try {
    evaluationContext->EvalResolveOperatorSites();
  } catch (...) {
    // Written: a failure to act on it does not undo the command.
  }
  LogEchoSuccess(arguments.Ref());
  return true;
}

bool ActionShellCommand::UtilityCommand() {
  ArgParser parser;
  std::string const argument(command_text::TextOf(parser.GetFirstArg(arguments.Ref(), false)));
  std::size_t const prefix = kDownloadFolder.size();
  bool const inFolder = argument.size() > prefix &&
                        IsWord(std::string_view(argument).substr(0, prefix), kDownloadFolder) &&
                        (argument[prefix] == '/' || argument[prefix] == '\\');
  if (inFolder && downloadList != nullptr) {
    std::string_view const name = std::string_view(argument).substr(prefix + 1);
    for (std::uint32_t i = 0; i < downloadList->GetCount(); ++i) {
      DownloadFileInfo& download = downloadList->GetDownloadFileInfo(i);
      std::string downloadName;
      try {
        downloadName = download.GetName();
      } catch (...) {
        continue;
      }
      if (downloadName == name) {
        download.utility = true;
        return true;
      }
    }
  }
  LogEchoFailure(UTF8Ref("Unable to mark download as utility."), arguments.Ref());
  return false;
}

namespace {

// The tag of a custom-site command; false (the failure echoed unless the tag is empty) when
// there is no valid one.
bool CustomSiteTag(ActionShellCommand& command, std::vector<std::string> const& words, bool subscribe) {
  if (WordAt(words, 0).empty()) {
    command.evaluationContext->SetFailure("Missing sitetag", false);
    return false;
  }
  if (subscribe && WordAt(words, 1) != "as") {
    command.LogEchoFailure(UTF8Ref("Missing 'as' keyword"), command.arguments.Ref());
    return false;
  }
  if (!ClientEvaluationContext::ValidSiteTag(words[0])) {
    command.LogEchoFailure(UTF8Ref("Invalid sitetag"), command.arguments.Ref());
    return false;
  }
  return true;
}

// The "on" and the date at `at`; false with the failure echoed.
bool EffectiveDateWords(ActionShellCommand& command, std::vector<std::string> const& words, std::size_t at) {
  if (WordAt(words, at) != "on") {
    command.LogEchoFailure(UTF8Ref("Missing 'on' keyword"), command.arguments.Ref());
    return false;
  }
  if (WordAt(words, at + 1).empty()) {
    command.LogEchoFailure(UTF8Ref("Missing effective date"), command.arguments.Ref());
    return false;
  }
  return true;
}

// The entry a custom-site command writes in the "CustomSites" section is named by the custom
// site's tag, the command's tag after "CustomSite_": the names of the section are the tags the
// custom sites are resolved from, and a command's tag cannot hold the "_" of that prefix.
std::string CustomSiteEntryName(std::string const& tag) { return "CustomSite_" + tag; }

void CustomSitesChanged(ActionShellCommand& command) {
  try {
    command.evaluationContext->SetForceColumnUpdate();
    command.evaluationContext->EvalResolveCustomSites();
  } catch (...) {
    // Written: a failure to act on it does not undo the command.
  }
  command.LogEchoSuccess(command.arguments.Ref());
}

}  // namespace

bool ActionShellCommand::CustomSiteAddCommand() {
  CopiedUString<UTF8> text;
  if (!command_text::Substitute(*this, arguments.Ref(), text)) return false;
  std::vector<std::string> const words = Words(text.Ref());
  if (!CustomSiteTag(*this, words, true)) return false;
  std::string const siteName = WordAt(words, 2);
  if (siteName.empty()) {
    LogEchoFailure(UTF8Ref("Missing sitename"), arguments.Ref());
    return false;
  }
  if (!EffectiveDateWords(*this, words, 3)) return false;
  bool written = false;
  try {
    std::string setName;
    evaluationContext->GetVKFSetName(setName);
    // Content files are UTF-8 until the masthead names another set.
    if (setName.empty()) setName = "UTF-8";
    AutoUString<UTF8> const decoded = PercentDecodeToUTF8WithEncoding(
        UTF8Ref(siteName), IANANamedTextEncoding(std::string_view(setName)), CharacterSet::StopOnInvalidCharacter);
    std::string const value(command_text::TextOf(decoded.Ref()));
    Instant date;
    written = command_text::ReadDate(words[4], date) &&
              WriteDatedSetting(kCustomSitesSection, CustomSiteEntryName(words[0]), &value, date);
  } catch (...) {
    written = false;
  }
  if (!written) {
    LogEchoFailure(UTF8Ref("Error writing custom site designator to registry"), arguments.Ref());
    return false;
  }
  CustomSitesChanged(*this);
  return true;
}

bool ActionShellCommand::CustomSiteDeleteCommand() {
  CopiedUString<UTF8> text;
  if (!command_text::Substitute(*this, arguments.Ref(), text)) return false;
  std::vector<std::string> const words = Words(text.Ref());
  if (!CustomSiteTag(*this, words, false)) return false;
  if (!EffectiveDateWords(*this, words, 1)) return false;
  Instant date;
  if (!command_text::ReadDate(words[2], date) ||
      !WriteDatedSetting(kCustomSitesSection, CustomSiteEntryName(words[0]), nullptr, date)) {
    LogEchoFailure(UTF8Ref("Error writing custom site setting to registry"), arguments.Ref());
    return false;
  }
  CustomSitesChanged(*this);
  return true;
}

bool ActionShellCommand::ExitCommand(CopiedUString<UTF8> const& remaining) {
  CopiedUString<UTF8> text;
  if (!command_text::Substitute(*this, arguments.Ref(), text)) return false;
  std::string_view const codeText = Trimmed(text);
  std::int32_t code = 0;
  auto const [end, error] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
  if (codeText.empty() || error != std::errc() || end != codeText.data() + codeText.size()) {
    LogEchoFailure(UTF8Ref("Exit code is not a number"), arguments.Ref());
    return false;
  }
  exitCode = code;
  exitCodeValid = true;
  LogEchoSuccess(UTF8Ref(codeText), arguments.Ref());
  // Only comments may follow: a command after "exit" makes the action fail, with this code.
  ActionShellParser rest;
  UStringRef<UTF8> script = remaining.Ref();
  try {
    while (rest.GetCommand(script))
      if (rest.commandType != CmdComment) return false;
  } catch (...) {
    return false;
  }
  return true;
}

void ActionShellCommand::ActionLoggingChange(std::uint32_t state) {
  LogEcho(UTF8Ref(state == CommandOnlyLogging ? "Command Only Action Logging." : "Normal Action Logging."),
          arguments.Ref());
  loggingState = state;
}

bool ActionShellCommand::ClientRestartCommand(PortableThread*& thread) {
  ProgramWaitState& state = RestartState(*this);
  state.ClearOutcome();
  std::string const shell = SystemRoot::Resolve(kShell);
  // The script's path is read by the shell as one word, whatever folder the agent lives in.
  std::string const script = ShellQuoted(SystemRoot::Resolve(kControlScript)) + " -selfrestart";
  state.currentCmdLine = shell + " -c \"" + script + "\"";
  auto parameters = std::make_unique<WaitForProcessParam>();
  parameters->argv = {shell, "-c", script};
  parameters->timeoutSeconds = waitTimeoutSeconds;
  parameters->terminate = terminateOnTimeout;
  parameters->state = programWait;
  thread = StartProgramWaitThread(std::move(parameters));
  if (thread == nullptr) {
    LogEchoFailure(UTF8Ref("Thread creation failed"), UTF8Ref(state.currentCmdLine));
    return false;
  }
  LogEchoStarted(UTF8Ref(state.currentCmdLine));
  return true;
}

bool ActionShellCommand::ClientRestartCommandCleanup() {
  ProgramWaitState& state = RestartState(*this);
  std::string message;
  if (state.workerErrorUnix != WorkerErrorNone) {
    message = WorkerErrorMakeString(state.workerErrorUnix, state.workerErrorNoUnix);
  } else {
    exitCode = state.exitCode;
    exitCodeValid = state.exitCodeValid;
    message = state.exitCodeValid ? "Exit Code=" + std::to_string(state.exitCode) + ClientRestartMeaning(state.exitCode)
                                  : std::string("Unknown failure. Could not get exit code");
  }
  // Still running afterwards: the restart did not happen.
  LogEchoFailure(UTF8Ref(message), UTF8Ref(state.currentCmdLine));
  return false;
}

bool ActionShellCommand::ClientRefreshCertificate() {
  std::string error;
  if (evaluationContext->ClientRefreshCertificate(error)) {
    LogEchoSuccess(arguments.Ref());
    return true;
  }
  LogEchoFailure(UTF8Ref(error), arguments.Ref());
  return false;
}

bool ActionShellCommand::ValidateHexArg(std::string_view argument, std::string_view where,
                                        UStringRef<UTF8> const& commandText) {
  std::string const named = std::string(where) + " '" + std::string(argument) + "' contains ";
  for (char c : argument) {
    bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) {
      LogEchoFailure(UTF8Ref(named + "character not valid as hexadecimal."), commandText);
      return false;
    }
  }
  if (argument.size() % 2 != 0) {
    LogEchoFailure(UTF8Ref(named + "odd number of characters. Hexadecimal parameter must contain even number of "
                                   "characters."),
                   commandText);
    return false;
  }
  return true;
}
