#include "Formats/XML/XMLElement.h"

#include <algorithm>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Strings/LocalEncoding.h"

namespace {

bool SameBytes(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.begin(), b.begin(), a.size()) == 0);
}

UStringRef<UTF8> CStringRef(char const* text) {
  return UTF8Ref(text ? std::string_view(text) : std::string_view());
}

// Two empty names match; an empty name never matches a non-empty one.
bool SameNameIgnoringCase(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

}  // namespace

bool XMLNameOrder::operator()(SharedUString<UTF8> const& a, SharedUString<UTF8> const& b) const {
  std::size_t const n = std::min(a.SizeInUnits(), b.SizeInUnits());
  int const c = n == 0 ? 0 : std::memcmp(a.begin(), b.begin(), n);
  return c != 0 ? c < 0 : a.SizeInUnits() < b.SizeInUnits();
}

XMLElement::XMLElement(char const* name, XMLAttributeMap const& attributes) : m_attributes(attributes) {
  char const* const text = name ? name : "";
  UStringRef<Local8Bit> const local(text, text + std::strlen(text));
  m_name = MacintoshPlatform::ToUTF8(local);
}

XMLElement::XMLElement(UStringRef<UTF8> const& name, XMLAttributeMap const& attributes)
    : m_name(name), m_attributes(attributes) {}

XMLElement* XMLElement::AddChildElement(XMLElement const& child) {
  m_children.push_back(child);
  return &m_children.back();
}

UStringRef<UTF8> XMLElement::GetValue() const {
  auto const* p = reinterpret_cast<unsigned char const*>(m_value.data());
  return UStringRef<UTF8>(p, p + m_value.size());
}

void XMLElement::AppendCharacters(UStringRef<UTF8> const& text) { m_value.append(AsStringView(text)); }

bool XMLElement::HasAttribute(char const* name) const { return HasAttribute(CStringRef(name)); }

bool XMLElement::HasAttribute(UStringRef<UTF8> const& name) const {
  return m_attributes.find(SharedUString<UTF8>(name)) != m_attributes.end();
}

UStringRef<UTF8> XMLElement::GetAttribute(char const* name) const { return GetAttribute(CStringRef(name)); }

UStringRef<UTF8> XMLElement::GetAttribute(UStringRef<UTF8> const& name) const {
  auto const found = m_attributes.find(SharedUString<UTF8>(name));
  if (found == m_attributes.end()) throw NoSuchAttribute();
  return found->second.Ref();
}

void XMLElement::SetAttribute(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  m_attributes.insert_or_assign(SharedUString<UTF8>(name), SharedUString<UTF8>(value));
}

void XMLElement::SetName(UStringRef<UTF8> const& name) { m_name = name; }

XMLElement const& XMLElement::GetChildElement(UStringRef<UTF8> const& name) const {
  for (XMLElement const& child : m_children) {
    if (SameBytes(child.Name(), name)) return child;
  }
  throw NoSuchChildElement();
}

bool XMLElement::HasChildElement(UStringRef<UTF8> const& name) const {
  return std::any_of(m_children.begin(), m_children.end(),
                     [&](XMLElement const& child) { return SameBytes(child.Name(), name); });
}

XMLElementPL::XMLElementPL() : m_children(new ChildList) {}

XMLElementPL::XMLElementPL(UStringRef<UTF8> const& elementName,
                           std::vector<XMLAttributePair> const& attributes)
    : name(UTF8(), elementName.begin(), elementName.end()),
      m_attributes(attributes),
      m_children(new ChildList) {}

XMLElementPL::XMLElementPL(UStringRef<UTF8> const& elementName, XMLAttributeList const& attributes)
    : name(UTF8(), elementName.begin(), elementName.end()), m_children(new ChildList) {
  SetAttributes(attributes);
}

XMLElementPL::XMLElementPL(XMLElementPL const& other)
    : name(UTF8(), other.name.begin(), other.name.end()),
      text(UTF8(), other.text.begin(), other.text.end()),
      m_attributes(other.m_attributes),
      m_children(other.m_children) {}

XMLElementPL& XMLElementPL::operator=(XMLElementPL const& other) {
  if (this != &other) {
    XMLElementPL copy(other);
    name.swap(copy.name);
    text.swap(copy.text);
    m_attributes.swap(copy.m_attributes);
    std::swap(m_children, copy.m_children);
    m_reuse.reset();
  }
  return *this;
}

void XMLElementPL::SetAttributes(XMLAttributeList const& attributes) {
  // Assigning over the old pairs keeps the vector's storage from one document to the next. The
  // bytes are copied rather than shared: short texts stay inline, and neither the element nor
  // the tokenizer's slots then need a sharing group of their own when the other changes.
  m_attributes.resize(attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    m_attributes[i].first = attributes[i]->first.Ref();
    m_attributes[i].second = attributes[i]->second.Ref();
  }
}

void XMLElementPL::Reset(UStringRef<UTF8> const& elementName, XMLAttributeList const& attributes) {
  name.erase(0);
  name += elementName;
  SetAttributes(attributes);
  text.erase(0);
  m_reuse = m_children->begin();
}

XMLElementPL* XMLElementPL::AddChildElement(XMLElementPL const& child) {
  m_children->push_back(child);
  return &m_children->back();
}

XMLElementPL* XMLElementPL::AddChildElement(UStringRef<UTF8> const& childName,
                                            XMLAttributeList const& attributes) {
  if (m_reuse && *m_reuse != m_children->end()) {
    XMLElementPL& recycled = **m_reuse;
    ++*m_reuse;
    recycled.Reset(childName, attributes);
    return &recycled;
  }
  m_children->emplace_back(childName, attributes);
  return &m_children->back();
}

XMLElementPL::ChildList const& XMLElementPL::GetElementList() const {
  if (m_reuse) {
    m_children->erase(*m_reuse, m_children->end());
    m_reuse.reset();
  }
  return *m_children;
}

bool XMLElementPL::HasAttribute(UStringRef<UTF8> const& attributeName) const {
  return std::any_of(m_attributes.begin(), m_attributes.end(), [&](XMLAttributePair const& a) {
    return SameNameIgnoringCase(a.first.Ref(), attributeName);
  });
}

UStringRef<UTF8> XMLElementPL::GetAttribute(UStringRef<UTF8> const& attributeName) const {
  for (XMLAttributePair const& a : m_attributes) {
    if (SameNameIgnoringCase(a.first.Ref(), attributeName)) return a.second.Ref();
  }
  return UStringRef<UTF8>();
}
