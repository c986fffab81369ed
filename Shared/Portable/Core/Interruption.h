#pragma once
// The stop token that long operations consult (Interruptor), the exception that ends them when
// the agent stops (StopRequest), the millisecond sleep and the platform identity.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

// Carries no data. It crosses threads with its own type: a stop raised on a worker thread is
// rethrown as a StopRequest on the thread that waits for the worker.
class StopRequest : public DebuggableException, public NonDumpableException {
 public:
  StopRequest() = default;
  StopRequest(StopRequest const&) = default;
  StopRequest& operator=(StopRequest const&) = default;
  ~StopRequest() override;
};

// The base token never stops anything; tokens that can stop override ThrowOnStopRequest.
class Interruptor {
 public:
  virtual ~Interruptor();
  // Throws StopRequest when the token's stop condition holds.
  virtual void ThrowOnStopRequest() const;
};

// Sleeps whole seconds first, then the remaining milliseconds; answers the result of the last
// system sleep call. A sleep cut short by a signal is not resumed.
int MilliSecondSleep(std::uint32_t milliseconds);

// Fixed answers: this build identifies itself as the FIPS variant of its platform.
class PlatformInformation {
 public:
  static char const* PlatformName();
  static bool IsFips();
  static bool IsSLE();
  static bool IsSLE12();
  static bool IsRHE();
  static bool IsRHE6();
  static bool IsZLinux();
  static bool IsDebian();
  static bool IsUbuntu();
  static bool IsRaspbian();
};
