#pragma once
// What the evaluation manager does when the machine sleeps: its stopwatch must not count the
// sleep, and the evaluation interval that ran resumes after the wake. The evaluation manager
// implements it; the agent's platform layer reports sleeps on the main thread, the manager's own.

class EvaluationSleepPort {
 public:
  virtual ~EvaluationSleepPort() = default;
  // Stops the stopwatch and starts evaluation interval 1, remembering the interval that ran.
  virtual void SystemSuspending() = 0;
  // Starts the stopwatch again and restarts the remembered interval.
  virtual void SystemResumed() = 0;
};
