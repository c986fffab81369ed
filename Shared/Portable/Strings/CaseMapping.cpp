#include "Strings/CaseMapping.h"

#include <unicode/ucasemap.h>
#include <unicode/unorm.h>
#include <unicode/unorm2.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>

#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/Transcoder.h"

namespace {

using CaseMapping = int32_t (*)(UCaseMap const*, char*, int32_t, char const*, int32_t, UErrorCode*);

constexpr std::uint64_t kLargestLength = INT32_MAX;

// ICU's lengths are 32-bit; a longer text is refused before it is cut.
int32_t LengthForICU(std::uint64_t length, char const* functionName) {
  if (length > kLargestLength) throw ICUResult(U_ILLEGAL_ARGUMENT_ERROR, functionName);
  return static_cast<int32_t>(length);
}

// ICU refuses a null pointer even with a length of 0, which is what a view of nothing holds.
UChar const* UnitsOf(UStringRef<UTF16> const& text) {
  static constexpr UChar kNothing[1] = {0};
  return text.begin() != nullptr ? text.begin() : kNothing;
}

AutoUString<UTF8> MapCase(UCaseMap const* map, UStringRef<UTF8> const& text, CaseMapping mapping,
                          char const* functionName) {
  if (text.empty()) return AutoUString<UTF8>();
  int32_t const length = LengthForICU(text.SizeInUnits(), functionName);
  auto const* source = reinterpret_cast<char const*>(text.begin());
  AutoUString<UTF8> output(UTF8(), 0, text.SizeInUnits());
  ICUResult result(functionName);
  UErrorCode status = U_ZERO_ERROR;
  int32_t capacity = static_cast<int32_t>(std::min(output.CapacityInUnits(), kLargestLength));
  int32_t mapped = mapping(map, reinterpret_cast<char*>(output.Get()), capacity, source, length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // Full mappings lengthen text ("ß" becomes "SS"); ICU has told the exact size.
    output = AutoUString<UTF8>(UTF8(), 0, std::uint64_t(mapped));
    status = U_ZERO_ERROR;
    capacity = static_cast<int32_t>(std::min(output.CapacityInUnits(), kLargestLength));
    mapped = mapping(map, reinterpret_cast<char*>(output.Get()), capacity, source, length, &status);
  }
  result.SetErrorCode(status);
  if (!result.IsSuccess()) throw result;
  output.Body().SetEnd(output.Get() + mapped);
  return output;
}

UNormalizer2 const* NFC() {
  UErrorCode status = U_ZERO_ERROR;
  UNormalizer2 const* normalizer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) throw ICUResult(status, nullptr);
  return normalizer;
}

std::int32_t CompareCanonically(UStringRef<UTF16> const& a, UStringRef<UTF16> const& b, uint32_t options) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t const order = unorm_compare(UnitsOf(a), LengthForICU(a.SizeInUnits(), nullptr), UnitsOf(b),
                                      LengthForICU(b.SizeInUnits(), nullptr), options, &status);
  if (U_FAILURE(status)) throw ICUResult(status, nullptr);
  return order;
}

}  // namespace

void CaseMap::Closer::operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }

CaseMap::CaseMap(char const* locale) {
  ICUResult result("ucasemap_open");
  UErrorCode status = U_ZERO_ERROR;
  m_map.reset(ucasemap_open(locale, 0, &status));
  result.SetErrorCode(status);
  if (!result.IsSuccess()) {
    m_map.reset();
    throw result;
  }
}

CaseMap::~CaseMap() = default;

AutoUString<UTF8> CaseMap::ToLower(UStringRef<UTF8> const& text) const {
  return MapCase(m_map.get(), text, ucasemap_utf8ToLower, "ucasemap_utf8ToLower");
}

AutoUString<UTF8> CaseMap::ToUpper(UStringRef<UTF8> const& text) const {
  return MapCase(m_map.get(), text, ucasemap_utf8ToUpper, "ucasemap_utf8ToUpper");
}

AutoUString<UTF8> ToUpper(UStringRef<UTF8> const& text) { return CaseMap("").ToUpper(text); }
AutoUString<UTF8> ToUpper(AutoUString<UTF8> const& text) { return ToUpper(text.Ref()); }
AutoUString<UTF8> ToUpper(CopiedUString<UTF8> const& text) { return ToUpper(text.Ref()); }
AutoUString<UTF8> ToLower(UStringRef<UTF8> const& text) { return CaseMap("").ToLower(text); }
AutoUString<UTF8> ToLower(AutoUString<UTF8> const& text) { return ToLower(text.Ref()); }
AutoUString<UTF8> ToLower(CopiedUString<UTF8> const& text) { return ToLower(text.Ref()); }

std::int32_t CompareNFC(UStringRef<UTF16> const& a, UStringRef<UTF16> const& b) {
  return CompareCanonically(a, b, 0);
}

std::int32_t CompareIgnoreCaseNFC(UStringRef<UTF16> const& a, UStringRef<UTF16> const& b) {
  return CompareCanonically(a, b, U_COMPARE_IGNORE_CASE);
}

std::int32_t CompareNFC(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  Transcoder<UTF16, UTF8> const decode;
  return CompareNFC(decode(a).Ref(), decode(b).Ref());
}

std::int32_t CompareIgnoreCaseNFC(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  Transcoder<UTF16, UTF8> const decode;
  return CompareIgnoreCaseNFC(decode(a).Ref(), decode(b).Ref());
}

AutoUString<UTF16> CanonicalNFC(UStringRef<UTF16> const& text) {
  UNormalizer2 const* const nfc = NFC();
  UChar const* const source = UnitsOf(text);
  int32_t const length = LengthForICU(text.SizeInUnits(), nullptr);
  UErrorCode status = U_ZERO_ERROR;
  int32_t const prefix = unorm2_spanQuickCheckYes(nfc, source, length, &status);
  if (U_FAILURE(status)) throw ICUResult(status, nullptr);
  if (prefix == length) return AutoUString<UTF16>(UTF16(), text.begin(), text.end());
  // Normalising a unit yields at most three; the prefix stays as it is.
  std::uint64_t const room =
      std::min(3 * std::uint64_t(length - prefix) + std::uint64_t(prefix), kLargestLength);
  AutoUString<UTF16> output(UTF16(), 0, room);
  zln_detail::CopyUnits(output.Get(), text.begin(), std::uint64_t(prefix));
  int32_t const capacity = static_cast<int32_t>(std::min(output.CapacityInUnits(), kLargestLength));
  int32_t const normalized = unorm2_normalizeSecondAndAppend(nfc, output.Get(), prefix, capacity,
                                                             source + prefix, length - prefix, &status);
  if (U_FAILURE(status)) throw ICUResult(status, nullptr);
  output.Body().SetEnd(output.Get() + normalized);
  return output;
}

AutoUString<UTF8> CanonicalNFC(UStringRef<UTF8> const& text) {
  AutoUString<UTF16> const normalized = CanonicalNFC(Transcoder<UTF16, UTF8>()(text).Ref());
  return Transcoder<UTF8, UTF16>()(normalized);
}

AutoUString<UTF8> Local8BitCanonicalNFC(UStringRef<Local8Bit> const& text) {
  AutoUString<UTF16> const normalized = CanonicalNFC(MacintoshPlatform::ToUTF16(text).Ref());
  return Transcoder<UTF8, UTF16>()(normalized);
}
