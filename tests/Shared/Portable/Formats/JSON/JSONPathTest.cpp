/*
 * Checks how a JSON path picks one node out of a tree and how it fails. Each table row is applied
 * to one shared document; a selected node is written back to text with JSONWriter and compared,
 * and an exception is matched by its class to the row's Result. Separate tests cover the root
 * itself, broken quoted keys and the unescaping of apostrophes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONPath.h"
#include "Formats/JSON/JSONWriter.h"
#include "tests/CaseText.h"

namespace {

// Each value but the first stands for one exception class caught in SelectOneNodeOrFail; an
// exception of another class fails the test.
enum class Result { Selects, InvalidPath, Mismatch, NotANumeral, TooLarge };

struct PathCase {
  char const* path;
  Result result;
  char const* selected;  // the selected node written out, or the word of a mismatch
};

void PrintTo(PathCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.path); }

// Parsed at the first call and shared by the tests, which must not change it. It has both a key
// "x.y" and an x holding y, so a quoted dot and a separating dot select different nodes, and an
// empty key for paths with two dots in a row.
SharingPtr<JSONValue> const& Document() {
  static SharingPtr<JSONValue> const root = ParseJSONToTree(
      UTF8Ref("{\"a\":{\"b\":[10,20,30]},\"x.y\":1,\"x\":{\"y\":2},\"it's\":3,\"\":{\"a\":4},\"q\\\"\":5,"
              "\"arr\":[{\"k\":6}]}"));
  return root;
}

class PathCases : public testing::TestWithParam<PathCase> {};

TEST_P(PathCases, SelectOneNodeOrFail) {
  PathCase const& c = GetParam();
  try {
    SharingPtr<JSONValue> const node = ParseJSONPath(UTF8Ref(c.path), Document());
    ASSERT_EQ(c.result, Result::Selects);
    UStringBuilder<UTF8> builder;
    JSONWriter writer(builder);
    JSONSerialize(writer, node);
    EXPECT_EQ(AsStringView(builder.Ref()), c.selected);
  } catch (InvalidJSONPath const&) {
    EXPECT_EQ(c.result, Result::InvalidPath);
  } catch (JSONTypeMismatch const& e) {
    EXPECT_EQ(c.result, Result::Mismatch);
    // For a mismatch the third column holds the kind the path needed: a key step needs an object,
    // an index an array.
    EXPECT_EQ(AsStringView(e.Expected()), c.selected);
  } catch (NotANumeral const&) {
    EXPECT_EQ(c.result, Result::NotANumeral);
  } catch (NumeralTooLarge const&) {
    EXPECT_EQ(c.result, Result::TooLarge);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathCases,
    testing::Values(
        PathCase{"$.a.b[1]", Result::Selects, "20"}, PathCase{"$.a.b[ 1 ]", Result::Selects, "20"},
        PathCase{"$a.b[2]", Result::Selects, "30"}, PathCase{"$['a']['b'][0]", Result::Selects, "10"},
        PathCase{"$.arr[0]k", Result::Selects, "6"}, PathCase{"$.arr[0].k", Result::Selects, "6"},
        PathCase{"$['x.y']", Result::Selects, "1"}, PathCase{"$.x.y", Result::Selects, "2"},
        PathCase{"$['it\\'s']", Result::Selects, "3"}, PathCase{"$['q\\\"']", Result::Selects, "5"},
        PathCase{"$['\\u0078.y']", Result::Selects, "1"}, PathCase{"$..a", Result::Selects, "4"},
        PathCase{"$.a..b", Result::InvalidPath, ""}, PathCase{"$.a.b[3]", Result::InvalidPath, ""},
        PathCase{"$.a.b.c", Result::Mismatch, "object"}, PathCase{"$.a[0]", Result::Mismatch, "array"},
        PathCase{"$.a.b[-1]", Result::NotANumeral, ""}, PathCase{"$.a.b[x]", Result::NotANumeral, ""},
        PathCase{"$.a.b[4294967296]", Result::TooLarge, ""}, PathCase{"$.a.", Result::InvalidPath, ""},
        PathCase{"$.arr[0].", Result::InvalidPath, ""}, PathCase{"a", Result::InvalidPath, ""},
        PathCase{"", Result::InvalidPath, ""}, PathCase{"$.a[   ", Result::InvalidPath, ""},
        PathCase{"$.a[", Result::InvalidPath, ""}, PathCase{"$.a['b'", Result::InvalidPath, ""},
        PathCase{"$['b]", Result::InvalidPath, ""}, PathCase{"$.missing", Result::InvalidPath, ""}));

// Compares addresses, not contents: the path hands out the node of the tree, not a copy. A dot
// with nothing after it is accepted here but not after a key or an index.
TEST(ParseJSONPath, DollarAloneSelectsTheRoot) {
  EXPECT_EQ(ParseJSONPath(UTF8Ref("$"), Document()).get(), Document().get());
  EXPECT_EQ(ParseJSONPath(UTF8Ref("$."), Document()).get(), Document().get());
}

TEST(ParseJSONPath, AQuotedKeyWithABadEscapeIsInvalidJSON) {
  EXPECT_THROW(ParseJSONPath(UTF8Ref("$['\\x']"), Document()), InvalidJSON);
  // A bare quotation mark ends the key's JSON string early.
  EXPECT_THROW(ParseJSONPath(UTF8Ref("$['a\"']"), Document()), InvalidJSON);
}

// In the last piece, two backslashes and an apostrophe, the first backslash stays and the second
// goes: backslashes are not paired up. The \n remains two characters for the JSON reader to
// decode.
TEST(UnescapeSingleQuotes, DropsOnlyTheBackslashBeforeAnApostrophe) {
  EXPECT_EQ(AsStringView(StringUtility::UnescapeSingleQuotes(UTF8Ref("it\\'s \\n \\\\'")).Ref()),
            "it's \\n \\'");
  EXPECT_EQ(AsStringView(StringUtility::UnescapeSingleQuotes(UStringRef<UTF8>()).Ref()), "");
}

}  // namespace
