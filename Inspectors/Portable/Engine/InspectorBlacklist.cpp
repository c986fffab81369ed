/*
 * Turns the blacklist setting into a set of lower-cased names, and answers queries by building a
 * name in the same spelling and looking it up. Both sides must agree on every space and bracket,
 * since the comparison is exact.
 */
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"

#include "Core/Ascii/Ascii.h"

InspectorBlacklistLog::~InspectorBlacklistLog() = default;

std::string MakeInspectorBlacklistName(ConstData phrase, ConstData indexTypeName, ConstData objectTypeName) {
  // Phrase "file" with index type "string" and object type "folder" gives "file <string> of
  // <folder>"; with both type names empty it stays "file".
  std::string name(phrase.AsStringView());
  if (!indexTypeName.empty()) {
    name += " <";
    name += indexTypeName.AsStringView();
    name += '>';
  }
  if (!objectTypeName.empty()) {
    name += " of <";
    name += objectTypeName.AsStringView();
    name += '>';
  }
  return name;
}

std::string MakeInspectorBlacklistName(ConstData typeName, ConstData phrase) {
  std::string name = "<";
  name += typeName.AsStringView();
  name += "> as ";
  name += phrase.AsStringView();
  return name;
}

InspectorBlacklist::InspectorBlacklist(ConstData text) {
  for (ConstData piece : text.Split(";"_cd, /*trim=*/true, /*keepEmpty=*/false)) {
    if (piece.empty()) continue;
    // Only entries are lower-cased; a queried name containing A-Z matches nothing. Duplicate
    // entries collapse into one.
    m_names.insert(Ascii::LowerCase(piece));
  }
}

bool InspectorBlacklist::Contains(ConstData name) const {
  return m_names.find(name.AsStringView()) != m_names.end();
}

bool InspectorBlacklist::IsBlacklisted(ConstData phrase, ConstData indexTypeName,
                                       ConstData objectTypeName) const {
  if (m_names.empty()) return false;
  return m_names.contains(MakeInspectorBlacklistName(phrase, indexTypeName, objectTypeName));
}

bool InspectorBlacklist::IsBlacklisted(ConstData typeName, ConstData phrase) const {
  if (m_names.empty()) return false;
  return m_names.contains(MakeInspectorBlacklistName(typeName, phrase));
}
