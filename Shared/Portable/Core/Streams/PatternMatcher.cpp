#include "Core/Streams/PatternMatcher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

void PatternMatcher::SetTarget(ConstData pattern) {
  // With an empty pattern every shift would be 0 and a search would never move.
  if (pattern.empty()) throw std::invalid_argument("empty pattern");
  m_pattern = pattern;
  std::uint64_t const length = pattern.size();
  unsigned const k = unsigned(std::min<std::uint64_t>(length, 255));
  std::memset(m_shift, int(k), sizeof m_shift);
  unsigned char const* const last = pattern.begin() + (length - 1);
  for (unsigned distance = k - 1; distance >= 1; --distance)
    m_shift[last[-std::ptrdiff_t(distance)]] = static_cast<unsigned char>(distance);
}

void MatchLoop::Start(ConstData chunk) {
  m_chunk = chunk;
  m_candidateEnd = m_matcher->Pattern().size();
  m_carried = 0;
  Advance();
}

void MatchLoop::Continue(ConstData chunk) {
  m_chunk = chunk;
  m_candidateEnd = m_matcher->Pattern().size() - m_carried;
  Advance();
}

MatchLoop& MatchLoop::operator++() {
  m_candidateEnd += m_matcher->Shift(m_chunk[m_candidateEnd - 1]);
  Advance();
  return *this;
}

bool MatchLoop::Matching() const {
  ConstData const pattern = m_matcher->Pattern();
  std::uint64_t const m = pattern.size(), n = Size(), end = m_candidateEnd;
  unsigned char const* const p = pattern.begin();
  unsigned char const* const chunk = m_chunk.begin();
  if (end >= m && end <= n) {
    // The whole window lies in the chunk: the last byte first, as it decided the shift.
    return chunk[end - 1] == p[m - 1] && std::memcmp(chunk + (end - m), p, m - 1) == 0;
  }
  // The window's part inside the chunk, [max(start, 0), min(end, n)) where start = end - m,
  // compared backwards.
  std::int64_t const start = std::int64_t(end) - std::int64_t(m);
  std::uint64_t const from = start > 0 ? std::uint64_t(start) : 0;
  for (std::uint64_t j = std::min(end, n); j > from; --j) {
    if (chunk[j - 1] != p[std::int64_t(j - 1) - start]) return false;
  }
  if (start >= 0) return true;
  // The part before the chunk stands for the end of the previous chunk, which matched the
  // pattern's first m_carried bytes.
  std::uint64_t const before = std::uint64_t(-start);
  if (before > m_carried) return false;
  return std::memcmp(p, p + (m_carried - before), before) == 0;
}

void MatchLoop::Advance() {
  std::uint64_t const m = m_matcher->Pattern().size(), n = Size();
  unsigned char const* const chunk = m_chunk.begin();
  // Windows that begin before the chunk compare against the carried prefix.
  while (m_candidateEnd <= n && m_candidateEnd < m) {
    if (Matching()) return;
    m_candidateEnd += m_matcher->Shift(chunk[m_candidateEnd - 1]);
  }
  // Windows inside the chunk: the plain Horspool loop.
  if (m_candidateEnd <= n) {
    unsigned char const* const pattern = m_matcher->Pattern().begin();
    unsigned char const last = pattern[m - 1];
    std::uint64_t end = m_candidateEnd;
    do {
      unsigned char const byte = chunk[end - 1];
      if (byte == last && std::memcmp(chunk + (end - m), pattern, m - 1) == 0) {
        m_candidateEnd = end;
        return;
      }
      end += m_matcher->Shift(byte);
    } while (end <= n);
    m_candidateEnd = end;
  }
  // The candidate ends beyond the chunk. Every window holding the byte before q and ending less
  // than its shift after q is impossible, so the candidate can skip them.
  for (std::uint64_t q = n; q > 0 && q + m > m_candidateEnd; --q) {
    m_candidateEnd = std::max<std::uint64_t>(m_candidateEnd, q + m_matcher->Shift(chunk[q - 1]));
  }
  // A window entirely beyond the chunk always holds, so this stops at n + m at the latest.
  while (!Matching()) ++m_candidateEnd;
  m_carried = n + m - m_candidateEnd;
}
