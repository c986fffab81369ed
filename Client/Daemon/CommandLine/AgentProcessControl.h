#pragma once
// What the command-line verbs ask of the running agent through its control script: whether
// another agent process runs, and stopping, starting and restarting it. The verbs reach it
// through the port start-up installs (SetAgentProcessControl); without one installed, the
// question whether the agent runs fails and nothing is started or stopped.

class AgentProcessControl {
 public:
  virtual ~AgentProcessControl() = default;
  // False when the process list cannot be read; otherwise true, with running set when another
  // agent process exists.
  virtual bool ClientIsRunning(bool& running) = 0;
  // The control script run with "-selfstop" and waited for; true when it ended by exiting.
  virtual bool StopClient() = 0;
  // This process replaced by the control script with "-selfstart" or "-selfrestart"; a return
  // means both attempts failed.
  virtual bool StartClient() = 0;
  virtual bool RestartClient() = 0;
};

// The port the verbs use; null uninstalls. Not owned; it must outlive the verbs.
void SetAgentProcessControl(AgentProcessControl* control);
AgentProcessControl* GetAgentProcessControl();
