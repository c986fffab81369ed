/*
 * Feeds XML property lists to the reader and checks the values, or the faults, that come out.
 * Sound documents are parsed and written back by the writer, and the text between the plist tags
 * is compared, so a row depends on both directions. Broken documents are judged by a fragment of
 * the thrown message. Further tests cover the nesting limit, a full round trip, the readers that
 * demand one kind, and values the writer refuses. Tests share only small helpers and no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/CFValues.h"
#include "Platform/PropertyListXML.h"
#include "tests/CaseText.h"

namespace {

AutoCFData DataOf(std::string const& text) { return MakeCFData(ConstData(std::string_view(text))); }

// The temporary data object lives until the full expression ends, so it is there for the whole
// parse.
AutoCFPropertyList Parse(std::string const& text) {
  return CreatePropertyListFromXML(DataOf(text), kCFPropertyListImmutable);
}

// The value is pasted in without escaping, so a row can hand over markup, broken or not, exactly
// as it stands.
std::string Wrapped(std::string const& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + value + "</plist>";
}

struct ReadCase {
  std::string document;
  // The value written back, as a compact check of what was read.
  std::string written;
};

// GoogleTest finds this by the parameter's type and uses it to show a case. Without it the struct
// would be printed as raw bytes.
void PrintTo(ReadCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.document); }

class PropertyListRead : public ::testing::TestWithParam<ReadCase> {};

// The writer's text for one value, without the document around it.
std::string Body(CFTypeRef value) {
  // The head ends with its newline, so the cut starts at the value's own first line and runs up to
  // the last closing plist tag.
  std::string const text = MakePropertyListXMLText(value);
  std::string const head = "<plist version=\"1.0\">\n";
  auto const start = text.find(head) + head.size();
  return text.substr(start, text.rfind("</plist>") - start);
}

TEST_P(PropertyListRead, ReadsTheValue) {
  ReadCase const& c = GetParam();
  // Different spellings of a value must come out in the writer's single form: 0x1F becomes 31,
  // +2.5e3 becomes 2500, and a false element with a separate end tag becomes the short form.
  EXPECT_EQ(Body(Parse(c.document)), c.written);
}

// Some rows have a subtle point. The CDATA text keeps its trailing space and joins the x after it,
// while the comment vanishes. The base64 lines aGVs and bG8= are joined across their whitespace.
// 0x8000000000000000 is 2^63, one above the signed range, and must not turn negative. Keys sort by
// byte value, so the empty key comes first, then Z (5A), a (61) and the key that starts with C3;
// for the repeated Z the value 2 stays.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertyListRead,
    ::testing::Values(ReadCase{Wrapped("<string>a &amp; b &lt;c&gt; &#233;&#x1F600;</string>"),
                               "<string>a &amp; b &lt;c&gt; \xC3\xA9\xF0\x9F\x98\x80</string>\n"},
                      ReadCase{"<string><![CDATA[<raw> & ]]>x<!-- note --></string>",
                               "<string>&lt;raw&gt; &amp; x</string>\n"},
                      ReadCase{"\xEF\xBB\xBF<!DOCTYPE plist [<!ENTITY e \"boom\">]><plist><string/></plist>",
                               "<string></string>\n"},
                      ReadCase{Wrapped("<integer> -9223372036854775808 </integer>"),
                               "<integer>-9223372036854775808</integer>\n"},
                      ReadCase{Wrapped("<integer>0x1F</integer>"), "<integer>31</integer>\n"},
                      // Unsigned values above the signed range are numbers of the list too.
                      ReadCase{Wrapped("<integer>18446744073709551615</integer>"),
                               "<integer>18446744073709551615</integer>\n"},
                      ReadCase{Wrapped("<integer>0x8000000000000000</integer>"),
                               "<integer>9223372036854775808</integer>\n"},
                      ReadCase{Wrapped("<integer>+9223372036854775807</integer>"),
                               "<integer>9223372036854775807</integer>\n"},
                      ReadCase{Wrapped("<real>+2.5e3</real>"), "<real>2500</real>\n"},
                      ReadCase{Wrapped("<real>-infinity</real>"), "<real>-infinity</real>\n"},
                      ReadCase{Wrapped("<date>2001-01-01T00:00:00Z</date>"),
                               "<date>2001-01-01T00:00:00Z</date>\n"},
                      ReadCase{Wrapped("<date>2024-02-29T23:59:59.5Z</date>"),
                               "<date>2024-02-29T23:59:59.500000Z</date>\n"},
                      ReadCase{Wrapped("<data>\n  aGVs\n  bG8=\n</data>"), "<data>aGVsbG8=</data>\n"},
                      ReadCase{Wrapped("<array><true/><false></false><array/><dict/></array>"),
                               "<array>\n\t<true/>\n\t<false/>\n\t<array/>\n\t<dict/>\n</array>\n"},
                      ReadCase{Wrapped("<dict><key>b</key><integer>1</integer><key>a</key><string>x</string>"
                                       "<key>b</key><integer>2</integer></dict>"),
                               "<dict>\n\t<key>a</key>\n\t<string>x</string>\n\t<key>b</key>\n\t<integer>2</"
                               "integer>\n</dict>\n"},
                      // Keys by their bytes, equal keys apart: the later stays.
                      ReadCase{Wrapped("<dict><key>\xC3\xA9</key><true/><key>Z</key><integer>1</integer><key>a</key>"
                                       "<dict/><key>Z</key><integer>2</integer><key></key><false/></dict>"),
                               "<dict>\n\t<key></key>\n\t<false/>\n\t<key>Z</key>\n\t<integer>2</integer>\n\t"
                               "<key>a</key>\n\t<dict/>\n\t<key>\xC3\xA9</key>\n\t<true/>\n</dict>\n"}));

struct FaultCase {
  std::string document;
  // Only a part of the message, chosen to identify the fault; the full text may say more, such as
  // the line.
  std::string cause;
};

void PrintTo(FaultCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.document); }

class PropertyListFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PropertyListFault, IsReportedWithItsCause) {
  FaultCase const& c = GetParam();
  try {
    Parse(c.document);
    // Reached only if the parse succeeds. It records the failure and returns without throwing, so
    // the handler below does not see it.
    FAIL() << "read without a fault";
  } catch (CFPropertyListCreateFromXMLDataFailed const& failure) {
    // The whole message is added to the output, so a mismatch shows what was reported instead.
    EXPECT_NE(std::string(failure.what()).find(c.cause), std::string::npos) << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PropertyListFault,
    ::testing::Values(FaultCase{"", "the property list is empty"},
                      FaultCase{Wrapped("<string>&e;</string>"), "unknown entity \"&e;\""},
                      FaultCase{Wrapped("<string>&#0;</string>"), "does not name a character"},
                      FaultCase{Wrapped("<string>&#xD800;</string>"), "does not name a character"},
                      FaultCase{Wrapped("<string>\xC3</string>"), "is not UTF-8"},
                      FaultCase{Wrapped("<string>a<b/></string>"), "holds an element"},
                      FaultCase{Wrapped("<string>a"), "expected </string>"},
                      FaultCase{"<string>a", "the element <string> is not closed"},
                      FaultCase{"<dict>", "the text ends too early"},
                      FaultCase{Wrapped("<integer>18446744073709551616</integer>"), "out of range"},
                      FaultCase{Wrapped("<integer>-9223372036854775809</integer>"), "out of range"},
                      FaultCase{Wrapped("<integer>12a</integer>"), "not a numeral"},
                      FaultCase{Wrapped("<integer></integer>"), "not a numeral"},
                      FaultCase{Wrapped("<real>1.5x</real>"), "not a number"},
                      FaultCase{Wrapped("<date>2023-02-29T00:00:00Z</date>"), "names no day"},
                      FaultCase{Wrapped("<date>2023-02-01 00:00:00</date>"), "does not have the form"},
                      FaultCase{Wrapped("<data>a===</data>"), "not base64"},
                      FaultCase{Wrapped("<dict><string>x</string></dict>"), "expected <key>"},
                      FaultCase{Wrapped("<dict><key>k</key></dict>"), "has no value"},
                      // Pairs gathered and pushed out before the fault are released.
                      FaultCase{Wrapped("<dict><key>b</key><true/><key>a</key><true/><key>b</key><false/>"
                                        "<key>c</key><set/></dict>"),
                                "unknown element <set>"},
                      FaultCase{Wrapped("<set/>"), "unknown element <set>"},
                      // Names from the document are shown as printable ASCII, a line at most.
                      FaultCase{Wrapped("<\xFF\xFE/>"), "unknown element <\\xff\\xfe>"},
                      FaultCase{Wrapped("<dict><key>" + std::string(50, 'k') + "</key></dict>"),
                                "the key \"" + std::string(40, 'k') + "...\" has no value"},
                      FaultCase{Wrapped("<true>x</true>"), "holds text"},
                      FaultCase{Wrapped("<array></dict>"), "expected </array>"},
                      FaultCase{Wrapped("<string/>") + "<string/>", "text after the property list"},
                      FaultCase{"<plist>\n\n<dict><key>a</key>", "(line 3)"}));

TEST(PropertyListXML, NestingIsBounded) {
  std::string deep;
  // All the start tags come before the end tags, which nests the arrays instead of placing them
  // side by side. Equal loop bounds keep the tags balanced.
  for (std::size_t i = 0; i < kMaximumPropertyListDepth - 1; ++i) deep += "<array>";
  for (std::size_t i = 0; i < kMaximumPropertyListDepth - 1; ++i) deep += "</array>";
  EXPECT_NO_THROW(Parse(deep));
  try {
    // One more level around a text that was just accepted, so the two parses meet the limit from
    // both sides and depth is the only difference between them.
    Parse("<array>" + deep + "</array>");
    FAIL();
  } catch (CFPropertyListCreateFromXMLDataFailed const& failure) {
    EXPECT_NE(std::string(failure.what()).find("nests deeper"), std::string::npos);
  }
}

TEST(PropertyListXML, DictionaryOfDictionariesRoundTrips) {
  std::string const document = Wrapped(
      "<dict><key>Client</key><dict><key>_HTTPServer_ThreadLimit_/a</key><string>42</string>"
      "<key>count</key><integer>-3</integer><key>ratio</key><real>0.1</real></dict>"
      "<key>UserOrMachine</key><dict><key>Zudazedazi Zozavi\\GlobalOptions</key><string>/var "
      "&lt;x&gt;</string>"
      "<key>when</key><date>1999-12-31T23:59:59Z</date><key>blob</key><data>AAEC/w==</data>"
      "<key>on</key><true/><key>list</key><array><string>a</string><dict/></array></dict></dict>");
  // The value is read, written and read again, and the two values are compared rather than the
  // texts, since key order and layout may change in writing. The real 0.1 passes only if the
  // writer gives enough digits to restore the same double.
  AutoCFDictionary const read = DictionaryCreateFromXMLData(DataOf(document), kCFPropertyListImmutable);
  AutoCFData const written = CreateXMLDataFromPropertyList(read);
  AutoCFDictionary const again = DictionaryCreateFromXMLData(written, kCFPropertyListImmutable);
  EXPECT_TRUE(CFEqual(read, again));
  // Equality alone would also hold if both reads had lost the same entries, so the number of outer
  // keys is checked as well.
  EXPECT_EQ(again->Items().size(), 2u);
}

TEST(PropertyListXML, KindIsCheckedByTheTypedReaders) {
  EXPECT_THROW(DictionaryCreateFromXMLData(DataOf("<array/>"), 0), DictionaryCreateFromXMLDataFailed);
  // A text that cannot be parsed at all also ends in the typed reader's own exception, so a caller
  // has one type to catch for a wrong kind and for broken XML.
  EXPECT_THROW(DictionaryCreateFromXMLData(DataOf("<dict>"), 0), DictionaryCreateFromXMLDataFailed);
  EXPECT_THROW(ArrayCreateFromXMLData(DataOf("<dict/>"), 0), ArrayCreateFromXMLDataFailed);
  EXPECT_EQ(ArrayCreateFromXMLData(DataOf("<array><true/></array>"), 0)->Elements().size(), 1u);
}

TEST(PropertyListXML, WriterRefusesWhatXMLCannotHold) {
  // A null value has no element to stand for it, so the writer throws instead of giving an empty
  // list.
  EXPECT_THROW(MakePropertyListXMLText(nullptr), CFPropertyListCreateXMLDataFailed);
  // 1e300 is a finite double, but no calendar year that the date form can spell comes near it.
  AutoCFDate const far(new CFDateObject(1e300));
  EXPECT_THROW(MakePropertyListXMLText(far), CFPropertyListCreateXMLDataFailed);
}

TEST(PropertyListXML, TheNeverInstantReadsBackAsADate) {
  // This instant must have a date that the writer can spell, unlike the far one above.
  AutoCFDate const never = MakeCFDate(Instant::Never());
  AutoCFPropertyList const back = Parse(MakePropertyListXMLText(never));
  // Both sides go through the same conversion back to an instant, so the check concerns only what
  // the trip through text might change.
  EXPECT_EQ(CFDateToInstant(CFCast<CFDateRef>(back)), CFDateToInstant(never));
}

}  // namespace
