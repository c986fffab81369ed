#pragma once
// The datagrams a relay (and other forwarders) send to the agent's listen port, and what each
// becomes. Every number is 32-bit unsigned big-endian; every datagram begins with its 5-byte
// magic and ends with the trailer "DONE", and its length must match exactly.
//
//   "ZLN10"  21 bytes: sequence, command id (31 or less), argument
//   "ZLN11"  25 bytes: sequence, command id, argument, second argument
//   "ZLN13"  25 + N + M bytes: sequence, command id, N, M, N text bytes, M payload bytes
//   "ZLNKT"  as "ZLN13", its text an ASCII decimal number (the peer feature's form)
//   "ZLN12"  146 bytes: a wake-on-LAN request (sequence, id 20, IPv4 subnet address, prefix
//            length byte, address count, 20 slots of 6-byte hardware addresses)
//   "ZLNWol" 112 or 120 bytes: a magic packet another forwarder sent (only "ZLNWo" is compared)
//
// The parser reads nothing beyond the bytes it is given and keeps no state: the duplicate
// memory and the forwarding table live in the listener.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Core/Bytes.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/MACAddress.h"

inline constexpr std::string_view UDP_HEADER = "ZLN10";
inline constexpr std::string_view UDP_HEADER11 = "ZLN11";
inline constexpr std::string_view UDP_HEADER12 = "ZLN12";
inline constexpr std::string_view UDP_HEADER13 = "ZLN13";
inline constexpr std::string_view UDP_HEADERNEST = "ZLNKT";
inline constexpr std::string_view UDP_HEADERWOL = "ZLNWol";
inline constexpr std::string_view UDP_TRAILER = "DONE";

// What one read may hold; a longer datagram never matches any form.
inline constexpr std::size_t kListenerBufferSize = 512;
inline constexpr std::size_t kHeader10Length = 21;
inline constexpr std::size_t kHeader11Length = 25;
inline constexpr std::size_t kHeader13Fixed = 25;
inline constexpr std::size_t kWolfRequestLength = 146;
inline constexpr std::size_t kMagicPacketLength = 112;
inline constexpr std::size_t kMagicPacketWithPasswordLength = 120;
inline constexpr std::uint32_t kMaxWolfAddresses = 20;
// Command ids above this are not taken from "ZLN10".
inline constexpr std::uint32_t kMaxHeader10CommandID = 31;

struct WolfRequest {
  std::uint32_t sequence = 0;
  std::uint32_t commandID = 0;
  // The target subnet as it stands in the datagram; the listener checks it.
  std::array<std::uint8_t, 4> subnetAddress{};
  std::uint8_t prefixLength = 0;
  // As sent: it may be larger than the 20 slots, which the forwarder refuses.
  std::uint32_t count = 0;
  std::array<MACAddress, kMaxWolfAddresses> addresses{};
};

enum class DatagramKind : std::uint8_t {
  // Malformed, unknown or refused by its own rules ("ZLN10" with an id above 31, "ZLNKT" whose
  // text is no 32-bit decimal number).
  Ignored,
  // "ZLN10", "ZLN11", "ZLN13": the command, checked against the duplicate memory.
  Command,
  // "ZLNKT": the command, without a duplicate check.
  PeerCommand,
  WolfRequest,
  MagicPacket,
};

struct ListenerDatagram {
  DatagramKind kind = DatagramKind::Ignored;
  ControlCommand command;
  WolfRequest wolf;
  // The hardware address of a magic packet.
  MACAddress magicAddress = 0;
};

// The sender's address as a "ZLNKT" command names it: its plain text, an IPv6 link-local one
// (fe80::/10) with its scope suffix.
std::string SenderText(IPAddressUnified const& sender);

ListenerDatagram ParseListenerDatagram(ConstData bytes, IPAddressUnified const& sender);

// The bytes a forwarder broadcasts for one hardware address: "ZLNWol", a standard magic packet
// (six 0xFF bytes and the address 16 times), the password when its first byte is not 0, "DONE".
std::vector<std::uint8_t> MakeMagicPacketDatagram(MACAddress address, std::array<std::uint8_t, 8> const& password);

// The relay's persistent connection is a byte stream: what arrived is appended to what was kept
// and cut into messages, each up to and including its first "DONE". An incomplete tail shorter
// than one buffer is kept for the next read, whatever the read's length (TCP splits frames where
// it likes); a longer tail is dropped (it has no room left for its trailer), and so is any
// message longer than one buffer.
std::vector<std::vector<std::uint8_t>> ParsePersistentSocket(std::vector<std::uint8_t>& kept, ConstData read);
