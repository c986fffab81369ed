#include "Network/Sockets/HttpHandlerBase.h"

#include <string>
#include <string_view>

std::atomic<bool> HttpHandlerBase::m_fatalCommunicationsError{false};

HttpHandlerBase::~HttpHandlerBase() = default;

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// The name as it is searched for: trimmed, ending in one colon.
std::string TagOf(UStringRef<UTF8> const& name) {
  unsigned char const* nameBegin = name.begin();
  unsigned char const* nameEnd = name.end();
  while (nameBegin < nameEnd && IsBlank(*nameBegin)) ++nameBegin;
  while (nameEnd > nameBegin && IsBlank(nameEnd[-1])) --nameEnd;
  std::string tag(nameBegin, nameEnd);
  if (tag.empty() || tag.back() != ':') tag += ':';
  return tag;
}

}  // namespace

UStringRef<UTF8> HttpHandlerBase::ExtractHeaderLine(UStringRef<UTF8> const& headerText, UStringRef<UTF8> const& name) {
  std::string const tag = TagOf(name);

  std::string_view const text = AsStringView(headerText);
  std::size_t position = 0;
  while ((position = text.find(tag, position)) != std::string_view::npos) {
    if (position == 0 || IsBreak(static_cast<unsigned char>(text[position - 1]))) break;
    position += tag.size();
  }
  if (position == std::string_view::npos) return UStringRef<UTF8>();

  std::size_t end = position + tag.size();
  for (;;) {
    while (end < text.size() && !IsBreak(static_cast<unsigned char>(text[end]))) ++end;
    std::size_t next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n' && (next == end || text[end] == '\r')) ++next;
    if (next < text.size() && next > end && (text[next] == ' ' || text[next] == '\t')) {
      end = next;
      continue;
    }
    break;
  }
  return UStringRef<UTF8>(headerText.begin() + position, headerText.begin() + end);
}

UStringRef<UTF8> HttpHandlerBase::ExtractHeaderValue(UStringRef<UTF8> const& headerText, UStringRef<UTF8> const& name) {
  UStringRef<UTF8> const line = ExtractHeaderLine(headerText, name);
  std::size_t const tagLength = TagOf(name).size();
  if (line.SizeInUnits() <= tagLength) return UStringRef<UTF8>();
  return UStringRef<UTF8>(line.begin() + tagLength, line.end());
}
