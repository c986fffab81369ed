#pragma once
// ClientCommandID: the numbers of the commands that reach the agent from outside: in its
// relay's UDP notifications, in command-poll replies, over the persistent relay connection and
// from the peer feature. A number travels on the wire as a 32-bit big-endian field; numbers the
// agent gives no meaning to travel too and are handed to the service loop, which ignores them.
// Thirteen of the ids also have a text name, which command-poll replies and logs use.

#include <cstdint>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"

enum class ClientCommandID : std::uint32_t {
  None = 0,
  GatherAction = 2,
  ForceRefresh = 4,
  Register = 7,
  DownloadAvailable = 8,
  GatherHash = 9,
  ResendReport = 12,
  GatherActionMV = 13,
  ForceRefreshMV = 14,
  GatherHashMV = 16,
  WakeOnLanForward = 20,
  DownloadCRC = 21,
  WakeFromDeepSleep = 22,
  // 23 and 25 to 31 have no text name.
  FastQuery = 23,
  PushNotification = 24,
  ReachabilityPing = 25,
  PersistentForward = 26,
  PersistentHeartbeat = 27,
  OpenPersistentConnection = 28,
  PeerCommand = 29,
  PeerDownload = 30,
  PeerSiteDownload = 31,
};

// A text that names no command, or an id that has no name.
class UnknownClientCommand : public DebuggableException {};

// The id whose name equals the text, ASCII letter case ignored; UnknownClientCommand otherwise.
ClientCommandID TextToCommandID(std::string_view text);
// The name of the id; UnknownClientCommand for an id without one.
std::string_view CommandIDToText(ClientCommandID id);
