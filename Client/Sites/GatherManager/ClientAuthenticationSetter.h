#pragma once
// Installs the agent's client credentials in a handler for as long as it lives, and gives the
// handler back the credentials it held before.

#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"

class ClientAuthenticationSetter {
 public:
  ClientAuthenticationSetter(AuthenticationHandler& handler, ClientAuthenticationCredentials const& credentials)
      : m_handler(handler), m_previous(handler.Credentials()) {
    m_handler.Credentials() = credentials;
  }
  ClientAuthenticationSetter(ClientAuthenticationSetter const&) = delete;
  ClientAuthenticationSetter& operator=(ClientAuthenticationSetter const&) = delete;
  ~ClientAuthenticationSetter() { m_handler.Credentials() = m_previous; }

 private:
  AuthenticationHandler& m_handler;
  ClientAuthenticationCredentials m_previous;
};
