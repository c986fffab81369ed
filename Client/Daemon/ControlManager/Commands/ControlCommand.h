#pragma once
// ControlCommand: one command as it travels from the IO manager thread, which decodes it from a
// relay notification or the persistent relay connection, to the main thread, which takes it
// from the control manager.

#include <array>
#include <cstdint>
#include <string>

#include "Client/Daemon/ControlManager/Commands/ClientCommandID.h"

struct ControlCommand {
  static constexpr std::size_t kPayloadSize = 384;

  ClientCommandID id = ClientCommandID::None;
  // Meaning by id: a site version, a hash, a number.
  std::uint32_t argument = 0;
  // For commands with a payload, the payload's length.
  std::uint32_t argument2 = 0;
  std::uint32_t sequence = 0;
  // A site name or URL, a sender address, a peer-feature command text.
  std::string text;
  // As many bytes are meaningful as the second argument says.
  std::array<unsigned char, kPayloadSize> payload{};

  // Where the two arguments are one 64-bit number (a download id): the argument is the low
  // half and the second argument the high half.
  std::uint64_t Argument64() const { return (std::uint64_t(argument2) << 32) | argument; }
};
