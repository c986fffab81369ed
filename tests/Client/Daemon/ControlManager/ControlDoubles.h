#pragma once
// Doubles of what the control manager calls (the IO manager's queues, background evaluation,
// the action manager, command polling, the peer handler, the child UI, the fast queries, the
// sleep and the clock), and a fixture that makes a control manager over them in a site store folder, with the
// client log kept in memory and the debug log in a file.

#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Core/Event.h"
#include "Core/Threadable.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace control_doubles {

inline ControlCommand Command(ClientCommandID id, std::uint32_t argument = 0, std::uint32_t argument2 = 0,
                              std::string text = "", std::uint32_t sequence = 0) {
  ControlCommand command;
  command.id = id;
  command.argument = argument;
  command.argument2 = argument2;
  command.sequence = sequence;
  command.text = std::move(text);
  return command;
}

class FakeIOMan : public IOManQueuePort {
 public:
  bool PeekPendingCtrlCommand() override { return !queue.empty(); }
  bool ReadCommand(ControlCommand& command) override {
    ++reads;
    if (queue.empty() || readFails) return false;
    command = queue.front();
    queue.pop_front();
    return true;
  }
  bool PeekPendingUIMainCommand() override { return uiCommand; }
  bool PeekPendingFastQMessage() override { return fastQuery; }
  bool HasChildUIActive() override { return childUI; }
  bool HasWakeFromDeepSleepCommand() override { return wake; }
  void ClearWakeFromDeepSleepCommand() override {
    wake = false;
    ++wakeClears;
  }
  void WriteToIOMan(std::unique_ptr<UIData> item) override { written.push_back(std::move(item)); }
  void ReadFromIOMan(std::list<std::unique_ptr<UIData>>&) override {}

  std::deque<ControlCommand> queue;
  bool readFails = false;
  bool uiCommand = false;
  bool fastQuery = false;
  bool childUI = false;
  bool wake = false;
  int reads = 0;
  int wakeClears = 0;
  std::vector<std::unique_ptr<UIData>> written;
};

class FakeEvaluation : public ControlEvaluation {
 public:
  struct Save {
    bool mainThread;
    // A save inside a stop signal's handler would run with that signal blocked.
    bool stopSignalBlocked;
  };
  void SaveEvaluationStates() override {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    saves.push_back({::pthread_equal(::pthread_self(), mainThread) != 0,
                     ::sigismember(&mask, SIGTERM) == 1 || ::sigismember(&mask, SIGINT) == 1});
  }
  std::uint32_t StartEvaluationTimeInterval(std::uint32_t category) override {
    categories.push_back(category);
    std::uint32_t const previous = current;
    current = category;
    return previous;
  }
  void SetLastCommandTime() override { ++commandTimes; }

  pthread_t mainThread = ::pthread_self();
  std::vector<Save> saves;
  std::vector<std::uint32_t> categories;
  std::uint32_t current = 12;
  int commandTimes = 0;
};

class FakeActions : public ControlActionManager {
 public:
  Site* GetActionSite() override { return actionSite; }
  void ReceivedDownloadPing(std::uint64_t id) override { pings.push_back(id); }
  void ReceivedDownloadCRCPing(std::uint32_t crc) override { crcPings.push_back(crc); }
  void NonTimerTriggerPendingDownloads() override { ++downloadRetries; }
  Site* actionSite = nullptr;
  int downloadRetries = 0;
  std::vector<std::uint64_t> pings;
  std::vector<std::uint32_t> crcPings;
};

class FakePeers : public ControlPeerDownloads {
 public:
  void ReceivedKintraDownloadCommand(std::string const& text) override { downloads.push_back(text); }
  void ReceivedKintraSiteDownloadCommand(std::string const& text) override { siteDownloads.push_back(text); }
  std::vector<std::string> downloads;
  std::vector<std::string> siteDownloads;
};

class FakePolling : public ControlCommandPolling {
 public:
  struct Arrival {
    std::uint32_t id, sequence, argument, argument2;
    bool operator==(Arrival const&) const = default;
  };
  void NewMessageArrived(std::uint32_t id, std::uint32_t sequence, std::uint32_t argument,
                         std::uint32_t argument2) override {
    arrivals.push_back({id, sequence, argument, argument2});
  }
  void PollForCommands(bool force) override { polls.push_back(force); }
  std::vector<Arrival> arrivals;
  std::vector<bool> polls;
};

class FakeChildUI : public ControlChildUI {
 public:
  void ClientUICheck() override { ++checks; }
  void ResetAllSkipForChildUI() override { ++resets; }
  int checks = 0;
  int resets = 0;
};

class FakeFastQueries : public ControlFastQueries {
 public:
  bool HasOutstandingQueries() override { return outstanding; }
  bool outstanding = false;
};

// Sleeps nothing: records each slice and runs the hook after it.
class FakeSleeper : public ControlSleeper {
 public:
  void Sleep(std::uint32_t milliseconds, int wake) override {
    slices.push_back(milliseconds);
    descriptors.push_back(wake);
    if (afterSlice) afterSlice(slices.size());
  }
  std::vector<std::uint32_t> slices;
  std::vector<int> descriptors;
  std::function<void(std::size_t)> afterSlice;
};

// A wall clock the test moves.
class FakeClock : public ControlClock {
 public:
  Instant Now() override { return now; }
  Instant now = Instant::Now();
};

class ControlFixture : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_root + "/emsg.log")));
    m_services.evaluation = &m_evaluation;
    m_services.ioManager = &m_io;
    m_services.actions = &m_actions;
    m_services.peers = &m_peers;
    m_services.polling = &m_polling;
    m_services.childUI = &m_childUI;
    m_services.fastQueries = &m_fastQueries;
    m_services.sleeper = &m_sleeper;
    m_control = std::make_unique<ControlManager>();
    m_control->SetServices(m_services);
  }
  void TearDown() override {
    m_control.reset();
    // A stop wakes the process-wide stop event and sets the kill flag; the next test starts
    // without them.
    ResetEvent(ThreadKiller::m_Event);
    ThreadKiller::m_kill = false;
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    SiteStoreFolder::TearDown();
  }

  ControlManager& Control() { return *m_control; }
  void Queue(ControlCommand command) { m_io.queue.push_back(std::move(command)); }
  // Client-log entries holding the text.
  int ClientLogged(std::string const& text) const {
    int count = 0;
    for (std::string const& line : m_log->debug)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }
  std::string DebugLog() const {
    std::ifstream in(m_root + "/emsg.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int DebugLogged(std::string const& text) const {
    std::string const log = DebugLog();
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  static Site* MakeSite(std::string const& name) {
    Site* const site =
        Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example:52311/cgi-bin/" + name)), name, "");
    EXPECT_NE(site, nullptr) << name;
    return site;
  }

  FakeIOMan m_io;
  FakeEvaluation m_evaluation;
  FakeActions m_actions;
  FakePeers m_peers;
  FakePolling m_polling;
  FakeChildUI m_childUI;
  FakeFastQueries m_fastQueries;
  FakeSleeper m_sleeper;
  ControlManagerServices m_services;
  std::unique_ptr<ControlManager> m_control;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

}  // namespace control_doubles
