#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Evaluation/GuardReceivers/GuardStreamingTestSupport.h"

namespace string_guard_receiver_test {

namespace {

using guard_streaming_test::StreamGuards;
using guard_streaming_test::Values;

std::vector<std::string> ValuesOf(std::vector<std::string> const& guards) {
  StringGuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, guards);
  return Values(receiver);
}

struct JoinCase {
  char const* name;
  std::vector<std::string> guards;
  std::vector<std::string> values;
};

void PrintTo(JoinCase const& c, std::ostream* os) { *os << c.name; }

class StringGuardReceiverJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(StringGuardReceiverJoinTest, GuardsBecomeOneConjunction) {
  EXPECT_EQ(ValuesOf(GetParam().guards), GetParam().values);
}

JoinCase const kJoinCases[] = {
    {"OneGuardIsNotCoercedToBoolean", {"(1; 2)"}, {"1", "2"}},
    {"TwoTrueGuards", {"1 = 1", "2 > 1"}, {"True"}},
    {"SecondGuardFalse", {"true", "false"}, {"False"}},
    {"FirstGuardFalse", {"false", "true"}, {"False"}},
    // Each guard is parenthesised on its own: "or" inside one does not reach into the next.
    {"GuardsStayParenthesised", {"true or true", "false"}, {"False"}},
};

INSTANTIATE_TEST_SUITE_P(Guards, StringGuardReceiverJoinTest, ::testing::ValuesIn(kJoinCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(StringGuardReceiverTest, TextIsTakenAsUTF8WithoutConversion) {
  // Were the bytes read in the content-file encoding (here Latin-1), the two bytes of "é"
  // would become two characters.
  InitializeICU();
  InitializeEncoding("ISO-8859-1", false);
  EXPECT_EQ(ValuesOf({"\"caf\xc3\xa9\""}), (std::vector<std::string>{"caf\xc3\xa9"}));

  // A character split between two pieces arrives whole, as nothing looks at the pieces.
  StringGuardReceiver receiver(nullptr);
  receiver.Reset();
  receiver.Start();
  receiver.Receive("\"caf\xc3"_cd);
  receiver.Receive("\xa9\""_cd);
  receiver.ReceiveEnd();
  EXPECT_EQ(Values(receiver), (std::vector<std::string>{"caf\xc3\xa9"}));
  InitializeEncoding("UTF-8", false);
}

TEST(StringGuardReceiverTest, AParseErrorPassesToTheCallerAfterMarkingTheReceiver) {
  StringGuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, {"(("});
  EXPECT_TRUE(receiver.Comprehensible());
  EXPECT_ANY_THROW(receiver.CloseExpression());
  EXPECT_FALSE(receiver.Comprehensible());
  EXPECT_FALSE(receiver.FoundGuard());
  EXPECT_FALSE(receiver.SeemsUnchanged(InspectionFingerprint::Empty()));

  // Until the next reset the receiver ignores what it is given.
  EXPECT_NO_THROW(StreamGuards(receiver, {"true"}));
  EXPECT_NO_THROW(receiver.CloseExpression());
  EXPECT_FALSE(receiver.FoundGuard());

  receiver.Reset();
  EXPECT_TRUE(receiver.Comprehensible());
  StreamGuards(receiver, {"\"x\""});
  EXPECT_EQ(Values(receiver), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(receiver.FoundGuard());
}

TEST(StringGuardReceiverTest, WithoutAGuardThereIsNothingToEvaluate) {
  StringGuardReceiver receiver(nullptr);
  receiver.Reset();
  receiver.CloseExpression();
  EXPECT_TRUE(receiver.Comprehensible());
  EXPECT_FALSE(receiver.FoundGuard());
  EXPECT_FALSE(receiver.SeemsUnchanged(InspectionFingerprint::Empty()));
}

}  // namespace

}  // namespace string_guard_receiver_test
