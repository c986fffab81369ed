#include "Formats/JSON/JSONPath.h"

#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/JSON/JSONParser.h"

namespace {

using Ref = UStringRef<UTF8>;

SharingPtr<JSONValue> FindKey(Ref const& key, SharingPtr<JSONValue> const& node) {
  if (!node) throw InvalidJSONPath();
  SharingPtr<JSONValue> found = JSONValueGet::Get<JSONObject>(*node).Find(key);
  if (!found) throw InvalidJSONPath();
  return found;
}

// The key a quoted bracket token names: its JSON escapes decoded (the escaped apostrophes are
// already plain).
CopiedUString<UTF8> QuotedKey(Ref const& unescaped) {
  CopiedUString<UTF8> document(UTF8Ref("\""));
  document += unescaped;
  document += UTF8Ref("\"");
  SharingPtr<JSONValue> parsed = ParseJSONToTree(document.Ref());
  auto const* key = dynamic_cast<JSONString const*>(parsed.get());
  if (key == nullptr) throw InvalidJSONPath();
  return CopiedUString<UTF8>(key->Text());
}

class JSONPathSteps : public PathSteps {
 public:
  explicit JSONPathSteps(SharingPtr<JSONValue> root) : m_node(std::move(root)) {}
  void Name(Ref const& name) override { m_node = FindKey(name, m_node); }
  void QuotedName(Ref const& name) override { m_node = FindKey(QuotedKey(name).Ref(), m_node); }
  void Index(std::uint64_t index) override { m_node = FindJSONFromArrayIndex(index, m_node); }
  [[noreturn]] void Malformed() override { throw InvalidJSONPath(); }
  SharingPtr<JSONValue> const& Node() const { return m_node; }

 private:
  SharingPtr<JSONValue> m_node;
};

}  // namespace

// Each step consumes a prefix of the text; the loop stands for the recursion of one step per
// prefix, so a long path cannot exhaust the stack.
void WalkPath(UStringRef<UTF8> const& path, PathSteps& steps) {
  if (path.empty() || path[0] != '$') steps.Malformed();
  Ref t = path.substr(path.size() >= 2 && path[1] == '.' ? 2 : 1);
  while (!t.empty()) {
    if (t[0] == '[') {
      if (t.size() < 2) steps.Malformed();
      std::uint64_t i = 1;
      while (i < t.size() && t[i] == ' ') ++i;
      if (i == t.size()) steps.Malformed();
      std::uint64_t const tokenBegin = i;
      if (t[i] == '\'') {
        ++i;
        while (i < t.size() && !(t[i] == '\'' && t[i - 1] != '\\')) ++i;
        if (i == t.size()) steps.Malformed();
        ++i;
      } else {
        ++i;
        while (i < t.size() && t[i] != ']' && t[i] != ' ') ++i;
      }
      std::uint64_t const tokenEnd = i;
      while (i < t.size() && t[i] != ']') ++i;
      if (i == t.size()) steps.Malformed();
      Ref const token = t.substr(tokenBegin, tokenEnd - tokenBegin);
      Ref rest = t.substr(i + 1);
      if (!rest.empty() && rest[0] == '.') {
        if (rest.size() < 2) steps.Malformed();
        rest.remove_prefix(1);
      }
      if (token.size() >= 2 && token[0] == '\'' && token.back() == '\'') {
        steps.QuotedName(StringUtility::UnescapeSingleQuotes(token.substr(1, token.size() - 2)).Ref());
      } else {
        steps.Index(ReadAsciiDecimalNumeral(ConstData(token)));
      }
      t = rest;
      continue;
    }
    std::uint64_t i = 0;
    while (i < t.size() && t[i] != '.' && t[i] != '[') ++i;
    if (i == t.size()) {
      steps.Name(t);
      return;
    }
    if (t[i] == '.' && i + 1 == t.size()) steps.Malformed();
    steps.Name(t.substr(0, i));
    t = t.substr(t[i] == '.' ? i + 1 : i);
  }
}

SharingPtr<JSONValue> ParseJSONPath(UStringRef<UTF8> const& path, SharingPtr<JSONValue> const& root) {
  JSONPathSteps steps(root);
  WalkPath(path, steps);
  return steps.Node();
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
