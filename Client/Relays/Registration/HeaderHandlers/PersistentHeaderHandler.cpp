#include "Client/Relays/Registration/HeaderHandlers/PersistentHeaderHandler.h"

#include <string>

PersistentHeaderHandler::PersistentHeaderHandler(std::uint64_t computerId) : m_computerId(computerId) {}

PersistentHeaderHandler::~PersistentHeaderHandler() = default;

void PersistentHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  ITClientHeaderHandler::ProcessRequestHeader(request);
  request += UTF8Ref("x-zln-persistent-header: 1\r\n");
  request += UTF8Ref("x-zelnor-itclient-computerid: " + std::to_string(m_computerId) + "\r\n");
  request += UTF8Ref("Connection: Keep-Alive\r\n");
}

void PersistentHeaderHandler::ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) {
  ITClientHeaderHandler::ProcessResponseHeader(headerBlock);
  std::string value;
  m_heartbeatFrequency = 0;
  if (GetHeader(kHeartbeatHeader, value, AsStringView(headerBlock))) m_heartbeatFrequency = ReadRelayStatusValue(value);
}
