#include "Client/Relays/Registration/HeaderHandlers/RegisterHeaderHandler.h"

#include <netdb.h>
#include <sys/socket.h>

#include <utility>

RegisterHeaderHandler::RegisterHeaderHandler(std::string extraHeaders, std::array<std::string, kNames> const& names,
                                             AddressCallback onAddress)
    : ITClientHeaderHandler(names), m_extraHeaders(std::move(extraHeaders)), m_onAddress(std::move(onAddress)) {}

RegisterHeaderHandler::~RegisterHeaderHandler() = default;

void RegisterHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  HeaderHandler::ProcessRequestHeader(request);
  request += UTF8Ref(m_extraHeaders);
}

std::string RegisterHeaderHandler::LocalAddressOf(int descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
  char host[1025] = {};
  char service[32] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof(host), service, sizeof(service),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return std::string();
  }
  return std::string(host);
}

void RegisterHeaderHandler::AddSocketAddress(CopiedUString<UTF8>& request, std::int32_t descriptor) {
  std::string const address = LocalAddressOf(descriptor);
  if (!address.empty()) {
    request += UTF8Ref("x-zln-persistent-address: " + address + "\r\n");
  }
  if (m_onAddress) m_onAddress(address);
}
