#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Core/Thread.h"
#include "Inspectors/Portable/RegExp/NativePatternBounds.h"
#include "Inspectors/Portable/RegExp/RegexEngines.h"

namespace native_pattern_bounds_test {

namespace {

using Bounds = NativePatternBounds;

std::string Repeat(std::string const& piece, std::uint64_t times) {
  std::string text;
  for (std::uint64_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Nested(std::uint64_t depth) { return Repeat("(", depth) + "a" + Repeat(")", depth); }

std::string Alternatives(std::uint64_t count) {
  std::string text = "a";
  for (std::uint64_t i = 1; i < count; ++i) text += "|a";
  return text;
}

// Each case compiles or is refused before the compiler sees it.
struct Case {
  char const* name;
  std::string pattern;
  bool compiles;
};

std::vector<Case> BoundCases() {
  // Two anchors that are followed by a group end, each doubling what the branches after them
  // cost: 5 branches of the group and n optional items.
  std::string const anchors = "(\\b|\\B)";
  std::uint64_t const anchoredBranches = Bounds::kBranches / 4 - 5;
  // One anchor inside a loop counts as four: 4 branches of the loop and n optional items.
  std::uint64_t const repeatedAnchorBranches = Bounds::kBranches / 16 - 4;
  std::string cheapAnchors = "^x0$";
  for (int i = 1; i < 300; ++i) cheapAnchors += "|^x" + std::to_string(i) + "$";
  return {
      {"LengthAtBound", std::string(Bounds::kLength, 'a'), true},
      {"LengthPastBound", std::string(Bounds::kLength + 1, 'a'), false},
      {"DepthAtBound", Nested(Bounds::kDepth), true},
      {"DepthPastBound", Nested(Bounds::kDepth + 1), false},
      {"RepetitionProductAtBound", "(a{128}){128}", true},
      {"RepetitionProductPastBound", "(a{128}){129}", false},
      {"CountsAtBound", "a{8192}b{8192}", true},
      {"CountsPastBound", "a{8192}b{8193}", false},
      {"AlternativesAtBound", Alternatives(Bounds::kBranches + 1), true},
      {"AlternativesPastBound", Alternatives(Bounds::kBranches + 2), false},
      {"OptionalItemsAtBound", Repeat("a?", Bounds::kBranches), true},
      {"OptionalItemsPastBound", Repeat("a?", Bounds::kBranches + 1), false},
      {"AnchoredBranchesAtBound", anchors + Repeat("a?", anchoredBranches), true},
      {"AnchoredBranchesPastBound", anchors + Repeat("a?", anchoredBranches + 1), false},
      {"AnchorsInALoopAtBound", "(\\b)*" + Repeat("a?", repeatedAnchorBranches), true},
      {"AnchorsInALoopPastBound", "(\\b)*" + Repeat("a?", repeatedAnchorBranches + 1), false},
      {"AnchorsBeforePlainCharacters", cheapAnchors, true},
      // A loop round an item that may match nothing, made optional, doubles the cost of each copy
      // of it: five optional copies and their twenty branches stay within the bound, six do not.
      {"OptionalEmptyLoopsAtBound", Repeat("(a?*)?", 5), true},
      {"OptionalEmptyLoopsPastBound", Repeat("(a?*)?", 6), false},
      {"OptionalEmptyLoopCopiesAtBound", "a?*?{5}", true},
      {"OptionalEmptyLoopCopiesPastBound", "a?*?{6}", false},
      {"EmptyLoopBesideEmptyBranchesAtBound", "(a?*||){5}", true},
      {"EmptyLoopBesideEmptyBranchesPastBound", "(a?*||){6}", false},
      {"EmptyLoopBesideAPlainBranch", "(a?*|x){20}", true},
      {"LoopedOptionalOfAnEmptyItemAtBound", "x??+{5}", true},
      {"LoopedOptionalOfAnEmptyItemPastBound", "x??+{6}", false},
      {"StarredOptionalOfAnEmptyItem", "x??*{40}", true},
      // Loops alone cost nothing more, however many and however stacked.
      {"EmptyLoopsWithoutOptionalSteps", Repeat("(a|b*)*", 30) + "a?**{32}" + Repeat("x?", 600), true},
      // What took the whole process down: the parser's recursion, an alternation taking
      // gigabytes, and a repetition of sixteen million copies.
      {"TwelveThousandNestedGroups", Nested(12500), false},
      {"FortyKilobyteAlternation", Alternatives(20000), false},
      {"NestedRepetitions", "(((a{1,255}){1,255}){1,255})", false},
      // Stacked repetitions of one item, optional copies of a loop that may match nothing: the
      // compiler ran for minutes on these.
      {"StackedRepetitionsCopied", "=?********" + Repeat("?", 131) + "{2,4}", false},
      {"OptionalEmptyLoopCopied", "=?*?{32}", false},
      {"GroupedOptionalEmptyLoopCopied", "((=?)*)?{16}", false},
      {"EmptyLoopBesideAnEmptyBranchCopied", "(=?*|){20}", false},
      {"LoopedOptionalOfAnEmptyItemCopied", "x?{2,4}+{5}{8}", false},
      // Counted repetitions round loops over items that may match nothing: the compiler walks
      // every path through the copies again from every node, so the work multiplies with each
      // count. Four copies take it a few milliseconds, five several times that, eight half a
      // second; the last pattern took sixteen seconds.
      {"CopiedLoopsOverEmptyItemsAtBound", "(=|=+{0,3}{2,4})?{4}*", true},
      {"CopiedLoopsOverEmptyItemsPastBound", "(=|=+{0,3}{2,4})?{5}*", false},
      {"CopiedLoopsOverEmptyItemsAfterAnAnchor", "^|(=|=+{0,3}{2,4})?{8}*", false},
      {"StackedCountsRoundEmptyLoops", "={2,4}*{2,4}{8}={0,3}{0,3}{0,3}x?{5}{2,4}*|=){2,4}", false},
      {"StackedCountsRoundAnOptionalItem", "x?{5}{2,4}*{8}", true},
      // An anchor's steps are copied for its context, every second way out of a choice afresh,
      // and the copies are walked too: three copies of the loop stay within the bound, four
      // took the compiler a tenth of a second and five several seconds.
      {"AnchoredCopiesOfEmptyLoopsAtBound", "\\b=+(^()+{0,}{3}+.$|^\\b)", true},
      {"AnchoredCopiesOfEmptyLoopsPastBound", "\\b=+(^()+{0,}{4}+.$|^\\b)", false},
      {"AnchoredCopiesOfEmptyLoopsFurtherPast", "\\b=+(^()+{0,}{5}+.$|^\\b)", false},
      // An item repeated no times is built all the same, and the memory it takes stays taken until
      // the pattern is freed: four hundred of these took the compiler seconds and gigabytes.
      {"ItemRepeatedNoTimesAtBound", "a{16384}{0}", true},
      {"ItemRepeatedNoTimesPastBound", "a{16385}{0}", false},
      {"GroupRepeatedNoTimesPastBound", "(a{30000}){0}", false},
      {"ItemsRepeatedNoTimesAddUp", Repeat("a{2000}{0}", 9), false},
  };
}

void ExpectCompiledOrRefused(Case const& c) {
  SCOPED_TRACE(c.name);
  if (c.compiles) {
    AutoRegex const compiled = RegComp(UTF8Ref(c.pattern), REG_EXTENDED);
    EXPECT_NE(compiled.Get(), nullptr);
    return;
  }
  try {
    RegComp(UTF8Ref(c.pattern), REG_EXTENDED);
    ADD_FAILURE() << "compiled";
  } catch (RegComp_Failed const& error) {
    EXPECT_EQ(error.Code(), boost::regex_constants::error_complexity);
    EXPECT_STREQ(error.what(), "Regex Error - Complexity too high.");
  }
}

TEST(NativePatternBoundsTest, PatternsWithinTheBoundsCompileAndOthersAreRefused) {
  for (Case const& c : BoundCases()) ExpectCompiledOrRefused(c);
}

// Evaluation runs on threads of the smallest stack the base library hands out; the compiler's
// recursion over every pattern within the bounds fits in it.
TEST(NativePatternBoundsTest, TheBoundsHoldOnAWorkerThreadsStack) {
  std::vector<Case> const cases = BoundCases();
  std::function<void()> work = [&] {
    for (Case const& c : cases) ExpectCompiledOrRefused(c);
  };
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, MacintoshPlatform::kMinimumThreadStack), 0);
  pthread_t thread;
  auto const run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(NativePatternBoundsTest, SyntaxErrorsKeepTheCompilersOwnCode) {
  try {
    RegComp(UTF8Ref("a("), REG_EXTENDED);
    ADD_FAILURE() << "compiled";
  } catch (RegComp_Failed const& error) {
    EXPECT_EQ(error.Code(), REG_EPAREN);
  }
}

// How the pattern's syntax is read: brackets and escapes hide parentheses and operators,
// counts multiply what they repeat, and only anchors followed by more than a plain character
// are costly.
struct MeasureCase {
  char const* pattern;
  NativePatternCost cost;
};
void PrintTo(MeasureCase const& c, std::ostream* os) { *os << '"' << c.pattern << '"'; }

class NativePatternMeasureTest : public testing::TestWithParam<MeasureCase> {};

TEST_P(NativePatternMeasureTest, CountsWhatTheCompilerWouldBuild) {
  MeasureCase const& c = GetParam();
  NativePatternCost const cost = MeasureNativePattern(c.pattern);
  EXPECT_EQ(cost.length, c.cost.length);
  EXPECT_EQ(cost.depth, c.cost.depth);
  EXPECT_EQ(cost.size, c.cost.size);
  EXPECT_EQ(cost.branches, c.cost.branches);
  EXPECT_EQ(cost.costlyAnchors, c.cost.costlyAnchors);
}

// {length, depth, size, branches, costly anchors}
INSTANTIATE_TEST_SUITE_P(
    Syntax, NativePatternMeasureTest,
    testing::Values(MeasureCase{"abc", {3, 0, 3, 0, 0}}, MeasureCase{"[(|*]", {5, 0, 1, 0, 0}},
                    MeasureCase{"[]()]", {5, 0, 1, 0, 0}}, MeasureCase{"[^]a]b", {6, 0, 2, 0, 0}},
                    MeasureCase{"[[:alpha:](]", {12, 0, 1, 0, 0}}, MeasureCase{"[[.(.]]", {7, 0, 1, 0, 0}},
                    MeasureCase{"[[=(=]]", {7, 0, 1, 0, 0}}, MeasureCase{"[a", {2, 0, 1, 0, 0}},
                    MeasureCase{"\\(\\|\\*", {6, 0, 3, 0, 0}}, MeasureCase{"a\\", {2, 0, 2, 0, 0}},
                    MeasureCase{"(a|b)", {5, 1, 2, 3, 0}}, MeasureCase{"((a)", {4, 2, 1, 2, 0}},
                    MeasureCase{"a)", {2, 0, 2, 0, 0}}, MeasureCase{"(a|b)*", {6, 1, 2, 4, 0}},
                    MeasureCase{"a+", {2, 0, 2, 1, 0}}, MeasureCase{"a?b*", {4, 0, 2, 2, 0}},
                    MeasureCase{"a{3}", {4, 0, 3, 0, 0}}, MeasureCase{"a{2,5}", {6, 0, 5, 3, 0}},
                    MeasureCase{"a{3,}", {5, 0, 4, 1, 0}}, MeasureCase{"a{,4}", {5, 0, 4, 4, 0}},
                    MeasureCase{"a{0}", {4, 0, 1, 0, 0}}, MeasureCase{"a{5,2}", {6, 0, 5, 0, 0}},
                    MeasureCase{"(a|^b?){0}c*", {12, 1, 3, 6, 0}}, MeasureCase{"(a?*){0}?", {9, 1, 1, 5, 0}},
                    MeasureCase{"(x??){0}+", {9, 1, 2, 9, 0}}, MeasureCase{"((x){0}*)?", {10, 2, 1, 6, 1}},
                    MeasureCase{"a{", {2, 0, 2, 0, 0}}, MeasureCase{"a{x}", {4, 0, 4, 0, 0}},
                    MeasureCase{"a{2", {3, 0, 3, 0, 0}}, MeasureCase{"(ab){2}{3}", {10, 1, 12, 12, 0}},
                    MeasureCase{"(a{2}){3}", {9, 1, 6, 6, 0}}, MeasureCase{"*a", {2, 0, 1, 1, 0}},
                    MeasureCase{"a{99999999999999}{99999999999999}", {33, 0, 1ull << 40, 0, 0}},
                    MeasureCase{"^a$", {3, 0, 1, 2, 0}}, MeasureCase{"^a+", {3, 0, 2, 2, 0}},
                    MeasureCase{"^a{1,3}", {7, 0, 3, 3, 0}}, MeasureCase{"^a?", {3, 0, 1, 2, 1}},
                    MeasureCase{"^a*", {3, 0, 1, 2, 1}}, MeasureCase{"^a{0,3}", {7, 0, 3, 4, 1}},
                    MeasureCase{"^a+*", {4, 0, 2, 3, 1}}, MeasureCase{"^^a", {3, 0, 1, 2, 1}},
                    MeasureCase{"^(a)", {4, 1, 1, 3, 1}}, MeasureCase{"(^)a", {4, 1, 1, 3, 0}},
                    MeasureCase{"(^)*a", {5, 1, 1, 4, 4}}, MeasureCase{"(^)+a", {5, 1, 1, 7, 8}},
                    MeasureCase{"x(^|y)z", {7, 1, 3, 4, 0}}, MeasureCase{"x(^|y)z?", {8, 1, 3, 5, 1}},
                    MeasureCase{"a|^", {3, 0, 1, 2, 0}}, MeasureCase{"(a|^", {4, 1, 1, 2, 0}},
                    MeasureCase{"\\ba\\b", {5, 0, 1, 2, 0}}, MeasureCase{"\\B\\<\\>\\`\\'", {10, 0, 0, 5, 4}},
                    MeasureCase{"\\w\\1", {4, 0, 2, 0, 0}}, MeasureCase{"(\\b){3}", {7, 1, 0, 9, 3}},
                    MeasureCase{"(\\b){1,2}", {9, 1, 0, 7, 8}}, MeasureCase{"((\\b)?)?", {8, 2, 0, 7, 16}},
                    MeasureCase{"(\\ba)*", {6, 1, 1, 4, 0}}, MeasureCase{"a?*", {3, 0, 1, 2, 0}},
                    MeasureCase{"a?*?", {4, 0, 1, 3, 1}}, MeasureCase{"a?*??", {5, 0, 1, 4, 5}},
                    MeasureCase{"a*?", {3, 0, 1, 2, 0}}, MeasureCase{"(a*b)*?", {7, 1, 2, 5, 0}},
                    MeasureCase{"(a|b*)*?", {8, 1, 2, 6, 1}}, MeasureCase{"(a|)*?", {6, 1, 1, 5, 1}},
                    MeasureCase{"(a*)*{2,3}", {10, 1, 3, 13, 3}}, MeasureCase{"(a*)*{2}", {8, 1, 2, 8, 0}},
                    MeasureCase{"a?**?{2}", {8, 0, 2, 8, 2}}, MeasureCase{"*?", {2, 0, 0, 2, 0}},
                    MeasureCase{"(^)*?", {5, 1, 0, 5, 16}}, MeasureCase{"(a?*|){2}", {9, 1, 2, 10, 2}},
                    MeasureCase{"(a?*|b?){3}", {11, 1, 6, 18, 3}},
                    MeasureCase{"(a?*|b){3}", {10, 1, 6, 15, 0}}, MeasureCase{"x??+", {4, 0, 2, 5, 1}},
                    MeasureCase{"x?{2,4}+", {8, 0, 8, 13, 1}}));

// A pattern cut off inside a construct is read up to its last byte and no further: each is
// measured from a heap copy of exactly its bytes, so a read past them is a fault the sanitizer
// reports.
// The walk over the empty-width steps as the compiler makes it: one step per node entered, and
// per merge of two sets the sizes of both. "a*": three nodes (the item, the loop, the end), the
// loop merging the item's set and then the end's.
struct ClosureCase {
  char const* pattern;
  std::uint64_t work;
};
void PrintTo(ClosureCase const& c, std::ostream* os) { *os << '"' << c.pattern << '"'; }

class NativePatternClosureTest : public testing::TestWithParam<ClosureCase> {};

TEST_P(NativePatternClosureTest, WalksTheStepsAsTheCompilerDoes) {
  EXPECT_EQ(MeasureNativePattern(GetParam().pattern).closureWork, GetParam().work);
}

INSTANTIATE_TEST_SUITE_P(Walk, NativePatternClosureTest,
                         testing::Values(ClosureCase{"", 1}, ClosureCase{"a", 2}, ClosureCase{"a)", 3},
                                         ClosureCase{"a*", 8}, ClosureCase{"(a*b*)*", 102},
                                         ClosureCase{"a?*?{2}", 187}, ClosureCase{"^a*", 25},
                                         ClosureCase{"\\ba", 21}, ClosureCase{"a{0}", 1},
                                         ClosureCase{"a{8193}", 8194},
                                         // Anchors copied out by a count: the search for a copy
                                         // with the anchor's context runs over them too.
                                         ClosureCase{"($){2}", 64}, ClosureCase{"\\<{2}\\B{3}", 497},
                                         // A group left open is refused before the walk.
                                         ClosureCase{"a(", 0},
                                         // Not walked beyond the other bounds.
                                         ClosureCase{"a{16385}", 0}, ClosureCase{"a?*?{22}", 0},
                                         // Given up past its bound.
                                         ClosureCase{"(=|=+{0,3}{2,4})?{8}*", 1ull << 40}));

TEST(NativePatternMeasureTest, ReadsNothingPastAPatternCutOffInsideAConstruct) {
  struct Cut {
    char const* pattern;
    std::uint64_t size;
  };
  Cut const cuts[] = {{"a{1", 3}, {"a{1,", 4}, {"a{1,2", 5}, {"a{", 2}, {"[", 1}, {"[^", 1}, {"[[:", 1}, {"[[:a:", 1},
                      {"\\", 1}};
  for (Cut const& cut : cuts) {
    std::string_view const text(cut.pattern);
    std::vector<char> const exact(text.begin(), text.end());
    NativePatternCost const cost = MeasureNativePattern(std::string_view(exact.data(), exact.size()));
    EXPECT_EQ(cost.length, text.size()) << cut.pattern;
    EXPECT_EQ(cost.size, cut.size) << cut.pattern;
  }
}

TEST(NativePatternMeasureTest, StopsAtTheFirstBoundOfTheWalk) {
  NativePatternCost const longText = MeasureNativePattern(std::string(Bounds::kLength + 1, '('));
  EXPECT_EQ(longText.length, Bounds::kLength + 1);
  EXPECT_EQ(longText.depth, 0u);
  NativePatternCost const deep = MeasureNativePattern(Nested(Bounds::kDepth + 50));
  EXPECT_EQ(deep.depth, Bounds::kDepth + 1);
  EXPECT_EQ(deep.size, 0u);
  EXPECT_FALSE(WithinNativePatternBounds(deep));
}

struct LimitCase {
  char const* name;
  NativePatternCost cost;
  bool within;
};
void PrintTo(LimitCase const& c, std::ostream* os) { *os << c.name; }

class NativePatternLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(NativePatternLimitTest, EachBoundIsInclusive) {
  EXPECT_EQ(WithinNativePatternBounds(GetParam().cost), GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NativePatternLimitTest,
    testing::Values(LimitCase{"Nothing", {}, true}, LimitCase{"Length", {Bounds::kLength, 0, 0, 0, 0}, true},
                    LimitCase{"LengthPast", {Bounds::kLength + 1, 0, 0, 0, 0}, false},
                    LimitCase{"Depth", {0, Bounds::kDepth, 0, 0, 0}, true},
                    LimitCase{"DepthPast", {0, Bounds::kDepth + 1, 0, 0, 0}, false},
                    LimitCase{"Size", {0, 0, Bounds::kSize, 0, 0}, true},
                    LimitCase{"SizePast", {0, 0, Bounds::kSize + 1, 0, 0}, false},
                    LimitCase{"Branches", {0, 0, 0, Bounds::kBranches, 0}, true},
                    LimitCase{"BranchesPast", {0, 0, 0, Bounds::kBranches + 1, 0}, false},
                    LimitCase{"OneAnchorHalvesTheBranches", {0, 0, 0, Bounds::kBranches / 2, 1}, true},
                    LimitCase{"OneAnchorPast", {0, 0, 0, Bounds::kBranches / 2 + 1, 1}, false},
                    LimitCase{"NineAnchors", {0, 0, 0, 9, 9}, false},
                    LimitCase{"SixAnchors", {0, 0, 0, 15, 6}, true},
                    LimitCase{"SixAnchorsPast", {0, 0, 0, 16, 6}, false},
                    LimitCase{"ManyAnchors", {0, 0, 0, 0, 40}, false},
                    LimitCase{"ClosureWork", {0, 0, 0, 0, 0, Bounds::kClosureWork}, true},
                    LimitCase{"ClosureWorkPast", {0, 0, 0, 0, 0, Bounds::kClosureWork + 1}, false}));

}  // namespace

}  // namespace native_pattern_bounds_test
