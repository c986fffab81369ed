#pragma once
// A notation held by the notation cache for one message location: read from the file's
// notation storage when it is made, written back when it changed. Clients hold a
// NotationReference, never this directly.

#include <cstdint>

#include "Client/Evaluation/ContentStore/Notation.h"

class MessageLocation;
class NotationCache;

class CachedNotation {
 public:
  // Reads the stored record of the location's place in its file; when that fails the location
  // is detached again and the failure passes on.
  CachedNotation(MessageLocation& location, NotationCache& cache, std::uint64_t id);
  CachedNotation(CachedNotation const&) = delete;
  CachedNotation& operator=(CachedNotation const&) = delete;
  // Writes a changed notation back unless its file is side-lined (which keeps no notations);
  // a failure of that write loses the change.
  ~CachedNotation();

  ::Notation const& Get() const { return m_notation; }
  // For a change that counts: the site must be saved, the change is dated now, and an analysis
  // date in the future moves to one second before now.
  ::Notation& SettableNotation();
  // For a change that does not count as one.
  ::Notation& SetMutableNotation();
  // Writes the notation when it changed; failures pass on.
  void Flush() const;
  void CreatorMoved(MessageLocation* location) { m_creator = location; }

  bool Dirty() const { return m_dirty; }
  MessageLocation* Creator() const { return m_creator; }
  NotationCache& Cache() const { return m_cache; }
  std::uint32_t References() const { return m_references; }

 private:
  friend class NotationCache;
  void Write() const;

  ::Notation m_notation;
  mutable bool m_dirty = false;
  NotationCache& m_cache;
  MessageLocation* m_creator;
  std::uint32_t m_references = 0;
  CachedNotation* m_next = nullptr;
  CachedNotation* m_previous = nullptr;
  bool m_free = false;
};
