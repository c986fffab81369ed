/*
 * Checks the JSON parser by the events it sends, the trees built from them and the errors it
 * throws. Table rows go through Parse, which feeds a text in pieces of a chosen size to a
 * JSONParser while an EventLog turns the events into one line; a row passes when that line is the
 * same for three piece sizes. The tests of numbers and error texts use ParseJSONToTree, which
 * returns a shared JSONValue tree or throws. The JSONValueMaker tests compare such trees with
 * trees built by hand, or drive the maker event by event. The last test reads its documents from
 * files in a test folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Formats/JSON/JSONParser.h"
#include "tests/CaseText.h"
#include "tests/Shared/Portable/Files/FileTestFolder.h"

namespace {

// The events as one line of text; the pieces of one key or string are joined, so a document
// fed in any split gives the same line.
class EventLog : public JSONReceiver {
 public:
  // Grows until a test clears it; EventLog itself does not reset it when a new document begins, so
  // two documents in a row would leave both their lines here.
  std::string log;
  void BeginDocument() override { log += "<"; }
  void EndDocument() override { log += ">"; }
  void BeginObject() override { log += "{"; }
  void EndObject() override { log += "}"; }
  void BeginArray() override { log += "["; }
  void EndArray() override { log += "]"; }
  // The space and letter in front keep neighbours apart: a key a with the value 1 logs as " k'a'
  // i1", while a string a logs as " s'a'".
  void BeginKey() override { log += " k'"; }
  void EndKey() override { log += "'"; }
  void BeginString() override { log += " s'"; }
  void EndString() override { log += "'"; }
  void Receive(UStringRef<UTF8> const& piece) override { log += AsStringView(piece); }
  void ReceiveInteger(long long value) override { log += " i" + std::to_string(value); }
  void ReceiveUnsignedInteger(unsigned long long value) override { log += " u" + std::to_string(value); }
  void ReceiveFloatingPoint(long double value) override {
    // std::to_string writes six digits after the point, so 1.5E-3 logs as 0.001500. Digits past
    // those do not show here; exact values are checked by ReadsNumbersToTheNearestDouble.
    log += " f" + std::to_string(static_cast<double>(value));
  }
  void ReceiveBool(bool value) override { log += value ? " true" : " false"; }
  void ReceiveNull() override { log += " null"; }
};

// Invalid means that InvalidJSON was thrown at some point of the feeding, be it in a piece or at
// the end of the text.
enum class Outcome { Events, Invalid };

// A std::string rather than a C string, so rows can be built by repetition, such as 512 opening
// brackets. The events of an Invalid row are not compared.
struct ParseCase {
  std::string text;
  Outcome outcome;
  std::string events;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase; without it a failing row would be shown in the library's default form.
void PrintTo(ParseCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text, 40); }

// The events, or "InvalidJSON", when the text is fed in pieces of `piece` bytes
// (0: in one piece).
std::string Parse(std::string const& text, std::size_t piece) {
  EventLog events;
  JSONParser parser;
  UTextReceiver<UTF8>& input = parser(events);
  // InvalidJSON alone is turned into a result. An exception of another class leaves Parse and
  // fails the test, even for a row that expects Invalid.
  try {
    input.Start(UTF8());
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    // For an empty text in one piece the step is 0, which cannot loop forever because 0 < 0
    // already ends the loop; the parser then sees a start and an end with nothing between.
    std::size_t const step = piece == 0 ? text.size() : piece;
    for (std::size_t i = 0; i < text.size(); i += step) {
      // The last piece may be shorter than the step: 5 bytes in steps of 2 go in as 2, 2 and 1.
      // Without the minimum it would read past the text.
      input.Receive(ConstArrayOf<unsigned char>(bytes + i, std::min(step, text.size() - i)));
    }
    // The end has to be announced, since a number at the top level such as 1 has no closing
    // character, and a cut text such as [1 shows its fault only here.
    input.ReceiveEnd();
  } catch (InvalidJSON const&) {
    return "InvalidJSON";
  }
  return events.log;
}

// One digit more than the 128 bytes a number's text may have.
std::string const kLongNumber(129, '1');

class ParserCases : public testing::TestWithParam<ParseCase> {};

// Single bytes split the text at each possible place, inside escapes, numbers and the byte order
// mark; pairs leave some of these whole and cut others, so the three-byte mark is cut after its
// second byte.
TEST_P(ParserCases, GivesTheSameEventsWholeAndByteByByte) {
  ParseCase const& c = GetParam();
  // Events sent before a failure are dropped by Parse, so an Invalid row says nothing about them.
  std::string const expected = c.outcome == Outcome::Invalid ? "InvalidJSON" : c.events;
  EXPECT_EQ(Parse(c.text, 0), expected);
  EXPECT_EQ(Parse(c.text, 1), expected);
  EXPECT_EQ(Parse(c.text, 2), expected);
}

// 9223372036854775807 is 2^63 - 1 and arrives as a signed integer; one more arrives as unsigned,
// and 2^64 is refused, as is -2^63 - 1. The escapes d83d and de00 make 0x10000 + 0x3d * 0x400 +
// 0x200 = 0x1f600, the bytes f0 9f 98 80, while half a pair is refused. Both pairs of a repeated
// key reach the receiver, which has to choose between them. 128 ones are refused for their value,
// as that length is still allowed.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParserCases,
    testing::Values(
        ParseCase{"\xEF\xBB\xBF{}", Outcome::Events, "<{}>"}, ParseCase{"\xEF\xBB", Outcome::Invalid, ""},
        ParseCase{"1", Outcome::Events, "< i1>"},
        ParseCase{"  [1, 2.5, -0, true, null]  ", Outcome::Events, "<[ i1 f2.500000 i0 true null]>"},
        ParseCase{"[1,[true,null],{}]", Outcome::Events, "<[ i1[ true null]{}]>"},
        ParseCase{"{\"a\":1,\"b\":[false]}", Outcome::Events, "<{ k'a' i1 k'b'[ false]}>"},
        ParseCase{"9223372036854775807", Outcome::Events, "< i9223372036854775807>"},
        ParseCase{"9223372036854775808", Outcome::Events, "< u9223372036854775808>"},
        ParseCase{"18446744073709551615", Outcome::Events, "< u18446744073709551615>"},
        ParseCase{"18446744073709551616", Outcome::Invalid, ""},
        ParseCase{"-9223372036854775808", Outcome::Events, "< i-9223372036854775808>"},
        ParseCase{"-9223372036854775809", Outcome::Invalid, ""},
        // An exponent right after the integer part is valid JSON.
        ParseCase{"1e5", Outcome::Events, "< f100000.000000>"},
        ParseCase{"[0E-1]", Outcome::Events, "<[ f0.000000]>"},
        ParseCase{"1.0e5", Outcome::Events, "< f100000.000000>"},
        ParseCase{"1.5E-3", Outcome::Events, "< f0.001500>"}, ParseCase{"0", Outcome::Events, "< i0>"},
        ParseCase{"01", Outcome::Invalid, ""}, ParseCase{"1.", Outcome::Invalid, ""},
        ParseCase{".5", Outcome::Invalid, ""}, ParseCase{"+1", Outcome::Invalid, ""},
        ParseCase{"-", Outcome::Invalid, ""}, ParseCase{"1e", Outcome::Invalid, ""},
        ParseCase{"\"\\ud83d\\ude00\"", Outcome::Events, "< s'\xF0\x9F\x98\x80'>"},
        ParseCase{"\"\\u00e9\\u0041\\n\\/\"", Outcome::Events,
                  "< s'\xC3\xA9"
                  "A\n/'>"},
        ParseCase{"\"\\ud83d\"", Outcome::Invalid, ""}, ParseCase{"\"\\ude00\"", Outcome::Invalid, ""},
        ParseCase{"\"\\ud83dx\"", Outcome::Invalid, ""},
        ParseCase{"\"\\ud83d\\u0041\"", Outcome::Invalid, ""}, ParseCase{"\"\\x\"", Outcome::Invalid, ""},
        ParseCase{"\"\\u12g4\"", Outcome::Invalid, ""},
        ParseCase{"\"a\tb\xFF\"", Outcome::Events, "< s'a\tb\xFF'>"},
        ParseCase{"{\"a\":1,\"a\":2}", Outcome::Events, "<{ k'a' i1 k'a' i2}>"},
        ParseCase{"[1,]", Outcome::Invalid, ""}, ParseCase{"{,}", Outcome::Invalid, ""},
        ParseCase{"[] x", Outcome::Invalid, ""}, ParseCase{"{\"a\" 1}", Outcome::Invalid, ""},
        ParseCase{"", Outcome::Invalid, ""}, ParseCase{" \n\t\r ", Outcome::Invalid, ""},
        ParseCase{"[1", Outcome::Invalid, ""}, ParseCase{"tru", Outcome::Invalid, ""},
        ParseCase{"nul1", Outcome::Invalid, ""}, ParseCase{"[1 2]", Outcome::Invalid, ""},
        ParseCase{std::string(128, '1'), Outcome::Invalid, ""}, ParseCase{kLongNumber, Outcome::Invalid, ""},
        ParseCase{std::string(512, '[') + std::string(512, ']'), Outcome::Events,
                  "<" + std::string(512, '[') + std::string(512, ']') + ">"},
        // Nesting beyond the cap is refused before it can exhaust the stack of a recursive walk,
        // though the text is well formed.
        ParseCase{std::string(513, '[') + std::string(513, ']'), Outcome::Invalid, ""}));

// Callers that read outside JSON catch InvalidJSON alone: every failure of the text must be one,
// and the ones with a cause worth telling say it.
TEST(JSONParser, NamesTheCauseOfAnOverlongOrOutOfRangeNumber) {
  struct Row {
    std::string text;
    char const* cause;
  };
  // The limit counts the number's own text, not the brackets: "0." and 127 fives are 129 bytes.
  // 1.8e308 lies just above the largest double, about 1.797e308. An unclosed array has no special
  // cause and gives the bare name.
  for (Row const& row : {Row{kLongNumber, "InvalidJSON: a number's text is longer than 128 bytes"},
                         Row{"[0." + std::string(127, '5') + "]", "InvalidJSON: a number's text is longer than 128 bytes"},
                         Row{"1.8e308", "InvalidJSON: a number is beyond the range of double precision"},
                         Row{"[-1e400]", "InvalidJSON: a number is beyond the range of double precision"},
                         Row{"1e+400", "InvalidJSON: a number is beyond the range of double precision"},
                         Row{"[1, 2", "InvalidJSON"}}) {
    try {
      ParseJSONToTree(UTF8Ref(row.text.c_str()));
      // Without this a text that is read without an exception would pass the row unnoticed.
      ADD_FAILURE() << row.text << " was read";
    } catch (InvalidJSON const& failure) {
      EXPECT_STREQ(failure.what(), row.cause) << row.text;
      EXPECT_EQ(AsStringView(failure.uwhat()), row.cause) << row.text;
    }
  }
}

// A number with a fraction or an exponent is held as a JSONFloat. Anything else is asked for as a
// JSONInteger, and Get throws JSONTypeMismatch if it is another kind, an unsigned integer
// included.
double ParsedDouble(JSONValue const& value) {
  if (auto const* f = dynamic_cast<JSONFloat const*>(&value)) return static_cast<double>(f->Value());
  return static_cast<double>(JSONValueGet::Get<JSONInteger>(value).Value());
}

// Decimal text reads as the double nearest to it; below the smallest double that is a zero of the
// number's sign.
TEST(JSONParser, ReadsNumbersToTheNearestDouble) {
  struct Row {
    char const* text;
    double value;
  };
  // The comparison is exact, so an error in the last bit fails. 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and goes to the even one, 2^53. 2e-324 is less than half of the
  // smallest double, about 4.94e-324, and becomes 0, while 2.2250738585072011e-308 lies just below
  // the normal range and must keep its reduced precision.
  for (Row const& row : {Row{"1.7976931348623157e308", 1.7976931348623157e308}, Row{"1e-300", 1e-300},
                         Row{"4.9406564584124654e-324", 4.9406564584124654e-324}, Row{"2e-324", 0.0},
                         Row{"0.1", 0.1}, Row{"-2.5E-3", -2.5e-3}, Row{"1.0e5", 1e5},
                         Row{"9007199254740993.0", 9007199254740992.0},
                         Row{"0.30000000000000004", 0.30000000000000004},
                         Row{"123456789012345.67", 123456789012345.67}, Row{"2.2250738585072011e-308", 2.2250738585072011e-308}}) {
    SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(row.text));
    EXPECT_EQ(ParsedDouble(*root), row.value) << row.text;
  }
  double const negativeZero = ParsedDouble(*ParseJSONToTree(UTF8Ref("-2e-324")));
  EXPECT_EQ(negativeZero, 0.0);
  // -0.0 compares equal to 0.0, so the sign has to be asked for separately.
  EXPECT_TRUE(std::signbit(negativeZero));
}

// One parser reads both texts. The first stops with an array, an object and a key still open, and
// Start has to discard all three, or the second text would be read as a continuation.
TEST(JSONParser, CanBeStartedAgainAfterAFailure) {
  EventLog events;
  JSONParser parser;
  auto const feed = [&](char const* text) {
    parser(events).Start(UTF8());
    parser.Receive(
        ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>(text), std::strlen(text)));
    parser.ReceiveEnd();
  };
  EXPECT_THROW(feed("[{\"a\":"), InvalidJSON);
  // The receiver still holds the events of the broken text, which would otherwise stand in front
  // of the expected line.
  events.log.clear();
  feed("[2]");
  EXPECT_EQ(events.log, "<[ i2]>");
}

TEST(JSONValueMaker, BuildsTheTreeTheLastDuplicateWinning) {
  // The root stays in a variable because the references taken below point into its tree.
  SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref("{\"a\":1,\"b\":[\"x\",null],\"a\":2}"));
  JSONObject const& object = JSONValueGet::Get<JSONObject>(*root);
  ASSERT_EQ(object.Count(), 2u);
  EXPECT_EQ(JSONValueGet::Get<JSONInteger>(*object.Find(UTF8Ref("a"))).Value(), 2);
  JSONArray const& array = JSONValueGet::Get<JSONArray>(*object.Find(UTF8Ref("b")));
  ASSERT_EQ(array.Count(), 2u);
  EXPECT_TRUE(AsStringView(JSONValueGet::Get<JSONString>(*array[0]).Text()) == "x");
  EXPECT_TRUE(array[1]->IsNull());
}

// Each object takes its own pairs when it ends, whatever is nested in it and however many there
// are; sorted, the last duplicate winning, as if added one by one.
TEST(JSONValueMaker, GivesEachObjectItsOwnPairs) {
  std::string text =
      "{\"b\":{\"y\":1,\"x\":{\"q\":[{\"n\":1,\"m\":2}],\"p\":{}},\"y\":3},\"a\":[{\"k\":1},{}]";
  SharingPtr<JSONValue> const expected = MakeSharing<JSONObject>();
  // Counts down from 40, so k0 to k10 come twice: k10 gets 40 and later 10. The 41 pairs leave 30
  // keys, and the key with number n ends with the value n.
  for (int i = 40; i >= 0; --i) {
    std::string const key = "k" + std::to_string(i % 30);
    text += ",\"" + key + "\":" + std::to_string(i);
    expected->AddPair(UTF8Ref(key), MakeSharing<JSONInteger>(i));
  }
  text += "}";
  SharingPtr<JSONValue> const inner = MakeSharing<JSONObject>();
  inner->AddPair(UTF8Ref("n"), MakeSharing<JSONInteger>(1));
  inner->AddPair(UTF8Ref("m"), MakeSharing<JSONInteger>(2));
  SharingPtr<JSONValue> const list = MakeSharing<JSONArray>();
  list->AddValue(inner);
  SharingPtr<JSONValue> const x = MakeSharing<JSONObject>();
  x->AddPair(UTF8Ref("q"), list);
  x->AddPair(UTF8Ref("p"), MakeSharing<JSONObject>());
  SharingPtr<JSONValue> const b = MakeSharing<JSONObject>();
  // The key y is added before and after x, as in the text, so 3 has to replace 1 although another
  // pair came between.
  b->AddPair(UTF8Ref("y"), MakeSharing<JSONInteger>(1));
  b->AddPair(UTF8Ref("x"), x);
  b->AddPair(UTF8Ref("y"), MakeSharing<JSONInteger>(3));
  SharingPtr<JSONValue> const k = MakeSharing<JSONObject>();
  k->AddPair(UTF8Ref("k"), MakeSharing<JSONInteger>(1));
  SharingPtr<JSONValue> const a = MakeSharing<JSONArray>();
  a->AddValue(k);
  a->AddValue(MakeSharing<JSONObject>());
  // Added last though first in the text: an object sorts its pairs, so the order between different
  // keys does not affect the comparison.
  expected->AddPair(UTF8Ref("b"), b);
  expected->AddPair(UTF8Ref("a"), a);
  EXPECT_TRUE(ParseJSONToTree(UTF8Ref(text)) == expected);
}

// Keys repeated well past the point where an open object's pairs are first rid of duplicates,
// among keys met once and an object nested with its own repeats: the last value of each wins.
TEST(JSONValueMaker, KeepsTheLastOfManyRepeatedKeys) {
  std::string text = "{";
  SharingPtr<JSONValue> const expected = MakeSharing<JSONObject>();
  SharingPtr<JSONValue> const nested = MakeSharing<JSONObject>();
  nested->AddPair(UTF8Ref("z"), MakeSharing<JSONInteger>(2));
  for (int i = 0; i < 5000; ++i) {
    // Each run of repeated keys ends for good, so a wrong value kept at some point would stay.
    std::string const key =
        i % 7 == 0 ? "once" + std::to_string(i) : "k" + std::to_string(i / 1500 * 10 + i % 5);
    if (i != 0) text += ",";
    text += "\"" + key + "\":";
    // This falls on the key k10, as 2500 / 1500 * 10 + 2500 % 5 is 10. Later numbers replace the
    // object in turn, the last being 2995, so an early value that outlived its run would show.
    if (i == 2500) {
      text += "{\"z\":1,\"z\":2}";
      expected->AddPair(UTF8Ref(key), nested);
    } else {
      text += std::to_string(i);
      expected->AddPair(UTF8Ref(key), MakeSharing<JSONInteger>(i));
    }
  }
  text += "}";
  SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(text));
  // i / 1500 takes the values 0 to 3 and i % 5 the values 0 to 4, which makes 4 * 5 = 20 repeated
  // keys. The multiples of 7 from 0 to 4998 make 715 keys met once.
  EXPECT_EQ(JSONValueGet::Get<JSONObject>(*root).Count(), 20u + 715u);
  EXPECT_TRUE(root == expected);
}

// Before its end an object answers with the pairs it has so far.
TEST(JSONValueMaker, AnswersWithAnOpenObjectsPairsSoFar) {
  JSONValueMaker maker;
  auto const key = [&](char const* text) {
    maker.BeginKey();
    maker.Receive(UTF8Ref(text));
    maker.EndKey();
  };
  maker.BeginObject();
  EXPECT_EQ(JSONValueGet::Get<JSONObject>(*maker.Result()).Count(), 0u);
  key("b");
  maker.ReceiveInteger(1);
  key("a");
  maker.BeginObject();
  key("c");
  maker.ReceiveBool(true);
  // With two objects open the result is the inner one, which holds c and not yet anything of the
  // outer.
  SharingPtr<JSONValue> const inner = maker.Result();
  JSONObject const& open = JSONValueGet::Get<JSONObject>(*inner);
  ASSERT_EQ(open.Count(), 1u);
  EXPECT_TRUE(AsStringView(open.GetPairs()[0].first.Ref()) == "c");
  maker.EndObject();
  key("b");
  maker.ReceiveInteger(2);
  // Taken while the outer object is open but after b was given again, so it must already show 2
  // for b and equal the finished object.
  SharingPtr<JSONValue> const sofar = maker.Result();
  maker.EndObject();
  SharingPtr<JSONValue> const done = maker.Result();
  EXPECT_TRUE(sofar == done);
  JSONObject const& object = JSONValueGet::Get<JSONObject>(*done);
  ASSERT_EQ(object.Count(), 2u);
  // The pairs come out sorted, a before b, though b was given first.
  EXPECT_TRUE(AsStringView(object.GetPairs()[0].first.Ref()) == "a");
  EXPECT_EQ(JSONValueGet::Get<JSONObject>(*object.GetPairs()[0].second).Count(), 1u);
  EXPECT_EQ(JSONValueGet::Get<JSONInteger>(*object.Find(UTF8Ref("b"))).Value(), 2);
}

TEST(JSONValueMaker, HasNoResultBeforeAValue) {
  JSONValueMaker maker;
  EXPECT_THROW(maker.Result(), NoJSONValue);
}

TEST(JSONValueMaker, RefusesAValueForAnObjectWithoutAKey) {
  JSONValueMaker maker;
  maker.BeginObject();
  // The object is open but no key is waiting, so the value has no place to go; it is refused with
  // the same class as asking for a result too early.
  EXPECT_THROW(maker.ReceiveNull(), NoJSONValue);
}

}  // namespace

namespace {

class ParseJSONFile : public zln_test::FileTestFolder {};

TEST_F(ParseJSONFile, ReadsTheWholeFileAndPassesFileFailuresOn) {
  // The file has a byte order mark and blanks around the document, all of which must leave no
  // trace in the tree.
  FileLocation const file = MakeFile("doc.json", "\xEF\xBB\xBF {\"a\": [1, \"b\"]} \n");
  SharingPtr<JSONValue> const root = ParseJSONToTree(file);
  EXPECT_TRUE(root == ParseJSONToTree(UTF8Ref("{\"a\":[1,\"b\"]}")));
  // A file that cannot be read is reported with the file layer's exception, while a file with
  // broken text gives InvalidJSON as a string would.
  EXPECT_THROW(ParseJSONToTree(Location("missing.json")), DebuggableException);
  EXPECT_THROW(ParseJSONToTree(MakeFile("bad.json", "{\"a\":")), InvalidJSON);
}

}  // namespace
