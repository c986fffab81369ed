#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kLastRegisterOrRelaySelectReason + 1> kTexts{
    "No reason specified",
    "UI command",
    "Resend report command",
    "Register command",
    "Relay select command",
    "Trigger connection event",
    "Synchronize to server time",
    "Report failure limit reached",
    "Server is now up",
    "Backward clock shift",
    "IP address changed",
    "Configured interval reached",
    "Current relay is no longer valid",
    "Setting change",
    "Client reset",
    "Duplicate actionsite",
    "Need authentication certificate",
    "Epoch changed",
};

}  // namespace

std::string_view RegisterOrRelaySelectReasonText(std::uint32_t reason) {
  return reason < kTexts.size() ? kTexts[reason] : kTexts[0];
}
