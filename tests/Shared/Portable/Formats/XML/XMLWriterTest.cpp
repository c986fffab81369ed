/*
 * Compares the exact bytes written by XMLWriter and XMLWriterPL, and in places parses them again
 * to show that the content survives. XMLWriter sends to a text receiver and its calls chain;
 * XMLWriterPL sends to a line receiver, takes attributes as a list and validates names before
 * writing. For both, the style number sets line breaks and indentation, and ending the document
 * closes the elements still open.
 */
#include <gtest/gtest.h>

#include <string>

#include "Formats/XML/XMLTreeParser.h"
#include "Formats/XML/XMLWriter.h"
#include "XMLTestText.h"
#include "tests/CaseText.h"

namespace xml_writer_test {

namespace {

using zln_test::CollectingLineReceiver;
using zln_test::CollectingTextReceiver;
using zln_test::Text;

// root > (a: "1", b: "") in the given style, without declaration.
std::string TwoLeaves(std::uint32_t style) {
  // The output is read without ending the document, because text reaches the receiver as it is
  // written.
  CollectingTextReceiver out;
  XMLWriter writer(out, XMLWriter::XMLFormatStyle{style});
  writer.BeginElement("root").BeginElement("a").WriteString(UTF8Ref("1")).EndElement();
  writer.BeginElement("b").WriteString(UTF8Ref("")).EndElement().EndElement();
  return out.text;
}

TEST(XMLWriter, WritesTheMessageExampleByteForByte) {
  CollectingTextReceiver out;
  XMLWriter writer(out, XMLWriter::XMLFormatStyle{0});
  writer.BeginDocument(XMLWriter::kWithEncoding).BeginElement("ClientToUI").BeginElement("RemoveRequest");
  writer.BeginElement("X").WriteString(UTF8Ref("1")).EndElement();
  // Closes RemoveRequest and ClientToUI, which are still open, each on its own line at its own
  // depth.
  writer.EndDocument(XMLWriter::kNoFinalLineFeed);
  EXPECT_EQ(out.text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI>\n\t<RemoveRequest>\n\t\t<X>1</X>\n"
            "\t</RemoveRequest>\n</ClientToUI>");
  EXPECT_EQ(out.starts, 1);
  EXPECT_EQ(out.ends, 1);
}

// Style 0 starts each element on a new line with one tab per level, style 1 leaves out the tabs
// and style 2 the line breaks too. An unlisted number such as 7 acts like 2. An element without
// children keeps its end tag on the same line.
TEST(XMLWriter, LaysOutEachStyle) {
  EXPECT_EQ(TwoLeaves(0), "\n<root>\n\t<a>1</a>\n\t<b></b>\n</root>");
  EXPECT_EQ(TwoLeaves(1), "\n<root>\n<a>1</a>\n<b></b>\n</root>");
  EXPECT_EQ(TwoLeaves(2), "<root><a>1</a><b></b></root>");
  EXPECT_EQ(TwoLeaves(7), TwoLeaves(2));
}

TEST(XMLWriter, TextAfterAnEndTagStartsANewLine) {
  CollectingTextReceiver out;
  XMLWriter writer(out, XMLWriter::XMLFormatStyle{0});
  writer.BeginElement("r")
      .BeginElement("a")
      .EndElement()
      .WriteString(UTF8Ref("t"))
      .EndDocument(XMLWriter::kFinalLineFeed);
  // The text gets a line feed but no tab, and the end tag of r follows it directly because text,
  // not a tag, came last.
  EXPECT_EQ(out.text, "\n<r>\n\t<a></a>\nt</r>\n");
}

struct EscapeCase {
  // These are std::string, not char pointers, because one case contains a zero byte.
  std::string text;
  std::string content;
  std::string attribute;
};

void PrintTo(EscapeCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class XMLWriterEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(XMLWriterEscaping, EscapesContentAndAttributes) {
  CollectingTextReceiver content;
  XMLWriter(content, XMLWriter::XMLFormatStyle{2}).WriteString(UTF8Ref(GetParam().text));
  EXPECT_EQ(content.text, GetParam().content);
  CollectingTextReceiver attribute;
  // AddAttribute is called without an open element, so the output is the attribute alone.
  XMLWriter(attribute, XMLWriter::XMLFormatStyle{2}).AddAttribute("k", UTF8Ref(GetParam().text));
  EXPECT_EQ(attribute.text, std::string(" k=\"") + GetParam().attribute + "\"");
}

// A double quote is escaped in attributes but not in content. Control characters and 0x7f get a
// backslash in front in content and stay unchanged in attributes; tab, line feed, carriage return
// and UTF-8 bytes pass through in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, XMLWriterEscaping,
    testing::Values(EscapeCase{"a\"b&c", "a\"b&amp;c", "a&quot;b&amp;c"},
                    EscapeCase{"<x>", "&lt;x&gt;", "&lt;x&gt;"}, EscapeCase{"\x01", "\\\x01", "\x01"},
                    EscapeCase{std::string("\0\x7f", 2), std::string("\\\0\\\x7f", 4),
                               std::string("\0\x7f", 2)},
                    EscapeCase{"\t\n\r'\xC3\xA9", "\t\n\r'\xC3\xA9", "\t\n\r'\xC3\xA9"}));

// WriteCData neither escapes nor splits its text. A reader ends the section at the first "]]>", so
// callers must keep that sequence out.
TEST(XMLWriter, WritesCDataUnchanged) {
  CollectingTextReceiver out;
  XMLWriter(out, XMLWriter::XMLFormatStyle{2}).BeginElement("a").WriteCData(UTF8Ref("x]]>y")).EndElement();
  EXPECT_EQ(out.text, "<a><![CDATA[x]]>y]]></a>");
}

// Attributes come back in byte order of their names, so a precedes b whatever the input order.
// Style 2 matters here: line breaks added by another style would be read back as text of the
// elements.
TEST(XMLWriter, WrittenTreesReadBackEqual) {
  char const* const text = "<m b='&lt;2&gt;' a='x&quot;y'><c>t &amp; u</c><d><e>1</e></d><c>v</c></m>";
  auto const tree = SimpleXML::ParseXMLToTree(UTF8Ref(text));
  CollectingTextReceiver out;
  XMLWriter(out, XMLWriter::XMLFormatStyle{2}).WriteXMLElement(*tree);
  EXPECT_EQ(out.text, "<m a=\"x&quot;y\" b=\"&lt;2&gt;\"><c>t &amp; u</c><d><e>1</e></d><c>v</c></m>");
  CollectingTextReceiver again;
  XMLWriter(again, XMLWriter::XMLFormatStyle{2})
      .WriteXMLElement(*SimpleXML::ParseXMLToTree(UTF8Ref(out.text)));
  EXPECT_EQ(again.text, out.text);
}

// In content each high byte becomes a reference of its own, so C3 A9 is written as &#xc3;&#xa9;,
// and the parser turns each back into one byte. Attribute values keep such bytes as they are.
TEST(XMLWriterPL, EscapesHighBytesAsReferencesThatReadBack) {
  CollectingLineReceiver out;
  XMLWriterPL writer(out, XMLWriterPL::XMLFormatStyle{0});
  XMLWriterPL::AttributeList attributes;
  attributes.Append({CopiedUString<UTF8>(UTF8Ref("k")), CopiedUString<UTF8>(UTF8Ref("\"\xC3\xA9&"))});
  writer.BeginDocument(UTF8Ref("r"), attributes,
                       NullOr<CopiedUString<UTF8>>(CopiedUString<UTF8>(UTF8Ref("UTF-8"))));
  writer.BeginElement(UTF8Ref("c"), XMLWriterPL::m_emptyAttributeList);
  writer.WriteString(UTF8Ref("\xC3\xA9<"));
  writer.EndElement();
  writer.BeginElement(UTF8Ref("d"), XMLWriterPL::m_emptyAttributeList);
  writer.EndElement();
  // Closes r, which BeginDocument opened, and adds no line feed at the end.
  writer.EndDocument();
  EXPECT_EQ(
      out.text,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r k=\"&quot;\xC3\xA9&amp;\">\n\t<c>&#xc3;&#xa9;&lt;</c>\n"
      "\t<d></d>\n</r>");

  XMLTreeParserPL parser;
  parser.Parse(UTF8Ref(out.text));
  auto const& children = parser.Root()->GetElementList();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(Text(children.front().text.Ref()), "\xC3\xA9<");
  EXPECT_EQ(Text(parser.Root()->GetAttribute(UTF8Ref("k"))), "\"\xC3\xA9&");
}

TEST(XMLWriterPL, KeepsHighBytesWhenAsked) {
  CollectingLineReceiver out;
  // The flag spares the high bytes only; the ampersand is still escaped.
  XMLWriterPL(out, XMLWriterPL::XMLFormatStyle{2}).WriteCharacterData(UTF8Ref("\xC3\xA9&"), true);
  EXPECT_EQ(out.text, "\xC3\xA9&amp;");
}

TEST(XMLWriterPL, RefusesInvalidNamesWithAMessage) {
  CollectingLineReceiver out;
  XMLWriterPL writer(out, XMLWriterPL::XMLFormatStyle{2});
  try {
    writer.BeginElement(UTF8Ref("9lives"), XMLWriterPL::m_emptyAttributeList);
    FAIL() << "an element name starting with a digit was written";
  } catch (InvalidXMLElementName const& e) {
    EXPECT_EQ(Text(e.uwhat()), "Unable to write XML element with invalid element name '9lives'");
  }
  XMLWriterPL::AttributeList attributes;
  // A valid attribute stands before the bad one, so the empty output below shows that the names
  // are checked before the first byte is written.
  attributes.Append({CopiedUString<UTF8>(UTF8Ref("ok")), CopiedUString<UTF8>(UTF8Ref("1"))});
  attributes.Append({CopiedUString<UTF8>(UTF8Ref("bad name")), CopiedUString<UTF8>(UTF8Ref("2"))});
  try {
    writer.BeginElement(UTF8Ref("e"), attributes);
    FAIL() << "an attribute name with a space was written";
  } catch (InvalidXMLAttributeName const& e) {
    EXPECT_EQ(Text(e.uwhat()), "Unable to write XML element 'e' with invalid attribute name 'bad name'");
  }
  EXPECT_EQ(out.text, "");
  // With the check switched off, the same writer still works after both exceptions and writes the
  // name it refused before.
  writer.validateNames = false;
  writer.BeginElement(UTF8Ref("9lives"), XMLWriterPL::m_emptyAttributeList);
  EXPECT_EQ(out.text, "<9lives>");
}

// A name starts with an ASCII letter, an underscore or a colon; digits, dots and hyphens may
// follow. Single bytes are judged, not decoded characters: B7 is accepted after the first
// position, while C3 A9 is refused.
TEST(XMLWriterPL, ValidatesNamesByTheirBytes) {
  for (char const* name : {"a", "_x", ":y", "a-b.c:d_e", "n\xB7", "Z9"})
    EXPECT_TRUE(IsValidXMLName(UTF8Ref(name))) << name;
  for (char const* name : {"", "9", "-a", ".a", "a b", "a\xC3\xA9", "\xB7"}) {
    EXPECT_FALSE(IsValidXMLName(UTF8Ref(name))) << name;
  }
}

// A comment containing a line break gets a line feed at both ends, as "one\ntwo" shows. Text that
// already begins with one, like "\nlead", is written without additions.
TEST(XMLWriterPL, PutsAMultilineCommentOnItsOwnLines) {
  CollectingLineReceiver out;
  XMLWriterPL writer(out, XMLWriterPL::XMLFormatStyle{1});
  writer.BeginDocument(UTF8Ref("r"), UTF8Ref(""));
  writer.WriteComment(UTF8Ref("one\ntwo"));
  writer.WriteComment(UTF8Ref("\nlead"));
  writer.EndDocument();
  EXPECT_EQ(out.text, "<?xml version=\"1.0\"?>\n<r>\n<!-- \none\ntwo\n -->\n<!-- \nlead --></r>");
}

}  // namespace

}  // namespace xml_writer_test
