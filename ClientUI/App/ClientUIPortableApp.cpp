#include "ClientUI/App/ClientUIPortableApp.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClientUI/App/LanguageNames.h"
#include "ClientUI/App/SessionTick.h"
#include "ClientUI/ChildUI/ChildUISession.h"
#include "ClientUI/ClientUISession.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Interruption.h"
#include "Files/TranslationFiles.h"
#include "Platform/Sessions/ProcessList.h"

namespace {

constexpr char kAgentProcessName[] = "ZLNAgent";

volatile std::sig_atomic_t gExitSignal = 0;
volatile std::sig_atomic_t gRevealSignal = 0;
std::atomic<pid_t> gHostedChild{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the SIGCHLD handler reads the child's id");

// The Unix-domain address of a path, cut to the first 103 bytes.
sockaddr_un SocketAddress(std::string const& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::size_t const length = std::min(path.size(), ClientUIPortableApp::kSocketPathLimit);
  std::memcpy(address.sun_path, path.data(), length);
  return address;
}

int ConnectedSocket(std::string const& path) {
  int const socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_un const address = SocketAddress(path);
  int result;
  do {
    result = ::connect(socket, reinterpret_cast<sockaddr const*>(&address), socklen_t(sizeof address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

std::string FolderOf(std::string const& path) {
  std::size_t const slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ClientUIPortableApp::ClientUIPortableApp() = default;

ClientUIPortableApp::~ClientUIPortableApp() {
  m_tickConnection.disconnect();
  m_tick.Stop();
  m_reader.Abort();
  m_writer.Abort();
  m_session.reset();
}

bool ClientUIPortableApp::Connect() {
  int const input = ConnectedSocket(m_inputPath);
  if (input < 0) return false;
  int const output = ConnectedSocket(m_outputPath);
  if (output < 0) {
    ::close(input);
    return false;
  }
  // The readers own their descriptors from here and close them when they go.
  m_reader.LaunchReadThread(input);
  m_writer.LaunchWriteThread(output);
  return true;
}

bool ClientUIPortableApp::InitInstance(std::vector<std::string> const& arguments) {
  try {
    if (arguments.size() < 4) return false;
    m_parentPid = -1;
    std::int32_t pid = -1;
    if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(arguments[1])), pid) != ReadNumeralResult::Read)
      return false;
    m_parentPid = pid;
    if (!ParentAlive()) return false;
    m_inputPath = arguments[2];
    m_outputPath = arguments[3];
    if (!Connect()) return false;

    std::pair<UIText, UIText> languages = GetLanguageStrings();
    ClientUISessionServices services;
    services.makeChildSession = [](ClientUISession& session) {
      ChildUIServices child;
      child.childStarted = [](pid_t pid) {
        SetHostedChildProcess(pid);
        // A child that ended before its id was noted is reaped now.
        HandleSigChld(SIGCHLD);
      };
      return MakeChildUISession(session, std::move(child));
    };
    m_session = std::make_unique<ClientUISession>(NullOr<UIText>(std::move(languages.first)),
                                                  NullOr<UIText>(std::move(languages.second)), m_writer,
                                                  std::move(services));
    m_session->SetExitHook(this);
    InitializeSession(*m_session, m_reader, m_writer, *this);

    m_tickConnection = m_tick.connect([this] {
      CheckReveal();
      UpdateSession(*m_session, m_reader, m_writer, *this);
    });
    m_tick.Start(kTickInterval);
    // No balloons here, whatever the start-up data said.
    m_session->SetBalloonMode(NoBalloon);
    LoadTranslationOverrides();

    m_quietModeConnection = m_session->QuietModeSignal.connect([this] { OnQuietModeChange(); });
    if (m_session->GetTrayMode() != NoTray) CreateTray();
    if (m_session->MainDialogEnabled()) CreateMainDialog();
    return true;
  } catch (...) {
  }
  // Nothing is left running: no tick, no pipe threads, no session.
  m_tickConnection.disconnect();
  m_quietModeConnection.disconnect();
  m_tick.Stop();
  m_writer.Abort();
  m_reader.Abort();
  m_session.reset();
  return false;
}

bool ClientUIPortableApp::ExitCheckTimeout() {
  std::uint64_t const count = m_exitChecks + 1;
  if (count > m_exitCheckTicks) {
    m_exitChecks = 0;
    return true;
  }
  m_exitChecks = count;
  return false;
}

bool ClientUIPortableApp::ParentAlive() {
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::Names) != 0) return false;
  for (ProcessRecord const& process : processes)
    if (process.pid == m_parentPid) return process.name == kAgentProcessName;
  return false;
}

bool ClientUIPortableApp::PipesAlive() {
  struct stat status {};
  return ::stat(m_inputPath.c_str(), &status) == 0 && ::stat(m_outputPath.c_str(), &status) == 0;
}

bool ClientUIPortableApp::ExitRequested() const { return m_exitRequested || ExitSignalReceived(); }

void ClientUIPortableApp::RequestExit() { m_exitRequested = true; }

void ClientUIPortableApp::CleanupAndExit() {
  CleanupPipes();
  ExitCleanup(0, nullptr);
}

void ClientUIPortableApp::CleanupPipes() {
  m_reader.Abort();
  m_writer.Abort();
  if (!m_inputPath.empty()) ::unlink(m_inputPath.c_str());
  if (!m_outputPath.empty()) ::unlink(m_outputPath.c_str());
  if (!m_inputPath.empty()) ::rmdir(FolderOf(m_inputPath).c_str());
}

void ClientUIPortableApp::ExitCleanup(int status, char const* message) {
  m_exitMessage = message == nullptr ? std::string() : std::string(message);
  ExitApp(status);
}

void ClientUIPortableApp::ExitApp(int /*status*/) {
  Shutdown();
  m_tickConnection.disconnect();
  m_tick.Stop();
  m_terminated = true;
  if (m_terminate) m_terminate();
}

void ClientUIPortableApp::Shutdown() {
  m_writer.Abort();
  m_reader.Abort();
  CloseWindows();
  m_translationOverrides.Clear();
  for (int look = 0; look < 20; ++look) {
    MilliSecondSleep(20);
    if (m_reader.ThreadFinished() && m_writer.ThreadFinished()) break;
  }
}

void ClientUIPortableApp::CheckReveal() {
  if (!RevealSignalReceived()) return;
  ClearRevealSignal();
  Reveal();
}

std::pair<UIText, UIText> ClientUIPortableApp::GetLanguageStrings() {
  std::string const language = UserLanguageName();
  return {UIText(UTF8Ref(language)), UIText(UTF8Ref(language))};
}

void ClientUIPortableApp::LoadTranslationOverrides() {
  if (!m_session) return;
  if (!m_session->GeneralLocalization().IsNull()) AddTranslationFile(*m_session->GeneralLocalization());
  if (!m_session->LocalizedBrandTranslation().IsNull())
    AddTranslationFile(*m_session->LocalizedBrandTranslation());
  else if (!m_session->BrandTranslation().IsNull())
    AddTranslationFile(*m_session->BrandTranslation());
}

void ClientUIPortableApp::AddTranslationFile(FileLocation const& file) {
  UIText const language = m_session && !m_session->FirstLanguage().IsNull() ? *m_session->FirstLanguage() : UIText();
  ::AddTranslationFile(file, m_translationOverrides, language.Ref());
}

void ClientUIPortableApp::CreateTray() {
  if (m_windows) m_windows->CreateTray();
}
void ClientUIPortableApp::CreateMainDialog() {
  if (m_windows) m_windows->CreateMainDialog();
}
void ClientUIPortableApp::Reveal() {
  if (m_windows) m_windows->Reveal();
}
void ClientUIPortableApp::OnQuietModeChange() {
  if (m_windows) m_windows->OnQuietModeChange();
}
void ClientUIPortableApp::ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) {
  if (m_windows) m_windows->ShowActionRequestDialog(first, powerOffImminent, userAsked);
}
void ClientUIPortableApp::UpdateMainDialogAvailability() {
  if (m_windows) m_windows->UpdateMainDialogAvailability();
}
void ClientUIPortableApp::UpdateTrayVisibility() {
  if (m_windows) m_windows->UpdateTrayVisibility();
}
void ClientUIPortableApp::UpdateBalloonState() {
  if (m_windows) m_windows->UpdateBalloonState();
}
bool ClientUIPortableApp::IsScreenSaverRunning() { return m_windows != nullptr && m_windows->IsScreenSaverRunning(); }
void ClientUIPortableApp::ClearSuppressedActionRequestDialog() {
  if (m_windows) m_windows->ClearSuppressedActionRequestDialog();
}
void ClientUIPortableApp::TryPassiveReplaySuppressed() {
  if (m_windows) m_windows->TryPassiveReplaySuppressed();
}
void ClientUIPortableApp::CloseWindows() {
  if (m_windows) m_windows->CloseWindows();
}

void HandleGeneralSignal(int) { gExitSignal = 1; }

void HandleSigPipe(int) {}

void HandleSigChld(int) {
  int const saved = errno;
  pid_t const child = gHostedChild.load();
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) gHostedChild.store(0);
  errno = saved;
}

void HandleSigUSR1(int) { gRevealSignal = 1; }

int ScriptEngineSuspendSignal() { return SIGRTMAX - 1; }

void InstallClientUISignalHandlers() {
  // The web views' script engine suspends its threads with a signal of its own, SIGUSR1 unless
  // its variable names another, and takes that signal's handler when it starts: the reveal would
  // then run its handler on a thread it does not know, which ends the process. Set before any
  // web view exists, whatever the environment said.
  ::setenv(kScriptEngineSignalVariable, std::to_string(ScriptEngineSuspendSignal()).c_str(), 1);
  struct Handler {
    int signal;
    void (*handler)(int);
  };
  for (Handler const& entry : {Handler{SIGTERM, &HandleGeneralSignal}, Handler{SIGINT, &HandleGeneralSignal},
                               Handler{SIGPIPE, &HandleSigPipe}, Handler{SIGHUP, &HandleGeneralSignal},
                               Handler{SIGUSR2, &HandleGeneralSignal}, Handler{SIGALRM, &HandleGeneralSignal},
                               Handler{SIGCHLD, &HandleSigChld}, Handler{SIGUSR1, &HandleSigUSR1}}) {
    struct sigaction action {};
    action.sa_handler = entry.handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(entry.signal, &action, nullptr);
  }
  // The agent starts the UI with the reveal signal blocked, so that a reveal sent before the
  // handler was in place waits instead of ending the process: taken now, it reveals at the
  // first tick.
  sigset_t reveal;
  sigemptyset(&reveal);
  sigaddset(&reveal, SIGUSR1);
  ::sigprocmask(SIG_UNBLOCK, &reveal, nullptr);
}

void SetHostedChildProcess(pid_t pid) { gHostedChild.store(pid); }

bool ExitSignalReceived() { return gExitSignal != 0; }
bool RevealSignalReceived() { return gRevealSignal != 0; }
void ClearRevealSignal() { gRevealSignal = 0; }
