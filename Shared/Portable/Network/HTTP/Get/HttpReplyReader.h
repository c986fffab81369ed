#pragma once
// The reply side of one exchange of the handler-driven GET: the bytes of each socket read go in
// as they arrive; the reader collects the header block, picks out what the engine acts on
// (status, length, chunking, proxy keep-alive, challenges, location), and hands the body on in
// the pieces it came in. It owns no socket, so any byte stream can be fed to it.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Network/HTTP/ChunkedBodyDrain.h"

// A chunk-size line (size, blanks and extension) longer than HttpReplyReader::kLongestChunkSize.
class ChunkSizeTooLong : public DebuggableException {};

class HttpReplyReader {
 public:
  // What the reader calls on its owner.
  class Events {
   public:
    virtual ~Events();
    // The header block has ended; the reader's header fields are complete.
    virtual void HeadersEnded(HttpReplyReader const& reader) = 0;
    // A piece of the body of a reply whose body is passed on (Passes()).
    virtual void BodyPiece(ConstData piece) = 0;
    // The check point before a failure is thrown, so that a stop request wins over it.
    virtual void CheckStop() = 0;
  };

  static constexpr std::size_t kHeaderGrowth = 256;
  // The header block of a reply is outside input: a longer one is refused.
  static constexpr std::size_t kLongestHeaderBlock = 1 << 20;
  static constexpr std::size_t kLongestChunkSize = ChunkedBodyDrain::kLongestSizeLine;

  HttpReplyReader(Events& events, bool isConnect);

  // One read's bytes; body bytes beyond an announced length are dropped. A tunnel's 200 is
  // complete at the end of its header block, and the rest of that read is the tunnel's
  // (TunnelBytes()). Throws Http_err_PROXY_CONNECT for a tunnel's 200 that announces a body
  // (chunked, or a length other than 0), Http_err_CHUNKED_TRANSFER for a chunked reply that is
  // not a 407, ChunkSizeTooLong,
  // Http_err_SOCKET_RECEIVE for a content length past the 64-bit range or a chunked body that
  // breaks the chunk coding, Http_err_MEMORY when the header block outgrows its limit or its
  // buffer cannot grow, and whatever the events throw.
  void Consume(ConstData bytes);
  // The peer closed: throws Http_err_SHORT_RESPONSE when part of an announced length is missing
  // after the header block; otherwise the reply is complete, and the connection not kept.
  void PeerClosed();
  bool Complete() const { return m_complete; }

  bool HeadersDone() const { return m_state != State::headers; }
  // Whether the reply's body goes to the handler: not for a CONNECT, a redirect or a challenge.
  bool Passes() const;
  std::uint32_t Status() const { return m_status; }
  bool HasLength() const { return m_hasLength; }
  std::uint64_t ContentLength() const { return m_contentLength; }
  bool Chunked() const { return m_chunked; }
  bool ProxyKeepAlive() const { return m_proxyKeepAlive; }
  // The whole header block in lower case, each line with its single break, followed by its NUL.
  std::string const& HeaderBlock() const { return m_header; }
  // The values of the challenge headers, each up to and including its line break, in the local
  // 8-bit code page as they arrived.
  std::string const& WwwAuthenticate() const { return m_wwwAuthenticate; }
  std::string const& ProxyAuthenticate() const { return m_proxyAuthenticate; }
  // The redirect target, without the blanks around it.
  std::string const& Location() const { return m_location; }
  // The bytes read after a tunnel's 200, which the tunnel's first reader must see first.
  std::string const& TunnelBytes() const { return m_tunnelBytes; }

  static bool IsRedirect(std::uint32_t status);

 private:
  enum class State { headers, endOfHeaders, body };
  void AddToHeaderLine(unsigned char byte);
  void LineEnded();
  void EndHeaderBlock();
  void Body(ConstData bytes);
  void Drain(ConstData bytes);
  void CheckComplete();

  Events& m_events;
  bool const m_isConnect;
  State m_state = State::headers;
  std::string m_header;
  std::size_t m_lineStart = 0;
  bool m_firstLine = true;
  unsigned char m_previous = 0;
  bool m_endedOnCR = false;
  bool m_endedOnBareCRs = false;
  std::uint32_t m_status = 0;
  bool m_hasLength = false;
  std::uint64_t m_contentLength = 0;
  std::uint64_t m_remaining = 0;
  bool m_chunked = false;
  bool m_proxyKeepAlive = false;
  std::string m_wwwAuthenticate;
  std::string m_proxyAuthenticate;
  std::string m_location;
  bool m_complete = false;
  std::string m_tunnelBytes;
  ChunkedBodyDrain m_drain;
};
