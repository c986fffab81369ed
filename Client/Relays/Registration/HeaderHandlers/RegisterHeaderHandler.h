#pragma once
// The header handler of a registration request: after the base's request lines it appends the
// extra request headers that registration built, and when the HTTP client reports the socket it
// appends "x-zln-persistent-address" with the connection's local numeric address and hands that
// address (empty when it cannot be had) to the caller's callback.

#include <array>
#include <functional>
#include <string>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"

class RegisterHeaderHandler : public ITClientHeaderHandler {
 public:
  using AddressCallback = std::function<void(std::string const&)>;

  RegisterHeaderHandler(std::string extraHeaders, std::array<std::string, kNames> const& names,
                        AddressCallback onAddress);
  ~RegisterHeaderHandler() override;

  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;
  void AddSocketAddress(CopiedUString<UTF8>& request, std::int32_t descriptor) override;

  std::string const& ExtraHeaders() const { return m_extraHeaders; }

  // The numeric local address of the socket; empty when the system cannot name it.
  static std::string LocalAddressOf(int descriptor);

 private:
  std::string m_extraHeaders;
  AddressCallback m_onAddress;
};
