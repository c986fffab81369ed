#pragma once
// What the evaluation manager watches of the running programs: a reload of the process table
// now and then, and the programs that evaluation gives way to, altogether (a high-priority
// program) or by slowing down (a trickle program). ProcessTableWatch is the agent's, over the
// process table.

#include <string>

class CpuBudget;

class ProcessWatch {
 public:
  ProcessWatch() = default;
  ProcessWatch(ProcessWatch const&) = delete;
  ProcessWatch& operator=(ProcessWatch const&) = delete;
  virtual ~ProcessWatch() = default;

  // True when the table was reloaded.
  virtual bool BeginLoop(CpuBudget* budget) = 0;
  // The name of such a program that runs, or empty.
  virtual std::string HighPriorityProcessActive() = 0;
  virtual std::string TrickleProcessActive() = 0;
  virtual void RefreshConflictTable() = 0;
  virtual void RefreshTrickleConflictTable() = 0;
};
