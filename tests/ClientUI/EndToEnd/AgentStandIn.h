#pragma once
// The test's process in the agent's part while a test runs the real UI through the agent's
// channel code: a system root of the test's own, reachable by the UI's account (its sockets are
// there) and holding the process list both read, a shorter connection time-out, and the agent's
// process name, which the UI checks its parent by. End ends the channel and the UI it started,
// then puts everything back.

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "Client/UIChannel/IOChannel.h"
#include "Files/SystemRoot.h"

namespace ui_process_test_support {

struct AgentStandIn {
  std::string root;
  IOChannel* channel = nullptr;
  IOChannelRef reference;
  pid_t ui = -1;
  char name[17] = {};

  // `pattern` is a mkdtemp pattern; false when the root cannot be made.
  bool Begin(std::string pattern) {
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    root = pattern;
    ::chmod(root.c_str(), 0755);
    std::filesystem::create_directory_symlink("/proc", root + "/proc");
    SystemRoot::Reset(root);
    IOChannel::SetConnectTimeout(TimeInterval(20'000'000));
    ::prctl(PR_GET_NAME, name);
    ::prctl(PR_SET_NAME, "ZLNAgent");
    return true;
  }
  // Starts the UI program in the session as its user, through a channel numbered as the session.
  IOChannelStatus StartUI(SessionInfo const& session, std::string const& user, IOChannelOwner& owner,
                          UIMessageQueue& inbound, std::string const& program) {
    channel = new IOChannel(std::uint32_t(session.sessionID), inbound, owner, user, false);
    reference = IOChannelRef(channel);
    IOChannelStatus const status = channel->Start(session, program, "", "", false, 0);
    ui = channel->LaunchedProcess();
    return status;
  }
  void End() {
    if (channel) channel->Kill(IOChannelStatus{0, 0, 0, 0});
    reference = IOChannelRef();
    channel = nullptr;
    if (ui > 0) {
      ::kill(ui, SIGKILL);
      ::waitpid(ui, nullptr, 0);
      ui = -1;
    }
    if (name[0] != 0) ::prctl(PR_SET_NAME, name);
    SystemRoot::Reset("");
    IOChannel::SetConnectTimeout(TimeInterval(60'000'000));
    if (!root.empty()) std::filesystem::remove_all(root);
    root.clear();
  }
};

}  // namespace ui_process_test_support
