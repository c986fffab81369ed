// "run", "wait" and "override": programs started for an action script, as the agent, the
// console user or a named local user, not waited for, or waited for on a thread of their own
// with a time-out that ends or abandons them.
//
// Command lines reach the program as an argument vector (white space separated, quotes
// honoured), never through a shell: a substituted value is one argument or several, but never
// a command of its own.

#include <signal.h>
#include <sys/wait.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ChildProcesses/ChildProcess.h"
#include "Client/Actions/Execution/CommandText.h"
#include "Client/Actions/Execution/Overrides.h"
#include "Client/Actions/Execution/ProgramWait.h"
#include "Client/Actions/Scripts/ArgParser.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Interruption.h"
#include "Core/PortableThread.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "Strings/StringOperations.h"



namespace {

// How a literal password line is echoed.
constexpr char kPasswordDummy[] = "password=\"********\"";
constexpr std::uint32_t kWaitPollMilliseconds = 100;
constexpr std::uint32_t kTimeoutTickMilliseconds = 1000;
constexpr int kTerminateGraceTicks = 5;
constexpr std::uint32_t kJobPollMilliseconds = 500;
constexpr std::uint32_t kRpmHoldMilliseconds = 1000;

ProgramWaitState& WaitState(ActionShellCommand& command) {
  if (command.programWait == nullptr) command.programWait = std::make_shared<ProgramWaitState>();
  return *command.programWait;
}

enum class WaitEnd { Collected, TimedOut };

WaitEnd TimeOut(pid_t pid, bool terminate, ProgramWaitState& state) {
  WorkerErrorType outcome = WorkerErrorAbandonedAfterTimeout;
  if (terminate) {
    ::kill(pid, SIGTERM);
    bool collected = false;
    for (int tick = 0; tick < kTerminateGraceTicks && !collected; ++tick) {
      MilliSecondSleep(kTimeoutTickMilliseconds);
      collected = ::waitpid(pid, nullptr, WNOHANG) == pid;
    }
    if (!collected) {
      ::kill(pid, SIGKILL);
      // It cannot outlive SIGKILL: collected here, it leaves no zombie behind.
      while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
      }
    }
    outcome = WorkerErrorKilledAfterTimeout;
  }
  state.workerErrorUnix = outcome;
  state.workerErrorNoUnix = 0;
  return WaitEnd::TimedOut;
}

void RecordEnd(int status, ProgramWaitState& state) {
  if (WIFEXITED(status)) {
    // The low 8 bits as a signed number: 255 is -1.
    state.exitCode = static_cast<std::int8_t>(static_cast<std::uint8_t>(WEXITSTATUS(status)));
    state.exitCodeValid = true;
  } else if (state.workerErrorUnix == WorkerErrorNone) {
    // Ended by a signal: collected, never waited for again (its id may be another's by now).
    state.workerErrorUnix = WorkerErrorUnexpectedSignal;
    state.workerErrorNoUnix = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

WaitEnd WaitForChild(pid_t pid, std::uint32_t timeoutSeconds, bool terminate, ProgramWaitState& state) {
  std::uint32_t countdown = timeoutSeconds;
  for (;;) {
    int status = 0;
    pid_t const done = ::waitpid(pid, &status, timeoutSeconds != 0 ? WNOHANG : 0);
    if (done == pid) {
      RecordEnd(status, state);
      return WaitEnd::Collected;
    }
    if (done == -1 && errno == ECHILD) return WaitEnd::Collected;
    if (done == -1 && errno != EINTR) {
      if (state.workerErrorUnix == WorkerErrorNone) {
        state.workerErrorUnix = WorkerErrorUnexpectedSignal;
        state.workerErrorNoUnix = errno;
      }
      return WaitEnd::Collected;
    }
    // Still running, or the wait was interrupted.
    if (timeoutSeconds == 0) {
      MilliSecondSleep(kWaitPollMilliseconds);
      continue;
    }
    if (countdown == 0) return TimeOut(pid, terminate, state);
    MilliSecondSleep(kTimeoutTickMilliseconds);
    --countdown;
  }
}

void RunAndWait(WaitForProcessParam& parameters, ProgramWaitState& state) {
  if (parameters.argv.empty()) {
    state.workerErrorUnix = WorkerErrorCommandEmpty;
    return;
  }
  ChildExecErrorReporter reporter;
  try {
    reporter.init();
  } catch (ChildExecErrorReporter::Error const&) {
    ChildExecSaveError(reporter, state.workerErrorUnix, state.workerErrorNoUnix);
    return;
  }
  std::pair<WorkerErrorType, int> startError{WorkerErrorNone, 0};
  pid_t const pid = CreateUnixProcess(parameters.argv, parameters.runAs, startError, reporter);
  if (pid == 0) {
    state.workerErrorUnix = startError.first;
    state.workerErrorNoUnix = startError.second;
    return;
  }
  // An exec failure is stored here; the child then exits with 1, which the wait collects.
  ChildExecCheckWorkerStatus(reporter, state.workerErrorUnix, state.workerErrorNoUnix);
  WaitEnd const end = WaitForChild(pid, parameters.timeoutSeconds, parameters.terminate, state);
  // Collected, or abandoned still running: from now on the agent's reaper may take it.
  owned_children::Release(pid);
  if (end == WaitEnd::TimedOut) return;
  if (parameters.runAs.completion == UnixRunAs::CompletionJob) {
    // The group the child led: until none of its processes is left.
    while (JobProcessIsRunning(pid)) MilliSecondSleep(kJobPollMilliseconds);
  }
}

// Holds the main thread while a waited "rpm " runs, when the settings say rpm conflicts with
// itself, until it ends or the agent is asked to stop.
void HoldForRpm(ActionShellCommand& command, PortableThread& thread, std::string_view commandText) {
  if (commandText.substr(0, 4) != "rpm ") return;
  bool conflict = false;
  try {
    conflict = MacintoshPlatform::GetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_RPMConflictExists);
  } catch (std::exception const&) {
    conflict = false;
  }
  if (!conflict) return;
  command.LogEcho(UTF8Ref("Waiting for rpm completion."), command.arguments.Ref());
  EvaluationContext& context = *command.evaluationContext;
  while (!context.GetStopRequest() && !thread.IsCompleted()) context.Sleep(kRpmHoldMilliseconds);
}

// Starts the program of the current command line on a wait thread.
bool StartWaited(ActionShellCommand& command, PortableThread*& thread, UnixRunAs runAs, std::string const& shown) {
  ProgramWaitState& state = WaitState(command);
  std::optional<ProgramArguments> argv = RelevanceSubstitution::ConvertToArgv(UTF8Ref(state.currentCmdLine));
  if (!argv) {
    command.LogEchoFailure(UTF8Ref("Empty argv."), UTF8Ref(shown));
    return false;
  }
  auto parameters = std::make_unique<WaitForProcessParam>();
  parameters->runAs = std::move(runAs);
  parameters->argv = argv->Strings();
  parameters->timeoutSeconds = command.waitTimeoutSeconds;
  parameters->terminate = command.terminateOnTimeout;
  parameters->state = command.programWait;
  thread = StartProgramWaitThread(std::move(parameters));
  if (thread == nullptr) {
    command.LogEchoFailure(UTF8Ref("Thread creation failed"), UTF8Ref(shown));
    return false;
  }
  command.LogEchoStarted(UTF8Ref(shown));
  HoldForRpm(command, *thread, shown);
  return true;
}

// Starts the program of the text and goes on once it has executed.
bool StartUnwaited(ActionShellCommand& command, UnixRunAs const& runAs, std::string const& text) {
  ChildExecErrorReporter reporter;
  try {
    reporter.init();
  } catch (ChildExecErrorReporter::Error const&) {
    std::pair<WorkerErrorType, int> const error = ChildExecGetError(reporter);
    command.LogEchoFailure(UTF8Ref(WorkerErrorMakeString(error.first, error.second)), UTF8Ref(text));
    return false;
  }
  std::optional<ProgramArguments> argv = RelevanceSubstitution::ConvertToArgv(UTF8Ref(text));
  if (!argv) {
    command.LogEchoFailure(UTF8Ref("Empty argv."), UTF8Ref(text));
    return false;
  }
  std::pair<WorkerErrorType, int> startError{WorkerErrorNone, 0};
  pid_t const pid = CreateUnixProcess(argv->Argv(), runAs, startError, reporter);
  if (pid == 0) {
    command.LogEchoFailure(UTF8Ref(WorkerErrorMakeString(startError.first, startError.second)), UTF8Ref(text));
    return false;
  }
  bool const started = command.checkWin32CommandChildExecStatus(reporter, UTF8Ref(text));
  // Nobody here waits for it: the agent's reaper collects it.
  owned_children::Release(pid);
  if (!started) return false;
  command.LogEchoSuccess(UTF8Ref(text));
  return true;
}

// The outcome of the waited program, echoed with the text.
bool CompleteWait(ActionShellCommand& command, std::string const& text) {
  ProgramWaitState& state = WaitState(command);
  if (state.workerErrorUnix == WorkerErrorAbandonedAfterTimeout) command.timeoutOutcome = 2;
  if (state.workerErrorUnix == WorkerErrorKilledAfterTimeout) command.timeoutOutcome = 1;
  if (state.workerErrorUnix != WorkerErrorNone) {
    command.LogEchoFailure(UTF8Ref(WorkerErrorMakeString(state.workerErrorUnix, state.workerErrorNoUnix)),
                           UTF8Ref(text));
    return false;
  }
  command.exitCode = state.exitCode;
  command.exitCodeValid = state.exitCodeValid;
  if (state.exitCodeValid)
    command.LogEchoSuccess(UTF8Ref("Exit Code=" + std::to_string(state.exitCode)), UTF8Ref(text));
  else
    command.LogEchoSuccess(UTF8Ref(text));
  return true;
}

}  // namespace

bool command_text::Substitute(ActionShellCommand& command, UStringRef<UTF8> const& text,
                              CopiedUString<UTF8>& output) {
  EvaluationContext& context = *command.evaluationContext;
  if (RelevanceSubstitution::SubstituteStrings(text, output, context.GetInspectorContext(),
                                               context.GetSetupTimerFunction(),
                                               context.GetUpdateProcessTableFlagFunction()))
    return true;
  command.LogEchoSubstitutionFailure(text);
  return false;
}

void WaitForProcessThreadFunction(void* parameters) {
  std::unique_ptr<WaitForProcessParam> const taken(static_cast<WaitForProcessParam*>(parameters));
  ProgramWaitState& state = *taken->state;
  try {
    RunAndWait(*taken, state);
  } catch (...) {
    if (state.workerErrorUnix == WorkerErrorNone) state.workerErrorUnix = WorkerErrorInternal;
  }
}

PortableThread* StartProgramWaitThread(std::unique_ptr<WaitForProcessParam> parameters) {
  PortableThread* const thread = PortableThread::CreatePortableThread(&WaitForProcessThreadFunction, parameters.get());
  // Started, the thread owns the block; otherwise it is freed here.
  if (thread != nullptr) parameters.release();
  return thread;
}

bool ActionShellCommand::ProgramCommand(CommandType type, PortableThread*& thread, CopiedUString<UTF8>& remaining,
                                        std::uint16_t& skippedLines) {
  switch (type) {
    case CmdRun:
      return Win32Command(0, false);
    case CmdWait:
      return Win32CommandW(thread, 0, false);
    case CmdOverride:
      return OverrideCommand(thread, remaining, skippedLines);
    default:
      return NotAvailable();
  }
}

bool ActionShellCommand::Win32Command(std::uint32_t, bool) {
  ProgramWaitState& state = WaitState(*this);
  state.ClearOutcome();
  state.currentCmdLine.clear();
  try {
    CopiedUString<UTF8> line;
    if (!command_text::Substitute(*this, arguments.Ref(), line)) return false;
    state.currentCmdLine = std::string(command_text::TextOf(line.Ref()));
    if (state.currentCmdLine.empty()) {
      // Nothing echoed; the reason the action reports is still this command's.
      evaluationContext->SetFailure(WorkerErrorMakeString(WorkerErrorCommandEmpty, 0), false);
      return false;
    }
    return StartUnwaited(*this, UnixRunAs(), state.currentCmdLine);
  } catch (...) {
    LogEchoFailure(UTF8Ref("Process creation failed"), arguments.Ref());
    return false;
  }
}

bool ActionShellCommand::Win32CommandW(PortableThread*& thread, std::uint32_t, bool) {
  ProgramWaitState& state = WaitState(*this);
  state.ClearOutcome();
  state.currentCmdLine.clear();
  CopiedUString<UTF8> line;
  if (!command_text::Substitute(*this, arguments.Ref(), line)) return false;
  state.currentCmdLine = std::string(command_text::TextOf(line.Ref()));
  UnixRunAs asAgent;
  asAgent.completion = UnixRunAs::CompletionProcess;
  return StartWaited(*this, thread, std::move(asAgent), state.currentCmdLine);
}

bool ActionShellCommand::checkWin32CommandChildExecStatus(ChildExecErrorReporter& reporter,
                                                          UStringRef<UTF8> const& commandText) {
  try {
    int const childErrno = reporter.getChildStatus();
    if (childErrno == 0) return true;
    LogEchoFailure(UTF8Ref(WorkerErrorMakeString(WorkerErrorExecFailed, childErrno)), commandText);
  } catch (ChildExecErrorReporter::Error const&) {
    std::pair<WorkerErrorType, int> const error = ChildExecGetError(reporter);
    LogEchoFailure(UTF8Ref(WorkerErrorMakeString(error.first, error.second)), commandText);
  }
  return false;
}

bool ActionShellCommand::OverrideCommand(PortableThread*& thread, CopiedUString<UTF8>& script,
                                         std::uint16_t& linesRead) {
  ProgramWaitState& state = WaitState(*this);
  CopiedUString<UTF8> const kept(arguments.Ref());
  ArgParser firstArgument;
  std::string const named(command_text::TextOf(firstArgument.GetFirstArg(kept.Ref(), true)));
  if (named.empty()) {
    LogEchoFailure(UTF8Ref(MissingOverrideDelimiter::kMessage), kept.Ref());
    return false;
  }
  CommandType overridden = CmdNone;
  KeywordToCommandType(UTF8Ref(named), overridden);
  state.overrideCommandType = overridden;
  if (overridden != CmdRun && overridden != CmdWait) {
    LogEchoFailure(UTF8Ref(UnknownOverrideCommand::kMessage), kept.Ref());
    return false;
  }
  std::string_view const keyword = overridden == CmdRun ? "run" : "wait";
  ProgramExecuteOverrides overrides(overridden);
  LogEchoSuccess(kept.Ref());

  UStringRef<UTF8> rest = script.Ref();
  // The script from `rest` on; `script` may be a view's owner, so copy first.
  auto leaveRest = [&] { script = CopiedUString<UTF8>(rest); };
  for (;;) {
    UStringRef<UTF8> const lineStart = rest;
    UStringRef<UTF8> line;
    std::string trimmed;
    bool commandLine = false;
    try {
      if (!GetLine(rest, line)) throw MissingOverrideCommandTerminator(lineNumber);
      ++linesRead;
      trimmed = std::string(command_text::TextOf(TrimAsciiWhitespace(line)));
      commandLine = Overrides::EndOverrideBlock(keyword, trimmed);
      if (commandLine) {
        // Reading the command counts its line again.
        --lineNumber;
        CopiedUString<UTF8> fromHere(lineStart);
        state.ClearOutcome();
        GetCommand(fromHere);
        script = std::move(fromHere);
      }
    } catch (...) {
      leaveRest();
      LogEchoFailure(UTF8Ref(MissingOverrideCommandTerminator::kMessage), kept.Ref());
      return false;
    }
    if (commandLine) {
      CopiedUString<UTF8> text;
      if (!command_text::Substitute(*this, arguments.Ref(), text)) return false;
      ProgramExecuteAttributes const attributes(overrides, std::string(command_text::TextOf(text.Ref())));
      return ProgramExecute(thread, attributes, text.Ref());
    }

    // A keyword=value line. A password line is never shown as written: not in the echo, not in
    // the debug log, whatever its value.
    Overrides::KeywordEnum written = Overrides::KeywordNone;
    Overrides::ValueEnum unusedValue = Overrides::ValueNone;
    std::string unusedText;
    std::uint32_t unusedNumber = 0;
    Overrides::Lookup(overridden, trimmed, written, unusedValue, unusedText, unusedNumber);
    // The substitution's debug trace shows its input: a password line is not substituted (the
    // password has no effect here) so that its text never reaches that log either.
    CopiedUString<UTF8> substituted;
    bool const substitutedOk = [&] {
      if (written == Overrides::KeywordPassword) {
        substituted = CopiedUString<UTF8>(UTF8Ref(trimmed));
        return true;
      }
      EvaluationContext& context = *evaluationContext;
      return RelevanceSubstitution::SubstituteStrings(UTF8Ref(trimmed), substituted, context.GetInspectorContext(),
                                                      context.GetSetupTimerFunction(),
                                                      context.GetUpdateProcessTableFlagFunction());
    }();
    if (!substitutedOk) {
      leaveRest();
      LogEchoSubstitutionFailure(UTF8Ref(written == Overrides::KeywordPassword ? kPasswordDummy : trimmed));
      return false;
    }
    Overrides::KeywordEnum keywordRead = Overrides::KeywordNone;
    Overrides::ValueEnum value = Overrides::ValueNone;
    std::string text;
    std::uint32_t number = 0;
    Overrides::Lookup(overridden, command_text::TextOf(substituted.Ref()), keywordRead, value, text, number);
    bool const secret = written == Overrides::KeywordPassword || keywordRead == Overrides::KeywordPassword;
    std::string const shown = secret ? std::string(kPasswordDummy) : trimmed;
    EMsg::DebugMessage("Override line: " + (secret ? shown : std::string(command_text::TextOf(substituted.Ref()))));
    auto fail = [&](char const* message) {
      leaveRest();
      LogEchoFailure(UTF8Ref(message), UTF8Ref(shown));
      return false;
    };
    switch (keywordRead) {
      case Overrides::KeywordCompletion:
        overrides.completion = value;
        break;
      case Overrides::KeywordRunAs:
        overrides.runas = value;
        break;
      case Overrides::KeywordUser:
        overrides.user = value;
        if (value == Overrides::UserGiven) overrides.userName = text;
        break;
      case Overrides::KeywordPassword:
        overrides.password = value;
        if (value == Overrides::PasswordLiteral) overrides.passwordText = text;
        break;
      case Overrides::KeywordTimeoutSeconds:
        if (value == Overrides::ValueNone) return fail(InvalidOverrideCommandValue::kMessage);
        overrides.timeout = value;
        overrides.timeoutSeconds = number;
        waitTimeoutSeconds = number;
        break;
      case Overrides::KeywordDisposition:
        overrides.disposition = value;
        terminateOnTimeout = value == Overrides::DispositionTerminate;
        break;
      default:
        return fail(UnknownOverrideCommandKeyword::kMessage);
    }
    if (value == Overrides::ValueNone) return fail(UnknownOverrideCommandValue::kMessage);
    LogEchoSuccess(UTF8Ref(shown));
  }
}

bool ActionShellCommand::ProgramExecute(PortableThread*& thread, ProgramExecuteAttributes const& attributes,
                                        UStringRef<UTF8> const& commandText) {
  ProgramWaitState& state = WaitState(*this);
  ProgramExecuteOverrides const& overrides = attributes.overrides;
  state.currentCmdLine = attributes.commandText;
  overrideCompletion = overrides.completion;
  std::uint32_t const completion = overrides.completion;
  UnixRunAs runAs;
  switch (overrides.runas) {
    case Overrides::RunAsAgent:
      runAs.completion = completion;
      break;
    case Overrides::RunAsLocalUser:
      if (overrides.user == Overrides::UserNotGiven) {
        LogEchoFailure(UTF8Ref("RunAsLocalUser: No user name specified "), commandText);
        return false;
      }
      if (!runAs.setupAsLocalUser(completion, overrides.userName)) {
        LogEchoFailure(UTF8Ref("RunAsLocalUser: No local credentials found for user '" + overrides.userName + "'"),
                       commandText);
        return false;
      }
      break;
    case Overrides::RunAsCurrentUser:
      if (!runAs.setupAsCurrentUser(completion)) {
        LogEchoFailure(UTF8Ref("RunAsCurrentUser: No current user session"), commandText);
        return false;
      }
      break;
    default:
      LogEchoFailure(UTF8Ref("ProgramExecute: Invalid attributes for RunAs command"), commandText);
      return false;
  }
  if (completion == Overrides::CompletionProcess || completion == Overrides::CompletionJob) {
    state.logCmdLine = attributes.commandText;
    return StartWaited(*this, thread, std::move(runAs), attributes.commandText);
  }
  return StartUnwaited(*this, runAs, attributes.commandText);
}

bool ActionShellCommand::Win32CommandWCleanup() { return CompleteWait(*this, WaitState(*this).currentCmdLine); }

bool ActionShellCommand::OverrideCommandCleanup() {
  ProgramWaitState& state = WaitState(*this);
  if (state.overrideCommandType != CmdRun && state.overrideCommandType != CmdWait) {
    evaluationContext->SetFailure(UnknownOverrideCommand::kMessage, false);
    return false;
  }
  if (overrideCompletion == Overrides::CompletionProcess || overrideCompletion == Overrides::CompletionJob)
    return CompleteWait(*this, state.logCmdLine);
  return true;
}
