#include "Client/Daemon/Startup/Prompts/InspectorLibraryList.h"

#include <string_view>

InspectorLibraryList& InspectorLibraryList::The() {
  static InspectorLibraryList list;
  return list;
}

std::string const* InspectorLibraryList::Find(char const* bytes, unsigned length) const {
  std::string_view const wanted = length == 0 ? std::string_view() : std::string_view(bytes, length);
  for (std::string const& name : m_names) {
    if (name == wanted) return &name;
  }
  return nullptr;
}

std::string const* InspectorLibraryList::FindByNumber(unsigned index) const {
  return index < m_names.size() ? &m_names[index] : nullptr;
}

std::string const* InspectorLibraryList::SFind(char const* bytes, unsigned length) {
  return The().Find(bytes, length);
}

std::string const* InspectorLibraryList::SFindByNumber(unsigned index) { return The().FindByNumber(index); }

void AddApplicationToModuleList() { InspectorLibraryList::The().Add("HostApplication"); }
