#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>

#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONWriter.h"
#include "tests/CaseText.h"

namespace json_writer_test {

namespace {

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
  for (Row const& row : {Row{".5", "0.5"}, Row{"-.5", "-0.5"}, Row{"1.25", "1.25"}, Row{"1e+30", "1e+30"},
                         Row{"NaN", "NaN"}, Row{"3", "3"}}) {
    EXPECT_EQ(Written([&](JSONWriter& w) { w.WriteFloatingPoint(FloatingPointText(UTF8Ref(row.in))); }),
              row.out);
  }
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteFloatingPoint(0.25L); }), "0.25");
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteFloatingPoint(2.0L / 3, 0.001L); }), "0.667");
}

// Numbers the parser accepts must come out as JSON again, whatever their size.
TEST(JSONWriter, WritesEveryFloatAsJSON) {
  EXPECT_EQ(Text(RecodeJSON(UTF8Ref("[1e400,-1e400]"))), "[null,null]");
  EXPECT_EQ(
      Written([](JSONWriter& w) { w.WriteFloatingPoint(std::numeric_limits<long double>::quiet_NaN()); }),
      "null");
  for (char const* big : {"[1.5e20]", "[-1e16]", "[1.25e300]"}) {
    SharingPtr<JSONValue> const tree = ParseJSONToTree(UTF8Ref(big));
    EXPECT_TRUE(ParseJSONToTree(RecodeJSON(UTF8Ref(big)).Ref()) == tree) << big;
    EXPECT_TRUE(ParseJSONToTree(JSONSerialize(tree).Ref()) == tree) << big;
  }
}

TEST(JSONWriter, EscapesAStringSentInPieces) {
  EXPECT_EQ(Written([](JSONWriter& w) {
              UTextReceiver<UTF8>& string = w.StartString();
              string.Receive(ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>("ab"), 2));
              string.Receive(ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>("\""), 1));
              w.EndString();
            }),
            "\"ab\\\"\"");
}

TEST(EscapeJSON, EscapesTheControlAndQuotingBytes) {
  EXPECT_EQ(Text(EscapeJSON(UTF8Ref("\t\"'/\\\x01"))), "\\t\\\"\\u0027\\u002f\\\\\\u0001");
  EXPECT_EQ(Text(EscapeJSON(UTF8Ref("\b\f\n\r\x7F\x1F"))), "\\b\\f\\n\\r\\u007f\\u001f");
  EXPECT_EQ(Text(EscapeJavascriptString(UTF8Ref("caf\xC3\xA9 \xFF"))), "caf\xC3\xA9 \xFF");
  EXPECT_EQ(Text(EscapeJSON(UStringRef<UTF8>())), "");
  EXPECT_EQ(Written([](JSONWriter& w) { w.WriteString(UTF8Ref("a\tb")); }), "\"a\\tb\"");
}

TEST(RecodeJSON, KeepsDocumentOrderWhereTheTreeWriterSorts) {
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
