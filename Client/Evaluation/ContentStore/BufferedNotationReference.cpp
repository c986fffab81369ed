#include "Client/Evaluation/ContentStore/BufferedNotationReference.h"

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"
#include "Client/Sites/Store/MessageFileSite.h"

// One notation unpacked from a buffered record, shared by the references to it.
struct BufferedNotationReference::Shared {
  std::uint32_t references = 1;
  Notation notation;
  NotationBuffer* record = nullptr;
  bool changed = false;
  Shared* next = nullptr;
};

namespace {

constexpr TimeInterval kOneSecond = TimeInterval::FromSeconds(1);

BufferedNotationReference::Shared* gShared = nullptr;

}  // namespace

BufferedNotationReference::BufferedNotationReference(MessageLocation& location) : m_file(location.File()) {
  // The type of the notation storage is asked only while buffering, which is rare.
  NotationFile* const notations =
      NotationFileBuffer::Buffering() ? dynamic_cast<NotationFile*>(m_file->NotationFileIfOpen()) : nullptr;
  NotationBuffer* const record =
      notations != nullptr ? NotationFileBuffer::Record(*notations, location.Ordinal()) : nullptr;
  if (record == nullptr) {
    m_ordinary.emplace(location);
    return;
  }
  for (Shared* shared = gShared; shared != nullptr; shared = shared->next) {
    if (shared->record == record) {
      ++shared->references;
      m_shared = shared;
      NotationFileBuffer::AddReference();
      return;
    }
  }
  auto entry = std::make_unique<Shared>();
  entry->record = record;
  entry->notation.Unpack(*record);
  entry->next = gShared;
  gShared = m_shared = entry.release();
  NotationFileBuffer::AddReference();
}

BufferedNotationReference::~BufferedNotationReference() {
  if (m_shared == nullptr) return;
  try {
    if (m_shared->references == 0) throw InvalidRelease();
    if (--m_shared->references == 0) {
      if (m_shared->changed) m_shared->notation.Pack(*m_shared->record);
      for (Shared** link = &gShared; *link != nullptr; link = &(*link)->next) {
        if (*link == m_shared) {
          *link = m_shared->next;
          break;
        }
      }
      NotationBuffer const* const record = m_shared->record;
      delete m_shared;
      m_shared = nullptr;
      NotationFileBuffer::ReleaseNotationBuffer(record);
    } else {
      NotationFileBuffer::ReleaseNotationBuffer(m_shared->record);
    }
  } catch (...) {
  }
}

BufferedNotationReference::Shared& BufferedNotationReference::SharedEntry() const {
  if (m_shared == nullptr) throw InvalidNotationBufferNotation();
  return *m_shared;
}

Notation const* BufferedNotationReference::operator->() const {
  if (m_ordinary) return m_ordinary->operator->();
  return &SharedEntry().notation;
}

Notation& BufferedNotationReference::Set() {
  if (m_ordinary) return m_ordinary->Settable();
  Shared& shared = SharedEntry();
  shared.changed = true;
  m_file->Site().MarkNeedsSaving();
  Instant const now = Instant::Now();
  shared.notation.SetDateChanged(now);
  if (shared.notation.DateAnalyzed() > now) shared.notation.SetDateAnalyzed(now - kOneSecond);
  return shared.notation;
}

Notation& BufferedNotationReference::SetMutable() {
  if (m_ordinary) return m_ordinary->Mutable();
  Shared& shared = SharedEntry();
  shared.changed = true;
  m_file->Site().MarkNeedsSaving();
  return shared.notation;
}

std::size_t BufferedNotationReference::SharedCount() {
  std::size_t count = 0;
  for (Shared* shared = gShared; shared != nullptr; shared = shared->next) ++count;
  return count;
}
