// Guard text in the content-file encoding arrives in pieces; the boolean receiver converts each
// piece on its own (the query receiver gathers them, see its own tests).

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

class PieceConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeICU();
    // A two-byte encoding: converting half a character cannot give back the character.
    InitializeEncoding("Shift_JIS", false);
  }
  void TearDown() override { InitializeEncoding("UTF-8", false); }
};

// Hiragana "a" (0x82 0xa0) cut between the two pieces, compared with itself whole.
std::vector<std::string_view> const kSplitGuard = {"\"\x82", "\xa0\" = \"\x82\xa0\""};

void Stream(DataReceiver& receiver, std::vector<std::string_view> const& pieces) {
  receiver.Start();
  for (std::string_view piece : pieces) receiver.Receive(ConstData(piece));
  receiver.ReceiveEnd();
}

TEST_F(PieceConversionTest, TheBooleanReceiverConvertsEachPieceAlone) {
  // A deferring receiver keeps the pieces apart until it builds them.
  for (bool const deferred : {false, true}) {
    SCOPED_TRACE(deferred);
    GuardReceiver receiver(nullptr);
    receiver.SetDeferred(deferred);
    receiver.Reset();
    Stream(receiver, kSplitGuard);
    receiver.Test();
    // Half a character either fails to convert or converts to something else: not relevant.
    EXPECT_FALSE(receiver.IsRelevant());

    receiver.Reset();
    Stream(receiver, {"\"\x82\xa0\" = \"\x82\xa0\""});
    receiver.Test();
    EXPECT_TRUE(receiver.IsRelevant());
  }
}

}  // namespace
