#pragma once
// The push tokenizer for the XML the system writes itself: one byte at a time through an
// eleven-state machine that never fails. It reports start tags, end tags, character data and
// processing instructions to an XMLHandler; views and lists passed to the handler are valid
// only during the call. A document may be fed in any number of pieces.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Formats/XML/XMLElement.h"

// What one tag may hold: attributes, and bytes of one name (of the tag or an attribute), of one
// attribute value (escapes decoded) or of one escape in a value as written. The tokenizer alone takes any tag; a reader of outside
// text sets bounds, and a tag beyond them is a FormatError before its attributes take memory.
struct XMLTagLimits {
  std::uint32_t attributes = UINT32_MAX;
  std::size_t nameOrValueBytes = SIZE_MAX;
};

class XMLHandler {
 public:
  virtual ~XMLHandler() = default;
  virtual void StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) = 0;
  virtual void EndElement(UStringRef<UTF8> const& name) = 0;
  virtual void Characters(UStringRef<UTF8> const& text) = 0;
  virtual void DoProcessingInstructionElement(UStringRef<UTF8> const& name,
                                              XMLAttributeList const& attributes) = 0;
};

class SimpleXMLParserPL : public XMLHandler {
 public:
  enum class State : std::uint8_t {
    CharacterData = 0,
    TextEscape = 1,
    TagName = 2,
    EndTag = 3,
    BetweenAttributes = 4,
    AttributeName = 5,
    BeforeValue = 6,
    AttributeValue = 7,
    ValueEscape = 8,
    Comment = 9,
    CData = 10,
  };

  // Its own handler: a derived class overrides what it needs.
  SimpleXMLParserPL();
  // Reports to the handler, which must outlive the parser.
  explicit SimpleXMLParserPL(XMLHandler& handler);
  SimpleXMLParserPL(SimpleXMLParserPL const&) = delete;
  SimpleXMLParserPL& operator=(SimpleXMLParserPL const&) = delete;

  void Parse(UStringRef<UTF8> const& text);

  void StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) override;
  void EndElement(UStringRef<UTF8> const& name) override;
  void Characters(UStringRef<UTF8> const& text) override;
  void DoProcessingInstructionElement(UStringRef<UTF8> const& name,
                                      XMLAttributeList const& attributes) override;

  State CurrentState() const { return m_state; }

  void SetTagLimits(XMLTagLimits limits) { m_tagLimits = limits; }

 protected:
  void TransitionState(State next);
  // The escape buffer, "&" to ";" included, decoded.
  UStringRef<UTF8> DecodeEscapeString();

 private:
  void Leave(State next);
  void Enter(State next);
  void ReportText();
  void ReportTag();
  void RebuildAttributeList();
  // FormatError when a name or value has grown beyond the limit.
  void CheckBytes(std::size_t size) const;

  XMLHandler* m_handler;
  XMLTagLimits m_tagLimits;
  State m_state = State::CharacterData;
  unsigned char m_byte = 0;
  unsigned char m_previous = 0;
  unsigned char m_beforePrevious = 0;
  unsigned char m_quote = 0;
  std::string m_text;
  std::string m_escape;
  std::string m_decoded;
  std::string m_tagName;
  std::vector<XMLAttributePair> m_slots;
  std::uint32_t m_attributeCount = 0;
  XMLAttributeList m_attributeList;
  std::string m_attributeName;
  std::string m_attributeValue;
  std::uint32_t m_dashes = 0;
};
