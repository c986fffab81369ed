#pragma once
// The executables of one program counted while a measure-log range is read: how many instances
// of each run at the point reached. Executables are told apart by their text representation,
// ASCII case-insensitively.

#include <cstdint>
#include <vector>

#include "Inspectors/Portable/Contexts/Usage/ProcessIdentifier.h"

struct CountedExecutable {
  ProcessIdentifier identity;
  std::uint32_t count = 0;
};

class ProcessCounts {
 public:
  // The entry of the executable, or null.
  CountedExecutable* Find(std::string_view textRepresentation);
  // Adds the executable with the count unless it is counted already; true when added.
  bool AddIfMissing(ProcessIdentifier const& identity, std::uint32_t count);
  // A start adds an instance (a new executable starts at 1); an end removes one and is ignored
  // (false) when the executable has none. The entry reached is given back through `applied`.
  bool UpdateCounts(bool start, ProcessIdentifier const& identity, CountedExecutable const*& applied);
  void ZeroCounts();

  std::vector<CountedExecutable> const& Entries() const { return m_entries; }

 private:
  std::vector<CountedExecutable> m_entries;
};
