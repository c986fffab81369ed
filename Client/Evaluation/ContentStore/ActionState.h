#pragma once
// The state the action manager keeps for an action message inside its notation; all zero for
// other messages.

#include <cstdint>

#include "Core/Time.h"

struct ActionState {
  // Bits of StateFlags.
  static constexpr std::uint16_t kWaiting = 0x1;
  static constexpr std::uint16_t kRestartPending = 0x2;
  static constexpr std::uint16_t kLoginPending = 0x4;
  // Bits 3 to 7: the content kind, decided once from the message's content.
  static constexpr std::uint16_t kContentKind = 0xf8;
  static constexpr std::uint16_t kMonitoredAction = 0x8;
  static constexpr std::uint16_t kPlainContent = 0x20;
  static constexpr std::uint16_t kAnalysisContent = 0x40;
  static constexpr std::uint16_t kOfferAccepted = 0x100;
  static constexpr std::uint16_t kStarted = 0x400;
  // Retried as often as the action's retry limit allows.
  static constexpr std::uint16_t kRetriesExhausted = 0x800;
  static constexpr std::uint16_t kExitCodeValid = 0x4000;

  // Statuses at which ending a group's run leaves the waiting bit.
  static bool KeepsWaitingAtGroupEnd(std::uint8_t status);

  // The action starts: not waiting, started, status 0, a new start counted, line 0, now.
  void SetActive();
  // As SetActive, but the exit code and its valid bit stay and the last line is -1.
  void SetGroupActive();
  void SetGroupInactive();

  std::uint16_t StateFlags = 0;
  std::uint8_t Status = 0;
  std::uint8_t PersistentConstraint = 0;
  std::uint16_t FirstActiveCount = 0;
  std::uint16_t ActiveCount = 0;
  std::uint16_t ActiveLineNumber = 0;
  std::int16_t LastActiveLineNumber = 0;
  std::uint32_t ExitCode = 0;
  Instant ActiveStartTime;
  Instant LastActiveTime;
  Instant DistributionTime;
};
