/*
 * Checks how tuple texts and structured type names are built, classified and taken apart again.
 * The searches that skip parenthesised parts come first, because a comma inside parentheses does
 * not separate members. After that a builder writes a text, iterators walk it from either end, and
 * both walks must give the same members in the same order. Malformed input must end in the
 * exception class of the check that refuses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/TupleText.h"

namespace tuple_text_test {

namespace {

ConstData B(std::string_view text) { return ConstData(text); }
std::string Text(ConstData bytes) { return std::string(bytes.AsStringView()); }

TEST(ParenthesisSearch, FindsOutsideParenthesesOnly) {
  // The forward search gives the position of the byte or, on failure, the end; the reverse search
  // gives the position just after the byte or, on failure, the beginning. In "a, (b, c), d" the
  // last outer comma is at 9, so the reverse result is 10. The parenthesis that a scan meets first
  // still counts as outside: in "(x)" the forward search finds '(' at 0, but for ')' it runs to
  // the end at 3.
  struct Case {
    std::string_view text;
    char byte;
    std::ptrdiff_t forward;  // offset found by the forward search
    std::ptrdiff_t reverse;  // offset found by the reverse search
  } const cases[] = {
      {"a, (b, c), d", ',', 1, 10},
      {"(a, b)", ',', 6, 0},
      {"a, b", ',', 1, 2},
      {"", ',', 0, 0},
      {"(x)", '(', 0, 0},
      {"(x)", ')', 3, 3},
  };
  for (Case const& c : cases) {
    ConstData const text = B(c.text);
    EXPECT_EQ(FindOutsideParentheses(text, c.byte) - text.begin(), c.forward) << c.text;
    EXPECT_EQ(ReverseFindOutsideParentheses(text, c.byte) - text.begin(), c.reverse) << c.text;
  }
  // ';' occurs in none of these, so each search has to read on until it meets the imbalance. ")("
  // has equal counts and fails by its order alone.
  for (std::string_view const bad : {"a), b", "(a, b", "a)", ")("}) {
    EXPECT_THROW(FindOutsideParentheses(B(bad), ';'), MismatchedParentheses) << bad;
    EXPECT_THROW(ReverseFindOutsideParentheses(B(bad), ';'), MismatchedParentheses) << bad;
  }
}

TEST(TupleTypeNames, AreBuiltFromTheirMembers) {
  EXPECT_EQ(MakeTupleTypeName("integer", "string"), "( integer, string )");
  EXPECT_EQ(MakeTupleTypeName("integer", "integer", "integer"), "( integer, integer, integer )");
  EXPECT_EQ(MakeTupleTypeName("a", "( b, c )", "d", "e"), "( a, ( b, c ), d, e )");
  InspectorTypeNameBuilder builder;
  builder.StartStructuredType(B("pair"));
  builder.AddType(B("integer"));
  builder.AddType(B("integer"));
  EXPECT_EQ(builder.Depth(), 1u);
  builder.EndStructuredType();
  EXPECT_EQ(builder.String(), "pair( integer, integer )");
  EXPECT_EQ(builder.Depth(), 0u);
  builder.Clear();
  builder.StartStructuredType(B(""));
  builder.AddType(B("integer"));
  builder.StartStructuredType(B(""));
  builder.AddType(B("string"));
  builder.AddType(B("boolean"));
  builder.EndStructuredType();
  builder.EndStructuredType();
  EXPECT_EQ(builder.String(), "( integer, ( string, boolean ) )");
}

TEST(TupleTypeNames, AreClassified) {
  struct Case {
    std::string_view name;
    bool atomic;
    bool structured;
  } const cases[] = {
      {"", true, false},          {"ipv4 address", true, false}, {"Address", false, false},
      {" file", false, false},    {"file ", false, false},      {"x_1", true, false},
      {"( a, b )", false, true},  {"pair( a, b )", false, true}, {"a-b", false, false},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(IsAtomicTypeName(B(c.name)), c.atomic) << c.name;
    EXPECT_EQ(IsStructuredTypeName(B(c.name)), c.structured) << c.name;
  }
}

TEST(TupleTypeNames, SplitIntoTagAndMembers) {
  StructuredTypeNameInfo const plain(B("( integer )"));
  EXPECT_EQ(Text(plain.tag), "");
  EXPECT_EQ(Text(plain.members), "integer");
  StructuredTypeNameInfo const tagged(B("pair( integer, ( a, b ) )"));
  EXPECT_EQ(Text(tagged.tag), "pair");
  EXPECT_EQ(Text(tagged.members), "integer, ( a, b )");
  // One space is required inside each parenthesis; "( )" fails because its single space cannot
  // serve both sides.
  for (std::string_view const bad : {"(integer)", "( integer)", "( )", "integer", "(integer )"}) {
    EXPECT_THROW(StructuredTypeNameInfo{B(bad)}, BadStructuredTypeName) << bad;
  }
}

std::vector<std::string> Members(ConstData list) {
  std::vector<std::string> members;
  for (MemberTypeIterator i = TypeListBegin(list); !i.AtEnd(); ++i) members.push_back(Text(*i));
  return members;
}

std::vector<std::string> MembersBackwards(ConstData list) {
  std::vector<std::string> members;
  MemberTypeIterator i = TypeListEnd(list);
  // The end position is no member, so the walk steps back before its first read. Inserting at the
  // front restores the order of the forward walk.
  for (--i; !i.BeforeFirst(); --i) members.insert(members.begin(), Text(*i));
  return members;
}

TEST(TupleTypeNames, MemberListsAreWalkedBothWays) {
  using V = std::vector<std::string>;
  ConstData const list = B("integer, ( a, b ), pair( c, d )");
  EXPECT_EQ(Members(list), (V{"integer", "( a, b )", "pair( c, d )"}));
  EXPECT_EQ(MembersBackwards(list), (V{"integer", "( a, b )", "pair( c, d )"}));
  EXPECT_EQ(Members(B("integer")), V{"integer"});
  EXPECT_EQ(Members(B("")), V{});
  EXPECT_TRUE(TypeListBegin(B("")) == TypeListEnd(B("")));
  // A type list allows no empty member and no comma without its space. A trailing ", " is
  // therefore an error here, while a tuple string accepts it.
  for (std::string_view const bad : {"a,b", ", b", "a, ", "a, , b"}) {
    EXPECT_THROW(Members(B(bad)), BadTypeList) << bad;
    EXPECT_THROW(MembersBackwards(B(bad)), BadTypeList) << bad;
  }
}

std::vector<std::string> Split(ConstData whole) {
  std::vector<std::string> members;
  for (TupleStringIterator i = TupleStringBegin(whole); !(i == TupleStringEnd(whole)); ++i) {
    members.push_back(Text(i.Member()));
  }
  return members;
}

std::vector<std::string> SplitBackwards(ConstData whole) {
  std::vector<std::string> members;
  TupleStringIterator i = TupleStringEnd(whole);
  // The loop stops at an empty piece that lies at the start of the text. It tests Wrapped() and
  // not Member(), because a first member written as "(  )" has an empty Member() and must still be
  // collected.
  for (--i; !i.Wrapped().empty() || i.Wrapped().begin() != whole.begin(); --i) {
    members.insert(members.begin(), Text(i.Member()));
  }
  return members;
}

TEST(TupleStrings, WrapAmbiguousMembersAndSplitBack) {
  using V = std::vector<std::string>;
  // A member is wrapped in "( " and " )" when it holds a separator, begins with a parenthesis or
  // is unbalanced. Each unmatched parenthesis gets a partner outside the wrapping: "a)" lacks one
  // '(' and becomes "(( a) )", and ")(" lacks one on each side and becomes "(( )( ))". "x(y)z" is
  // balanced and starts with a letter, so it stays bare.
  struct Case {
    V members;
    std::string text;
  } const cases[] = {
      {{"1", "a, b", "(x)"}, "1, ( a, b ), ( (x) )"},
      {{"a)"}, "(( a) )"},
      {{"(x", "y"}, "( (x )), y"},
      {{")(", "()"}, "(( )( )), ( () )"},
      {{"plain text", "x(y)z"}, "plain text, x(y)z"},
      // Empty members are wrapped: bare, a last one would make the string end in ", ".
      {{"a", ""}, "a, (  )"},
      {{"", "b"}, "(  ), b"},
      {{"", ""}, "(  ), (  )"},
  };
  for (Case const& c : cases) {
    TupleStringBuilder builder;
    for (std::string const& member : c.members) builder.AppendMember(B(member));
    EXPECT_EQ(builder.String(), c.text);
    EXPECT_EQ(Split(builder.Text()), c.members) << c.text;
    EXPECT_EQ(SplitBackwards(builder.Text()), c.members) << c.text;
  }
}

TEST(TupleStrings, RejectMalformedText) {
  EXPECT_THROW(Split(B("a,b")), BadTupleString);
  // The parentheses balance, but a member that starts with one must have the wrapped form with its
  // inner spaces.
  EXPECT_THROW(Split(B("(a), b")), BadTupleString);
  EXPECT_THROW(Split(B("(a, b")), MismatchedParentheses);
  // A trailing separator adds no member, forwards and backwards (walking back from the end once
  // stayed at the end for ever).
  using V = std::vector<std::string>;
  EXPECT_EQ(Split(B("a, ")), V{"a"});
  EXPECT_EQ(SplitBackwards(B("a, ")), V{"a"});
  EXPECT_EQ(Split(B("a, b, ")), (V{"a", "b"}));
  EXPECT_EQ(SplitBackwards(B("a, b, ")), (V{"a", "b"}));
  EXPECT_EQ(Split(B("a, (  ), ")), (V{"a", ""}));
  EXPECT_EQ(SplitBackwards(B("a, (  ), ")), (V{"a", ""}));
  EXPECT_EQ(Split(B("")), std::vector<std::string>{});
  EXPECT_TRUE(TupleStringBegin(B("")) == TupleStringEnd(B("")));
  EXPECT_TRUE(TupleStringBegin(B("")).Member().empty());
}

}  // namespace

}  // namespace tuple_text_test
