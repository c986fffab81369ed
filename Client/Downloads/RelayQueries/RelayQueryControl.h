#pragma once
// What the relay queries ask of the agent's control and registration state: whether the agent
// is registered, the address through which it reaches its relay, its client credentials, the
// stop test of every transfer and the stop that a hung socket calls for. Start-up installs
// AgentRelayQueryControl over the control manager and client authentication; tests give their
// own.

#include "Network/Address/IPAddressUnified.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"

class ControlManager;

class RelayQueryControl {
 public:
  RelayQueryControl() = default;
  RelayQueryControl(RelayQueryControl const&) = delete;
  RelayQueryControl& operator=(RelayQueryControl const&) = delete;
  virtual ~RelayQueryControl() = default;

  virtual bool IsUnregistered() const = 0;
  // The local address of the agent's connection to its relay.
  virtual IPAddressUnified ConnectedAddress() const = 0;
  virtual ClientAuthenticationCredentials ClientCredentials() const = 0;
  // May be asked from the thread that runs a transfer.
  virtual bool StopRequested() const = 0;
  // The agent stops with reason 31, a fatal communication error.
  virtual void StopForFatalCommunicationError() = 0;
};

class AgentRelayQueryControl final : public RelayQueryControl {
 public:
  explicit AgentRelayQueryControl(ControlManager& control) : m_control(control) {}

  bool IsUnregistered() const override;
  IPAddressUnified ConnectedAddress() const override;
  ClientAuthenticationCredentials ClientCredentials() const override;
  bool StopRequested() const override;
  void StopForFatalCommunicationError() override;

 private:
  ControlManager& m_control;
};
