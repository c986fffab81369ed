#pragma once
// RegisterOrRelaySelectReason: why a registration or a relay selection was forced. The first
// reason of a pending request is kept until the request is served, and it is logged with the
// trigger.

#include <cstdint>
#include <string_view>

enum class RegisterOrRelaySelectReason : std::uint32_t {
  NoReason = 0,
  UICommand = 1,
  ResendReportCommand = 2,
  RegisterCommand = 3,
  RelaySelectCommand = 4,
  TriggerConnectionEvent = 5,
  SynchronizeToServerTime = 6,
  ReportFailureLimitReached = 7,
  ServerIsNowUp = 8,
  BackwardClockShift = 9,
  IPAddressChanged = 10,
  ConfiguredIntervalReached = 11,
  CurrentRelayNoLongerValid = 12,
  SettingChange = 13,
  ClientReset = 14,
  DuplicateActionsite = 15,
  NeedAuthenticationCertificate = 16,
  EpochChanged = 17,
};

inline constexpr std::uint32_t kLastRegisterOrRelaySelectReason = 17;

// The text of the reason; "No reason specified" for 0 and for a number without a row.
std::string_view RegisterOrRelaySelectReasonText(std::uint32_t reason);
