#pragma once
// The rules of a request head (the request line and the header lines of RFC 7230), each a
// stateless object whose Parse takes a cursor and the end of the available bytes. A rule that
// matches moves the cursor past what it matched and returns its value; one that fails returns
// the error and leaves the cursor where it was. Values are ranges of the caller's bytes.
//
// "incomplete" means the bytes end before the rule could decide: the caller reads more and
// runs the rule again over the same bytes. Nothing here allocates.

#include <array>
#include <cstdint>
#include <string_view>

#include "Core/Bytes.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"

// The methods the server knows, numbered as peers and the router index them.
enum class HTTPMethod : std::uint8_t { GET = 0, POST = 1, PUT = 2, DELETE = 3, HEAD = 4, CONNECT = 5, TRACE = 6, OPTIONS = 7 };
inline constexpr unsigned kHTTPMethodCount = 8;
// The method as the request writes it ("GET" ... "OPTIONS").
std::string_view HTTPMethodWord(HTTPMethod method);

namespace zn {

// 10 for "HTTP/1.0", 11 for "HTTP/1.1"; 0 while the request line has not been parsed.
using HttpVersion = std::uint8_t;

using ParsedBytes = unsigned char const*;

// The outcome of a rule: its error, and its value when the error is ok.
template <typename T>
struct RuleResult {
  HttpRequestParseError error = HttpRequestParseError::ok;
  T value{};
  explicit operator bool() const { return error == HttpRequestParseError::ok; }
};

struct Nothing {};

template <typename T>
RuleResult<T> RuleFailure(HttpRequestParseError error) {
  return RuleResult<T>{error, T{}};
}

// Character classes, indexed by byte value.
using CharacterTable = std::array<bool, 256>;
extern CharacterTable const token;        // field-name characters (tchar)
extern CharacterTable const targetchars;  // request-target characters
extern CharacterTable const vchar;        // field-value characters: 0x21 to 0xFE

struct HttpMethodParser {
  RuleResult<HTTPMethod> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

// One fixed byte: the space of the request line, the colon of a header line.
template <unsigned char Delimiter>
struct DelimiterParser {
  RuleResult<Nothing> Parse(ParsedBytes& cursor, ParsedBytes end) const {
    if (cursor >= end) return RuleFailure<Nothing>(HttpRequestParseError::incomplete);
    if (*cursor != Delimiter) return RuleFailure<Nothing>(HttpRequestParseError::syntax);
    ++cursor;
    return {};
  }
};

struct TargetRule {
  RuleResult<ConstData> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

struct HttpVersionParser {
  RuleResult<HttpVersion> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

struct CrLfRuleParser {
  RuleResult<Nothing> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

struct HashedName {
  ConstData name;
  std::uint64_t hash = 0;  // HTTPHeaders::HTTPFieldHasher's, made in the same pass
};

struct HeaderFieldNameParser {
  RuleResult<ConstData> Parse(ParsedBytes& cursor, ParsedBytes end) const;
  RuleResult<HashedName> ParseHashed(ParsedBytes& cursor, ParsedBytes end) const;
};

// The value without leading and trailing blanks; the cursor ends after the line break.
struct HeaderFieldValueParser {
  RuleResult<ConstData> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

struct HeaderField {
  ConstData name;
  ConstData value;
  std::uint64_t nameHash = 0;
};

struct HeaderFieldParser {
  RuleResult<HeaderField> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

struct RequestLine {
  HTTPMethod method = HTTPMethod::GET;
  ConstData target;
  HttpVersion version = 0;
};

struct RequestLineRule {
  RuleResult<RequestLine> Parse(ParsedBytes& cursor, ParsedBytes end) const;
};

inline constexpr RequestLineRule requestline{};
inline constexpr HttpMethodParser methodParser{};
inline constexpr DelimiterParser<' '> sp{};
inline constexpr TargetRule targetrule{};
inline constexpr HttpVersionParser httpversionparser{};
inline constexpr CrLfRuleParser crlf{};
inline constexpr HeaderFieldParser headerfield{};
inline constexpr HeaderFieldNameParser fieldname{};
inline constexpr DelimiterParser<':'> colon{};
inline constexpr HeaderFieldValueParser fieldvalue{};

// Throws the code as a boost::system::system_error of the request-parse category.
[[noreturn]] void ThrowHttpRequestParseError(HttpRequestParseError error);

// Each header line of a header text up to its first empty line (the rest is ignored), as one
// call of f with the parsed field; a malformed line throws after the lines before it were passed.
template <typename F>
void ForEachHeaderLine(ParsedBytes cursor, ParsedBytes end, F&& f) {
  while (cursor < end) {
    if (crlf.Parse(cursor, end)) return;
    auto const field = headerfield.Parse(cursor, end);
    if (!field) ThrowHttpRequestParseError(field.error);
    f(field.value);
  }
}

}  // namespace zn
