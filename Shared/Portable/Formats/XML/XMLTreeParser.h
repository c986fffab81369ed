#pragma once
// The tree builders over the tokenizer. SimpleXML::ParseXMLToTree reads one UI message into an
// XMLElement tree; XMLTreeParserPL reads document after document into one recycled
// XMLElementPL tree. End tags close the open element whatever their name.
//
// The text comes from another process, and copying, destroying and writing a tree recurse, so
// both builders refuse (FormatError) a document nested deeper than a limit, holding more
// elements or attributes than a limit, an element with more attributes than a limit, or a name
// or attribute value longer than a limit. A tag is refused while it is read, before its
// attributes take memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Formats/XML/SimpleXMLParser.h"
#include "Formats/XML/XMLElement.h"

struct XMLTreeLimits {
  static constexpr std::uint32_t kDefaultDepth = 64;
  static constexpr std::uint32_t kDefaultElements = 1000000;
  static constexpr std::uint32_t kDefaultAttributes = 1024;
  static constexpr std::uint32_t kDefaultTotalAttributes = 1000000;
  static constexpr std::size_t kDefaultNameOrValueBytes = std::size_t(4) << 20;

  std::uint32_t depth = kDefaultDepth;
  std::uint32_t elements = kDefaultElements;
  // Of one element.
  std::uint32_t attributes = kDefaultAttributes;
  // Of the whole document.
  std::uint32_t totalAttributes = kDefaultTotalAttributes;
  std::size_t nameOrValueBytes = kDefaultNameOrValueBytes;

  XMLTagLimits Tag() const { return {attributes, nameOrValueBytes}; }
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
  // The limits of one tag are checked while it is read; the receiver checks the others.
  explicit SAXParser(XMLReceiver& receiver, XMLTreeLimits const& limits = {}) : m_receiver(receiver) {
    SetTagLimits(limits.Tag());
  }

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
  std::uint64_t m_attributes = 0;
};

class XMLTreeParserPL : public SimpleXMLParserPL {
 public:
  explicit XMLTreeParserPL(XMLTreeLimits limits = {}) : m_limits(limits) { SetTagLimits(limits.Tag()); }

  void StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) override;
  void EndElement(UStringRef<UTF8> const& name) override;
  void Characters(UStringRef<UTF8> const& text) override;

  // Empties the stack; the root and its storage stay for recycling.
  void Reset();

  // Null until the first start tag. List children through GetElementList.
  XMLElementPL const* Root() const { return m_root.get(); }
  // An element has begun and not yet ended: the text read so far is not a whole document.
  bool HasOpenElements() const { return !m_stack.empty(); }

 private:
  XMLTreeLimits m_limits;
  std::unique_ptr<XMLElementPL> m_root;
  std::vector<XMLElementPL*> m_stack;
  std::uint32_t m_elements = 0;
  std::uint64_t m_attributes = 0;
};
