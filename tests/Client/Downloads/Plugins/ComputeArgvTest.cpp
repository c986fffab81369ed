// The split of a plug-in's parameter text into its arguments.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Client/Downloads/Plugins/DownloadPluginBaseProcess.h"

namespace compute_argv_test {

struct SplitCase {
  char const* name;
  std::string parameters;
  std::vector<std::string> arguments;
};
void PrintTo(SplitCase const& c, std::ostream* out) { *out << c.name; }

class ComputeArgvTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ComputeArgvTest, GivesTheProgramThenTheArguments) {
  std::vector<std::string> expected{"/opt/plug ins/fetch"};
  expected.insert(expected.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(DownloadPluginBaseProcess::ComputeArgv("/opt/plug ins/fetch", GetParam().parameters), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ComputeArgvTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyBlanks", " \t  \t", {}},
        SplitCase{"BlanksAndTabsSeparate", "a b\tc", {"a", "b", "c"}},
        SplitCase{"RunsOfBlanksAreOneSeparator", "  a \t  b  ", {"a", "b"}},
        SplitCase{"TheAgentsOwnArgumentWithBlanks", R"( --download="/var/job folder/zelnorAb12Cd")",
                  {"--download=/var/job folder/zelnorAb12Cd"}},
        SplitCase{"AQuotedStretchStaysOneArgument", R"("a b" c)", {"a b", "c"}},
        SplitCase{"QuotesInsideAnArgument", R"(x"a b"y z)", {"xa by", "z"}},
        SplitCase{"AnEmptyQuotedArgument", R"("" x)", {"", "x"}},
        SplitCase{"BackslashQuoteKeepsTheQuote", R"(\"q)", {"\"q"}},
        SplitCase{"BackslashQuoteDoesNotOpenQuoting", R"(\"a b\")", {"\"a", "b\""}},
        SplitCase{"BackslashQuoteInsideQuotes", R"("a \" b" c)", {"a \" b", "c"}},
        SplitCase{"OtherBackslashesStay", R"(a\b c\\d)", {"a\\b", "c\\\\d"}},
        SplitCase{"ATrailingBackslashStays", R"(end\)", {"end\\"}},
        SplitCase{"AnUnclosedQuoteRunsToTheEnd", R"(a "b c)", {"a", "b c"}},
        SplitCase{"ALineFeedIsNoBlank", "a\nb c", {"a\nb", "c"}}),
    [](auto const& info) { return std::string(info.param.name); });

struct PositionCase {
  char const* name;
  std::string text;
  std::size_t from;
  std::size_t afterArgument;
  std::size_t afterBlanks;
};
void PrintTo(PositionCase const& c, std::ostream* out) { *out << c.name; }

class SkipTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SkipTest, FindsTheEndOfTheArgumentAndOfTheBlanks) {
  EXPECT_EQ(DownloadPluginBaseProcess::SkipArg(GetParam().text, GetParam().from), GetParam().afterArgument);
  EXPECT_EQ(DownloadPluginBaseProcess::SkipBlank(GetParam().text, GetParam().from), GetParam().afterBlanks);
}

INSTANTIATE_TEST_SUITE_P(Positions, SkipTest,
                         ::testing::Values(PositionCase{"PlainWord", "ab cd", 0, 2, 0},
                                           PositionCase{"SecondWord", "ab cd", 3, 5, 3},
                                           PositionCase{"AtABlank", "ab \tcd", 2, 2, 4},
                                           PositionCase{"QuotedBlank", R"("a b" c)", 0, 5, 0},
                                           PositionCase{"EscapedQuoteAtTheEnd", R"(a\")", 0, 3, 0},
                                           PositionCase{"AtTheEnd", "ab", 2, 2, 2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CopyStringRemovingMarksTest, DropsQuotesAndKeepsMarkedOnes) {
  EXPECT_EQ(DownloadPluginBaseProcess::CopyStringRemovingMarks(R"("a"\"b\c")"), R"(a"b\c)");
  EXPECT_EQ(DownloadPluginBaseProcess::CopyStringRemovingMarks(R"(\)"), R"(\)");
}

}  // namespace compute_argv_test
