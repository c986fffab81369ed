#include "Formats/JSON/JSONPath.h"

#include "Formats/JSON/JSONParser.h"
#include "Strings/AsciiNumerals.h"

namespace {

using Ref = UStringRef<UTF8>;

SharingPtr<JSONValue> FindKey(Ref const& key, SharingPtr<JSONValue> const& node) {
  if (!node) throw InvalidJSONPath();
  SharingPtr<JSONValue> found = JSONValueGet::Get<JSONObject>(*node).Find(key);
  if (!found) throw InvalidJSONPath();
  return found;
}

// The key a quoted bracket token names: its JSON escapes decoded, its escaped apostrophes kept.
CopiedUString<UTF8> QuotedKey(Ref const& quoted) {
  CopiedUString<UTF8> document(UTF8Ref("\""));
  document += StringUtility::UnescapeSingleQuotes(quoted).Ref();
  document += UTF8Ref("\"");
  SharingPtr<JSONValue> parsed = ParseJSONToTree(document.Ref());
  auto const* key = dynamic_cast<JSONString const*>(parsed.get());
  if (key == nullptr) throw InvalidJSONPath();
  return CopiedUString<UTF8>(key->Text());
}

// Each step consumes a prefix of the text; the loop stands for the recursion of one step per
// prefix, so a long path cannot exhaust the stack.
SharingPtr<JSONValue> Walk(Ref t, SharingPtr<JSONValue> n) {
  while (!t.empty()) {
    if (t[0] == '[') {
      if (t.size() < 2) throw InvalidJSONPath();
      std::uint64_t i = 1;
      while (i < t.size() && t[i] == ' ') ++i;
      if (i == t.size()) throw InvalidJSONPath();
      std::uint64_t const tokenBegin = i;
      if (t[i] == '\'') {
        ++i;
        while (i < t.size() && !(t[i] == '\'' && t[i - 1] != '\\')) ++i;
        if (i == t.size()) throw InvalidJSONPath();
        ++i;
      } else {
        ++i;
        while (i < t.size() && t[i] != ']' && t[i] != ' ') ++i;
      }
      std::uint64_t const tokenEnd = i;
      while (i < t.size() && t[i] != ']') ++i;
      if (i == t.size()) throw InvalidJSONPath();
      Ref const token = t.substr(tokenBegin, tokenEnd - tokenBegin);
      Ref rest = t.substr(i + 1);
      if (!rest.empty() && rest[0] == '.') {
        if (rest.size() < 2) throw InvalidJSONPath();
        rest.remove_prefix(1);
      }
      if (token.size() >= 2 && token[0] == '\'' && token.back() == '\'') {
        CopiedUString<UTF8> const key = QuotedKey(token.substr(1, token.size() - 2));
        n = FindKey(key.Ref(), n);
      } else {
        n = FindJSONFromArrayIndex(ReadAsciiDecimalNumeral(ConstData(token)), n);
      }
      t = rest;
      continue;
    }
    std::uint64_t i = 0;
    while (i < t.size() && t[i] != '.' && t[i] != '[') ++i;
    if (i == t.size()) return FindKey(t, n);
    if (t[i] == '.' && i + 1 == t.size()) throw InvalidJSONPath();
    n = FindKey(t.substr(0, i), n);
    t = t.substr(t[i] == '.' ? i + 1 : i);
  }
  return n;
}

}  // namespace

SharingPtr<JSONValue> ParseJSONPath(UStringRef<UTF8> const& path, SharingPtr<JSONValue> const& root) {
  if (path.empty() || path[0] != '$') throw InvalidJSONPath();
  std::uint64_t const skip = path.size() >= 2 && path[1] == '.' ? 2 : 1;
  return Walk(path.substr(skip), root);
}

SharingPtr<JSONValue> FindJSONFromKey(JSONString const& key, SharingPtr<JSONValue> const& node) {
  return FindKey(key.Text(), node);
}

SharingPtr<JSONValue> FindJSONFromArrayIndex(std::uint64_t index, SharingPtr<JSONValue> const& node) {
  if (!node) throw InvalidJSONPath();
  JSONArray const& array = JSONValueGet::Get<JSONArray>(*node);
  if (index >= array.Count()) throw InvalidJSONPath();
  return array[index];
}

AutoUString<UTF8> StringUtility::UnescapeSingleQuotes(UStringRef<UTF8> const& text) {
  AutoUString<UTF8> result;
  std::uint64_t runBegin = 0;
  for (std::uint64_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] == '\'') {
      result += text.Middle(runBegin, i);
      runBegin = i + 1;
    }
  }
  result += text.substr(runBegin);
  return result;
}
