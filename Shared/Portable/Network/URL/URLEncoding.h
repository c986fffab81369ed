#pragma once
// Percent coding of URL parts: the byte sets of URL syntax, the streaming encoder and decoder,
// and views and copies of text that is already percent-encoded.
//
// Escapes are written with lower-case digits and read in either case. Decoding never fails:
// a "%" that is not followed by two hexadecimal digits is copied as it is, and "+" stays "+".

#include <cstdint>

#include "Core/Ascii/ByteSet.h"
#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

class URLEncodedDataNonAscii : public DebuggableException {};

// Copies each byte of its set and writes every other one as "%" and two hexadecimal digits.
// When the output fills in the middle of an escape, the rest of it waits for the next call or
// for Flush.
class URLEncoder : public DataFilter {
 public:
  using DataFilter::operator();
  // The set is not copied: it must outlive the encoder.
  explicit URLEncoder(ByteSet const& allowed) : m_allowed(&allowed) {}

  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override { return m_state == kNothingPending; }
  void Flush(Buffer& output) override;

  // The byte count plus 2 for every byte outside the set.
  static std::uint64_t EncodedLength(UStringRef<UTF8> const& text, ByteSet const& set);
  static std::uint64_t EncodedLength(ConstData bytes, ByteSet const& set);
  // Every byte is "%" or a member of the set (a lone "%" counts as encoded).
  static bool IsEncoded(UStringRef<UTF8> const& text, ByteSet const& set);

  // The sets of URL syntax, built once on first use.
  static ByteSet const& Unreserved();
  static ByteSet const& SubDelims();
  static ByteSet const& GenDelims();
  static ByteSet const& Reserved();
  static ByteSet const& PChar();
  static ByteSet const& Query();
  static ByteSet const& Fragment();
  static ByteSet const& SegmentNc();
  static ByteSet const& Regname();
  static ByteSet const& UserInfo();
  static ByteSet const& PlainTextNoPercent();

 private:
  static constexpr unsigned char kNothingPending = 0;
  static constexpr unsigned char kLowDigitPending = 1;
  static constexpr unsigned char kBothDigitsPending = 2;

  // Writes what is pending as far as the output has room; true when nothing is left.
  bool WritePending(Buffer& output);

  ByteSet const* m_allowed;
  unsigned char m_escaped = 0;
  unsigned char m_state = kNothingPending;
};

// Turns "%" and two hexadecimal digits into the byte they give and copies everything else.
class URLDecoder : public DataFilter {
 public:
  using DataFilter::operator();
  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override { return m_state == kCopying; }
  // Writes a pending "%" or "%" and one digit unchanged.
  void Flush(Buffer& output) override;

 private:
  static constexpr std::uint32_t kCopying = 0;
  static constexpr std::uint32_t kPercentRead = 1;
  static constexpr std::uint32_t kDigitRead = 2;
  static constexpr std::uint32_t kDigitToWrite = 3;

  std::uint32_t m_state = kCopying;
  unsigned char m_heldDigit = 0;
};

// The whole bytes encoded with the set, or decoded, in one pass into storage sized beforehand.
AutoUString<UTF8> URLEncodeBytes(ConstData bytes, ByteSet const& set);
AutoUString<UTF8> URLDecodeBytes(ConstData bytes);

// Whether two encoded texts are equal once decoded: "%41" equals "A", "%2F" equals "%2f" and
// "/", and "%4" (not an escape) equals "%254".
bool EqualDecoded(ConstData a, ConstData b);

// A view of percent-encoded ASCII text.
class URLEncodedData {
 public:
  URLEncodedData() = default;
  // Throws URLEncodedDataNonAscii for a byte of 0x80 or above.
  URLEncodedData(unsigned char const* begin, unsigned char const* end);
  explicit URLEncodedData(ConstData bytes) : URLEncodedData(bytes.begin(), bytes.end()) {}

  unsigned char const* begin() const { return m_begin; }
  unsigned char const* end() const { return m_end; }
  ConstData Bytes() const { return ConstData(m_begin, m_end); }
  UStringRef<UTF8> UText() const { return UStringRef<UTF8>(m_begin, m_end); }
  std::uint64_t size() const { return Bytes().size(); }
  bool empty() const { return Bytes().empty(); }

  // Decodes the whole view into the buffer and returns the buffer's position after it (what
  // did not fit is dropped).
  unsigned char* DecodeInto(Buffer& output) const;
  // The decoded bytes, not checked to be UTF-8.
  AutoUString<UTF8> DecodedUText() const;
  // The decoded bytes read as text of the named character set, converted to UTF-8 (characters
  // the conversion cannot map are substituted). Throws what the conversion throws.
  AutoUString<UTF8> DecodedUTextWithEncoding(IANANamedTextEncoding const& encoding) const;

  friend bool operator==(URLEncodedData const& a, URLEncodedData const& b) {
    return EqualDecoded(a.Bytes(), b.Bytes());
  }

 private:
  unsigned char const* m_begin = nullptr;
  unsigned char const* m_end = nullptr;
};

// An owned copy of percent-encoded text, taken to be encoded already.
class URLEncodedString {
 public:
  URLEncodedString() = default;
  explicit URLEncodedString(URLEncodedData const& data);
  explicit URLEncodedString(UStringRef<UTF8> const& text);
  explicit URLEncodedString(AutoUString<UTF8> text) : m_text(text) {}

  UStringRef<UTF8> UText() const { return m_text.Ref(); }
  // A view of the text; throws URLEncodedDataNonAscii when it holds a byte of 0x80 or above.
  URLEncodedData Data() const { return URLEncodedData(m_text.begin(), m_text.end()); }
  bool empty() const { return m_text.empty(); }

 private:
  CopiedUString<UTF8> m_text;
};
