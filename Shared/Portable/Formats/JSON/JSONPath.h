#pragma once
// A small path language that selects one node of a value tree: "$" for the root, then member
// names and array positions, as in $.a.b[2]['c.d']. No wildcards, filters, slices or negative
// positions: a path selects exactly one node or fails.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Formats/JSON/JSONValue.h"

// The path is malformed, or names a member or position the tree does not have.
class InvalidJSONPath : public DebuggableException {};

// What each step of a path text asks of the tree it walks: a name as written, a quoted name
// with its escaped apostrophes made plain, an index of plain digits below 2^32. Malformed ends
// the walk with the tree's own error. The YAML documents take the same path language.
class PathSteps {
 public:
  virtual ~PathSteps() = default;
  virtual void Name(UStringRef<UTF8> const& name) = 0;
  virtual void QuotedName(UStringRef<UTF8> const& name) = 0;
  virtual void Index(std::uint64_t index) = 0;
  [[noreturn]] virtual void Malformed() = 0;
};

// Reads the path text and calls the steps in order; an index that is not plain digits or
// exceeds 4294967295 fails with NotANumeral or NumeralTooLarge.
void WalkPath(UStringRef<UTF8> const& path, PathSteps& steps);

// The node the path selects, shared with the tree. Name steps on a non-object and index steps on
// a non-array fail with JSONTypeMismatch; an index that is not plain digits or exceeds
// 4294967295 fails with NotANumeral or NumeralTooLarge.
SharingPtr<JSONValue> ParseJSONPath(UStringRef<UTF8> const& path, SharingPtr<JSONValue> const& root);
SharingPtr<JSONValue> FindJSONFromKey(JSONString const& key, SharingPtr<JSONValue> const& node);
SharingPtr<JSONValue> FindJSONFromArrayIndex(std::uint64_t index, SharingPtr<JSONValue> const& node);

namespace StringUtility {
// A copy without the backslash of every backslash-apostrophe pair; other backslashes stay.
AutoUString<UTF8> UnescapeSingleQuotes(UStringRef<UTF8> const& text);
}  // namespace StringUtility
