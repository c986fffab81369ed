#include "Formats/MIME/TransferEncodings.h"

#include <algorithm>
#include <type_traits>

#include "Core/Ascii/Ascii.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoded bytes are handed on from a small scratch area on the stack.
constexpr unsigned scratchSize = 80;

bool IsHex(unsigned char byte) { return Ascii::HexDigits().Contains(byte); }
bool IsBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }
unsigned char HexByte(unsigned char high, unsigned char low) {
  return static_cast<unsigned char>(Ascii::HexDigitValue(high) << 4 | Ascii::HexDigitValue(low));
}

// Decodes the text in scratch-sized pieces, handing each piece to `pass`.
template <typename Pass>
void DecodeBase64(Base64Decoder& decoder, ConstData text, Pass pass) {
  ConstBuffer input(text);
  while (!input.AtEnd()) {
    unsigned char scratch[scratchSize];
    Buffer output(Data(scratch, scratch + scratchSize));
    decoder(input, output);
    if (output.FilledLength() > 0) pass(output.Filled());
  }
}

// Text with escapes decoded: plain runs as slices, decoded bytes through a scratch area.
template <typename Pass>
void DecodeEscapes(ConstData text, unsigned char escape, bool underscoreIsSpace, Pass pass) {
  unsigned char const* runStart = text.begin();
  unsigned char const* const end = text.end();
  unsigned char const* p = runStart;
  while (p < end) {
    unsigned char const byte = *p;
    if (byte == escape && end - p >= 3 && IsHex(p[1]) && IsHex(p[2])) {
      if (p > runStart) pass(ConstData(runStart, p));
      unsigned char const decoded = HexByte(p[1], p[2]);
      pass(ConstData(&decoded, 1));
      p += 3;
      runStart = p;
    } else if (underscoreIsSpace && byte == '_') {
      if (p > runStart) pass(ConstData(runStart, p));
      static constexpr unsigned char space = ' ';
      pass(ConstData(&space, 1));
      runStart = ++p;
    } else {
      ++p;
    }
  }
  if (p > runStart) pass(ConstData(runStart, p));
}

// How many bytes at the end of the text are an escape cut short: the escape character alone, or
// followed by one hexadecimal digit.
unsigned CutEscapeLength(ConstData text, unsigned char escape) {
  std::uint64_t const n = text.size();
  if (n >= 1 && text[n - 1] == escape) return 1;
  if (n >= 2 && text[n - 2] == escape && IsHex(text[n - 1])) return 2;
  return 0;
}

// Completes a held partial escape with the front of the text. Returns the count of text bytes
// used; sets `held` to the bytes still held (0 when the escape was decoded or given up).
template <typename Pass>
unsigned CompleteEscape(unsigned char* escape, unsigned& held, ConstData text, Pass pass) {
  unsigned used = 0;
  while (held < 3 && used < text.size() && IsHex(text[used])) escape[held++] = text[used++];
  if (held == 3) {
    unsigned char const decoded = HexByte(escape[1], escape[2]);
    pass(ConstData(&decoded, 1));
    held = 0;
    return used;
  }
  if (used < text.size()) {
    // A byte that cannot continue the escape follows: the held bytes were text.
    pass(ConstData(escape, held));
    held = 0;
  }
  return used;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Base64Encoder::operator()(ConstBuffer& input, Buffer& output) {
  for (;;) {
    while (m_pendingBits >= 6 && !output.Full()) {
      m_pendingBits -= 6;
      output << static_cast<unsigned char>(alphabet[(m_accumulator >> m_pendingBits) & 63]);
    }
    if (m_pendingBits >= 6 || input.AtEnd()) return;
    m_accumulator = (m_accumulator << 8) | input.ReadByte();
    m_pendingBits += 8;
  }
}

void Base64Encoder::Flush(Buffer& output) {
  while (m_pendingBits >= 6) {
    m_pendingBits -= 6;
    output << static_cast<unsigned char>(alphabet[(m_accumulator >> m_pendingBits) & 63]);
  }
  if (m_pendingBits == 0) return;
  unsigned const padding = m_pendingBits == 2 ? 2 : 1;
  output << static_cast<unsigned char>(alphabet[(m_accumulator << (6 - m_pendingBits)) & 63]);
  for (unsigned i = 0; i < padding; ++i) output << static_cast<unsigned char>('=');
  m_pendingBits = 0;
}

namespace {
constexpr std::array<unsigned char, 256> MakeCharacterValues() {
  std::array<unsigned char, 256> values{};
  for (unsigned char& value : values) value = 255;
  for (unsigned i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  return values;
}
}  // namespace

constinit std::array<unsigned char, 256> const Base64Decoder::characterValues = MakeCharacterValues();

bool Base64Decoder::TableIsCorrect() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned char const value = characterValues[byte];
    if (byte >= 'A' && byte <= 'Z') {
      if (value != byte - 'A') return false;
    } else if (byte >= 'a' && byte <= 'z') {
      if (value != byte - 'a' + 26) return false;
    } else if (byte >= '0' && byte <= '9') {
      if (value != byte - '0' + 52) return false;
    } else if (byte != '+' && byte != '/' && value != 255) {
      return false;
    }
  }
  return true;
}

void Base64Decoder::operator()(ConstBuffer& input, Buffer& output) {
  if (output.Full() && !input.AtEnd()) throw DataOverflow();
  unsigned char const* p = input.Cursor();
  unsigned char const* const end = input.End();
  unsigned char* out = output.Cursor();
  unsigned char* const outEnd = output.End();
  std::uint32_t accumulator = m_accumulator;
  std::uint32_t pending = m_pendingBits;
  while (p < end) {
    // Four characters of the alphabet in a row, on a group boundary: three bytes at once.
    if (pending == 0 && end - p >= 4 && outEnd - out >= 3) {
      unsigned const a = characterValues[p[0]], b = characterValues[p[1]], c = characterValues[p[2]],
                     d = characterValues[p[3]];
      if ((a | b | c | d) < 64) {
        std::uint32_t const group = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<unsigned char>(group >> 16);
        out[1] = static_cast<unsigned char>(group >> 8);
        out[2] = static_cast<unsigned char>(group);
        out += 3;
        p += 4;
        continue;
      }
    }
    unsigned char const value = characterValues[*p];
    if (value == 255) {
      ++p;
      continue;
    }
    if (pending >= 2) {
      if (out == outEnd) break;
      pending -= 2;
      *out++ = static_cast<unsigned char>(((accumulator << 6) | value) >> pending);
    } else {
      pending += 6;
    }
    accumulator = ((accumulator << 6) | value) & 0xFFFu;
    ++p;
  }
  m_accumulator = accumulator;
  m_pendingBits = pending;
  input.AdvanceTo(p);
  output.AdvanceTo(out);
}

void Base64Decoder::Flush(Buffer&) { m_pendingBits = 0; }

std::string Base64Encode(ConstData data) {
  std::string text((data.size() + 2) / 3 * 4, '\0');
  Base64Encoder encoder;
  ConstBuffer input(data);
  Buffer output(Data(reinterpret_cast<unsigned char*>(text.data()), text.size()));
  encoder(input, output);
  encoder.Flush(output);
  return text;
}

std::vector<unsigned char> Base64Decode(ConstData text) {
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  Base64Decoder decoder;
  DecodeBase64(decoder, text,
               [&](ConstData piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
  return bytes;
}

AutoUString<UTF8> Base64UrlEncode(UStringRef<UTF8> const& text) {
  std::string encoded = Base64Encode(ConstData(text));
  std::replace(encoded.begin(), encoded.end(), '+', '-');
  std::replace(encoded.begin(), encoded.end(), '/', '_');
  encoded.erase(std::remove(encoded.begin(), encoded.end(), '='), encoded.end());
  auto const* begin = reinterpret_cast<UTF8::Unit const*>(encoded.data());
  return AutoUString<UTF8>(UTF8(), begin, begin + encoded.size());
}

std::vector<unsigned char> Base64UrlDecode(ConstData text) {
  std::string copy(text.AsStringView());
  std::replace(copy.begin(), copy.end(), '-', '+');
  std::replace(copy.begin(), copy.end(), '_', '/');
  return Base64Decode(ConstData(std::string_view(copy)));
}

// ---------------------------------------------------------------------------------------------

DataReceiver& Base64EncodingLineMaker::operator()(LineReceiver& target) {
  m_target = &target;
  return *this;
}

void Base64EncodingLineMaker::Start() {
  m_encoder.Reset();
  m_lineBuffer.Rewind();
  m_count = 0;
  m_target->Start(0);
}

void Base64EncodingLineMaker::PassLine() {
  m_count += m_lineBuffer.FilledLength();
  m_target->Receive(m_lineBuffer.Filled());
  m_target->ReceiveLineBreak(Range<unsigned long long>(m_count, m_count));
  m_lineBuffer.Rewind();
}

void Base64EncodingLineMaker::Receive(ConstData data) {
  ConstBuffer input(data);
  for (;;) {
    m_encoder(input, m_lineBuffer);
    if (!m_lineBuffer.Full()) return;
    PassLine();
  }
}

void Base64EncodingLineMaker::ReceiveEnd() {
  // The encoded text is a multiple of 4 characters, as is the line: the tail always fits.
  m_encoder.Flush(m_lineBuffer);
  PassLine();
  m_target->ReceiveEnd(m_count);
}

// ---------------------------------------------------------------------------------------------

namespace zln_detail {

template <typename Target>
void Base64LineStage<Target>::Start(unsigned long long position) {
  m_decoder.Reset();
  if constexpr (std::is_same_v<Target, LineReceiver>) {
    m_target->Start(position);
  } else {
    m_target->Start();
  }
}

template <typename Target>
void Base64LineStage<Target>::Receive(ConstData text) {
  DecodeBase64(m_decoder, text, [this](ConstData piece) { m_target->Receive(piece); });
}

template <typename Target>
void Base64LineStage<Target>::ReceiveLineBreak(Range<unsigned long long>) {}

template <typename Target>
void Base64LineStage<Target>::ReceiveEnd(unsigned long long position) {
  if constexpr (std::is_same_v<Target, LineReceiver>) {
    m_target->ReceiveEnd(position);
  } else {
    m_target->ReceiveEnd();
  }
}

template class Base64LineStage<LineReceiver>;
template class Base64LineStage<DataReceiver>;

}  // namespace zln_detail

// ---------------------------------------------------------------------------------------------

LineReceiver& QuotedPrintableDecoder::operator()(LineReceiver& target) {
  m_target = &target;
  return *this;
}

void QuotedPrintableDecoder::Start(unsigned long long position) {
  m_escapeLength = 0;
  m_whiteSpaceLength = 0;
  m_target->Start(position);
}

void QuotedPrintableDecoder::ReleaseEscape() {
  if (m_escapeLength > 0) m_target->Receive(ConstData(m_escape, m_escapeLength));
  m_escapeLength = 0;
}

void QuotedPrintableDecoder::Receive(ConstData text) {
  std::uint64_t n = text.size();
  while (n > 0 && IsBlank(text[n - 1])) --n;
  ConstData const trailing = text.From(n);
  if (n == 0) {
    HoldWhiteSpace(trailing);
    return;
  }
  auto pass = [this](ConstData piece) { m_target->Receive(piece); };
  // The run of white space the body begins with continues the one held.
  unsigned run = 0;
  if (m_whiteSpaceLength > 0) {
    // The white space held was not at the end of the line after all.
    ReleaseEscape();
    m_target->Receive(ConstData(m_whiteSpace, m_whiteSpaceLength));
    run = m_whiteSpaceLength;
    m_whiteSpaceLength = 0;
  }
  ConstData body = text.First(n);
  if (m_escapeLength > 0) body = body.From(CompleteEscape(m_escape, m_escapeLength, body, pass));
  unsigned const cut = body.empty() ? 0 : CutEscapeLength(body, '=');
  // A run of white space keeps the bytes the held buffer could keep, however the line is cut,
  // and loses the rest (no escape holds white space, so the text is cut at no escape).
  ConstData const decoded = body.First(body.size() - cut);
  unsigned char const* start = decoded.begin();
  unsigned char const* p = start;
  while (p < decoded.end()) {
    if (!IsBlank(*p)) {
      run = 0;
      ++p;
    } else if (run < sizeof m_whiteSpace) {
      ++run;
      ++p;
    } else {
      DecodeEscapes(ConstData(start, p), '=', false, pass);
      while (p < decoded.end() && IsBlank(*p)) ++p;
      start = p;
    }
  }
  DecodeEscapes(ConstData(start, p), '=', false, pass);
  if (cut > 0) {
    std::copy(body.end() - cut, body.end(), m_escape);
    m_escapeLength = cut;
  }
  HoldWhiteSpace(trailing);
}

void QuotedPrintableDecoder::HoldWhiteSpace(ConstData whiteSpace) {
  ConstData const fits = whiteSpace.First(sizeof m_whiteSpace - m_whiteSpaceLength);
  std::copy(fits.begin(), fits.end(), m_whiteSpace + m_whiteSpaceLength);
  m_whiteSpaceLength += unsigned(fits.size());
}

bool QuotedPrintableDecoder::HoldsSoftBreak() const { return m_escapeLength == 1; }

void QuotedPrintableDecoder::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_whiteSpaceLength = 0;
  // An equals sign that ends a line (white space after it does not count) removes the break:
  // the line goes on in the next one.
  if (HoldsSoftBreak()) {
    m_escapeLength = 0;
    return;
  }
  ReleaseEscape();
  m_target->ReceiveLineBreak(lineBreak);
}

void QuotedPrintableDecoder::ReceiveEnd(unsigned long long position) {
  // An equals sign that ends the last line only says that no line break follows.
  if (HoldsSoftBreak()) m_escapeLength = 0;
  ReleaseEscape();
  m_whiteSpaceLength = 0;
  m_target->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------------

namespace zln_detail {

DataReceiver& EscapeDecoder::operator()(DataReceiver& target) {
  m_target = &target;
  return *this;
}

void EscapeDecoder::Start() {
  m_escapeLength = 0;
  m_target->Start();
}

void EscapeDecoder::Receive(ConstData data) {
  auto pass = [this](ConstData piece) { m_target->Receive(piece); };
  if (m_escapeLength > 0) data = data.From(CompleteEscape(m_escape, m_escapeLength, data, pass));
  if (data.empty()) return;
  unsigned const cut = CutEscapeLength(data, m_escapeCharacter);
  DecodeEscapes(data.First(data.size() - cut), m_escapeCharacter, m_underscoreIsSpace, pass);
  if (cut > 0) {
    std::copy(data.end() - cut, data.end(), m_escape);
    m_escapeLength = cut;
  }
}

void EscapeDecoder::ReceiveEnd() {
  if (m_escapeLength > 0) m_target->Receive(ConstData(m_escape, m_escapeLength));
  m_escapeLength = 0;
  m_target->ReceiveEnd();
}

}  // namespace zln_detail

// ---------------------------------------------------------------------------------------------

namespace {
bool Is(ConstData encoding, char const* name) { return encoding.AsStringView() == name; }
}  // namespace

LineReceiver& TransferDecoder::operator()(ConstData encoding, LineReceiver& target) {
  if (Is(encoding, "base64")) return m_base64(target);
  if (Is(encoding, "quoted-printable")) return QuotedPrintableDecoder::operator()(target);
  return target;
}

LineReceiver& TransferDecodingLineMaker::operator()(ConstData encoding, LineReceiver& target) {
  if (Is(encoding, "base64")) return m_base64(m_lines(target));
  if (Is(encoding, "quoted-printable")) return QuotedPrintableDecoder::operator()(target);
  return target;
}

LineReceiver& TransferDecodingDataMaker::operator()(ConstData encoding, DataReceiver& target) {
  if (Is(encoding, "base64")) return m_base64(target);
  LineReceiver& flattener = m_flattener(LineFlattener::crlf, target);
  if (Is(encoding, "quoted-printable")) return QuotedPrintableDecoder::operator()(flattener);
  return flattener;
}
