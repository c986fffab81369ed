#include "Client/InspectorContexts/ClientRegistrationContext.h"

bool ClientRegistrationContext::GetRegistrationData(InspectorRegistrationData* data) const {
  if (!data || !m_port) return false;
  m_port->GetRegistrationData(*data);
  return true;
}

std::string InspectorRegistrationServerName(std::string_view serverName, std::string_view registrationUrl) {
  std::string_view name = serverName;
  if (name.empty()) {
    std::size_t const slashes = registrationUrl.find("//");
    if (slashes != std::string_view::npos) {
      name = registrationUrl.substr(slashes + 2);
      name = name.substr(0, name.find_first_of("/?#"));
    }
  }
  return std::string(name.substr(0, name.find('/')));
}
