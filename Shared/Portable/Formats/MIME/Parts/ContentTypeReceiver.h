#pragma once
// The content type of a message or part ("multipart/signed; micalg=sha-256; boundary=...") as a
// MIME type number and the parameters the system uses. Every value lands in a fixed buffer and
// keeps only what fits, so a hostile header never grows memory.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Streams/DataReceiver.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "Formats/MIME/StructuredFields.h"

namespace zln_detail {
// Fills a buffer of N bytes from its start, optionally lower-casing; the rest is dropped.
template <std::size_t N>
class BoundedText : public DataReceiver {
 public:
  using DataReceiver::Receive;
  BoundedText& operator()(bool lowerCase) {
    m_lowerCase = lowerCase;
    return *this;
  }
  void Start() override { m_length = 0; }
  void Receive(ConstData data) override {
    std::size_t const taken = std::min(data.size(), N - m_length);
    if (taken == 0) return;
    char* const to = m_text + m_length;
    m_length += taken;
    if (!m_lowerCase) {
      std::memcpy(to, data.begin(), taken);
      return;
    }
    // Through the table: the words are short, and a plain loop costs little at their length.
    for (std::size_t i = 0; i < taken; ++i) to[i] = char(Ascii::ToLowercase(data[i]));
  }
  void ReceiveEnd() override {}
  void Clear() { m_length = 0; }
  std::string_view Text() const { return std::string_view(m_text, m_length); }

 private:
  char m_text[N] = {};
  std::size_t m_length = 0;
  bool m_lowerCase = false;
};
}  // namespace zln_detail

class ContentTypeReceiver : public StructuredFieldReceiver {
 public:
  ContentTypeReceiver();

  // A new part whose type is the given one unless a Content-Type field says otherwise.
  void Reset(MIMEType::Type type);

  void Start() override;
  // Throws InvalidMIMEData for a special other than "/", ";" and "=" where a word ends.
  void ReceiveSpecialCharacter(unsigned char special) override;
  // Throws InvalidMIMEData after a special other than "/", ";", "=".
  DataReceiver& StartAtom() override;
  void ReceiveEnd() override;
  // The receiver of the named parameter's value.
  virtual DataReceiver& StartAttribute(ConstData name);

  MIMEMajorType::Type MajorType() const { return m_majorType; }
  MIMEType::Type Type() const { return m_type; }
  std::string_view Boundary() const { return m_boundary.Text(); }
  std::string_view TypeParameter() const { return m_typeParameter.Text(); }
  std::string_view Protocol() const { return m_protocol.Text(); }
  HashAlgorithmSet const& Micalg() const { return m_micalg; }
  // "iso-8859-1" when the value named none.
  std::string_view CharacterSet() const;

  // "/" and "=".
  static ByteSet const& ExtraSpecial();

 private:
  void ProcessWord();

  MIMEMajorType::Type m_majorType = MIMEMajorType::text;
  MIMEType::Type m_type = MIMEType::textPlain;
  zln_detail::BoundedText<80> m_word;
  unsigned char m_lastSpecial = ' ';
  zln_detail::BoundedText<80> m_boundary;
  zln_detail::BoundedText<80> m_typeParameter;
  zln_detail::BoundedText<40> m_charset;
  zln_detail::BoundedText<80> m_protocol;
  HashAlgorithmSet m_micalg;
  HashAlgorithmReceiver m_micalgReceiver;
};
