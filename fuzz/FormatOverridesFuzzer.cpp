// Translation files: any bytes parse. Every well-formed line's key must be found, with the
// replacement that sorts first among that key's, and nothing else.

#include <map>
#include <string>
#include <string_view>

#include "Strings/FormatOverrides.h"
#include "fuzz/FuzzInput.h"

namespace {

// Parses the whole input as an override file and compares the result with a simpler second reader
// that keeps its pairs in a std::map. The pair count and the lookups are compared on the parsed
// set first. The set is then installed in a context through a scope, and the context is asked
// during the scope and after it ends.
UStringRef<UTF8> Utf8(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

std::string_view View(UStringRef<UTF8> const& text) { return ConstData(text).AsStringView(); }

// The lines as the file format describes them, each key with its first-sorting replacement.
std::map<std::string, std::string> ReferencePairs(std::string_view contents, std::size_t& pairCount) {
  std::map<std::string, std::string> pairs;
  pairCount = 0;
  std::size_t start = 0;
  while (start < contents.size()) {
    // Either character ends a line, so "\r\n" yields an extra empty line, which the tab test below
    // drops.
    std::size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view const line = contents.substr(start, end - start);
    start = end + 1;
    std::size_t const firstTab = line.find('\t');
    if (firstTab == std::string_view::npos || firstTab == 0) continue;
    std::string const key(line.substr(0, firstTab));
    // Columns between the first and last tab are ignored: "a\tb\tc" gives key "a" and replacement
    // "c".
    std::string const replacement(line.substr(line.rfind('\t') + 1));
    // Counted before duplicates merge: "a\tz" and "a\tb" count as two pairs but leave one entry,
    // "b".
    ++pairCount;
    auto const [it, inserted] = pairs.emplace(key, replacement);
    if (!inserted && replacement < it->second) it->second = replacement;
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::string_view const contents = input.RestText();
  FormatFile const file(input.Rest(), UTF8Ref("xx"));
  FormatOverrideSet const& set = file.OverrideSet();

  std::size_t pairCount = 0;
  std::map<std::string, std::string> const expected = ReferencePairs(contents, pairCount);
  fuzz::Check(set.Pairs().size() == pairCount, "a translation file gives another number of pairs");
  for (auto const& [key, replacement] : expected) {
    fuzz::Check(set.HasOverride(Utf8(key)), "a translation key is not found");
    fuzz::Check(View(set.GetOverride(Utf8(key))) == replacement,
                "a translation key gives another replacement");
  }
  // Keys that are no whole key of the file: every proper prefix of the text.
  for (std::size_t n = 0; n < contents.size() && n < 64; ++n) {
    // A prefix can itself be a key, as "ab" is in "ab\tx", so the reference decides the expected
    // answer. The empty probe at n = 0 must find nothing.
    std::string_view const probe = contents.substr(0, n);
    fuzz::Check(set.HasOverride(Utf8(probe)) == (expected.count(std::string(probe)) != 0),
                "a translation lookup answers for a key the file lacks");
  }

  FormatOverrideContext context;
  {
    FormatOverrideScope const scope(set, context);
    for (auto const& [key, replacement] : expected) {
      fuzz::Check(View(context.Override(Utf8(key))) == replacement, "an installed translation is not used");
    }
  }
  // Without a tab, find returns npos and the whole text is probed.
  fuzz::Check(!context.HasOverride(Utf8(contents.substr(0, contents.find('\t')))),
              "a removed translation is still used");
  return 0;
}
