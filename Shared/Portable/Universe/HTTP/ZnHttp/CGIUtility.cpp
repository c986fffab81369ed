/*
 * Splits URL queries into decoded pairs, looks values up, masks secret ones and formats UTC dates.
 * LastQueryValue and SanitizeURL both read the query through GetNameValuePairs, so the names they
 * compare are already decoded. MIMEServerDate and HttpDateText::Of break a time into UTC parts and
 * hand them to MIMEDateFromParts, and an empty text reports failure all along that path.
 */
#include "Universe/HTTP/ZnHttp/CGIUtility.h"

#include <cstring>
#include <ctime>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Network/URL/URLBuilder.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace CGIUtility {

namespace {

UStringRef<UTF8> Text(std::string_view text) { return UTF8Ref(text); }
UStringRef<UTF8> Text(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

// Decoding waits until the text has been split, so an encoded separator such as %26 stays inside
// its value.
void AppendPair(std::vector<URLQueryParameter>& pairs, ConstData name, ConstData value) {
  pairs.emplace_back(URLDecode(Text(name)).Ref(), URLDecode(Text(value)).Ref());
}

bool ContainsIgnoringCase(ConstData text, ConstData part) {
  if (part.size() > text.size()) return false;
  for (std::uint64_t i = 0; i + part.size() <= text.size(); ++i) {
    if (Ascii::EqualIgnoringCase(text.Middle(i, i + part.size()), part)) return true;
  }
  return false;
}

}  // namespace

// Plus signs become blanks before percent decoding, as the other order would also blank an encoded
// plus: "a+b%2Bc" gives "a b+c".
AutoUString<UTF8> URLDecode(UStringRef<UTF8> const& text) {
  AutoUString<UTF8> blanks(UTF8(), text.begin(), text.end());
  for (auto& unit : blanks) {
    if (unit == '+') unit = ' ';
  }
  return PercentDecodeUTF8(blanks.Ref());
}

// One pass takes '=' as the end of a name and '&' or ';' as the end of a value; a further '='
// belongs to the value. "a=1&b&c=2;d" gives a with 1, c with 2 and d with an empty value, while b
// is passed over because a separator follows it before any '='.
std::vector<URLQueryParameter> GetNameValuePairs(URLEncodedData const& text) {
  std::vector<URLQueryParameter> pairs;
  unsigned char const* const end = text.end();
  unsigned char const* nameBegin = text.begin();
  unsigned char const* nameEnd = nameBegin;
  unsigned char const* valueBegin = nullptr;
  bool readingValue = false;
  for (unsigned char const* p = text.begin(); p < end; ++p) {
    unsigned char const c = *p;
    bool const separator = c == '&' || c == ';';
    if (!readingValue) {
      if (separator) {
        nameBegin = p + 1;
      } else if (c == '=') {
        nameEnd = p;
        valueBegin = p + 1;
        readingValue = true;
      }
    } else if (separator) {
      AppendPair(pairs, ConstData(nameBegin, nameEnd), ConstData(valueBegin, p));
      nameBegin = p + 1;
      readingValue = false;
    }
  }
  // The last pair has no separator after it, so it is added here; the test keeps an empty query or
  // a trailing '&' from adding an empty pair.
  ConstData const name(nameBegin, readingValue ? nameEnd : end);
  ConstData const value = readingValue ? ConstData(valueBegin, end) : ConstData();
  if (!name.empty() || !value.empty()) AppendPair(pairs, name, value);
  return pairs;
}

std::string LastQueryValue(URLInfo const& url, std::string_view name) {
  std::string value;
  if (!url.HasQuery()) return value;
  // The loop runs to the end so that a later duplicate replaces an earlier one. An empty result
  // means either a missing parameter or an empty value.
  for (URLQueryParameter const& pair : GetNameValuePairs(url.Query())) {
    if (Ascii::EqualIgnoringCase(ConstData(AsStringView(pair.name.Ref())), ConstData(name)))
      value = std::string(AsStringView(pair.value.Ref()));
  }
  return value;
}

AutoUString<UTF8> MIMEServerDate(bool httpForm) {
  std::time_t const now = std::time(nullptr);
  // gmtime_r: the shared result area of gmtime would let two threads see each other's time.
  std::tm parts{};
  if (gmtime_r(&now, &parts) == nullptr) return AutoUString<UTF8>();
  return MIMEDateFromParts(parts, httpForm);
}

// Keeps the text of the last time formatted, so repeated calls for the same second reuse it.
// m_size is cleared first and set only after the copy, so a failed call leaves nothing that could
// pass for a cached date. The view points into this object and is overwritten by a call for
// another time.
std::string_view HttpDateText::Of(std::time_t time) {
  if (m_size != 0 && time == m_time) return std::string_view(m_text, m_size);
  m_size = 0;
  std::tm parts{};
  if (gmtime_r(&time, &parts) == nullptr) return {};
  AutoUString<UTF8> const text = MIMEDateFromParts(parts, true);
  if (text.SizeInBytes() > sizeof m_text) return {};
  std::memcpy(m_text, text.Get(), text.SizeInBytes());
  m_size = text.SizeInBytes();
  m_time = time;
  return std::string_view(m_text, m_size);
}

// The range check must precede the table lookups, because tm_wday and tm_mon index the arrays
// directly. The HTTP form opens with the weekday and ends in GMT; the other opens with the day of
// the month and ends in +0000.
AutoUString<UTF8> MIMEDateFromParts(std::tm const& parts, bool httpForm) {
  // Taken unsigned, so that a negative field counts as out of range too.
  if (unsigned(parts.tm_wday) > 6 || unsigned(parts.tm_mday) > 31 || unsigned(parts.tm_mon) > 11 ||
      unsigned(parts.tm_hour) > 24 || unsigned(parts.tm_min) > 60 || unsigned(parts.tm_sec) > 60) {
    return AutoUString<UTF8>();
  }
  static constexpr std::string_view kDays[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CopiedUString<UTF8> date;
  if (httpForm) date += Text(kDays[parts.tm_wday]);
  date += Text(MakeAsciiDecimalNumeral(std::uint32_t(parts.tm_mday), 2));
  date += ' ';
  date += Text(kMonths[parts.tm_mon]);
  date += ' ';
  date += Text(MakeAsciiDecimalNumeral(std::uint32_t(parts.tm_year + 1900)));
  date += ' ';
  date += Text(MakeAsciiDecimalNumeral(std::uint32_t(parts.tm_hour), 2));
  date += ':';
  date += Text(MakeAsciiDecimalNumeral(std::uint32_t(parts.tm_min), 2));
  date += ':';
  date += Text(MakeAsciiDecimalNumeral(std::uint32_t(parts.tm_sec), 2));
  date += Text(httpForm ? " GMT" : " +0000");
  return date.Release();
}

bool IsSensitiveParameter(UStringRef<UTF8> const& name) {
  // Any letter case: a name such as "password" or "userPASSWORD" carries a secret as much as
  // "Password" does, and nothing reads a logged value back.
  if (ContainsIgnoringCase(ConstData(name), "password"_cd)) return true;
  // None of these names contains "password", so the test above would not catch them.
  static constexpr std::string_view kNames[] = {"SavedReportCode", "domainpass", "emailServerClientID",
                                                "emailServerClientSecret", "emailServerTenantID"};
  for (auto const& sensitive : kNames) {
    if (ConstData(name) == ConstData(sensitive)) return true;
  }
  return false;
}

URL SanitizeURL(URLInfo const& url) {
  if (!url.HasQuery()) return URL(url.UText());
  URLBuilder builder(url);
  URLQueryBuilder query = builder.Query();
  query.Reset();
  // Pairs go back in their order, duplicates included, and a secret value gives way to a fixed
  // mask that does not reveal its length.
  for (auto const& pair : GetNameValuePairs(url.Query())) {
    query.Add(pair.name.Ref(), IsSensitiveParameter(pair.name.Ref()) ? Text("XXXXX") : pair.value.Ref());
  }
  query.End();
  return builder.Finish();
}

URL SanitizeURL(URL const& url) { return SanitizeURL(URLInfo(url)); }

}  // namespace CGIUtility
