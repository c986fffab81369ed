#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Ascii/TokenTable.h"

namespace token_table_test {

namespace {

ConstData Bytes(std::string_view text) { return ConstData(text); }

TEST(TokenTableTest, CompareTokenWithBytes) {
  struct Case {
    char const* token;
    std::string_view key;
    int expected;
  };
  Case const cases[] = {
      {"ab", "abc", -1},  // the token ends first
      {"ab", "a", 'b'},   // the range ends first: its end reads as a zero byte
      {"a", "", 'a'},     // an empty range gives the token's first byte
      {"", "", 0},       {"", "x", -1},      {"ab", "ab", 0},
      {"abd", "abc", 1}, {"abc", "abd", -1}, {"\xff", "a", 0xff - 'a'},  // bytes are unsigned
  };
  for (Case const& c : cases) EXPECT_EQ(Compare(ConstCString(c.token), Bytes(c.key)), c.expected) << c.token;

  // The same address answers at once, whatever the lengths.
  char const* const token = "abc";
  EXPECT_EQ(Compare(ConstCString(token), ConstData(token, 2)), 0);
  // A null token reads as the empty string.
  EXPECT_EQ(Compare(ConstCString(), Bytes("")), 0);
}

// The order of two texts: the first differing bytes' difference, else the shorter first.
TEST(TokenTableTest, CompareTokenWithText) {
  struct Case {
    char const* token;
    std::string_view key;
    int expected;
  };
  Case const cases[] = {
      {"ab", "abc", -1},   {"abc", "ab", 1},  {"ab", "ab", 0},          {"", "", 0},
      {"", "x", -1},       {"x", "", 1},      {"abd", "abc", 'd' - 'c'}, {"abc", "abd", 'c' - 'd'},
      {"\xff", "a", 0xff - 'a'},  // bytes are unsigned
      {"b", "abc", 'b' - 'a'},    // the first difference counts before the sizes
  };
  for (Case const& c : cases) {
    auto const* key = reinterpret_cast<unsigned char const*>(c.key.data());
    EXPECT_EQ(Compare(ConstCString(c.token), UStringRef<UTF8>(key, key + c.key.size())), c.expected) << c.token;
  }
  EXPECT_EQ(Compare(ConstCString(), UStringRef<UTF8>()), 0);
}

TEST(TokenTableTest, CompareTokens) {
  char const* const same = "x";
  EXPECT_EQ(Compare(ConstCString(same), ConstCString(same)), 0);
  EXPECT_EQ(Compare(ConstCString("ab"), ConstCString(std::string("ab").c_str())), 0);
  EXPECT_LT(Compare(ConstCString("a"), ConstCString("b")), 0);
  EXPECT_GT(Compare(ConstCString("ab"), ConstCString("a")), 0);
  EXPECT_GT(Compare(ConstCString("\x80"), ConstCString("a")), 0);
  EXPECT_EQ(Compare(ConstCString(), ConstCString("")), 0);
}

TEST(TokenTableTest, LookForFindsExactTokensOnly) {
  static TokenTableAssociation<unsigned int> const keywords[] = {
      {"and", 1}, {"as", 2},      {"exists", 3}, {"in", 4},
      {"int", 5}, {"integer", 6}, {"it", 7},     {"\xc3\xa9t\xc3\xa9", 8},
  };
  TokenTable<unsigned int> const table(keywords);
  ASSERT_TRUE(table.IsSorted());
  for (auto const& association : keywords) {
    std::string_view const token = association.token.Text();
    unsigned int const* const byBytes = table.LookFor(Bytes(token));
    ASSERT_NE(byBytes, nullptr) << token;
    EXPECT_EQ(*byBytes, association.value);
    unsigned int const* const byText = table.LookFor(UTF8Ref(token));
    ASSERT_NE(byText, nullptr) << token;
    EXPECT_EQ(*byText, association.value);
  }
  for (std::string_view const miss : {"", "a", "an", "ands", "b", "inte", "integers", "zz", "\xc3\xa9"}) {
    EXPECT_EQ(table.LookFor(Bytes(miss)), nullptr) << miss;
    EXPECT_EQ(table.LookFor(UTF8Ref(miss)), nullptr) << miss;
  }
  EXPECT_EQ(TokenTable<unsigned int>().LookFor(Bytes("and")), nullptr);

  // In the text search a null token is the empty text.
  static TokenTableAssociation<unsigned int> const withNull[] = {{nullptr, 10}, {"a", 11}};
  unsigned int const* const empty = TokenTable<unsigned int>(withNull).LookFor(UTF8Ref(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, 10u);
}

TEST(TokenTableTest, CompareSortsAssociations) {
  std::vector<TokenTableAssociation<int>> associations = {
      {"b", 1}, {"ab", 2}, {"a", 3}, {"\xe2", 4}, {"", 5}};
  std::sort(associations.begin(), associations.end(),
            [](auto const& a, auto const& b) { return TokenTable<int>::Compare(a, b) < 0; });
  TokenTable<int> const table(associations.data(), associations.data() + associations.size());
  EXPECT_TRUE(table.IsSorted());
  EXPECT_STREQ(associations.front().token.Text(), "");
  EXPECT_STREQ(associations.back().token.Text(), "\xe2");

  static TokenTableAssociation<int> const duplicate[] = {{"a", 1}, {"a", 2}};
  static TokenTableAssociation<int> const unsorted[] = {{"b", 1}, {"a", 2}};
  EXPECT_FALSE(TokenTable<int>(duplicate).IsSorted());
  EXPECT_FALSE(TokenTable<int>(unsorted).IsSorted());
}

TokenTableAssociation<int> const cursorTokens[] = {{"in", 1}, {"int", 2}, {"integer", 3}};

TEST(TokenTableCursorTest, NarrowsByteByByte) {
  TokenTableCursor<int> cursor{TokenTable<int>(cursorTokens)};
  struct Step {
    unsigned char byte;
    std::uint32_t lo, hi, depth;
  };
  Step const steps[] = {
      {'i', 0, 3, 1}, {'n', 0, 3, 2}, {'t', 1, 3, 3},  // "in" ends before the t
      {'e', 2, 3, 4}, {'x', 3, 3, 5},                  // nothing matches: the range is empty
      {'g', 3, 3, 5},                                  // and stays so, depth included
  };
  for (Step const& step : steps) {
    cursor.LookFor(step.byte);
    EXPECT_EQ(cursor.Lo(), step.lo) << step.byte;
    EXPECT_EQ(cursor.Hi(), step.hi) << step.byte;
    EXPECT_EQ(cursor.Depth(), step.depth) << step.byte;
  }

  // A zero byte never continues a token.
  cursor.Reset();
  cursor.LookFor('i');
  cursor.LookFor('n');
  cursor.LookFor('\0');
  EXPECT_TRUE(cursor.IsEmpty());
}

TEST(TokenTableCursorTest, RecognisesTheLongestTokenBeforeAByteThatFitsNone) {
  struct Case {
    std::string_view input;
    bool recognised;
    std::uint64_t consumed;
    char const* current;  // the token recognised, when one is
  };
  Case const cases[] = {
      {"intx", true, 3, "int"},  // the x is left unread
      {"in ", true, 2, "in"},          {"integer+", true, 7, "integer"},
      {"integer", true, 7, "integer"},  // used up with exactly one entry, complete
      {"int", false, 3, nullptr},       // used up with "int" and "integer" left
      {"inte", false, 4, nullptr},      // used up with one entry, incomplete
      {"ix", false, 1, nullptr},       {"x", false, 0, nullptr},
      {"", false, 0, nullptr},
  };
  for (Case const& c : cases) {
    TokenTableCursor<int> cursor{TokenTable<int>(cursorTokens)};
    ConstBuffer input{ConstData(c.input)};
    EXPECT_EQ(cursor.LookFor(input), c.recognised) << c.input;
    EXPECT_EQ(input.ConsumedLength(), c.consumed) << c.input;
    if (c.current) {
      EXPECT_STREQ(cursor.Current().token.Text(), c.current) << c.input;
    }
    // A byte that fits no entry and no complete token before it: the range is emptied.
    if (!c.recognised && c.consumed < c.input.size()) {
      EXPECT_TRUE(cursor.IsEmpty()) << c.input;
    }
  }
}

TEST(TokenTableCursorTest, ContinuesAcrossBuffers) {
  TokenTableCursor<int> cursor{TokenTable<int>(cursorTokens)};
  ConstBuffer first{ConstData(std::string_view("in"))};
  EXPECT_FALSE(cursor.LookFor(first));
  EXPECT_TRUE(first.AtEnd());
  ConstBuffer second{ConstData(std::string_view("tx"))};
  EXPECT_TRUE(cursor.LookFor(second));
  EXPECT_EQ(second.ConsumedLength(), 1u);
  EXPECT_EQ(cursor.Current().value, 2);
  EXPECT_TRUE(cursor.CurrentEndsHere());

  // An empty table matches nothing and reads nothing.
  TokenTableCursor<int> none{TokenTable<int>()};
  ConstBuffer input{ConstData(std::string_view("in"))};
  EXPECT_FALSE(none.LookFor(input));
  EXPECT_EQ(input.ConsumedLength(), 0u);
}

}  // namespace

}  // namespace token_table_test
