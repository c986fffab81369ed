/*
 * Feeds XML text to the tokenizer and checks which handler calls come out, and in what order.
 * EventLog overrides the callbacks and joins their arguments into one string, so a table row can
 * state a whole run as text. Each row is parsed once whole and once byte by byte, which holds the
 * parser to keeping its state between Parse calls. The single tests after the table cover
 * attribute decoding, values kept by a handler, a separate handler object and a zero byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "Formats/XML/SimpleXMLParser.h"
#include "XMLTestText.h"
#include "tests/CaseText.h"

namespace simple_xml_parser_test {

namespace {

using zln_test::Text;

// Writes each event as "S name a=v ..." / "E name" / "C text" / "P name a=v", joined by "|".
class EventLog : public SimpleXMLParserPL {
 public:
  void StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) override {
    Add("S", name, attributes);
  }
  void EndElement(UStringRef<UTF8> const& name) override { Add("E " + Text(name)); }
  void Characters(UStringRef<UTF8> const& text) override { Add("C " + Text(text)); }
  void DoProcessingInstructionElement(UStringRef<UTF8> const& name,
                                      XMLAttributeList const& attributes) override {
    Add("P", name, attributes);
  }

  std::string log;

 private:
  void Add(std::string const& event) { log += (log.empty() ? "" : "|") + event; }
  void Add(char const* kind, UStringRef<UTF8> const& name, XMLAttributeList const& attributes) {
    std::string event = std::string(kind) + " " + Text(name);
    for (XMLAttributePair const* a : attributes) {
      event += ' ';
      event += Text(a->first.Ref());
      event += '=';
      event += Text(a->second.Ref());
    }
    Add(event);
  }
};

struct EventCase {
  char const* input;
  char const* events;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// EventCase.
void PrintTo(EventCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.input); }

class TokenizerEvents : public testing::TestWithParam<EventCase> {};

TEST_P(TokenizerEvents, WholeAndByteByByteGiveTheSameEvents) {
  EventLog whole;
  whole.Parse(UTF8Ref(GetParam().input));
  EXPECT_EQ(whole.log, GetParam().events);

  EventLog pieces;
  std::string_view const input = GetParam().input;
  for (std::size_t i = 0; i < input.size(); ++i) pieces.Parse(UTF8Ref(input.substr(i, 1)));
  EXPECT_EQ(pieces.log, whole.log);
}

// A decoded escape arrives as its own text event: "x &amp; y" gives "x ", "&" and " y". Lower-case
// hex references are decoded when the value fits one byte, so &#x41; gives A, while &#x100;,
// decimal references and unknown names pass through as written. A single space separates
// attributes; other white space becomes part of the name, as in "\nc".
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizerEvents,
    testing::Values(EventCase{"<a x='1' y=\"2\">t</a>", "S a x=1 y=2|C t|E a"},
                    EventCase{"<a>x &amp; y</a>", "S a|C x |C &|C  y|E a"},
                    EventCase{"<a>&lt;&gt;&quot;</a>", "S a|C <|C >|C \"|E a"},
                    EventCase{"<a>&apos;&#65;&#X41;&bogus;</a>",
                              "S a|C &apos;|C &#65;|C &#X41;|C &bogus;|E a"},
                    EventCase{"<a>&#x41;&#x100;</a>", "S a|C A|C &#x100;|E a"},
                    // Without its ";" an escape swallows the markup until one arrives.
                    EventCase{"<a>&b<c>d</c>", "S a"}, EventCase{"<a>&b<c>d;</a>", "S a|C &b<c>d;|E a"},
                    EventCase{"<a><![CDATA[<b>&amp;]]></a>", "S a|C <b>&amp;|E a"},
                    EventCase{"<a>x<![CDATA[]]]]>y</a>", "S a|C x|C ]]|C y|E a"},
                    EventCase{"<a><!-- x - y -- z -->t</a>", "S a|C t|E a"},
                    // Fewer than two dashes after the comment began: it stays open.
                    EventCase{"<a><!--->t</a>", "S a"}, EventCase{"<a><!--->t--></a>", "S a|E a"},
                    EventCase{"<a >", "S a"}, EventCase{"< a>", "S a"}, EventCase{"<a b ='1'>", "S a b =1"},
                    EventCase{"<a b='1'\nc='2'>", "S a b=1 \nc=2"}, EventCase{"<a b='it\"s'>", "S a b=it\"s"},
                    EventCase{"<a>t</a>tail", "S a|C t|E a"},
                    EventCase{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a></a>",
                              "P ?xml version=1.0 encoding=UTF-8|S a|E a"},
                    EventCase{"<a><b/></a>", "S a|E b|E a"},
                    EventCase{"<a>\n\t<b>1</b>\n</a>", "S a|C \n\t|S b|C 1|E b|C \n|E a"},
                    EventCase{"</a b>", "E a b"}, EventCase{"", ""}));

// A hex reference stands for one byte, not a code point: &#xc3; and &#xa9; together make the
// two-byte UTF-8 form of one letter.
TEST(Tokenizer, HexReferencesRestoreSingleBytesInAttributes) {
  EventLog log;
  log.Parse(UTF8Ref("<a b='&lt;&#x41;&#xc3;&#xa9;'></a>"));
  EXPECT_EQ(log.log, "S a b=<A\xC3\xA9|E a");
}

// The pairs outlive the callback. If the second tag reused the storage behind the first value,
// kept[0] would read "2".
TEST(Tokenizer, AttributeValuesGivenToAHandlerStayAsTheyWere) {
  struct Keeper : SimpleXMLParserPL {
    void StartElement(UStringRef<UTF8> const&, XMLAttributeList const& attributes) override {
      for (XMLAttributePair const* a : attributes) kept.push_back(*a);
    }
    std::vector<XMLAttributePair> kept;
  } keeper;
  keeper.Parse(UTF8Ref("<a k='1'><b k='2'>"));
  ASSERT_EQ(keeper.kept.size(), 2u);
  EXPECT_EQ(Text(keeper.kept[0].second.Ref()), "1");
  EXPECT_EQ(Text(keeper.kept[1].second.Ref()), "2");
}

TEST(Tokenizer, ReportsToAGivenHandler) {
  EventLog log;
  // EventLog is itself a SimpleXMLParserPL, so without the cast the argument would match a copy
  // constructor better than the one taking a handler.
  SimpleXMLParserPL parser(static_cast<XMLHandler&>(log));
  parser.Parse(UTF8Ref("<a>t</a>"));
  EXPECT_EQ(log.log, "S a|C t|E a");
}

TEST(Tokenizer, AZeroByteInsideCDataIsDropped) {
  EventLog log;
  // The length is given because the literal holds a zero byte, at which a plain C string would
  // end: 3 + 9 + 3 + 3 + 4 = 22.
  std::string const input("<a><![CDATA[x\0y]]></a>", 22);
  log.Parse(UTF8Ref(input));
  EXPECT_EQ(log.log, "S a|C xy|E a");
}

}  // namespace

}  // namespace simple_xml_parser_test
