// A message header's fields found one after the other as the content inspectors do, each call
// going on from the rest the one before left. The fields found must be those the MIME reader
// reports fed the same bytes in pieces, up to the empty line, and every rest must be shorter.

#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/CorvaneHeaders.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string Lower(ConstData name) {
  std::string text(name.AsStringView());
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

class FieldNames : public MessageReceiver {
 public:
  void Start(unsigned long long) override {}
  DataReceiver& StartField(unsigned long long, ConstData name) override {
    if (!m_body) names.push_back(Lower(name));
    return DataReceiver::Ignore();
  }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long) override {
    m_body = true;
    return LineReceiver::Ignore();
  }
  void ReceiveEnd(unsigned long long) override {}

  std::vector<std::string> names;

 private:
  bool m_body = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 16 * 1024)) return 0;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 4);
  ConstData const header = input.Rest();

  FieldNames reader;
  MessageMaker message(reader);
  LineMaker lines(message);
  lines.Start();
  for (ConstData piece : fuzz::Pieces(header, seed)) lines.Receive(piece);
  lines.ReceiveEnd();

  std::vector<std::string> found;
  ConstData rest = header;
  while (found.size() <= reader.names.size()) {
    ConstData name;
    ConstData value;
    ConstData next;
    if (!FRGetCorvaneHeader(rest, name, value, next)) break;
    fuzz::Check(next.size() < rest.size() && next.end() == rest.end(), "the rest does not move on");
    // A fold that holds only white space ends the value with the reader's one space.
    fuzz::Check(value.empty() || (value.begin() >= rest.begin() && value.end() <= rest.end()) ||
                    value.AsStringView() == " ",
                "the value lies outside the header");
    found.push_back(Lower(name));
    // Looking the field up by its name finds it first.
    ConstData named = name;
    ConstData namedValue;
    ConstData namedRest;
    fuzz::Check(FRGetCorvaneHeader(rest, named, namedValue, namedRest) && namedRest.begin() == next.begin(),
                "a field is not found by its own name");
    rest = next;
  }
  fuzz::Check(found == reader.names, "the fields found one by one differ from those the reader reports");
  return 0;
}
