#pragma once
// StopReason: why the agent stops. The first reason given to the control manager is kept; the
// service function returns a stop code derived from it and the shut-down line names its text.
// Every row is present even where its text names a condition that the agent never meets on
// this platform: the numbers are part of the agent's interface.

#include <cstdint>
#include <string_view>

enum class StopReason : std::uint32_t {
  None = 0,
  NoInitialActionSite = 1,
  InitialRegistrationFailure = 2,
  InitialResetFailure = 3,
  NoActionSite = 4,
  RegistrationFailure = 5,
  ResetFailure = 6,
  UnexpectedError = 7,
  StopEventDetected = 8,
  StopEventDetectedWhileSleeping = 9,
  QuitMessageReceived = 10,
  ExitActionWhileEvaluating = 11,
  UnexpectedErrorWhileEvaluating = 12,
  EndSessionReceived = 13,
  EndSessionReceivedWhileDisplayingUI = 14,
  ServiceStopRequest = 15,
  ServiceShutdownRequest = 16,
  MinimumRequirementsNotMet = 17,
  MissingEngine = 18,
  IncompatibleEngine = 19,
  StorageCreationError = 20,
  FailedLoadingActionSiteMasthead = 21,
  UnexpectedErrorLoadingActionSiteMasthead = 22,
  FailedLoadingActionSiteFromMasthead = 23,
  FailedLoadingActionSite = 24,
  UnexpectedErrorLoadingSites = 25,
  AlreadyRunning = 26,
  UnexpectedErrorAtTopLevel = 27,
  FipsSetupFailed = 28,
  MissingActionSiteMasthead = 29,
  NewMastheadOrProfileOption = 30,
  FatalCommunicationError = 31,
  SocketSetupFailed = 32,
  CryptoLibraryLoadFailed = 33,
  AuthenticatingRelayRegistrationFailed = 34,
  AllowedSitesReadFailed = 35,
  ClientCertificateExpired = 36,
};

inline constexpr std::uint32_t kLastStopReason = 36;

// The text of the reason; "No reason specified" for 0 and for a number without a row.
std::string_view StopReasonDescription(std::uint32_t reason);
