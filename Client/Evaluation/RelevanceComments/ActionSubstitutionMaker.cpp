/*
 * Searches for one byte at a time, m_sought, and delays judging it until the next byte, the line
 * break or the end shows whether it was doubled. Each transition reports the start or end of a
 * substitution and swaps the byte sought. Start must precede the first text, because it clears
 * what an earlier script left behind.
 */
#include "Client/Evaluation/RelevanceComments/ActionSubstitutionMaker.h"

#include <cstring>

namespace {
constexpr unsigned char kSubstitutionOpen = '{';
constexpr unsigned char kSubstitutionClose = '}';
}  // namespace

ActionSubstitutionMaker& ActionSubstitutionMaker::operator()(ActionSubstitutionReceiver& downstream) {
  m_downstream = &downstream;
  return *this;
}

void ActionSubstitutionMaker::Start(unsigned long long position) {
  m_pending = false;
  m_sought = kSubstitutionOpen;
  m_downstream->Start(position);
}

void ActionSubstitutionMaker::SubstitutionTransition() {
  if (m_sought == kSubstitutionClose) {
    m_downstream->EndSubstitution();
    m_sought = kSubstitutionOpen;
  } else {
    m_downstream->StartSubstitution();
    m_sought = kSubstitutionClose;
  }
}

// For "{a}" the "{" is held, the "a" proves it single and opens the substitution, "a" is handed
// on, and the "}" is held until something follows.
void ActionSubstitutionMaker::Receive(ConstData text) {
  unsigned char const* cursor = text.begin();
  unsigned char const* const end = text.end();
  while (cursor != end) {
    unsigned char const* scan = cursor;
    if (m_pending) {
      // A doubled delimiter: its second byte stays in the text as the literal brace.
      if (*cursor == m_sought) {
        ++scan;
      } else {
        // This changes m_sought before the search below, which starts at the current byte. So in
        // "{}" the "}" is found at once and the substitution is empty.
        SubstitutionTransition();
      }
    }
    void const* const found = std::memchr(scan, m_sought, std::size_t(end - scan));
    unsigned char const* const delimiter = found != nullptr ? static_cast<unsigned char const*>(found) : end;
    // The slice starts at the cursor, so it includes the second byte of a doubled brace but not
    // the delimiter just found. Empty slices are not sent.
    if (delimiter != cursor) m_downstream->Receive(ConstData(cursor, delimiter));
    m_pending = delimiter != end;
    cursor = m_pending ? delimiter + 1 : end;
  }
}

void ActionSubstitutionMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  // No byte can follow on this line, so a held brace was a single one: a "{" at the end of a line
  // opens a substitution that the break then ends.
  if (m_pending) SubstitutionTransition();
  m_pending = false;
  // A substitution left open is the downstream's to close at the break.
  m_sought = kSubstitutionOpen;
  m_downstream->ReceiveLineBreak(lineBreak);
}

void ActionSubstitutionMaker::ReceiveEnd(unsigned long long position) {
  if (m_pending) SubstitutionTransition();
  m_pending = false;
  m_downstream->ReceiveEnd(position);
}
