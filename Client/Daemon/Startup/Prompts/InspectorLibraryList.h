#pragma once
// The names of the inspector libraries the agent carries, in the order they were added.

#include <string>
#include <vector>

class InspectorLibraryList {
 public:
  static InspectorLibraryList& The();

  void Add(std::string name) { m_names.push_back(std::move(name)); }
  std::vector<std::string> const& Names() const { return m_names; }

  // The first entry whose name has exactly these bytes (letter case counts); null when none.
  std::string const* Find(char const* bytes, unsigned length) const;
  // Null when the index is not below the number of entries.
  std::string const* FindByNumber(unsigned index) const;
  // The same on The(), for the inspectors' library table.
  static std::string const* SFind(char const* bytes, unsigned length);
  static std::string const* SFindByNumber(unsigned index);

 private:
  std::vector<std::string> m_names;
};

// Names the running program itself ("HostApplication") as a library, as every program that
// evaluates with the agent's inspectors does at start-up.
void AddApplicationToModuleList();
