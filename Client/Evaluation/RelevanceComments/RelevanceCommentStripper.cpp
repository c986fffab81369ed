/*
 * Copies relevance text downstream in slices and puts one space in place of each comment, leaving
 * quoted strings alone. Receive runs the scanner that m_scanner points to until the piece is used
 * up; each scanner moves m_position forward or selects the next scanner. The scanner and
 * m_inComment survive between pieces, while the position pointers refer only to the current piece,
 * so a delimiter cut in two is remembered as state. Start must come first, and ReceiveEnd is
 * needed to release a held "/" and to detect an open comment.
 */
#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"

#include <bit>
#include <cstring>

#include "Core/Ascii/WordScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

UnterminatedRelevanceComment::~UnterminatedRelevanceComment() = default;

namespace {

constexpr unsigned char kSlash = '/';
constexpr unsigned char kStar = '*';
constexpr unsigned char kQuote = '"';

// The first "/" or double quote in [p, end), or end: the only bytes of plain text that can
// change what follows. Relevance is mostly long runs without either, so the scan looks at many
// bytes per step.
unsigned char const* FindSlashOrQuote(unsigned char const* p, unsigned char const* end) {
#if defined(__SSE2__)
  __m128i const slash = _mm_set1_epi8(char(kSlash)), quote = _mm_set1_epi8(char(kQuote));
  while (end - p >= 16) {
    __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    int const found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, slash), _mm_cmpeq_epi8(bytes, quote)));
    // Bit n of the mask stands for byte n, so the lowest set bit is the first match.
    if (found != 0) return p + std::countr_zero(unsigned(found));
    p += 16;
  }
#endif
  constexpr std::uint64_t slashes = RepeatedByte(kSlash), quotes = RepeatedByte(kQuote);
  while (end - p >= 8) {
    std::uint64_t const word = LoadWord8(p);
    std::uint64_t const marks = MatchingBytes(word, slashes) | MatchingBytes(word, quotes);
    if (marks != 0) return p + FirstMarkedByte(marks);
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p == kSlash || *p == kQuote) return p;
  }
  return end;
}

unsigned char const* Find(unsigned char const* p, unsigned char const* end, unsigned char byte) {
  void const* const found = std::memchr(p, byte, std::size_t(end - p));
  return found != nullptr ? static_cast<unsigned char const*>(found) : end;
}

constexpr unsigned char kSpace[] = {' '};
constexpr unsigned char kHeldSlash[] = {kSlash};

}  // namespace

RelevanceCommentStripper& RelevanceCommentStripper::operator()(DataReceiver& downstream) {
  m_downstream = &downstream;
  return *this;
}

// Also clears an open comment left by an earlier text that ended in a throw.
void RelevanceCommentStripper::Start() {
  m_scanner = &RelevanceCommentStripper::ScanPlainText;
  m_inComment = false;
  m_downstream->Start();
}

void RelevanceCommentStripper::Forward(unsigned char const* from, unsigned char const* to) {
  if (from < to) m_downstream->Receive(ConstData(from, to));
}

void RelevanceCommentStripper::Receive(ConstData data) {
  m_position = m_pendingStart = data.begin();
  m_end = data.end();
  while (m_position < m_end) (this->*m_scanner)();
  // Sends the plain or quoted tail before the piece's memory goes out of reach. After a held "/"
  // the pending slice is empty, so that byte is not sent early.
  if (!m_inComment) Forward(m_pendingStart, m_position);
}

void RelevanceCommentStripper::ScanPlainText() {
  for (;;) {
    unsigned char const* const p = FindSlashOrQuote(m_position, m_end);
    if (p == m_end) {
      m_position = m_end;
      return;
    }
    m_position = p + 1;
    if (*p == kQuote) {
      m_scanner = &RelevanceCommentStripper::ScanQuote;
      return;
    }
    // A "/" whose next byte is not here yet may open a comment: hold it back until it shows.
    if (m_position == m_end || *m_position == kStar) {
      Forward(m_pendingStart, p);
      // Leaves the "/" out of the pending slice. If it turns out to be plain text, it is sent from
      // kHeldSlash, because its own piece may be gone by then.
      m_pendingStart = m_position;
      m_scanner = &RelevanceCommentStripper::ScanCommentStart;
      return;
    }
  }
}

void RelevanceCommentStripper::ScanQuote() {
  unsigned char const* const p = Find(m_position, m_end, kQuote);
  if (p == m_end) {
    m_position = m_end;
    return;
  }
  m_position = p + 1;
  m_scanner = &RelevanceCommentStripper::ScanPlainText;
}

void RelevanceCommentStripper::ScanCommentStart() {
  if (*m_position == kStar) {
    ++m_position;
    m_inComment = true;
    m_scanner = &RelevanceCommentStripper::ScanCommentBody;
    return;
  }
  // The held "/" was plain text after all; the byte after it is read as plain text too.
  m_downstream->Receive(ConstData(kHeldSlash, kHeldSlash + 1));
  m_scanner = &RelevanceCommentStripper::ScanPlainText;
}

void RelevanceCommentStripper::ScanCommentBody() {
  for (;;) {
    unsigned char const* const p = Find(m_position, m_end, kStar);
    if (p == m_end) {
      m_position = m_end;
      return;
    }
    m_position = p + 1;
    if (m_position == m_end || *m_position == kSlash) {
      m_scanner = &RelevanceCommentStripper::ScanCommentEnd;
      return;
    }
  }
}

void RelevanceCommentStripper::ScanCommentEnd() {
  if (*m_position == kSlash) {
    m_downstream->Receive(ConstData(kSpace, kSpace + 1));
    m_inComment = false;
    m_pendingStart = ++m_position;
    m_scanner = &RelevanceCommentStripper::ScanPlainText;
    return;
  }
  // Not consumed: it may be the "*" of a longer run of asterisks before the "/".
  m_scanner = &RelevanceCommentStripper::ScanCommentBody;
}

void RelevanceCommentStripper::ReceiveEnd() {
  // Thrown before downstream is told of the end, although it may already have received the text
  // ahead of the comment.
  if (m_inComment) throw UnterminatedRelevanceComment();
  // A final "/" has no next byte to make it a comment, so "a/" comes out whole.
  if (m_scanner == &RelevanceCommentStripper::ScanCommentStart) {
    m_downstream->Receive(ConstData(kHeldSlash, kHeldSlash + 1));
    m_scanner = &RelevanceCommentStripper::ScanPlainText;
  }
  m_downstream->ReceiveEnd();
}

std::string StripRelevanceComments(ConstData relevance) {
  std::string stripped;
  StringReceiver collector(stripped);
  RelevanceCommentStripper stripper;
  StartReceiveAndEnd(stripper(collector), relevance);
  return stripped;
}

// One stripper sees all the pieces in turn, so a comment may begin in one and end in another.
std::string StripRelevanceComments(ConstDataRopeReference pieces) {
  std::string stripped;
  StringReceiver collector(stripped);
  RelevanceCommentStripper stripper;
  StartReceiveAndEnd(stripper(collector), pieces);
  return stripped;
}

// Scanning bytes is sound for UTF-8: every byte of a multi-byte character is 0x80 or above, so
// none can match "/", "*" or a quote.
AutoUString<UTF8> StripRelevanceComments(UStringRef<UTF8> const& relevance) {
  std::string const stripped = StripRelevanceComments(ConstData(relevance));
  auto const* const bytes = reinterpret_cast<unsigned char const*>(stripped.data());
  return AutoUString<UTF8>(UTF8(), bytes, bytes + stripped.size());
}
