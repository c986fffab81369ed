#include "Client/Relays/IOManagerPorts/RelayCommandPorts.h"

#include "Client/UIChannel/IOManager/IOMan.h"

void IOManRelayListenerLog::ITListenerLog(std::string const& text, bool debug) { m_io.ITListenerLog(text, debug); }

void RelayCommandPorts::LastPayloadReceived(std::string const& payload) { m_polling.LastPayloadReceived(payload); }

void RelayCommandPorts::ForwardMessage(std::string const& text, std::uint32_t length, std::string const& payload) {
  m_persistent.ForwardMessage(text, length, payload);
}

void RelayCommandPorts::PreparePersistentConnection() { m_persistent.PreparePersistentConnection(); }

void RelayCommandPorts::ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b,
                                        std::string const& payload) {
  if (m_peers != nullptr) return m_peers->ReceivedCommand(text, a, b, payload);
  if (m_log != nullptr) m_log->ITListenerLog("Command 29 dropped: peer sharing does not run in this process.", true);
}
