#include "Client/Downloads/Restartable/ContentRange.h"

namespace RestartableDownload {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The digits at the position (none reads as 0); false for a run past the bound.
bool Digits(std::string_view text, std::size_t& at, std::uint64_t& value) {
  value = 0;
  std::size_t const start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (at - start == kLongestNumber) return false;
    value = value * 10 + std::uint64_t(text[at] - '0');
    ++at;
  }
  return true;
}

}  // namespace

std::string_view FindHeaderValue(std::string_view block, std::string_view name) {
  if (name.empty()) return {};
  for (std::size_t at = block.find(name); at != std::string_view::npos; at = block.find(name, at + 1)) {
    if (at != 0 && block[at - 1] != '\r' && block[at - 1] != '\n') continue;
    std::size_t begin = at + name.size();
    while (begin < block.size() && IsBlank(block[begin])) ++begin;
    std::size_t end = begin;
    while (end < block.size() && !IsLineEnd(block[end])) ++end;
    return block.substr(begin, end - begin);
  }
  return {};
}

bool ParseContentRange(std::string_view value, ContentRange& range) {
  static constexpr std::string_view kUnit = "bytes";
  if (value.substr(0, kUnit.size()) != kUnit) return false;
  std::size_t at = kUnit.size();
  while (at < value.size() && IsBlank(value[at])) ++at;
  ContentRange read;
  if (!Digits(value, at, read.first) || at >= value.size() || value[at] != '-') return false;
  ++at;
  if (!Digits(value, at, read.last) || at >= value.size() || value[at] != '/') return false;
  ++at;
  if (!Digits(value, at, read.total)) return false;
  range = read;
  return true;
}

bool ParseSizeText(std::string_view text, std::uint64_t& size) {
  if (text.empty() || text.size() > kLongestNumber) return false;
  std::uint64_t value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint64_t(c - '0');
  }
  size = value;
  return true;
}

}  // namespace RestartableDownload
