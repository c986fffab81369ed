// Guard headers of messages, file lists and mastheads: each line of the input is one guard,
// streamed into the receivers in pieces. Fed in pieces, plain ASCII guards must give the answer
// they give whole; the query receiver gathers non-ASCII text, so there any bytes must.

#include <optional>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "fuzz/EngineHarness.h"
#include "fuzz/FuzzInput.h"

namespace {

struct Outcome {
  bool healthy;
  bool relevant;
  friend bool operator==(Outcome const&, Outcome const&) = default;
};

// Resets the receiver and streams each guard in the pieces the seed cuts.
template <typename Receiver>
void Stream(Receiver& receiver, std::vector<ConstData> const& guards, ConstData seed) {
  receiver.Reset();
  for (ConstData guard : guards) {
    receiver.Start();
    for (ConstData piece : fuzz::Pieces(guard, seed)) receiver.Receive(piece);
    receiver.ReceiveEnd();
  }
}

// Nothing when the time limit interrupted the evaluation: its answer depends on the machine's
// speed, not on the pieces.
std::optional<Outcome> AskGuard(fuzz::EngineHarness& harness, std::vector<ConstData> const& guards,
                                ConstData seed) {
  GuardReceiver receiver(&harness.context);
  harness.context.Arm();
  try {
    Stream(receiver, guards, seed);
    receiver.Test();
  } catch (InspectorInterruption const&) {
    return std::nullopt;
  }
  return Outcome{receiver.Healthy(), receiver.IsRelevant()};
}

// Whether the query receiver's expression closed (parsed and bound).
bool AskQuery(fuzz::EngineHarness& harness, std::vector<ConstData> const& guards, ConstData seed) {
  yoqGuardReceiver receiver(&harness.context, false);
  harness.context.Arm();
  try {
    Stream(receiver, guards, seed);
    receiver.CloseExpression();
  } catch (std::exception const&) {
  }
  return receiver.HoldsExpression();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, fuzz::kMaxExpressionBytes)) return 0;
  fuzz::EngineHarness harness;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 4u);
  ConstData const text = input.Rest();
  std::vector<ConstData> guards = text.Split("\n"_cd, false, true);
  if (guards.size() > 16) guards.resize(16);

  bool ascii = true;
  for (unsigned char byte : text) ascii = ascii && byte < 0x80;
  auto const streamed = AskGuard(harness, guards, seed);
  auto const whole = AskGuard(harness, guards, ConstData());
  if (ascii && streamed && whole) {
    fuzz::Check(*streamed == *whole, "a guard fed in pieces answers otherwise than whole");
  }
  fuzz::Check(AskQuery(harness, guards, seed) == AskQuery(harness, guards, ConstData()),
              "a query fed in pieces parses otherwise than whole");
  return 0;
}
