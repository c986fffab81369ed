// Searches of the native engine that may never end or may crash run in a forked copy: they
// answer as the engine does when they end, fail with their cause when they do not, and stop
// when the evaluation is interrupted, leaving no process behind.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/RegExp/ContainedSearch.h"
#include "Inspectors/Portable/RegExp/NativePatternBounds.h"
#include "Inspectors/Portable/RegExp/RegexEngines.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace contained_search_test {

namespace {

using evaluation_test::BudgetContext;
using evaluation_test::EvaluateOrError;

// A loop over a group that may match nothing, two ways: placing its groups never ends.
constexpr char kEndless[] = "(||b)**";

AutoRegex Compile(char const* pattern) {
  auto const* p = reinterpret_cast<unsigned char const*>(pattern);
  return RegComp(UStringRef<UTF8>(p, p + std::strlen(pattern)), REG_EXTENDED);
}

bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

struct HazardCase {
  char const* pattern;
  std::uint64_t backReferences;
  bool loopsOverEmpty;
};
void PrintTo(HazardCase const& c, std::ostream* os) { *os << '"' << c.pattern << '"'; }

class NativePatternHazardTest : public testing::TestWithParam<HazardCase> {};

TEST_P(NativePatternHazardTest, FindsBackReferencesAndLoopsOverEmptyItems) {
  NativePatternCost const cost = MeasureNativePattern(GetParam().pattern);
  EXPECT_EQ(cost.backReferences, GetParam().backReferences);
  EXPECT_EQ(cost.loopsOverEmpty, GetParam().loopsOverEmpty);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, NativePatternHazardTest,
    testing::Values(HazardCase{"(a)\\1", 1, false}, HazardCase{"(a)(b)\\2\\1\\9", 3, false},
                    HazardCase{"\\0\\w\\\\1", 0, false}, HazardCase{"[\\1]", 0, false},
                    HazardCase{"(a)*", 0, false}, HazardCase{"a+b*", 0, false},
                    HazardCase{"(a|b)+", 0, false}, HazardCase{"(a?){3}", 0, false},
                    HazardCase{"(a|)?", 0, false}, HazardCase{"(a|)*", 0, true}, HazardCase{"(a*)+", 0, true},
                    HazardCase{"a**", 0, true}, HazardCase{"(a?){2,}", 0, true}, HazardCase{"(^)*", 0, true},
                    HazardCase{"(a|b?c?)*", 0, true}, HazardCase{"((a)|(b|))*x", 0, true}));

struct SearchCase {
  char const* expression;
  char const* answer;
};

TEST(ContainedSearchTest, AnswersAsTheEngineDoesOrNamesWhyItCannot) {
  SearchCase const cases[] = {
      // Back references: every search runs in a copy, and answers as the engine does.
      {R"(parenthesized parts of first match (regex "(a)(b*)\1") of "xabbay")", "a|bb"},
      {R"(matches (regex "(a)\1") of "aaa")", "aa|aa"},
      {R"("abab" starts with regex "(ab)\1")", "True"},
      {R"("xabab" ends with regex "(ab)\1")", "True"},
      {R"("abab" = regex "(ab)\1")", "True"},
      {R"("abba" contains regex "(ab)\1")", "False"},
      // Loops over items that may match nothing: a copy only where the groups are placed.
      {R"(parenthesized parts of first match (regex "(a*)*b") of "aab")", "aa"},
      {R"(parenthesized parts of first match (regex "(a|)*b") of "aab")", "a"},
      {R"("b" contains regex "(||b)**")", "True"},
      {R"("b" = regex "(||b)**")", "True"},
      {R"("b" ends with regex "(||b)**")", "True"},
      {R"("b" starts with regex "(||b)**")", "True"},
      // The search that would never end, and the one that would run out of stack.
      {R"(matches (regex "(||b)**") of "b")", "E: Regex Error - Complexity too high."},
      {R"("x" contains regex "(|)(\1\1)*")", "E: Regex Error - Out of stack space."},
  };
  for (SearchCase const& c : cases) EXPECT_EQ(EvaluateOrError(c.expression), c.answer) << c.expression;
  // One back reference is enough for a search that runs for seconds (here natively about 5 s).
  std::string const slow = '"' + std::string(80, 'a') + R"(" contains regex "(a*)*\1*b")";
  EXPECT_EQ(EvaluateOrError(slow), "E: Regex Error - Complexity too high.");
  EXPECT_TRUE(NoChildLeft());
}

// What a pattern's searches need travels with it: the compiled pattern is handed on by moves.
TEST(ContainedSearchTest, APatternHandedOnKeepsWhereItsSearchesRun) {
  AutoRegex referring = Compile("(a)\\1");
  AutoRegex const moved(std::move(referring));
  EXPECT_TRUE(moved.SearchMayNotEnd(1));
  AutoRegex looping = Compile("(a|)*");
  AutoRegex assigned = Compile("a");
  EXPECT_FALSE(assigned.SearchMayNotEnd(2));
  assigned = std::move(looping);
  EXPECT_TRUE(assigned.SearchMayNotEnd(2));
  // Only where the groups are placed, and only when there are groups to place.
  EXPECT_FALSE(assigned.SearchMayNotEnd(1));
  EXPECT_FALSE(Compile("a**").SearchMayNotEnd(2));
}

TEST(ContainedSearchTest, PositionsGoInAndComeOutAsTheEngineFillsThem) {
  AutoRegex const pattern = Compile("(a|b)(c*)\\1");
  char const text[] = "xacca bccb acca";
  for (regoff_t const from : {0, 3, 6, 14}) {
    regmatch_t direct[4] = {{from, 15}};
    regmatch_t contained[4] = {{from, 15}};
    int const expected = regexec(pattern.Get(), text, 3, direct, REG_STARTEND);
    ASSERT_EQ(ContainedRegExec(pattern.Get(), text, REG_STARTEND, 3, contained), expected) << from;
    for (int i = 0; expected == 0 && i < 3; ++i) {
      EXPECT_EQ(contained[i].rm_so, direct[i].rm_so) << from << ' ' << i;
      EXPECT_EQ(contained[i].rm_eo, direct[i].rm_eo) << from << ' ' << i;
    }
    // Entries past the count are the caller's and stay as they were.
    EXPECT_EQ(contained[3].rm_so, 0);
  }
  EXPECT_EQ(ContainedRegExec(pattern.Get(), "acca", 0, 0, nullptr), 0);
  EXPECT_EQ(ContainedRegExec(pattern.Get(), "acc", 0, 0, nullptr), REG_NOMATCH);
}

// The copies are children the agent's reaper leaves alone while they run: each gives its place
// among them back once reaped, so searches go on whatever else holds places.
TEST(ContainedSearchTest, EachCopyGivesBackItsPlaceAmongTheOwnedChildren) {
  AutoRegex const pattern = Compile("(a)\\1");
  std::vector<pid_t> others;
  {
    owned_children::Starting const starting;
    // Process ids no process has: only their places are taken.
    for (pid_t pid = 1'000'000'000; owned_children::Own(pid); ++pid) others.push_back(pid);
  }
  ASSERT_FALSE(others.empty());
  owned_children::Release(others.back());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ContainedRegExec(pattern.Get(), "xaay", 0, 0, nullptr), 0) << i;
  for (pid_t const pid : others) owned_children::Release(pid);
}

int ErrorOfEndlessSearch(ContainedSearchLimits const& limits) {
  AutoRegex const pattern = Compile(kEndless);
  regmatch_t positions[2] = {};
  try {
    ContainedRegExec(pattern.Get(), "b", 0, 2, positions, limits);
  } catch (RegExec_Failed const& error) {
    return error.Code();
  }
  return -1;
}

TEST(ContainedSearchTest, ACopyThatRunsOnIsEndedByEitherLimit) {
  using std::chrono::seconds;
  using Clock = std::chrono::steady_clock;
  // Each limit alone ends the search well before the other would.
  for (ContainedSearchLimits const limits :
       {ContainedSearchLimits{seconds(1), seconds(120)}, ContainedSearchLimits{seconds(120), seconds(1)}}) {
    auto const start = Clock::now();
    EXPECT_EQ(ErrorOfEndlessSearch(limits), boost::regex_constants::error_complexity);
    EXPECT_LT(Clock::now() - start, seconds(30)) << limits.processorTime.count();
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST(ContainedSearchTest, AnInterruptedEvaluationEndsTheCopy) {
  AutoRegex const pattern = Compile(kEndless);
  regmatch_t positions[2] = {};
  BudgetContext const impatient(3);
  InspectorContextMaintainer const maintainer(&impatient);
  auto const start = std::chrono::steady_clock::now();
  EXPECT_THROW(ContainedRegExec(pattern.Get(), "b", 0, 2, positions), InspectorInterruption);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(impatient.asked, 4);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace

}  // namespace contained_search_test
