#pragma once
// The tree builders over the tokenizer. SimpleXML::ParseXMLToTree reads one UI message into an
// XMLElement tree; XMLTreeParserPL reads document after document into one recycled
// XMLElementPL tree. End tags close the open element whatever their name.
//
// The text comes from another process, and copying, destroying and writing a tree recurse, so
// both builders refuse (FormatError) a document nested deeper than a limit or holding more
// elements than a limit.

#include <cstdint>
#include <memory>
#include <vector>

#include "Formats/XML/SimpleXMLParser.h"
#include "Formats/XML/XMLElement.h"

struct XMLTreeLimits {
  static constexpr std::uint32_t kDefaultDepth = 64;
  static constexpr std::uint32_t kDefaultElements = 1000000;

  std::uint32_t depth = kDefaultDepth;
  std::uint32_t elements = kDefaultElements;
};

class XMLReceiver {
 public:
  virtual ~XMLReceiver() = default;
  virtual void StartElement(UStringRef<UTF8> const& name, XMLAttributeMap const& attributes) = 0;
  virtual void EndElement() = 0;
  virtual void Characters(UStringRef<UTF8> const& text) = 0;
};

namespace SimpleXML {

// Gives each start tag's attributes as a map (the last of two equal names wins); ignores
// processing instructions.
class SAXParser : public SimpleXMLParserPL {
 public:
  explicit SAXParser(XMLReceiver& receiver) : m_receiver(receiver) {}

  void StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) override;
  void EndElement(UStringRef<UTF8> const& name) override;
  void Characters(UStringRef<UTF8> const& text) override;
  void DoProcessingInstructionElement(UStringRef<UTF8> const& name,
                                      XMLAttributeList const& attributes) override;

  // Whether the first attribute named "encoding" (any ASCII case) says "utf-8" (any case).
  static bool HasUTF8Encoding(XMLAttributeList const& attributes);

 private:
  XMLReceiver& m_receiver;
  XMLAttributeMap m_map;
};

// The root of the text's last top-level element; FormatError when the text has no start tag or
// breaks the limits.
std::unique_ptr<XMLElement> ParseXMLToTree(UStringRef<UTF8> const& text, XMLTreeLimits limits = {});

}  // namespace SimpleXML

class XMLTreeParser : public XMLReceiver {
 public:
  explicit XMLTreeParser(XMLTreeLimits limits = {}) : m_limits(limits) {}

  void StartElement(UStringRef<UTF8> const& name, XMLAttributeMap const& attributes) override;
  void EndElement() override;
  void Characters(UStringRef<UTF8> const& text) override;

  // The root, handed over; null when no start tag came.
  std::unique_ptr<XMLElement> TakeRoot() { return std::move(m_root); }

 private:
  XMLTreeLimits m_limits;
  std::unique_ptr<XMLElement> m_root;
  std::vector<XMLElement*> m_stack;
  std::uint32_t m_elements = 0;
};

class XMLTreeParserPL : public SimpleXMLParserPL {
 public:
  explicit XMLTreeParserPL(XMLTreeLimits limits = {}) : m_limits(limits) {}

  void StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) override;
  void EndElement(UStringRef<UTF8> const& name) override;
  void Characters(UStringRef<UTF8> const& text) override;

  // Empties the stack; the root and its storage stay for recycling.
  void Reset();

  // Null until the first start tag. List children through GetElementList.
  XMLElementPL const* Root() const { return m_root.get(); }

 private:
  XMLTreeLimits m_limits;
  std::unique_ptr<XMLElementPL> m_root;
  std::vector<XMLElementPL*> m_stack;
  std::uint32_t m_elements = 0;
};
