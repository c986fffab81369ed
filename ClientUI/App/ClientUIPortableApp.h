#pragma once
// The UI application object, one per process in the program (ClientUIPortableApp::msApp): it
// checks that its parent is the agent, connects the two sockets the agent made, creates the
// session, waits for the start-up data and then runs the 50 ms tick until the agent, its sockets
// or a signal end it. It is the session's exit hook and the windows' front: its window members
// forward to the installed ApplicationWindows and do nothing while none is installed.
//
// The sockets stay on descriptors of their own; the program points 0 and 1 at "/dev/null"
// (ClientUIMain.h), since the toolkit prints to standard output. Main thread only, except the
// signal handlers, which only set flags.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/App/AppTimer.h"
#include "ClientUI/App/ApplicationWindows.h"
#include "ClientUI/SessionPorts.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Files/FileLocation.h"
#include "Strings/FormatOverrides.h"

class ClientUISession;

class ClientUIPortableApp : public ApplicationWindows, public SessionExitHook {
 public:
  // The process's one application object (defined by the program).
  static ClientUIPortableApp msApp;

  // The tick's interval.
  static constexpr TimeInterval kTickInterval{50'000};
  // ExitCheckTimeout is true on every 1,201st call: about once a minute at the tick.
  static constexpr std::uint64_t kExitCheckTicks = 1'200;
  // The longest socket path connected to; a longer one is cut to it.
  static constexpr std::size_t kSocketPathLimit = 103;

  ClientUIPortableApp();
  ~ClientUIPortableApp() override;
  ClientUIPortableApp(ClientUIPortableApp const&) = delete;
  ClientUIPortableApp& operator=(ClientUIPortableApp const&) = delete;

  // The program path, the agent's process id, the socket read and the socket written. True when
  // the application runs connected, with its session initialised and its tick started. False,
  // with nothing left running, for too few arguments, an id that is not the agent's, a socket
  // that does not connect, pipes that end before the start-up data or any error of start-up.
  bool InitInstance(std::vector<std::string> const& arguments);

  // The exit checks (SessionExitHook).
  bool ExitCheckTimeout() override;
  // Whether the process of the agent's id is named "ZLNAgent".
  bool ParentAlive() override;
  // Whether both socket files can still be examined.
  bool PipesAlive() override;
  bool ExitRequested() const override;
  void RequestExit() override;
  // CleanupPipes, then ExitCleanup with status 0 and no message.
  void CleanupAndExit() override;

  // Stops the pipe threads, removes both socket files and the (then empty) folder of the first.
  void CleanupPipes();
  void ExitCleanup(int status, char const* message);
  // Shutdown, then the platform's termination, which ends the process with status 0.
  void ExitApp(int status);
  void Shutdown();
  // Reveals the application when SIGUSR1 asked for it since the last call.
  void CheckReveal();

  // The user's language, as both names (LanguageNames.h).
  std::pair<UIText, UIText> GetLanguageStrings();
  void LoadTranslationOverrides();
  void AddTranslationFile(FileLocation const& file);

  // The windows (ApplicationWindows), forwarded to the installed ones.
  void CreateTray() override;
  void CreateMainDialog() override;
  void Reveal() override;
  void OnQuietModeChange() override;
  void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) override;
  void UpdateMainDialogAvailability() override;
  void UpdateTrayVisibility() override;
  void UpdateBalloonState() override;
  bool IsScreenSaverRunning() override;
  void ClearSuppressedActionRequestDialog() override;
  void TryPassiveReplaySuppressed() override;
  void CloseWindows() override;

  // What the windows of the application are; null: none.
  void SetWindows(ApplicationWindows* windows) { m_windows = windows; }
  // How the platform ends the process once the application has shut down.
  void SetTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }
  // Calls of ExitCheckTimeout that return false before one returns true.
  void SetExitCheckTicks(std::uint64_t ticks) { m_exitCheckTicks = ticks; }

  ClientUISession* Session() { return m_session.get(); }
  PipeReader& Reader() { return m_reader; }
  PipeWriter& Writer() { return m_writer; }
  AppTimer& TickTimer() { return m_tick; }
  std::int32_t ParentProcessID() const { return m_parentPid; }
  std::string const& ExitMessage() const { return m_exitMessage; }
  bool Terminated() const { return m_terminated; }

 private:
  bool Connect();

  std::int32_t m_parentPid = -1;
  std::string m_inputPath;
  std::string m_outputPath;
  PipeReader m_reader;
  PipeWriter m_writer;
  std::unique_ptr<ClientUISession> m_session;
  AppTimer m_tick;
  boost::signals2::scoped_connection m_tickConnection;
  boost::signals2::scoped_connection m_quietModeConnection;
  bool m_exitRequested = false;
  std::uint64_t m_exitChecks = 0;
  std::uint64_t m_exitCheckTicks = kExitCheckTicks;
  FormatOverrideContainer m_translationOverrides;
  std::string m_exitMessage;
  bool m_terminated = false;
  ApplicationWindows* m_windows = nullptr;
  std::function<void()> m_terminate;
};

// The signal handlers, which only set flags or reap the hosted child: SIGTERM, SIGINT, SIGHUP,
// SIGUSR2 and SIGALRM ask for the exit at the next tick, SIGUSR1 for the reveal, SIGPIPE does
// nothing (a write to a closed socket fails instead), SIGCHLD reaps the hosted child program only.
void HandleGeneralSignal(int signal);
void HandleSigPipe(int signal);
void HandleSigChld(int signal);
void HandleSigUSR1(int signal);
// Installs them, in the order SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGUSR2, SIGALRM, SIGCHLD, SIGUSR1,
// after naming in the environment the signal the web views' script engine is to use instead;
// then unblocks SIGUSR1, which the agent starts the UI with blocked.
void InstallClientUISignalHandlers();
// The variable the script engine reads its thread suspension signal from, and the signal the
// UI gives it: a real-time one that no handler here takes.
inline constexpr char kScriptEngineSignalVariable[] = "JSC_SIGNAL_FOR_GC";
int ScriptEngineSuspendSignal();
// The hosted child UI program's process, the only child SIGCHLD reaps; 0: none. Other children
// (the toolkit's own helpers) are left to whoever waits for them.
void SetHostedChildProcess(pid_t pid);
// Whether a terminating signal or SIGUSR1 arrived; the tick reads them.
bool ExitSignalReceived();
bool RevealSignalReceived();
void ClearRevealSignal();
