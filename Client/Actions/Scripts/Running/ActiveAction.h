#pragma once
// ActiveAction: the one action the agent runs. The action manager creates it once the action
// has passed its constraints and its downloads are in place, calls DoWork on every pass of the
// service loop until it is complete, reads its results and deletes it. DoWork never blocks the
// main thread for long: an action script runs line by line until a line waits, pauses, fails or
// a stop is requested; a shell script or an AppleScript runs on a thread of its own, polled on
// later passes.
//
// While it exists it keeps the process's working directory in the action's site folder, keeps
// SIGCHLD from reaping the children its waits collect, and keeps the action's notation up to
// date with the line reached; its destruction writes the final status there.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/Running/ScriptRunner.h"
#include "Client/Actions/Scripts/Verified/VerifiedForExecution.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Files/SetDirectory.h"

class ActionParameterTable;
class ActionShellCommand;
class CpuBudget;
class EvaluationContext;
class MessageLocation;
class OfferChangesPort;
class PortableThread;
class Site;
struct ActionState;

// What the running action reaches beyond its evaluation context; start-up installs them.
// Without a budget nothing gives way; without an offer manager no offer change is announced.
struct RunningActionServices {
  CpuBudget* budget = nullptr;
  OfferChangesPort* offers = nullptr;
};

class ActiveAction {
 public:
  enum State : std::uint32_t { Waiting = 0, Running = 1, Ended = 2, EndedAtStart = 3, EndedByTimeout = 4 };
  // The status of an action ended at its start because it is badly formed or of a type the
  // agent does not run.
  static constexpr std::uint8_t kUnsupportedScript = 226;
  static constexpr std::uint32_t kClientRestartIndex = 0xffffffff;

  static void InstallServices(RunningActionServices services);
  // The command line an action without executor reports when it is deleted while it waits;
  // empty: nothing is reported.
  static void SetAbortedCommandLine(std::string line);
  static RunningActionServices const& Services();

  // An action about to run, whose message file the proof says was verified for execution in
  // this take. Takes the parameter table (may be null).
  ActiveAction(VerifiedForExecution const& verified, std::uint64_t actionId, std::uint32_t adviceIndex,
               UStringRef<UTF8> const& script,
               std::uint32_t mimeType, Site* site, std::uint64_t originCorvaneId,
               std::unique_ptr<ActionParameterTable> parameters, DownloadConfiguration const& downloadConfiguration,
               ActionShellParser::CommandType restartCommandType, bool restartDelayGiven,
               std::uint32_t restartDelaySeconds, bool skipRestartCommands, DownloadList const& downloadList,
               EvaluationContext* evaluationContext);
  // An action that ended at its start, complete at once.
  ActiveAction(std::uint64_t actionId, std::uint32_t adviceIndex, std::uint16_t startingLine, std::uint8_t errorCode);
  // The action that restarts the agent: an action script without advice entry or notation.
  ActiveAction(UStringRef<UTF8> const& script, EvaluationContext* evaluationContext, Site* site);
  static std::unique_ptr<ActiveAction> CreateClientRestartAction(EvaluationContext* evaluationContext, Site* site);
  ~ActiveAction();
  ActiveAction(ActiveAction const&) = delete;
  ActiveAction& operator=(ActiveAction const&) = delete;

  // One pass; the interval is not used.
  void DoWork(TimeInterval& budget);
  bool ActionIsComplete();
  void AdjustActiveActionLine(std::uint16_t count);
  // The advice entries [first, end) are being removed: true when the action's own is among them.
  bool RemoveAdviceIndices(std::uint32_t first, std::uint32_t end);
  std::uint64_t GetOriginCorvaneId() const { return originCorvaneId; }
  // The message file verified for the run; empty for an action that runs no script of a file.
  std::string const& VerifiedMessageFile() const { return verifiedMessageFile; }
  Site* GetActionSite() const;
  // The site the action runs for (its "site-context"); may differ from the message's own site.
  Site* GetSite() const { return site; }

  // The MIME types this action runs.
  static std::uint32_t ActionScriptType();
  static std::uint32_t ShellScriptType();
  static std::uint32_t OctetStreamType();
  static std::uint32_t AppleScriptType();

  std::uint32_t State() const { return state; }
  bool Complete() const { return complete; }
  bool Failed() const { return failed; }
  bool Paused() const { return paused; }
  std::uint16_t CurrentLine() const { return currentLine; }
  std::uint16_t LineCount() const { return lineCount; }
  std::uint32_t AdviceIndex() const { return adviceIndex; }
  std::uint64_t ActionId() const { return actionId; }
  std::int32_t ExitCode() const { return exitCode; }
  bool ExitCodeValid() const { return exitCodeValid; }
  std::uint32_t TimeoutOutcome() const { return timeoutOutcome; }
  ActionShellParser::CommandType RestartCommandType() const { return restartCommandType; }
  std::uint32_t RestartDelaySeconds() const { return restartDelaySeconds; }
  bool RestartDelayGiven() const { return restartDelayGiven; }
  bool IsClientRestartAction() const { return clientRestartAction; }
  FileLocation const& TempScriptFile() const { return tempScriptFile; }
  ActionShellCommand* Executor() const { return executor.get(); }
  DownloadConfiguration& GetDownloadConfiguration() { return downloadConfiguration; }
  DownloadList& GetDownloadList() { return downloadList; }
  // The action's parameters; null when it has none.
  ActionParameterTable const* Parameters() const { return parameters.get(); }

  // Writes `script` to a new temporary file in the data folder, LF line ends, mode 0700.
  // Throws ScriptTranscodingError.
  void ConvertAndWriteScriptToTempFile();
  void UnixInlineScriptCommand(PortableThread*& thread);
  void AppleScriptCommand(PortableThread*& thread);

 private:
  MessageLocation& Location() const;
  void MarkStarted();
  void AnnounceStart(std::uint8_t status);
  void WriteNotationLine();
  void RunLines();
  void StartScriptThread();
  void EndScript();
  void EndScriptThread();
  void Fail();
  void SetLineInNotation(std::uint16_t line);
  void ClientLog(std::string const& text);
  void DebugLog(std::string const& text);
  void Balance();
  void WriteFinalStatus() noexcept;

  EvaluationContext* evaluationContext = nullptr;
  Site* site = nullptr;
  std::uint64_t originCorvaneId = 0;
  std::string verifiedMessageFile;
  CopiedUString<UTF8> script;
  bool complete = false;
  FileLocation siteFolder;
  std::uint16_t currentLine = 0;
  std::uint16_t lineCount = 0;
  std::uint32_t mimeType = 0;
  PortableThread* thread = nullptr;
  bool paused = false;
  std::uint32_t state = Running;
  std::uint8_t errorCode = 0;
  std::unique_ptr<ActionShellCommand> executor;
  std::uint32_t adviceIndex = 0;
  std::uint64_t actionId = 0;
  std::unique_ptr<SetDirectory> workingDirectory;
  std::unique_ptr<ActionParameterTable> parameters;
  FileLocation tempScriptFile;
  SigChldNoReap childReaper;
  DownloadConfiguration downloadConfiguration;
  ActionShellParser::CommandType restartCommandType = ActionShellParser::CmdNone;
  std::uint32_t restartDelaySeconds = 0;
  bool restartDelayGiven = false;
  bool skipRestartCommands = false;
  bool failed = false;
  bool clientRestartAction = false;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
  DownloadList downloadList;
  std::uint32_t timeoutOutcome = 0;
  bool groupLeader = false;
  // The script thread's block, shared with the thread so an abandoned one outlives the action.
  std::shared_ptr<ScriptThreadParameters> scriptThread;
};
