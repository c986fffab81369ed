#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"

#include <cstdint>

namespace {

constexpr char kAgentName[] = "Zelnor ZLNClient";
constexpr std::string_view kDate = "date:";

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

ITClientHeaderHandler::ITClientHeaderHandler() : ITClientHeaderHandler(std::string_view(kStatusHeader)) {}

ITClientHeaderHandler::ITClientHeaderHandler(std::string_view first)
    : ITClientHeaderHandler(first, std::string_view(), std::string_view()) {}

ITClientHeaderHandler::ITClientHeaderHandler(std::string_view first, std::string_view second)
    : ITClientHeaderHandler(first, second, std::string_view()) {}

ITClientHeaderHandler::ITClientHeaderHandler(std::string_view first, std::string_view second, std::string_view third)
    : ITClientHeaderHandler(std::array<std::string, kNames>{std::string(first), std::string(second),
                                                            std::string(third)}) {}

ITClientHeaderHandler::ITClientHeaderHandler(std::array<std::string, kNames> const& names)
    : HeaderHandler(nullptr, UTF8Ref(kAgentName)), m_names(names) {}

ITClientHeaderHandler::~ITClientHeaderHandler() = default;

std::optional<std::string> ITClientHeaderHandler::GetHeader(std::string_view name, std::string_view text) {
  if (name.empty()) return std::nullopt;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, name.size(), name) == 0) {
      std::size_t begin = at + name.size();
      std::size_t end = begin;
      while (end < text.size() && !IsLineEnd(text[end])) ++end;
      while (begin < end && IsAsciiSpace(text[begin])) ++begin;
      while (end > begin && IsAsciiSpace(text[end - 1])) --end;
      return std::string(text.substr(begin, end - begin));
    }
    std::size_t const next = text.find_first_of(std::string_view("\r\n\0", 3), at);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return std::nullopt;
}

bool ITClientHeaderHandler::GetHeader(std::string_view name, std::string& value, std::string_view text) {
  std::optional<std::string> found = GetHeader(name, text);
  if (!found) return false;
  value = std::move(*found);
  return true;
}

void ITClientHeaderHandler::ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) {
  HeaderHandler::ProcessResponseHeader(headerBlock);
  std::string_view const block = AsStringView(headerBlock);
  auto value = m_values.begin();
  for (std::string const& name : m_names) GetHeader(name, *value++, block);
  GetHeader(kDate, m_date, block);
}

std::uint32_t ITClientHeaderHandler::StatusValue() const { return ReadRelayStatusValue(m_values[0]); }

std::uint32_t ReadRelayStatusValue(std::string_view text) {
  if (text.empty() || text.size() > 10) return 0;
  std::uint64_t value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value > UINT32_MAX ? 0 : std::uint32_t(value);
}

PostHeaderHandler::PostHeaderHandler(std::string_view contentType) : m_contentType(contentType) {}

PostHeaderHandler::~PostHeaderHandler() = default;

void PostHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  HeaderHandler::ProcessRequestHeader(request);
  request += UTF8Ref("x-zelnor-itclient: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n");
  // A line break would let the caller's text add request lines of its own.
  if (!m_contentType.empty() && m_contentType.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
    request += UTF8Ref("content-type:");
    request += UTF8Ref(m_contentType);
    request += UTF8Ref("\r\n");
  }
}
