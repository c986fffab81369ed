// Native patterns from content: each is measured before the C library compiles it, and only a
// pattern within the bounds reaches the compiler, which then compiles it or names a syntax
// fault; a pattern beyond them is refused with the complexity code. A compiled pattern then
// searches a short text asking for every group, which ends (with an answer or a named failure)
// whatever the pattern: a search that could run on or crash runs in a copy of the process.

#include "Inspectors/Portable/RegExp/NativePatternBounds.h"
#include "Inspectors/Portable/RegExp/RegexEngines.h"
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > NativePatternBounds::kLength + 64) return 0;
  UStringRef<UTF8> const pattern(data, data + size);
  // What the compiler would see: the pattern in the content-file encoding.
  std::string const converted = ConvertForMatching(pattern);
  NativePatternCost const cost = MeasureNativePattern(converted);
  fuzz::Check(cost.length == converted.size(), "the measured length is not the pattern's");
  bool const within = WithinNativePatternBounds(cost);
  for (int flags : {REG_EXTENDED, REG_EXTENDED | REG_ICASE}) {
    try {
      AutoRegex const compiled = RegComp(pattern, flags);
      fuzz::Check(within, "a pattern beyond the bounds was compiled");
      static constexpr char kText[] = "xaab ba\nAB b";
      std::vector<regmatch_t> positions;
      try {
        if (RegExec(compiled, kText, kText, kText + sizeof kText - 1, 0, positions)) {
          fuzz::Check(positions[0].rm_so <= positions[0].rm_eo, "a match ends before it starts");
        }
      } catch (RegExec_Failed const&) {
        fuzz::Check(compiled.SearchMayNotEnd(positions.size()), "a search outside a copy failed");
      }
    } catch (RegComp_Failed const& error) {
      bool const complex = error.Code() == boost::regex_constants::error_complexity;
      fuzz::Check(complex != within, "the complexity refusal disagrees with the bounds");
    }
  }
  return 0;
}
