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
#include "Core/StringFamily/OwnedUString.h"
#include "Network/HTTP/HttpRequestRecords.h"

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
  // A header block that grows past this is refused rather than held.
  static constexpr std::size_t kMaxHeaderText = 1 << 20;

  // The least body a reply other than 200 may bring when the caller limits the body. Such a
  // reply (a challenge, a redirect, an error page) is not what was asked for, and its page may
  // be longer than a small file that was: a few kilobytes as a rule.
  static constexpr std::uint64_t kLeastOtherReplyBody = 64 * 1024;

  // `isConnect`: a tunnel request, whose 200 ends with its header block.
  ExchangeReplyReader(HttpReplySource& source, HttpReplyEvents& events, bool isConnect);

  // The most body bytes the caller takes, 0 for no limit (the default). A reply whose length
  // is announced above it is refused before any byte of its body is handed on; one without a
  // length fails at the read that would pass it, and that read is not handed on either. For a
  // reply other than 200 the limit is at least kLeastOtherReplyBody.
  void LimitBody(std::uint64_t mostBytes) { m_bodyLimit = mostBytes; }

  // 0 for a complete reply (or one read to the connection's end), -10 for a failed read, a
  // connection closed before the header block ended (before any byte of the reply included), a
  // reply cut short or a chunked 407 body that breaks the chunk coding, or a body longer than
  // the limit (BodyTooLong tells which), -29 for a chunked reply other than 407, -24 for a
  // chunk-size line over 1,024 bytes. What the events throw passes through.
  HttpRequestResult Read();

  // The reply was refused for a body longer than BodyLimit allows.
  bool BodyTooLong() const { return m_bodyTooLong; }
  // The limit that applies to the reply read, by its status; 0 for none.
  std::uint64_t BodyLimit() const;

  std::int32_t HttpStatus() const { return m_httpStatus; }
  // Whether any byte of the reply arrived.
  bool ReplyStarted() const { return m_anyByte; }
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
  bool DrainChunked(unsigned char* buffer, std::size_t at, std::size_t filled);

  HttpReplySource& m_source;
  HttpReplyEvents& m_events;
  bool m_isConnect;
  CopiedUString<UTF8> m_headerText;
  std::size_t m_lineStart = 0;
  std::uint32_t m_linesSeen = 0;
  unsigned char m_previous = 0;
  // The block ended on a CR; one that was not the second of two bare CRs has its LF to come.
  bool m_endedOnCR = false;
  bool m_lineFeedMayFollow = false;
  bool m_anyByte = false;
  std::int32_t m_httpStatus = 0;
  bool m_hasLength = false;
  std::uint64_t m_remaining = 0;
  bool m_chunked = false;
  std::uint64_t m_bodyLimit = 0;
  std::uint64_t m_bodyBytes = 0;
  bool m_bodyTooLong = false;
  bool m_proxyKeepAlive = false;
  CopiedUString<UTF8> m_wwwAuthenticate;
  CopiedUString<UTF8> m_proxyAuthenticate;
  CopiedUString<UTF8> m_location;
};
