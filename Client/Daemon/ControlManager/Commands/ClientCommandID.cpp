#include "Client/Daemon/ControlManager/Commands/ClientCommandID.h"

#include <array>
#include <utility>

#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"

namespace {

// Searched in this order: relays and logs name commands by these texts.
constexpr std::array<std::pair<std::string_view, ClientCommandID>, 13> kNames{{
    {"DownloadAvailable", ClientCommandID::DownloadAvailable},
    {"DownloadCRC", ClientCommandID::DownloadCRC},
    {"ForceRefresh", ClientCommandID::ForceRefresh},
    {"ForceRefreshMV", ClientCommandID::ForceRefreshMV},
    {"GatherAction", ClientCommandID::GatherAction},
    {"GatherActionMV", ClientCommandID::GatherActionMV},
    {"GatherHash", ClientCommandID::GatherHash},
    {"GatherHashMV", ClientCommandID::GatherHashMV},
    {"Register", ClientCommandID::Register},
    {"ResendReport", ClientCommandID::ResendReport},
    {"WakeOnLanForward", ClientCommandID::WakeOnLanForward},
    {"WakeFromDeepSleep", ClientCommandID::WakeFromDeepSleep},
    {"PushNotification", ClientCommandID::PushNotification},
}};

}  // namespace

ClientCommandID TextToCommandID(std::string_view text) {
  for (auto const& [name, id] : kNames)
    if (Ascii::EqualIgnoringCase(ConstData(name), ConstData(text))) return id;
  throw UnknownClientCommand();
}

std::string_view CommandIDToText(ClientCommandID id) {
  for (auto const& [name, named] : kNames)
    if (named == id) return name;
  throw UnknownClientCommand();
}
