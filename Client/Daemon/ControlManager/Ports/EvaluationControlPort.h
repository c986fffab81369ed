#pragma once
// What the evaluation manager needs of the control manager beyond the timing port's controller:
// its sleep, which gives way in slices of 250 ms and ends early when a command, a UI message or a
// query waits, and the stop request with its reason. The control manager implements it and hands
// it to the evaluation manager at start-up.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

// Thrown when the agent is to exit; it passes every handler of the main loop.
class ExitAction : public DebuggableException {};

class EvaluationControlPort {
 public:
  // Stop reasons the evaluation manager gives.
  static constexpr std::uint32_t kStopExitRequested = 11;
  static constexpr std::uint32_t kStopEvaluationFailed = 12;

  EvaluationControlPort() = default;
  EvaluationControlPort(EvaluationControlPort const&) = delete;
  EvaluationControlPort& operator=(EvaluationControlPort const&) = delete;
  virtual ~EvaluationControlPort() = default;

  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual void SetStopRequest(std::uint32_t reason) = 0;
};
