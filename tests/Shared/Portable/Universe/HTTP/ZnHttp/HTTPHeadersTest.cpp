// The header map: names without regard to case, several values per name, the first-value
// tests, replacing fields from another map, the text constructor, the size check and the
// readers of a response head.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/system_error.hpp>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/ExceptionPL.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"
#include "tests/CaseText.h"
#include "tests/UStringText.h"

namespace http_headers_test {

using zln_test::Text;
using Comparison = HTTPHeaders::ValueComparison;

UStringRef<UTF8> U(std::string_view text) { return UTF8Ref(text); }

// The iterator makes one step for each value, not for each name. A name with two values therefore
// gives two pairs, both with the name as it was first added, while size() counts it once.
std::vector<std::pair<std::string, std::string>> Pairs(HTTPHeaders const& headers) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto it = headers.begin(); it != headers.end(); ++it) pairs.emplace_back(Text(it.Name()), Text(it.Value()));
  return pairs;
}

// Values gives a null pointer for an absent name, which becomes an empty list here.
std::vector<std::string> ValuesOf(HTTPHeaders const& headers, std::string_view name) {
  std::vector<std::string> values;
  if (auto const* list = headers.Values(U(name))) {
    for (auto const& value : *list) values.push_back(Text(value.Ref()));
  }
  return values;
}

TEST(HTTPHeaders, ANameInAnotherCaseJoinsTheFirstEntryAndKeepsItsCase) {
  HTTPHeaders headers;
  headers.Add(U("Content-Length"), U("1"));
  headers.Add(U("content-length"), U("2"));
  // size() counts names, so two values under one name make one entry.
  EXPECT_EQ(headers.size(), 1u);
  EXPECT_EQ(Pairs(headers), (std::vector<std::pair<std::string, std::string>>{{"Content-Length", "1"},
                                                                               {"Content-Length", "2"}}));
  EXPECT_EQ(Text(headers.ValueOrEmpty(U("CONTENT-LENGTH"))), "1");
  // The static names carry a hash of their own, so this lookup takes another path than the one by
  // text above and must reach the same entry.
  EXPECT_EQ(Text(headers.ValueOrEmpty(HTTPHeaders::ContentLength)), "1");
  EXPECT_TRUE(headers.contains(U("content-LENGTH")));
  // A name that is one letter short must not match as a prefix.
  EXPECT_FALSE(headers.contains(U("Content-Lengt")));
  EXPECT_FALSE(headers.contains(HTTPHeaders::Host));
  EXPECT_TRUE(headers.ValueOrEmpty(HTTPHeaders::Host).empty());
}

TEST(HTTPHeaders, AClearedMapKeepsItsRoomAndFillsAgainLikeANewOne) {
  HTTPHeaders headers;
  for (std::string const name : {"Host", "Accept", "Range", "Connection", "X-A", "X-B"}) headers.Add(U(name), U("old"));
  headers.Add(U("accept"), U("again"));
  // Read before clear(), so the later checks can tell that the buckets were kept rather than freed
  // and made again.
  std::size_t const room = headers.Fields().bucket_count();
  headers.clear();
  EXPECT_TRUE(headers.empty());
  EXPECT_EQ(headers.size(), 0u);
  EXPECT_TRUE(Pairs(headers).empty());
  EXPECT_FALSE(headers.contains(U("Host")));
  EXPECT_EQ(headers.find(U("Accept")), headers.end());
  // The estimate falls to 0 although the buckets are still there, so the kept room does not count
  // towards it.
  EXPECT_EQ(EstimateHeapSize(headers), 0u);
  EXPECT_EQ(headers.Fields().bucket_count(), room);

  headers.Add(U("range"), U("bytes=0-"));
  headers.Add(U("X-C"), U("1"));
  headers.Add(U("RANGE"), U("bytes=1-"));
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(ValuesOf(headers, "Range"), (std::vector<std::string>{"bytes=0-", "bytes=1-"}));
  // The entry takes its case from the first add after the clear, "range", and not from the "Range"
  // the map held earlier.
  EXPECT_EQ(Text(headers.Fields().begin()->first.text.Ref()), "range");
  EXPECT_FALSE(headers.contains(U("Host")));
  EXPECT_FALSE(headers.contains(U("X-A")));
  // Refilling with fewer names than before needs no growth.
  EXPECT_EQ(headers.Fields().bucket_count(), room);
}

TEST(HTTPHeaders, AMapClearedAndFilledAgainManyTimesFindsEveryName) {
  // Each round new names: a clear that left the index as it was would fill it with stale slots.
  HTTPHeaders headers;
  for (int round = 0; round < 200; ++round) {
    headers.clear();
    // The map holds 6 names at a time but sees 1200 different ones over the 200 rounds, enough to
    // use up an index that kept its old slots.
    for (int i = 0; i < 6; ++i) headers.Add(U("R" + std::to_string(round) + "-" + std::to_string(i)), U("v"));
    ASSERT_EQ(headers.size(), 6u);
    // The lookup writes "r" where the name was added with "R", so it relies on the hash and the
    // comparison both ignoring case.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(headers.contains(U("r" + std::to_string(round) + "-" + std::to_string(i))));
    // A name of the round before must be gone. Round 0 asks for "R-1-0", which was not added at
    // all.
    ASSERT_FALSE(headers.contains(U("R" + std::to_string(round - 1) + "-0")));
  }
}

TEST(HTTPHeaders, ANameWithTheSameHashIsAnotherName) {
  // A parser hands the hash it made; a name forged to hash like "Host" never answers for it.
  HTTPHeaders headers;
  // The hash is passed in and not computed, so this entry truly collides with "Host". Both names
  // have four letters, so neither hash nor length can tell them apart, only the bytes. It goes in
  // first, so a lookup that stopped at an equal hash would return "forged".
  headers.AddUnchecked("Xost"_cd, HTTPHeaders::Host.hash, "forged"_cd);
  headers.Add(HTTPHeaders::Host, U("real"));
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(Text(headers.ValueOrEmpty(HTTPHeaders::Host)), "real");
  // The same question by text, where the hash is made from "host" and not taken from the static
  // name.
  EXPECT_EQ(Text(headers.ValueOrEmpty(U("host"))), "real");
  EXPECT_EQ(ValuesOf(headers, "Host"), (std::vector<std::string>{"real"}));
}

TEST(HTTPHeaders, AMapThatHeldManyNamesGivesItsRoomBackWhenCleared) {
  HTTPHeaders headers;
  // One more than the number of entries for which clear() keeps the room, so the smallest map that
  // must give it back.
  std::size_t const many = HTTPHeaders::Table::kKeptEntries + 1;
  for (std::size_t i = 0; i < many; ++i) headers.Add(U("X-" + std::to_string(i)), U("v"));
  headers.clear();
  EXPECT_EQ(headers.Fields().bucket_count(), 0u);
  // With no buckets left, the next add has to build the index from nothing.
  headers.Add(U("Host"), U("a"));
  EXPECT_EQ(Pairs(headers), (std::vector<std::pair<std::string, std::string>>{{"Host", "a"}}));
}

TEST(HTTPHeaders, ThousandsOfNamesAreAllFoundAndVisitedInTheOrderFirstAdded) {
  // Far more names than the index first has slots, many of one length: every growth of the
  // index and every probe run past taken slots must still find each name, in any case.
  HTTPHeaders headers;
  std::vector<std::string> names;
  // 10007 is prime and 7919 is not a multiple of it, so the 3000 remainders are all different, but
  // in scattered order. The first is 0, which gives "Name-0", and none can reach 10007, the name
  // asked for below as absent.
  for (int i = 0; i < 3000; ++i) names.push_back("Name-" + std::to_string(i * 7919 % 10007));
  for (auto const& name : names) headers.Add(U(name), U(name + "-value"));
  // This adds a value to the first entry and no new name, so the size stays at 3000.
  headers.Add(U("NAME-0"), U("second"));
  ASSERT_EQ(headers.size(), names.size());
  for (auto const& name : names) {
    std::string upper = name;
    // ASCII small letters lie 32 above their capitals, so 'a', 97, becomes 'A', 65. Digits and the
    // hyphen stay as they are.
    for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(Text(headers.ValueOrEmpty(U(upper))), name + "-value");
  }
  EXPECT_EQ(ValuesOf(headers, "name-0"), (std::vector<std::string>{"Name-0-value", "second"}));
  EXPECT_FALSE(headers.contains(U("Name-10007")));
  std::size_t index = 0;
  // The fields come in the order of their first add. The later "NAME-0" neither moves its entry
  // nor changes its case, so the walk matches the list of names one for one.
  for (auto const& [name, values] : headers.Fields()) EXPECT_EQ(Text(name.text.Ref()), names[index++]);
  // A copy must keep the order and the values, not just the set of names.
  HTTPHeaders const copy = headers;
  EXPECT_EQ(Pairs(copy), Pairs(headers));
}

TEST(HTTPHeaders, StaticNamesHashAsTheirTextDoes) {
  for (auto const* name : {&HTTPHeaders::ContentLength, &HTTPHeaders::ContentType, &HTTPHeaders::CacheControl,
                           &HTTPHeaders::Host, &HTTPHeaders::Connection, &HTTPHeaders::UserAgent, &HTTPHeaders::Range,
                           &HTTPHeaders::TransferEncoding, &HTTPHeaders::XContentTypeOptions,
                           &HTTPHeaders::XFrameOptions, &HTTPHeaders::Pragma, &HTTPHeaders::Expires}) {
    std::string upper(name->text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    auto const* bytes = reinterpret_cast<unsigned char const*>(upper.data());
    // The constant was made from the text in mixed case and this hash from capitals, so they agree
    // only if hashing folds the case. If they differed, a lookup by static name would miss a field
    // added by text.
    EXPECT_EQ(name->hash, HTTPHeaders::HTTPFieldHasher::Hash(bytes, bytes + upper.size())) << name->text;
    HTTPHeaders headers;
    headers.Add(U(upper), U("v"));
    // The entry is stored under the hash made from the text and looked up with the constant's
    // hash, so both ways have to meet in one slot.
    EXPECT_TRUE(headers.contains(*name)) << name->text;
  }
  EXPECT_EQ(HTTPHeaders::Host.text, "Host");
  EXPECT_EQ(HTTPHeaders::XContentTypeOptions.text, "X-Content-Type-Options");
}

TEST(HTTPHeaders, TheHashFollowsItsFormula) {
  // h = h ^ (lower(byte) + 0x9E3779B9 + (h << 6) + (h >> 2)), from 0.
  std::uint64_t h = 0;
  // The whole right side is added up before the xor. For 'a', 97, the first step gives 0 ^ (97 +
  // 2654435769) = 2654435866. h has 64 bits, so the shift by 6 in the next step keeps bits that a
  // 32-bit value would lose.
  for (unsigned char c : std::string("ab")) h ^= c + 2654435769u + (h << 6) + (h >> 2);
  EXPECT_EQ(HTTPHeaders::HTTPFieldHasher::Hash("AB"), h);
  // With no bytes to mix in, the start value 0 comes back.
  EXPECT_EQ(HTTPHeaders::HTTPFieldHasher::Hash(""), 0u);
}

// An empty name is tried on either side, since a comparison that ran over the length of one
// argument alone would call "" equal to "a". "Host" against "Hosts" checks the same for a common
// beginning.
TEST(HTTPHeaders, NamesAreEqualOnlyWhenBothEmptyOrEqualIgnoringCase) {
  HTTPHeaders::HTTPFieldEqual const equal;
  EXPECT_TRUE(equal(U(""), U("")));
  EXPECT_FALSE(equal(U(""), U("a")));
  EXPECT_FALSE(equal(U("a"), U("")));
  EXPECT_TRUE(equal(U("Host"), U("hOST")));
  EXPECT_FALSE(equal(U("Host"), U("Hosts")));
}

// The values are added under "connection" in their order; an empty list means that the field is
// absent.
struct ContainsCase {
  std::vector<std::string> connectionValues;
  std::string asked;
  Comparison comparison;
  bool expected;
};

void PrintTo(ContainsCase const& c, std::ostream* os) {
  for (auto const& v : c.connectionValues) *os << zln_test::CaseText(v) << ",";
  *os << " asked " << zln_test::CaseText(c.asked) << (c.comparison == Comparison::IgnoreCase ? " any case" : " exact");
}

class ContainsValue : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsValue, LooksAtTheFirstValueOnly) {
  ContainsCase const& c = GetParam();
  HTTPHeaders headers;
  for (auto const& value : c.connectionValues) headers.Add(U("connection"), U(value));
  EXPECT_EQ(headers.contains(HTTPHeaders::Connection, U(c.asked), c.comparison), c.expected);
}

// "close" in second place is not found, and "closed" shows that the entire value is compared and
// not a part. An absent field differs from an empty one: asking for "" is true when the value is
// "" and false when there is no field.
INSTANTIATE_TEST_SUITE_P(
    Connection, ContainsValue,
    ::testing::Values(ContainsCase{{"Close"}, "close", Comparison::IgnoreCase, true},
                      ContainsCase{{"Close"}, "close", Comparison::Exact, false},
                      ContainsCase{{"close"}, "close", Comparison::Exact, true},
                      ContainsCase{{"keep-alive", "close"}, "close", Comparison::IgnoreCase, false},
                      ContainsCase{{"closed"}, "close", Comparison::IgnoreCase, false},
                      ContainsCase{{""}, "", Comparison::Exact, true},
                      ContainsCase{{"x"}, "", Comparison::Exact, false},
                      ContainsCase{{""}, "x", Comparison::Exact, false},
                      ContainsCase{{}, "", Comparison::Exact, false},
                      ContainsCase{{}, "close", Comparison::IgnoreCase, false}));

TEST(HTTPHeaders, OverrideWithReplacesTheWholeValueListAndKeepsOtherFields) {
  HTTPHeaders mine;
  mine.Add(U("cache-control"), U("no-cache"));
  mine.Add(U("cache-control"), U("private"));
  mine.Add(U("Mine"), U("kept"));
  HTTPHeaders other;
  other.Add(U("Cache-Control"), U("max-age=5"));
  other.Add(U("New-Field"), U("a"));
  other.Add(U("New-Field"), U("b"));
  // The two old values give way to the single "max-age=5" and are not joined by it. Three names
  // remain: the replaced one, "Mine" and the new one.
  mine.OverrideWith(other);
  EXPECT_EQ(mine.size(), 3u);
  auto const cache = mine.find(HTTPHeaders::CacheControl);
  ASSERT_NE(cache, mine.end());
  // An entry that was already there keeps its own spelling, while a new one takes that of the
  // other map, as "New-Field" shows at the end.
  EXPECT_EQ(Text(cache.Name()), "cache-control");
  EXPECT_EQ(ValuesOf(mine, "Cache-Control"), std::vector<std::string>{"max-age=5"});
  EXPECT_EQ(ValuesOf(mine, "mine"), std::vector<std::string>{"kept"});
  EXPECT_EQ(ValuesOf(mine, "new-field"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Text(mine.find(U("NEW-FIELD")).Name()), "New-Field");
}

// The second value of "A" is added after "B" but is visited right after the first one, because
// values are kept with their name.
TEST(HTTPHeaders, IterationKeepsTheValuesOfOneNameTogetherInOrder) {
  HTTPHeaders headers;
  headers.Add(U("A"), U("1"));
  headers.Add(U("B"), U("x"));
  headers.Add(U("a"), U("2"));
  auto const pairs = Pairs(headers);
  ASSERT_EQ(pairs.size(), 3u);
  auto const first = std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>{"A", "1"});
  ASSERT_NE(first, pairs.end());
  // Without this stop, a missing second value would make the next line read past the end of the
  // vector.
  ASSERT_NE(first + 1, pairs.end());
  EXPECT_EQ(*(first + 1), (std::pair<std::string, std::string>{"A", "2"}));
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>{"B", "x"}), pairs.end());
  EXPECT_EQ(HTTPHeaders().begin(), HTTPHeaders().end());
  EXPECT_EQ(headers.find(U("none")), headers.end());
  auto const found = headers.find(U("a"));
  ASSERT_NE(found, headers.end());
  // find() stands on the first value of the name, even when more follow.
  EXPECT_EQ(Text(found.Value()), "1");
}

TEST(HTTPHeaders, TheTextConstructorStopsAtTheFirstEmptyLine) {
  // Blanks around a value are cut and those inside stay, so "  b c " becomes "b c". What follows
  // the empty line belongs to no field.
  HTTPHeaders const headers(U("Host: a\r\nAccept:  b c \r\n\r\nLater: x\r\n"));
  EXPECT_EQ(Pairs(headers).size(), 2u);
  EXPECT_EQ(Text(headers.ValueOrEmpty(HTTPHeaders::Host)), "a");
  EXPECT_EQ(Text(headers.ValueOrEmpty(U("accept"))), "b c");
  EXPECT_FALSE(headers.contains(U("Later")));
  EXPECT_TRUE(HTTPHeaders(U("")).empty());
  // An empty line at the very start ends the head at once, so the field after it is not read.
  EXPECT_TRUE(HTTPHeaders(U("\r\nA: b\r\n")).empty());
}

struct BadTextCase {
  std::string text;
  int code;
};

void PrintTo(BadTextCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class BadHeaderText : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(BadHeaderText, ThrowsTheRulesErrorCode) {
  try {
    HTTPHeaders const headers{U(GetParam().text)};
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // doesn't see it.
    FAIL() << "no error";
  } catch (boost::system::system_error const& error) {
    EXPECT_EQ(error.code().value(), GetParam().code);
    // Error numbers mean something only within their category, so the category is checked too, by
    // the address of its object.
    EXPECT_EQ(&error.code().category(), &zn::GetHttpRequestParseCategory());
  }
}

// Code 3 is for a line that breaks the rules: a folded line, a line without a colon or a bare line
// feed. Code 1 is for text that stops before the line end has come, even if that last piece, "B",
// has no colon yet.
INSTANTIATE_TEST_SUITE_P(Texts, BadHeaderText,
                         ::testing::Values(BadTextCase{"A: b\r\n folded\r\n", 3}, BadTextCase{"No colon\r\n", 3},
                                           BadTextCase{"A: b\nC: d\r\n", 3}, BadTextCase{"A: b", 1},
                                           BadTextCase{"A: b\r\nB", 1}));

// Names and values alternate in the arguments. A name given twice gets both values, so the
// constructor adds and does not replace.
TEST(HTTPHeaders, TheStaticPairConstructorAddsInOrder) {
  HTTPHeaders const headers(HTTPHeaders::ContentType, U("text/event-stream"), HTTPHeaders::CacheControl, U("no-cache"),
                            HTTPHeaders::CacheControl, U("private"));
  EXPECT_EQ(Text(headers.ValueOrEmpty(U("content-type"))), "text/event-stream");
  EXPECT_EQ(ValuesOf(headers, "cache-control"), (std::vector<std::string>{"no-cache", "private"}));
  EXPECT_EQ(Text(headers.find(HTTPHeaders::CacheControl).Name()), "Cache-Control");
}

// The limit is process-wide; each test that lowers it puts it back.
class SizeLimit : public ::testing::Test {
 protected:
  // GoogleTest destroys the fixture after a failed assertion too, so the limit is put back on
  // every way out of the test.
  ~SizeLimit() override { HTTPHeaders::m_headersTotalSizeLimit = m_saved; }
  // Read while the fixture is built, before the test body can lower the limit.
  std::uint32_t m_saved = HTTPHeaders::m_headersTotalSizeLimit;
};

TEST_F(SizeLimit, AFieldPastTheLimitIsRefusedAndTheMapKeepsWhatItHad) {
  // The limit starts at the largest 32-bit value, 2^32 - 1.
  EXPECT_EQ(HTTPHeaders::m_headersTotalSizeLimit, 4294967295u);
  HTTPHeaders headers;
  headers.Add(U("A"), U("1"));
  std::uint64_t const held = EstimateHeapSize(headers);
  // Room for exactly 3 more bytes: "B" with "22" just fits, and "B" with "222" needs 4. The limit
  // itself is still allowed.
  HTTPHeaders::m_headersTotalSizeLimit = std::uint32_t(held + 3);
  // The check stores nothing, so the map is unchanged for the adds below.
  EXPECT_NO_THROW(headers.CheckHeadersSizeLimit(U("B"), U("22")));
  try {
    headers.Add(U("B"), U("222"));
    FAIL() << "no error";
  } catch (ExceptionPL const& error) {
    EXPECT_EQ(Text(error.uwhat()), "The maximun allowed size for HTTP headers has been reached.");
  }
  // The overloads for a static name and for plain data must check the limit as well, or it could
  // be passed through them.
  EXPECT_THROW(headers.Add(HTTPHeaders::Host, U("xyz")), ExceptionPL);
  EXPECT_THROW(headers.Add("B"_cd, "222"_cd), ExceptionPL);
  // The check comes before the field is stored, so three refused adds leave the one pair in place.
  EXPECT_EQ(Pairs(headers).size(), 1u);
  // This way in skips the check; a caller that uses it has to keep to the limit by itself.
  headers.AddUnchecked(U("B"), U("222"));
  EXPECT_EQ(Pairs(headers).size(), 2u);
  HTTPHeaders::m_headersTotalSizeLimit = 100;
  // This form takes text and measures it alone, without a map: 200 bytes are over a limit of 100,
  // and 50 are not.
  EXPECT_THROW(HTTPHeaders::CheckHeadersSizeLimit(std::string(200, 'x')), ExceptionPL);
  EXPECT_NO_THROW(HTTPHeaders::CheckHeadersSizeLimit(std::string(50, 'x')));
}

// The checks are lower bounds, because the true size includes overhead that depends on the
// library. "Name" and "value" need at least 4 + 5 = 9 bytes.
TEST(EstimateHeapSize, GrowsWithNamesAndValues) {
  HTTPHeaders headers;
  EXPECT_EQ(EstimateHeapSize(headers), 0u);
  headers.Add(U("Name"), U("value"));
  std::uint64_t const one = EstimateHeapSize(headers);
  EXPECT_GE(one, 9u);
  // "name" joins the entry that is there, so the growth has to come from the 100 bytes of the new
  // value.
  headers.Add(U("name"), U(std::string(100, 'v')));
  EXPECT_GE(EstimateHeapSize(headers), one + 100);
  auto const& entry = *headers.Fields().begin();
  EXPECT_GE(EstimateHeapSize(entry), 4u + 5u + 100u);
  EXPECT_GE(EstimateHeapSize(std::string(1000, 'x')), 1000u);
}

TEST(ResponseHead, StatusLineCodeAndPhrase) {
  UStringRef<UTF8> const head = U("HTTP/1.1 404 Not Found\r\nServer: x\r\n");
  EXPECT_EQ(ParseStatusCode(head), 404u);
  EXPECT_EQ(Text(ParseReasonPhrase(head)), "Not Found");
  EXPECT_EQ(Text(StatusHeader(head)), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Text(NonStatusHeaders(head)), "Server: x\r\n");
  // The protocol name is read in any case, and the code may be the end of the text.
  EXPECT_EQ(ParseStatusCode(U("http/1.0 200")), 200u);
  // A line feed alone ends the phrase too, so the "X" of the next line is left out.
  EXPECT_EQ(Text(ParseReasonPhrase(U("HTTP/1.0 200 OK\nX"))), "OK");
  // Tabs and blanks are skipped both before the code and before the phrase, while the blank inside
  // "A B" stays.
  EXPECT_EQ(Text(ParseReasonPhrase(U("HTTP/1.0 \t200 \tA B"))), "A B");
}

// The error tells how far reading got. A text that doesn't begin with "HTTP/" has no status code,
// while one that does but has no number where the code belongs gives NotANumeral.
TEST(ResponseHead, NoStatusLine) {
  EXPECT_THROW(ParseStatusCode(U("FTP/1.0 200")), NoHTTPStatusCode);
  EXPECT_THROW(ParseStatusCode(U("HTTP")), NoHTTPStatusCode);
  EXPECT_THROW(ParseStatusCode(U("HTTP/")), NotANumeral);
  EXPECT_THROW(ParseStatusCode(U("HTTP-")), NoHTTPStatusCode);
  EXPECT_THROW(ParseStatusCode(U("HTTP/1.1")), NotANumeral);
  EXPECT_THROW(ParseStatusCode(U("HTTP/1.1 abc")), NotANumeral);
  // This is 2^32, one more than an unsigned 32-bit number can hold, so the reader must notice it
  // and not wrap round to 0.
  EXPECT_THROW(ParseStatusCode(U("HTTP/1.1 4294967296")), NumeralTooLarge);
  // Unlike the code, a missing phrase is no error: the reader gives an empty text, even when the
  // protocol is another one.
  EXPECT_TRUE(ParseReasonPhrase(U("HTTP/1.1")).empty());
  EXPECT_TRUE(ParseReasonPhrase(U("HTTP/1.1 200")).empty());
  EXPECT_TRUE(ParseReasonPhrase(U("FTP/1.1 200 OK")).empty());
}

struct SplitCase {
  std::string text;
  std::string status;
  std::string rest;
};

void PrintTo(SplitCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class StatusSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StatusSplit, StatusLineAndTheRest) {
  EXPECT_EQ(Text(StatusHeader(U(GetParam().text))), GetParam().status);
  EXPECT_EQ(Text(NonStatusHeaders(U(GetParam().text))), GetParam().rest);
}

// Exactly one line break is taken away. "\r\n" and "\n\r" count as one, but in "\n\n" and "\r\r"
// the second character is a break of its own and stays at the front of the rest. Without a break
// the whole text is the status line.
INSTANTIATE_TEST_SUITE_P(Texts, StatusSplit,
                         ::testing::Values(SplitCase{"HTTP/1.1 200 OK\r\nA: b\r\n", "HTTP/1.1 200 OK", "A: b\r\n"},
                                           SplitCase{"S\n\rA", "S", "A"}, SplitCase{"S\nA", "S", "A"},
                                           SplitCase{"S\rA", "S", "A"}, SplitCase{"S\n\nA", "S", "\nA"},
                                           SplitCase{"S\r\rA", "S", "\rA"}, SplitCase{"S\r", "S", ""},
                                           SplitCase{"no break", "no break", ""}, SplitCase{"", "", ""}));

}  // namespace http_headers_test
