#pragma once
// InspectorSet: the language's finite sets, "integer set" and "string set". A value holds its
// distinct elements in ascending order and owns them. Integers are ordered numerically; strings
// are kept as the bytes they had, without normalisation, and ordered by unsigned byte comparison
// (a proper prefix first), so two texts that differ only in normal form stay two elements.
//
// The whole family (the type, "size", "elements", the aggregates "set", "union" and
// "intersection", the operators "+", "-", "*", "=" and "contains") is registered for both
// element types by SetInspectors.cpp.

#include <cstdint>
#include <string>
#include <vector>

class integer;
class inspector_string;

// How an element of T is stored in a set, and how it is given back.
template <typename T>
struct SetElementTraits;

template <>
struct SetElementTraits<integer> {
  using Element = std::int64_t;
  static Element Stored(integer const& value);
  static integer Value(Element const& element);
};

template <>
struct SetElementTraits<inspector_string> {
  using Element = std::string;
  static Element Stored(inspector_string const& value);
  // The bytes in NFC; bytes that are no UTF-8 unchanged.
  static inspector_string Value(Element const& element);
};

template <typename T>
class InspectorSet {
 public:
  using Element = typename SetElementTraits<T>::Element;

  InspectorSet() = default;
  // The elements must be ascending and distinct.
  explicit InspectorSet(std::vector<Element> elements) : m_elements(std::move(elements)) {}

  std::vector<Element> const& Elements() const { return m_elements; }

  // The element type's name followed by " set".
  static char const* TypeName();

 private:
  std::vector<Element> m_elements;
};

template <typename T>
InspectorSet<T> Union(InspectorSet<T> const& a, InspectorSet<T> const& b);
template <typename T>
InspectorSet<T> Difference(InspectorSet<T> const& a, InspectorSet<T> const& b);
template <typename T>
InspectorSet<T> Intersection(InspectorSet<T> const& a, InspectorSet<T> const& b);
template <typename T>
bool ContainsElement(InspectorSet<T> const& set, T const& element);
// An empty part is contained in every set.
template <typename T>
bool ContainsSet(InspectorSet<T> const& whole, InspectorSet<T> const& part);
