// A reply as a server or proxy sends it, read by the request engine's reply reader in pieces of
// the lengths the first bytes choose. The reader ends with one of its result codes, hands over
// at most one header block, never more body bytes than the reply holds (nor more than a
// Content-Length allows), and never asks for more after the connection ended.

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "Network/HTTP/Engine/ExchangeReplyReader.h"
#include "fuzz/FuzzInput.h"

namespace {

class PieceSource : public HttpReplySource {
 public:
  PieceSource(ConstData bytes, std::uint8_t pieceSeed) : m_bytes(bytes), m_piece(1 + pieceSeed % 97) {}
  ssize_t Read(unsigned char* buffer, std::size_t size) override {
    fuzz::Check(!m_ended, "read again after the connection ended");
    std::size_t const n = std::min<std::size_t>({size, m_piece, m_bytes.size() - m_at});
    if (n == 0) {
      m_ended = true;
      return 0;
    }
    std::memcpy(buffer, m_bytes.begin() + m_at, n);
    m_at += n;
    return ssize_t(n);
  }

 private:
  ConstData m_bytes;
  std::size_t m_piece;
  std::size_t m_at = 0;
  bool m_ended = false;
};

class Counter : public HttpReplyEvents {
 public:
  void HeaderBlock(UStringRef<UTF8> const& lowered) override {
    ++blocks;
    for (unsigned char const c : lowered) fuzz::Check(!(c >= 'A' && c <= 'Z'), "an upper-case byte in the block");
  }
  void Body(ConstData bytes) override { body += bytes.size(); }
  int blocks = 0;
  std::uint64_t body = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const pieceSeed = input.TakeByte();
  bool const isConnect = (input.TakeByte() & 1) != 0;
  ConstData const reply = input.Rest();
  PieceSource source(reply, pieceSeed);
  Counter events;
  ExchangeReplyReader reader(source, events, isConnect);
  HttpRequestResult const result = reader.Read();
  fuzz::Check(result == 0 || result == -10 || result == -24 || result == -29, "an unexpected result");
  fuzz::Check(events.blocks <= 1, "more than one header block");
  fuzz::Check(events.body <= reply.size(), "more body than reply");
  fuzz::Check(events.body == 0 || events.blocks == 1, "body before the header block");
  return 0;
}
