#include "Client/Logging/Usage/ProcessCounts.h"

#include "Core/Ascii/Ascii.h"

CountedExecutable* ProcessCounts::Find(std::string_view textRepresentation) {
  for (CountedExecutable& entry : m_entries)
    if (Ascii::EqualIgnoringCase(ConstData(entry.identity.TextRepresentation()), ConstData(textRepresentation)))
      return &entry;
  return nullptr;
}

bool ProcessCounts::AddIfMissing(ProcessIdentifier const& identity, std::uint32_t count) {
  if (Find(identity.TextRepresentation()) != nullptr) return false;
  m_entries.push_back({identity, count});
  return true;
}

bool ProcessCounts::UpdateCounts(bool start, ProcessIdentifier const& identity, CountedExecutable const*& applied) {
  CountedExecutable* entry = Find(identity.TextRepresentation());
  if (start) {
    if (entry == nullptr) {
      m_entries.push_back({identity, 0});
      entry = &m_entries.back();
    }
    ++entry->count;
  } else {
    if (entry == nullptr || entry->count == 0) return false;
    --entry->count;
  }
  applied = entry;
  return true;
}

void ProcessCounts::ZeroCounts() {
  for (CountedExecutable& entry : m_entries) entry.count = 0;
}
