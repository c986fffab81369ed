#pragma once
// The transfer encodings of message bodies and header words as stream stages: Base64 (with the
// URL-safe variant as whole-string functions), quoted-printable decoding, the Q decoding of
// header words, percent decoding, and the selectors that pick a body decoder from a
// Content-Transfer-Encoding value. Input may be cut anywhere: every stage keeps what a cut
// leaves pending, and no stage rejects input (undecodable bytes are skipped or passed as text).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Range.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

class Base64Encoder : public DataFilter {
 public:
  using DataFilter::operator();
  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override { return m_pendingBits == 0; }
  // Writes the pending bits and the padding; throws DataOverflow when they do not fit.
  void Flush(Buffer& output) override;
  void Reset() { m_accumulator = m_pendingBits = 0; }

 private:
  std::uint32_t m_accumulator = 0;
  std::uint32_t m_pendingBits = 0;
};

class Base64Decoder : public DataFilter {
 public:
  using DataFilter::operator();
  // Bytes outside the alphabet, padding included, are skipped. Throws DataOverflow when called
  // with no room at all for pending input.
  void operator()(ConstBuffer& input, Buffer& output) override;
  // Leftover bits (fewer than 8) are dropped: padding is not required.
  bool Flushed() const override { return true; }
  void Flush(Buffer& output) override;
  void Reset() { m_accumulator = m_pendingBits = 0; }

  // Each byte's 6-bit value, or 255 outside the alphabet.
  static std::array<unsigned char, 256> const characterValues;
  static bool TableIsCorrect();

 private:
  std::uint32_t m_accumulator = 0;
  std::uint32_t m_pendingBits = 0;
};

std::string Base64Encode(ConstData data);
std::vector<unsigned char> Base64Decode(ConstData text);
AutoUString<UTF8> Base64UrlEncode(UStringRef<UTF8> const& text);
std::vector<unsigned char> Base64UrlDecode(ConstData text);

// Bytes in, Base64 lines of 64 characters out; the output always ends with a line break.
class Base64EncodingLineMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataReceiver& operator()(LineReceiver& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  void PassLine();

  Base64Encoder m_encoder;
  unsigned char m_line[64];
  Buffer m_lineBuffer{Data(m_line, m_line + sizeof m_line)};
  std::uint64_t m_count = 0;
  LineReceiver* m_target = &LineReceiver::Ignore();
};

namespace zln_detail {
// Base64 lines in, the decoded bytes out to a line or data receiver; line breaks are dropped.
template <typename Target>
class Base64LineStage : public LineReceiver {
 public:
  LineReceiver& operator()(Target& target) {
    m_target = &target;
    return *this;
  }
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  Base64Decoder m_decoder;
  Target* m_target = &Target::Ignore();
};
extern template class Base64LineStage<LineReceiver>;
extern template class Base64LineStage<DataReceiver>;
}  // namespace zln_detail

// The decoded bytes go out as the text of one long line.
class Base64LineDecoder : public zln_detail::Base64LineStage<LineReceiver> {};

// The decoded bytes go out as a byte stream.
class Base64DecodingDataMaker : public zln_detail::Base64LineStage<DataReceiver> {};

// Quoted-printable lines in, decoded lines out. Trailing white space of a line is removed; an
// equals sign that ends a line (before any trailing white space) is a soft line break: it and
// the line break go, and the line goes on in the next one. A run of white space inside a line
// keeps its first 80 bytes (no encoded line is that long), however the input is cut.
class QuotedPrintableDecoder : public LineReceiver {
 public:
  LineReceiver& operator()(LineReceiver& target);
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  void ReleaseEscape();
  void HoldWhiteSpace(ConstData whiteSpace);
  // Whether the text seen on this line ends with an equals sign alone.
  bool HoldsSoftBreak() const;

  LineReceiver* m_target = &LineReceiver::Ignore();
  unsigned char m_escape[3];
  unsigned m_escapeLength = 0;
  unsigned char m_whiteSpace[80];
  unsigned m_whiteSpaceLength = 0;
};

class QuotedPrintableLineMaker : public QuotedPrintableDecoder {};

namespace zln_detail {
// Escapes of an escape character and two hexadecimal digits in a byte stream.
class EscapeDecoder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataReceiver& operator()(DataReceiver& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 protected:
  EscapeDecoder(unsigned char escape, bool underscoreIsSpace)
      : m_escapeCharacter(escape), m_underscoreIsSpace(underscoreIsSpace) {}

 private:
  DataReceiver* m_target = &DataReceiver::Ignore();
  unsigned char const m_escapeCharacter;
  bool const m_underscoreIsSpace;
  unsigned char m_escape[3];
  unsigned m_escapeLength = 0;
};
}  // namespace zln_detail

// The Q encoding of header words: "=" escapes, and "_" for a space.
class QDecodingDataMaker : public zln_detail::EscapeDecoder {
 public:
  QDecodingDataMaker() : EscapeDecoder('=', true) {}
};

class PercentDecoder : public zln_detail::EscapeDecoder {
 public:
  PercentDecoder() : EscapeDecoder('%', false) {}
};

// The encoding names are matched byte for byte in lower case; any other name leaves the body
// as it is.
class TransferDecoder : public QuotedPrintableDecoder {
 public:
  LineReceiver& operator()(ConstData encoding, LineReceiver& target);

 private:
  Base64LineDecoder m_base64;
};

class TransferDecodingLineMaker : public QuotedPrintableLineMaker {
 public:
  LineReceiver& operator()(ConstData encoding, LineReceiver& target);

 private:
  Base64DecodingDataMaker m_base64;
  LineMaker m_lines;
};

// Lines in, a byte stream out with every line break written as CR LF.
class TransferDecodingDataMaker : public QuotedPrintableLineMaker {
 public:
  LineReceiver& operator()(ConstData encoding, DataReceiver& target);

 private:
  Base64DecodingDataMaker m_base64;
  LineFlattener m_flattener;
};
