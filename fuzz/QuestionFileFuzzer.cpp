// Question files as the query tool reads them: bytes cut into lines, each line transcoded from
// UTF-8 to the content-file encoding, the header-style lines read by the questioner and every
// question parsed, bound and answered through the query guard receiver. The whole file shares
// one time limit, so a file of many slow questions stays quick.

#include <string>

#include "Client/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/GuardReceivers/yoqGuardReceiver.h"
#include "Client/Questions/QuestionAsker.h"
#include "Client/Questions/Questioner.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Strings/CharacterSet.h"
#include "Strings/Transcoder.h"
#include "fuzz/EngineHarness.h"
#include "fuzz/FuzzInput.h"

namespace {

void EndLine(LineReceiver& receiver) { receiver.ReceiveLineBreak(Range<unsigned long long>(0, 0)); }

// The query tool's per-line step between the line maker and the questioner: a line that cannot
// be transcoded becomes an error line and drops its question.
class QuestionLineFeeder : public LineReceiver {
 public:
  QuestionLineFeeder(Questioner& questioner, LineReceiver& output)
      : m_questioner(questioner), m_output(output) {}

  void Start(unsigned long long) override { m_line.clear(); }
  void Receive(ConstData text) override { m_line.append(text.AsStringView()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { FeedLine(); }
  void ReceiveEnd(unsigned long long) override {
    if (!m_line.empty()) FeedLine();
  }

 private:
  void FeedLine() {
    std::string line;
    line.swap(m_line);
    try {
      AutoUString<IANANamedTextEncoding> const converted = Transcoder<IANANamedTextEncoding, UTF8>(
          GetVKFNamedTextEncoding())(UTF8Ref(line), CharacterSet::StopOnInvalidCharacter);
      m_questioner.Receive(ConstData(converted.Ref()));
      EndLine(m_questioner);
    } catch (CharacterSetResult const& result) {
      m_output.Receive("E: invalid character: "_cd);
      m_output.Receive(ConstData(std::string_view(result.InvalidCharacters())));
      EndLine(m_output);
      m_questioner.Start(0);
    }
  }

  Questioner& m_questioner;
  LineReceiver& m_output;
  std::string m_line;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > fuzz::kMaxExpressionBytes) return 0;
  fuzz::EngineHarness harness;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 4u);

  std::string answers;
  StringReceiver sink(answers);
  LineFlattener output;
  output(LineFlattener::lf, sink);
  unsigned char storage[256];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  yoqGuardReceiver guard(&harness.context, true);
  QuestionAsker asker;
  asker(output, guard, messages, true, false, true, true);
  Questioner questioner;
  questioner(output, asker);

  harness.context.Arm();
  questioner.Start(0);
  QuestionLineFeeder feeder(questioner, output);
  LineMaker lines(feeder);
  lines.Start();
  for (ConstData piece : fuzz::Pieces(input.Rest(), seed)) lines.Receive(piece);
  lines.ReceiveEnd();
  questioner.ReceiveEnd(0);
  return 0;
}
