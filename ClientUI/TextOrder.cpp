#include "ClientUI/TextOrder.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The text in UTF-16; a byte sequence that is no UTF-8 becomes U+FFFD.
std::vector<UChar> OrderUnits(UStringRef<UTF8> const& text) {
  std::string_view const bytes = AsStringView(text);
  if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max() / 2)) return {};
  std::vector<UChar> units(bytes.size());
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), std::int32_t(units.size()), &length, bytes.data(), std::int32_t(bytes.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  units.resize(std::size_t(length));
  return units;
}

}  // namespace

bool CaseInsensitiveSortCompare(CopiedUString<UTF8> const& a, CopiedUString<UTF8> const& b) {
  std::vector<UChar> const left = OrderUnits(a.Ref());
  std::vector<UChar> const right = OrderUnits(b.Ref());
  // ICU refuses a null text, also of length 0.
  static UChar const kEmpty[1] = {0};
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t const order = u_strCaseCompare(left.empty() ? kEmpty : left.data(), std::int32_t(left.size()),
                                              right.empty() ? kEmpty : right.data(),
                                              std::int32_t(right.size()), U_FOLD_CASE_DEFAULT, &status);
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
