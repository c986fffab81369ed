#pragma once
// The agent's process control as the verbs' tests want it: it records each call and answers as
// told.

#include <string>
#include <vector>

#include "Client/Daemon/CommandLine/AgentProcessControl.h"

namespace command_line_test {

class ProcessControlDouble : public AgentProcessControl {
 public:
  bool ClientIsRunning(bool& isRunning) override {
    calls.push_back("running?");
    isRunning = running;
    return checkWorks;
  }
  bool StopClient() override {
    calls.push_back("stop");
    if (stopWorks) running = false;
    return stopWorks;
  }
  bool StartClient() override {
    calls.push_back("start");
    return startWorks;
  }
  bool RestartClient() override {
    calls.push_back("restart");
    return restartWorks;
  }

  bool checkWorks = true;
  bool running = false;
  bool stopWorks = true;
  bool startWorks = true;
  bool restartWorks = true;
  std::vector<std::string> calls;
};

}  // namespace command_line_test
