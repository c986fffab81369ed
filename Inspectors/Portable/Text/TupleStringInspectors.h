#pragma once
// Strings that hold lists: reading a tuple string (the engine's text form of a tuple, "a, b,
// ( c, d )") item by item, writing one from a list of strings, and the distinct strings of a
// list with their counts ("unique values", from the comparable family's template).

#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

struct Of;

class tuple_item {
 public:
  tuple_item(std::int64_t index, inspector_string const& string) : m_index(index), m_string(string) {}

  std::int64_t Index() const { return m_index; }
  inspector_string const& String() const { return m_string; }

  // "tuple item".
  static char const* TypeName();

 private:
  std::int64_t m_index;
  inspector_string m_string;
};

inspector_string StringOf(tuple_item const& item);
integer IndexOf(tuple_item const& item);
// The text of item n, unwrapped; an n of 0 or less gives the first. No value for a malformed
// text or one of n items or fewer.
inspector_string TupleStringItem(integer const& n, Of, inspector_string const& text);
