#include "Inspectors/Mac/FileSystem/MountTable.h"

#include <charconv>

namespace MacintoshPlatform {

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Splits at single spaces; the kernel escapes spaces inside fields, so none are empty.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t const end = line.find(' ', at);
    std::size_t const stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) fields.push_back(line.substr(at, stop - at));
    at = stop + 1;
    // A line has a few dozen fields; more than this is no mount line.
    if (fields.size() > 256) break;
  }
  return fields;
}

bool MountTableReadNumber(std::string_view text, std::uint32_t& number) {
  if (text.empty()) return false;
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string DecodeMountField(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      int const value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 255) {
        decoded += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    decoded += field[i];
  }
  return decoded;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  if (text.size() > kMountTableMaxBytes) text = text.substr(0, kMountTableMaxBytes);
  std::vector<MountEntry> entries;
  std::size_t at = 0;
  while (at < text.size() && entries.size() < kMountTableMaxEntries) {
    std::size_t const end = text.find('\n', at);
    std::size_t const stop = end == std::string_view::npos ? text.size() : end;
    std::string_view const line = text.substr(at, stop - at);
    at = stop + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string_view> const fields = Fields(line);
    if (fields.size() < 10) continue;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 3 > fields.size()) continue;
    std::string_view const device = fields[2];
    std::size_t const colon = device.find(':');
    MountEntry entry;
    if (colon == std::string_view::npos || !MountTableReadNumber(device.substr(0, colon), entry.major) ||
        !MountTableReadNumber(device.substr(colon + 1), entry.minor))
      continue;
    entry.mountPoint = DecodeMountField(fields[4]);
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') continue;
    entry.fileSystemType = DecodeMountField(fields[separator + 1]);
    entry.source = DecodeMountField(fields[separator + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace MacintoshPlatform
