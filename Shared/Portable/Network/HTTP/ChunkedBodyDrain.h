#pragma once
// Passes over a chunked body whose content nobody wants (a proxy's rejection), so that the
// connection is left at the start of whatever the peer sends next. Both client engines drain
// with it; it owns no socket and keeps nothing of the chunks, so the bytes of each read go in as
// they arrive, however the peer split them.

#include <cstddef>
#include <cstdint>

#include "Core/Bytes.h"

class ChunkedBodyDrain {
 public:
  // The longest size line taken (size digits, blanks and extension, its line break not counted).
  static constexpr std::size_t kLongestSizeLine = 1024;

  enum class Outcome {
    more,             // the body goes on in the next read
    done,             // the body ended with the empty line after the last chunk
    broken,           // the bytes break the chunk coding: the connection's position is lost
    sizeLineTooLong,  // a size line longer than kLongestSizeLine
  };

  struct Step {
    std::size_t used;  // bytes of the read that belong to the body
    Outcome outcome;
  };

  // The next bytes of the body. After done, broken or sizeLineTooLong nothing more is taken,
  // and every later call gives that outcome again.
  Step Consume(ConstData bytes);

 private:
  // Where the drain stands: line breaks before a chunk, its size digits, the rest of its size
  // line (blanks, then an optional extension), the line feed after a carriage return there, the
  // data, the line break after the data, the trailer lines after the last chunk, and the end.
  enum class State {
    breaks,
    size,
    sizeRest,
    extension,
    sizeLineFeed,
    data,
    dataEnd,
    dataLineFeed,
    trailer,
    done,
    failed
  };

  Outcome Byte(unsigned char byte);
  bool CountLineByte();
  void SizeLineEnded();

  State m_state = State::breaks;
  // Why the drain failed, once it has.
  Outcome m_failure = Outcome::broken;
  std::uint64_t m_size = 0;
  std::size_t m_digits = 0;
  std::size_t m_lineLength = 0;
  std::uint64_t m_skip = 0;
};
