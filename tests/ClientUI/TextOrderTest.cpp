/*
 * Runs two text comparisons, CompareUTF8Strings on references and CaseInsensitiveSortCompare on
 * copied strings, over one table of pairs. Each row holds the expected answer for both argument
 * orders, so false in both directions means that the two texts rank as equal.
 */
#include "ClientUI/TextOrder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextOrderCase {
  char const* name;
  char const* a;
  char const* b;
  bool aBefore;
  bool bBefore;
};
void PrintTo(TextOrderCase const& value, std::ostream* out) { *out << value.name; }

class TextOrderTest : public ::testing::TestWithParam<TextOrderCase> {};

TEST_P(TextOrderTest, CaseInsensitiveAndCharacterByCharacter) {
  TextOrderCase const& c = GetParam();
  EXPECT_EQ(CompareUTF8Strings(UTF8Ref(c.a), UTF8Ref(c.b)), c.aBefore);
  EXPECT_EQ(CompareUTF8Strings(UTF8Ref(c.b), UTF8Ref(c.a)), c.bBefore);
  EXPECT_EQ(CaseInsensitiveSortCompare(CopiedUString<UTF8>(UTF8Ref(c.a)), CopiedUString<UTF8>(UTF8Ref(c.b))),
            c.aBefore);
}

// Digits are compared one at a time, so item10 comes before item9 because 1 is less than 9. The
// literal in SharpS is split to end the hex escape: unsplit, the following e would be read as a
// further hex digit of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextOrderTest,
    ::testing::Values(TextOrderCase{"CaseOnly", "abc", "ABC", false, false}, TextOrderCase{"Equal", "same", "same", false, false},
                      TextOrderCase{"DigitsOneByOne", "item10", "item9", true, false},
                      TextOrderCase{"EmptyFirst", "", "a", true, false}, TextOrderCase{"BothEmpty", "", "", false, false},
                      TextOrderCase{"AccentedCase", "\xC3\xA9", "\xC3\x89", false, false},
                      TextOrderCase{"Letters", "apple", "Banana", true, false},
                      TextOrderCase{"Prefix", "Install", "installer", true, false},
                      TextOrderCase{"SharpS", "stra\xC3\x9F" "e", "STRASSE", false, false},
                      TextOrderCase{"AfterAscii", "z", "\xC3\xA9", true, false},
                      TextOrderCase{"InvalidBytes", "\xFF", "a", false, true}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
