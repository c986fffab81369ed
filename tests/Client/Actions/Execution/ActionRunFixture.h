#pragma once
// An action script run by the running action pass by pass, as the action manager runs it, over
// a real site, advice list, notation and settings stores in a temporary folder that is also the
// system root, with the agent's client log writing its day files there and the debug log beside
// them. Programs the scripts start are real ones; the managers beyond the evaluation context are
// doubles.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Files/SystemRoot.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Scripts/Running/VerifiedForExecutionTestAccess.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace action_run_fixture {

// The machine's character set is UTF-8 here.
inline bool CopyToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const*) {
  output = AutoUString<IANANamedTextEncoding>(IANANamedTextEncoding(), text.begin(), text.end());
  return true;
}

inline constexpr char kDate[] = "\"Sat, 01 Jan 2000 00:00:00 +0000\"";

class ActionRun : public zln_test::AdviceListFolder, public context_doubles::ContextPorts {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    m_folder = Data("programs");
    std::filesystem::create_directories(m_folder);
    std::filesystem::create_directories(m_root + "/Logs");
    std::filesystem::create_directories(m_root + "/bin");
    std::filesystem::create_symlink("/bin/sh", m_root + "/bin/sh");
    m_logEnvironment = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_logEnvironment.get());
    Log::SetActionContext(&m_echoContext);
    EMsg::Configure(10000, 1 << 20, FileLocation(UTF8Ref(m_root + "/Logs/debug.log")));
    RelevanceSubstitution::SetTranscodeFunctions(&CopyToLocal, &CopyToLocal, nullptr);
    ActiveAction::InstallServices({});
    m_file = SiteFile(m_actionSite, "actions", "unused");
    m_file->SetFileMissing(false);
    AdviceList& list = AdviceList::TheAdviceList();
    list.RestoreAdvice(*m_file, 0, 0, 100, 0, 0, InspectionFingerprint::Empty(), 1, false, false);
    list.RestoreAdvice(*m_file, 1, 10, 90, 1, kMessageLeaf, InspectionFingerprint::Empty(), 4242, false, false);
    m_index = list.EntryCount() - 1;
    content.actionSite = &m_fakeSite;
    content.sites = {&m_fakeSite};
    context.SetAction(&parameters, &m_fakeSite);
    MacintoshPlatform::OptionsManager::SetActionLockController("client");
  }
  void TearDown() override {
    RelevanceSubstitution::ClearTranscodeFunctions();
    EMsg::Configure(0, 0, FileLocation());
    Log::SetActionContext(nullptr);
    Log::SetEnvironment(nullptr);
    m_list.reset();
    AdviceList::ReleaseAll();
    AdviceListFolder::TearDown();
  }

  std::unique_ptr<ActiveAction> Make(std::string const& script, DownloadList const& downloads = DownloadList()) {
    return std::make_unique<ActiveAction>(VerifiedForExecutionTestAccess::Make(), 4, m_index, UTF8Ref(script), ActiveAction::ActionScriptType(),
                                          m_actionSite, 77, nullptr, DownloadConfiguration(),
                                          ActionShellParser::CmdNone, false, 0, false, downloads, &context);
  }
  static void Pass(ActiveAction& action) {
    TimeInterval unused;
    action.DoWork(unused);
  }
  // Passes until the action is complete, within the bound.
  static void RunToEnd(ActiveAction& action, std::chrono::seconds bound = std::chrono::seconds(10)) {
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (!action.Complete() && std::chrono::steady_clock::now() < deadline) {
      Pass(action);
      if (!action.Complete()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(action.Complete()) << "the action did not end in time";
  }
  ActionState Notation() {
    NotationReference notation(AdviceList::TheAdviceList().Entry(m_index));
    return notation->Action();
  }

  // A path in the folder the programs work in.
  std::string At(std::string const& name) const { return m_folder + "/" + name; }
  static bool FileExists(std::string const& path) { return std::filesystem::exists(path); }
  static void WriteText(std::string const& path, std::string const& text, bool executable = false) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    if (executable) ::chmod(path.c_str(), 0755);
  }
  static std::string ReadText(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Every client-log day file and the debug log, joined.
  std::string Logs() const {
    std::string all;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_root + "/Logs"))
      if (entry.is_regular_file()) all += ReadText(entry.path().string()) + "\n";
    return all;
  }
  // The client log without the debug log's copies.
  std::string ClientLog() const {
    std::string all;
    for (auto const& entry : std::filesystem::directory_iterator(m_root + "/Logs"))
      if (entry.is_regular_file() && entry.path().filename() != "debug.log") all += ReadText(entry.path().string());
    return all;
  }
  bool Logged(std::string const& text) const { return ClientLog().find(text) != std::string::npos; }

  // Waits (bounded) for a program to write its process id into the file.
  static pid_t PidFrom(std::string const& path) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string const text = ReadText(path);
      if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no process id in " << path;
    return 0;
  }
  static bool Running(pid_t pid) {
    if (pid <= 0) return false;
    // A zombie is no longer running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t const close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }
  // Ends a program a test left running and waits, bounded, until it has gone (collected by the
  // wait that still owns it, or here).
  static void EndProgram(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      ::waitpid(pid, nullptr, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The wait thread that collected it lets go of it shortly after.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }

  std::string m_folder;
  MessageFile* m_file = nullptr;
  std::uint32_t m_index = 0;
  std::unique_ptr<zln_test::FakeEnvironment> m_logEnvironment;
  ActionEchoContext m_echoContext{nullptr, nullptr, LoggedSite{"actionsite", "http://relay.example/cgi-bin/actionsite"}};
  Log m_clientLog;
  context_doubles::FakeSite m_fakeSite{"actionsite", "http://relay.example/cgi-bin/actionsite", true};
  ActionParameterTable parameters;
  ClientEvaluationContext context{{control, report, registration, scanner, manager, content}, m_clientLog, nullptr};
};

}  // namespace action_run_fixture
