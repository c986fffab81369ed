/*
 * Percent-encodes and decodes bytes through two filters that can stop when input or output runs
 * out and go on in a later call. The byte sets decide what the encoder copies. Both filters keep
 * an unfinished escape in their own state, so a caller streaming through small buffers feeds all
 * the input and then calls Flush until Flushed() is true. The one-pass functions size their
 * storage up front and therefore need one run and one Flush. URLEncodedData decodes through the
 * same filter, while EqualDecoded compares in place and builds no decoded text.
 */
#include "Network/URL/URLEncoding.h"

#include "Core/Ascii/Ascii.h"
#include "Strings/CharacterSet.h"

namespace {

bool IsHexDigit(unsigned char c) { return Ascii::HexDigits().Contains(c); }

// The text of extra ends at its first NUL, so a zero byte cannot be added this way.
ByteSet MakeSet(std::initializer_list<ByteSet const*> sets, char const* extra) {
  ByteSet set;
  for (ByteSet const* s : sets) set |= *s;
  set.Add(ConstData(std::string_view(extra)));
  return set;
}

}  // namespace

ByteSet const& URLEncoder::Unreserved() {
  static ByteSet const set = MakeSet({&Ascii::Alphanumeric()}, "-._~");
  return set;
}

ByteSet const& URLEncoder::SubDelims() {
  static ByteSet const set = MakeSet({}, "!$&'()*+,;=");
  return set;
}

ByteSet const& URLEncoder::GenDelims() {
  static ByteSet const set = MakeSet({}, ":/?#[]@");
  return set;
}

// Calling the other set functions here builds them on demand, so no set depends on initialization
// order.
ByteSet const& URLEncoder::Reserved() {
  static ByteSet const set = MakeSet({&GenDelims(), &SubDelims()}, "");
  return set;
}

// "%" is a member, so an encoder with this set leaves existing escapes alone: "a%20b" stays as it
// is, whereas Unreserved() turns it into "a%2520b". Raw text whose "%" is meant literally needs a
// set without it.
ByteSet const& URLEncoder::PChar() {
  static ByteSet const set = MakeSet({&Unreserved(), &SubDelims()}, ":@%");
  return set;
}

ByteSet const& URLEncoder::Query() {
  static ByteSet const set = MakeSet({&PChar()}, "/?");
  return set;
}

ByteSet const& URLEncoder::Fragment() { return Query(); }

// Without ":" a relative path cannot be mistaken for text with a scheme: "a:b" is written "a%3ab".
ByteSet const& URLEncoder::SegmentNc() {
  static ByteSet const set = [] {
    ByteSet s = PChar();
    s.Remove(':');
    return s;
  }();
  return set;
}

ByteSet const& URLEncoder::Regname() {
  static ByteSet const set = MakeSet({&Unreserved(), &SubDelims()}, "%");
  return set;
}

ByteSet const& URLEncoder::UserInfo() {
  static ByteSet const set = MakeSet({&Unreserved(), &SubDelims()}, ":%");
  return set;
}

// Printable ASCII from space to "~" without "%". As a raw "%" becomes "%25", decoding the result
// gives back the input exactly.
ByteSet const& URLEncoder::PlainTextNoPercent() {
  static ByteSet const set = [] {
    ByteSet s;
    s.AddRange(0x20, 0x7E);
    s.Remove('%');
    return s;
  }();
  return set;
}

// Falls from the first step into the second, so with enough room both digits go out in one call.
// With room for one byte, 0x2F writes "2" and stays in kLowDigitPending; the next call writes "f".
bool URLEncoder::WritePending(Buffer& output) {
  if (m_state == kBothDigitsPending) {
    if (output.Full()) return false;
    output << Ascii::HexDigit(m_escaped >> 4);
    m_state = kLowDigitPending;
  }
  if (m_state == kLowDigitPending) {
    if (output.Full()) return false;
    output << Ascii::HexDigit(m_escaped & 15u);
    m_state = kNothingPending;
  }
  return true;
}

void URLEncoder::operator()(ConstBuffer& input, Buffer& output) {
  // Digits left over from the last call must go out before new input is read, or the output would
  // be out of order.
  if (!WritePending(output)) return;
  unsigned char const* in = input.Cursor();
  unsigned char const* const inEnd = input.End();
  unsigned char* out = output.Cursor();
  unsigned char* const outEnd = output.End();
  while (in < inEnd && out < outEnd) {
    unsigned char const c = *in++;
    if (m_allowed->Contains(c)) {
      *out++ = c;
      continue;
    }
    *out++ = '%';
    // The byte has already been taken from the input, so m_escaped is its only record if the
    // output fills before both digits are out.
    m_escaped = c;
    m_state = kBothDigitsPending;
    // WritePending writes through the buffer, not through out. The buffer's position must include
    // the "%" first, or the digits would overwrite it, and out is read back afterwards.
    output.AdvanceTo(out);
    if (!WritePending(output)) {
      input.AdvanceTo(in);
      return;
    }
    out = output.Cursor();
  }
  input.AdvanceTo(in);
  output.AdvanceTo(out);
}

// One call may not finish: without room the rest stays pending and Flushed() remains false.
void URLEncoder::Flush(Buffer& output) { WritePending(output); }

std::uint64_t URLEncoder::EncodedLength(ConstData bytes, ByteSet const& set) {
  std::uint64_t length = bytes.size();
  for (unsigned char c : bytes) {
    // An escape takes three bytes in place of one: "a b" with Unreserved() gives 3 + 2 = 5, the
    // length of "a%20b".
    if (!set.Contains(c)) length += 2;
  }
  return length;
}

std::uint64_t URLEncoder::EncodedLength(UStringRef<UTF8> const& text, ByteSet const& set) {
  return EncodedLength(ConstData(text), set);
}

bool URLEncoder::IsEncoded(UStringRef<UTF8> const& text, ByteSet const& set) {
  for (unsigned char c : ConstData(text)) {
    if (c != '%' && !set.Contains(c)) return false;
  }
  return true;
}

// Runs the state machine until a state lacks the input or output it needs. Each state writes at
// most one byte of an escape, so stopping between states loses nothing.
void URLDecoder::operator()(ConstBuffer& input, Buffer& output) {
  for (;;) {
    switch (m_state) {
      case kDigitToWrite:
        if (output.Full()) return;
        output << m_heldDigit;
        m_state = kCopying;
        break;
      case kCopying: {
        unsigned char const* in = input.Cursor();
        unsigned char const* const inEnd = input.End();
        unsigned char* out = output.Cursor();
        unsigned char* const outEnd = output.End();
        while (in < inEnd && out < outEnd && *in != '%') *out++ = *in++;
        output.AdvanceTo(out);
        if (in < inEnd && *in == '%') {
          // The "%" is taken even when the output is full, because nothing is written for it yet.
          ++in;
          m_state = kPercentRead;
        }
        input.AdvanceTo(in);
        if (m_state == kCopying) return;  // the input is exhausted or the output full
        break;
      }
      case kPercentRead: {
        if (input.AtEnd()) return;
        unsigned char const c = *input.Cursor();
        if (IsHexDigit(c)) {
          input.Advance(1);
          // Kept as the character read, not as its value, so that a failed escape is written back
          // in its own case.
          m_heldDigit = c;
          m_state = kDigitRead;
        } else {
          // The byte after a lone "%" is examined afresh: it may open an escape itself.
          if (output.Full()) return;
          output << static_cast<unsigned char>('%');
          m_state = kCopying;
        }
        break;
      }
      case kDigitRead: {
        // Both outcomes below write one byte, so room is required before the input moves.
        if (input.AtEnd() || output.Full()) return;
        unsigned char const c = *input.Cursor();
        if (IsHexDigit(c)) {
          input.Advance(1);
          output << static_cast<unsigned char>(Ascii::HexDigitValue(m_heldDigit) * 16 +
                                               Ascii::HexDigitValue(c));
          m_state = kCopying;
        } else {
          output << static_cast<unsigned char>('%');
          // For "%4g" the "%" is out, "4" follows from kDigitToWrite, and "g" is still in the
          // input to be copied.
          m_state = kDigitToWrite;
        }
        break;
      }
    }
  }
}

void URLDecoder::Flush(Buffer& output) {
  if (m_state == kPercentRead) {
    if (output.Full()) return;
    output << static_cast<unsigned char>('%');
    m_state = kCopying;
  }
  // Runs on into the next test, so one call can turn a trailing "%4" into "%" and then "4".
  if (m_state == kDigitRead) {
    if (output.Full()) return;
    output << static_cast<unsigned char>('%');
    m_state = kDigitToWrite;
  }
  if (m_state == kDigitToWrite) {
    if (output.Full()) return;
    output << m_heldDigit;
    m_state = kCopying;
  }
}

namespace {

// Runs the filter once over the whole input into a text of exactly `length` bytes, which the
// caller computed as an upper bound; the text is cut to what was written.
AutoUString<UTF8> RunOnce(DataFilter& filter, ConstData bytes, std::uint64_t length) {
  AutoUString<UTF8> text(UTF8(), length, length);
  Buffer output(Data(text.begin(), text.begin() + length));
  ConstBuffer input(bytes);
  filter(input, output);
  // The filter may still hold a tail such as a final "%4". As length is an upper bound, there is
  // room for it here.
  filter.Flush(output);
  // Decoding "%41" reserves three bytes and keeps one.
  text.Body().SetEnd(output.Cursor());
  return text;
}

}  // namespace

AutoUString<UTF8> URLEncodeBytes(ConstData bytes, ByteSet const& set) {
  URLEncoder encoder(set);
  return RunOnce(encoder, bytes, URLEncoder::EncodedLength(bytes, set));
}

AutoUString<UTF8> URLDecodeBytes(ConstData bytes) {
  URLDecoder decoder;
  // Decoding never lengthens.
  return RunOnce(decoder, bytes, bytes.size());
}

bool EqualDecoded(ConstData a, ConstData b) {
  unsigned char const* p = a.begin();
  unsigned char const* q = b.begin();
  // One item: an escape of two digits counts as the byte it gives, any other byte as itself.
  auto next = [](unsigned char const*& at, unsigned char const* end) -> unsigned {
    // At least three bytes must remain before at[1] and at[2] are read. Otherwise "%" counts
    // alone, matching URLDecoder: "%4%41" yields "%", "4", "A".
    if (*at == '%' && end - at >= 3 && IsHexDigit(at[1]) && IsHexDigit(at[2])) {
      unsigned const value = Ascii::HexDigitValue(at[1]) * 16 + Ascii::HexDigitValue(at[2]);
      at += 3;
      return value;
    }
    return *at++;
  };
  while (p < a.end() && q < b.end()) {
    if (next(p, a.end()) != next(q, b.end())) return false;
  }
  // Both texts must run out together: "a" and "ab" agree on the first item, yet differ.
  return !(p < a.end()) && !(q < b.end());
}

URLEncodedData::URLEncodedData(unsigned char const* begin, unsigned char const* end)
    : m_begin(begin), m_end(end) {
  if (!Ascii::Low().ContainsAll(ConstData(begin, end))) throw URLEncodedDataNonAscii();
}

unsigned char* URLEncodedData::DecodeInto(Buffer& output) const {
  URLDecoder decoder;
  ConstBuffer input(Bytes());
  decoder(input, output);
  if (!output.Full()) decoder.Flush(output);
  return output.Cursor();
}

AutoUString<UTF8> URLEncodedData::DecodedUText() const { return URLDecodeBytes(Bytes()); }

// Escapes spell bytes of the named character set, so decoding comes before conversion: "%E9" in
// ISO-8859-1 becomes the byte 0xE9 and then the two UTF-8 bytes C3 A9. The tagged reference points
// into decoded, which must live until the conversion is done.
AutoUString<UTF8> URLEncodedData::DecodedUTextWithEncoding(IANANamedTextEncoding const& encoding) const {
  AutoUString<UTF8> const decoded = DecodedUText();
  UStringRef<IANANamedTextEncoding> const tagged(decoded.begin(), decoded.end(), encoding);
  return Transcoder<UTF8, IANANamedTextEncoding>()(tagged, CharacterSet::SubstituteInvalidCharacters);
}

URLEncodedString::URLEncodedString(URLEncodedData const& data) : m_text(data.UText()) {}

// No ASCII check happens here; a byte of 0x80 or above is noticed only when Data() is called.
URLEncodedString::URLEncodedString(UStringRef<UTF8> const& text) : m_text(text) {}
