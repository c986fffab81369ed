#pragma once
// Doubles of the ICMP socket operations for the host selector's tests: sockets that open or
// refuse, a record of every ping sent, and datagrams handed back in order.

#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Client/Relays/Candidates/HostSelector.h"
#include "Network/Address/IPAddressText.h"
#include "Network/ICMP/ICMPMessage.h"
#include "Network/ICMP/IP4Packet.h"

struct SentPing {
  IPAddressUnified destination;
  std::uint8_t ttl = 0;
  std::vector<unsigned char> message;
};

class CountingProbe : public ICMPProbePort {
 public:
  int Open(std::int16_t family, std::int32_t& error) override {
    if (refuse) {
      error = EACCES;
      return -1;
    }
    ++opened;
    return family == AF_INET6 ? 61 : 41;
  }
  void Close(int) override { ++closed; }
  void SetOutgoingTimeToLive(int, bool, std::uint8_t ttl) override { ttls.push_back(ttl); }
  void Send(int, IPAddressUnified const& destination, ConstData message, std::uint8_t ttl) override {
    sent.push_back(SentPing{destination, ttl, std::vector<unsigned char>(message.begin(), message.end())});
  }
  bool Receive(std::vector<int> const&, Buffer& buffer, TimeInterval, UnifiedSockAddr& sender) override {
    if (answers.empty()) return false;
    auto const [from, bytes] = answers.front();
    answers.pop_front();
    Data room = buffer.Room();
    std::size_t const n = std::min<std::size_t>(bytes.size(), room.size());
    std::memcpy(room.begin(), bytes.data(), n);
    buffer.Advance(n);
    std::memset(&sender, 0, sizeof sender);
    sender.v4.sin_family = AF_INET;
    std::memcpy(&sender.v4.sin_addr, from.FamilyBytes().begin(), 4);
    return true;
  }

  bool refuse = false;
  int opened = 0;
  int closed = 0;
  std::vector<std::uint8_t> ttls;
  std::vector<SentPing> sent;
  std::deque<std::pair<IPAddressUnified, std::vector<unsigned char>>> answers;
};

inline IPAddressUnified IP(char const* text) { return TextToIPAddress(ConstData(std::string_view(text))); }

inline HostSelectorEntry Host(char const* address, std::uint16_t priority = 10, std::uint16_t weight = 0,
                              std::uint16_t port = 52311) {
  HostInfo info;
  info.address = IP(address);
  info.port = port;
  info.priority = priority;
  info.weight = weight;
  std::string const name = std::string(address) + ".";
  info.name = CopiedUString<UTF8>(UTF8Ref(name));
  return HostSelectorEntry(info);
}

inline std::string AddressString(IPAddressUnified const& address) {
  IPAddressText const text = IPAddressToText(address);
  return std::string(text.c_str(), text.size());
}

// Datagrams as the selector receives them.
using Bytes = std::vector<unsigned char>;

inline Bytes Cat(Bytes a, Bytes const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes AddressBytes(char const* address) {
  IPAddressUnified const ip = IP(address);
  ConstData const bytes = ip.FamilyBytes();
  return Bytes(bytes.begin(), bytes.end());
}

inline Bytes EchoBody(std::uint16_t identifier, std::uint16_t sequence, Bytes const& data) {
  return Cat({static_cast<unsigned char>(identifier >> 8), static_cast<unsigned char>(identifier),
              static_cast<unsigned char>(sequence >> 8), static_cast<unsigned char>(sequence)},
             data);
}

inline Bytes Message(std::uint8_t type, std::uint8_t code, Bytes const& body) {
  Bytes message = Cat({type, code, 0, 0}, body);
  std::uint16_t const sum = IP4Checksum(ConstData(message.data(), message.size()));
  message[2] = static_cast<unsigned char>(sum >> 8);
  message[3] = static_cast<unsigned char>(sum);
  return message;
}

inline Bytes Packet4(std::uint8_t protocol, std::uint8_t ttl, char const* source, char const* destination,
              Bytes const& payload) {
  IP4Packet packet;
  packet.header.protocol = protocol;
  packet.header.timeToLive = ttl;
  packet.header.source = IP(source);
  packet.header.destination = IP(destination);
  packet.payload = ConstData(payload.data(), payload.size());
  packet.SetTotalLength();
  Bytes room(20 + payload.size());
  Data const rest = Data(room.data(), room.size()) << packet;
  room.resize(room.size() - rest.size());
  return room;
}

// The start of a failed request as a router quotes it: the IPv4 header and the echo request.
inline Bytes Quoted4(char const* destination, std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence) {
  return Packet4(1, 1, "10.1.0.9", destination, Message(type, 0, EchoBody(identifier, sequence, AddressBytes(destination))));
}

inline Bytes Error(Bytes const& quoted) { return Cat({0, 0, 0, 0}, quoted); }

inline Bytes Quoted6(char const* destination, std::uint16_t identifier, std::uint16_t sequence) {
  Bytes header(40, 0);
  header[0] = 0x60;
  return Cat(header, Message(128, 0, EchoBody(identifier, sequence, AddressBytes(destination))));
}

