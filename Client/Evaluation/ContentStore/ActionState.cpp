#include "Client/Evaluation/ContentStore/ActionState.h"

bool ActionState::KeepsWaitingAtGroupEnd(std::uint8_t status) {
  return status == 213 || status == 215 || status == 226 || status == 228;
}

void ActionState::SetActive() {
  StateFlags = static_cast<std::uint16_t>((StateFlags & ~(kWaiting | kExitCodeValid)) | kStarted);
  Status = 0;
  if (ActiveCount == 0) ++FirstActiveCount;
  ++ActiveCount;
  ActiveLineNumber = 0;
  ActiveStartTime = Instant::Now();
  ExitCode = 0;
}

void ActionState::SetGroupActive() {
  StateFlags = static_cast<std::uint16_t>((StateFlags & ~kWaiting) | kStarted);
  Status = 0;
  if (ActiveCount == 0) ++FirstActiveCount;
  ++ActiveCount;
  ActiveLineNumber = 0;
  ActiveStartTime = Instant::Now();
  LastActiveLineNumber = -1;
}

void ActionState::SetGroupInactive() {
  if ((StateFlags & kWaiting) != 0 && !KeepsWaitingAtGroupEnd(Status)) {
    StateFlags = static_cast<std::uint16_t>(StateFlags & ~kWaiting);
    Status = 0;
  }
  LastActiveLineNumber = 0;
  LastActiveTime = Instant::Now();
  DistributionTime = Instant();
}
