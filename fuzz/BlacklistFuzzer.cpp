// The inspector blacklist setting: any text parses, and the names kept are exactly the trimmed,
// lower-cased, non-empty pieces between ";".

#include <set>
#include <string>

#include "Inspectors/Portable/Engine/InspectorBlacklist.h"
#include "fuzz/FuzzInput.h"

namespace {

// Blank, tab, line feed and carriage return: vertical tab and form feed stay in a name.
bool IsAsciiWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::set<std::string> ReferenceNames(std::string_view text) {
  std::set<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    while (!piece.empty() && IsAsciiWhiteSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && IsAsciiWhiteSpace(piece.back())) piece.remove_suffix(1);
    std::string name(piece);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!name.empty()) names.insert(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  InspectorBlacklist const blacklist(input.Rest());
  std::set<std::string> const expected = ReferenceNames(input.RestText());
  fuzz::Check(blacklist.Count() == expected.size(), "the blacklist keeps another number of names");
  for (std::string const& name : expected) {
    fuzz::Check(blacklist.Contains(ConstData(std::string_view(name))), "the blacklist lost a name");
  }
  fuzz::Check(blacklist.IsEmpty() == expected.empty(), "the blacklist's emptiness is wrong");
  // The builders of names from outside type names and phrases must take any bytes.
  ConstData const text = input.Rest();
  ConstData const half = text.First(text.size() / 2);
  (void)blacklist.IsBlacklisted(half, text.From(half.size()), half);
  (void)blacklist.IsBlacklisted(text.From(half.size()), half);
  return 0;
}
