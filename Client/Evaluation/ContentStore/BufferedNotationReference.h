#pragma once
// A message's notation while buffered writing may hold its record: a reference into the write
// buffer when the buffer holds the message's record, else an ordinary reference of the
// notation cache. References to one buffered record share one notation, which is packed back
// into the record once, when the last of them ends. Main thread only.

#include <cstddef>
#include <optional>

#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Core/Exceptions/Exceptions.h"

class MessageFile;
class MessageLocation;

// A buffered reference was used without a notation.
class InvalidNotationBufferNotation : public DebuggableException {};
// A shared notation's reference count would go below zero.
class InvalidRelease : public DebuggableException {};

class BufferedNotationReference {
 public:
  explicit BufferedNotationReference(MessageLocation& location);
  BufferedNotationReference(BufferedNotationReference const&) = delete;
  BufferedNotationReference& operator=(BufferedNotationReference const&) = delete;
  // A shared notation changed through any reference goes back into the buffered record when
  // the last reference to it ends.
  ~BufferedNotationReference();

  Notation const* operator->() const;
  Notation const& operator*() const { return *operator->(); }
  // For a change that counts: the site must be saved, the change is dated now, and an analysis
  // date in the future moves to one second before now.
  Notation& Set();
  // For a change that does not count as one.
  Notation& SetMutable();
  bool IntoBuffer() const { return m_shared != nullptr; }

  // The number of shared notations, for tests.
  static std::size_t SharedCount();

  struct Shared;

 private:
  Shared& SharedEntry() const;

  // In place: a reference is taken for nearly every message of every pass.
  std::optional<NotationReference> m_ordinary;
  Shared* m_shared = nullptr;
  MessageFile* m_file = nullptr;
};
