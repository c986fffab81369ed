#pragma once
// The agent's registration context: the registration inspectors' record, filled by the
// registration manager through a port it installs when it starts.

#include <string>
#include <string_view>

#include "Inspectors/Portable/Contexts/InspectorRegistrationContext.h"

// The registration manager's side: fills the record from the registration state and the
// options.
class RegistrationDataPort {
 public:
  RegistrationDataPort() = default;
  RegistrationDataPort(RegistrationDataPort const&) = delete;
  RegistrationDataPort& operator=(RegistrationDataPort const&) = delete;
  virtual ~RegistrationDataPort() = default;

  virtual void GetRegistrationData(InspectorRegistrationData& data) const = 0;
};

class ClientRegistrationContext : public InspectorRegistrationContext {
 public:
  // Not owned; null removes it.
  void SetRegistrationDataPort(RegistrationDataPort const* port) { m_port = port; }

  // False for a null record, and while no registration manager has installed its port (the
  // inspectors then have no value).
  bool GetRegistrationData(InspectorRegistrationData* data) const override;

 private:
  RegistrationDataPort const* m_port = nullptr;
};

// The server name the record gives: `serverName` when it is not empty, else the authority of
// `registrationUrl` (what follows "//" up to the next "/", "?" or "#"; empty when the URL has
// no "//"), in both cases cut before its first "/".
std::string InspectorRegistrationServerName(std::string_view serverName, std::string_view registrationUrl);
