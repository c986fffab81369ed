#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Streams/PatternMatcher.h"

namespace {

// The stream offsets just after every occurrence, overlapping ones included.
std::vector<std::uint64_t> NaiveMatchEnds(std::string const& text, std::string const& pattern) {
  std::vector<std::uint64_t> ends;
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    if (text.compare(i, pattern.size(), pattern) == 0) ends.push_back(i + pattern.size());
  }
  return ends;
}

// The same found by a MatchLoop fed the text in chunks: the first of `first` bytes, then of
// `size` bytes each.
std::vector<std::uint64_t> ChunkedMatchEnds(std::string const& text, std::string const& pattern,
                                            std::size_t first, std::size_t size) {
  PatternMatcher const matcher{ConstData(pattern)};
  MatchLoop loop(matcher);
  std::vector<std::uint64_t> ends;
  std::size_t offset = 0;
  bool started = false;
  while (!started || offset < text.size()) {
    std::size_t const n = std::min(started ? size : first, text.size() - offset);
    ConstData const chunk(text.data() + offset, n);
    started ? loop.Continue(chunk) : loop.Start(chunk);
    started = true;
    for (; loop.Found(); ++loop) ends.push_back(offset + loop.MatchEndOffset());
    offset += n;
  }
  return ends;
}

TEST(PatternMatcherTest, ShiftTable) {
  PatternMatcher const matcher("abcab"_cd);
  // Distances from the last byte, the rightmost occurrence before it winning; others the length.
  EXPECT_EQ(matcher.Shift('a'), 1u);
  EXPECT_EQ(matcher.Shift('b'), 3u);
  EXPECT_EQ(matcher.Shift('c'), 2u);
  EXPECT_EQ(matcher.Shift('z'), 5u);

  // One-byte entries: a long pattern shifts by at most 255, and only its last 255 bytes count.
  std::string const longPattern = "q" + std::string(299, 'x');
  PatternMatcher const longMatcher{ConstData(longPattern)};
  EXPECT_EQ(longMatcher.Shift('z'), 255u);
  EXPECT_EQ(longMatcher.Shift('q'), 255u);
  EXPECT_EQ(longMatcher.Shift('x'), 1u);

  EXPECT_THROW(PatternMatcher{ConstData()}, std::invalid_argument);
}

TEST(PatternMatcherTest, MatchAcrossChunksCarriesThePrefix) {
  PatternMatcher const matcher("abcdef"_cd);
  MatchLoop loop(matcher, "xxxxabc"_cd);
  EXPECT_FALSE(loop.Found());
  EXPECT_EQ(loop.Carried(), 3u);
  loop.Continue("defyy"_cd);
  ASSERT_TRUE(loop.Found());
  EXPECT_EQ(loop.MatchEndOffset(), 3u);
  ++loop;
  EXPECT_FALSE(loop.Found());
  EXPECT_EQ(loop.Carried(), 0u);

  // A failed continuation forgets the prefix; an empty chunk keeps it.
  loop.Start("zabc"_cd);
  loop.Continue(""_cd);
  EXPECT_EQ(loop.Carried(), 3u);
  loop.Continue("dxf"_cd);
  EXPECT_FALSE(loop.Found());
  EXPECT_EQ(loop.Carried(), 0u);
}

// A 300-byte pattern in a text fed in 7-byte chunks, with the pattern starting at every offset
// relative to the chunk boundaries; the text around it repeats most of the pattern so that long
// partial matches are carried and dropped.
TEST(PatternMatcherTest, LongPatternAtEverySplitPoint) {
  std::string pattern;
  for (int i = 0; i < 300; ++i) pattern += char('a' + (i * 7 + i / 13) % 26);
  std::string const decoy = pattern.substr(0, 250) + "#" + pattern.substr(0, 299) + "#";
  for (std::size_t lead = 0; lead < 14; ++lead) {
    std::string const text = std::string(lead, '-') + decoy + pattern + pattern.substr(0, 150) + pattern;
    std::vector<std::uint64_t> const expected = NaiveMatchEnds(text, pattern);
    ASSERT_EQ(expected.size(), 2u);
    for (std::size_t first = 1; first <= 7; ++first) {
      ASSERT_EQ(ChunkedMatchEnds(text, pattern, first, 7), expected)
          << "lead " << lead << ", first chunk " << first;
    }
  }
}

// Random texts over a two-letter alphabet, so that matches overlap and partial matches abound.
TEST(PatternMatcherTest, AgreesWithNaiveSearch) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    std::string pattern(1 + random() % (round % 4 == 0 ? 40 : 9), 'a'), text(random() % 200, 'a');
    for (char& c : pattern) c = char('a' + random() % 2);
    for (char& c : text) c = char('a' + random() % 2);
    std::size_t const size = 1 + random() % 12;
    ASSERT_EQ(ChunkedMatchEnds(text, pattern, size, size), NaiveMatchEnds(text, pattern))
        << "pattern " << pattern << ", text " << text << ", chunks of " << size;
  }
}

}  // namespace
