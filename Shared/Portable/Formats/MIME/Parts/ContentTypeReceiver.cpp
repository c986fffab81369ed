/*
 * Sorts the words of a content type as they stream in. A word is held until the special character
 * after it, or the end, arrives; the special before it then tells major type from subtype. After
 * "=" the held word is a parameter name, and the value goes directly to that parameter's own
 * receiver.
 */
#include "Formats/MIME/Parts/ContentTypeReceiver.h"

ByteSet const& ContentTypeReceiver::ExtraSpecial() {
  static ByteSet const extra(ConstData(std::string_view("/=")));
  return extra;
}

ContentTypeReceiver::ContentTypeReceiver() : StructuredFieldReceiver(ExtraSpecial()) {
  Reset(MIMEType::textPlain);
}

void ContentTypeReceiver::Reset(MIMEType::Type type) {
  m_majorType = MIMEType::MajorOf(type);
  m_type = type;
  m_lastSpecial = ' ';
  m_word.Clear();
  m_boundary.Clear();
  m_typeParameter.Clear();
  m_charset.Clear();
  m_protocol.Clear();
  m_micalg.Clear();
}

void ContentTypeReceiver::Start() { Reset(MIMEType::textPlain); }

void ContentTypeReceiver::ProcessWord() {
  ConstData const word(m_word.Text());
  switch (m_lastSpecial) {
    case ' ':
      m_majorType = MIMEMajorType::Lookup(word);
      break;
    case '/':
      m_type = MIMEType::Lookup(m_majorType, word);
      break;
    // The word here is a parameter name, still needed when the value starts, so it stays in
    // m_word.
    case ';':
    case '=':
      break;
    default:
      throw InvalidMIMEData();
  }
}

void ContentTypeReceiver::ReceiveSpecialCharacter(unsigned char special) {
  // The word is judged by the special before it: in "text/plain;" the ";" files "plain" under "/",
  // so m_lastSpecial changes only afterwards.
  ProcessWord();
  m_lastSpecial = special;
}

DataReceiver& ContentTypeReceiver::StartAtom() {
  switch (m_lastSpecial) {
    case ' ':
    case '/':
    case ';':
      return m_word(true);
    case '=':
      return StartAttribute(ConstData(m_word.Text()));
    default:
      throw InvalidMIMEData();
  }
}

DataReceiver& ContentTypeReceiver::StartAttribute(ConstData name) {
  std::string_view const n(reinterpret_cast<char const*>(name.begin()), name.size());
  // Case is kept because delimiter lines are matched byte for byte.
  if (n == "boundary") return m_boundary(false);
  if (n == "type") return m_typeParameter(false);
  if (n == "charset") return m_charset(true);
  if (n == "micalg") return m_micalgReceiver(m_micalg);
  if (n == "protocol") return m_protocol(false);
  return DataReceiver::Ignore();
}

void ContentTypeReceiver::ReceiveEnd() { ProcessWord(); }

std::string_view ContentTypeReceiver::CharacterSet() const {
  return m_charset.Text().empty() ? std::string_view("iso-8859-1") : m_charset.Text();
}
