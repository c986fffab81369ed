// The datagrams that arrive on the agent's listen port, and the byte stream of the persistent
// relay connection cut into them. The first byte picks the sender's family; a command never
// carries more payload than its buffer, a "ZLNKT" command names its sender, and the stream
// keeps at most one buffer between reads.

#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/ListenerDatagrams.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  IPAddressUnified const sender = (choice & 1) != 0 ? IPAddressUnified::IPv6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7})
                                                    : IPAddressUnified::IPv4(10, 1, 2, 3);
  ConstData const bytes = input.Rest();
  ListenerDatagram const datagram = ParseListenerDatagram(bytes, sender);
  switch (datagram.kind) {
    case DatagramKind::Ignored:
      break;
    case DatagramKind::Command:
    case DatagramKind::PeerCommand:
      fuzz::Check(bytes.size() <= kListenerBufferSize, "a datagram longer than the buffer was taken");
      fuzz::Check(datagram.command.argument2 <= ControlCommand::kPayloadSize || bytes.size() == kHeader11Length,
                  "a payload longer than the command holds");
      if (datagram.kind == DatagramKind::PeerCommand)
        fuzz::Check(datagram.command.text == SenderText(sender), "a peer command does not name its sender");
      break;
    case DatagramKind::WolfRequest:
      fuzz::Check(bytes.size() == kWolfRequestLength, "a wake-on-LAN request of another length");
      break;
    case DatagramKind::MagicPacket:
      fuzz::Check(bytes.size() == kMagicPacketLength || bytes.size() == kMagicPacketWithPasswordLength,
                  "a magic packet of another length");
      fuzz::Check(datagram.magicAddress < (MACAddress(1) << 48), "a hardware address beyond 48 bits");
      break;
  }
  // The same bytes as a stream, read in pieces of the choice's size.
  std::vector<std::uint8_t> kept;
  std::size_t const piece = 1 + (choice >> 1) * 4;
  for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
    auto const messages = ParsePersistentSocket(kept, bytes.From(offset).First(piece));
    for (auto const& message : messages) {
      fuzz::Check(message.size() >= 4 && message.size() <= kListenerBufferSize, "a stream message out of bounds");
      (void)ParseListenerDatagram(ConstData(message.data(), message.data() + message.size()), sender);
    }
    fuzz::Check(kept.size() <= kListenerBufferSize, "the stream kept more than one buffer");
  }
  return 0;
}
