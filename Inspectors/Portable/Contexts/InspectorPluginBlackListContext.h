#pragma once
// The download plug-ins the agent refuses to run, as the download inspectors reach them.

#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

class InspectorPluginBlackListContextError : public DebuggableException {};

class InspectorPluginBlackListContext {
 public:
  InspectorPluginBlackListContext() = default;
  InspectorPluginBlackListContext(InspectorPluginBlackListContext const&) = default;
  InspectorPluginBlackListContext& operator=(InspectorPluginBlackListContext const&) = default;
  virtual ~InspectorPluginBlackListContext() = default;

  // Throws InspectorPluginBlackListContextError when the entry is empty.
  void GetBlackListedPlugins(std::vector<std::string>& names) const {
    CallContextEntry<InspectorPluginBlackListContextError>(blackListedPlugins, names);
  }

  void (*blackListedPlugins)(std::vector<std::string>& names) = nullptr;
};
