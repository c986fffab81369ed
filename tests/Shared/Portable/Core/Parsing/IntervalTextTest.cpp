#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Core/Buffers.h"
#include "Core/Parsing/IntervalText.h"
#include "Feeding.h"

namespace interval_text_test {

namespace {

using zln_test::Feed;
using zln_test::Pieces;
using zln_test::SameFedAnyWay;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

std::string Text(ConstData text) { return MakeString(text); }

// The microseconds the text reads as, or "ParsingFailure"; the same however the text is cut.
std::string Read(std::string_view text) {
  return SameFedAnyWay(text, [](Pieces const& pieces) -> std::string {
    IntervalAutomaton automaton;
    IntervalParser parser(automaton);
    IntervalLexer lexer(parser);
    try {
      Feed(lexer, pieces);
      return std::to_string(automaton.Result().Microseconds());
    } catch (ParsingFailure const&) {
      return "ParsingFailure";
    }
  });
}

struct Case {
  std::string text;
  std::string expected;
};

std::string Micro(std::int64_t microseconds) { return std::to_string(microseconds); }

TEST(IntervalTextTest, TextToInterval) {
  Case const cases[] = {
      {"1 day, 02:03:04", Micro(93784 * kSecond)},
      {"-1 day", Micro(-kDay)},
      {"+00:00:01.5", Micro(1'500'000)},
      {"1 DAY", Micro(kDay)},
      {"1days", Micro(kDay)},
      {"1 days", Micro(kDay)},
      {"2 day", Micro(2 * kDay)},
      {".5 days", Micro(43200 * kSecond)},
      {"0:90:00", Micro(5400 * kSecond)},
      {"1:2:3.25", Micro(3'723'250'000)},
      {" - 2 days ,\t1:00:00 ", Micro(-(2 * kDay + 3600 * kSecond))},
      {"00:00:00.0000015", "1"},
      // Fractions are read from their digits: through a double these lost a microsecond.
      {"00:00:00.088888", "88888"},
      {"00:01:47.004", "107004000"},
      {"0.000001:0:0", "3600"},
      {"0.0000000000000000001 days", "0"},
      {"1.000000000000000000999:00:00", Micro(3600 * kSecond)},
      // Truncated toward zero.
      {"-00:00:00.0000015", "-1"},
      {"5.:0:0", Micro(18000 * kSecond)},
      {"100000000000000 days", Micro(kLargest)},
      {"-100000000000000 days", Micro(kSmallest)},
      {"99999999999999999999999999999999999999999999:00:00", Micro(kLargest)},
      {"1 day 02:03:04", "ParsingFailure"},
      {"02:03", "ParsingFailure"},
      {"1 week", "ParsingFailure"},
      {"1.2.3", "ParsingFailure"},
      {"1", "ParsingFailure"},
      {"1 day,", "ParsingFailure"},
      {"1 daysx", "ParsingFailure"},
      {"1 day, -02:00:00", "ParsingFailure"},
      {"--1 day", "ParsingFailure"},
      {"1 day 1 day", "ParsingFailure"},
      {"1e3 days", "ParsingFailure"},
      {"1:00:00;", "ParsingFailure"},
      {"abc", "ParsingFailure"},
      {"", "ParsingFailure"},
      {"1 2 3 4 5 6", "ParsingFailure"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Read(c.text), c.expected) << c.text;
    std::string api;
    try {
      api = Micro(TextToInterval(ConstData(c.text)).Microseconds());
    } catch (ParsingFailure const&) {
      api = "ParsingFailure";
    }
    EXPECT_EQ(api, c.expected) << c.text;
  }
}

TEST(IntervalTextTest, TryTextToIntervalGivesTheEmptyValueForAnyFailure) {
  EXPECT_TRUE(TryTextToInterval("abc"_cd).IsNull());
  EXPECT_TRUE(TryTextToInterval(""_cd).IsNull());
  NullOr<TimeInterval> const day = TryTextToInterval("1 day"_cd);
  ASSERT_FALSE(day.IsNull());
  EXPECT_EQ(day->Microseconds(), kDay);
}

TEST(IntervalTextTest, AutomatonStackRefusesToOverflow) {
  IntervalAutomaton automaton;
  for (unsigned i = 0; i < IntervalAutomaton::kStackDepth; ++i) automaton.PushNumber(i);
  EXPECT_THROW(automaton.PushNumber(9), ParsingFailure);
  EXPECT_EQ(automaton.Depth(), IntervalAutomaton::kStackDepth);

  IntervalAutomaton empty;
  EXPECT_THROW(empty.Negate(), ParsingFailure);
  EXPECT_THROW(empty.MakeHoursMinutesSeconds(), ParsingFailure);
  EXPECT_THROW(empty.Result(), ParsingFailure);

  // Numbers that no production joins stack up until the bound stops them, not the end.
  IntervalAutomaton stacked;
  IntervalParser parser(stacked);
  IntervalLexer lexer(parser);
  lexer.Start();
  EXPECT_THROW(lexer.Receive("1 2 3 4 5 6"_cd), ParsingFailure);
  EXPECT_EQ(stacked.Depth(), IntervalAutomaton::kStackDepth);
}

TEST(IntervalTextTest, IntervalToText) {
  struct Written {
    std::int64_t microseconds;
    std::string text;
  };
  Written const cases[] = {
      {0, "00:00:00"},
      {90 * kSecond, "00:01:30"},
      {kDay, "1 day"},
      {2 * kDay + kSecond, "2 days, 00:00:01"},
      {-1'500'000, "-00:00:01.500"},
      {1'000'001, "00:00:01.000001"},
      {1'000'100, "00:00:01.000100"},
      {kDay + 1, "1 day, 00:00:00.000001"},
      {-kDay, "-1 day"},
      {-1, "-00:00:00.000001"},
      {93784 * kSecond, "1 day, 02:03:04"},
      {kLargest, "106751991 days, 04:00:54.775807"},
      // The magnitude of the smallest value does not fit a signed count.
      {kSmallest, "-106751991 days, 04:00:54.775808"},
  };
  for (Written const& c : cases) {
    EXPECT_EQ(Text(IntervalToText(TimeInterval(c.microseconds))), c.text) << c.microseconds;
    unsigned char storage[64];
    Buffer buffer(Data(storage, sizeof storage));
    buffer << TimeInterval(c.microseconds);
    EXPECT_EQ(Text(buffer.Filled()), c.text) << c.microseconds;
  }
  EXPECT_EQ(Text(IntervalToText(TimeInterval(kLargest))).rfind("106751991 days, ", 0), 0u);
}

TEST(IntervalTextTest, TextsReadBackInTheCanonicalForm) {
  Case const cases[] = {
      {"0:90:00", "01:30:00"},
      {"1 day, 02:03:04", "1 day, 02:03:04"},
      {"+00:00:01.5", "00:00:01.500"},
      {".5 days", "12:00:00"},
      {"1days", "1 day"},
      {"-1 DAY", "-1 day"},
      {"48:00:00", "2 days"},
      {"-106751991 days, 04:00:54.775808", "-106751991 days, 04:00:54.775808"},
  };
  for (Case const& c : cases) {
    Read(c.text);
    EXPECT_EQ(Text(IntervalToText(TextToInterval(ConstData(c.text)))), c.expected) << c.text;
  }
}

TEST(IntervalTextTest, WrittenValuesReadBackEqual) {
  std::int64_t const values[] = {
      1,         88'888,    107'004'000, 999'999,       1'000'001,          123'456'789'012, kDay - 1,
      kDay + 1,  -1,        -88'888,     -107'004'000,  kLargest - 999'999, kLargest,        kSmallest,
      -kLargest, 2'000'003, 59'999'999,  3'599'999'999, 86'399'999'999,
  };
  for (std::int64_t const value : values) {
    EXPECT_EQ(TextToInterval(IntervalToText(TimeInterval(value))).Microseconds(), value) << value;
  }
  // Every fraction of a second with its own digits, sampled across the range.
  for (std::int64_t fraction = 0; fraction < kSecond; fraction += 997) {
    std::int64_t const value = 47 * kSecond + fraction;
    ASSERT_EQ(TextToInterval(IntervalToText(TimeInterval(value))).Microseconds(), value) << value;
  }
}

TEST(IntervalTextTest, BufferWriterThrowsOnlyForSingleCharacters) {
  auto const write = [](std::uint64_t room, std::int64_t microseconds) {
    unsigned char storage[40];
    Buffer buffer(Data(storage, room));
    try {
      buffer << TimeInterval(microseconds);
    } catch (DataOverflow const&) {
      return Text(buffer.Filled()) + "|DataOverflow";
    }
    return Text(buffer.Filled());
  };
  EXPECT_EQ(write(0, -kSecond), "|DataOverflow");
  EXPECT_EQ(write(2, 90 * kSecond), "00|DataOverflow");
  EXPECT_EQ(write(8, 1'500'000), "00:00:01|DataOverflow");
  // Numbers, day words and ", " are cut.
  EXPECT_EQ(write(3, 2 * kDay), "2 d");
  EXPECT_EQ(write(8, 2 * kDay + kSecond), "2 days, |DataOverflow");
  EXPECT_EQ(write(7, 2 * kDay + kSecond), "2 days,|DataOverflow");
  EXPECT_EQ(write(10, 2 * kDay + kSecond), "2 days, 00|DataOverflow");
  EXPECT_EQ(write(12, 1'500'001), "00:00:01.500");
}

}  // namespace

}  // namespace interval_text_test
