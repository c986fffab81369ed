#include "Files/OSVersionInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Files/SystemRoot.h"

namespace {

// Both files are a few lines long; anything near this is not what the distribution wrote.
constexpr std::size_t kLargestFile = 64 * 1024;

std::optional<std::string> ReadSmallFile(std::string const& path) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  bool fits = true;
  for (;;) {
    ssize_t const n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fits = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kLargestFile) {
      fits = false;
      break;
    }
  }
  ::close(fd);
  if (!fits) return std::nullopt;
  return bytes;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A shell-style value: single quotes keep everything, double quotes undo backslash before
// one of $ " \ `, unquoted text stands as it is.
std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string_view const inner = value.substr(1, value.size() - 2);
    std::string result;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      char const c = inner[i];
      if (c == '\\' && i + 1 < inner.size()) {
        char const next = inner[i + 1];
        if (next == '$' || next == '"' || next == '\\' || next == '`') {
          result += next;
          ++i;
          continue;
        }
      }
      result += c;
    }
    return result;
  }
  return std::string(value);
}

// Numbers joined by single dots: "12", "12.11".
bool IsDottedDecimal(std::string_view text) {
  bool digitBefore = false;
  for (char const c : text) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore;
}

}  // namespace

std::optional<std::string> OSVersionInfo::ValueOf(std::string_view osRelease, std::string_view key) {
  std::optional<std::string> found;
  while (!osRelease.empty()) {
    std::size_t const end = osRelease.find('\n');
    std::string_view const line = Trimmed(osRelease.substr(0, end));
    osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
    // As in a shell, the last assignment counts.
    found = Unquoted(line.substr(key.size() + 1));
  }
  if (!found || found->empty()) return std::nullopt;
  return found;
}

std::optional<std::string> OSVersionInfo::VersionIdOf(std::string_view osRelease) {
  return ValueOf(osRelease, "VERSION_ID");
}

std::optional<std::string> OSVersionInfo::FirstLineOf(std::string_view text) {
  std::string_view const line = Trimmed(text.substr(0, text.find('\n')));
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

std::optional<std::string> OSVersionInfo::OsReleaseText() {
  if (std::optional<std::string> text = ReadSmallFile(SystemRoot::ResolveMachine("/etc/os-release"))) return text;
  return ReadSmallFile(SystemRoot::ResolveMachine("/usr/lib/os-release"));
}

std::optional<std::string> OSVersionInfo::ChooseVersion(std::optional<std::string> const& osRelease,
                                                        std::optional<std::string> const& debianVersion) {
  std::optional<std::string> const debian = debianVersion ? FirstLineOf(*debianVersion) : std::nullopt;
  std::optional<std::string> const versionId = osRelease ? VersionIdOf(*osRelease) : std::nullopt;
  if (!versionId) return debian;
  if (debian && IsDottedDecimal(*debian) && IsDottedDecimal(*versionId) &&
      (*debian == *versionId ||
       (debian->size() > versionId->size() && debian->compare(0, versionId->size(), *versionId) == 0 &&
        (*debian)[versionId->size()] == '.'))) {
    return debian;
  }
  return versionId;
}

std::optional<std::string> OSVersionInfo::ProductVersion() {
  return ChooseVersion(OsReleaseText(), ReadSmallFile(SystemRoot::ResolveMachine("/etc/debian_version")));
}
