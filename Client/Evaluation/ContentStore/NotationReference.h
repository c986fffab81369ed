#pragma once
// The handle through which a message's notation is read and changed: it holds one reference
// of the process-wide notation cache for as long as it lives.

#include "Client/Evaluation/ContentStore/CachedNotation.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"

class NotationReference {
 public:
  explicit NotationReference(MessageLocation& location)
      : m_notation(NotationCache::TheNotationCache().AddReference(location)) {}
  NotationReference(NotationReference const&) = delete;
  NotationReference& operator=(NotationReference const&) = delete;
  ~NotationReference() { m_notation->Cache().DeleteCacheReference(m_notation); }

  Notation const& operator*() const { return m_notation->Get(); }
  Notation const* operator->() const { return &m_notation->Get(); }
  Notation& Settable() { return m_notation->SettableNotation(); }
  Notation& Mutable() { return m_notation->SetMutableNotation(); }
  CachedNotation& Cached() const { return *m_notation; }

 private:
  CachedNotation* m_notation;
};
