#include "Network/HTTP/Engine/ExchangeReplyReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Network/HTTP/ChunkedBodyDrain.h"
#include "Strings/StringOperations.h"

namespace {

namespace R = HttpRequestResults;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

// A header's value after its name: optional blanks skipped, so that a value written directly
// after the colon counts too.
std::string_view ValueAfter(std::string_view line, std::size_t nameLength) {
  return SkipBlanks(line.substr(nameLength));
}

// The status code after "HTTP/x.y": the first blank after the name, then blanks.
std::string_view StatusTextOf(std::string_view line, std::size_t nameLength) {
  std::string_view const rest = line.substr(nameLength);
  std::size_t const gap = rest.find_first_of(" \t");
  if (gap == std::string_view::npos) return std::string_view();
  return SkipBlanks(rest.substr(gap));
}

// The leading decimal digits; 0 without any. Digits too many for the type give 0 and set
// `tooLarge`, when given: leading zeros count for nothing, so only the reader can tell.
template <typename Number>
Number LeadingDecimal(std::string_view text, bool* tooLarge = nullptr) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  Number value = 0;
  if (digits == 0) return 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text.substr(0, digits)), value) != ReadNumeralResult::Read) {
    if (tooLarge != nullptr) *tooLarge = true;
    return 0;
  }
  return value;
}

// The value of an authentication or redirect line: blanks on both sides and the terminator
// removed.
std::string_view TrimmedValue(std::string_view line, std::size_t nameLength) {
  std::string_view value = SkipBlanks(line.substr(nameLength));
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || IsBlank(value.back()))) {
    value.remove_suffix(1);
  }
  return value;
}

// Each challenge header keeps a line of its own: joined into one line, a scheme the handler
// skips (Negotiate, NTLM) would hide the Basic or Bearer offered after it.
void AddChallenge(CopiedUString<UTF8>& challenges, std::string_view value) {
  if (value.empty()) return;
  if (!challenges.empty()) challenges += UTF8Ref("\n");
  challenges += UTF8Ref(value);
}

}  // namespace

HttpReplySource::~HttpReplySource() = default;
HttpReplyEvents::~HttpReplyEvents() = default;

ExchangeReplyReader::ExchangeReplyReader(HttpReplySource& source, HttpReplyEvents& events, bool isConnect)
    : m_source(source), m_events(events), m_isConnect(isConnect) {}

ssize_t ExchangeReplyReader::ReadSome(unsigned char* buffer) {
  std::memset(buffer, 0, kReadBufferSize);
  ssize_t const count = m_source.Read(buffer, kReadBufferSize - 1);
  if (count < 0) throw Failed{R::SocketReceive};
  return count;
}

void ExchangeReplyReader::EndLine(unsigned char terminator) {
  m_headerText += UStringRef<UTF8>(&terminator, &terminator + 1);
  std::string_view const text = AsStringView(m_headerText.Ref());
  std::string_view const line = text.substr(m_lineStart);
  m_lineStart = text.size();
  auto const named = [&](std::string_view name) {
    return line.size() > name.size() && StartsWithIgnoringCase(UTF8Ref(line), UTF8Ref(name));
  };
  if (m_linesSeen == 0 && named("http/")) {
    m_httpStatus = std::int32_t(LeadingDecimal<std::uint32_t>(StatusTextOf(line, 5)));
  } else if (named("content-length:")) {
    m_hasLength = true;
    bool tooLarge = false;
    m_remaining = LeadingDecimal<unsigned long long>(ValueAfter(line, 15), &tooLarge);
    // A length too large to count is a broken reply, not an empty body.
    if (tooLarge) throw Failed{R::SocketReceive};
  } else if (named("transfer-encoding:")) {
    std::string_view const value = ValueAfter(line, 18);
    m_chunked = value.size() >= 7 && StartsWithIgnoringCase(UTF8Ref(value), UTF8Ref("chunked"));
  } else if (named("proxy-connection:")) {
    std::string_view const value = ValueAfter(line, 17);
    m_proxyKeepAlive = value.size() >= 10 && StartsWithIgnoringCase(UTF8Ref(value), UTF8Ref("keep-alive"));
  } else if (named("www-authenticate:")) {
    AddChallenge(m_wwwAuthenticate, TrimmedValue(line, 17));
  } else if (named("proxy-authenticate:")) {
    AddChallenge(m_proxyAuthenticate, TrimmedValue(line, 19));
  } else if (named("location:")) {
    m_location += UTF8Ref(TrimmedValue(line, 9));
  }
  ++m_linesSeen;
}

void ExchangeReplyReader::HeaderByte(unsigned char c, bool& blockEnded) {
  unsigned char const previous = m_previous;
  m_previous = c;
  if (c == '\r') {
    if (previous == '\r' || previous == '\n') {
      blockEnded = true;
      m_endedOnCR = true;
      m_lineFeedMayFollow = previous != '\r';
    } else {
      EndLine(c);
    }
  } else if (c == '\n') {
    if (previous == '\r') return;
    if (previous == '\n') {
      blockEnded = true;
    } else {
      EndLine(c);
    }
  } else {
    if (m_headerText.SizeInUnits() >= kMaxHeaderText) throw Failed{R::SocketReceive};
    m_headerText += UStringRef<UTF8>(&c, &c + 1);
  }
}

// False when the peer closed before the body's end: the connection then carries nothing more.
bool ExchangeReplyReader::DrainChunked(unsigned char* buffer, std::size_t at, std::size_t filled) {
  ChunkedBodyDrain drain;
  for (;;) {
    switch (drain.Consume(ConstData(buffer + at, buffer + filled)).outcome) {
      case ChunkedBodyDrain::Outcome::done:
        return true;
      case ChunkedBodyDrain::Outcome::broken:
        // Where the next reply starts is unknown: the connection cannot carry another request.
        throw Failed{R::SocketReceive};
      case ChunkedBodyDrain::Outcome::sizeLineTooLong:
        throw Failed{R::ThreadException};
      case ChunkedBodyDrain::Outcome::more:
        break;
    }
    ssize_t const count = ReadSome(buffer);
    if (count == 0) return false;
    at = 0;
    filled = std::size_t(count);
  }
}

std::uint64_t ExchangeReplyReader::BodyLimit() const {
  if (m_bodyLimit == 0 || m_httpStatus == 200) return m_bodyLimit;
  return std::max(m_bodyLimit, kLeastOtherReplyBody);
}

HttpRequestResult ExchangeReplyReader::Read() {
  unsigned char buffer[kReadBufferSize];
  int state = 0;  // 0 headers, 1 headers ended with the read, 2 body
  try {
    for (;;) {
      ssize_t const count = ReadSome(buffer);
      if (count == 0) {
        // A connection its peer has closed carries nothing more, whatever the reply said.
        m_proxyKeepAlive = false;
        // A reply cut short (or never sent) is a failed read, not a complete reply.
        if (state == 0) return R::SocketReceive;
        if (m_hasLength && m_remaining > 0) return R::SocketReceive;
        return R::Success;
      }
      m_anyByte = true;
      std::size_t filled = std::size_t(count);
      std::size_t at = 0;
      if (state == 1) {
        state = 2;
        if (m_endedOnCR && buffer[0] == '\n') at = 1;
      }
      if (state == 0) {
        bool ended = false;
        while (at < filled && !ended) HeaderByte(buffer[at++], ended);
        if (ended) {
          std::string const lowered = Ascii::LowerCase(ConstData(m_headerText.Ref()));
          m_events.HeaderBlock(UTF8Ref(lowered));
          // Refused before a byte of it is taken: the announced body alone would pass the limit.
          if (m_hasLength && BodyLimit() != 0 && m_remaining > BodyLimit()) {
            m_bodyTooLong = true;
            throw Failed{R::SocketReceive};
          }
          m_headerText.clear();
          m_lineStart = 0;
          if (at == filled) {
            state = 1;
          } else {
            state = 2;
            if (m_endedOnCR && buffer[at] == '\n') ++at;
          }
        }
      }
      if (state == 2 && at < filled) {
        if (m_chunked) {
          if (m_httpStatus != 407) return R::ChunkedTransferUsed;
          // A body cut short leaves the connection in no state to carry the retried
          // request: it is closed, and the retry connects anew.
          if (!DrainChunked(buffer, at, filled)) m_proxyKeepAlive = false;
          return R::Success;
        }
        std::size_t piece = filled - at;
        if (m_hasLength) piece = std::size_t(std::min<std::uint64_t>(piece, m_remaining));
        // A body without a length would otherwise be taken for as long as the peer sends it.
        if (std::uint64_t const limit = BodyLimit(); limit != 0 && piece > limit - m_bodyBytes) {
          m_bodyTooLong = true;
          throw Failed{R::SocketReceive};
        }
        m_bodyBytes += piece;
        if (piece > 0) m_events.Body(ConstData(buffer + at, buffer + at + piece));
        if (m_hasLength) m_remaining -= piece;
      }
      // After CR LF CR at the end of a read the closing LF is still on its way: it is taken
      // first, or it would start whatever is read next on this connection (the TLS handshake
      // of a tunnel, the next reply on a kept connection).
      bool const lineFeedPending = state == 1 && m_lineFeedMayFollow;
      if (state != 0 && !lineFeedPending) {
        if (m_hasLength && m_remaining == 0) return R::Success;
        if (m_isConnect && m_httpStatus == 200) return R::Success;
      }
    }
  } catch (Failed const& failure) {
    return failure.code;
  }
}
