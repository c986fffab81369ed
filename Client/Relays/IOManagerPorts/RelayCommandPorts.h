#pragma once
// What joins command polling and the persistent relay connection to the IO manager thread: the
// IO manager's listener log as both managers write their lines to it, and the commands of the
// UDP listener that belong to them (every push payload for polling's digest, forward requests and
// opening requests for the persistent connection). Peer sharing's commands go to its own port
// when one is given; without one they are logged as dropped.

#include <cstdint>
#include <string>

#include "Client/Relays/CommandPolling/CommandPollingManager.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"

class IOMan;

class IOManRelayListenerLog : public CommandPollListenerLog, public PersistentConnectionLog {
 public:
  explicit IOManRelayListenerLog(IOMan& io) : m_io(io) {}
  void ITListenerLog(std::string const& text, bool debug) override;

 private:
  IOMan& m_io;
};

class RelayCommandPorts : public IOManCommandPorts {
 public:
  RelayCommandPorts(CommandPollingManager& polling, PersistentConnectionManager& persistent,
                    IOManCommandPorts* peers = nullptr)
      : m_polling(polling), m_persistent(persistent), m_peers(peers) {}

  // Where a dropped peer command is told; the IO manager is made after its ports.
  void SetLog(PersistentConnectionLog* log) { m_log = log; }

  void LastPayloadReceived(std::string const& payload) override;
  void ForwardMessage(std::string const& text, std::uint32_t length, std::string const& payload) override;
  void PreparePersistentConnection() override;
  void ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b, std::string const& payload) override;

 private:
  CommandPollingManager& m_polling;
  PersistentConnectionManager& m_persistent;
  IOManCommandPorts* m_peers;
  PersistentConnectionLog* m_log = nullptr;
};
