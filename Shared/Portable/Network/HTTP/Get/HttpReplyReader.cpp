#include "Network/HTTP/Get/HttpReplyReader.h"

#include <algorithm>
#include <limits>
#include <new>

#include "Network/HTTP/HttpErrors.h"

HttpReplyReader::Events::~Events() = default;

namespace {

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }
bool IsSpaceOrTab(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether the text begins with the tag, ASCII case ignored; the tag is in lower case.
bool BeginsWith(std::string_view text, std::string_view tag) {
  if (text.size() < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (Lower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(tag[i])) return false;
  }
  return true;
}

std::string_view SkipSpacesAndTabs(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpaceOrTab(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

// The leading decimal digits; a value too large for the type stays at its largest and sets
// `tooLarge`.
template <typename Number>
Number LeadingDigits(std::string_view text, bool& tooLarge) {
  Number value = 0;
  tooLarge = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    unsigned const digit = static_cast<unsigned>(c - '0');
    if (value > (std::numeric_limits<Number>::max() - digit) / 10) {
      tooLarge = true;
      return std::numeric_limits<Number>::max();
    }
    value = static_cast<Number>(value * 10 + digit);
  }
  return value;
}

}  // namespace

HttpReplyReader::HttpReplyReader(Events& events, bool isConnect) : m_events(events), m_isConnect(isConnect) {}

bool HttpReplyReader::IsRedirect(std::uint32_t status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
}

bool HttpReplyReader::Passes() const {
  return !m_isConnect && !IsRedirect(m_status) && m_status != 401 && m_status != 407;
}

void HttpReplyReader::AddToHeaderLine(unsigned char byte) {
  if (m_header.size() >= kLongestHeaderBlock) throw Http_err_MEMORY();
  if (m_header.size() == m_header.capacity()) {
    // A byte that does not fit is never dropped: the reply would be read wrongly.
    try {
      m_header.reserve(m_header.capacity() + kHeaderGrowth);
    } catch (std::bad_alloc const&) {
      throw Http_err_MEMORY();
    }
  }
  m_header.push_back(static_cast<char>(byte));
}

void HttpReplyReader::Consume(ConstData bytes) {
  unsigned char const* p = bytes.begin();
  unsigned char const* const end = bytes.end();
  while (m_state == State::headers && p < end) {
    unsigned char const byte = *p++;
    unsigned char const previous = m_previous;
    bool const lfAfterCR = byte == '\n' && previous == '\r';
    m_previous = byte;
    if (lfAfterCR) continue;
    if (IsBreak(byte) && IsBreak(previous)) {
      m_endedOnCR = byte == '\r';
      m_endedOnBareCRs = m_endedOnCR && previous == '\r';
      EndHeaderBlock();
      break;
    }
    AddToHeaderLine(byte);
    if (IsBreak(byte)) LineEnded();
  }
  if (m_state == State::endOfHeaders && m_isConnect && m_status == 200) {
    // A tunnel's 200 has no body: what follows its header block is the tunnel's, however the
    // network cut it. After CR LF CR the closing line feed still belongs to the block, so the
    // tunnel starts after it; after a line feed or two bare carriage returns nothing more is
    // to come, and waiting for more would hang until the watchdog, since the proxy now waits
    // for us.
    if (m_endedOnCR && !m_endedOnBareCRs) {
      if (p == end) return;
      if (*p == '\n') ++p;
    }
    m_state = State::body;
    m_complete = true;
    m_tunnelBytes.assign(p, end);
    return;
  }
  if (m_state == State::headers || p == end) return;
  if (m_state == State::endOfHeaders) {
    if (m_endedOnCR && *p == '\n') ++p;
    m_state = State::body;
  }
  Body(ConstData(p, end));
}

void HttpReplyReader::LineEnded() {
  std::string_view const line = std::string_view(m_header).substr(m_lineStart);
  bool const first = m_firstLine;
  m_firstLine = false;
  m_lineStart = m_header.size();
  // The value of a header line: after the tag, its spaces and tabs passed over.
  auto valueAfter = [&line](std::string_view tag) { return SkipSpacesAndTabs(line.substr(tag.size())); };
  if (first && BeginsWith(line, "http/")) {
    std::size_t word = 0;
    while (word < line.size() && !IsSpaceOrTab(static_cast<unsigned char>(line[word])) && line[word] != '\0') ++word;
    bool tooLarge = false;
    m_status = LeadingDigits<std::uint32_t>(SkipSpacesAndTabs(line.substr(word)), tooLarge);
  } else if (BeginsWith(line, "content-length:")) {
    m_hasLength = true;
    bool tooLarge = false;
    m_contentLength = LeadingDigits<std::uint64_t>(valueAfter("content-length:"), tooLarge);
    // A length past the 64-bit range is a broken reply: the handler must not be told a made-up
    // length.
    if (tooLarge) {
      m_events.CheckStop();
      throw Http_err_SOCKET_RECEIVE();
    }
  } else if (BeginsWith(line, "transfer-encoding:")) {
    if (BeginsWith(valueAfter("transfer-encoding:"), "chunked")) m_chunked = true;
  } else if (BeginsWith(line, "proxy-connection:")) {
    if (BeginsWith(valueAfter("proxy-connection:"), "keep-alive")) m_proxyKeepAlive = true;
  } else if (BeginsWith(line, "www-authenticate:")) {
    m_wwwAuthenticate += valueAfter("www-authenticate:");
  } else if (BeginsWith(line, "proxy-authenticate:")) {
    m_proxyAuthenticate += valueAfter("proxy-authenticate:");
  } else if (BeginsWith(line, "location:")) {
    std::string_view value = valueAfter("location:");
    value.remove_suffix(1);
    // Blanks before the line break belong to no URL: kept, they would end up in the request line.
    while (!value.empty() && IsSpaceOrTab(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    m_location += value;
  }
}

void HttpReplyReader::EndHeaderBlock() {
  // A tunnel's 200 that announces a body leaves no telling where the tunnel begins: the
  // exchange fails, as every failure of a CONNECT does.
  if (m_isConnect && m_status == 200 && (m_chunked || (m_hasLength && m_contentLength > 0))) {
    m_events.CheckStop();
    throw Http_err_PROXY_CONNECT();
  }
  for (char& c : m_header) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  m_state = State::endOfHeaders;
  m_remaining = m_contentLength;
  m_events.HeadersEnded(*this);
}

void HttpReplyReader::Body(ConstData bytes) {
  if (m_chunked) {
    if (m_status != 407) {
      m_events.CheckStop();
      throw Http_err_CHUNKED_TRANSFER();
    }
    Drain(bytes);
    return;
  }
  // Bytes beyond the announced length belong to no body: handing them on would append
  // foreign bytes to the handler's file.
  if (m_hasLength) bytes = bytes.First(m_remaining);
  if (!bytes.empty()) {
    if (Passes()) m_events.BodyPiece(bytes);
    m_events.CheckStop();
    m_remaining -= std::min<std::uint64_t>(m_remaining, bytes.size());
  }
  CheckComplete();
}

void HttpReplyReader::CheckComplete() {
  if (m_hasLength && m_remaining == 0) m_complete = true;
}

void HttpReplyReader::Drain(ConstData bytes) {
  ChunkedBodyDrain::Outcome const outcome = m_drain.Consume(bytes).outcome;
  if (outcome == ChunkedBodyDrain::Outcome::sizeLineTooLong) throw ChunkSizeTooLong();
  m_events.CheckStop();
  if (outcome == ChunkedBodyDrain::Outcome::broken) throw Http_err_SOCKET_RECEIVE();
  if (outcome == ChunkedBodyDrain::Outcome::done) m_complete = true;
}

void HttpReplyReader::PeerClosed() {
  // A reply cut off before its header block ended, or before its announced length, is a
  // failure, never a complete reply.
  if (!HeadersDone() || (m_hasLength && m_remaining > 0 && !m_chunked)) {
    m_events.CheckStop();
    throw Http_err_SHORT_RESPONSE();
  }
  // Whatever the reply asked for, the connection is gone: the next request needs a new one.
  m_proxyKeepAlive = false;
  m_complete = true;
}
