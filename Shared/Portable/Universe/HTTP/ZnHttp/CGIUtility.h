#pragma once
// The server's small CGI text routines: URL-encoded form text into name/value pairs, the
// server's date in its mail and HTTP forms, and URLs with the values of sensitive query
// parameters masked before they are written to a log. Only HttpDateText keeps state (its last text).

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "Core/StringFamily/UString.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLInfo.h"

struct URLQueryParameter {
  URLQueryParameter(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) : name(name), value(value) {}
  CopiedUString<UTF8> name;
  CopiedUString<UTF8> value;
};

namespace CGIUtility {

// "+" becomes a blank, then percent escapes are decoded.
AutoUString<UTF8> URLDecode(UStringRef<UTF8> const& text);
// The pairs of the form text in order; a name without "=" inside the text yields nothing, one
// at its end a pair with an empty value.
std::vector<URLQueryParameter> GetNameValuePairs(URLEncodedData const& text);
// The decoded value of the last pair of the URL's query with that name, letters compared
// without regard to ASCII case; empty without a query or such a pair. A malformed escape throws
// what URLDecode throws.
std::string LastQueryValue(URLInfo const& url, std::string_view name);
// The current time in GMT: "Sun, 06 Nov 1994 08:49:37 GMT" (http form) or
// "06 Nov 1994 08:49:37 +0000".
AutoUString<UTF8> MIMEServerDate(bool httpForm);
// The same text of a broken-down GMT time; empty when a field is out of range.
AutoUString<UTF8> MIMEDateFromParts(std::tm const& parts, bool httpForm);
// The http form of MIMEDateFromParts for a time, kept in the object and made again only when
// the time differs from the last one asked for: the head writer's Date and a file's
// Last-Modified without a new text for every response.
class HttpDateText {
 public:
  // Valid until the next call; empty for a time the calendar cannot show.
  std::string_view Of(std::time_t time);

 private:
  std::time_t m_time = 0;
  std::size_t m_size = 0;
  char m_text[40] = {};
};
// Whether a query parameter of this name carries a secret whose value is never logged.
bool IsSensitiveParameter(UStringRef<UTF8> const& name);
// The URL with the value of every sensitive query parameter replaced by "XXXXX"; the query is
// written again from its decoded pairs.
URL SanitizeURL(URLInfo const& url);
URL SanitizeURL(URL const& url);

}  // namespace CGIUtility
