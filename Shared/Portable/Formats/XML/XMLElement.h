#pragma once
// The two in-memory XML trees. XMLElement is the value tree of the UI messages: attributes in
// byte order of their names, one value per name, names matched byte for byte. XMLElementPL is
// the tree of the request and response files: attributes in document order with duplicates,
// names matched ignoring ASCII case, and children recycled from one parse to the next.

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Core/DuplicatingPtr.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Pair.h"
#include "Core/StringFamily/UString.h"
#include "Strings/SharedUString.h"

class NoSuchAttribute : public DebuggableException {};
class NoSuchChildElement : public DebuggableException {};

// Unsigned byte order, a proper prefix first.
struct XMLNameOrder {
  bool operator()(SharedUString<UTF8> const& a, SharedUString<UTF8> const& b) const;
};

using XMLAttributeMap = std::map<SharedUString<UTF8>, SharedUString<UTF8>, XMLNameOrder>;
using XMLAttributePair = Pair<SharedUString<UTF8>, SharedUString<UTF8>>;
using XMLAttributeList = std::vector<XMLAttributePair const*>;

class XMLElement {
 public:
  XMLElement() = default;
  // The name is local 8-bit text; a null name is an empty name.
  XMLElement(char const* name, XMLAttributeMap const& attributes);
  XMLElement(UStringRef<UTF8> const& name, XMLAttributeMap const& attributes);

  // Valid until the next child is added to this element.
  XMLElement* AddChildElement(XMLElement const& child);

  UStringRef<UTF8> GetValue() const;
  void AppendCharacters(UStringRef<UTF8> const& text);

  // The C-string forms take the bytes as UTF-8.
  bool HasAttribute(char const* name) const;
  bool HasAttribute(UStringRef<UTF8> const& name) const;
  // Throws NoSuchAttribute.
  UStringRef<UTF8> GetAttribute(char const* name) const;
  UStringRef<UTF8> GetAttribute(UStringRef<UTF8> const& name) const;
  void SetAttribute(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
  XMLAttributeMap const& Attributes() const { return m_attributes; }

  UStringRef<UTF8> Name() const { return m_name.Ref(); }
  void SetName(UStringRef<UTF8> const& name);

  bool HasChildren() const { return !m_children.empty(); }
  // The first child of that name; throws NoSuchChildElement.
  XMLElement const& GetChildElement(UStringRef<UTF8> const& name) const;
  bool HasChildElement(UStringRef<UTF8> const& name) const;
  std::list<XMLElement> const& Children() const { return m_children; }

 private:
  SharedUString<UTF8> m_name;
  XMLAttributeMap m_attributes;
  std::string m_value;
  // A list never moves its elements, so adding a child copies no sibling subtree.
  std::list<XMLElement> m_children;
};

class XMLElementPL {
 public:
  using ChildList = std::list<XMLElementPL>;

  XMLElementPL();
  XMLElementPL(UStringRef<UTF8> const& name, std::vector<XMLAttributePair> const& attributes);
  XMLElementPL(UStringRef<UTF8> const& name, XMLAttributeList const& attributes);
  // A copy never carries a reuse cursor: the source's would name a child of another list.
  XMLElementPL(XMLElementPL const& other);
  XMLElementPL& operator=(XMLElementPL const& other);

  // Starts refilling: new name and attributes, empty text, children kept for recycling.
  void Reset(UStringRef<UTF8> const& name, XMLAttributeList const& attributes);
  XMLElementPL* AddChildElement(XMLElementPL const& child);
  // Recycles the next old child when one is left, else appends a new one.
  XMLElementPL* AddChildElement(UStringRef<UTF8> const& name, XMLAttributeList const& attributes);
  // Drops the children not recycled since the last Reset, then lists them.
  ChildList const& GetElementList() const;

  bool HasAttribute(UStringRef<UTF8> const& name) const;
  // The first match in document order; an empty view when none matches.
  UStringRef<UTF8> GetAttribute(UStringRef<UTF8> const& name) const;
  std::vector<XMLAttributePair> const& Attributes() const { return m_attributes; }

  void AppendText(UStringRef<UTF8> const& more) { text += more; }

  AutoUString<UTF8> name;
  AutoUString<UTF8> text;

 private:
  void SetAttributes(XMLAttributeList const& attributes);

  std::vector<XMLAttributePair> m_attributes;
  mutable DuplicatingPtr<ChildList> m_children;
  mutable std::optional<ChildList::iterator> m_reuse;
};
