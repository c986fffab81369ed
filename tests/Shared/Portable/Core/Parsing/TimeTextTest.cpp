/*
 * Checks the reading and writing of time texts at two levels: the public functions, and the lexer,
 * parser and automaton fed with the same texts. Outcome turns a result or a failure into one
 * string, so a single table can hold values and failures side by side, and Automaton does the same
 * for the fields held after parsing. The grammar decides what counts as syntax, while wrong dates,
 * hours and day names are reported separately. Later tests drive the number stack directly, reuse
 * one receiver for several texts, and write into buffers that are too small.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Buffers.h"
#include "Core/Parsing/TimeText.h"
#include "Feeding.h"

namespace time_text_test {

namespace {

using zln_test::Feed;
using zln_test::Pieces;
using zln_test::SameFedAnyWay;

// The exact class of a failure, by name.
std::string Failure(std::exception const& e) {
  // On a reference to a polymorphic class typeid gives the dynamic type, so NoTimeZone is told
  // apart from InvalidTime although a handler for InvalidTime catches both.
  std::type_info const& t = typeid(e);
  if (t == typeid(ParsingFailure)) return "ParsingFailure";
  if (t == typeid(InvalidTime)) return "InvalidTime";
  if (t == typeid(NoTimeZone)) return "NoTimeZone";
  if (t == typeid(NoSuchDate)) return "NoSuchDate";
  if (t == typeid(NoSuchTimeOfDay)) return "NoSuchTimeOfDay";
  if (t == typeid(WrongDayOfWeek)) return "WrongDayOfWeek";
  if (t == typeid(NotANumeral)) return "NotANumeral";
  if (t == typeid(DataOverflow)) return "DataOverflow";
  // A class not listed above yields a string that equals no expected value, so the comparison
  // fails and prints the message.
  return std::string("unexpected ") + e.what();
}

std::string Text(ConstData text) { return MakeString(text); }

// The Excel form carries no zone, so the offset is appended in seconds east: noon EST gives
// "2000-01-01 12:00:00 -18000".
std::string Describe(TimeObject const& t) {
  return Text(TimeToExcelText(t)) + " " + std::to_string(t.zone.secondsEast);
}
std::string Describe(DateRecord const& d) { return Text(DateToISO8601Text(d)); }
std::string Describe(TimeOfDay const& t) { return Text(TimeOfDayToText(t)); }
std::string Describe(ZonedTimeOfDay const& t) {
  return Text(TimeOfDayToText(t.time)) + " " + std::to_string(t.zone.secondsEast);
}

// The result described, or the class of the failure.
template <typename Read>
std::string Outcome(Read read) {
  try {
    // Describe is picked by the type that read returns. Ordinary lookup in a template sees just
    // the overloads declared above it, so a new Describe belongs before this point.
    return Describe(read());
  } catch (std::exception const& e) {
    return Failure(e);
  }
}

// What the automaton holds after the text, fed in the given pieces to a fresh parser on the
// grammar; the same however the text is cut.
std::string Automaton(TimeLanguage::TimeGrammar const& grammar, std::string_view text) {
  return SameFedAnyWay(text, [&](Pieces const& pieces) -> std::string {
    // Built anew in each call, so one way of cutting the text cannot see what another left behind.
    // The parser is made on the automaton and the lexer on the parser, which fixes the order of
    // declaration.
    TimeAutomaton automaton;
    TimeParser parser(automaton, grammar);
    TimeLexer lexer(parser);
    try {
      Feed(lexer, pieces);
    } catch (ParsingFailure const&) {
      // Syntax is the one failure turned into a string here; another exception would leave the
      // lambda. Texts with a wrong day name, date or hour must therefore get through the parser
      // and show up as fields.
      return "ParsingFailure";
    }
    DateRecord const& d = automaton.Date();
    TimeOfDay const& t = automaton.Time();
    // The fields are printed as plain numbers and not through the writers, so the string shows
    // what was stored even where it is no valid date or time.
    return std::to_string(d.year) + "-" + std::to_string(unsigned(d.month)) + "-" + std::to_string(d.day) +
           " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) +
           (automaton.HasZone() ? " zone " + std::to_string(automaton.Zone().secondsEast) : " no zone") +
           (automaton.DayMatches() ? "" : " wrong day");
  });
}

// The expected string is either what Describe gives or a class name from Failure.
struct Case {
  std::string text;
  std::string expected;
};

// ---- Reading

TEST(TimeTextTest, TextToTimeReadsTheFullForm) {
  // Fields come back as written, with the zone beside them and no conversion. Offsets are hours
  // and minutes without a range check: +0530 is 5 * 3600 + 30 * 60 = 19800, and +9999 is 99 * 3600
  // + 99 * 60 = 362340. Where a text has several faults the table fixes which is reported: "Mon,
  // 31 Feb 2001 24:00" fails for its date, and "Sun, 01 Jan 2000 12:60" for its time although that
  // day was a Saturday.
  Case const cases[] = {
      {"Sat, 01 Jan 2000 12:34:56 +0000", "2000-01-01 12:34:56 0"},
      // Case-free words, a one-digit day, no seconds.
      {"sat, 1 JAN 2000 12:34 gmt", "2000-01-01 12:34:00 0"},
      {"01 Jan 99 12:00 EST", "1999-01-01 12:00:00 -18000"},
      {"01 Jan 00 12:00 EST", "1900-01-01 12:00:00 -18000"},
      // Three digits are kept as they stand.
      {"Fri, 01 Jan 100 12:00 +0000", "0100-01-01 12:00:00 0"},
      {"01 Jan 2000 12:00:00 +0530", "2000-01-01 12:00:00 19800"},
      {"01 Jan 2000 12:00:00 -0130", "2000-01-01 12:00:00 -5400"},
      {"01 Jan 2000 12:00:00 +9999", "2000-01-01 12:00:00 362340"},
      {"15 Jul 2010 08:00 edt", "2010-07-15 08:00:00 -14400"},
      {"15 Jul 2010 08:00 CST", "2010-07-15 08:00:00 -21600"},
      {"15 Jul 2010 08:00 cdt", "2010-07-15 08:00:00 -18000"},
      {"15 Jul 2010 08:00 MST", "2010-07-15 08:00:00 -25200"},
      {"15 Jul 2010 08:00 MDT", "2010-07-15 08:00:00 -21600"},
      {"15 Jul 2010 08:00 PST", "2010-07-15 08:00:00 -28800"},
      {"15 Jul 2010 08:00 pdt", "2010-07-15 08:00:00 -25200"},
      {"15 Jul 2010 08:00 UT", "2010-07-15 08:00:00 0"},
      // White space is free, and may be absent between tokens of different kinds.
      {"  Sat,01Jan2000 12:34:56+0000\r\n", "2000-01-01 12:34:56 0"},
      {"Tue,29\tFeb 2000 23:59:59 -1200", "2000-02-29 23:59:59 -43200"},
      // Day name first, date before time, then the zone checks.
      {"Sun, 01 Jan 2000 12:34:56 +0000", "WrongDayOfWeek"},
      {"Sun, 01 Jan 2000 12:00:00 +0000", "WrongDayOfWeek"},
      {"31 Feb 2001 12:00 +0000", "NoSuchDate"},
      {"Mon, 31 Feb 2001 24:00 +0000", "NoSuchDate"},
      {"00 Jan 2000 12:00 +0000", "NoSuchDate"},
      {"01 Jan 2000 24:00 +0000", "NoSuchTimeOfDay"},
      {"Sun, 01 Jan 2000 12:60 +0000", "NoSuchTimeOfDay"},
      {"Sat, 01 Jan 2000 12:00:00", "NoTimeZone"},
      {"01 Jan 2000 12:00:00", "NoTimeZone"},
      // A military letter is read but names no zone.
      {"01 Jan 2000 12:00:00 Z", "NoTimeZone"},
      {"01 Jan 2000 12:00:00 a", "NoTimeZone"},
      {"Z", "ParsingFailure"},
      {"+530", "ParsingFailure"},
      {"01 Jan 2000 12:00:00 +530", "ParsingFailure"},
      {"01 Jan 2000 12:00:00 +00000", "ParsingFailure"},
      {"Sat 01 Jan 2000 12:00:00 +0000", "ParsingFailure"},
      {"Sunday, 02 Jan 2000 12:00:00 +0000", "ParsingFailure"},
      {"01 January 2000 12:00 +0000", "ParsingFailure"},
      {"01 Jan 2000 9:00 +0000", "ParsingFailure"},
      {"01 Jan 2000 12 +0000", "ParsingFailure"},
      {"01 Jan 2000 12:00:00 j", "ParsingFailure"},
      {"01 Jan 2000 12:00:00 xyz", "ParsingFailure"},
      {"01 Jan 2000 12:00:00 +0000 +0000", "ParsingFailure"},
      {"01 Jan 2000 12:00:00 +0000 z", "ParsingFailure"},
      {"01 Jan 2000 12.00 +0000", "ParsingFailure"},
      {"01 Jan 2000", "ParsingFailure"},
      {"01 Jan 20000 12:00 +0000", "ParsingFailure"},
      {"1 2 3 4 5 6 7 8", "ParsingFailure"},
      {"", "ParsingFailure"},
      {"\xC3\xA9", "ParsingFailure"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Outcome([&] { return TextToTime(UTF8Ref(c.text)); }), c.expected) << c.text;
    bool const syntax = c.expected == "ParsingFailure";
    // Holds the grammar and the reader to the same line: the parser alone must refuse exactly the
    // texts that TextToTime refuses as syntax. A NoSuchDate or NoTimeZone text has to parse.
    EXPECT_EQ(Automaton(TimeLanguage::TheGrammar(), c.text) == "ParsingFailure", syntax) << c.text;
  }
}

// A named zone fixes the instant, and the fields move to the requested zone: 12:00 EST is 17:00
// UTC, hence 18:00 at 3600. With no zone or just a military letter the fields stay and the
// requested zone is attached, so "12:00:00 Z" at 3600 remains 12:00. The move can cross a date, as
// 00:30 +0100 becomes 23:30 of the day before, in another year.
TEST(TimeTextTest, TextToTimeInAZoneConvertsNamedZonesAndTakesOthersAsReadings) {
  struct ZoneCase {
    std::string text;
    std::int32_t zone;
    std::string expected;
  };
  ZoneCase const cases[] = {
      {"01 Jan 2000 12:00:00 +0100", 0, "2000-01-01 11:00:00 0"},
      {"01 Jan 2000 00:30:00 +0100", 0, "1999-12-31 23:30:00 0"},
      {"01 Jan 2000 12:00:00 EST", 3600, "2000-01-01 18:00:00 3600"},
      {"01 Jan 2000 12:00:00 Z", 3600, "2000-01-01 12:00:00 3600"},
      {"01 Jan 2000 12:00:00", -18000, "2000-01-01 12:00:00 -18000"},
      {"Sun, 01 Jan 2000 12:00:00", 0, "WrongDayOfWeek"},
      {"01 Jan 2000 12:00:00 +053", 0, "ParsingFailure"},
  };
  for (ZoneCase const& c : cases) {
    EXPECT_EQ(Outcome([&] { return TextToTime(UTF8Ref(c.text), TimeZone(c.zone)); }), c.expected) << c.text;
    // The returned string is dropped on purpose; the call is made for its check that the cutting
    // of the text changes nothing.
    Automaton(TimeLanguage::TheGrammar(), c.text);
  }
}

TEST(TimeTextTest, PartialReaders) {
  // The date reader wants the whole text to be a date, so a time after it is a syntax failure.
  // 1900 is divisible by 100 but not by 400 and has no 29 February; 2000 has one.
  Case const dates[] = {
      {"Sat, 01 Jan 2000", "2000-01-01"}, {"29 Feb 2000", "2000-02-29"},
      {"tue, 29 feb 2000", "2000-02-29"}, {"1 Dec 99", "1999-12-01"},
      {"29 Feb 1900", "NoSuchDate"},      {"Sun, 01 Jan 2000", "WrongDayOfWeek"},
      {"Sun, 31 Feb 2000", "NoSuchDate"}, {"01 Jan 2000 12:00", "ParsingFailure"},
      {"Sat,", "ParsingFailure"},
  };
  for (Case const& c : dates) {
    EXPECT_EQ(Outcome([&] { return TextToDate(UTF8Ref(c.text)); }), c.expected) << c.text;
    Automaton(TimeLanguage::DateGrammar(), c.text);
  }

  // A one-digit hour is accepted here, while the full form refuses "01 Jan 2000 9:00". Minutes are
  // required and need two digits. Second 60 and hour 24 parse but are refused as values, so a leap
  // second cannot be read.
  Case const times[] = {
      {"9:00", "09:00:00"},         {"12:34:56", "12:34:56"},
      {" 0:00:00 ", "00:00:00"},    {"23:59:60", "NoSuchTimeOfDay"},
      {"24:00", "NoSuchTimeOfDay"}, {"123:00", "ParsingFailure"},
      {"12:3", "ParsingFailure"},   {"12:34 +0000", "ParsingFailure"},
      {"12", "ParsingFailure"},
  };
  for (Case const& c : times) {
    EXPECT_EQ(Outcome([&] { return TextToTimeOfDay(UTF8Ref(c.text)); }), c.expected) << c.text;
    Automaton(TimeLanguage::TimeOfDayGrammar(), c.text);
  }

  // Without a zone argument a military letter counts as no zone, just as in the full form, so
  // "12:00 z" and "12:00" fail alike.
  Case const zonedTimes[] = {
      {"12:34:56 -0800", "12:34:56 -28800"},
      {"9:00 EST", "09:00:00 -18000"},
      {"9:00+0100", "09:00:00 3600"},
      {"12:00", "NoTimeZone"},
      {"12:00 z", "NoTimeZone"},
      {"24:00 +0000", "NoSuchTimeOfDay"},
      {"12:00 +100", "ParsingFailure"},
      {"Sat, 12:00 +0000", "ParsingFailure"},
  };
  for (Case const& c : zonedTimes) {
    EXPECT_EQ(Outcome([&] { return TextToZonedTimeOfDay(UTF8Ref(c.text)); }), c.expected) << c.text;
    Automaton(TimeLanguage::ZonedTimeOfDayGrammar(), c.text);
  }

  // There is no date to carry into, so the hour wraps around midnight: 00:30 at +0100 is 23:30 at
  // zone 0.
  EXPECT_EQ(Outcome([] { return TextToZonedTimeOfDay(UTF8Ref("00:30 +0100"), TimeZone(0)); }), "23:30:00 0");
  // Neither a letter nor a missing zone moves the reading; the zone argument is attached to 12:00
  // as it stands.
  EXPECT_EQ(Outcome([] { return TextToZonedTimeOfDay(UTF8Ref("12:00 z"), TimeZone(3600)); }),
            "12:00:00 3600");
  EXPECT_EQ(Outcome([] { return TextToZonedTimeOfDay(UTF8Ref("12:00"), TimeZone(-3600)); }),
            "12:00:00 -3600");
}

TEST(TimeTextTest, CompactDigitsReader) {
  // The length selects the fields: 8 digits give a date, and 10, 12 or 14 add hour, minute and
  // second, with absent ones zero. Another length is InvalidTime, while a wrong character in a
  // text of good length is NotANumeral: "20240131+1" has ten characters and so gets as far as its
  // digits. Month 13 and day 99 pass through, so a caller who needs a real date must check it.
  Case const cases[] = {
      {"20240131", "2024-01-31 00:00:00 3600"},
      {"2024013112", "2024-01-31 12:00:00 3600"},
      {"202401311234", "2024-01-31 12:34:00 3600"},
      {"20240131123456", "2024-01-31 12:34:56 3600"},
      // Not validated.
      {"20241399", "2024-13-99 00:00:00 3600"},
      {"202401311", "InvalidTime"},
      {"2024013", "InvalidTime"},
      {"", "InvalidTime"},
      {"2024ab31", "NotANumeral"},
      {"20240131+1", "NotANumeral"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Outcome([&] { return Text_YYYYMMDDhhmm_ToTimeObject(UTF8Ref(c.text), TimeZone(3600)); }),
              c.expected)
        << c.text;
  }
}

TEST(TimeTextTest, FailuresAreInvalidTimes) {
  // EXPECT_THROW also accepts classes derived from the one named, so these lines test what a
  // handler for the base class would catch, where Failure tests the exact class.
  EXPECT_THROW(TextToTime(UTF8Ref("01 Jan 2000 12:00")), InvalidTime);
  EXPECT_THROW(TextToDate(UTF8Ref("30 Feb 2000")), InvalidTime);
  EXPECT_THROW(TextToTime(UTF8Ref("01 Jan 2000 12:00")), DebuggableException);
  EXPECT_THROW(TextToTime(UTF8Ref("nonsense")), ParsingFailure);
}

// ---- The number stack is bounded whatever the text

TEST(TimeTextTest, AutomatonStackRefusesToOverflow) {
  TimeAutomaton automaton;
  // Exactly kStackDepth pushes must succeed, so that the next one is the first to be refused.
  for (unsigned i = 0; i < TimeAutomaton::kStackDepth; ++i)
    automaton.PushNumber(static_cast<std::int32_t>(i));
  EXPECT_THROW(automaton.PushNumber(99), ParsingFailure);
  // The refused push must leave the depth at the bound and not one past it.
  EXPECT_EQ(automaton.Depth(), TimeAutomaton::kStackDepth);

  // These operations need operands that were pushed before. One automaton serves all three calls,
  // so a failed call must also leave nothing behind that would let the next succeed.
  TimeAutomaton empty;
  EXPECT_THROW(empty.BuildDate(), ParsingFailure);
  EXPECT_THROW(empty.Add1900(), ParsingFailure);
  EXPECT_THROW(empty.MakeMilitaryZone(), ParsingFailure);

  // Numerals that no production joins stack up until the bound stops them, not the end.
  for (std::string const text : {"1 2 3 4 5 6 7 8", "sat sat sat sat sat sat sat", "01 02 03 04 05 06 07"}) {
    for (auto const* grammar : {&TimeLanguage::TheGrammar(), &TimeLanguage::DateGrammar(),
                                &TimeLanguage::TimeOfDayGrammar(), &TimeLanguage::ZonedTimeOfDayGrammar()}) {
      // Set up by hand instead of through Automaton, because the depth has to be read after the
      // parser has thrown.
      TimeAutomaton stacked;
      TimeParser parser(stacked, *grammar);
      TimeLexer lexer(parser);
      lexer.Start();
      try {
        lexer.Receive(ConstData(text));
        lexer.ReceiveEnd();
        // Reached just when the whole text was accepted. ADD_FAILURE records the failure without
        // throwing, so the loop goes on to the other grammars.
        ADD_FAILURE() << text;
      } catch (ParsingFailure const&) {
      }
      EXPECT_LE(stacked.Depth(), TimeAutomaton::kStackDepth) << text;
    }
  }
}

TEST(TimeTextTest, MilitaryZoneOperation) {
  TimeAutomaton automaton;
  // The operation takes its offset, in seconds east, from the number stack, so the push has to
  // come first; -3600 is the value of the letter n.
  automaton.PushNumber(-3600);
  automaton.MakeMilitaryZone();
  EXPECT_TRUE(automaton.HasZone());
  EXPECT_TRUE(automaton.IsMilitaryZone());
  EXPECT_EQ(automaton.Zone(), TimeZone(-3600));
  // Reset clears the flags but not the stored offset. Zone() alone therefore says nothing about
  // the current text, and HasZone() must be asked first.
  automaton.Reset();
  EXPECT_FALSE(automaton.HasZone());
  EXPECT_FALSE(automaton.IsMilitaryZone());
  // The fields stay.
  EXPECT_EQ(automaton.Zone(), TimeZone(-3600));
}

TEST(TimeTextTest, ReservedWords) {
  TokenTable<TimeParsingAction> const& words = TimeLexer::ReservedWords();
  // The count adds up as 7 day names, 12 months, 25 single letters (the alphabet without j) and
  // the 10 zone names gmt, ut, est, edt, cst, cdt, mst, mdt, pst and pdt. A word added to the
  // table changes it.
  EXPECT_EQ(words.Size(), 54u);
  EXPECT_TRUE(words.IsSorted());
  struct Word {
    char const* word;
    TimeLanguage::PartOfSpeech kind;
    std::int32_t value;
  };
  // Letters count whole hours east from a = 1 to m = 12, skipping j, so i is 9 * 3600 = 32400 and
  // k is 10 * 3600 = 36000. From n they count west, down to y = -12 hours, and z is zero.
  Word const expected[] = {
      {"sun", TimeLanguage::DayName, 0},        {"sat", TimeLanguage::DayName, 6},
      {"jan", TimeLanguage::MonthName, 1},      {"dec", TimeLanguage::MonthName, 12},
      {"a", TimeLanguage::MilitaryZone, 3600},  {"i", TimeLanguage::MilitaryZone, 32400},
      {"k", TimeLanguage::MilitaryZone, 36000}, {"m", TimeLanguage::MilitaryZone, 43200},
      {"n", TimeLanguage::MilitaryZone, -3600}, {"y", TimeLanguage::MilitaryZone, -43200},
      {"z", TimeLanguage::MilitaryZone, 0},     {"gmt", TimeLanguage::ZoneName, 0},
  };
  for (Word const& w : expected) {
    TimeParsingAction const* action = words.LookFor(ConstData(std::string_view(w.word)));
    // ASSERT and not EXPECT, since the next two lines dereference the pointer.
    ASSERT_NE(action, nullptr) << w.word;
    EXPECT_EQ(action->partOfSpeech, w.kind) << w.word;
    EXPECT_EQ(action->value, w.value) << w.word;
  }
  EXPECT_EQ(words.LookFor("j"_cd), nullptr);
}

// ---- Streaming

TEST(TimeTextTest, ReceiverReadsTextInPieces) {
  // One receiver serves all the texts below, so each reading also tests that the previous one,
  // failed or not, left no trace.
  TimeReceiver receiver;
  auto const read = [&](std::string_view text) {
    return SameFedAnyWay(text, [&](Pieces const& pieces) {
      return Outcome([&] {
        // Feeding and Time() both stand inside Outcome, so a failure is described alike whether it
        // arises while the text arrives or when the result is asked for.
        Feed(receiver(), pieces);
        return receiver.Time();
      });
    });
  };
  EXPECT_EQ(read("Sat, 01 Jan 2000 12:34:56 +0100"), "2000-01-01 12:34:56 3600");
  // No NoTimeZone here, and nothing kept from the text before.
  EXPECT_EQ(read("01 Jan 2000 12:34:56"), "2000-01-01 12:34:56 0");
  EXPECT_EQ(read("Sun, 01 Jan 2000 12:34:56 +0000"), "WrongDayOfWeek");
  EXPECT_EQ(read("31 Feb 2000 12:34:56 +0000"), "NoSuchDate");
  EXPECT_EQ(read("01 Jan 2000 25:00 +0000"), "NoSuchTimeOfDay");

  receiver.Reset();
  // After Reset no text has been received, and Time() throws instead of returning the last result
  // or a default.
  EXPECT_THROW(receiver.Time(), ParsingFailure);
}

// ---- Writing

TEST(TimeTextTest, WrittenForms) {
  TimeObject const t(DateRecord{1, Month::January, 2000}, TimeOfDay{12, 34, 56}, TimeZone(0));
  // One-digit day, month, hour, minute and second, so that a missing leading zero would show in
  // each form.
  TimeObject const pacific(DateRecord{9, Month::March, 1987}, TimeOfDay{7, 5, 3}, TimeZone(-28800));
  EXPECT_EQ(Text(TimeToText(t)), "Sat, 01 Jan 2000 12:34:56 +0000");
  EXPECT_EQ(Text(TimeToText(pacific)), "Mon, 09 Mar 1987 07:05:03 -0800");
  EXPECT_EQ(Text(DateToText(t.date)), "Sat, 01 Jan 2000");
  EXPECT_EQ(Text(DateToISO8601Text(pacific.date)), "1987-03-09");
  EXPECT_EQ(Text(DateToCompactText(pacific.date)), "19870309");
  EXPECT_EQ(Text(TimeOfDayToText(pacific.time)), "07:05:03");
  EXPECT_EQ(Text(TimeOfDayToCompactText(pacific.time)), "070503");
  EXPECT_EQ(Text(TimeToExcelText(pacific)), "1987-03-09 07:05:03");
  EXPECT_EQ(Text(TimeToISO8601Text(pacific)), "1987-03-09T07:05:03-0800");
  EXPECT_EQ(Text(TimeToCompactText(pacific)), "19870309070503");
  EXPECT_EQ(Text(ZonedTimeOfDayToText(ZonedTimeOfDay{TimeOfDay{12, 34, 56}, TimeZone(-28800)})),
            "12:34:56 -0800");
  // 2000-01-01 12:34:56 UTC, read in +0530.
  EXPECT_EQ(Text(TimeToText(Instant(946730096'000000), TimeZone(19800))), "Sat, 01 Jan 2000 18:04:56 +0530");
}

TEST(TimeTextTest, ZoneText) {
  struct ZoneCase {
    std::int32_t seconds;
    std::string text;
  };
  // Seconds that make no full minute are dropped, but the sign follows the seconds themselves,
  // hence "-0000" for -59. The text holds five characters whatever the offset. The smallest 32-bit
  // value is about -596523 hours, cut after four digits, and its magnitude does not fit in 32
  // signed bits, so plain negation would overflow.
  ZoneCase const cases[] = {
      {0, "+0000"},
      {45, "+0000"},
      {-1800, "-0030"},
      {19800, "+0530"},
      {-18000, "-0500"},
      {-59, "-0000"},
      {362340, "+1003"},  // 100 hours 39 minutes, cut
      {std::numeric_limits<std::int32_t>::min(), "-5965"},
  };
  for (ZoneCase const& c : cases) EXPECT_EQ(Text(TimeZoneToText(TimeZone(c.seconds))), c.text) << c.seconds;
}

TEST(TimeTextTest, TextsReadBackWriteTheSame) {
  // These texts are already in the written form; "EST", for instance, would come back as "-0500".
  // The year 0000 shows that 1900 is added by the number of digits and not by the value, since
  // "00" is read as 1900.
  for (std::string const text : {"Sat, 01 Jan 2000 12:34:56 +0000", "Tue, 29 Feb 2000 23:59:59 -1200",
                                 "Fri, 31 Dec 9999 00:00:00 +0530", "Sat, 01 Jan 0000 00:00:00 +0000"}) {
    EXPECT_EQ(Text(TimeToText(TextToTime(UTF8Ref(text)))), text);
    Automaton(TimeLanguage::TheGrammar(), text);
  }
}

TEST(TimeTextTest, BufferWritersThrowOnlyForSeparators) {
  auto const write = [](std::uint64_t room, auto const& value) {
    unsigned char storage[40];
    // The room given must not exceed the 40 bytes of storage.
    Buffer buffer(Data(storage, room));
    try {
      buffer << value;
    } catch (DataOverflow const&) {
      // What was written before the throw stays in the buffer and is compared too.
      return Text(buffer.Filled()) + "|DataOverflow";
    }
    return Text(buffer.Filled());
  };
  TimeOfDay const time{12, 34, 56};
  EXPECT_EQ(write(8, time), "12:34:56");
  // Digits that do not fit are dropped silently. With room for 7 the last digit is lost without an
  // exception, as no separator follows it.
  EXPECT_EQ(write(7, time), "12:34:5");
  // The minutes find no room and vanish silently; the colon after them is what throws.
  EXPECT_EQ(write(3, time), "12:|DataOverflow");
  EXPECT_EQ(write(1, time), "1|DataOverflow");
  DateRecord const date{1, Month::January, 2000};
  EXPECT_EQ(write(1, date), "S|DataOverflow");
  // The month name is cut to "Ja" without a throw, and the space after it throws.
  EXPECT_EQ(write(10, date), "Sat, 01 Ja|DataOverflow");
  // The sign behaves like a separator: with one byte it fits and the four digits are dropped, with
  // none it throws.
  EXPECT_EQ(write(1, TimeZone(3600)), "+");
  EXPECT_EQ(write(0, TimeZone(3600)), "|DataOverflow");
  EXPECT_EQ(write(40, TimeObject(date, time, TimeZone(-3600))), "Sat, 01 Jan 2000 12:34:56 -0100");
  EXPECT_EQ(write(40, ZonedTimeOfDay{time, TimeZone(3600)}), "12:34:56 +0100");
  // A year past 9999 overruns the fixed-capacity forms, which are cut at their end.
  EXPECT_EQ(Text(TimeToText(TimeObject(DateRecord{1, Month::January, 10000}, time, TimeZone(0)))),
            "Sat, 01 Jan 10000 12:34:56 +000");
  EXPECT_EQ(Text(TimeToISO8601Text(TimeObject(DateRecord{1, Month::January, 10000}, time, TimeZone(0)))),
            "10000-01-01T12:34:56+0000");
  // The capacity is that of a date with a four-digit year, 16 characters. The cut text still looks
  // like a date, so a reader of it would take the year to be 1000.
  EXPECT_EQ(Text(DateToText(DateRecord{1, Month::January, 10000})), "Sat, 01 Jan 1000");
}

}  // namespace

}  // namespace time_text_test
