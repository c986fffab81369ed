#pragma once
// The machine's network names as the inspectors reach them.

#include <cstddef>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

class InspectorNetworkContextError : public DebuggableException {};

class InspectorNetworkContext {
 public:
  // The DNS domain name with its terminating zero in memory from `allocate`; false when there
  // is none.
  using DnsDomainNameFunction = bool (*)(char** name, void* (*allocate)(std::size_t));

  InspectorNetworkContext() = default;
  InspectorNetworkContext(InspectorNetworkContext const&) = default;
  InspectorNetworkContext& operator=(InspectorNetworkContext const&) = default;
  virtual ~InspectorNetworkContext() = default;

  // Throws InspectorNetworkContextError when the entry is empty.
  bool GetDnsDomainName(char** name, void* (*allocate)(std::size_t)) const {
    return CallContextEntry<InspectorNetworkContextError>(dnsDomainName, name, allocate);
  }

  DnsDomainNameFunction dnsDomainName = nullptr;
};
