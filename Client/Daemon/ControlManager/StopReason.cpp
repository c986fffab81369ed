#include "Client/Daemon/ControlManager/StopReason.h"

#include <array>

#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"

namespace {

// Row n - 1 holds reason n.
constexpr std::array<std::string_view, kLastStopReason> kDescriptions{
    "No initial action site",
    "Initial registration failure",
    "Initial reset failure",
    "No action site",
    "Registration failure",
    "Reset failure",
    "Unexpected error",
    "Stop event detected",
    "Stop event detected while sleeping",
    "WM_QUIT message received",
    "Exit action while evaluating relevance",
    "Unexpected error while evaluating relevance",
    "WM_ENDSESSION message received",
    "WM_ENDSESSION message received while displaying UI",
    "Service manager stop request",
    "Service manager shutdown request",
    "Minimum system requirements not met",
    "Missing engine",
    "Incompatible engine",
    "Storage creation error",
    "Failed loading action site masthead",
    "Unexpected error loading action site masthead",
    "Failed loading action site from masthead",
    "Failed loading action site",
    "Unexpected error loading sites",
    "An instance of ZLNClient.exe is already running",
    "Unexpected error at top level",
    "Failed setting up FIPS compatible OpenSSL",
    "Missing action site masthead",
    "New masthead extracted from plist, or ProfileDriven GlobalOption found",
    "Fatal communication error",
    "Failed to setup Windows Sockets",
    "Failed to load libZLNcrypto shared library",
    "Failed to register to the Authenticating Relay with the provided password",
    "Failed to read the Allowed Sites file",
    "Failed to load the current client certificate because it has expired",
};

}  // namespace

std::string_view StopReasonDescription(std::uint32_t reason) {
  if (reason == 0 || reason > kLastStopReason) return RegisterOrRelaySelectReasonText(0);
  return kDescriptions[reason - 1];
}
