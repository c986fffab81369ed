#pragma once
// The character sets the agent works in, as the encoding inspectors reach them.

#include <string>
#include <list>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

class InspectorCharacterSetContextError : public DebuggableException {};

class InspectorCharacterSetContext {
 public:
  using NameFunction = void (*)(std::string& name);
  using NamesFunction = void (*)(std::list<std::string>& names);

  InspectorCharacterSetContext() = default;
  InspectorCharacterSetContext(InspectorCharacterSetContext const&) = default;
  InspectorCharacterSetContext& operator=(InspectorCharacterSetContext const&) = default;
  virtual ~InspectorCharacterSetContext() = default;

  // Each throws InspectorCharacterSetContextError when its entry is empty.
  void GetReportSetName(std::string& name) const {
    CallContextEntry<InspectorCharacterSetContextError>(reportSetName, name);
  }
  void GetContentSetName(std::string& name) const {
    CallContextEntry<InspectorCharacterSetContextError>(contentSetName, name);
  }
  void GetLocalSetName(std::string& name) const { CallContextEntry<InspectorCharacterSetContextError>(localSetName, name); }
  void GetIANACharacterSets(std::list<std::string>& names) const {
    CallContextEntry<InspectorCharacterSetContextError>(ianaCharacterSets, names);
  }

  NameFunction reportSetName = nullptr;
  NameFunction contentSetName = nullptr;
  NameFunction localSetName = nullptr;
  NamesFunction ianaCharacterSets = nullptr;
};
