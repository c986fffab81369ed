#include "Core/Interruption.h"

#include <unistd.h>

#include "Core/CaughtException.h"

namespace {
// Runs whenever the program can throw a StopRequest: the class's type information lives in
// this file, so any throw of it links this initialiser in.
[[maybe_unused]] bool const g_stopRequestCopierRegistered = (RegisterExceptionCopier<StopRequest>(), true);
}  // namespace

StopRequest::~StopRequest() = default;

Interruptor::~Interruptor() = default;

void Interruptor::ThrowOnStopRequest() const {}

int MilliSecondSleep(std::uint32_t milliseconds) {
  if (milliseconds >= 1000) {
    sleep(milliseconds / 1000);
    milliseconds %= 1000;
  }
  return usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

char const* PlatformInformation::PlatformName() { return "apple_fips"; }
bool PlatformInformation::IsFips() { return true; }
bool PlatformInformation::IsSLE() { return false; }
bool PlatformInformation::IsSLE12() { return false; }
bool PlatformInformation::IsRHE() { return false; }
bool PlatformInformation::IsRHE6() { return false; }
bool PlatformInformation::IsZLinux() { return false; }
bool PlatformInformation::IsDebian() { return false; }
bool PlatformInformation::IsUbuntu() { return false; }
bool PlatformInformation::IsRaspbian() { return false; }
