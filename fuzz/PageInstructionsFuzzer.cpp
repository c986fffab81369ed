// The scanner of processing instructions in UI pages, which sites and the UI cache deliver.
// A page fed whole and in pieces comes to the same output, the same instruction texts and the
// same failure; a page without "<?" comes out unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/UIChannel/Dashboard/Instructions/ProcessingInstructionReceiver.h"
#include "fuzz/FuzzInput.h"

namespace {

class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text += "[S]"; }
  void Receive(ConstData data) override { text += fuzz::AsString(data); }
  void ReceiveEnd() override { text += "[E]"; }
  std::string text;
};

std::string Run(std::vector<ConstData> const& pieces, std::string* output) {
  StringAppender appender;
  appender(*output);
  Recorder evaluator;
  ProcessingInstructionReceiver scanner;
  scanner(appender);
  scanner.RegisterEvaluator(ConstData(std::string_view("relevance")), evaluator);
  scanner.RegisterEvaluator(ConstData(std::string_view("x")), evaluator);
  try {
    scanner.Start();
    for (ConstData const& piece : pieces) scanner.Receive(piece);
    scanner.ReceiveEnd();
  } catch (DataOverflow const&) {
    return "overflow";
  } catch (UnclosedProcessingInstruction const&) {
    return "unclosed";
  }
  return *output + "#" + evaluator.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 8u);
  ConstData const page = input.Rest();
  std::string wholeOutput;
  std::string piecesOutput;
  std::string const whole = Run({page}, &wholeOutput);
  std::string const pieces = Run(fuzz::Pieces(page, seed), &piecesOutput);
  fuzz::CheckSameOutcome(whole, pieces, "pieces and whole differ");
  std::string const text = fuzz::AsString(page);
  if (text.find("<?") == std::string::npos) fuzz::Check(wholeOutput == text, "a page without instructions changed");
  return 0;
}
