#pragma once
// ClientCpuBudget: the process's processor budget. Every long job of the agent's main thread
// (gathering, site storage, reports, actions, the notation flushes, directory refreshes) gives
// way between steps by calling Balance, which is one pacing step of the agent's timing port, so
// that all of them together stay within the share the evaluation-speed settings allow.

#include "Files/FileIO.h"

class InspectorContext;
class TimingInspectorInterrupterPort;

class ClientCpuBudget : public CpuBudget {
 public:
  explicit ClientCpuBudget(TimingInspectorInterrupterPort& port) : m_port(port) {}
  ClientCpuBudget(ClientCpuBudget const&) = delete;
  ClientCpuBudget& operator=(ClientCpuBudget const&) = delete;

  // The process's budget, made on first use over the timing port of the agent's published
  // inspector context and never replaced. Throws NoInspectorContext when no context with a
  // timing port was published before the first use.
  static CpuBudget* The();

  void Balance() override;
  void Sleep(unsigned milliseconds);

 private:
  TimingInspectorInterrupterPort& m_port;
};

// The agent's one inspector context, on which every guard receiver, question and relevance
// substitution of the agent is built. The context publishes itself when it is made; null until
// then.
void SetAgentInspectorContext(InspectorContext* context);
InspectorContext* GetAgentInspectorContext();
