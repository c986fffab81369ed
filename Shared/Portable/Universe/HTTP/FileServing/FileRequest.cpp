#include "Universe/HTTP/FileServing/FileRequest.h"

#include <string>

#include "Core/Ascii/Ascii.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace zn {

namespace {

// A run of one or more digits that fits in 64 bits.
bool ReadNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return false;
    unsigned const digit = static_cast<unsigned>(c - '0');
    if (value > (~std::uint64_t(0) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

std::optional<ByteRange> ParseByteRange(std::string_view value) {
  if (value.size() <= 6 || value[5] != '=') return std::nullopt;
  if (!Ascii::EqualIgnoringCase(ConstData(value.substr(0, 5)), ConstData(std::string_view("bytes")))) {
    return std::nullopt;
  }
  std::string_view const spec = value.substr(6);
  std::size_t const dash = spec.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  ByteRange range;
  if (!ReadNumber(spec.substr(0, dash), range.first) || !ReadNumber(spec.substr(dash + 1), range.last)) {
    return std::nullopt;
  }
  return range;
}

FileLocation FileRequestLocation(FileLocation const& root, std::string_view path, char const* encoding) {
  UStringRef<UTF8> const text(reinterpret_cast<unsigned char const*>(path.data()),
                              reinterpret_cast<unsigned char const*>(path.data()) + path.size());
  if (path.find('%') == std::string_view::npos) return MakeSafeSubLocation(root, text);
  AutoUString<UTF8> const decoded = PercentDecodeToUTF8WithEncoding(
      text, IANANamedTextEncoding(std::string_view(encoding)), CharacterSet::StopOnInvalidCharacter);
  return MakeSafeSubLocation(root, decoded.Ref());
}

}  // namespace zn
