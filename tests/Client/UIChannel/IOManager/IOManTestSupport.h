#pragma once
// What the IO manager's tests share: a clock they move, the four queues, a system root of their
// own with logind session files, a throwaway account for real UI processes, and the items the
// IO manager hands the main loop written as short texts.

#include <pwd.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "Files/SystemRoot.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/TestRoot.h"

namespace ioman_test_support {

using ui_process_test_support::ThrowawayAccount;
using ui_process_test_support::WithinLimit;

using namespace std::chrono_literals;

inline std::atomic<std::int64_t> gNow{1'700'000'000'000'000};
inline Instant FakeNow() { return Instant(gNow.load()); }

struct QueueSet {
  UIDataQueue toIOMan;
  UIDataQueue toUIMain;
  UIDataQueue toCtrl;
  UIDataQueue toFastQ;
  IOManQueues Refs() { return IOManQueues{toIOMan, toUIMain, toCtrl, toFastQ}; }
};

// "16:reason#try", "23:reason/detail#try" (with the user name after a space when asked),
// "15", "25:id", "26:id", "35:action=code", "10:action", "1:action accepted|no user|open".
inline std::string Describe(UIData const& item, bool withUser = false) {
  switch (static_cast<UIDataKind>(item.Type())) {
    case UIDataKind::UserLoginData: {
      auto const& login = dynamic_cast<UIUserLoginData const&>(item);
      return "16:" + std::to_string(login.status.reason) + "#" + std::to_string(login.status.tryCount) +
             (withUser ? " " + login.userName : "");
    }
    case UIDataKind::SessionErrorData: {
      auto const& error = dynamic_cast<UISessionErrorData const&>(item);
      return "23:" + std::to_string(error.status.reason) + "/" + std::to_string(error.status.detail) + "#" +
             std::to_string(error.status.tryCount) + (withUser ? " " + error.userName : "");
    }
    case UIDataKind::UserLogoutData:
      return "15";
    case UIDataKind::ActivityTrackingLogOff:
      return "25:" + std::to_string(dynamic_cast<UIActivityTrackingLogOff const&>(item).channelID);
    case UIDataKind::ActivityTrackingLogOn:
      return "26:" + std::to_string(dynamic_cast<UIActivityTrackingLogOn const&>(item).channelID);
    case UIDataKind::ChangeActionConstraintData: {
      auto const& change = dynamic_cast<UIChangeActionConstraintData const&>(item);
      return "35:" + std::to_string(change.actionID) + "=" + std::to_string(change.code);
    }
    case UIDataKind::ActionData: {
      auto const& action = dynamic_cast<UIActionData const&>(item);
      return "1:" + std::to_string(action.actionID) +
             (action.userAccepted ? " accepted" : action.noUser ? " no user" : " open");
    }
    case UIDataKind::SetRunAtTimeData:
      return "10:" + std::to_string(dynamic_cast<UISetRunAtTimeData const&>(item).actionID);
    default:
      return "kind " + std::to_string(item.Type());
  }
}

inline std::vector<std::string> Drain(UIDataQueue& queue, bool withUser = false) {
  UIDataList items;
  queue.ReadMessages(items);
  std::vector<std::string> texts;
  for (auto const& item : items) texts.push_back(Describe(*item, withUser));
  return texts;
}

// The commands and log lines of a queue, as "command {id} {text}" and "log {text}" (or "debug {text}").
inline std::vector<std::string> DrainCommands(UIDataQueue& queue) {
  std::vector<std::string> items;
  for (std::unique_ptr<UIData> item; queue.ReadMessage(item);) {
    if (auto const* command = dynamic_cast<UICommandData const*>(item.get()))
      items.push_back("command " + std::to_string(command->commandID) + " " + command->argumentBytes);
    else if (auto const* line = dynamic_cast<UILogData const*>(item.get()))
      items.push_back((line->debug ? "debug " : "log ") + line->message);
  }
  return items;
}

// A system root of the test's own with logind's session folder; the session list starts empty.
class SessionRoot {
 public:
  SessionRoot() {
    std::string patternPath = zln_test::TestRootPattern("ioman-XXXXXX");
    char* const pattern = patternPath.data();
    if (mkdtemp(pattern) == nullptr) return;
    m_root = pattern;
    chmod(m_root.c_str(), 0755);  // the UI's account must reach the sockets
    SystemRoot::Reset(m_root);
    std::filesystem::create_directories(m_root + "/run/systemd/sessions");
    SessionInfo::Shutdown();
    SessionInfo::Initialize();
    SessionInfo::RefreshList();
  }
  ~SessionRoot() {
    SessionInfo::Shutdown();
    SystemRoot::Reset("");
    if (!m_root.empty()) std::filesystem::remove_all(m_root);
  }
  SessionRoot(SessionRoot const&) = delete;
  SessionRoot& operator=(SessionRoot const&) = delete;

  std::string const& Path() const { return m_root; }
  void Write(std::uint32_t id, std::string const& user, std::uint32_t uid, std::string const& sessionClass = "user",
             std::string const& type = "x11", bool remote = false) const {
    std::ofstream out(m_root + "/run/systemd/sessions/" + std::to_string(id));
    out << "UID=" << uid << "\nUSER=" << user << "\nACTIVE=1\nSTATE=active\nREMOTE=" << (remote ? 1 : 0)
        << "\nCLASS=" << sessionClass << "\nTYPE=" << type << "\nDISPLAY=:7\n"
        << (remote ? "" : "SEAT=seat0\n");
  }
  void Remove(std::uint32_t id) const { std::filesystem::remove(m_root + "/run/systemd/sessions/" + std::to_string(id)); }

 private:
  std::string m_root;
};

// A channel of the manager's own without a UI process: its documents stay in its queue, where
// the test reads them (IOChannel::TakeUnsent). State 2 is initialised, 1 ready, 0 starting.
inline IOChannel& AddQuietChannel(IOMan& manager, std::uint32_t id, std::string const& user = "ann",
                                  std::uint32_t state = 2) {
  auto* channel = new IOChannel(id, manager.InboundQueue(), manager, user, false);
  manager.Channels().emplace_back(channel);
  if (state == 2) channel->SetInitialized();
  if (state == 1) channel->SetReady();
  return *channel;
}

// Kills the manager's channels, destroys it and ends the UI processes it started, with the ones
// the test noted.
inline void EndWithUIProcesses(std::unique_ptr<IOMan>& manager, std::vector<pid_t>& children) {
  if (manager) {
    for (IOChannelRef const& channel : manager->Channels()) {
      if (channel->LaunchedProcess() != 0) children.push_back(channel->LaunchedProcess());
      channel->Kill(IOChannelStatus{});
    }
  }
  manager.reset();
  for (pid_t pid : children) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Tests with real UI processes started as a throwaway account (as root; skipped otherwise): a
// short connection time-out, and every process ended after the test.
class WithUIProcesses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_account.Create("zlnio"); }
  static void TearDownTestSuite() { s_account.Remove(); }
  void SetUp() override {
    if (!s_account.skip.empty()) GTEST_SKIP() << s_account.skip;
    ASSERT_FALSE(m_root.Path().empty());
    IOChannel::SetConnectTimeout(TimeInterval(10'000'000));
  }
  void TearDown() override {
    EndWithUIProcesses(m_manager, m_children);
    IOChannel::SetConnectTimeout(TimeInterval(60'000'000));
  }
  void Note(IOChannel& channel) {
    if (channel.LaunchedProcess() != 0) m_children.push_back(channel.LaunchedProcess());
  }

  static inline ThrowawayAccount s_account;
  SessionRoot m_root;
  QueueSet m_queues;
  std::unique_ptr<IOMan> m_manager;
  std::vector<pid_t> m_children;
};

}  // namespace ioman_test_support
