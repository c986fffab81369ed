#pragma once
// The inspector libraries the agent carries, as the inspectors that name them reach them.

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

#include <string>

class InspectorLibraryContextError : public DebuggableException {};

class InspectorLibraryContext {
 public:
  // The entry of the library list, or null when there is none.
  using FindFunction = std::string const* (*)(char const* bytes, unsigned length);
  using FindByNumberFunction = std::string const* (*)(unsigned index);

  InspectorLibraryContext() = default;
  InspectorLibraryContext(InspectorLibraryContext const&) = default;
  InspectorLibraryContext& operator=(InspectorLibraryContext const&) = default;
  virtual ~InspectorLibraryContext() = default;

  // Each throws InspectorLibraryContextError when its entry is empty.
  std::string const* GetInspectorModule(char const* bytes, unsigned length) const {
    return CallContextEntry<InspectorLibraryContextError>(find, bytes, length);
  }
  std::string const* GetInspectorModuleByNumber(unsigned index) const {
    return CallContextEntry<InspectorLibraryContextError>(findByNumber, index);
  }

  FindFunction find = nullptr;
  FindByNumberFunction findByNumber = nullptr;
};
