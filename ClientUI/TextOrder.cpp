/*
 * Converts UTF-8 to UTF-16 units with ICU so that texts can be ordered and searched without regard
 * to case. Both uses start from OrderUnits: the search folds each text completely and looks for
 * one run of units inside the other, while the sort comparison leaves the folding to ICU. Both
 * CompareUTF8Strings functions end in CaseInsensitiveSortCompare.
 */
#include "ClientUI/TextOrder.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The text in UTF-16; a byte sequence that is no UTF-8 becomes U+FFFD.
std::vector<UChar> OrderUnits(UStringRef<UTF8> const& text) {
  std::string_view const bytes = AsStringView(text);
  // ICU takes 32-bit lengths, so longer text gives no units rather than a cast that overflows.
  if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max() / 2)) return {};
  // One unit per byte is enough: "ß" is two bytes and one unit, a four-byte character two units.
  std::vector<UChar> units(bytes.size());
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), std::int32_t(units.size()), &length, bytes.data(), std::int32_t(bytes.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  units.resize(std::size_t(length));
  return units;
}

// The text's units under Unicode's default case folding, which may lengthen it ("ß" folds to
// "ss").
std::vector<UChar> FoldedUnits(UStringRef<UTF8> const& text) {
  std::vector<UChar> const units = OrderUnits(text);
  if (units.empty() || units.size() > std::size_t(std::numeric_limits<std::int32_t>::max() / 3)) return {};
  // A character folds to at most three units, so the result fits without a first call to measure
  // it.
  std::vector<UChar> folded(units.size() * 3);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t const length = u_strFoldCase(folded.data(), std::int32_t(folded.size()), units.data(),
                                            std::int32_t(units.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return {};
  folded.resize(std::size_t(length));
  return folded;
}

}  // namespace

bool ContainsIgnoringCase(UStringRef<UTF8> const& text, UStringRef<UTF8> const& searched) {
  std::vector<UChar> const needle = FoldedUnits(searched);
  if (needle.empty()) return true;
  std::vector<UChar> const haystack = FoldedUnits(text);
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool CaseInsensitiveSortCompare(CopiedUString<UTF8> const& a, CopiedUString<UTF8> const& b) {
  std::vector<UChar> const left = OrderUnits(a.Ref());
  std::vector<UChar> const right = OrderUnits(b.Ref());
  // ICU refuses a null text, also of length 0.
  static UChar const kEmpty[1] = {0};
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t const order = u_strCaseCompare(left.empty() ? kEmpty : left.data(), std::int32_t(left.size()),
                                              right.empty() ? kEmpty : right.data(),
                                              std::int32_t(right.size()), U_FOLD_CASE_DEFAULT, &status);
  // Equal texts such as "Abc" and "abc" give order 0 and so false both ways, as a strict sort
  // order needs; a failed comparison also counts as neither before the other.
  return U_SUCCESS(status) && order < 0;
}

namespace MacintoshPlatform {

bool CompareUTF8Strings(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return CaseInsensitiveSortCompare(CopiedUString<UTF8>(a), CopiedUString<UTF8>(b));
}

}  // namespace MacintoshPlatform

bool CompareUTF8Strings(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return MacintoshPlatform::CompareUTF8Strings(a, b);
}
