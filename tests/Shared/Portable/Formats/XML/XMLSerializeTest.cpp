/*
 * Checks how typed values become XML elements and attributes and how they are read back. Saving
 * goes through an XMLWriter into a collecting receiver whose text is compared; loading parses a
 * literal into a tree and reads a named child, an attribute or the element itself. The later
 * tables test the text forms of durations, dates and instants directly, without a tree. Intervals
 * and instants are counted in microseconds, so many cases sit at the edges of 64-bit range or of
 * six decimal places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/XML/XMLSerialize.h"
#include "Formats/XML/XMLTreeParser.h"
#include "XMLTestText.h"
#include "tests/CaseText.h"

namespace xml_serialize_test {

namespace {

using zln_test::CollectingTextReceiver;
using zln_test::Text;

// The caller owns the tree. In a call such as XMLLoad(*Tree(text), value) it lives until the end
// of the full expression, long enough for the load.
std::unique_ptr<XMLElement> Tree(char const* text) { return SimpleXML::ParseXMLToTree(UTF8Ref(text)); }

template <typename T>
std::string Saved(T const& value) {
  CollectingTextReceiver out;
  // Style 2 adds no line breaks or tabs, so the expected text is the bare element.
  XMLWriter writer(out, XMLWriter::XMLFormatStyle{2});
  XMLSave(writer, "v", value);
  return out.text;
}

// Text with markup characters goes into a CDATA section unless it contains "]]>", which would end
// the section early; then it is escaped instead. Text without markup is written as it is.
TEST(XMLSave, ChoosesCDataOnlyWhenItIsSafe) {
  EXPECT_EQ(Saved(UTF8Ref("a<b")), "<v><![CDATA[a<b]]></v>");
  EXPECT_EQ(Saved(UTF8Ref("a]]>b")), "<v>a]]&gt;b</v>");
  EXPECT_EQ(Saved(UTF8Ref("plain text")), "<v>plain text</v>");
  EXPECT_EQ(Saved(std::string("x&y")), "<v><![CDATA[x&y]]></v>");
}

TEST(XMLSave, WritesNumbersAndBooleans) {
  EXPECT_EQ(Saved(true), "<v>true</v>");
  EXPECT_EQ(Saved(false), "<v>false</v>");
  EXPECT_EQ(Saved(std::uint32_t(0)), "<v>0</v>");
  EXPECT_EQ(Saved(18446744073709551615ull), "<v>18446744073709551615</v>");
  // The smallest 64-bit value is built by subtraction because 9223372036854775808 does not fit a
  // long long literal.
  EXPECT_EQ(Saved(-9223372036854775807ll - 1), "<v>-9223372036854775808</v>");
  // 90 * 60000000 microseconds are 90 minutes, written as one hour and 30 minutes. The year 987 on
  // the next line is padded to four digits.
  EXPECT_EQ(Saved(TimeInterval(90 * 60000000ll)), "<v>PT1H30M</v>");
  EXPECT_EQ(Saved(DateRecord{4, Month::March, 987}), "<v>0987-03-04</v>");
}

// Just "0" and lower-case "false" read as false; the match is exact, so "FALSE" and even empty
// text read as true.
TEST(XMLLoad, ReadsBooleansLeniently) {
  for (auto [text, expected] : std::vector<std::pair<char const*, bool>>{{"<v>0</v>", false},
                                                                         {"<v>false</v>", false},
                                                                         {"<v>FALSE</v>", true},
                                                                         {"<v>False</v>", true},
                                                                         {"<v>1</v>", true},
                                                                         {"<v></v>", true}}) {
    // Starts at the opposite value, so a load that left it untouched would fail the check.
    bool value = !expected;
    XMLLoad(*Tree(text), value);
    EXPECT_EQ(value, expected) << text;
  }
}

// An absent child is treated in two ways: XMLLoad keeps the variable's old value, while
// XMLSerialize into a NullOr sets it to null, dropping the 9 it held.
TEST(XMLLoad, TheLastNamedChildWinsAndAnAbsentOneChangesNothing) {
  auto const message = Tree("<m><Count>1</Count><Other>7</Other><Count>2</Count></m>");
  std::uint32_t count = 0;
  XMLLoad(*message, "Count", count);
  EXPECT_EQ(count, 2u);
  long long absent = 5;
  XMLLoad(*message, "Missing", absent);
  EXPECT_EQ(absent, 5);

  NullOr<std::uint32_t> optional(std::uint32_t(9));
  XMLSerialize(*message, "Missing", optional);
  EXPECT_TRUE(optional.IsNull());
  XMLSerialize(*message, "Other", optional);
  ASSERT_FALSE(optional.IsNull());
  EXPECT_EQ(*optional, 7u);

  // 65536 is one more than 16 bits hold. The load throws before it assigns, so the target stays 0.
  std::uint16_t small = 0;
  EXPECT_THROW(XMLLoad(*Tree("<m><v>65536</v></m>"), "v", small), NumeralTooLarge);
  EXPECT_EQ(small, 0);
}

// Loading into a vector adds to what is there: "old" plus the three s children makes four items,
// and the t child between them is skipped.
TEST(XMLLoad, AppendsOneItemPerMatchingChild) {
  std::vector<CopiedUString<UTF8>> items{CopiedUString<UTF8>(UTF8Ref("old"))};
  XMLLoad(*Tree("<m><s>a</s><t>x</t><s>b</s><s>c</s></m>"), "s", items);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(Text(items[3].Ref()), "c");

  CollectingTextReceiver out;
  XMLWriter writer(out, XMLWriter::XMLFormatStyle{2});
  XMLSerialize(writer, "s", items);
  // A null value writes no element at all, so the output holds a single n, from the next line.
  XMLSerialize(writer, "n", NullOr<long long>());
  XMLSerialize(writer, "n", NullOr<long long>(-3ll));
  EXPECT_EQ(out.text, "<s>old</s><s>a</s><s>b</s><s>c</s><n>-3</n>");
}

// Writes one element of each kind of value and reads them back from the parsed text. The samples
// need care on the way: quotes in an attribute, markup characters in text, a space in a path, a
// two-byte letter and a negative interval.
TEST(XMLLoad, RoundTripsTypedValues) {
  CollectingTextReceiver out;
  XMLWriter writer(out, XMLWriter::XMLFormatStyle{0});
  writer.BeginElement("m");
  XMLSaveAttribute(writer, "flag", true);
  XMLSaveAttribute(writer, "name", UTF8Ref("a\"b"));
  XMLSave(writer, "text", UTF8Ref("<&>"));
  XMLSave(writer, "local", std::string("caf\xC3\xA9"));
  XMLSave(writer, "path", FileLocation(UTF8Ref("/tmp/x y")));
  XMLSave(writer, "interval", TimeInterval(-10));
  XMLSave(writer, "date", DateRecord{5, Month::March, 2024});
  XMLSave(writer, "instant", Instant(1700000000000000ll));
  // Also closes the element m, for which no EndElement call is made.
  writer.EndDocument(XMLWriter::kFinalLineFeed);

  auto const m = SimpleXML::ParseXMLToTree(UTF8Ref(out.text));
  bool flag = false;
  XMLLoadAttribute(*m, "flag", flag);
  EXPECT_TRUE(flag);
  // Starts as true to show that a missing attribute assigns false to a bool. For a string, a
  // missing attribute throws instead.
  bool missingFlag = true;
  XMLLoadAttribute(*m, "nothing", missingFlag);
  EXPECT_FALSE(missingFlag);
  CopiedUString<UTF8> name;
  XMLLoadAttribute(*m, "name", name);
  EXPECT_EQ(Text(name.Ref()), "a\"b");
  SharedUString<UTF8> missing;
  EXPECT_THROW(XMLLoadAttribute(*m, "nothing", missing), NoSuchAttribute);
  AutoUString<UTF8> text;
  XMLLoad(*m, "text", text);
  EXPECT_EQ(Text(text.Ref()), "<&>");
  std::string local;
  XMLLoad(*m, "local", local);
  EXPECT_EQ(local, "caf\xC3\xA9");
  FileLocation path;
  XMLLoad(*m, "path", path);
  EXPECT_EQ(Text(path.Path()), "/tmp/x y");
  TimeInterval interval;
  XMLLoad(*m, "interval", interval);
  EXPECT_EQ(interval.Microseconds(), -10);
  DateRecord date;
  XMLLoad(*m, "date", date);
  EXPECT_EQ(date, (DateRecord{5, Month::March, 2024}));
  Instant instant;
  XMLLoad(*m, "instant", instant);
  EXPECT_EQ(instant.Microseconds(), 1700000000000000ll);
}

struct DurationCase {
  char const* text;
  long long microseconds;
  // When this is set, the microseconds of the row are not looked at.
  char const* failure;  // the message, or null when the text reads
};

void PrintTo(DurationCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class XMLDuration : public testing::TestWithParam<DurationCase> {};

constexpr char kMalformed[] = "Could not convert XMLDuration to TimeInterval";
// Begins with the same words as kMalformed, so the messages must be compared whole to tell the two
// failures apart.
constexpr char kOverflow[] = "Could not convert XMLDuration to TimeInterval due to integer overflow.";

TEST_P(XMLDuration, ReadsOrFailsWithItsMessage) {
  DurationCase const& c = GetParam();
  if (c.failure == nullptr) {
    EXPECT_EQ(XMLDurationToTimeInterval(UTF8Ref(c.text)).Microseconds(), c.microseconds);
    return;
  }
  // The type of the exception does not tell the failures apart here, so the message is compared.
  // FAIL records the failure and returns when nothing was thrown.
  try {
    XMLDurationToTimeInterval(UTF8Ref(c.text));
    FAIL() << "read";
  } catch (ExceptionPL const& e) {
    EXPECT_EQ(Text(e.uwhat()), c.failure);
  }
}

// P1DT2H3M4.5S is 86400 + 7200 + 180 + 4.5 seconds, or 93784500000 microseconds. A single number
// may reach 4294967295, the 32-bit maximum; as days even that overflows the 64-bit total.
// P106751991DT4H54.775808S is exactly 2^63 microseconds, one too many for a positive value. Years
// and months are refused, hours need the T before them, and a T or a decimal point must be
// followed by digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, XMLDuration,
    testing::Values(
        DurationCase{"PT0S", 0, nullptr}, DurationCase{"P1DT2H3M4.5S", 93784500000ll, nullptr},
        DurationCase{"-PT1M", -60000000ll, nullptr}, DurationCase{"P2D", 172800000000ll, nullptr},
        DurationCase{"PT1.000001S", 1000001, nullptr},
        DurationCase{"PT4294967295S", 4294967295000000ll, nullptr},
        DurationCase{
            "PT1.1234567S", 0,
            "Could not convert XMLDuration to TimeInterval: cannot handle more than microsecond precision."},
        DurationCase{"PT4294967296S", 0, kOverflow}, DurationCase{"P4294967295D", 0, kOverflow},
        DurationCase{"P106751991DT4H54.775808S", 0, kOverflow}, DurationCase{"P1Y", 0, kMalformed},
        DurationCase{"P1D2H", 0, kMalformed}, DurationCase{"PT", 0, kMalformed},
        DurationCase{"P", 0, kMalformed}, DurationCase{"P1DT", 0, kMalformed},
        DurationCase{"PT1.S", 0, kMalformed}, DurationCase{"P1M", 0, kMalformed},
        DurationCase{"", 0, kMalformed}, DurationCase{"PT1H1H", 0, kMalformed},
        DurationCase{"PT1S2", 0, kMalformed}, DurationCase{"--PT1S", 0, kMalformed},
        DurationCase{"P1T", 0, kMalformed}, DurationCase{"PT1.5", 0, kMalformed}));

// Units that are zero are left out, except that zero itself becomes PT0S. A fraction is written
// with six digits or not at all, so 1500000 gives 1.500000.
TEST(XMLDuration, WritesTheShortestForm) {
  for (auto [microseconds, text] : std::vector<std::pair<long long, char const*>>{
           {0, "PT0S"},
           {3600000000ll, "PT1H"},
           {86400000000ll, "P1D"},
           {5400000000ll, "PT1H30M"},
           {1500000, "PT1.500000S"},
           {86401000000ll, "P1DT1S"},
           {-10, "-PT0.000010S"},
           {-9223372036854775807ll - 1, "-P106751991DT4H54.775808S"}}) {
    EXPECT_EQ(Text(TimeIntervalToXMLDuration(TimeInterval(microseconds)).Ref()), text);
  }
  // The magnitude 2^63 fits only with the minus sign, so the sign has to be taken into account
  // before the range check.
  EXPECT_EQ(XMLDurationToTimeInterval(UTF8Ref("-P106751991DT4H54.775808S")).Microseconds(),
            -9223372036854775807ll - 1);
}

// The date reader ignores text after the day but insists on two digits for it. TimeZone takes
// seconds east of UTC: five hours west of instant 0 is 19:00 on the day before.
TEST(XMLDate, WritesAndReadsDatesAndTimes) {
  EXPECT_EQ(Text(DateRecordToXMLDate(DateRecord{4, Month::March, 987}).Ref()), "0987-03-04");
  EXPECT_EQ(Text(DateRecordToXMLDate(DateRecord{31, Month::December, 12345}).Ref()), "12345-12-31");
  EXPECT_EQ(XMLDateToDateRecord(UTF8Ref("2024-03-05 and more")), (DateRecord{5, Month::March, 2024}));
  EXPECT_THROW(XMLDateToDateRecord(UTF8Ref("2024-03-5")), InvalidDateTimeString);
  EXPECT_EQ(Text(TimeOfDayToXMLTime(TimeOfDay{9, 5, 7}).Ref()), "09:05:07");
  EXPECT_EQ(Text(InstantToXMLDateTime(Instant(0), TimeZone(-5 * 3600)).Ref()), "1969-12-31T19:00:00-05:00");
  EXPECT_EQ(Text(InstantToXMLDateTime(Instant(0), TimeZone(5 * 3600 + 1800)).Ref()),
            "1970-01-01T05:30:00+05:30");
}

struct DateTimeCase {
  char const* text;
  long long microseconds;
  bool valid;
};

void PrintTo(DateTimeCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class XMLDateTime : public testing::TestWithParam<DateTimeCase> {};

TEST_P(XMLDateTime, ReadsInstants) {
  DateTimeCase const& c = GetParam();
  // Texts without a zone are read in a zone one hour east.
  if (c.valid) {
    EXPECT_EQ(XMLDateTimeToInstant(UTF8Ref(c.text), TimeZone(3600)).Microseconds(), c.microseconds);
  } else {
    EXPECT_THROW(XMLDateTimeToInstant(UTF8Ref(c.text), TimeZone(3600)), InvalidDateTimeString);
  }
}

// An offset in the text wins over the zone passed in: midnight at -02:30 is 02:30 UTC, or 9000
// seconds. Without one, 01:00 in the zone an hour east is instant 0. Digits past the sixth decimal
// are cut off, not rounded, so .12345678 gives 123456. February 29 is accepted in 2024 and refused
// in 2023, and hour 24 and second 60 are out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, XMLDateTime,
    testing::Values(
        DateTimeCase{"1970-01-01T00:00:00Z", 0, true}, DateTimeCase{"1970-01-01T01:00:00+01:00", 0, true},
        DateTimeCase{"1970-01-01T00:00:00-02:30", 9000000000ll, true},
        DateTimeCase{"1970-01-01T00:00:00.5Z", 500000, true},
        DateTimeCase{"1970-01-01T00:00:00.12345678Z", 123456, true},
        DateTimeCase{"1970-01-01T00:00:00+00:00", 0, true}, DateTimeCase{"1970-01-01T01:00:00", 0, true},
        DateTimeCase{"2024-02-29T23:59:59Z", 1709251199000000ll, true},
        DateTimeCase{"1970-13-01T00:00:00Z", 0, false}, DateTimeCase{"1970-00-01T00:00:00Z", 0, false},
        DateTimeCase{"2023-02-29T00:00:00Z", 0, false}, DateTimeCase{"1970-01-00T00:00:00Z", 0, false},
        DateTimeCase{"1970-01-01T24:00:00Z", 0, false}, DateTimeCase{"1970-01-01T00:60:00Z", 0, false},
        DateTimeCase{"1970-01-01T00:00:60Z", 0, false}, DateTimeCase{"1970-01-01Txx:00:00Z", 0, false},
        DateTimeCase{"1970-01-01", 0, false}));

TEST(XMLDateTime, RefusesANegativeYear) {
  EXPECT_THROW(XMLDateTimeToInstant(UTF8Ref("-0001-01-01T00:00:00Z")), InvalidDateTimeNegativeYear);
}

}  // namespace

}  // namespace xml_serialize_test
