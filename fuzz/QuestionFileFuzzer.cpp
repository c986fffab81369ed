// Question files as the query tool reads them: bytes cut into lines and handed on by the tool's own
// feeder, each line transcoded from the user's encoding (UTF-8 here) to the content-file encoding,
// the header-style lines read by the questioner and every question parsed, bound and answered through the query guard receiver. The whole file shares
// one time limit, so a file of many slow questions stays quick.

#include <string>

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Client/Evaluation/Questions/QuestionAsker.h"
#include "Client/Evaluation/Questions/Questioner.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "QueryTool/QuestionInput/QuestionFileFeeder.h"
#include "QueryTool/QuestionInput/YOQLineTranscoder.h"
#include "Strings/LocalEncoding.h"
#include "fuzz/EngineHarness.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, fuzz::kMaxExpressionBytes)) return 0;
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

  YOQLineTranscoder transcoder("UTF-8", GetVKFEncodingName());
  harness.context.Arm();
  QuestionFileFeeder feeder(questioner, output, transcoder);
  LineMaker lines(feeder);
  lines.Start();
  for (ConstData piece : fuzz::Pieces(input.Rest(), seed)) lines.Receive(piece);
  lines.ReceiveEnd();
  return 0;
}
