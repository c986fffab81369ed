#pragma once
// ActionShellCommand: the executor of one action script. It is the line parser itself, so
// after the running action has read a command and passed it through block control, Execute
// takes it to the member that carries it out; commands on the agent's own state go to the
// evaluation context. Every member answers true when the script goes on and false when the
// action fails, having echoed the reason (Command failed) and left it as the context's last
// error text.
//
// The members of the file, program, download and client-state command families are virtual
// here: their own source files carry them out. A family none carries out fails its commands
// with "Command not available in this agent" (echoed like every failure), never silently.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/EvaluationContext.h"
#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Logging/Log.h"
#include "Files/FileLocation.h"

class ArchiveReaderPort;
class PortableThread;
class ChildExecErrorReporter;
class DownloadConfiguration;
class DownloadList;
struct ProgramExecuteAttributes;
struct ProgramWaitState;

class ActionShellCommand : public ActionShellParser {
 public:
  enum LoggingState : std::uint32_t { NormalLogging = 0, CommandOnlyLogging = 1 };

  ActionShellCommand(EvaluationContext& context, std::uint64_t actionId, std::uint32_t adviceIndex,
                     std::uint64_t originCorvaneId);
  ~ActionShellCommand() override;

  // Back to the start values of a script; answers SetGlobalOverrides.
  bool ResetShellCommand();
  // The time-out rule of waited programs from the settings: false when they ask for
  // termination without a time-out.
  bool SetGlobalOverrides();
  void SetAdviceIndex(std::uint32_t index) { adviceIndex = index; }
  void SetValidWaitExitCode(std::int32_t code) {
    exitCode = code;
    exitCodeValid = true;
  }

  // Carries out the current command: true when the script goes on.
  bool Execute(PortableThread*& thread, bool& pause, std::uint32_t& restartDelay, bool& restart,
               bool restartDelayGiven, CopiedUString<UTF8>& remaining, std::uint16_t& skippedLines);
  // After an asynchronous command's thread has finished.
  virtual bool CleanUp();

  bool EvaluateCondition(CopiedUString<UTF8> const& condition) override;

  // A path of a command: itself when absolute, else under the site folder.
  FileLocation ActionLocation(UStringRef<UTF8> const& path) const;
  FileLocation ActionLocation(UStringRef<Binary8Bit> const& path) const;
  // How command messages name a path: "<no path>" for the empty one; the argument itself (the
  // bytes in hexadecimal) when no location can be made of it.
  std::string ActionLocationPathForLogging(UStringRef<UTF8> const& path) const;
  std::string ActionLocationPathForLogging(UStringRef<Binary8Bit> const& path) const;
  // The current command's keyword, a space and its arguments; empty for a type in no row.
  std::string Echo() const;

  void LogEcho(UStringRef<UTF8> const& label, UStringRef<UTF8> const& text);
  void LogEchoStarted(UStringRef<UTF8> const& text);
  void LogEchoSuccess(UStringRef<UTF8> const& text);
  void LogEchoSuccess(UStringRef<UTF8> const& label, UStringRef<UTF8> const& text);
  void LogEchoPaused(UStringRef<UTF8> const& text);
  void LogEchoNotPaused(UStringRef<UTF8> const& text);
  void LogEchoFailure(UStringRef<UTF8> const& reason, UStringRef<UTF8> const& text);
  void LogEchoSubstitutionFailure(UStringRef<UTF8> const& text);
  void LogEchoAbortFailure();
  // Clears the context's error flag; answers its last error text.
  std::string GetLastErrorMessage();

  // The context's conversions, with the label naming the caller in a failure's log line.
  bool UTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label);
  bool UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label);
  bool VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const* label);
  bool LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const* label);

  // The file and folder commands (FileCommands.cpp) and the file content commands
  // (FileContentCommands.cpp); each answers true when the script goes on.
  bool Delete();
  bool Copy();
  bool Move();
  bool FolderCreate();
  bool FolderDelete();
  bool DeleteBin();
  bool CopyBin();
  bool MoveBin();
  bool FolderCreateBin();
  bool FolderDeleteBin();
  bool AppendfileCommand();
  bool ExtractCommand();
  bool ActionUsesFileEncodingCommand();
  // Writes the script lines up to the delimiter; `remaining` is left after the delimiter's line
  // and `skippedLines` grows by the lines read.
  bool CreateFileCommand(CopiedUString<UTF8>& remaining, std::uint16_t& skippedLines);
  // Sets appendfileLocation and removes any file there.
  bool RemoveAppendfile();
  // Where "extract" unpacks archives, for the whole process (null: the archive stream reader);
  // answers the one before. For start-up and tests.
  static ArchiveReaderPort* InstallArchiveReader(ArchiveReaderPort* reader);
  FileLocation appendfileLocation;

  std::uint64_t actionId;
  std::uint32_t overrideCompletion = 1;
  bool terminateOnTimeout = false;
  std::uint32_t waitTimeoutSeconds = 0;
  bool globalTerminateOnTimeout = false;
  std::uint32_t globalTimeoutSeconds = 0;
  FileLocation siteFolder;
  std::uint32_t adviceIndex;
  std::uint64_t originCorvaneId;
  EvaluationContext* evaluationContext;
  bool appendfileCreated = false;
  bool substitutingFileLine = false;
  bool writeBOM = false;
  bool noBOM = false;
  // The character set "appendfile" and "createfile until" write in; the machine's at a reset.
  IANANamedTextEncoding fileEncoding;
  std::uint32_t timeoutOutcome = 0;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
  std::uint32_t loggingState = NormalLogging;

  // Programs: "run", "wait", "override" and the completion of a waited program
  // (ProgramCommands.cpp).
  bool Win32Command(std::uint32_t unusedNumber, bool unusedFlag);
  bool Win32CommandW(PortableThread*& thread, std::uint32_t unusedNumber, bool unusedFlag);
  // Reads the block from `script` and leaves the text after it there; `linesRead` grows by the
  // lines the block took.
  bool OverrideCommand(PortableThread*& thread, CopiedUString<UTF8>& script, std::uint16_t& linesRead);
  bool ProgramExecute(PortableThread*& thread, ProgramExecuteAttributes const& attributes,
                      UStringRef<UTF8> const& commandText);
  bool Win32CommandWCleanup();
  bool OverrideCommandCleanup();
  // Waits for the exec outcome of a child just started; false, echoed, when it failed.
  bool checkWin32CommandChildExecStatus(ChildExecErrorReporter& reporter, UStringRef<UTF8> const& commandText);

  // The agent's own state (ClientStateCommands.cpp).
  bool EnableGatherCommand();
  bool PauseCommand(bool& pause);
  bool ContinueIfCommand();
  // The delay and its flag are filled in; with `skip` nothing is read.
  bool RestartShutdown(std::uint32_t& restartDelay, bool& restartDelayGiven, bool skip);
  bool ActionLockIndefiniteCommand();
  bool ActionUnlockCommand();
  bool ActionLockUntilCommand();
  bool ActionMayRequireRestartCommand();
  bool DoAdministrativeRightsEnable(char const* value);
  bool RelaySelectCommand();
  bool UtilityCommand();
  bool CustomSiteAddCommand();
  bool CustomSiteDeleteCommand();
  bool ExitCommand(CopiedUString<UTF8> const& remaining);
  void ActionLoggingChange(std::uint32_t state);
  bool ClientRestartCommand(PortableThread*& thread);
  bool ClientRestartCommandCleanup();
  bool ClientRefreshCertificate();
  // The "prefetch" line of a running script, and the judgement of a download line once it has
  // finished (after its thread, when it had one).
  bool PrefetchCommand();
  bool DownloadCommandCleanup();
  // Every byte a hexadecimal digit, an even number of them (the empty argument passes); otherwise
  // echoes the failure, `where` naming the argument, with the command text.
  bool ValidateHexArg(std::string_view argument, std::string_view where, UStringRef<UTF8> const& commandText);

  // The running action's download configuration; not owned.
  DownloadConfiguration const* downloadConfiguration = nullptr;
  // The running action's download list, which "utility" marks; not owned.
  DownloadList* downloadList = nullptr;
  // The encoding of the script's source text (0: as the running action reads it).
  std::uint32_t sourceEncoding = 0;
  // The command line and outcome of the program being waited for, shared with its wait thread.
  std::shared_ptr<ProgramWaitState> programWait;

 protected:
  // The command families carried out by their own modules. Each default fails the command.
  virtual bool FileCommand(CommandType type);
  virtual bool ProgramCommand(CommandType type, PortableThread*& thread, CopiedUString<UTF8>& remaining,
                              std::uint16_t& skippedLines);
  virtual bool DownloadCommand(CommandType type, PortableThread*& thread);
  virtual bool FileContentCommand(CommandType type, CopiedUString<UTF8>& remaining, std::uint16_t& skippedLines);
  virtual bool ClientStateCommand(CommandType type, PortableThread*& thread, bool& pause,
                                  std::uint32_t& restartDelay, bool& restart, bool restartDelayGiven,
                                  CopiedUString<UTF8>& remaining);

  bool NotAvailable();

 private:
  bool Dispatch(PortableThread*& thread, bool& pause, std::uint32_t& restartDelay, bool& restart,
                bool restartDelayGiven, CopiedUString<UTF8>& remaining, std::uint16_t& skippedLines);
  bool ReEvaluateCommand();
};

// The command echoes' view of the action engine: keywords from the command table, the action at
// an advice index and the action site.
class ActionEchoContext final : public LogActionContext {
 public:
  using ActionLookup = std::optional<LoggedActionIdentity> (*)(std::uint32_t index, void* data);

  ActionEchoContext(ActionLookup lookup, void* data, LoggedSite actionSite)
      : m_lookup(lookup), m_data(data), m_actionSite(std::move(actionSite)) {}

  std::optional<std::string> CommandKeyword(std::uint32_t commandType) const override;
  std::optional<LoggedActionIdentity> ActionAt(std::uint32_t index) const override;
  LoggedSite ActionSite() const override { return m_actionSite; }

 private:
  ActionLookup m_lookup;
  void* m_data;
  LoggedSite m_actionSite;
};
