// File-name wildcards from content: the matcher must agree with the rule written as a plain
// recursion, whose time would be exponential without the memo kept here.

#include <vector>

#include "Files/FileName.h"
#include "fuzz/FuzzInput.h"

namespace {

class ReferenceMatcher {
 public:
  // The memo has one cell for each pair of positions, and the end positions count too, hence the
  // `+ 1` on both lengths: a name of 3 bytes and a pattern of 2 take 4 * 3 = 12 cells.
  ReferenceMatcher(ConstData name, ConstData pattern)
      : m_name(name), m_pattern(pattern), m_memo((name.size() + 1) * (pattern.size() + 1), kUnknown) {}

  bool Matches(std::size_t i, std::size_t j) {
    // The reference stays valid across the recursion in `Decide` because the vector is never
    // resized after construction.
    signed char& known = m_memo[i * (m_pattern.size() + 1) + j];
    if (known == kUnknown) known = Decide(i, j) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;

  bool Decide(std::size_t i, std::size_t j) {
    std::size_t const n = m_name.size();
    std::size_t const m = m_pattern.size();
    unsigned char const* const name = m_name.begin();
    unsigned char const* const pattern = m_pattern.begin();
    // With the name used up, only stars can still match, since they accept nothing at all.
    if (i == n) {
      for (std::size_t k = j; k < m; ++k) {
        if (pattern[k] != '*') return false;
      }
      return true;
    }
    if (j == m) return false;
    if (pattern[j] == '?' || pattern[j] == name[i]) return Matches(i + 1, j + 1);
    if (pattern[j] != '*') return false;
    if (j + 1 == m) return true;
    // The star takes k - i bytes. Taking the whole rest of the name need not be tried: it would
    // help only if stars alone followed, and those already match at k = i.
    for (std::size_t k = i; k < n; ++k) {
      if (Matches(k, j + 1)) return true;
    }
    return false;
  }

  ConstData m_name;
  ConstData m_pattern;
  std::vector<signed char> m_memo;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // The reference's memo is quadratic in the lengths.
  if (size > 4096) return 0;
  fuzz::InputCursor input(data, size);
  ConstData const pattern = input.Take(input.TakeByte());
  ConstData const name = input.Rest();
  bool const matched = MatchesWildCardInternal(UStringRef<UTF8>(name.begin(), name.end()),
                                               UStringRef<UTF8>(pattern.begin(), pattern.end()));
  ReferenceMatcher reference(name, pattern);
  fuzz::Check(matched == reference.Matches(0, 0), "the wildcard matcher disagrees with the plain recursion");
  return 0;
}
