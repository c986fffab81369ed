// Message headers of site content read into the summary the header cache keeps. The first byte
// gives the size of the pieces; the summary read in pieces must be the one read whole, with a
// subject of at most 256 bytes and a body that does not begin before the header.

#include <string>

#include "Client/Evaluation/ContentStore/Message.h"
#include "Client/Evaluation/ContentStore/MessageFieldReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "fuzz/FuzzInput.h"

namespace {

Message Summarise(ConstData text, std::size_t piece) {
  Message message;
  MessageFieldReceiver fields(message);
  MessageMaker reader(fields);
  LineMaker lines(reader);
  lines.Start(7);
  for (std::size_t at = 0; at < text.size(); at += piece) lines.Receive(text.From(at).First(piece));
  lines.ReceiveEnd();
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 16 * 1024)) return 0;
  fuzz::InputCursor input(data, size);
  std::size_t const piece = 1 + input.TakeByte() % 64;
  ConstData const text = input.Rest();
  Message const whole = Summarise(text, text.size() + 1);
  Message const pieces = Summarise(text, piece);
  fuzz::Check(whole.Subject() == pieces.Subject() && whole.HasSubject() == pieces.HasSubject() &&
                  whole.BodyStart() == pieces.BodyStart() && whole.Reading() == pieces.Reading(),
              "the summary read in pieces differs from the one read whole");
  fuzz::Check(whole.Subject().size() <= Message::kSubjectCapacity, "the subject is longer than its room");
  fuzz::Check(whole.Subject().find('\0') == std::string_view::npos, "the subject holds a NUL");
  if (!whole.Reading()) {
    fuzz::Check(whole.HeaderStart() == 7 && whole.BodyStart() >= whole.HeaderStart(),
                "the body begins before the header");
  }
  return 0;
}
