/*
 * Tests the two element trees and the parsers that build them. XMLElement is matched by exact
 * names and throws on a failed lookup, while XMLElementPL ignores case in attribute names and
 * returns an empty value. XMLTreeParser gets its events from a separate SAXParser; XMLTreeParserPL
 * parses by itself and reuses its elements after Reset. Both builders are held to the same limits
 * on depth and attributes, and exceeding one raises FormatError.
 */
#include <gtest/gtest.h>

#include <string>

#include "Formats/XML/XMLTreeParser.h"
#include "XMLTestText.h"

namespace xml_tree_test {

namespace {

using zln_test::Text;

XMLAttributeMap Attributes(std::initializer_list<std::pair<char const*, char const*>> pairs) {
  XMLAttributeMap map;
  for (auto const& [name, value] : pairs)
    map.insert_or_assign(SharedUString<UTF8>(UTF8Ref(name)), UTF8Ref(value));
  return map;
}

// The elements are left open on purpose: input that ends inside an element is not an error, so
// depth alone decides whether the text is accepted.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  return text;
}

TEST(XMLElementTree, AttributesListInByteOrderAndMatchExactly) {
  XMLElement element(UTF8Ref("e"), {});
  element.SetAttribute(UTF8Ref("b"), UTF8Ref("1"));
  element.SetAttribute(UTF8Ref("a"), UTF8Ref("2"));
  element.SetAttribute(UTF8Ref("B"), UTF8Ref("3"));
  element.SetAttribute(UTF8Ref("a"), UTF8Ref("4"));
  std::string order;
  for (auto const& [name, value] : element.Attributes()) order += Text(name.Ref()) + Text(value.Ref());
  // Upper-case letters sort before lower-case ones by byte value, so B comes first. The second
  // value set for "a" replaced the 2.
  EXPECT_EQ(order, "B3a4b1");
  EXPECT_TRUE(element.HasAttribute("a"));
  EXPECT_FALSE(element.HasAttribute(UTF8Ref("A")));
  EXPECT_EQ(Text(element.GetAttribute("B")), "3");
  EXPECT_THROW(element.GetAttribute("A"), NoSuchAttribute);
}

TEST(XMLElementTree, ChildLookupFindsTheFirstOfAName) {
  XMLElement root("r", {});
  EXPECT_FALSE(root.HasChildren());
  EXPECT_TRUE(root.GetValue().empty());
  XMLElement first("c", {});
  first.AppendCharacters(UTF8Ref("1"));
  root.AddChildElement(first);
  root.AddChildElement(XMLElement("c", Attributes({{"n", "2"}})));
  EXPECT_TRUE(root.HasChildren());
  EXPECT_EQ(Text(root.GetChildElement(UTF8Ref("c")).GetValue()), "1");
  EXPECT_FALSE(root.HasChildElement(UTF8Ref("C")));
  EXPECT_THROW(root.GetChildElement(UTF8Ref("C")), NoSuchChildElement);
  // The copy is taken before the rename, so it must still carry the old name and both children.
  XMLElement const copy = root;
  root.SetName(UTF8Ref("changed"));
  EXPECT_EQ(Text(copy.Name()), "r");
  EXPECT_EQ(copy.Children().size(), 2u);
  // The cast gives the null pointer the type char const*; a null name makes an element with an
  // empty name.
  EXPECT_EQ(Text(XMLElement(static_cast<char const*>(nullptr), {}).Name()), "");
}

// Both spellings match any casing of the name, and the first in the list supplies the value:
// asking for "NAME" gives "1", not "2". An absent attribute gives an empty value here, where
// XMLElement throws.
TEST(XMLElementTree, RecyclingElementMatchesAttributesIgnoringCase) {
  XMLAttributePair const a{SharedUString<UTF8>(UTF8Ref("name")), SharedUString<UTF8>(UTF8Ref("1"))};
  XMLAttributePair const b{SharedUString<UTF8>(UTF8Ref("NAME")), SharedUString<UTF8>(UTF8Ref("2"))};
  // The list holds addresses, so both pairs must stay alive while it is in use.
  XMLElementPL element(UTF8Ref("e"), XMLAttributeList{&a, &b});
  EXPECT_TRUE(element.HasAttribute(UTF8Ref("Name")));
  EXPECT_EQ(Text(element.GetAttribute(UTF8Ref("NAME"))), "1");
  EXPECT_TRUE(element.GetAttribute(UTF8Ref("other")).empty());
  EXPECT_FALSE(element.HasAttribute(UTF8Ref("")));
}

// Text on either side of a child is joined: line feed and tab before c plus the line feed after it
// give "\n\t\n".
TEST(ParseXMLToTree, BuildsTheTreeWithTheLastDuplicateAttribute) {
  auto const root =
      SimpleXML::ParseXMLToTree(UTF8Ref("<?xml version=\"1.0\"?><m k='1' k='2'>\n\t<c>x</c>\n</m>"));
  EXPECT_EQ(Text(root->Name()), "m");
  EXPECT_EQ(Text(root->GetAttribute("k")), "2");
  // The indentation between children is the parent's text; nothing is trimmed.
  EXPECT_EQ(Text(root->GetValue()), "\n\t\n");
  EXPECT_EQ(Text(root->GetChildElement(UTF8Ref("c")).GetValue()), "x");
}

TEST(ParseXMLToTree, TheLastTopLevelElementWins) {
  EXPECT_EQ(Text(SimpleXML::ParseXMLToTree(UTF8Ref("<a></a><b></b>"))->Name()), "b");
}

// A declaration, loose text, a comment or a lone end tag produces no element, so there would be no
// root to return.
TEST(ParseXMLToTree, TextWithoutAStartTagIsAFormatError) {
  for (char const* text : {"", "<?xml version=\"1.0\"?>", "just text", "<!-- c -->", "</a>"}) {
    EXPECT_THROW(SimpleXML::ParseXMLToTree(UTF8Ref(text)), FormatError) << text;
  }
}

// The limits are inclusive: nesting exactly kDefaultDepth deep is accepted, and one level more is
// refused.
TEST(ParseXMLToTree, RefusesTooDeepOrTooManyElements) {
  EXPECT_NO_THROW(SimpleXML::ParseXMLToTree(UTF8Ref(Nested(XMLTreeLimits::kDefaultDepth))));
  EXPECT_THROW(SimpleXML::ParseXMLToTree(UTF8Ref(Nested(XMLTreeLimits::kDefaultDepth + 1))), FormatError);
  // The 3 bounds the number of elements, the root included: a, b and c pass, and d would be the
  // fourth.
  XMLTreeLimits const small{64, 3};
  EXPECT_NO_THROW(SimpleXML::ParseXMLToTree(UTF8Ref("<a><b></b><c></c></a>"), small));
  EXPECT_THROW(SimpleXML::ParseXMLToTree(UTF8Ref("<a><b></b><c></c><d></d></a>"), small), FormatError);
  // Each top-level element counts afresh.
  EXPECT_NO_THROW(SimpleXML::ParseXMLToTree(UTF8Ref("<a><b></b><c></c></a><a><b></b></a>"), small));
}

// Whether a builder takes the text, fed whole or one byte at a time.
enum class Builder { Tree, Recycling };
// A FormatError counts as a refusal; any other exception passes through and fails the test.
bool Accepts(Builder builder, std::string const& text, XMLTreeLimits const& limits, bool bytewise) {
  // Generic because the two parsers are separate types that share the Parse call. Parse must
  // return nothing, since the path through the loop returns no value.
  auto feed = [&](auto& parser) {
    if (!bytewise) return parser.Parse(UTF8Ref(text));
    for (std::size_t i = 0; i < text.size(); ++i) parser.Parse(UTF8Ref(std::string_view(text).substr(i, 1)));
  };
  try {
    if (builder == Builder::Tree) {
      // Declared before the parser that reports to it, so it is destroyed after it.
      XMLTreeParser tree(limits);
      SimpleXML::SAXParser parser(tree, limits);
      feed(parser);
    } else {
      XMLTreeParserPL parser(limits);
      feed(parser);
    }
    return true;
  } catch (FormatError const&) {
    return false;
  }
}

// Numbers the names so that none repeats: a count of 2 gives <e a0='v' a1='v'></e>.
std::string WithAttributes(int count) {
  std::string text = "<e";
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='v'";
  return text + "></e>";
}

TEST(XMLTreeBuilders, BoundAttributesAndTheBytesOfNamesAndValues) {
  // Allows two attributes per tag, three within one top-level element, and four bytes per name or
  // value. One on e and two on f make three and pass; spread over e, f and g, four are refused
  // although no tag has more than two. Declarations and end-tag names are bounded as well. Four
  // &lt; escapes count as four bytes, not sixteen, while &xy; stays undecoded and fills all four
  // by itself.
  XMLTreeLimits small;
  small.attributes = 2;
  small.totalAttributes = 3;
  small.nameOrValueBytes = 4;
  struct Case {
    char const* text;
    bool accepted;
  };
  for (Case const& c : std::initializer_list<Case>{
           {"<e a='1' b='2'></e>", true},
           {"<e a='1' b='2' c='3'></e>", false},
           // Repeated names count as written.
           {"<e a='1' a='2' a='3'></e>", false},
           {"<?xml a='1' b='2' c='3'?><e></e>", false},
           {"<e a='1'><f b='2' c='3'></f></e>", true},
           {"<e a='1'><f b='2'></f><g c='3' d='4'></g></e>", false},
           // Each top-level element counts afresh.
           {"<e a='1' b='2'></e><e a='1' b='2'></e>", true},
           {"<abcd></abcd>", true},
           {"<abcde></abcde>", false},
           {"<e></abcde>", false},
           {"<e abcd='1'></e>", true},
           {"<e abcde='1'></e>", false},
           {"<e a='1234'></e>", true},
           {"<e a='12345'></e>", false},
           // Values count decoded; an escape that is not decoded counts as written.
           {"<e a='&lt;&lt;&lt;&lt;'></e>", true},
           {"<e a='&lt;&lt;&lt;&lt;&lt;'></e>", false},
           {"<e a='&xy;'></e>", true},
           {"<e a='1&xy;'></e>", false},
           // An escape without its ";" takes what follows.
           {"<e a='&xyz'></e>", false},
       }) {
    // Each row runs four times. Feeding single bytes shows that the counts carry over from one
    // Parse call to the next.
    for (Builder const builder : {Builder::Tree, Builder::Recycling}) {
      for (bool const bytewise : {false, true}) {
        EXPECT_EQ(Accepts(builder, c.text, small, bytewise), c.accepted)
            << c.text << (builder == Builder::Tree ? " (tree" : " (recycling") << (bytewise ? ", bytewise)" : ")");
      }
    }
  }
}

TEST(XMLTreeBuilders, DefaultLimitsRefuseAnElementWithTooManyAttributesOrTooLongAValue) {
  std::string const longValue = "<e a='" + std::string(XMLTreeLimits::kDefaultNameOrValueBytes, 'v') + "'></e>";
  std::string const tooLongValue = "<e a='" + std::string(XMLTreeLimits::kDefaultNameOrValueBytes + 1, 'v') + "'></e>";
  for (Builder const builder : {Builder::Tree, Builder::Recycling}) {
    EXPECT_TRUE(Accepts(builder, WithAttributes(XMLTreeLimits::kDefaultAttributes), {}, false));
    EXPECT_FALSE(Accepts(builder, WithAttributes(XMLTreeLimits::kDefaultAttributes + 1), {}, false));
  }
  EXPECT_TRUE(Accepts(Builder::Tree, longValue, {}, false));
  EXPECT_FALSE(Accepts(Builder::Tree, tooLongValue, {}, false));
  EXPECT_THROW(SimpleXML::ParseXMLToTree(UTF8Ref(WithAttributes(XMLTreeLimits::kDefaultAttributes + 1))),
               FormatError);
  // The overall limit holds within a single element too: five attributes pass and the sixth is
  // refused.
  XMLTreeLimits fewInAll;
  fewInAll.totalAttributes = 5;
  EXPECT_NO_THROW(SimpleXML::ParseXMLToTree(UTF8Ref(WithAttributes(5)), fewInAll));
  EXPECT_THROW(SimpleXML::ParseXMLToTree(UTF8Ref(WithAttributes(6)), fewInAll), FormatError);
}

// Reset keeps the element objects for the next document, so the root and its first child must
// return at the same addresses. Everything they held before has to be gone: the root's attribute
// a, the child's attribute p and its old text, and the two surplus children.
TEST(XMLTreeParserPL, RecyclesThreeChildrenIntoOne) {
  XMLTreeParserPL first;
  first.Parse(UTF8Ref("<r a='1'><x p='1'>one</x><y>two</y><z>three</z></r>"));
  ASSERT_NE(first.Root(), nullptr);
  XMLElementPL const* root = first.Root();
  ASSERT_EQ(root->GetElementList().size(), 3u);
  XMLElementPL const* former = &root->GetElementList().front();

  first.Reset();
  first.Parse(UTF8Ref("<s><w Q='9'>new</w></s>"));
  EXPECT_EQ(first.Root(), root);
  EXPECT_EQ(Text(root->name.Ref()), "s");
  EXPECT_TRUE(root->Attributes().empty());
  auto const& children = root->GetElementList();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(&children.front(), former);
  EXPECT_EQ(Text(former->name.Ref()), "w");
  EXPECT_EQ(Text(former->text.Ref()), "new");
  EXPECT_EQ(Text(former->GetAttribute(UTF8Ref("q"))), "9");
  EXPECT_FALSE(former->HasAttribute(UTF8Ref("p")));
}

TEST(XMLTreeParserPL, CopiesAreDeepAndRefusesTooDeepDocuments) {
  XMLTreeParserPL parser;
  parser.Parse(UTF8Ref("<r><c>t</c></r>"));
  // Copied before Reset, which hands the parser's own elements to the next document. The copy must
  // own its children, or its c would turn into d.
  XMLElementPL copy = *parser.Root();
  parser.Reset();
  parser.Parse(UTF8Ref("<r><d>u</d></r>"));
  ASSERT_EQ(copy.GetElementList().size(), 1u);
  EXPECT_EQ(Text(copy.GetElementList().front().name.Ref()), "c");

  XMLTreeParserPL deep;
  EXPECT_THROW(deep.Parse(UTF8Ref(Nested(XMLTreeLimits::kDefaultDepth + 1))), FormatError);
}

TEST(SAXParser, FindsTheUTF8EncodingAttribute) {
  auto check = [](std::initializer_list<std::pair<char const*, char const*>> pairs) {
    std::vector<XMLAttributePair> storage;
    for (auto const& [n, v] : pairs)
      storage.push_back({SharedUString<UTF8>(UTF8Ref(n)), SharedUString<UTF8>(UTF8Ref(v))});
    // Pointers are taken in a second loop, once storage is full; a push_back that reallocates
    // would leave earlier ones dangling.
    XMLAttributeList list;
    for (auto const& p : storage) list.push_back(&p);
    return SimpleXML::SAXParser::HasUTF8Encoding(list);
  };
  EXPECT_TRUE(check({{"version", "1.0"}, {"ENCODING", "Utf-8"}}));
  // The first encoding attribute decides: it is empty, so the "utf-8" after it does not count.
  // Names and values are compared without regard to case, as the line before shows.
  EXPECT_FALSE(check({{"encoding", ""}, {"encoding", "utf-8"}}));
  EXPECT_FALSE(check({{"encoding", "latin1"}}));
  EXPECT_FALSE(check({}));
}

}  // namespace

}  // namespace xml_tree_test
