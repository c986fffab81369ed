#pragma once
// Reads one HTTP reply from a byte source: the status line and headers (lines ended by CR LF,
// LF or CR; the block by an empty line of any of them), then the body up to its Content-Length
// or the end of the connection. A chunked body is drained for a 407 (so that the connection can
// carry the retried request) and refused otherwise. The caller sees the header block in lower
// case and every piece of the body.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "Core/Bytes.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Strings/Family/OwnedUString.h"

class HttpReplySource {
 public:
  virtual ~HttpReplySource();
  // At most `size` bytes into the buffer: the count, 0 when the peer closed, -1 for a failure.
  virtual ssize_t Read(unsigned char* buffer, std::size_t size) = 0;
};

class HttpReplyEvents {
 public:
  virtual ~HttpReplyEvents();
  virtual void HeaderBlock(UStringRef<UTF8> const& lowered) = 0;
  virtual void Body(ConstData bytes) = 0;
};

class ExchangeReplyReader {
 public:
  static constexpr std::size_t kReadBufferSize = 8192;
  static constexpr std::size_t kMaxChunkSizeToken = 1024;
  // A header block that grows past this is refused rather than held.
  static constexpr std::size_t kMaxHeaderText = 1 << 20;

  // `isConnect`: a tunnel request, whose 200 ends with its header block.
  ExchangeReplyReader(HttpReplySource& source, HttpReplyEvents& events, bool isConnect);

  // 0 for a complete reply (or one read to the connection's end), -10 for a failed read or a
  // reply cut short, -29 for a chunked reply other than 407, -24 for a chunk-size token over
  // 1,024 bytes. What the events throw passes through.
  HttpRequestResult Read();

  std::int32_t HttpStatus() const { return m_httpStatus; }
  bool ProxyKeepAlive() const { return m_proxyKeepAlive; }
  // Each of the lines of that name, joined without a separator.
  CopiedUString<UTF8> const& WwwAuthenticate() const { return m_wwwAuthenticate; }
  CopiedUString<UTF8> const& ProxyAuthenticate() const { return m_proxyAuthenticate; }
  CopiedUString<UTF8> const& Location() const { return m_location; }

 private:
  struct Failed {
    HttpRequestResult code;
  };
  ssize_t ReadSome(unsigned char* buffer);
  void HeaderByte(unsigned char c, bool& blockEnded);
  void EndLine(unsigned char terminator);
  bool FillIfUsedUp(unsigned char* buffer, std::size_t& at, std::size_t& filled);
  bool DrainChunked(unsigned char* buffer, std::size_t& at, std::size_t& filled);

  HttpReplySource& m_source;
  HttpReplyEvents& m_events;
  bool m_isConnect;
  CopiedUString<UTF8> m_headerText;
  std::size_t m_lineStart = 0;
  std::uint32_t m_linesSeen = 0;
  unsigned char m_previous = 0;
  std::int32_t m_httpStatus = 0;
  bool m_hasLength = false;
  std::uint64_t m_remaining = 0;
  bool m_chunked = false;
  bool m_proxyKeepAlive = false;
  CopiedUString<UTF8> m_wwwAuthenticate;
  CopiedUString<UTF8> m_proxyAuthenticate;
  CopiedUString<UTF8> m_location;
};
