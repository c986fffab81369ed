// BER elements and the streamed indefinite-length OCTET STRING, read from encrypted containers
// and envelopes. The input is read element by element, then as a streamed string; what the
// decoder delivers is encoded again and must decode to the same bytes.

#include <cstdlib>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/ASN1/ASN1Stream.h"

namespace {

class Collector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { bytes.clear(); }
  void Receive(ConstData data) override { bytes.append(data.AsChars(), data.size()); }
  void ReceiveEnd() override {}
  std::string bytes;
};

std::string Decode(ConstData input, bool& complete) {
  ConstDataReader source(input);
  ASN1IndefiniteStringDecoder decoder;
  std::string out;
  complete = false;
  try {
    decoder(source);
    while (!decoder.Finished()) {
      BufferOfSize<100> piece;
      decoder >> piece;
      out.append(reinterpret_cast<char const*>(piece.Start()), piece.FilledLength());
    }
    complete = true;
  } catch (DebuggableException const&) {
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  ConstData const input(data, size);
  {
    ConstDataReader reader(input);
    try {
      for (int i = 0; i < 64 && !reader.Finished(); ++i) {
        ExpandableBuffer<512> element;
        ReadASN1(reader, element);
      }
    } catch (DebuggableException const&) {
    }
  }
  bool complete = false;
  std::string const content = Decode(input, complete);
  if (complete) {
    Collector encoded;
    ASN1IndefiniteStringEncoder encoder;
    encoder(encoded);
    encoder.Start();
    encoder.Receive(ConstData(std::string_view(content)));
    encoder.ReceiveEnd();
    bool again = false;
    if (Decode(ConstData(std::string_view(encoded.bytes)), again) != content || !again) std::abort();
  }
  return 0;
}
