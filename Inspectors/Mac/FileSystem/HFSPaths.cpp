#include "Inspectors/Mac/FileSystem/HFSPaths.h"

#include <fstream>

#include "Files/SystemRoot.h"

namespace {

// The kernel writes space, tab, newline and backslash in a field as "\ooo".
std::string Unescape(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view const digits = field.substr(i + 1, 3);
      bool octal = digits.size() == 3;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        int const value = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
        if (value < 256) {
          text.push_back(static_cast<char>(value));
          i += 3;
          continue;
        }
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t const start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

std::string LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t const slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a//b/" as "/a/b".
std::string Tidy(std::string_view path) {
  std::string text;
  for (char c : path) {
    if (c == '/' && !text.empty() && text.back() == '/') continue;
    text.push_back(c);
  }
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool Holds(std::string_view mountPoint, std::string_view path) {
  if (mountPoint == "/") return true;
  return path.substr(0, mountPoint.size()) == mountPoint &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The length of the well-formed UTF-8 sequence at the start of the text, 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
  auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char const lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string WithInvalidUTF8Replaced(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    std::size_t const length = SequenceLength(text);
    if (length == 0) {
      result.push_back('?');
      text.remove_prefix(1);
    } else {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return result;
}

std::vector<MountedVolume> ParseMountInfo(std::string_view text) {
  std::vector<MountedVolume> volumes;
  std::size_t at = 0;
  while (at < text.size() && volumes.size() < kMaxMounts) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> const fields = Fields(text.substr(at, end - at));
    at = end + 1;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (fields.size() < 5 || separator + 2 >= fields.size()) continue;
    std::string mountPoint = Tidy(Unescape(fields[4]));
    if (mountPoint.empty() || mountPoint.front() != '/') continue;
    std::string name = mountPoint == "/" ? LastComponent(Unescape(fields[separator + 2])) : LastComponent(mountPoint);
    volumes.push_back(MountedVolume{std::move(mountPoint), std::move(name)});
  }
  return volumes;
}

std::optional<std::string> HFSPathOf(std::string_view path, std::vector<MountedVolume> const& volumes) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string const tidy = Tidy(path);
  MountedVolume const* deepest = nullptr;
  for (MountedVolume const& volume : volumes) {
    if (Holds(volume.mountPoint, tidy) && (!deepest || volume.mountPoint.size() > deepest->mountPoint.size()))
      deepest = &volume;
  }
  if (!deepest) return std::nullopt;
  std::string text = deepest->name;
  std::string_view rest = std::string_view(tidy);
  if (deepest->mountPoint == "/")
    rest = tidy == "/" ? std::string_view() : rest;
  else
    rest = rest.substr(deepest->mountPoint.size());
  for (char c : rest) text.push_back(c == '/' ? ':' : c == ':' ? '/' : c);
  return WithInvalidUTF8Replaced(text);
}

std::optional<std::string> HFSPathOf(std::string_view path) {
  std::ifstream input(SystemRoot::Resolve("/proc/self/mountinfo"), std::ios::binary);
  if (!input) return std::nullopt;
  // The table is a few kilobytes; a larger one is cut, and its mounts past the cut are not seen.
  constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;
  std::string text(kMaxTableBytes, '\0');
  input.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(input.gcount()));
  return HFSPathOf(path, ParseMountInfo(text));
}
