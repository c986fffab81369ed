// Replies of the handler-driven GET as a server or proxy sends them. The reader is fed the reply
// whole and in pieces and must read the same either way: the same failure, or the same status,
// length, flags, header block, challenges, location and body. The header block it hands on ends
// in one NUL and has no upper-case letter. A tunnel's 200 gives its tunnel the same bytes however
// the reply is cut. Header lines extracted from the block lie inside it
// and begin a line.
//
// Input: one byte for the CONNECT flag, four bytes of piece lengths, then the reply.

#include <string>
#include <string_view>

#include "Network/HTTP/Get/HttpReplyReader.h"
#include "Network/Sockets/HttpHandlerBase.h"
#include "fuzz/FuzzInput.h"

namespace {

class Events : public HttpReplyReader::Events {
 public:
  void HeadersEnded(HttpReplyReader const&) override { ++headers; }
  void BodyPiece(ConstData piece) override { body.append(piece.begin(), piece.end()); }
  void CheckStop() override {}
  int headers = 0;
  std::string body;
};

struct Outcome {
  std::string failure;
  std::string summary;
  std::string headerBlock;
};

Outcome Read(std::vector<ConstData> const& pieces, bool isConnect, bool close) {
  Events events;
  HttpReplyReader reader(events, isConnect);
  Outcome outcome;
  // What a complete reply left unread: a tunnel's, with what its reader kept for it.
  std::string unread;
  try {
    for (ConstData const& piece : pieces) {
      if (reader.Complete()) {
        unread.append(piece.begin(), piece.end());
        continue;
      }
      reader.Consume(piece);
    }
    if (close && !reader.Complete()) reader.PeerClosed();
  } catch (DebuggableException const& failure) {
    outcome.failure = typeid(failure).name();
  }
  fuzz::Check(events.headers == (reader.HeadersDone() ? 1 : 0), "the header block ended other than once");
  outcome.summary = std::to_string(reader.Status()) + " " + std::to_string(reader.HasLength()) + " " +
                    std::to_string(reader.ContentLength()) + " " + std::to_string(reader.Chunked()) + " " +
                    std::to_string(reader.ProxyKeepAlive()) + "|" + reader.WwwAuthenticate() + "|" +
                    reader.ProxyAuthenticate() + "|" + reader.Location() + "|" + events.body;
  if (!isConnect) outcome.summary += reader.Complete() ? " complete" : " open";
  if (isConnect && outcome.failure.empty() && reader.Complete() && reader.Status() == 200) {
    outcome.summary += "|tunnel " + reader.TunnelBytes() + unread;
  }
  fuzz::Check(isConnect || reader.TunnelBytes().empty(), "bytes kept for a tunnel outside a CONNECT");
  if (reader.HeadersDone()) {
    outcome.headerBlock = reader.HeaderBlock();
    for (char c : outcome.headerBlock) fuzz::Check(c < 'A' || c > 'Z', "an upper-case letter in the header block");
  }
  return outcome;
}

void CheckExtraction(std::string_view text, std::string_view name) {
  UStringRef<UTF8> const whole = UTF8Ref(text);
  UStringRef<UTF8> const line = HttpHandlerBase::ExtractHeaderLine(whole, UTF8Ref(name));
  if (line.empty()) return;
  fuzz::Check(line.begin() >= whole.begin() && line.end() <= whole.end(), "a header line outside the text");
  fuzz::Check(line.begin() == whole.begin() || line.begin()[-1] == '\r' || line.begin()[-1] == '\n',
              "a header line that does not begin a line");
  UStringRef<UTF8> const value = HttpHandlerBase::ExtractHeaderValue(whole, UTF8Ref(name));
  fuzz::Check(value.empty() || (value.begin() > line.begin() && value.end() == line.end()),
              "a header value outside its line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor cursor(data, size);
  std::uint8_t const mode = cursor.TakeByte();
  bool const isConnect = (mode & 1) != 0;
  bool const close = (mode & 2) != 0;
  ConstData const seed = cursor.Take(4);
  ConstData const reply = cursor.Rest();
  Outcome const whole = Read({reply}, isConnect, close);
  Outcome const pieces = Read(fuzz::Pieces(reply, seed), isConnect, close);
  fuzz::Check(whole.failure == pieces.failure, "pieces fail otherwise than the whole");
  fuzz::Check(whole.summary == pieces.summary, "pieces read otherwise than the whole");
  fuzz::Check(whole.headerBlock == pieces.headerBlock, "pieces give another header block");
  std::string_view const text = cursor.RestText();
  std::size_t const colon = text.find(':');
  CheckExtraction(text, text.substr(0, colon == std::string_view::npos ? 0 : colon));
  CheckExtraction(whole.headerBlock, "content-length");
  return 0;
}
