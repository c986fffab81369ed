/*
 * Checks that user types and library types can be written as JSON and read back. Item and Record
 * each have one template body that lists their members; two small JSONSerialize overloads run it
 * with a JSONWriter to write and with a tree node to read, so both directions share names and
 * order. The tests compare the text written, the members read back and the exceptions for
 * documents that do not fit. Further tests cover containers and single values such as dates,
 * durations and locations.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Core/Parsing/TimeText.h"
#include "Formats/JSON/JSONSerialize.h"
#include "tests/CaseText.h"
#include "tests/UStringText.h"

namespace json_serialize_test {

namespace {

using zln_test::Text;
// Joins the overloads brought in by the using declaration, so the tests can call Text on a text of
// fixed capacity too. The size is passed along, so a zero byte would not cut the copy short.
template <std::size_t N>
std::string Text(ConstDataOfCapacity<N> const& text) {
  return std::string(text.c_str(), text.size());
}

struct Item {
  CopiedUString<UTF8> path;
  unsigned int count = 0;
};

// Target is a JSONWriter when writing and a constant node pointer when reading. Reference follows
// from it, as the same body has to accept a constant item in one case and fill an item in the
// other.
template <typename Target>
void SerializeItem(Target& target, typename JSONSerializeTraits<Target, Item>::Reference item) {
  BeginObject(target);
  // The last argument is true for the first member alone; in the written text each later member
  // has a comma before it. A member put in front has to take the true over.
  JSONMember(target, UTF8Ref("path"), item.path, true);
  JSONMember(target, UTF8Ref("count"), item.count, false);
  EndObject(target);
}
// These overloads must stand in the namespace of Item: the library's templates find them by
// argument-dependent lookup when they reach the elements of a std::vector<Item>.
void JSONSerialize(JSONWriter& writer, Item const& item) { SerializeItem(writer, item); }
void JSONSerialize(SharingPtr<JSONValue> const& node, Item& item) { SerializeItem(node, item); }

// Its members are written b first: the body's order, not the sorted order of a tree.
struct Record {
  CopiedUString<UTF8> b;
  std::vector<Item> a;
  // Null is written when there is no text, and reading tells a null apart from a missing member.
  NullOr<CopiedUString<UTF8>> note;
  bool flag = false;
};

template <typename Target>
void SerializeRecord(Target& target, typename JSONSerializeTraits<Target, Record>::Reference record) {
  BeginObject(target);
  JSONMember(target, UTF8Ref("b"), record.b, true);
  JSONMember(target, UTF8Ref("a"), record.a, false);
  JSONMember(target, UTF8Ref("note"), record.note, false);
  JSONMember(target, UTF8Ref("flag"), record.flag, false);
  EndObject(target);
}
void JSONSerialize(JSONWriter& writer, Record const& record) { SerializeRecord(writer, record); }
void JSONSerialize(SharingPtr<JSONValue> const& node, Record& record) { SerializeRecord(node, record); }

TEST(JSONSerialize, WritesMembersInTheOrderOfTheBody) {
  Record record;
  record.b = UTF8Ref("x");
  record.a.push_back(Item{UTF8Ref("/p"), 3});
  record.flag = true;
  EXPECT_EQ(Text(::JSONSerialize(record).Ref()),
            "{\"b\":\"x\",\"a\":[{\"path\":\"\\u002fp\",\"count\":3}],\"note\":null,\"flag\":true}");
  Record const back = JSONDeserialize<Record>(::JSONSerialize(record).Ref());
  EXPECT_EQ(Text(back.b.Ref()), "x");
  ASSERT_EQ(back.a.size(), 1u);
  EXPECT_EQ(Text(back.a[0].path.Ref()), "/p");
  EXPECT_EQ(back.a[0].count, 3u);
  EXPECT_TRUE(back.note.IsNull());
  EXPECT_TRUE(back.flag);
}

// What reading the document into a Record throws: the class and what it names.
std::string Failure(char const* document) {
  try {
    // Handlers are tried from the top, so the classes that name a field or an element stand before
    // the general JSONTypeMismatch.
    JSONDeserialize<Record>(UTF8Ref(document));
  } catch (JSONValueFieldTypeMismatch const& e) {
    return "field: " + Text(e.GetMessage().Ref());
  } catch (JSONArrayElementTypeMismatch const& e) {
    return "element: " + Text(e.Expected());
  } catch (JSONTypeMismatch const& e) {
    return "mismatch: " + Text(e.Expected());
  } catch (NoSuchJSONValue const& e) {
    return "missing: " + Text(e.Key());
  } catch (NumeralTooLarge const&) {
    return "too large";
  }
  return "read";
}

struct FailureCase {
  char const* document;
  char const* failure;
};

void PrintTo(FailureCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.document); }

class ReadingFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(ReadingFailures, NameTheInnermostMember) {
  EXPECT_EQ(Failure(GetParam().document), GetParam().failure);
}

// A missing b or path is an error, while a missing a, count, note or flag is not. A wrong element
// is reported under the array's key, as in [1] under a, but a failure inside an element names the
// element's own member, path. 4294967295 is the largest count; one more and -1 are both too large,
// and 7.0 is refused though its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReadingFailures,
    testing::Values(
        FailureCase{"{}", "missing: b"}, FailureCase{"[]", "mismatch: object"},
        FailureCase{
            "{\"b\":5}",
            "field: Invalid JSON: Invalid required value type, expected type: \"string\" for \"b\" key."},
        FailureCase{
            "{\"b\":\"\",\"a\":[{\"path\":\"p\"},{\"path\":1}]}",
            "field: Invalid JSON: Invalid required value type, expected type: \"string\" for \"path\" key."},
        FailureCase{
            "{\"b\":\"\",\"a\":{}}",
            "field: Invalid JSON: Invalid required value type, expected type: \"array\" for \"a\" key."},
        FailureCase{
            "{\"b\":\"\",\"a\":[1]}",
            "field: Invalid JSON: Invalid required value type, expected type: \"object\" for \"a\" key."},
        FailureCase{"{\"b\":\"\",\"a\":[{}]}", "missing: path"},
        FailureCase{"{\"b\":\"\",\"a\":[{\"path\":\"\",\"count\":4294967296}]}", "too large"},
        FailureCase{"{\"b\":\"\",\"a\":[{\"path\":\"\",\"count\":-1}]}", "too large"},
        FailureCase{"{\"b\":\"\",\"a\":[{\"path\":\"\",\"count\":4294967295}]}", "read"},
        FailureCase{
            "{\"b\":\"\",\"a\":[{\"path\":\"\",\"count\":7.0}]}",
            "field: Invalid JSON: Invalid required value type, expected type: \"number\" for \"count\" key."},
        FailureCase{
            "{\"b\":\"\",\"flag\":1}",
            "field: Invalid JSON: Invalid required value type, expected type: \"bool\" for \"flag\" key."},
        FailureCase{"{\"b\":\"\",\"note\":3}",
                    "field: Invalid JSON: Invalid required value type, expected type: \"string\" for "
                    "\"note\" key."}));

TEST(JSONSerializeInternal, LeavesAnAbsentOptionalMemberAndEmptiesANullOne) {
  Record record;
  record.note = NullOr<CopiedUString<UTF8>>(CopiedUString<UTF8>(UTF8Ref("kept")));
  // The document does not mention note, so the old text has to survive; the second document has an
  // explicit null, which clears it.
  JSONSerialize(ParseJSONToTree(UTF8Ref("{\"b\":\"\"}")), record);
  ASSERT_FALSE(record.note.IsNull());
  EXPECT_EQ(Text(record.note->Ref()), "kept");
  JSONSerialize(ParseJSONToTree(UTF8Ref("{\"b\":\"\",\"note\":null}")), record);
  EXPECT_TRUE(record.note.IsNull());
}

TEST(JSONLoadContainer, AddsAfterWhatTheContainerHolds) {
  std::vector<unsigned int> numbers = {1, 2};
  JSONLoadContainer(ParseJSONToTree(UTF8Ref("[3,4]")), numbers);
  EXPECT_EQ(numbers, (std::vector<unsigned int>{1, 2, 3, 4}));
  std::set<CopiedUString<UTF8>, JSONKeyLess> names;
  JSONLoadContainer(ParseJSONToTree(UTF8Ref("[\"b\",\"a\",\"b\"]")), names);
  // Three elements come in, but the set keeps one b.
  EXPECT_EQ(names.size(), 2u);
  std::vector<unsigned int> partial;
  EXPECT_THROW(JSONLoadContainer(ParseJSONToTree(UTF8Ref("[5,\"x\"]")), partial),
               JSONArrayElementTypeMismatch);
  // Elements are added as they are read, so the 5 read before the failure stays in the container.
  EXPECT_EQ(partial, (std::vector<unsigned int>{5}));
  EXPECT_THROW(JSONLoadContainer(ParseJSONToTree(UTF8Ref("{}")), partial), JSONArrayElementTypeMismatch);
}

// One leaf written as a document and read back.
template <typename T>
T RoundTrip(T const& value, std::string& text) {
  // The written text goes out through the parameter, so callers can check it in a statement after
  // the comparison of the values.
  text = Text(::JSONSerialize(value).Ref());
  return JSONDeserialize<T>(UTF8Ref(text));
}

TEST(JSONSerializeLeaves, ReadBackWhatTheyWrite) {
  std::string text;
  DateRecord date;
  date.year = 2024;
  date.month = Month::February;
  date.day = 29;
  EXPECT_EQ(RoundTrip(date, text), date);
  EXPECT_EQ(text, "\"2024-02-29\"");

  struct IntervalRow {
    std::int64_t microseconds;
    char const* text;
  };
  // 90061500000 microseconds are 86400 + 3600 + 60 + 1.5 seconds, hence one of each unit. The
  // largest value is 106751991 days, 4 hours and 54.775807 seconds; its zero minutes are left out.
  // A negative interval has its sign before the P.
  for (IntervalRow const& row : {IntervalRow{0, "\"PT0S\""}, IntervalRow{90061500000, "\"P1DT1H1M1.5S\""},
                                 IntervalRow{-86400000000, "\"-P1D\""}, IntervalRow{7, "\"PT0.000007S\""},
                                 IntervalRow{INT64_MAX, "\"P106751991DT4H54.775807S\""}}) {
    EXPECT_EQ(RoundTrip(TimeInterval(row.microseconds), text).Microseconds(), row.microseconds);
    EXPECT_EQ(text, row.text);
  }

  TimeOfDay time;
  time.hour = 12;
  time.minute = 34;
  time.second = 56;
  EXPECT_EQ(RoundTrip(time, text), time);
  EXPECT_EQ(RoundTrip(Instant(-5), text).Microseconds(), -5);
  // An instant is written as a plain number without quotes.
  EXPECT_EQ(text, "-5");
  EXPECT_EQ(Text(RoundTrip(FileLocation(UTF8Ref("/tmp/a b")), text).Path()), "/tmp/a b");
  EXPECT_EQ(Text(RoundTrip(URL(UTF8Ref("https://example.com/a?b=c")), text).UText()),
            "https://example.com/a?b=c");
  EXPECT_EQ(text, "\"https:\\u002f\\u002fexample.com\\u002fa?b=c\"");
  TimeObject const moment = TextToTime(UTF8Ref("Sat, 01 Jan 2000 12:34:56 +0100"));
  EXPECT_EQ(Text(TimeToText(RoundTrip(moment, text))), Text(TimeToText(moment)));
  // Three decimals are written, so 2/3 could not be read back unchanged and only the text is
  // checked.
  EXPECT_EQ(Text(::JSONSerialize(2.0L / 3).Ref()), "0.667");
}

TEST(JSONSerializeLeaves, RefuseMalformedDatesAndDurations) {
  // 2023 had no 29 February; the others lack a digit, lack the dashes or have a letter in the day.
  for (char const* bad : {"\"2023-02-29\"", "\"2024-2-29\"", "\"20240229\"", "\"2024-02-2x\""}) {
    EXPECT_THROW(JSONDeserialize<DateRecord>(UTF8Ref(bad)), NoSuchDate) << bad;
  }
  // Years and months are refused, units must come in falling order, and a fraction is accepted on
  // seconds but not on days. 999999999 days are about 8.6e19 microseconds, beyond the 9.2e18 a
  // signed 64-bit count can hold.
  for (char const* bad : {"\"P\"", "\"PT\"", "\"P1Y\"", "\"P1M\"", "\"1D\"", "\"PT1.S\"", "\"P1.5D\"",
                          "\"PT1S1M\"", "\"P1DT\"", "\"P9999999999999999DT\"", "\"P999999999D\""}) {
    EXPECT_THROW(JSONDeserialize<TimeInterval>(UTF8Ref(bad)), InvalidTime) << bad;
  }
  // A value that is not a string fails for its kind, before its content is looked at as a date.
  EXPECT_THROW(JSONDeserialize<DateRecord>(UTF8Ref("5")), JSONTypeMismatch);
}

}  // namespace

}  // namespace json_serialize_test
