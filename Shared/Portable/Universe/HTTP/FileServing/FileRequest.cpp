#include "Universe/HTTP/FileServing/FileRequest.h"

#include <string>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace zn {

namespace {

// A run of one or more digits that fits in 64 bits.
bool ReadNumber(std::string_view text, std::uint64_t& value) {
  unsigned long long read = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text), read) != ReadNumeralResult::Read) return false;
  value = read;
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

NulInRequestPath::NulInRequestPath() : std::invalid_argument("The request path holds a NUL byte") {}

FileLocation FileRequestLocation(FileLocation const& root, std::string_view path, char const* encoding) {
  UStringRef<UTF8> const text(reinterpret_cast<unsigned char const*>(path.data()),
                              reinterpret_cast<unsigned char const*>(path.data()) + path.size());
  // A NUL byte would cut the name the file system sees short of the name asked for
  // ("a.txt%00.html" would serve "a.txt"): such a path names no file.
  if (path.find('\0') != std::string_view::npos) throw NulInRequestPath();
  if (path.find('%') == std::string_view::npos) return MakeSafeSubLocation(root, text);
  AutoUString<UTF8> const decoded = PercentDecodeToUTF8WithEncoding(
      text, IANANamedTextEncoding(std::string_view(encoding)), CharacterSet::StopOnInvalidCharacter);
  if (AsStringView(decoded.Ref()).find('\0') != std::string_view::npos) throw NulInRequestPath();
  return MakeSafeSubLocation(root, decoded.Ref());
}

}  // namespace zn
