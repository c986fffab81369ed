#include "Client/Evaluation/ContentStore/CachedNotation.h"

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Sites/Store/MessageFileSite.h"

namespace {

constexpr TimeInterval kOneSecond = TimeInterval::FromSeconds(1);

// A change date no stored record holds: records keep whole seconds from 1970 on.
constexpr Instant kNotRead = Instant(-1);

}  // namespace

CachedNotation::CachedNotation(MessageLocation& location, NotationCache& cache, std::uint64_t id)
    : m_notation(id, location.PersistentData(), kNotRead), m_cache(cache), m_creator(&location) {
  location.SetNotation(this);
  try {
    location.File()->GetNotationFile().Read(location.Ordinal(), m_notation);
  } catch (...) {
    location.SetNotation(nullptr);
    throw;
  }
  // Nearly every notation comes from its record, which brings its own change date: the clock is
  // read only for a message that has none yet.
  if (m_notation.DateChanged() == kNotRead) m_notation.SetDateChanged(Instant::Now());
}

CachedNotation::~CachedNotation() {
  if (m_dirty && m_creator != nullptr && !m_creator->File()->SideLined()) {
    try {
      Write();
    } catch (...) {
    }
  }
  if (m_creator != nullptr) m_creator->SetNotation(nullptr);
}

Notation& CachedNotation::SettableNotation() {
  m_dirty = true;
  m_creator->File()->Site().MarkNeedsSaving();
  Instant const now = Instant::Now();
  m_notation.SetDateChanged(now);
  if (m_notation.DateAnalyzed() > now) m_notation.SetDateAnalyzed(now - kOneSecond);
  return m_notation;
}

Notation& CachedNotation::SetMutableNotation() {
  m_dirty = true;
  m_creator->File()->Site().MarkNeedsSaving();
  return m_notation;
}

void CachedNotation::Flush() const {
  if (!m_dirty) return;
  Write();
  m_dirty = false;
}

void CachedNotation::Write() const {
  m_creator->File()->GetNotationFile().Write(m_creator->Ordinal(), m_notation);
}
