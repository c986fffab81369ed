#pragma once
// The agent's own state that the system inspectors read: who controls the action lock.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

struct InspectorSystemData {
  // The action-lock controller: 0 the client, 1 the console, 2 nobody.
  std::uint32_t actionLockController = 0;
};

class InspectorSystemContextError : public DebuggableException {};

class InspectorSystemContext {
 public:
  InspectorSystemContext() = default;
  InspectorSystemContext(InspectorSystemContext const&) = default;
  InspectorSystemContext& operator=(InspectorSystemContext const&) = default;
  virtual ~InspectorSystemContext() = default;

  // Throws InspectorSystemContextError when the entry is empty.
  bool GetSystemData(InspectorSystemData* data) const {
    return CallContextEntry<InspectorSystemContextError>(systemData, data);
  }

  bool (*systemData)(InspectorSystemData* data) = nullptr;
};
