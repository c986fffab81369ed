#pragma once
// A peer's datagram (command 29) as the IO manager hands it on, to peer sharing's receiving side.
// The listener gives the sender's address as the command's text, the message kind as its first
// argument, the length of the text it kept as the second and that text as the payload; the
// receiver gets the sender, the kind and at most that many bytes of the text. The relay's other
// commands are not peer sharing's: RelayCommandPorts never hands them here.

#include <cstdint>
#include <string>

#include "Client/UIChannel/IOManager/IOManPorts.h"

class KintraReceiver;

class KintraDatagramCommandPort final : public IOManCommandPorts {
 public:
  // The receiver is looked up at each command: peer sharing is wired after the relay commands.
  using Receiver = KintraReceiver& (*)();
  explicit KintraDatagramCommandPort(Receiver receiver) : m_receiver(receiver) {}

  void LastPayloadReceived(std::string const&) override {}
  void ForwardMessage(std::string const&, std::uint32_t, std::string const&) override {}
  void PreparePersistentConnection() override {}
  void ReceivedCommand(std::string const& text, std::uint32_t kind, std::uint32_t length,
                       std::string const& payload) override;

 private:
  Receiver m_receiver;
};
