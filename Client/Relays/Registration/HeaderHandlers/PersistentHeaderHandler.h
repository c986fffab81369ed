#pragma once
// The header handler of the persistent relay connection's opening exchange: after the base's
// request lines it sends "x-zln-persistent-header: 1", the computer id as
// "x-zelnor-itclient-computerid" and "Connection: Keep-Alive", and it reads the heartbeat
// frequency the relay states in "x-zelnor-persistent-hb-frequency:" (seconds; 0 when absent or
// not a decimal number of at most 32 bits, which leaves heartbeat checking off).

#include <cstdint>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"

class PersistentHeaderHandler : public ITClientHeaderHandler {
 public:
  static constexpr char kHeartbeatHeader[] = "x-zelnor-persistent-hb-frequency:";

  explicit PersistentHeaderHandler(std::uint64_t computerId);
  ~PersistentHeaderHandler() override;

  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;
  void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) override;

  std::uint64_t ComputerId() const { return m_computerId; }
  std::uint32_t HeartbeatFrequency() const { return m_heartbeatFrequency; }

 private:
  std::uint64_t m_computerId;
  std::uint32_t m_heartbeatFrequency = 0;
};
