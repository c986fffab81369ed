#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/Text/BinarySubstringInspectors.h"
#include "Inspectors/Portable/Text/SubstringInspectors.h"
#include "Inspectors/Portable/Text/ThreadLocalInspectorCache.h"
#include "Inspectors/Portable/Text/WordIterators.h"

namespace substring_inspectors_test {

namespace {

inspector_string String(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(p, p + text.size()));
}

binary_string Bytes(std::string_view bytes) {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return binary_string(UStringRef<Binary8Bit>(p, p + bytes.size()));
}

std::string Text(inspector_string const& value) { return std::string(value.Bytes().AsStringView()); }

// The characters that the iteration cuts, each carrying its byte offsets forwards, must be the
// slices that the phrase for one character finds by walking from the start.
TEST(SubstringInspectorsTest, IteratedCharactersAreTheSlicesFoundByIndex) {
  for (std::string_view const text : {"", "a", "h\xc3\xa9llo", "\xe2\x82\xac\xf0\x9f\x98\x80x", "ab\xc3"}) {
    inspector_string const string = String(text);
    character_iterator iterator;
    iterator.Start(Of{}, string);
    std::uint64_t n = 0;
    while (!iterator.Finished()) {
      substring const cut = iterator.Next(Of{}, string);
      substring const found = character(n, string);
      EXPECT_EQ(Text(cut), Text(found)) << text << " at " << n;
      EXPECT_EQ(cut.FirstCharacter(), found.FirstCharacter()) << text;
      EXPECT_EQ(Text(preceding_text_of(cut)), Text(preceding_text_of(found))) << text;
      ++n;
    }
    EXPECT_EQ(n, static_cast<std::uint64_t>(length_of(string).Value())) << text;
  }
}

// A scan counts its slices' shares of the text a batch at a time. Slices kept past the scan, the
// string and each other keep their text; a scan restarted or given up midway gives back the
// shares it did not use (a count left over would keep the text alive for good, which the leak
// check reports).
TEST(SubstringInspectorsTest, SlicesKeepTheirTextAfterTheScanAndTheStringAreGone) {
  std::string text;
  for (int i = 0; i < 700; ++i) text += i % 3 ? "x" : "\xc3\xa9";
  std::vector<substring> kept;
  {
    inspector_string const string = String(text);
    character_iterator iterator;
    iterator.Start(Of{}, string);
    for (std::uint64_t n = 0; !iterator.Finished(); ++n) {
      substring const cut = iterator.Next(Of{}, string);
      if (n % 97 == 0) kept.push_back(cut);
    }
    // Started again and left midway, with shares counted and unused.
    iterator.Start(Of{}, string);
    for (int i = 0; i < 5; ++i) kept.push_back(iterator.Next(Of{}, string));
    character_iterator copy = iterator;
    kept.push_back(copy.Next(Of{}, string));
  }
  ASSERT_EQ(kept.size(), 14u);
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t const n = 97 * i;
    EXPECT_EQ(kept[i].FirstCharacter(), n);
    EXPECT_EQ(Text(kept[i]), n % 3 ? "x" : "\xc3\xa9");
    EXPECT_EQ(Text(preceding_text_of(kept[i])) + Text(kept[i]) + Text(following_text_of(kept[i])), text);
  }
  EXPECT_EQ(Text(kept[8]), "\xc3\xa9");
  EXPECT_EQ(Text(kept[11]), "\xc3\xa9");
  EXPECT_EQ(kept[13].FirstCharacter(), 5u);
}

// The shares a scan counts ahead are exact: however a scan ends (run to the end, restarted on
// other text, destroyed midway, or a copy advanced), the text's count is back to the string and
// the slices kept, so neither an over- nor an under-return goes unnoticed where no leak is left.
TEST(SubstringInspectorsTest, ScansGiveBackEveryShareTheyCountedAhead) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += i % 2 ? "x," : "\xc3\xa9,";
  inspector_string const string = String(text);
  inspector_string const comma = String(",");
  inspector_string const other = String(std::string(100, 'y'));
  auto const count = [&] { return string.Body().Body().Sharing().Count(); };
  ASSERT_EQ(count(), 1u);
  enum End { RunToEnd, Restarted, Destroyed, CopyAdvanced };
  for (End const end : {RunToEnd, Restarted, Destroyed, CopyAdvanced}) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<substring> kept;
      {
        character_iterator characters;
        word_separated_iterator pieces;
        substring_iterator commas;
        auto const start = [&](inspector_string const& on) {
          if (kind == 0) characters.Start(Of{}, on);
          if (kind == 1) pieces.Start(comma, Of{}, on);
          if (kind == 2) commas.Start(comma, Of{}, on);
        };
        auto const next = [&]() -> std::optional<substring> {
          try {
            if (kind == 0) return characters.Finished() ? std::nullopt : std::optional(characters.Next(Of{}, string));
            if (kind == 1) return pieces.Finished() ? std::nullopt : std::optional(pieces.Next(comma, Of{}, string));
            return commas.Next(comma, Of{}, string);
          } catch (NoSuchObject const&) {
            return std::nullopt;
          }
        };
        start(string);
        // Past the first batch of counted shares, keeping every 50th slice.
        int const steps = end == RunToEnd ? 1 << 20 : 300;
        for (int n = 0; n < steps; ++n) {
          std::optional<substring> const slice = next();
          if (!slice) break;
          if (n % 50 == 0) kept.push_back(*slice);
        }
        if (end == Restarted) {
          start(other);
          EXPECT_EQ(count(), 1 + kept.size()) << kind;
        }
        if (end == CopyAdvanced) {
          character_iterator characterCopy = characters;
          word_separated_iterator pieceCopy = pieces;
          substring_iterator commaCopy = commas;
          if (kind == 0) kept.push_back(characterCopy.Next(Of{}, string));
          if (kind == 1) kept.push_back(pieceCopy.Next(comma, Of{}, string));
          if (kind == 2) kept.push_back(commaCopy.Next(comma, Of{}, string));
        }
      }
      EXPECT_EQ(count(), 1 + kept.size()) << end << " " << kind;
    }
  }
  EXPECT_EQ(count(), 1u);
}

// Positions count characters by their lead bytes, also in text that is not valid UTF-8 and where
// an occurrence begins inside a character: each piece's character range is what walking the
// text's segments one after another gives.
TEST(SubstringInspectorsTest, PiecesOfMalformedTextCountAsTheLeadWalkCounts) {
  auto const length = [](std::string_view bytes) {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    return CharLength(UStringRef<UTF8>(p, p + bytes.size()));
  };
  std::vector<std::string> texts;
  std::vector<std::string> level{""};
  for (int size = 1; size <= 4; ++size) {
    std::vector<std::string> next;
    for (std::string const& text : level)
      for (char const byte : {'a', ',', '\x80', '\xc3', '\xe2', '\xf8'}) next.push_back(text + byte);
    texts.insert(texts.end(), next.begin(), next.end());
    level = next;
  }
  // Runs across several eight-byte words, valid and not, ending inside a character.
  for (std::string const& text : std::vector<std::string>(level.begin(), level.begin() + 200)) {
    texts.push_back("h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac" "42 " + text + "\xf0\x9f\x98\x80 plain text,,x" + text);
  }
  texts.push_back(std::string(40, 'a') + "," + std::string(30, 'b') + "\xe2\x82");
  // A piece whose last eight bytes hold a ',' where the whole delimiter no longer fits, and an
  // occurrence at the very last place it fits, found in an eight-byte step.
  texts.push_back(std::string(64, 'b') + ",\xe2" + "bbbbbbb,");
  texts.push_back(std::string(14, 'a') + ",\xe2");
  for (std::string const& text : texts) {
    for (std::string const delimiter : {",", "\x80", "a,", "\xc3\x80", ",\xe2"}) {
      inspector_string const string = String(text);
      inspector_string const separator = String(delimiter);
      word_separated_iterator iterator;
      iterator.Start(separator, Of{}, string);
      std::size_t from = 0;
      std::uint64_t characters = 0;
      for (;;) {
        std::size_t const at = text.find(delimiter, from);
        std::size_t const stop = at == std::string::npos ? text.size() : at;
        ASSERT_FALSE(iterator.Finished()) << text << " / " << delimiter;
        substring const piece = iterator.Next(separator, Of{}, string);
        std::uint64_t const end = characters + length(std::string_view(text).substr(from, stop - from));
        EXPECT_EQ(Text(piece), text.substr(from, stop - from)) << text << " / " << delimiter;
        EXPECT_EQ(piece.FirstCharacter(), characters) << text << " / " << delimiter;
        EXPECT_EQ(piece.EndCharacter(), end) << text << " / " << delimiter;
        if (at == std::string::npos) break;
        characters = end + length(delimiter);
        from = at + delimiter.size();
      }
      EXPECT_TRUE(iterator.Finished()) << text << " / " << delimiter;
    }
  }
}

// Each phrase's pieces have the character positions "separated by" gives them, also where an
// occurrence begins inside a character.
TEST(SubstringInspectorsTest, DelimiterPhrasesAgreeOnPositionsInMalformedText) {
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  auto const ranges = [](word_iterator&& iterator, std::string const& text, std::string const& delimiter) {
    inspector_string const string = String(text);
    inspector_string const separator = String(delimiter);
    std::vector<Range> found;
    iterator.Start(separator, Of{}, string);
    try {
      while (!iterator.Finished()) {
        substring const piece = iterator.Next(separator, Of{}, string);
        found.emplace_back(piece.FirstCharacter(), piece.EndCharacter());
      }
    } catch (NoSuchObject const&) {
    }
    return found;
  };
  struct Case {
    std::string text;
    std::string delimiter;
  };
  for (Case const& row : {Case{"\xf0\x9f\x98\x80\xe2\x82\xac,x\xacyz", "\xac"},
                          Case{"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "\x82"},
                          Case{"a\xc3\xa9" + std::string(20, 'b') + "\xc3\xa9" "c\xc3", "\xa9"}}) {
    std::vector<Range> const all = ranges(word_separated_iterator(), row.text, row.delimiter);
    ASSERT_GE(all.size(), 3u) << row.text;
    EXPECT_EQ(ranges(word_before_iterator(), row.text, row.delimiter), std::vector<Range>(all.begin(), all.end() - 1));
    EXPECT_EQ(ranges(word_after_iterator(), row.text, row.delimiter), std::vector<Range>(all.begin() + 1, all.end()));
    EXPECT_EQ(ranges(word_between_iterator(), row.text, row.delimiter),
              std::vector<Range>(all.begin() + 1, all.end() - 1));
  }
}

// The pieces between a delimiter's occurrences, found plainly; the four phrases yield runs of
// them.
std::vector<std::string> Pieces(std::string const& text, std::string const& delimiter) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(delimiter, from)) != std::string::npos; from = at + delimiter.size())
    pieces.push_back(text.substr(from, at - from));
  pieces.push_back(text.substr(from));
  return pieces;
}

std::vector<std::string> Yielded(word_iterator& iterator, std::string const& text,
                                 std::string const& delimiter) {
  inspector_string const string = String(text);
  inspector_string const separator = String(delimiter);
  std::vector<std::string> values;
  iterator.Start(separator, Of{}, string);
  try {
    while (!iterator.Finished()) {
      substring const piece = iterator.Next(separator, Of{}, string);
      // Every piece is a slice of the whole text at the right character position.
      EXPECT_EQ(Text(preceding_text_of(piece)) + Text(piece) + Text(following_text_of(piece)), text);
      values.push_back(Text(piece));
    }
  } catch (NoSuchObject const&) {
  }
  return values;
}

// Every text of up to five pieces out of "a", "," and "é", against every delimiter below.
TEST(SubstringInspectorsTest, DelimiterPhrasesYieldRunsOfThePieces) {
  std::vector<std::string> texts{""};
  std::vector<std::string> level{""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> next;
    for (std::string const& text : level)
      for (char const* part : {"a", ",", "\xc3\xa9"}) next.push_back(text + part);
    texts.insert(texts.end(), next.begin(), next.end());
    level = next;
  }
  for (std::string const& text : texts) {
    for (std::string const delimiter : {",", "a,", "\xc3\xa9", "aa"}) {
      std::vector<std::string> const pieces = Pieces(text, delimiter);
      auto const run = [&](std::size_t dropFirst, std::size_t dropLast) {
        if (pieces.size() < dropFirst + dropLast) return std::vector<std::string>{};
        return std::vector<std::string>(pieces.begin() + dropFirst, pieces.end() - dropLast);
      };
      word_separated_iterator separated;
      word_before_iterator before;
      word_after_iterator after;
      word_between_iterator between;
      EXPECT_EQ(Yielded(separated, text, delimiter), pieces) << text << " / " << delimiter;
      EXPECT_EQ(Yielded(before, text, delimiter), run(0, 1)) << text << " / " << delimiter;
      EXPECT_EQ(Yielded(after, text, delimiter), run(1, 0)) << text << " / " << delimiter;
      EXPECT_EQ(Yielded(between, text, delimiter), pieces.size() < 2 ? std::vector<std::string>{} : run(1, 1))
          << text << " / " << delimiter;
    }
  }
}

TEST(SubstringInspectorsTest, BinarySlicesShareTheirBody) {
  binary_string const whole = Bytes(std::string(300, '\x7f'));
  binary_substring const first = first_bytes(2, whole);
  binary_substring const last = last_bytes(2, whole);
  binary_substring const one = byte(5, whole);
  EXPECT_EQ(first.Body().get(), whole.Body().get());
  EXPECT_EQ(last.Body().get(), whole.Body().get());
  EXPECT_EQ(one.Body().get(), whole.Body().get());
  EXPECT_EQ(following_bytes(one).Body().get(), whole.Body().get());
  // A slice handed on as a plain byte string holds only its own bytes.
  EXPECT_EQ(binary_string(static_cast<binary_string const&>(first)).Count(), 2u);
  binary_substring copy;
  copy = one;
  EXPECT_EQ(copy.Start(), 5u);
  EXPECT_EQ(copy.Body().get(), whole.Body().get());
}

// Whether a slice is text is a question about its own bytes, not the body it shares: half of a
// character is not, although the whole is.
TEST(SubstringInspectorsTest, ABinarySliceIsRepresentableByItsOwnBytes) {
  binary_string const whole = Bytes("\xc3\xa9x");
  EXPECT_TRUE(IsValidString(whole).Value());
  EXPECT_FALSE(IsValidString(first_bytes(1, whole)).Value());
  EXPECT_FALSE(IsValidUTF8(last_bytes(2, whole)).Value());
  EXPECT_TRUE(IsValidUTF8(last_bytes(1, whole)).Value());
  binary_string const bad = Bytes("x\xc3");
  EXPECT_TRUE(IsValidString(first_bytes(1, bad)).Value());
}

ThreadLocalInspectorCache<std::string> cache;

TEST(SubstringInspectorsTest, ThreadLocalCacheKeepsOneValuePerThreadUntilCleared) {
  EXPECT_EQ(cache.Get(), nullptr);
  cache.Set(std::make_unique<std::string>("main"));
  std::promise<void> filled;
  std::promise<void> cleared;
  std::promise<std::string> seen;
  std::thread other([&] {
    cache.Set(std::make_unique<std::string>("other"));
    filled.set_value();
    cleared.get_future().wait();
    seen.set_value(cache.Get() ? *cache.Get() : "none");
  });
  filled.get_future().wait();
  ASSERT_NE(cache.Get(), nullptr);
  EXPECT_EQ(*cache.Get(), "main");
  ClearInspectorCaches(true);
  EXPECT_EQ(cache.Get(), nullptr);
  cleared.set_value();
  EXPECT_EQ(seen.get_future().get(), "other");
  other.join();
}

}  // namespace

}  // namespace substring_inspectors_test
