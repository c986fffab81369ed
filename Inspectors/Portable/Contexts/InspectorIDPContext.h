#pragma once
// The identity-provider record of this computer as the inspectors reach it, with the two agent
// settings that override what the record says about the computer's manager.

#include <string>
#include <vector>

#include "Inspectors/Portable/Contexts/ZelnorADRecords.h"

class InspectorIDPContext {
 public:
  InspectorIDPContext() = default;
  InspectorIDPContext(InspectorIDPContext const&) = default;
  InspectorIDPContext& operator=(InspectorIDPContext const&) = default;
  virtual ~InspectorIDPContext() = default;

  // Overwrites the whole record with the current data.
  virtual void GetIDPComputerData(ZelnorADComputer* computer) const = 0;
  // True, with the text, when the principal-name override is set; otherwise leaves it alone.
  virtual bool GetManagedByUserPrincipalNameOverride(std::string& name) const = 0;
  // True, with the names, when the group override is set and names at least one group; the list
  // is left alone when the setting is absent.
  virtual bool GetManagedByMemberOfOverride(std::vector<std::string>& names) const = 0;
};
