#include "Network/HTTP/ChunkedBodyDrain.h"

#include <algorithm>
#include <limits>

#include "Core/Ascii/Ascii.h"

namespace {

bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }
bool IsSpaceOrTab(unsigned char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The chunked coding as a peer writes it: a size line of hexadecimal digits, optional blanks and
// an optional ";name=value" extension, ended by CR LF (or a bare LF); the data and its line break;
// after the size 0, trailer lines up to an empty one.
ChunkedBodyDrain::Step ChunkedBodyDrain::Consume(ConstData bytes) {
  if (m_state == State::failed) return {0, m_failure};
  unsigned char const* p = bytes.begin();
  unsigned char const* const end = bytes.end();
  while (p < end && m_state != State::done) {
    if (m_state == State::data) {
      std::uint64_t const n = std::min<std::uint64_t>(m_skip, static_cast<std::uint64_t>(end - p));
      p += n;
      m_skip -= n;
      if (m_skip == 0) m_state = State::dataEnd;
      continue;
    }
    Outcome const outcome = Byte(*p++);
    if (outcome != Outcome::more) {
      if (outcome == Outcome::done) {
        m_state = State::done;
      } else {
        m_state = State::failed;
        m_failure = outcome;
      }
      return {static_cast<std::size_t>(p - bytes.begin()), outcome};
    }
  }
  return {static_cast<std::size_t>(p - bytes.begin()),
          m_state == State::done ? Outcome::done : Outcome::more};
}

ChunkedBodyDrain::Outcome ChunkedBodyDrain::Byte(unsigned char byte) {
  switch (m_state) {
    case State::breaks:
      if (IsBreak(byte)) return Outcome::more;
      m_state = State::size;
      m_size = 0;
      m_digits = 0;
      m_lineLength = 0;
      [[fallthrough]];
    case State::size:
      if (Ascii::HexDigits().Contains(byte)) {
        if (!CountLineByte()) return Outcome::sizeLineTooLong;
        // A size past the 64-bit range is no size a peer can send.
        if (m_size > std::numeric_limits<std::uint64_t>::max() >> 4) return Outcome::broken;
        m_size = (m_size << 4) | Ascii::HexDigitValue(byte);
        ++m_digits;
        return Outcome::more;
      }
      if (m_digits == 0) return Outcome::broken;
      m_state = State::sizeRest;
      [[fallthrough]];
    case State::sizeRest:
      if (IsSpaceOrTab(byte)) {
        if (!CountLineByte()) return Outcome::sizeLineTooLong;
      } else if (byte == ';') {
        if (!CountLineByte()) return Outcome::sizeLineTooLong;
        m_state = State::extension;
      } else if (byte == '\r') {
        m_state = State::sizeLineFeed;
      } else if (byte == '\n') {
        SizeLineEnded();
      } else {
        return Outcome::broken;
      }
      return Outcome::more;
    case State::extension:
      if (byte == '\r') {
        m_state = State::sizeLineFeed;
      } else if (byte == '\n') {
        SizeLineEnded();
      } else if (!CountLineByte()) {
        return Outcome::sizeLineTooLong;
      }
      return Outcome::more;
    case State::sizeLineFeed:
      if (byte != '\n') return Outcome::broken;
      SizeLineEnded();
      return Outcome::more;
    case State::dataEnd:
      if (byte == '\r') {
        m_state = State::dataLineFeed;
      } else if (byte == '\n') {
        m_state = State::breaks;
      } else {
        return Outcome::broken;
      }
      return Outcome::more;
    case State::dataLineFeed:
      if (byte != '\n') return Outcome::broken;
      m_state = State::breaks;
      return Outcome::more;
    case State::trailer:
      // Trailer fields are passed over unread; an empty line ends the body.
      if (byte == '\n') {
        if (m_lineLength == 0) return Outcome::done;
        m_lineLength = 0;
      } else if (byte != '\r') {
        m_lineLength = 1;
      }
      return Outcome::more;
    case State::data:
    case State::done:
    case State::failed:
      break;
  }
  return Outcome::more;
}

bool ChunkedBodyDrain::CountLineByte() { return ++m_lineLength <= kLongestSizeLine; }

void ChunkedBodyDrain::SizeLineEnded() {
  m_lineLength = 0;
  if (m_size == 0) {
    m_state = State::trailer;
  } else {
    m_skip = m_size;
    m_state = State::data;
  }
}
