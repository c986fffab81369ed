/*
 * Checks the path from an action's colon-separated key=value text to what the user reads. The text
 * is parsed into a tag, the tag yields a signed state code, and a result built from it is mapped
 * to a short status and then to a display text. The parameterised cases follow one text through
 * all of these steps, while the other tests take a single step and sweep its codes, number limits,
 * retry limit or translations. The last part checks the sort order of results, which are built
 * directly from their fields.
 */
#include "ClientUI/ActionResults.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/FormatOverrides.h"

namespace {

using S = ActionResultShortStatus;

std::string TextOfResult(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// The second argument is false so that the text is read; with true the tag comes out invalid
// whatever the text holds.
ActionResultTag Parse(std::string const& text) { return ActionResultTag(ConstData(std::string_view(text)), false); }

// One text with the expected outcome of each step: the signed state code, the short status and the
// displayed text. The status and the text are both asked for with a null retry limit.
struct StateCase {
  char const* name;
  char const* text;
  int state;
  std::uint32_t status;
  // The progress list's text with the default retry limit.
  char const* listed;
};
// GoogleTest finds this by overload and prints the case's name in its messages; without it a
// parameter is shown as raw bytes.
void PrintTo(StateCase const& value, std::ostream* out) { *out << value.name; }

class ActionStateTest : public ::testing::TestWithParam<StateCase> {};

// The three checks run in the order of the mapping, so the first one that fails tells which step
// changed.
TEST_P(ActionStateTest, StateShortStatusAndListText) {
  StateCase const& c = GetParam();
  ActionResultTag const tag = Parse(c.text);
  EXPECT_EQ(int(tag.GetState()), c.state);
  ActionResult const result(tag);
  EXPECT_EQ(std::uint32_t(GetActionResultShortStatus(result, NullOr<std::uint32_t>())), c.status);
  EXPECT_EQ(TextOfResult(GetClientActionResultString(result, NullOr<std::uint32_t>())), c.listed);
}

// Several cases pin which key wins when more than one is present: pl over pr and act, act over pr,
// adwu over adc, and df over act. The df key counts even with the value 0, which gives state 18.
// Flags match exact spellings only, so act=true and relevant=true count for nothing and leave
// state 0. A constraint needs an active or pending action: constraint=1 gives 16 with pending=1,
// but 0 when the action is merely relevant.
INSTANTIATE_TEST_SUITE_P(
    StateTexts, ActionStateTest,
    ::testing::Values(
        StateCase{"FixedAndNoLongerRelevant", ":fac=1:relevant=False:", 3, S::Fixed, "Completed"},
        StateCase{"RanButStillRelevant", ":fac=1:relevant=True:", 4, S::Failed, "Failed"},
        StateCase{"RelevantAndExpired", ":relevant=True:notexpired=False:", 20, S::Expired, "Expired"},
        StateCase{"RelevantNotExpired", ":relevant=True:notexpired=True:", 0, S::NotRelevant, "Not Relevant"},
        StateCase{"RelevantWithoutExpiryKey", ":relevant=True:", 0, S::NotRelevant, "Not Relevant"},
        StateCase{"Nothing", ":", 0, S::NotRelevant, "Not Relevant"},
        StateCase{"Active", ":act=1:", 2, S::Running, "Running"},
        StateCase{"ActiveAndPendingRestart", ":act=1:pr=1:", 2, S::Running, "Running"},
        StateCase{"PendingRestart", ":pr=1:", 7, S::PendingRestart, "Pending Restart"},
        StateCase{"PendingLogin", ":pl=1:pr=1:act=1:", 19, S::PendingLogin, "Pending Login"},
        StateCase{"WaitingOnUser", ":adwu=True:adc=True:", 8, S::PendingMessage, "Pending Message"},
        StateCase{"DependencyCanceled", ":adc=True:", 17, S::Cancelled, "Cancelled"},
        StateCase{"FlagsNeedExactValues", ":act=true:pr=yes:relevant=true:", 0, S::NotRelevant, "Not Relevant"},
        StateCase{"Constrained", ":constrained=1:constraint=1:pending=1:", 16, S::Constrained, "Constrained"},
        StateCase{"ConstrainedButIdle", ":constrained=1:constraint=1:relevant=True:", 0, S::NotRelevant, "Not Relevant"},
        StateCase{"ConstraintFive", ":constrained=1:constraint=5:act=1:", 4, S::Failed, "Failed"},
        StateCase{"ConstraintEleven", ":constrained=1:constraint=11:act=1:", 25, S::Error, "<error>"},
        StateCase{"ConstraintTwelve", ":constrained=1:constraint=12:act=1:", -1, S::Error, "<error>"},
        StateCase{"ActiveOnLineZero", ":constrained=1:act=1:", 8, S::PendingMessage, "Pending Message"},
        StateCase{"PendingSystemConstraintZero", ":constrained=1:pending=1:", 1, S::Evaluating, "Evaluating"},
        StateCase{"SystemConstraintNine", ":constrained=1:pending=1:sysconstraint=9:", 6, S::PendingDownloads,
                  "Pending Downloads"},
        StateCase{"SystemConstraintFortySeven", ":constrained=1:pending=1:sysconstraint=47:", 40,
                  S::NoSpaceInActiveDownloads, "No Space In Active Downloads"},
        StateCase{"SystemConstraintFortyEight", ":constrained=1:pending=1:sysconstraint=48:", -1, S::Error, "<error>"},
        StateCase{"SystemConstraintRegardlessOfActivity", ":constrained=1:sysconstraint=19:", 17, S::Cancelled,
                  "Cancelled"},
        StateCase{"SystemConstraintTwentyOneRelevant", ":constrained=1:sysconstraint=21:relevant=True:", 4, S::Failed,
                  "Failed"},
        StateCase{"SystemConstraintTwentyOne", ":constrained=1:sysconstraint=21:", 24, S::Fixed, "Completed"},
        StateCase{"SystemConstraintThirtyEight", ":constrained=1:sysconstraint=38:", 34, S::TimeoutReached,
                  "Timeout Reached"},
        StateCase{"DownloadFailed", ":df=0:act=1:", 18, S::DownloadFailed, "Download Failed"},
        StateCase{"DownloadFailureOne", ":df=1:", -7, S::Error, "<error>"},
        StateCase{"DownloadFailureTwo", ":df=2:", -8, S::Error, "<error>"},
        StateCase{"DownloadFailureThree", ":df=3:", -1, S::Error, "<error>"},
        StateCase{"UnknownKeysAndBareKeys", ":zzz=9:noequals:fac=1:", 3, S::Fixed, "Completed"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ActionResultTagTest, EveryConstraintOfAnActiveOrPendingAction) {
  // Indexed by constraint minus one: constraint 5 reads entry 4 and expects state 4. Codes 12 and
  // 13 have no state of their own and give -1.
  int const byConstraint[] = {16, 11, 12, 15, 4, 9, 4, 10, 5, 13, 25, -1, -1};
  for (int constraint = 1; constraint <= 13; ++constraint) {
    std::string const text = ":constrained=1:pending=1:constraint=" + std::to_string(constraint) + ":";
    EXPECT_EQ(int(Parse(text).GetState()), byConstraint[constraint - 1]) << text;
  }
  // The system constraints that decide the state whether the action is active or not.
  std::map<int, int> const always = {{19, 17}, {26, -6}, {34, -13}, {38, 34}, {39, 35}, {40, 36},
                                     {41, 37}, {42, -15}, {43, -16}, {44, 38}, {46, -17}};
  // Those of an active or pending action.
  std::map<int, int> const whenBusy = {{0, 1},    {1, -2},   {2, -3},   {3, 5},    {4, -4},  {5, -5},  {6, 15},
                                       {7, 13},   {8, 14},   {9, 6},    {10, -6},  {11, 7},  {12, 19}, {13, -1},
                                       {14, -1},  {15, -1},  {16, -1},  {17, 8},   {18, 21}, {20, 22}, {22, 23},
                                       {23, -11}, {24, -10}, {25, -12}, {27, 26},  {28, 4},  {29, 27}, {30, 28},
                                       {31, 29},  {32, 30},  {33, 33},  {35, -14}, {36, 31}, {37, 32}, {45, 39},
                                       {47, 40},  {48, -1},  {200, -1}};
  // Runs over the full range the field can hold, since larger numbers are cut to 255. Each code is
  // tried on an idle and on a pending action, as the two can differ: code 9 gives 0 when idle and
  // 6 when pending.
  for (int system = 0; system <= 255; ++system) {
    std::string const suffix = "sysconstraint=" + std::to_string(system) + ":";
    int const idle = Parse(":constrained=1:" + suffix).GetState();
    int const busy = Parse(":constrained=1:pending=1:" + suffix).GetState();
    if (auto const found = always.find(system); found != always.end()) {
      EXPECT_EQ(idle, found->second) << suffix;
      EXPECT_EQ(busy, found->second) << suffix;
    } else if (system == 21) {
      // Code 21 is in neither map because relevance decides its idle state: 24 without the
      // relevant key, 4 with relevant=True.
      EXPECT_EQ(idle, 24);
      EXPECT_EQ(Parse(":constrained=1:relevant=True:" + suffix).GetState(), 4);
    } else {
      EXPECT_EQ(idle, 0) << suffix;  // an idle constrained action falls through to relevance
      auto const listed = whenBusy.find(system);
      // Codes missing from both maps, such as 49, expect -1 like the listed 48 and 200. A new code
      // therefore needs an entry in one of the maps.
      EXPECT_EQ(busy, listed == whenBusy.end() ? -1 : listed->second) << suffix;
    }
  }
}

TEST(ActionResultTagTest, NumbersSaturateOrFail) {
  // Numbers too big for their field are cut to its maximum instead of wrapping: 65536 would wrap
  // to 0 in 16 bits but becomes 65535, and 256 becomes 255 in an 8-bit field.
  ActionResultTag const big = Parse(":ac=70000:fac=65536:al=65535:constraint=300:sysconstraint=256:df=999:");
  EXPECT_EQ(big.activeCount, 65535);
  EXPECT_EQ(big.firstActiveCount, 65535);
  EXPECT_EQ(big.activeLineNumber, 65535);
  EXPECT_EQ(big.constraint, 255);
  EXPECT_EQ(big.systemConstraint, 255);
  EXPECT_EQ(big.downloadFailure, 255);
  // Trailing letters, an empty value and a minus sign are each refused with an exception, so a
  // malformed count never passes for zero.
  EXPECT_THROW(Parse(":ac=1x:"), NotANumeral);
  EXPECT_THROW(Parse(":ac=:"), NotANumeral);
  EXPECT_THROW(Parse(":ac=-1:"), NotANumeral);
  // Parsing has a limit of its own above the field's: 4294967296 no longer fits 32 bits and
  // throws, while 4294967295 is still read and then cut to 65535.
  EXPECT_THROW(Parse(":ac=4294967296:"), NumeralTooLarge);
  EXPECT_EQ(Parse(":ac=4294967295:").activeCount, 65535);
}

TEST(ActionResultTagTest, TimesExitCodeAndSubActionOrdinal) {
  ActionResultTag const tag = Parse(":ast=1700000000:lat=1700000060:ec=-5:");
  // The text holds seconds and Instant counts microseconds, so 1700000000 becomes
  // 1'700'000'000'000'000.
  EXPECT_EQ(tag.activeStartTime, Instant(1'700'000'000'000'000));
  EXPECT_EQ(tag.lastActiveTime, Instant(1'700'000'060'000'000));
  ASSERT_FALSE(tag.exitCode.IsNull());
  // Unlike the counts, the exit code may be negative. It stays null when the text has no ec key,
  // which keeps "no exit code" apart from an exit code of 0.
  EXPECT_EQ(*tag.exitCode, -5);
  EXPECT_TRUE(Parse(":fac=1:").exitCode.IsNull());

  // After sao=4 the later al=9 and ec=3 have no effect, so the line stays 4 and the exit code
  // null. In the opposite order sao replaces the 9 already read, and of two al keys the last one
  // wins.
  ActionResultTag const ordinalFirst = Parse(":sao=4:al=9:ec=3:");
  EXPECT_EQ(ordinalFirst.activeLineNumber, 4);
  EXPECT_TRUE(ordinalFirst.exitCode.IsNull());
  EXPECT_TRUE(ordinalFirst.subActionOrdinalSeen);
  EXPECT_EQ(Parse(":al=9:sao=4:").activeLineNumber, 4);
  EXPECT_EQ(Parse(":al=9:al=2:").activeLineNumber, 2);
}

TEST(ActionResultTagTest, TheFirstCharacterIsASeparatorWhateverItIs) {
  // Without a leading ":" the first key loses its first character: "xfac" reads as "fac".
  EXPECT_EQ(Parse("xfac=1:").firstActiveCount, 1);
  // The f is taken as the separator, which leaves the key "ac", so the first count stays 0.
  EXPECT_EQ(Parse("fac=1:").firstActiveCount, 0);
  EXPECT_EQ(Parse("").GetState(), 0);
  // With the second argument true the same text is not read: the count stays 0, and the state is
  // -1 rather than the 0 of an empty text.
  ActionResultTag const skipped(ConstData(std::string_view(":fac=1:")), true);
  EXPECT_TRUE(skipped.invalid);
  EXPECT_EQ(skipped.firstActiveCount, 0);
  EXPECT_EQ(skipped.GetState(), -1);
}

TEST(ActionResultTagTest, IsConstrainedByTheSystemConstraintCode) {
  ActionResultTag const tag = Parse(":constrained=1:sysconstraint=12:");
  // System constraint codes are asked for with 200 added, so 12 is found as 212 and not as 12. The
  // match also needs constrained=1, and it fails when a plain constraint is set beside the system
  // one.
  EXPECT_TRUE(tag.IsConstrainedBy(212));
  EXPECT_FALSE(tag.IsConstrainedBy(12));
  EXPECT_FALSE(Parse(":constrained=1:constraint=1:sysconstraint=12:").IsConstrainedBy(212));
  EXPECT_FALSE(Parse(":sysconstraint=12:").IsConstrainedBy(212));
}

TEST(ActionResultShortStatusTest, TheRetryLimitFailsOnlyUndecidedStates) {
  // The limit must be exceeded, not just reached: a count of 5 fails against a limit of 3 but
  // stays Constrained against a limit of 5.
  ActionResult const constrained(Parse(":constrained=1:constraint=1:pending=1:ac=5:"));
  EXPECT_EQ(GetActionResultShortStatus(constrained, NullOr<std::uint32_t>(3u)), S::Failed);
  EXPECT_EQ(GetActionResultShortStatus(constrained, NullOr<std::uint32_t>(5u)), S::Constrained);
  // A null limit does not switch the check off here: the list text falls back to a default, which
  // a count of 5 exceeds.
  EXPECT_EQ(TextOfResult(GetClientActionResultString(constrained, NullOr<std::uint32_t>())), "Failed");
  EXPECT_EQ(TextOfResult(GetClientActionResultString(constrained, NullOr<std::uint32_t>(5u))), "Constrained");
  // A running action keeps its status even with a count of 9 against a limit of 3.
  ActionResult const running(Parse(":act=1:ac=9:"));
  EXPECT_EQ(GetActionResultShortStatus(running, NullOr<std::uint32_t>(3u)), S::Running);
}

TEST(ActionResultShortStatusTest, EveryStateCode) {
  // Indexed by state code + 17: -17 to 41.
  std::uint32_t const expected[] = {
      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // -17 to -1
      17, 2,  1,  0,  3,  6,  8,  9,  10, 7,  7,  7,  7,  16, 7,  7,  12, 4,  5,  11, 13, 14,
      9,  15, 0,  16, 8,  19, 20, 21, 22, 23, 24, 25, 26, 26, 27, 28, 29, 30, 31, 32};
  for (int state = -17; state <= 41; ++state) {
    // Built without a parsed text and with all counts at zero, so the retry limit cannot interfere
    // and the state alone decides.
    ActionResult const result(0, 0, 0, ActionResult::State(state), false, 0, Instant(0), Instant(0));
    EXPECT_EQ(std::uint32_t(GetActionResultShortStatus(result, NullOr<std::uint32_t>())), expected[state + 17])
        << "state " << state;
  }
  // State 41 maps to status 32, whose displayed text is empty.
  ActionResult const unknown(0, 0, 0, 41, false, 0, Instant(0), Instant(0));
  EXPECT_EQ(TextOfResult(GetClientActionResultString(unknown, NullOr<std::uint32_t>())), "");
}

TEST(ActionResultShortStatusTest, NamesAndPredicates) {
  // Names are matched exactly and differ from the displayed texts: "Completed" is only what Fixed
  // is shown as, so it is no name, and neither is "running" in lower case.
  EXPECT_EQ(S::ToShortStatus(UTF8Ref("Completed")), S::NoStatus);
  EXPECT_EQ(S::ToShortStatus(UTF8Ref("Fixed")), S::Fixed);
  EXPECT_EQ(S::ToShortStatus(UTF8Ref("No Space In Active Downloads")), S::NoSpaceInActiveDownloads);
  EXPECT_EQ(S::ToShortStatus(UTF8Ref("")), S::NoStatus);
  EXPECT_EQ(S::ToShortStatus(UTF8Ref("running")), S::NoStatus);
  EXPECT_STREQ(S::ToText(S::Error), "<error>");
  EXPECT_STREQ(S::ToText(S::NoStatus), "");
  EXPECT_STREQ(S::ToText(99), "");
  // Turning each status into its name and back also proves that no two statuses share a name.
  for (std::uint32_t status = 0; status < S::NoStatus; ++status)
    EXPECT_EQ(S::ToShortStatus(UTF8Ref(S::ToText(status))), status);
  // Each string holds one digit per status, with the status as its position: Fixed is 0 and has
  // '0' in both strings, Running is 1 and has '1' in both.
  std::string notCompleted, breaksDown;
  for (std::uint32_t status = 0; status <= 33; ++status) {
    notCompleted += IsNotCompleted(status) ? '1' : '0';
    breaksDown += ShouldBreakdownMemberActionStatus(status) ? '1' : '0';
  }
  EXPECT_EQ(notCompleted, "0110000111111010000101101100000100");
  EXPECT_EQ(breaksDown, "0110010010001000000001110100100100");
}

TEST(ActionResultShortStatusTest, DisplayTextsAreTranslated) {
  // The flag chooses between the two wordings of Fixed: true gives "Fixed" and false gives
  // "Completed".
  EXPECT_EQ(TextOfResult(FormatActionResultShortStatus(S::Fixed, true)), "Fixed");
  EXPECT_EQ(TextOfResult(FormatActionResultShortStatus(S::Fixed, false)), "Completed");
  EXPECT_EQ(TextOfResult(FormatActionResultShortStatus(S::NoStatus, false)), "");
  // Each line is an English text, a tab and its translation. The displayed wording is the key, so
  // Fixed shown as "Completed" is translated while "Fixed", which has no line, stays English.
  std::string const lines = "Completed\tErledigt\nRunning\tL\xC3\xA4uft\n";
  FormatOverrideSet const german(UTF8Ref(lines), UTF8Ref("German"));
  FormatOverrideScope const scope(german, GlobalFormatOverrideContext());
  EXPECT_EQ(TextOfResult(FormatActionResultShortStatus(S::Fixed, false)), "Erledigt");
  EXPECT_EQ(TextOfResult(FormatActionResultShortStatus(S::Running, true)), "L\xC3\xA4uft");
  EXPECT_EQ(TextOfResult(FormatActionResultShortStatus(S::Fixed, true)), "Fixed");
}

// Both directions are stated, so that a pair that compares equal is told apart from one where b
// sorts first.
struct OrderCase {
  char const* name;
  ActionResult a;
  ActionResult b;
  bool aLess;
  bool bLess;
};
void PrintTo(OrderCase const& value, std::ostream* out) { *out << value.name; }

class ActionResultOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ActionResultOrderTest, FieldByField) {
  EXPECT_EQ(GetParam().a < GetParam().b, GetParam().aLess);
  EXPECT_EQ(GetParam().b < GetParam().a, GetParam().bLess);
}

// Takes the fields in the order in which they are compared, state first, and rearranges them for
// the constructor, which has the state fourth.
ActionResult R(int state, std::uint16_t fac, std::uint16_t ac, std::uint16_t al, bool hasExit, int exit,
               std::int64_t start, std::int64_t last) {
  return ActionResult(fac, ac, al, ActionResult::State(state), hasExit, exit, Instant(start), Instant(last));
}

// Most cases give a larger values in the fields after the deciding one, so they fail if a later
// field is compared too early. States and exit codes compare as signed numbers: -7 sorts before 2.
// A result with an exit code precedes one without, even if the code is 99, and a code not marked
// as present is ignored. A time of 0 means unset and sorts after a set one, so a start of 7 comes
// before 0.
INSTANTIATE_TEST_SUITE_P(
    Results, ActionResultOrderTest,
    ::testing::Values(OrderCase{"Equal", R(1, 1, 1, 1, true, 2, 5, 6), R(1, 1, 1, 1, true, 2, 5, 6), false, false},
                      OrderCase{"StateSigned", R(-7, 9, 9, 9, true, 0, 0, 0), R(2, 0, 0, 0, false, 0, 0, 0), true, false},
                      OrderCase{"FirstCount", R(1, 1, 9, 9, false, 0, 0, 0), R(1, 2, 0, 0, false, 0, 0, 0), true, false},
                      OrderCase{"Count", R(1, 1, 1, 9, false, 0, 0, 0), R(1, 1, 2, 0, false, 0, 0, 0), true, false},
                      OrderCase{"Line", R(1, 1, 1, 1, false, 0, 0, 0), R(1, 1, 1, 2, false, 0, 0, 0), true, false},
                      OrderCase{"ExitCodeFirst", R(1, 1, 1, 1, true, 99, 0, 0), R(1, 1, 1, 1, false, 0, 0, 0), true, false},
                      OrderCase{"ExitCodesSigned", R(1, 1, 1, 1, true, -3, 9, 9), R(1, 1, 1, 1, true, 2, 0, 0), true, false},
                      OrderCase{"NoExitCodeIgnoresItsValue", R(1, 1, 1, 1, false, 5, 1, 0), R(1, 1, 1, 1, false, 0, 2, 0), true, false},
                      OrderCase{"UnsetStartLast", R(1, 1, 1, 1, false, 0, 7, 0), R(1, 1, 1, 1, false, 0, 0, 0), true, false},
                      OrderCase{"EarlierStart", R(1, 1, 1, 1, false, 0, 3, 9), R(1, 1, 1, 1, false, 0, 4, 1), true, false},
                      OrderCase{"UnsetLastTimeLast", R(1, 1, 1, 1, false, 0, 3, 8), R(1, 1, 1, 1, false, 0, 3, 0), true, false},
                      OrderCase{"EarlierLastTime", R(1, 1, 1, 1, false, 0, 3, 1), R(1, 1, 1, 1, false, 0, 3, 2), true, false}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
