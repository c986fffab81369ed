// Guard text in the content-file encoding arrives in pieces; the boolean receiver converts each
// piece on its own (the query receiver gathers them, see its own tests).

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "Client/GuardReceivers/GuardReceiver.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

class PieceConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeICU();
    InitializeEncoding("UTF-8", false);
  }
};

// "café" with its last character cut between the two pieces.
std::vector<std::string_view> const kSplitGuard = {"\"caf\xc3", "\xa9\" = \"caf\xc3\xa9\""};

void Stream(DataReceiver& receiver, std::vector<std::string_view> const& pieces) {
  receiver.Start();
  for (std::string_view piece : pieces) receiver.Receive(ConstData(piece));
  receiver.ReceiveEnd();
}

TEST_F(PieceConversionTest, TheBooleanReceiverConvertsEachPieceAlone) {
  GuardReceiver receiver(nullptr);
  receiver.Reset();
  Stream(receiver, kSplitGuard);
  receiver.Test();
  EXPECT_TRUE(receiver.Healthy());
  EXPECT_FALSE(receiver.IsRelevant());

  receiver.Reset();
  Stream(receiver, {"\"caf\xc3\xa9\" = \"caf\xc3\xa9\""});
  receiver.Test();
  EXPECT_TRUE(receiver.IsRelevant());
}

}  // namespace
