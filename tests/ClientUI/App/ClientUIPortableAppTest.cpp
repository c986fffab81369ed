// The application object in the test's process: the exit checks, the parent check over a process
// folder the test writes, the sockets' paths, the clean-up of the pipes, the signals' flags and
// the windows' members.

#include "ClientUI/App/ClientUIPortableApp.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedText.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/App/WindowsDouble.h"
#include "tests/ClientUI/SessionFixture.h"

namespace {

using namespace zln_test;
using ui_process_test_support::WithinLimit;
namespace fs = std::filesystem;

// These numbers mean something only in the process folder the fixture writes, where 4242 is named
// "ZLNAgent".
constexpr pid_t kAgentPid = 4242;
// Its process is named "ZLNAgentX", which begins with the agent's name, so a check that compared
// only the beginning would take it for the agent.
constexpr pid_t kOtherPid = 4343;

// Gives back a socket that is already listening; the caller owns the descriptor. The kernel queues
// connections from here on, so a client may connect before anyone accepts.
int Listener(std::string const& path) {
  int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that at least one zero byte of the cleared address is left to end the path.
  EXPECT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr const*>(&address), socklen_t(sizeof address)), 0) << path;
  EXPECT_EQ(::listen(listener, 4), 0);
  return listener;
}

// An agent end on two listening sockets: it accepts the UI, reads its first frame and answers
// with the start-up data.
class ScriptedAgent {
 public:
  // Both sockets listen before the constructor returns, so the application can be started right
  // after Serve(), whether or not the serving thread has come to its first accept.
  ScriptedAgent(std::string toUI, std::string fromUI) : m_toUI(std::move(toUI)), m_fromUI(std::move(fromUI)) {
    m_toListener = Listener(m_toUI);
    m_fromListener = Listener(m_fromUI);
  }
  // The thread uses the descriptors, so it is joined before they are closed. The socket files stay
  // on the disk, which lets the clean-up tests see that the application removes them.
  ~ScriptedAgent() {
    if (m_thread.joinable()) m_thread.join();
    for (int descriptor : {m_toListener, m_fromListener, m_to, m_from})
      if (descriptor >= 0) ::close(descriptor);
  }
  // Answers one UI on another thread with the document; with none, closes its ends instead.
  void Serve(std::string document) {
    // The thread takes the document over but works on this object's members, so the object must
    // stay where it is until the thread is joined.
    m_thread = std::thread([this, document = std::move(document)] {
      // The order of the two accepts does not depend on the order in which the UI connects,
      // because a connection waits in its listener's queue.
      m_to = Accept(m_toListener);
      m_from = Accept(m_fromListener);
      if (m_to < 0 || m_from < 0) return;
      std::uint32_t length = 0;
      // A frame is a length of four bytes in the machine's byte order, followed by that many bytes
      // of text.
      if (::read(m_from, &length, sizeof length) != sizeof length) return;
      std::string frame(length, '\0');
      std::size_t got = 0;
      // A stream socket may hand the frame over in pieces: of 300 bytes a first read may bring
      // 200, and the next one then asks for the remaining 100. An end or an error in between gives
      // up without recording a frame.
      while (got < length) {
        ssize_t const part = ::read(m_from, frame.data() + got, length - got);
        if (part <= 0) return;
        got += std::size_t(part);
      }
      // Written on the serving thread without a lock, so FirstFrame() may be read only after
      // Join().
      m_firstFrame = frame;
      if (document.empty()) {
        // The agent goes away before its start-up data.
        CloseConnections();
        return;
      }
      // The answer has the same framing as the request. Results of the writes are ignored here; a
      // start-up document that does not arrive shows in what InitInstance returns.
      std::uint32_t const out = std::uint32_t(document.size());
      (void)!::write(m_to, &out, sizeof out);
      (void)!::write(m_to, document.data(), document.size());
    });
  }
  // May be called more than once, and the destructor may follow it, since a joined thread is no
  // longer joinable.
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::string const& FirstFrame() const { return m_firstFrame; }
  // Each closed descriptor is set to -1 so that the destructor does not close it again, when its
  // number may already belong to another file.
  void CloseConnections() {
    for (int* descriptor : {&m_to, &m_from})
      if (*descriptor >= 0) ::close(*descriptor), *descriptor = -1;
  }

 private:
  static int Accept(int listener) {
    // The wait ends after five seconds, so a UI that never connects makes the thread give up and
    // Join() return instead of hanging the test.
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 5'000) != 1) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }

  std::string m_toUI;
  std::string m_fromUI;
  int m_toListener = -1;
  int m_fromListener = -1;
  int m_to = -1;
  int m_from = -1;
  std::string m_firstFrame;
  std::thread m_thread;
};

class ClientUIPortableAppTest : public ClientUISessionTest {
 protected:
  ClientUIPortableAppTest() {
    Process(kAgentPid, "ZLNAgent");
    Process(kOtherPid, "ZLNAgentX");
    // The end of the process is only counted, so a test can go on after an exit and look at what
    // is left.
    app.SetTerminate([this] { ++terminations; });
    app.SetWindows(&windows);
  }
  // The reveal flag belongs to the process and not to the application object. Left set, it would
  // cause a reveal in the next test.
  ~ClientUIPortableAppTest() override { ClearRevealSignal(); }

  // A process of the process folder under the test's root.
  void Process(pid_t pid, char const* name) {
    // Laid out as in Linux's "/proc", where "comm" holds the process's name and a line feed. A
    // number not written here, such as 4444, counts as a process that does not exist.
    fs::path const folder = fs::path(SystemRoot::Path()) / "proc" / std::to_string(pid);
    fs::create_directories(folder);
    std::ofstream(folder / "comm") << name << "\n";
  }
  // The agent's start-up document for a session in the test's folder.
  std::string StartUpDocument(bool withTray = false) {
    InitializationInfo info = Info(folder.PathOf("base"));
    info.settings.trayMode = withTray ? 1 : 0;
    return StartUpText(info);
  }
  // The text has no line feed at its end, and ScriptedAgent takes the frame's length from this
  // string's size.
  static std::string StartUpText(InitializationInfo const& info) {
    UStringBuilder<UTF8> text;
    XMLWriter out(text, XMLWriter::XMLFormatStyle{0});
    out.BeginDocument(XMLWriter::kWithEncoding).BeginElement("ClientToUI");
    Put(out, info);
    out.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
    return std::string(AsStringView(text.Ref()));
  }

  // Starts the application against a scripted agent whose sockets lie in the folder.
  // With `keepAgent` the agent's end stays open until the test ends, so that the ticks see a
  // live agent; otherwise it closes once the start-up data is sent.
  bool StartInFolder(std::string const& pipes, bool keepAgent = false) {
    // The folder must exist before the agent is made, because binding a socket creates its file
    // there.
    fs::create_directories(pipes);
    auto agent = std::make_unique<ScriptedAgent>(pipes + "/.toChild", pipes + "/.fromChild");
    agent->Serve(StartUpDocument());
    bool const started = app.InitInstance({"ZLNClientUI", "4242", pipes + "/.toChild", pipes + "/.fromChild"});
    // Joined only after InitInstance has returned: the thread needs the application's connections
    // and first frame before it can finish.
    agent->Join();
    // Without this move the agent is destroyed on return and its connections close.
    if (keepAgent) liveAgent = std::move(agent);
    return started;
  }

  // Declared before the application, which keeps a pointer to it: members are destroyed in reverse
  // order, so the windows outlive the application.
  WindowsDouble windows;
  ClientUIPortableApp app;
  int terminations = 0;
  std::unique_ptr<ScriptedAgent> liveAgent;
};

TEST_F(ClientUIPortableAppTest, TheExitCheckIsDueOnEvery1201stCall) {
  // The second round shows that the count starts over once the check was due: 1,200 calls say no,
  // the 1,201st says yes, and the same again.
  for (int round = 0; round < 2; ++round) {
    for (int call = 1; call <= 1'200; ++call) ASSERT_FALSE(app.ExitCheckTimeout()) << "call " << call;
    EXPECT_TRUE(app.ExitCheckTimeout()) << "round " << round;
  }
  // A setting of n makes the check due on call n + 1, so 2 gives no, no, yes.
  app.SetExitCheckTicks(2);
  EXPECT_FALSE(app.ExitCheckTimeout());
  EXPECT_FALSE(app.ExitCheckTimeout());
  EXPECT_TRUE(app.ExitCheckTimeout());
}

// An argument that begins with "@" stands for a path in the test's folder. The cases are made
// before any fixture exists, so they cannot hold the real path.
struct StartCase {
  char const* name;
  std::vector<std::string> arguments;
};

class ClientUIStartRefusalTest : public ClientUIPortableAppTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ClientUIStartRefusalTest, StartUpFailsWithNothingLeftRunning) {
  std::vector<std::string> arguments = GetParam().arguments;
  // "@to" becomes the path of "to" in this test's own folder.
  for (std::string& argument : arguments)
    if (argument.rfind("@", 0) == 0) argument = folder.PathOf(argument.substr(1));
  EXPECT_FALSE(app.InitInstance(arguments));
  // A refused start must leave no session, no running tick and neither of the pipe threads at
  // work.
  EXPECT_EQ(app.Session(), nullptr);
  EXPECT_EQ(app.TickTimer().TimerID(), 0u);
  EXPECT_TRUE(app.Reader().ThreadFinished());
  EXPECT_TRUE(app.Writer().ThreadFinished());
}

// The process numbers choose the case: 4242 is the agent, 4343 has a name that is only similar,
// and 4444 has no process folder. In "noSockets" number and name are right, which leaves the
// missing socket files as the cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientUIStartRefusalTest,
    ::testing::Values(StartCase{"onlyOneSocket", {"ZLNClientUI", "4242", "@to"}},
                      StartCase{"notANumber", {"ZLNClientUI", "42a", "@to", "@from"}},
                      StartCase{"notTheAgent", {"ZLNClientUI", "4343", "@to", "@from"}},
                      StartCase{"notTheAgentWithHarness", {"ZLNClientUI", "4343", "@to", "@from", "-harness"}},
                      StartCase{"noSuchProcess", {"ZLNClientUI", "4444", "@to", "@from"}},
                      StartCase{"noSockets", {"ZLNClientUI", "4242", "@to", "@from"}}),
    [](::testing::TestParamInfo<StartCase> const& info) { return std::string(info.param.name); });

TEST_F(ClientUIPortableAppTest, TheAgentClosingBeforeItsStartUpDataFailsTheStartWithNothingLeft) {
  std::string const pipes = folder.PathOf("pipes");
  fs::create_directories(pipes);
  ScriptedAgent agent(pipes + "/.toChild", pipes + "/.fromChild");
  // The empty document makes the agent read the UI's first frame and then close, so the start
  // fails while the application waits for its data and not at the connection.
  agent.Serve("");
  EXPECT_FALSE(app.InitInstance({"ZLNClientUI", "4242", pipes + "/.toChild", pipes + "/.fromChild"}));
  agent.Join();
  EXPECT_NE(agent.FirstFrame().find("<ReadyForData>"), std::string::npos);
  EXPECT_EQ(app.Session(), nullptr);
  EXPECT_EQ(app.TickTimer().TimerID(), 0u);
  // The threads had been started in this case and may end a little after InitInstance returns,
  // hence the wait.
  EXPECT_TRUE(WithinLimit(std::chrono::seconds(5), [&] { return app.Reader().ThreadFinished() && app.Writer().ThreadFinished(); }));
}

TEST_F(ClientUIPortableAppTest, ASocketPathOf103BytesConnects) {
  std::string const base = folder.PathOf("s") + "/";
  fs::create_directories(base);
  // Fills the file name up so that the whole path has 103 bytes: a base of 40 gets 63 letters. The
  // base must be shorter than 103 bytes, as the unsigned subtraction would wrap otherwise.
  // Different letters keep the two paths apart.
  std::string const to = base + std::string(103 - base.size(), 't');
  std::string const from = base + std::string(103 - base.size(), 'f');
  ASSERT_EQ(to.size(), 103u);
  ScriptedAgent agent(to, from);
  agent.Serve(StartUpDocument(true));
  ASSERT_TRUE(app.InitInstance({"ZLNClientUI", "4242", to, from}));
  agent.Join();
  EXPECT_NE(agent.FirstFrame().find("<ReadyForData>"), std::string::npos);
  ASSERT_NE(app.Session(), nullptr);
  EXPECT_TRUE(app.Session()->Initialized());
  EXPECT_NE(app.TickTimer().TimerID(), 0u);
  EXPECT_EQ(app.ParentProcessID(), kAgentPid);
  // Tray mode 1 and a main window: both asked for, no balloons.
  EXPECT_EQ(windows.Count("CreateTray"), 1);
  EXPECT_EQ(windows.Count("CreateMainDialog"), 1);
  EXPECT_EQ(app.Session()->GetBalloonMode(), 0u);
  // The quiet-mode signal reaches the windows.
  app.Session()->StartQuietMode(clock.now, clock.now);
  EXPECT_EQ(windows.Count("OnQuietModeChange"), 1);
  app.CleanupPipes();
}

TEST_F(ClientUIPortableAppTest, TheTickRunsEvery50MillisecondsRevealsAndExits) {
  std::string const pipes = folder.PathOf("pipes");
  // Clock readings before and after the start enclose the moment the tick was started, though the
  // second also covers the rest of InitInstance.
  gint64 const before = g_get_monotonic_time();
  ASSERT_TRUE(StartInFolder(pipes, true));
  gint64 const after = g_get_monotonic_time();
  std::uint64_t const tick = app.TickTimer().TimerID();
  ASSERT_NE(tick, 0u);
  GSource* const source = g_main_context_find_source_by_id(nullptr, guint(tick));
  ASSERT_NE(source, nullptr);
  gint64 const ready = g_source_get_ready_time(source);
  EXPECT_GE(ready - before, 50'000);
  EXPECT_LE(ready - after, 50'000);

  InstallClientUISignalHandlers();
  // In the calling thread raise() returns only after the handler has run, so the flag is set
  // before the tick below.
  ASSERT_EQ(::raise(SIGUSR1), 0);
  // Fired by hand, the tick runs exactly once per call and the counts can be exact. The main loop
  // does not run here.
  AppTimerFire(tick);
  EXPECT_EQ(windows.Count("Reveal"), 1) << "the reveal comes with the next tick";
  EXPECT_EQ(windows.Count("TryPassiveReplay"), 1) << "the tick ran the session's update";
  AppTimerFire(tick);
  // The first tick used the signal up, so the second reveals nothing.
  EXPECT_EQ(windows.Count("Reveal"), 1);

  // The request alone ends nothing; the next tick carries it out, with the clean-up of the folder
  // and the timer.
  app.RequestExit();
  AppTimerFire(tick);
  EXPECT_EQ(terminations, 1);
  EXPECT_FALSE(fs::exists(pipes));
  EXPECT_EQ(app.TickTimer().TimerID(), 0u);
  EXPECT_EQ(AppTimer::GetAppTimer(tick), nullptr);
}

// The last two members are the texts expected for "Cancel" and "Bye", the entries on which the two
// kinds of brand file differ.
struct TranslationCase {
  char const* name;
  bool localizedBrand;
  char const* cancel;
  char const* bye;
};

class ClientUITranslationTest : public ClientUIPortableAppTest,
                                public ::testing::WithParamInterface<TranslationCase> {
 protected:
  ClientUITranslationTest() {
    char const* const language = std::getenv("LANGUAGE");
    // Copied into a string, because the pointer from getenv() may no longer be valid once setenv()
    // has changed the variable.
    if (language != nullptr) savedLanguage = language;
    hadLanguage = language != nullptr;
    ::setenv("LANGUAGE", "de_CH:de", 1);
  }
  ~ClientUITranslationTest() override {
    // The flag tells a variable that was unset from one that was empty, so each is put back as it
    // was.
    if (hadLanguage)
      ::setenv("LANGUAGE", savedLanguage.c_str(), 1);
    else
      ::unsetenv("LANGUAGE");
  }
  std::string savedLanguage;
  bool hadLanguage = false;
};

TEST_P(ClientUITranslationTest, TheGeneralTranslationThenOneBrandTranslationAreLoaded) {
  InitializationInfo info = Info(folder.PathOf("base"));
  // The general file translates "Hello" and "Cancel", the brand file "Bye" and "Cancel". Loaded
  // after the general one, the brand file turns "Abbrechen" into "brand cancel".
  info.supportFiles = {Support("de_CH.xlat", "", "Hello\tHallo\nCancel\tAbbrechen\n"),
                       Support("_brand.xlat", "", "Bye\tbrand bye\nCancel\tbrand cancel\n")};
  // This file replaces the plain brand file and is not added to it. It has no "Cancel", so the
  // general "Abbrechen" stays, while "Bye" becomes "local bye".
  if (GetParam().localizedBrand) info.supportFiles.push_back(Support("_brandde_CH.xlat", "", "Bye\tlocal bye\n"));
  std::string const pipes = folder.PathOf("pipes");
  fs::create_directories(pipes);
  ScriptedAgent agent(pipes + "/.toChild", pipes + "/.fromChild");
  agent.Serve(StartUpText(info));
  ASSERT_TRUE(app.InitInstance({"ZLNClientUI", "4242", pipes + "/.toChild", pipes + "/.fromChild"}));
  agent.Join();
  EXPECT_EQ(TextOf(*app.Session()->FirstLanguage()), "de_CH");
  EXPECT_EQ(AsStringView(TranslatedText("Hello")), "Hallo");
  EXPECT_EQ(AsStringView(TranslatedText("Cancel")), GetParam().cancel);
  EXPECT_EQ(AsStringView(TranslatedText("Bye")), GetParam().bye);
  app.Shutdown();
  // A text without a translation comes back as it was asked for.
  EXPECT_EQ(AsStringView(TranslatedText("Hello")), "Hello") << "shut down, the translations are gone";
  app.CleanupPipes();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientUITranslationTest,
                         ::testing::Values(TranslationCase{"brandOverGeneral", false, "brand cancel", "brand bye"},
                                           TranslationCase{"localizedBrandInsteadOfBrand", true, "Abbrechen",
                                                           "local bye"}),
                         [](::testing::TestParamInfo<TranslationCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST(ClientUIMainTest, TheExecutablesLocationIsRecordedOnce) {
  Main::RecordLocationOfAppExecutable();
  std::string const self = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(AsStringView(Main::LocationOfAppExecutable().Path()), self);
  Main::RecordLocationOfAppExecutable();
  EXPECT_EQ(AsStringView(Main::LocationOfAppExecutable().Path()), self);
}

// In a child of the test, so that the test's own descriptors stay as they are: which standard
// descriptors the child closes first (the others, and 3, naming "/dev/zero", so that the lowest
// free descriptor is not always the one missing), then the detach; 0 when it succeeded, 0 and 1 name
// "/dev/null", and 2 does when it was closed.
int DetachedInChild(std::vector<int> const& closed) {
  pid_t const child = ::fork();
  // The child leaves through _exit() on every path, so it neither runs the test process's exit
  // handlers nor writes out its copied buffers.
  if (child == 0) {
    // Every standard descriptor and 3 first name something else.
    int const zero = ::open("/dev/zero", O_RDONLY);
    // Copies made by dup2() do not close at an exec, so the flag check further down starts from
    // descriptors that pass it. The file's own number is left out, as it already names
    // "/dev/zero".
    for (int descriptor : {0, 1, 2, 3})
      if (zero != descriptor && ::dup2(zero, descriptor) != descriptor) ::_exit(10);
    for (int descriptor : closed) ::close(descriptor);
    if (!DetachStandardDescriptors()) ::_exit(11);
    for (int descriptor : {0, 1, 2}) {
      char target[64] = {};
      std::string const link = "/proc/self/fd/" + std::to_string(descriptor);
      // Standard error stays where it went unless it was closed.
      bool const kept = descriptor == 2 && std::find(closed.begin(), closed.end(), 2) == closed.end();
      // readlink() writes no terminating zero; the cleared array and the byte held back supply it.
      if (::readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
          std::string(target) != (kept ? "/dev/zero" : "/dev/null"))
        ::_exit(20 + descriptor);
      // The result is 0 only for an open descriptor without the close-on-exec flag. A closed one
      // gives -1 and fails here as well.
      if (::fcntl(descriptor, F_GETFD) != 0) ::_exit(30 + descriptor);
    }
    ::_exit(0);
  }
  int status = 0;
  // A child ended by a signal gives -1, which no exit code of the child can be.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ClientUIMainTest, TheStandardDescriptorsPointAtNullWhetherOpenOrClosed) {
  // 2x: that descriptor is not "/dev/null"; 3x: it would close at an exec; 11: the detach failed.
  EXPECT_EQ(DetachedInChild({}), 0);
  // With 0 closed, the next file opened gets the number 0 itself and sits on a standard descriptor
  // at once. With only 2 closed, the same happens to standard error.
  EXPECT_EQ(DetachedInChild({0}), 0);
  EXPECT_EQ(DetachedInChild({2}), 0);
  EXPECT_EQ(DetachedInChild({0, 1, 2}), 0);
}

TEST_F(ClientUIPortableAppTest, TheEntryChecksTheArgumentsAndTheAgentsName) {
  struct EntryCase {
    std::vector<std::string> arguments;
    bool accepted;
  };
  // The cases show the rules: at least three arguments, a number made of digits alone, and no
  // process of another name under it. "-harness" lifts the name check and may stand at any place
  // after the program's name. 4444, which has no process folder, is accepted here although
  // InitInstance refuses it.
  for (EntryCase const& c : {EntryCase{{"ui", "4242"}, false}, EntryCase{{"ui", "4242", "to"}, true},
                             EntryCase{{"ui", "4343", "to", "from"}, false},
                             EntryCase{{"ui", "4343", "to", "-harness"}, true},
                             EntryCase{{"ui", "-harness", "to"}, true}, EntryCase{{"ui", "4x", "to", "from"}, false},
                             EntryCase{{"ui", "", "to"}, false}, EntryCase{{"ui", "4444", "to", "from"}, true}}) {
    std::string joined;
    for (std::string const& argument : c.arguments) joined += argument + " ";
    EXPECT_EQ(ClientUICommandLineAccepted(c.arguments), c.accepted) << joined;
  }
  // Without a process list nothing passes but "-harness".
  fs::remove_all(fs::path(SystemRoot::Path()) / "proc");
  // Even the agent's own number is refused now, unlike a single missing process in a list that
  // exists.
  EXPECT_FALSE(ClientUICommandLineAccepted({"ui", "4242", "to"}));
  EXPECT_TRUE(ClientUICommandLineAccepted({"ui", "4242", "to", "-harness"}));
}

TEST_F(ClientUIPortableAppTest, ASocketPathOf104BytesIsCutByOneByte) {
  std::string const base = folder.PathOf("s") + "/";
  fs::create_directories(base);
  std::string const to = base + std::string(103 - base.size(), 't');
  std::string const from = base + std::string(103 - base.size(), 'f');
  ScriptedAgent agent(to, from);
  agent.Serve(StartUpDocument());
  // The agent listens on the paths of 103 bytes while the application is given one letter more.
  // The connection can only come about if the last byte is dropped.
  ASSERT_TRUE(app.InitInstance({"ZLNClientUI", "4242", to + "x", from + "y"}));
  agent.Join();
  EXPECT_TRUE(app.Session()->Initialized());
  app.CleanupPipes();
}

TEST_F(ClientUIPortableAppTest, ThePipesAreAliveWhileBothFilesExist) {
  std::string const to = folder.PathOf("p/to");
  std::string const from = folder.PathOf("p/from");
  fs::create_directories(folder.PathOf("p"));
  ScriptedAgent agent(to, from);
  agent.Serve(StartUpDocument());
  ASSERT_TRUE(app.InitInstance({"ZLNClientUI", "4242", to, from}));
  agent.Join();
  EXPECT_TRUE(app.PipesAlive());
  EXPECT_TRUE(app.ParentAlive());
  // The agent still holds its connections open, so the answer below comes from the missing file
  // and not from the state of the sockets.
  fs::remove(from);
  EXPECT_FALSE(app.PipesAlive());
  // Only the name file goes and the process's folder stays: a parent whose name cannot be read
  // does not count as alive.
  fs::remove(fs::path(SystemRoot::Path()) / "proc" / "4242" / "comm");
  EXPECT_FALSE(app.ParentAlive());
}

TEST_F(ClientUIPortableAppTest, CleanupRemovesTheSocketFilesAndTheirFolderAndTheExitEndsTheProcess) {
  std::string const pipes = folder.PathOf("pipes");
  ASSERT_TRUE(StartInFolder(pipes));
  app.CleanupAndExit();
  EXPECT_FALSE(fs::exists(pipes + "/.toChild"));
  EXPECT_FALSE(fs::exists(pipes + "/.fromChild"));
  EXPECT_FALSE(fs::exists(pipes));
  // The fixture's callback only counts, which is why the state after the exit can still be
  // examined.
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(windows.Count("CloseWindows"), 1);
  EXPECT_EQ(app.TickTimer().TimerID(), 0u);
  EXPECT_TRUE(app.Reader().ThreadFinished());
  EXPECT_TRUE(app.Writer().ThreadFinished());
  // An exit without a given reason leaves the message empty, unlike ExitCleanup with a text.
  EXPECT_EQ(app.ExitMessage(), "");
}

TEST_F(ClientUIPortableAppTest, CleanupLeavesAFolderThatHoldsMore) {
  std::string const pipes = folder.PathOf("pipes");
  fs::create_directories(pipes);
  // A file the application did not make keeps the folder from being empty, and so it must stay.
  std::ofstream(pipes + "/other") << "x";
  ASSERT_TRUE(StartInFolder(pipes));
  app.CleanupPipes();
  EXPECT_FALSE(fs::exists(pipes + "/.toChild"));
  EXPECT_TRUE(fs::exists(pipes + "/other"));
}

TEST_F(ClientUIPortableAppTest, ARequestedExitIsSeenAndMessagesAreKept) {
  EXPECT_FALSE(app.ExitRequested());
  app.RequestExit();
  EXPECT_TRUE(app.ExitRequested());
  // The application was never started here, so the clean-up must also work without a session,
  // sockets or pipe threads.
  app.ExitCleanup(3, "the agent went away");
  EXPECT_EQ(app.ExitMessage(), "the agent went away");
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(app.Terminated());
}

TEST_F(ClientUIPortableAppTest, SigUsr1AsksForTheRevealOnceAtTheNextCheck) {
  InstallClientUISignalHandlers();
  // Without a signal the check shows nothing, so the reveal counted later comes from the signal.
  app.CheckReveal();
  EXPECT_EQ(windows.Count("Reveal"), 0);
  ASSERT_EQ(::raise(SIGUSR1), 0);
  // Asking for the flag does not clear it; CheckReveal below still finds it.
  EXPECT_TRUE(RevealSignalReceived());
  EXPECT_EQ(windows.Count("Reveal"), 0) << "the handler itself shows nothing";
  app.CheckReveal();
  EXPECT_EQ(windows.Count("Reveal"), 1);
  // The check before this one cleared the flag, so one signal gives one reveal.
  app.CheckReveal();
  EXPECT_EQ(windows.Count("Reveal"), 1);
}

// The web views' script engine would take SIGUSR1 for its own threads: it is named another
// signal, one no handler of the UI's takes, even when the environment named the reveal signal.
TEST_F(ClientUIPortableAppTest, TheScriptEngineIsGivenASignalOtherThanTheReveal) {
  // The variable first names the reveal signal, so the test fails if the installation keeps a
  // value it finds.
  ASSERT_EQ(::setenv(kScriptEngineSignalVariable, std::to_string(SIGUSR1).c_str(), 1), 0);
  InstallClientUISignalHandlers();
  char const* const named = std::getenv(kScriptEngineSignalVariable);
  ASSERT_NE(named, nullptr);
  int const signal = std::atoi(named);
  EXPECT_EQ(signal, ScriptEngineSuspendSignal());
  // The limits are asked for at run time because the C library keeps some real-time signals for
  // itself.
  EXPECT_GE(signal, SIGRTMIN);
  EXPECT_LE(signal, SIGRTMAX);
  struct sigaction current {};
  ASSERT_EQ(::sigaction(signal, nullptr, &current), 0);
  // The default action means that no handler is installed for this number.
  EXPECT_EQ(current.sa_handler, SIG_DFL) << "a handler of the UI's takes it";
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, &HandleSigUSR1);
}

TEST_F(ClientUIPortableAppTest, SigPipeDoesNotEndTheProcess) {
  InstallClientUISignalHandlers();
  // By default this signal ends the process, so reaching the next line is already the first half
  // of the test.
  ASSERT_EQ(::raise(SIGPIPE), 0);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ::close(ends[1]);
  char const byte = 'x';
  // The other end is closed, so the write must fail with an error instead of ending the process.
  EXPECT_EQ(::write(ends[0], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[0]);
}

TEST_F(ClientUIPortableAppTest, SigChldReapsOnlyTheHostedChild) {
  // The handler is called by the test itself, once both children have ended: no thread of the
  // process may run it earlier while the children are made.
  struct sigaction standard {};
  // The default action leaves ended children waiting for their parent, so none is reaped before
  // the test calls the handler.
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGCHLD, &standard, &previous), 0);
  pid_t const hosted = ::fork();
  if (hosted == 0) ::_exit(0);
  pid_t const other = ::fork();
  if (other == 0) ::_exit(0);
  SetHostedChildProcess(hosted);
  for (pid_t child : {hosted, other}) {
    siginfo_t info{};
    // WNOWAIT waits for the child's end but leaves its status in place. Without it this loop would
    // reap both children itself and the handler would have nothing to show.
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
  }
  HandleSigChld(SIGCHLD);
  int status = 0;
  EXPECT_EQ(::waitpid(hosted, &status, WNOHANG), -1) << "the hosted child was reaped";
  EXPECT_EQ(errno, ECHILD);
  // This call also reaps the other child, so the test leaves none behind.
  EXPECT_EQ(::waitpid(other, &status, WNOHANG), other) << "another child's status is left for its owner";
  // Called again after both children are gone, the handler must cope with finding nothing to reap.
  HandleSigChld(SIGCHLD);
  // The number is cleared because the system may give it to a later child, whose status the
  // handler would then take.
  SetHostedChildProcess(0);
  ::sigaction(SIGCHLD, &previous, nullptr);
}

TEST_F(ClientUIPortableAppTest, WithoutWindowsTheWindowMembersDoNothing) {
  // This second application never gets SetWindows, so each call below must manage without windows.
  ClientUIPortableApp bare;
  bare.CreateTray();
  bare.CreateMainDialog();
  bare.Reveal();
  bare.OnQuietModeChange();
  bare.ShowActionRequestDialog(true, false, false);
  EXPECT_FALSE(bare.IsScreenSaverRunning());
  windows.screenSaver = true;
  EXPECT_TRUE(app.IsScreenSaverRunning());
  app.ShowActionRequestDialog(false, true, true);
  app.UpdateBalloonState();
  // The digits are the three flags in order: false, true, true give "011". Comparing the whole
  // list also shows that none of the calls on the bare application reached these windows.
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"ShowActionRequestDialog(011)", "UpdateBalloonState"}));
}

}  // namespace
