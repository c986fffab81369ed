#pragma once
// Streaming substring search (Horspool) over a text that arrives in chunks. Between chunks only
// the number of pattern bytes that match at the end of the previous chunk is kept, so chunks
// need not be adjacent in memory and nothing is buffered.
//
// Use: make a PatternMatcher for the pattern, then a MatchLoop over it. After Start or Continue
// with a chunk, Found() tells whether a match ends inside that chunk; ++ moves to the next
// match, until Found() is false; only then is the next chunk given to Continue.
//
//   MatchLoop loop(matcher);
//   for (ConstData chunk : chunks) {
//     first ? loop.Start(chunk) : loop.Continue(chunk);
//     for (; loop.Found(); ++loop) Use(loop.MatchEnd());
//   }

#include <cstdint>

#include "Core/Bytes.h"

class PatternMatcher {
 public:
  PatternMatcher() = default;
  // The pattern is not copied; it must outlive the matcher and every loop over it.
  explicit PatternMatcher(ConstData pattern) { SetTarget(pattern); }

  // Sets the pattern and builds the shift table. An empty pattern (which every text contains)
  // is the caller's to answer; it throws std::invalid_argument here.
  void SetTarget(ConstData pattern);

  ConstData Pattern() const { return m_pattern; }
  // How far the candidate end moves when the byte just before it does not complete a match. The
  // entries are one byte wide: patterns longer than 255 bytes shift by at most 255.
  unsigned Shift(unsigned char byte) const { return m_shift[byte]; }

 private:
  ConstData m_pattern;
  unsigned char m_shift[256] = {};
};

class MatchLoop {
 public:
  explicit MatchLoop(PatternMatcher const& matcher) : m_matcher(&matcher) {}
  // Searches the text at once.
  MatchLoop(PatternMatcher const& matcher, ConstData text) : m_matcher(&matcher) { Start(text); }

  // A new search over a first chunk.
  void Start(ConstData chunk);
  // The next chunk of the same text; the loop must have run past every match of the previous one.
  void Continue(ConstData chunk);
  // The next match after the current one (Found() must hold).
  MatchLoop& operator++();

  // Whether a match ends within the current chunk. After the last chunk, false means that the
  // text holds no (further) match.
  bool Found() const { return m_candidateEnd <= Size(); }
  // Where the current match ends (Found() must hold). A match may begin in an earlier chunk.
  unsigned char const* MatchEnd() const { return m_chunk.begin() + m_candidateEnd; }
  // The offset of the match end within the current chunk.
  std::uint64_t MatchEndOffset() const { return m_candidateEnd; }
  // How many bytes of the pattern matched at the end of the previous chunk searched to its end.
  std::uint64_t Carried() const { return m_carried; }

 private:
  // Whether the pattern matches at the candidate end, as far as the bytes of this chunk and the
  // carried count show.
  bool Matching() const;
  // Moves the candidate end to the next match, or past the chunk's end.
  void Advance();
  std::uint64_t Size() const { return m_chunk.size(); }

  PatternMatcher const* m_matcher;
  ConstData m_chunk;
  // Offset from the chunk's beginning of the place where the pattern would end; it may lie beyond
  // the chunk, and the pattern may begin before the chunk.
  std::uint64_t m_candidateEnd = 1;
  std::uint64_t m_carried = 0;
};
