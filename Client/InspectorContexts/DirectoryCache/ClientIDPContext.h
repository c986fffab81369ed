#pragma once
// The identity-provider record of this computer as the agent's context presents it, with the
// client settings that override its managing user's principal name and groups.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Contexts/InspectorIDPContext.h"

class ClientIDPContext : public InspectorIDPContext {
 public:
  // The value of a setting of the "Client" section, none when it is absent or deleted.
  using ClientSetting = std::function<std::optional<std::string>(std::string_view name)>;

  // Reads the agent's settings store.
  ClientIDPContext();
  explicit ClientIDPContext(ClientSetting setting);

  void GetIDPComputerData(ZelnorADComputer* computer) const override;
  bool GetManagedByUserPrincipalNameOverride(std::string& name) const override;
  bool GetManagedByMemberOfOverride(std::vector<std::string>& names) const override;

 private:
  ClientSetting m_setting;
};

// The group names of a ";"-separated list, trimmed of ASCII white space, empty pieces dropped.
std::vector<std::string> SplitMemberOf(std::string_view text);
