#pragma once
// The names of the inspector libraries the agent carries, in the order they were added.

#include <string>
#include <vector>

class InspectorLibraryList {
 public:
  static InspectorLibraryList& The();

  void Add(std::string name) { m_names.push_back(std::move(name)); }
  std::vector<std::string> const& Names() const { return m_names; }

 private:
  std::vector<std::string> m_names;
};
