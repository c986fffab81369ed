#include "Network/HTTP/HeaderHandler.h"

#include <string.h>

#include <string_view>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/StringOperations.h"

#ifndef ZLN_AGENT_BUILD_VERSION
#error "ZLN_AGENT_BUILD_VERSION is set by the build"
#endif

namespace {

// Up to the first of the stop bytes, or all of it.
std::string_view UpTo(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

// Up to the first NUL, CR or LF: where a header's value ends. A plain loop, as a value is short
// and a set search would call memchr once per byte.
std::string_view ToLineEnd(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0' && text[i] != '\r' && text[i] != '\n') ++i;
  return text.substr(0, i);
}

// The first occurrence of the word at or after `from`. The C library's memmem walks long blocks
// far faster than a search that stops at every byte equal to the word's first.
std::size_t Find(std::string_view text, std::string_view word, std::size_t from = 0) {
  // Also keeps a null view (an empty text may have no storage) away from memmem.
  if (from > text.size() || word.empty() || text.size() - from < word.size()) return std::string_view::npos;
  void const* at = memmem(text.data() + from, text.size() - from, word.data(), word.size());
  return at == nullptr ? std::string_view::npos : std::size_t(static_cast<char const*>(at) - text.data());
}

void AppendDecimal(CopiedUString<UTF8>& text, std::uint32_t value) {
  auto const digits = MakeAsciiDecimalNumeral(value);
  text += UStringRef<UTF8>(digits.begin(), digits.end());
}

}  // namespace

UStringRef<UTF8> AgentBuildVersionText() { return UTF8Ref(ZLN_AGENT_BUILD_VERSION); }

HeaderHandler::HeaderHandler(LengthCallback callback, UStringRef<UTF8> const& name)
    : agentName(name), lengthCallback(std::move(callback)) {}

HeaderHandler::~HeaderHandler() = default;

void HeaderHandler::ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) {
  std::string_view const block = AsStringView(headerBlock);

  constexpr std::string_view kContentLength("content-length:");
  if (std::size_t const at = Find(block, kContentLength); at != std::string_view::npos) {
    std::string_view const value = ToLineEnd(
        AsStringView(TrimLeadingAsciiWhitespace(UTF8Ref(block.substr(at + kContentLength.size())))));
    unsigned long long length = 0;
    if (TryReadAsciiDecimalNumeral(ConstData(value), length) == ReadNumeralResult::Read && length != 0) {
      contentLength = length;
      if (lengthCallback) lengthCallback(length);
    } else {
      // "0" included: a reply that announces nothing is read to the connection's end.
      contentLength = 0;
      lengthUnknown = true;
    }
  }

  if (std::size_t const at = Find(block, "http/"); at != std::string_view::npos) {
    std::string_view rest = block.substr(at);
    std::size_t const gap = rest.find_first_of(std::string_view("\0\t ", 3));
    rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap);
    std::string_view const number = UpTo(AsStringView(TrimLeadingAsciiWhitespace(UTF8Ref(rest))), " \r\n");
    std::uint32_t status = 0;
    if (TryReadAsciiDecimalNumeral(ConstData(number), status) == ReadNumeralResult::Read) {
      httpStatus = std::int32_t(status);
    }
  }

  sendBackChannel = Find(block, "x-zln-sendbackchannel:") != std::string_view::npos;
}

void HeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  if (downloadBytesPerSecond != 0) {
    request += UTF8Ref("x-zln-download-bytespersecond:");
    AppendDecimal(request, downloadBytesPerSecond);
    request += UTF8Ref("\r\n");
    // The group is a setting's text: a line break in it would add request lines of its own
    // making, so such a group is not sent at all.
    std::string_view const group = AsStringView(throttleGroup.Ref());
    if (!group.empty() && group.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos) {
      request += UTF8Ref("x-zln-download-throttlegroup:");
      request += throttleGroup.Ref();
      request += UTF8Ref("\r\n");
    }
  }
  if (dynamicThrottleEnabled) {
    request += UTF8Ref("x-zln-dynamic-enabled: 1\r\nx-zln-dynamic-maxbytespersecond:");
    AppendDecimal(request, dynamicMaxBytesPerSecond);
    request += UTF8Ref("\r\nx-zln-dynamic-minbytespersecond:");
    AppendDecimal(request, dynamicMinBytesPerSecond);
    request += UTF8Ref("\r\nx-zln-dynamic-percentage:");
    AppendDecimal(request, dynamicPercentage);
    request += UTF8Ref("\r\n");
  }
  request += UTF8Ref("User-Agent: (");
  request += agentName.Ref();
  request += UTF8Ref(" ");
  request += AgentBuildVersionText();
  request += UTF8Ref(")\r\n");
}

void HeaderHandler::AddSocketAddress(CopiedUString<UTF8>&, std::int32_t) {}

UStringRef<UTF8> HeaderValueAtLineStart(UStringRef<UTF8> const& headerBlock, UStringRef<UTF8> const& name) {
  std::string_view const block = AsStringView(headerBlock);
  std::string_view const wanted = AsStringView(name);
  if (wanted.empty()) return UStringRef<UTF8>();
  for (std::size_t at = Find(block, wanted); at != std::string_view::npos; at = Find(block, wanted, at + 1)) {
    if (at != 0 && block[at - 1] != '\r' && block[at - 1] != '\n') continue;
    std::string_view value = block.substr(at + wanted.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return UTF8Ref(ToLineEnd(value));
  }
  return UStringRef<UTF8>();
}

ReplaceRequestHeaderHandler::ReplaceRequestHeaderHandler(UStringRef<UTF8> const& requestText,
                                                         UStringRef<UTF8> const& headerName)
    : HeaderHandler(LengthCallback(), UTF8Ref("Zelnor GetPostHTTP")),
      responseHeaderName(headerName),
      requestHeaderText(requestText) {}

ReplaceRequestHeaderHandler::~ReplaceRequestHeaderHandler() = default;

void ReplaceRequestHeaderHandler::ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) {
  HeaderHandler::ProcessResponseHeader(headerBlock);
  capturedValue = CopiedUString<UTF8>(HeaderValueAtLineStart(headerBlock, responseHeaderName.Ref()));
  transientResult = CopiedUString<UTF8>(HeaderValueAtLineStart(headerBlock, UTF8Ref("transient-result:")));
}

void ReplaceRequestHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  if (!requestHeaderText.empty()) {
    request += requestHeaderText.Ref();
  } else {
    request += UTF8Ref("User-Agent: Zelnor GetPostHTTP\r\n");
  }
}
