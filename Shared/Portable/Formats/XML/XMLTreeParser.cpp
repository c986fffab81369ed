/*
 * Builds element trees from the tokenizer's start-tag, end-tag and text calls. Both builders keep
 * a stack of the open elements: a start tag adds a child to the top element and pushes it, text
 * goes to the top, and an end tag pops it. An empty stack means the next start tag opens a new
 * root. SAXParser sits between tokenizer and XMLTreeParser and turns attribute lists into maps,
 * while XMLTreeParserPL takes the tokenizer's calls itself.
 */
#include "Formats/XML/XMLTreeParser.h"

#include "Core/Ascii/Ascii.h"

namespace {

// Counts one more element of the current top-level element, and its attributes, and checks the
// nesting below it.
void CheckLimits(XMLTreeLimits const& limits, std::size_t openElements, std::size_t attributesOfElement,
                 std::uint32_t& elements, std::uint64_t& attributes) {
  // The counts are those before this element, hence >= for the first two: with a depth limit of
  // 64, 63 open elements still admit one more and 64 do not. A refused element leaves both
  // counters unchanged.
  if (openElements >= limits.depth || elements >= limits.elements ||
      attributes + attributesOfElement > limits.totalAttributes)
    throw FormatError();
  ++elements;
  attributes += attributesOfElement;
}

}  // namespace

namespace SimpleXML {

void SAXParser::StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) {
  // One map serves all tags, so without the clear an element would inherit the attributes of the
  // one before it. The receiver must take what it needs during the call.
  m_map.clear();
  for (XMLAttributePair const* pair : attributes) m_map.insert_or_assign(pair->first, pair->second);
  m_receiver.StartElement(name, m_map);
}

void SAXParser::EndElement(UStringRef<UTF8> const&) { m_receiver.EndElement(); }

void SAXParser::Characters(UStringRef<UTF8> const& text) { m_receiver.Characters(text); }

void SAXParser::DoProcessingInstructionElement(UStringRef<UTF8> const&, XMLAttributeList const&) {}

bool SAXParser::HasUTF8Encoding(XMLAttributeList const& attributes) {
  for (XMLAttributePair const* pair : attributes) {
    if (!pair->first.empty() &&
        Ascii::EqualIgnoringCase(ConstData(pair->first.Ref()), ConstData("encoding"))) {
      return !pair->second.empty() &&
             Ascii::EqualIgnoringCase(ConstData(pair->second.Ref()), ConstData("utf-8"));
    }
  }
  return false;
}

std::unique_ptr<XMLElement> ParseXMLToTree(UStringRef<UTF8> const& text, XMLTreeLimits limits) {
  XMLTreeParser tree(limits);
  SAXParser parser(tree, limits);
  parser.Parse(text);
  std::unique_ptr<XMLElement> root = tree.TakeRoot();
  // The root is set at a start tag, so null means that none came.
  if (!root) throw FormatError();
  return root;
}

}  // namespace SimpleXML

void XMLTreeParser::StartElement(UStringRef<UTF8> const& name, XMLAttributeMap const& attributes) {
  if (m_stack.empty()) {
    // A later top-level element replaces the earlier one, and its counts start afresh.
    m_elements = 0;
    m_attributes = 0;
    CheckLimits(m_limits, 0, attributes.size(), m_elements, m_attributes);
    m_root = std::make_unique<XMLElement>(name, attributes);
    m_stack.push_back(m_root.get());
    return;
  }
  CheckLimits(m_limits, m_stack.size(), attributes.size(), m_elements, m_attributes);
  // Only the deepest open element gains a child, so the pointers to its ancestors further down the
  // stack stay good.
  m_stack.push_back(m_stack.back()->AddChildElement(XMLElement(name, attributes)));
}

void XMLTreeParser::EndElement() {
  // A surplus end tag finds the stack empty and is ignored.
  if (!m_stack.empty()) m_stack.pop_back();
}

void XMLTreeParser::Characters(UStringRef<UTF8> const& text) {
  if (!m_stack.empty()) m_stack.back()->AppendCharacters(text);
}

void XMLTreeParserPL::StartElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes) {
  if (m_stack.empty()) {
    m_elements = 0;
    m_attributes = 0;
    CheckLimits(m_limits, 0, attributes.size(), m_elements, m_attributes);
    if (m_root) {
      // The old root is reused for the new document, so pointers into the earlier tree must not be
      // used after this.
      m_root->Reset(name, attributes);
    } else {
      m_root = std::make_unique<XMLElementPL>(name, attributes);
    }
    m_stack.push_back(m_root.get());
    return;
  }
  CheckLimits(m_limits, m_stack.size(), attributes.size(), m_elements, m_attributes);
  m_stack.push_back(m_stack.back()->AddChildElement(name, attributes));
}

void XMLTreeParserPL::EndElement(UStringRef<UTF8> const&) {
  if (!m_stack.empty()) m_stack.pop_back();
}

void XMLTreeParserPL::Characters(UStringRef<UTF8> const& text) {
  if (!m_stack.empty()) m_stack.back()->AppendText(text);
}

// Needed after a parse that stopped midway: with elements still open, the next document's root
// would become a child of the old tree.
void XMLTreeParserPL::Reset() { m_stack.clear(); }
