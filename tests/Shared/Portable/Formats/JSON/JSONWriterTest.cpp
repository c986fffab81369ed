/*
 * Pins down the text the JSON writer produces, byte for byte, and checks that this text reads back
 * as the same values. Most tests run a short script of writer calls through Written and compare
 * the result with a literal. Others send a document through ParseJSONToTree, JSONSerialize or
 * RecodeJSON, which shows where the route through a tree differs from direct recoding. The round
 * trips compare both values and text, so a change in number formatting or escaping shows up here
 * even when the output is still valid JSON.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONWriter.h"
#include "tests/CaseText.h"

namespace json_writer_test {

namespace {

// The body runs between BeginDocument and EndDocument, so it holds nothing but the calls under
// test. The result is copied into a std::string because the builder ends with this function.
std::string Written(std::function<void(JSONWriter&)> const& body) {
  UStringBuilder<UTF8> builder;
  JSONWriter writer(builder);
  writer.BeginDocument();
  body(writer);
  writer.EndDocument();
  return std::string(AsStringView(builder.Ref()));
}

std::string Text(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

TEST(JSONWriter, WritesCompactNestedContainers) {
  EXPECT_EQ(Written([](JSONWriter& w) {
              w.BeginArray();
              w.WriteInteger(1);
              w.BeginArray();
              w.WriteBool(true);
              w.WriteNull();
              w.EndArray();
              w.BeginObject();
              w.EndObject();
              w.EndArray();
            }),
            "[1,[true,null],{}]");
  // AddKey supplies the colon, and the comma before a second member, so the calls pass neither.
  EXPECT_EQ(Written([](JSONWriter& w) {
              w.BeginObject();
              w.AddKey(UTF8Ref("a"));
              w.WriteInteger(1);
              w.AddKey(UTF8Ref("b"));
              w.WriteBool(false);
              w.EndObject();
            }),
            "{\"a\":1,\"b\":false}");
}

TEST(JSONWriter, WritesScalars) {
  // Values written side by side outside a container are separated by commas too. The first two are
  // the largest unsigned and the smallest signed 64-bit integers, which must not pass through a
  // double. An empty NullOr becomes null, and the raw string goes out without quotes or escapes
  // but still gets its comma.
  EXPECT_EQ(Written([](JSONWriter& w) {
              w.WriteUnsignedInteger(18446744073709551615ULL);
              w.WriteInteger(LLONG_MIN);
              w.WriteIntegerOrNull(NullOr<unsigned int>(7u));
              w.WriteIntegerOrNull(NullOr<unsigned int>());
              w.WriteRawString(UTF8Ref("{}"));
            }),
            "18446744073709551615,-9223372036854775808,7,null,{}");
  EXPECT_EQ(Written([](JSONWriter& w) {
              w.WriteInteger(1);
              w.WriteInteger(2);
            }),
            "1,2");
}

TEST(JSONWriter, SuppliesTheZeroBeforeAPoint) {
  struct Row {
    char const* in;
    char const* out;
  };
  // A zero goes in where a point has no digit before it, behind the sign if there is one: "-.5"
  // becomes "-0.5". Other text passes unchanged, even "NaN", which is not JSON.
  for (Row const& row : {Row{".5", "0.5"}, Row{"-.5", "-0.5"}, Row{"1.25", "1.25"}, Row{"1e+30", "1e+30"},
                         Row{"NaN", "NaN"}, Row{"3", "3"}}) {
    EXPECT_EQ(Written([&](JSONWriter& w) { w.WriteFloatingPoint(FloatingPointText(UTF8Ref(row.in))); }),
              row.out);
  }
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteFloatingPoint(0.25L); }), "0.25");
  // The second argument is the step to round to: two thirds to the nearest 0.001 is 0.667.
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteFloatingPoint(2.0L / 3, 0.001L); }), "0.667");
}

// Numbers the parser accepts must come out as JSON again, whatever their size.
TEST(JSONWriter, WritesEveryFloatAsJSON) {
  // A number beyond the doubles is refused rather than read as infinity.
  EXPECT_THROW(RecodeJSON(UTF8Ref("[1e400]")), InvalidJSON);
  EXPECT_THROW(RecodeJSON(UTF8Ref("[-1e400]")), InvalidJSON);
  // JSON has no notation for infinity or NaN, so both are written as null and the document stays
  // readable.
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteFloatingPoint(std::numeric_limits<long double>::infinity()); }),
            "null");
  EXPECT_EQ(
      Written([](JSONWriter& w) { w.WriteFloatingPoint(std::numeric_limits<long double>::quiet_NaN()); }),
      "null");
  // Trees are compared instead of text because the spelling may change on the way: an exponent
  // such as e20 is written as e+20.
  for (char const* big : {"[1.5e20]", "[-1e16]", "[1.25e300]"}) {
    SharingPtr<JSONValue> const tree = ParseJSONToTree(UTF8Ref(big));
    EXPECT_TRUE(ParseJSONToTree(RecodeJSON(UTF8Ref(big)).Ref()) == tree) << big;
    EXPECT_TRUE(ParseJSONToTree(JSONSerialize(tree).Ref()) == tree) << big;
  }
}

// Plain decimals where the fifteen-digit text is plain, an exponent without leading zeros after a
// mantissa with a point elsewhere, and in both the fewest digits that read back as the same double.
TEST(JSONWriter, WritesTheShortestTextThatReadsBackEqual) {
  struct Row {
    double value;
    char const* text;
  };
  // The rows sit on both sides of each border. 999999999999999.9 has fifteen digits before the
  // point and stays plain, while 1e15 needs sixteen and turns into 1.0e+15; 1e-15 stays plain and
  // 9.9e-16 does not. Negative zero loses its sign. 5e-324 and 1.7976931348623157e308 are the
  // smallest and largest positive doubles.
  for (Row const& row :
       {Row{0.1, "0.1"}, Row{100.0, "100"}, Row{-0.25, "-0.25"}, Row{0.0, "0"}, Row{-0.0, "0"},
        Row{0.30000000000000004, "0.30000000000000004"}, Row{1e-7, "0.0000001"}, Row{1e-15, "0.000000000000001"},
        Row{9.9e-16, "9.9e-16"}, Row{999999999999999.9, "999999999999999.9"}, Row{1e15, "1.0e+15"},
        Row{-1.5e30, "-1.5e+30"}, Row{1e22, "1.0e+22"}, Row{1e-300, "1.0e-300"}, Row{5e-324, "5.0e-324"},
        Row{1.7976931348623157e308, "1.7976931348623157e+308"}, Row{2.5e-20, "2.5e-20"}, Row{1.25e100, "1.25e+100"}}) {
    EXPECT_EQ(Written([&](JSONWriter& w) { w.WriteFloatingPoint(static_cast<long double>(row.value)); }), row.text)
        << row.text;
  }
  EXPECT_EQ(Text(RecodeJSON(UTF8Ref("[1.7976931348623157e308, 1e-300, 0.1]"))),
            "[1.7976931348623157e+308,1.0e-300,0.1]");
}

// A double without a fraction can be written without a point, as 100.0 becomes "100", so the
// parsed value may be an integer instead of a float.
double AsDouble(JSONValue const& value) {
  if (auto const* f = dynamic_cast<JSONFloat const*>(&value)) return static_cast<double>(f->Value());
  return static_cast<double>(JSONValueGet::Get<JSONInteger>(value).Value());
}

// Text to value to text to value, for doubles of every exponent (random bits) and for ordinary
// magnitudes, all in one document: every value and every text comes back the same.
TEST(JSONWriter, RandomDoublesSurviveARoundTripExactly) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(61);
  std::uniform_real_distribution<double> ordinary(-1e6, 1e6);
  std::vector<double> values;
  // Even places take random bits and odd places ordinary numbers. A rejected value leaves the size
  // as it was, so the same place is tried again with new bits.
  while (values.size() < 100000) {
    double value;
    if (values.size() % 2 == 0) {
      std::uint64_t const bits = random();
      // Copying the bits spreads the values over the whole range of exponents, where a numeric
      // conversion of the integer would give large whole numbers. Infinities and NaNs are skipped
      // because they would be written as null.
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    } else {
      // Dividing by a power of two from 1 to 2^39 adds small magnitudes with many digits after the
      // point.
      value = ordinary(random) / double(std::uint64_t(1) << (random() % 40));
    }
    values.push_back(value);
  }
  std::string const text = Written([&](JSONWriter& w) {
    w.BeginArray();
    for (double value : values) w.WriteFloatingPoint(static_cast<long double>(value));
    w.EndArray();
  });
  SharingPtr<JSONValue> const tree = ParseJSONToTree(UTF8Ref(text.c_str()));
  JSONArray const& array = JSONValueGet::Get<JSONArray>(*tree);
  // The loop below indexes the array by the positions in values, so a different count has to stop
  // the test here.
  ASSERT_EQ(array.Count(), values.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each mismatch is counted, but the first five alone are printed. Zero and negative zero
    // compare equal, so a lost sign is not a mismatch.
    if (AsDouble(*array[i]) != values[i] && ++wrong <= 5) ADD_FAILURE() << values[i] << " came back different";
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(Text(RecodeJSON(UTF8Ref(text.c_str()))), text);
}

TEST(JSONWriter, EscapesAStringSentInPieces) {
  EXPECT_EQ(Written([](JSONWriter& w) {
              // The pieces go to the receiver that StartString returns, and EndString adds the
              // closing quote. The quote sent as a piece of its own must come out escaped, not end
              // the string.
              UTextReceiver<UTF8>& string = w.StartString();
              string.Receive(ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>("ab"), 2));
              string.Receive(ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>("\""), 1));
              w.EndString();
            }),
            "\"ab\\\"\"");
}

// A receiver that is a string builder only by derivation, so the writer goes through Receive.
class DerivedBuilder : public UStringBuilder<UTF8> {};

// Into a string builder the writer puts its bytes straight into the builder's storage, into any
// other receiver through Receive: the same bytes either way, also where a piece or a string does
// not fit in the room left and the builder grows, and around a string sent in pieces.
TEST(JSONWriter, WritesTheSameIntoABuilderAsThroughReceive) {
  std::mt19937 random(11);
  std::vector<std::string> strings;
  // The step grows with the length: 0, 1, 2 and so on to 8, then 10, 12, 14, 16, 19, up to just
  // below 150.
  for (std::size_t length = 0; length < 150; length += 1 + length / 8) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // About a quarter of the bytes are random ASCII, a quarter come from seven that need
      // escaping, and the rest are plain letters, so plain runs and escapes alternate at irregular
      // places.
      unsigned const pick = random() % 4;
      text += pick == 0   ? char(random() % 0x80)
              : pick == 1 ? "\"'/\\\x7F\x01\n"[random() % 7]
                          : char('a' + i % 26);
    }
    strings.push_back(text);
    // A plain run as long as the text itself moves its escapes further along.
    strings.push_back(std::string(length, 'p') + text);
  }
  // Both builders come in as the base type, so the calls are identical and the object's real type
  // is the one difference.
  auto const write = [&](UStringBuilder<UTF8>& builder) {
    JSONWriter writer(builder);
    writer.BeginDocument();
    writer.BeginObject();
    for (std::string const& text : strings) {
      writer.AddKey(UTF8Ref(text));
      writer.BeginArray();
      writer.WriteString(UTF8Ref(text));
      // The size is made signed before the subtraction, which would otherwise wrap around for
      // texts shorter than 70 bytes.
      writer.WriteInteger(static_cast<long long>(text.size()) - 70);
      UTextReceiver<UTF8>& pieces = writer.StartString();
      pieces.Receive(
          ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>(text.data()), text.size()));
      pieces.Receive(ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>("\"/"), 2));
      writer.EndString();
      writer.WriteFloatingPoint(static_cast<long double>(text.size()) / 8);
      writer.WriteRawString(UTF8Ref("{}"));
      writer.EndArray();
    }
    writer.EndObject();
    writer.EndDocument();
    return std::string(AsStringView(builder.Ref()));
  };
  // Different hints shift the places where the room runs out.
  for (std::uint64_t hint : {0u, 100u, 1000u, 100000u}) {
    UStringBuilder<UTF8> direct(hint);
    DerivedBuilder through;
    through.SetSizeHint(hint);
    std::string const expected = write(through);
    EXPECT_EQ(write(direct), expected) << hint;
    // Guards against both routes being wrong alike: the last piece sent, a quote and a slash, must
    // appear in escaped form.
    EXPECT_NE(expected.find("\\\"\\u002f\""), std::string::npos);
  }
}

TEST(EscapeJSON, EscapesTheControlAndQuotingBytes) {
  // The apostrophe, the slash and 0x7F are escaped as well, though JSON allows them bare. Bytes
  // without a short form such as \t get four lower-case hex digits.
  EXPECT_EQ(Text(EscapeJSON(UTF8Ref("\t\"'/\\\x01"))), "\\t\\\"\\u0027\\u002f\\\\\\u0001");
  EXPECT_EQ(Text(EscapeJSON(UTF8Ref("\b\f\n\r\x7F\x1F"))), "\\b\\f\\n\\r\\u007f\\u001f");
  // Bytes beyond ASCII pass through unchanged, even 0xFF, which is never valid in UTF-8.
  EXPECT_EQ(Text(EscapeJavascriptString(UTF8Ref("caf\xC3\xA9 \xFF"))), "caf\xC3\xA9 \xFF");
  EXPECT_EQ(Text(EscapeJSON(UStringRef<UTF8>())), "");
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteString(UTF8Ref("a\tb")); }), "\"a\\tb\"");
}

TEST(RecodeJSON, KeepsDocumentOrderWhereTheTreeWriterSorts) {
  // The key z appears twice. Recoding keeps both members in their places, while the tree keeps
  // one, with the later value true, and writes its keys sorted. The tree route also writes 2.5 as
  // 2.500.
  char const* const document = " { \"z\" : 1 , \"a\" : [ \"x\\/y\" , 2.5 , null ] , \"z\" : true } ";
  EXPECT_EQ(Text(RecodeJSON(UTF8Ref(document))), "{\"z\":1,\"a\":[\"x\\u002fy\",2.5,null],\"z\":true}");
  EXPECT_EQ(Text(JSONSerialize(ParseJSONToTree(UTF8Ref(document)))),
            "{\"a\":[\"x\\u002fy\",2.500,null],\"z\":true}");
  EXPECT_THROW(RecodeJSON(UTF8Ref("[1,]")), InvalidJSON);
}

TEST(JSONSerializeTree, WritesEveryKindFloatsToAThousandth) {
  char const* const document = "[\"s\",-3,18446744073709551615,0.12345,false,null,{\"b\":{},\"a\":[]}]";
  EXPECT_EQ(Text(JSONSerialize(ParseJSONToTree(UTF8Ref(document)))),
            "[\"s\",-3,18446744073709551615,0.123,false,null,{\"a\":[],\"b\":{}}]");
}

}  // namespace

}  // namespace json_writer_test
