#include "Formats/XML/SimpleXMLParser.h"

#include <cstdlib>
#include <cstring>

#include "Core/Exceptions/Exceptions.h"

namespace {

UStringRef<UTF8> Ref(std::string const& s) { return UTF8Ref(s); }

}  // namespace

SimpleXMLParserPL::SimpleXMLParserPL() : m_handler(this) {}

SimpleXMLParserPL::SimpleXMLParserPL(XMLHandler& handler) : m_handler(&handler) {}

void SimpleXMLParserPL::StartElement(UStringRef<UTF8> const&, XMLAttributeList const&) {}
void SimpleXMLParserPL::EndElement(UStringRef<UTF8> const&) {}
void SimpleXMLParserPL::Characters(UStringRef<UTF8> const&) {}
void SimpleXMLParserPL::DoProcessingInstructionElement(UStringRef<UTF8> const&, XMLAttributeList const&) {}

void SimpleXMLParserPL::Parse(UStringRef<UTF8> const& text) {
  for (unsigned char const byte : text) {
    m_byte = byte;
    switch (m_state) {
      case State::CharacterData:
        if (byte == '&') {
          TransitionState(State::TextEscape);
        } else if (byte == '<') {
          TransitionState(State::TagName);
        } else {
          m_text.push_back(static_cast<char>(byte));
        }
        break;
      case State::TextEscape:
        if (byte == ';') {
          TransitionState(State::CharacterData);
        } else {
          m_escape.push_back(static_cast<char>(byte));
        }
        break;
      case State::TagName:
        if (byte == ' ') {
          if (!m_tagName.empty()) TransitionState(State::BetweenAttributes);
        } else if (byte == '-') {
          // One dash is dropped; a second one opens a comment.
          if (m_dashes++ >= 1) TransitionState(State::Comment);
        } else if (byte == '/') {
          TransitionState(State::EndTag);
        } else if (byte == '>') {
          TransitionState(State::CharacterData);
        } else {
          m_tagName.push_back(static_cast<char>(byte));
          CheckBytes(m_tagName.size());
          if (m_tagName == "![CDATA[") {
            m_tagName.clear();
            m_previous = m_beforePrevious = 0;
            TransitionState(State::CData);
          }
        }
        break;
      case State::EndTag:
        if (byte == '>') {
          TransitionState(State::CharacterData);
        } else {
          m_tagName.push_back(static_cast<char>(byte));
          CheckBytes(m_tagName.size());
        }
        break;
      case State::BetweenAttributes:
        if (byte == '>') {
          TransitionState(State::CharacterData);
        } else if (byte != ' ' && byte != '?') {
          TransitionState(State::AttributeName);
        }
        break;
      case State::AttributeName:
        if (byte == '=') {
          TransitionState(State::BeforeValue);
        } else {
          m_attributeName.push_back(static_cast<char>(byte));
          CheckBytes(m_attributeName.size());
        }
        break;
      case State::BeforeValue:
        if (byte == '\'' || byte == '"') {
          m_quote = byte;
          TransitionState(State::AttributeValue);
        }
        break;
      case State::AttributeValue:
        if (byte == m_quote) {
          TransitionState(State::BetweenAttributes);
        } else if (byte == '&') {
          TransitionState(State::ValueEscape);
        } else {
          m_attributeValue.push_back(static_cast<char>(byte));
          CheckBytes(m_attributeValue.size());
        }
        break;
      case State::ValueEscape:
        if (byte == ';') {
          TransitionState(State::AttributeValue);
        } else {
          // An escape without its ";" takes what follows, the closing quote included.
          m_escape.push_back(static_cast<char>(byte));
          CheckBytes(m_escape.size());
        }
        break;
      case State::Comment:
        if (byte == '-') {
          ++m_dashes;
        } else if (byte == '>') {
          if (m_dashes >= 2) {
            TransitionState(State::CharacterData);
          } else {
            m_dashes = 0;
          }
        } else {
          m_dashes = 0;
        }
        break;
      case State::CData:
        // The text runs two bytes behind, so the closing "]]" never reaches it.
        if (m_beforePrevious != 0) {
          if (m_beforePrevious == ']' && m_previous == ']' && byte == '>') {
            TransitionState(State::CharacterData);
            break;
          }
          m_text.push_back(static_cast<char>(m_beforePrevious));
        }
        m_beforePrevious = m_previous;
        m_previous = byte;
        break;
    }
  }
}

void SimpleXMLParserPL::TransitionState(State next) {
  Leave(next);
  Enter(next);
  m_state = next;
}

void SimpleXMLParserPL::ReportText() {
  if (m_text.empty()) return;
  m_handler->Characters(Ref(m_text));
  m_text.clear();
}

void SimpleXMLParserPL::RebuildAttributeList() {
  m_attributeList.clear();
  for (std::uint32_t i = 0; i < m_attributeCount; ++i) m_attributeList.push_back(&m_slots[i]);
}

void SimpleXMLParserPL::CheckBytes(std::size_t size) const {
  if (size > m_tagLimits.nameOrValueBytes) throw FormatError();
}

void SimpleXMLParserPL::ReportTag() {
  RebuildAttributeList();
  if (!m_tagName.empty() && m_tagName.front() == '?') {
    m_handler->DoProcessingInstructionElement(Ref(m_tagName), m_attributeList);
  } else {
    m_handler->StartElement(Ref(m_tagName), m_attributeList);
  }
}

void SimpleXMLParserPL::Leave(State next) {
  switch (m_state) {
    case State::CharacterData:
    case State::CData:
      ReportText();
      break;
    case State::TextEscape:
      m_escape.push_back(';');
      m_handler->Characters(DecodeEscapeString());
      break;
    case State::TagName:
    case State::BetweenAttributes:
      if (next == State::CharacterData) ReportTag();
      break;
    case State::EndTag:
      if (next == State::CharacterData) m_handler->EndElement(Ref(m_tagName));
      break;
    case State::AttributeValue:
      if (next != State::ValueEscape) {
        // Fresh strings for the slot: values handed to a handler earlier stay as they were.
        XMLAttributePair& slot = m_slots[m_attributeCount];
        slot.first = Ref(m_attributeName);
        slot.second = Ref(m_attributeValue);
        ++m_attributeCount;
      }
      break;
    case State::ValueEscape: {
      m_escape.push_back(';');
      UStringRef<UTF8> const decoded = DecodeEscapeString();
      m_attributeValue.append(AsStringView(decoded));
      CheckBytes(m_attributeValue.size());
      break;
    }
    default:
      break;
  }
}

void SimpleXMLParserPL::Enter(State next) {
  switch (next) {
    case State::TextEscape:
    case State::ValueEscape:
      m_escape.assign(1, '&');
      break;
    case State::TagName:
      m_dashes = 0;
      m_attributeCount = 0;
      m_tagName.clear();
      break;
    case State::BetweenAttributes:
      if (m_slots.size() <= m_attributeCount) m_slots.emplace_back();
      m_attributeName.clear();
      m_attributeValue.clear();
      break;
    case State::AttributeName:
      if (m_attributeCount >= m_tagLimits.attributes) throw FormatError();
      m_attributeName.push_back(static_cast<char>(m_byte));
      break;
    case State::Comment:
      m_dashes = 0;
      break;
    default:
      break;
  }
}

UStringRef<UTF8> SimpleXMLParserPL::DecodeEscapeString() {
  if (m_escape == "&lt;") return UTF8Ref("<");
  if (m_escape == "&gt;") return UTF8Ref(">");
  if (m_escape == "&amp;") return UTF8Ref("&");
  if (m_escape == "&quot;") return UTF8Ref("\"");
  if (m_escape.size() >= 3 && m_escape[1] == '#' && m_escape[2] == 'x') {
    // The buffer is a std::string, so strtol reads a terminated copy and stops inside it.
    long const value = std::strtol(m_escape.c_str() + 3, nullptr, 16);
    auto const low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
    if (low <= 255) {
      m_decoded.assign(1, static_cast<char>(static_cast<unsigned char>(low)));
      return Ref(m_decoded);
    }
  }
  return Ref(m_escape);
}
