#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Evaluation/GuardReceivers/GuardStreamingTestSupport.h"

namespace guard_receiver_test {

namespace {

using guard_streaming_test::StreamGuards;
using guard_streaming_test::Values;

ConstData Bytes(std::string_view text) { return ConstData(text); }

bool IsNotFingerprintable(InspectionFingerprint const& f) {
  InspectionFingerprint const invalid = InspectionFingerprint::NotFingerprintable();
  return f.path == invalid.path && f.sum == invalid.sum && f.dependencyMask == invalid.dependencyMask &&
         f.check == invalid.check;
}

bool Relevance(std::vector<std::string> const& guards) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, guards);
  receiver.Test();
  return receiver.IsRelevant();
}

TEST(GuardReceiverTest, NoGuardIsRelevantAndNotFingerprinted) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  receiver.Test();
  EXPECT_TRUE(receiver.IsRelevant());
  EXPECT_FALSE(receiver.Result().reused);
  EXPECT_TRUE(IsNotFingerprintable(receiver.Result().fingerprint));

  receiver.Reset();
  receiver.TestFingerprinted();
  EXPECT_TRUE(receiver.IsRelevant());
  EXPECT_TRUE(IsNotFingerprintable(receiver.Result().fingerprint));
}

TEST(GuardReceiverTest, GuardsAreJoinedIntoOneConjunction) {
  struct Case {
    std::vector<std::string> guards;
    bool relevant;
  };
  Case const cases[] = {
      {{"true"}, true},
      {{"false"}, false},
      {{"true", "false"}, false},
      {{"true", "true"}, true},
      {{"1 = 1", "2 > 1", "\"a\" = \"a\""}, true},
      // Plural guards: every value must be true, and none at all counts as true.
      {{"(true; true)"}, true},
      {{"(true; false)"}, false},
      {{"(true; false) whose (it and not it)"}, true},
  };
  for (Case const& c : cases) EXPECT_EQ(Relevance(c.guards), c.relevant) << c.guards.front();
}

// A false value is not undone by a true one after it.
TEST(GuardReceiverTest, AFalseValueBeforeATrueOneIsNotRelevant) {
  EXPECT_FALSE(Relevance({"(false; true)"}));
}

TEST(GuardReceiverTest, AGuardThatDoesNotParseIsNotRelevant) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, {"(("});
  receiver.Test();
  EXPECT_FALSE(receiver.IsRelevant());
  EXPECT_FALSE(receiver.Healthy());
}

TEST(GuardReceiverTest, AnEvaluationErrorLeavesTheResultAsItWas) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, {"1 / 0 = 1"});
  receiver.Test();
  EXPECT_FALSE(receiver.IsRelevant());
}

TEST(GuardReceiverTest, AGuardBegunAfterClosingAddsNothing) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, {"true"});
  receiver.CloseExpression();
  receiver.Start();
  receiver.Test();
  EXPECT_TRUE(receiver.Healthy());
  EXPECT_TRUE(receiver.IsRelevant());
}

TEST(GuardReceiverTest, AResetMakesTheReceiverUsableAgain) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, {"(("});
  receiver.Test();
  receiver.Reset();
  StreamGuards(receiver, {"true"});
  receiver.Test();
  EXPECT_TRUE(receiver.IsRelevant());
}

TEST(GuardReceiverTest, ANotFingerprintableResultIsAlwaysEvaluatedAgain) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  StreamGuards(receiver, {"false"});
  GuardResult previous;
  previous.relevant = true;
  receiver.Test(previous);
  EXPECT_FALSE(receiver.Result().reused);
  EXPECT_FALSE(receiver.IsRelevant());
}

TEST(GuardReceiverTest, UTF8TextIsAddedUnchanged) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  receiver.Start();
  receiver.ReceiveUTF8(UTF8Ref("\"caf\xC3\xA9\" = \"caf\xC3\xA9\""));
  receiver.ReceiveEnd();
  receiver.Test();
  EXPECT_TRUE(receiver.IsRelevant());
}

TEST(GuardReceiverTest, TheBaseIgnoresItsInputAndIsRelevant) {
  GuardReceiverBase receiver;
  receiver.Reset();
  StreamGuards(receiver, {"false"});
  receiver.Test();
  EXPECT_TRUE(receiver.IsRelevant());
}

class yoqGuardReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeICU();
    InitializeEncoding("UTF-8", false);
  }
};

TEST_F(yoqGuardReceiverTest, TheExpressionIsNotCoercedToBoolean) {
  yoqGuardReceiver receiver(nullptr, true);
  receiver.Reset();
  StreamGuards(receiver, {"(1; 2)"});
  EXPECT_EQ(Values(receiver), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(receiver.HoldsText());
  EXPECT_TRUE(receiver.HoldsExpression());
}

TEST_F(yoqGuardReceiverTest, TwoGuardsAreJoinedWithAnd) {
  yoqGuardReceiver receiver(nullptr, false);
  receiver.Reset();
  StreamGuards(receiver, {"true", "false"});
  EXPECT_EQ(Values(receiver), (std::vector<std::string>{"False"}));
}

TEST_F(yoqGuardReceiverTest, ACharacterSplitBetweenPiecesIsConvertedWhole) {
  yoqGuardReceiver receiver(nullptr, false);
  receiver.Reset();
  receiver.Start();
  receiver.Receive(Bytes("\"caf\xC3"));
  receiver.Receive(Bytes("\xA9\""));
  receiver.ReceiveEnd();
  EXPECT_EQ(Values(receiver), (std::vector<std::string>{"caf\xC3\xA9"}));
}

TEST_F(yoqGuardReceiverTest, AParseErrorPassesToTheCaller) {
  yoqGuardReceiver receiver(nullptr, false);
  receiver.Reset();
  StreamGuards(receiver, {"(("});
  EXPECT_ANY_THROW(receiver.CloseExpression());
  EXPECT_FALSE(receiver.HoldsExpression());
  receiver.Reset();
  EXPECT_FALSE(receiver.HoldsText());
  StreamGuards(receiver, {"\"x\""});
  EXPECT_EQ(Values(receiver), (std::vector<std::string>{"x"}));
}

TEST_F(yoqGuardReceiverTest, WithoutAGuardNothingSeemsUnchanged) {
  yoqGuardReceiver receiver(nullptr, false);
  receiver.Reset();
  EXPECT_FALSE(receiver.SeemsUnchanged(InspectionFingerprint::Empty()));
}

}  // namespace

}  // namespace guard_receiver_test
