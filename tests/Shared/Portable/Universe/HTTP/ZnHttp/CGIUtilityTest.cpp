// The CGI routines: form text into pairs, the server date and the masking of secrets in URLs.

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "tests/CaseText.h"
#include "tests/UStringText.h"

namespace cgi_utility_test {

using zln_test::Text;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// One form text and the pairs it must give. The pairs sit in a vector, so comparing them checks
// order and number as well as content.
struct FormCase {
  std::string text;
  Pairs pairs;
};

void PrintTo(FormCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class FormText : public ::testing::TestWithParam<FormCase> {};

// The parsed names and values are copied into std::string first, so the comparison is on bytes,
// and a failure prints both lists.
TEST_P(FormText, GivesItsPairsInOrder) {
  std::string const& text = GetParam().text;
  Pairs got;
  for (auto const& pair : CGIUtility::GetNameValuePairs(URLEncodedData(ConstData(text)))) {
    got.emplace_back(Text(pair.name.Ref()), Text(pair.value.Ref()));
  }
  EXPECT_EQ(got, GetParam().pairs);
}

// A piece without "=" is dropped in the middle but kept at the end: "a=1&b&c=3" loses b, while
// "a=1&b" gives b an empty value. The first "=" splits, so "x==y" gives the value "=y". A ";"
// separates as "&" does. Decoding comes after splitting, so "%41%3d=%26" is one pair, "A=" and
// "&", and the decoded signs don't split it again.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormText,
    ::testing::Values(FormCase{"a=1&b&c=3", {{"a", "1"}, {"c", "3"}}}, FormCase{"a=1&b", {{"a", "1"}, {"b", ""}}},
                      FormCase{"name=John+Smith%21", {{"name", "John Smith!"}}}, FormCase{"x==y", {{"x", "=y"}}},
                      FormCase{"", {}}, FormCase{"=v", {{"", "v"}}}, FormCase{"n=", {{"n", ""}}},
                      FormCase{"a=1;b=2", {{"a", "1"}, {"b", "2"}}}, FormCase{"a=1&", {{"a", "1"}}},
                      FormCase{"&&a=1", {{"a", "1"}}}, FormCase{"=&x", {{"", ""}, {"x", ""}}},
                      FormCase{"%41%3d=%26", {{"A=", "&"}}}, FormCase{"k=a+b%2Bc", {{"k", "a b+c"}}}));

// The order matters because decoding first would turn "%2B" into a plus and then into a blank,
// which loses a plus the sender had escaped.
TEST(URLDecode, TurnsPlusIntoBlankBeforeDecoding) {
  EXPECT_EQ(Text(CGIUtility::URLDecode(UTF8Ref("a+b%2B%20c")).Ref()), "a b+ c");
  // A percent sign without two hex digits after it stays in the text as it is and raises no error.
  EXPECT_EQ(Text(CGIUtility::URLDecode(UTF8Ref("%zz")).Ref()), "%zz");
}

TEST(MIMEServerDate, WritesTheCurrentTimeInBothForms) {
  // The two clock readings enclose both calls, so the second may change during the test without
  // failing it.
  std::time_t const before = std::time(nullptr);
  std::string const http = Text(CGIUtility::MIMEServerDate(true).Ref());
  std::string const mail = Text(CGIUtility::MIMEServerDate(false).Ref());
  std::time_t const after = std::time(nullptr);
  // This checks the form alone; the value follows below. The seconds pattern also lets a leap
  // second, 60, through.
  EXPECT_TRUE(std::regex_match(http, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-3][0-9] "
                                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
      << http;
  // The mail form has no weekday and ends in a numeric zone. It is checked for its form, not for
  // the time it names.
  EXPECT_TRUE(std::regex_match(mail, std::regex("[0-3][0-9] [A-Z][a-z]{2} [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                                "\\+0000")))
      << mail;
  // The text names the time between the two readings.
  std::tm parts{};
  bool matched = false;
  // Each second from the first reading to the last is tried, usually one or two. Comparing with a
  // single reading would fail whenever the clock ticked between the calls.
  for (std::time_t t = before; t <= after; ++t) {
    gmtime_r(&t, &parts);
    char expected[64];
    // %a and %b follow the C locale setting. In the "C" locale, in which a program starts, they
    // give the English names the header needs.
    std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (http == expected) matched = true;
  }
  EXPECT_TRUE(matched) << http;
}

// The month counts from 0 as in std::tm, so 10 is November, but the year is written in full.
struct DateCase {
  int wday, mday, mon, year, hour, min, sec;
  std::string http;  // empty: out of range
};

void PrintTo(DateCase const& c, std::ostream* os) { *os << c.http; }

class DateFromParts : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateFromParts, WritesBothFormsOrNothingOutOfRange) {
  DateCase const& c = GetParam();
  std::tm parts{};
  parts.tm_wday = c.wday;
  parts.tm_mday = c.mday;
  parts.tm_mon = c.mon;
  // tm_year counts from 1900, so 1994 is stored as 94.
  parts.tm_year = c.year - 1900;
  parts.tm_hour = c.hour;
  parts.tm_min = c.min;
  parts.tm_sec = c.sec;
  std::string const http = Text(CGIUtility::MIMEDateFromParts(parts, true).Ref());
  std::string const mail = Text(CGIUtility::MIMEDateFromParts(parts, false).Ref());
  EXPECT_EQ(http, c.http);
  // The empty case needs its own branch: substr(5) on an empty string throws std::out_of_range.
  if (c.http.empty()) {
    EXPECT_TRUE(mail.empty());
  } else {
    // The mail text is the HTTP text without the 5 characters of "Sun, " and the 4 of " GMT". For
    // a text of 29 characters that leaves 20, "06 Nov 1994 08:49:37", before the zone is added.
    EXPECT_EQ(mail, c.http.substr(5, c.http.size() - 9) + " +0000");
  }
}

// The second row holds the largest values accepted, hour 24 and minute and second 60; the failing
// rows put one field just outside its range. The weekday is written from its field and not worked
// out from the date: 1 January 2000 was a Saturday, yet wday 1 gives "Mon".
INSTANTIATE_TEST_SUITE_P(
    Fields, DateFromParts,
    ::testing::Values(DateCase{0, 6, 10, 1994, 8, 49, 37, "Sun, 06 Nov 1994 08:49:37 GMT"},
                      DateCase{6, 31, 11, 2026, 24, 60, 60, "Sat, 31 Dec 2026 24:60:60 GMT"},
                      DateCase{1, 1, 0, 2000, 0, 0, 0, "Mon, 01 Jan 2000 00:00:00 GMT"},
                      DateCase{7, 1, 0, 2000, 0, 0, 0, ""}, DateCase{-1, 1, 0, 2000, 0, 0, 0, ""},
                      DateCase{1, 32, 0, 2000, 0, 0, 0, ""}, DateCase{1, 1, 12, 2000, 0, 0, 0, ""},
                      DateCase{1, 1, 0, 2000, 25, 0, 0, ""}, DateCase{1, 1, 0, 2000, 0, 61, 0, ""},
                      DateCase{1, 1, 0, 2000, 0, 0, 61, ""}));

struct SensitiveCase {
  std::string name;
  bool sensitive;
};

void PrintTo(SensitiveCase const& c, std::ostream* os) { *os << c.name; }

class Sensitive : public ::testing::TestWithParam<SensitiveCase> {};

TEST_P(Sensitive, NamesThatCarrySecrets) {
  EXPECT_EQ(CGIUtility::IsSensitiveParameter(UTF8Ref(GetParam().name)), GetParam().sensitive);
}

// "password" counts anywhere in a name and in any case, as in "xpassWordy". The other names must
// match whole and in their exact case, so "domainpass2" and "savedreportcode" are not sensitive.
INSTANTIATE_TEST_SUITE_P(
    Names, Sensitive,
    ::testing::Values(SensitiveCase{"mySavedPassword", true}, SensitiveCase{"password", true},
                      SensitiveCase{"PASSWORD", true}, SensitiveCase{"xpassWordy", true},
                      SensitiveCase{"passwor", false}, SensitiveCase{"SavedReportCode", true},
                      SensitiveCase{"savedreportcode", false}, SensitiveCase{"domainpass", true},
                      SensitiveCase{"domainpass2", false}, SensitiveCase{"emailServerClientID", true},
                      SensitiveCase{"emailServerClientSecret", true}, SensitiveCase{"emailServerTenantID", true},
                      SensitiveCase{"user", false}, SensitiveCase{"", false}));

struct SanitizeCase {
  std::string url;
  std::string logged;
};

void PrintTo(SanitizeCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.url); }

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

// Both overloads, the one for a URL and the one for its parsed URLInfo, must give the same text.
TEST_P(Sanitize, MasksTheValuesOfSecrets) {
  URL const url(UTF8Ref(GetParam().url));
  EXPECT_EQ(Text(CGIUtility::SanitizeURL(url).UText()), GetParam().logged);
  EXPECT_EQ(Text(CGIUtility::SanitizeURL(URLInfo(url)).UText()), GetParam().logged);
}

// The mask has a fixed length, so "abc" and "s3" both become XXXXX and the length of the secret
// doesn't show. The query follows the pair rules of the form cases: "flag" in the middle is lost
// and a last "q" comes out as "q=". Values that are not masked keep their encoding, as "b+c"
// shows.
INSTANTIATE_TEST_SUITE_P(
    URLs, Sanitize,
    ::testing::Values(
        SanitizeCase{"http://h/p?mySavedPassword=abc&user=me", "http://h/p?mySavedPassword=XXXXX&user=me"},
        SanitizeCase{"http://h/p?password=abc", "http://h/p?password=XXXXX"},
        SanitizeCase{"/p?domainpass=s3&x=1", "/p?domainpass=XXXXX&x=1"},
        SanitizeCase{"/p?a=b+c&flag&z=", "/p?a=b+c&z="}, SanitizeCase{"/no/query", "/no/query"},
        SanitizeCase{"http://h:1/p?q#frag", "http://h:1/p?q=#frag"}));

// The values expected for the names "url" and "file" in one target. An empty string stands both
// for a missing name and for an empty value, because the result doesn't tell them apart.
struct LastValueCase {
  std::string target;
  std::string url;
  std::string file;
};

void PrintTo(LastValueCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.target); }

class LastQueryValue : public ::testing::TestWithParam<LastValueCase> {};

TEST_P(LastQueryValue, IsTheDecodedValueOfTheLastPairOfThatName) {
  URL const url(UTF8Ref(GetParam().target));
  URLInfo const info(url.UText());
  EXPECT_EQ(CGIUtility::LastQueryValue(info, "url"), GetParam().url);
  EXPECT_EQ(CGIUtility::LastQueryValue(info, "file"), GetParam().file);
}

// Names match in any case and the last one wins, so "url=a&URL=b" gives "b". They must match
// whole: "urls" and "xfile" count for neither name.
INSTANTIATE_TEST_SUITE_P(
    Queries, LastQueryValue,
    ::testing::Values(LastValueCase{"/site/file?url=a&file=b", "a", "b"},
                      LastValueCase{"/site/file?url=a&URL=b&File=c", "b", "c"},
                      LastValueCase{"/site/file?url=http%3A%2F%2Fh%2Fs&file=..%2Fx", "http://h/s", "../x"},
                      LastValueCase{"/site/file?url=a+b&file=", "a b", ""},
                      LastValueCase{"/site/file?urls=a&xfile=b", "", ""},
                      LastValueCase{"/site/file", "", ""}));

}  // namespace cgi_utility_test
