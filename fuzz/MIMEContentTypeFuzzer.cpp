// Content-Type values and signed bodies: a value fed in pieces must parse as the whole value
// does, and a body split by the signed-body splitter must hash exactly its first part's text
// with CR LF line breaks. The first byte picks the check, the second seeds the piece lengths.

#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/SignatureSplitter.h"
#include "FuzzInput.h"

namespace {

std::string Parse(std::vector<ConstData> const& pieces) {
  ContentTypeReceiver receiver;
  StructuredFieldMaker maker;
  DataReceiver& feed = maker(receiver);
  std::string outcome;
  try {
    feed.Start();
    for (ConstData piece : pieces) feed.Receive(piece);
    feed.ReceiveEnd();
  } catch (DebuggableException const& e) {
    outcome = e.what();
  }
  outcome += '|';
  outcome += std::to_string(receiver.Type()) + "|" + std::string(receiver.Boundary()) + "|" +
             std::string(receiver.CharacterSet()) + "|" + std::string(receiver.Protocol()) + "|" +
             std::string(receiver.TypeParameter()) + "|";
  for (std::int32_t nid : receiver.Micalg()) outcome += std::to_string(nid) + ",";
  return outcome;
}

class Text : public LineReceiver {
 public:
  void Start(unsigned long long) override {}
  void Receive(ConstData piece) override { text += fuzz::AsString(piece); }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "\r\n"; }
  void ReceiveEnd(unsigned long long) override {}
  std::string text;
};

void SplitBody(ConstData body) {
  Text content;
  std::string hashed;
  StringAppender hash;
  hash(hashed);
  SignatureSplitter splitter(content, hash, LineReceiver::Ignore());
  MultipartSplitter multipart;
  LineMaker lines(multipart(splitter, UTF8Ref("B")));
  StartReceiveAndEnd(lines, body);
  fuzz::Check(hashed == content.text, "the digest saw other bytes than the content");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  fuzz::InputCursor cursor(data, size);
  std::uint8_t const mode = cursor.TakeByte();
  ConstData const seed = cursor.Take(1);
  ConstData const input = cursor.Rest();
  if (mode % 2 == 0) {
    fuzz::Check(Parse({input}) == Parse(fuzz::Pieces(input, seed)), "a value parses differently in pieces");
  } else {
    SplitBody(input);
  }
  return 0;
}
