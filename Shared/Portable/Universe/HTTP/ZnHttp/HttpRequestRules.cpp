/*
 * Holds the grammar rules from which a request head is parsed, from character tables up to a whole
 * request line or header field. Each rule takes a cursor and an end, and moves the cursor only
 * when it succeeds. A failure tells incomplete, where more bytes may help, from an error that is
 * final. The composite rules work on a cursor of their own, so a line cut short is parsed again
 * from its start once more bytes are there.
 */
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"

#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"

#include <cstring>
#include <string_view>

#include <boost/system/system_error.hpp>

namespace zn {

namespace {

// Both ends of a range are included. The counter is wider than a byte, so a range could end at 255
// without the loop running forever.
constexpr CharacterTable MakeTable(std::initializer_list<std::array<unsigned, 2>> ranges) {
  CharacterTable table{};
  for (auto const& range : ranges) {
    for (unsigned c = range[0]; c <= range[1]; ++c) table[c] = true;
  }
  return table;
}

constexpr bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// The length is compared first, so memcmp never reads past the end. The cursor must not lie beyond
// the end: the negative difference would turn into a huge unsigned one.
bool StartsWith(ParsedBytes cursor, ParsedBytes end, std::string_view word) {
  return std::uint64_t(end - cursor) >= word.size() && std::memcmp(cursor, word.data(), word.size()) == 0;
}

}  // namespace

namespace {
// Both the token table and tokenLower are built from these ranges, so the two agree on which bytes
// belong to a name.
constexpr std::array<std::array<unsigned, 2>, 9> kTokenRanges{{{0x21, 0x21},
                                                               {0x23, 0x27},
                                                               {0x2A, 0x2B},
                                                               {0x2D, 0x2E},
                                                               {0x30, 0x39},
                                                               {0x41, 0x5A},
                                                               {0x5E, 0x7A},
                                                               {0x7C, 0x7C},
                                                               {0x7E, 0x7E}}};
constexpr CharacterTable MakeTokenTable() {
  CharacterTable table{};
  for (auto const& range : kTokenRanges) {
    for (unsigned c = range[0]; c <= range[1]; ++c) table[c] = true;
  }
  return table;
}
}  // namespace

CharacterTable const token = MakeTokenTable();

// Space is left out, which is what ends the target in a request line.
CharacterTable const targetchars = MakeTable({{0x21, 0x21},
                                              {0x23, 0x3B},
                                              {0x3D, 0x3D},
                                              {0x3F, 0x5B},
                                              {0x5D, 0x5D},
                                              {0x5F, 0x5F},
                                              {0x61, 0x7A},
                                              {0x7E, 0x7E}});

// Unlike valueRun this leaves out space and tab: it tests the first byte of a value, valueRun the
// bytes after it.
CharacterTable const vchar = MakeTable({{0x21, 0xFE}});

namespace {
// The bytes a value runs over: value characters, space and horizontal tab.
CharacterTable const valueRun = MakeTable({{0x09, 0x09}, {0x20, 0xFE}});

// For each token byte its lower-case form (never 0), for every other byte 0: the name rule
// tests the byte and feeds the hash from one look-up.
constexpr std::array<unsigned char, 256> MakeTokenLower() {
  std::array<unsigned char, 256> table{};
  for (auto const& range : kTokenRanges) {
    for (unsigned c = range[0]; c <= range[1]; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return table;
}
constexpr std::array<unsigned char, 256> tokenLower = MakeTokenLower();

// Moves p past the eight-byte words of which every byte lies in 0x20 to 0xFE (each a byte a
// value runs over); stops before the first word holding another byte, and short of the end.
ParsedBytes SkipPlainValueWords(ParsedBytes p, ParsedBytes end) {
  // Multiplying by this repeats a byte value in all eight bytes of a word; kHighs picks the top
  // bit of each. The subtraction may borrow into a neighbouring byte, which is harmless as only
  // the presence of a hit counts, not its place. Byte order does not matter for the same reason.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // Some byte below 0x20, and some byte 0xFF (a zero byte of the complement): both tests are
    // exact about whether such a byte is there.
    std::uint64_t const below = (word - kOnes * 0x20) & ~word & kHighs;
    std::uint64_t const inverse = ~word;
    std::uint64_t const full = (inverse - kOnes) & ~inverse & kHighs;
    // A tab (0x09) stops the loop too: 0x09 - 0x20 leaves the top bit set. It is still allowed in
    // a value, so the caller goes on byte by byte from here. A byte such as 0x80 is not caught,
    // because ~word clears its top bit.
    if ((below | full) != 0) break;
    p += 8;
  }
  return p;
}
}  // namespace

namespace {
// Indexed by the numeric value of HTTPMethod, so the order here must follow the enumeration.
constexpr std::string_view kWords[kHTTPMethodCount] = {"GET", "POST", "PUT", "DELETE", "HEAD", "CONNECT", "TRACE", "OPTIONS"};
}  // namespace

}  // namespace zn

// The remainder keeps the index inside the table: a value equal to kHTTPMethodCount gives "GET".
std::string_view HTTPMethodWord(HTTPMethod method) { return zn::kWords[static_cast<unsigned>(method) % kHTTPMethodCount]; }

namespace zn {

RuleResult<HTTPMethod> HttpMethodParser::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  // The longest word is seven bytes: with fewer the rule cannot tell "GET" from a longer word
  // that only starts alike, so it waits for them.
  if (end - cursor < 7) return RuleFailure<HTTPMethod>(HttpRequestParseError::incomplete);
  // No word is the start of another, so the order of the tests does not matter. The match is
  // case-sensitive and does not look at the byte after the word; the space rule in RequestLineRule
  // does.
  for (unsigned i = 0; i < kHTTPMethodCount; ++i) {
    if (StartsWith(cursor, end, kWords[i])) {
      cursor += kWords[i].size();
      return {HttpRequestParseError::ok, static_cast<HTTPMethod>(i)};
    }
  }
  return RuleFailure<HTTPMethod>(HttpRequestParseError::unsupported);
}

RuleResult<ConstData> TargetRule::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  if (cursor >= end) return RuleFailure<ConstData>(HttpRequestParseError::incomplete);
  ParsedBytes p = cursor;
  while (p < end && targetchars[*p]) ++p;
  // A target that reaches the end of the bytes is returned as ok although more of it may follow.
  // RequestLineRule keeps its own cursor in place until the whole line is parsed, so a later call
  // reads the target again in full.
  ConstData const target(cursor, p);
  cursor = p;
  return {HttpRequestParseError::ok, target};
}

RuleResult<HttpVersion> HttpVersionParser::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  // The version is eight bytes, but one more must be there before it is read: a bare "HTTP/1.1" is
  // still incomplete.
  if (end - cursor < 9) return RuleFailure<HttpVersion>(HttpRequestParseError::incomplete);
  if (!StartsWith(cursor, end, "HTTP/1.")) return RuleFailure<HttpVersion>(HttpRequestParseError::syntax);
  HttpVersion version = 0;
  if (cursor[7] == '1') {
    // Neither result is 0, which HttpRequestParse takes to mean that no request line has been
    // parsed yet.
    version = 11;
  } else if (cursor[7] == '0') {
    version = 10;
  } else {
    return RuleFailure<HttpVersion>(HttpRequestParseError::unsupported);
  }
  cursor += 8;
  return {HttpRequestParseError::ok, version};
}

RuleResult<Nothing> CrLfRuleParser::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  if (end - cursor < 2) return RuleFailure<Nothing>(HttpRequestParseError::incomplete);
  if (cursor[0] != '\r' || cursor[1] != '\n') return RuleFailure<Nothing>(HttpRequestParseError::syntax);
  cursor += 2;
  return {};
}

RuleResult<HashedName> HeaderFieldNameParser::ParseHashed(ParsedBytes& cursor, ParsedBytes end) const {
  ParsedBytes p = cursor;
  std::uint64_t hash = 0;
  while (p < end) {
    unsigned char const lower = tokenLower[*p];
    if (lower == 0) break;
    // The hash runs over lower-case bytes, so "Host" and "HOST" give the same one. It travels with
    // the field to AddUnchecked, which spares a second pass over the name.
    hash = HTTPHeaders::HTTPFieldHasher::StepLower(hash, lower);
    ++p;
  }
  // Must come before the next test: with no bytes at all both conditions hold, and the answer has
  // to be incomplete. Syntax is left for a first byte that cannot be in a name.
  if (p == end) return RuleFailure<HashedName>(HttpRequestParseError::incomplete);
  if (p == cursor) return RuleFailure<HashedName>(HttpRequestParseError::syntax);
  HashedName const name{ConstData(cursor, p), hash};
  cursor = p;
  return {HttpRequestParseError::ok, name};
}

RuleResult<ConstData> HeaderFieldNameParser::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  auto const hashed = ParseHashed(cursor, end);
  return {hashed.error, hashed.value.name};
}

RuleResult<ConstData> HeaderFieldValueParser::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  if (cursor >= end) return RuleFailure<ConstData>(HttpRequestParseError::incomplete);
  ParsedBytes p = cursor;
  // An empty value starts at its line break and skips this block. Any other byte outside the table
  // ends up at the line break rule, which refuses it.
  if (vchar[*p]) {
    p = SkipPlainValueWords(p, end);
    while (p < end && valueRun[*p]) ++p;
    if (p == end) return RuleFailure<ConstData>(HttpRequestParseError::incomplete);
  }
  // Trailing blanks are not part of the value: "abc \t" before the line break gives "abc".
  ParsedBytes last = p;
  while (last > cursor && IsBlank(last[-1])) --last;
  ParsedBytes afterBreak = p;
  if (auto const broken = crlf.Parse(afterBreak, end); !broken) return RuleFailure<ConstData>(broken.error);
  ConstData const value(cursor, last);
  // Moves past the line break as well, so the next field or the final empty line starts at the
  // cursor.
  cursor = afterBreak;
  return {HttpRequestParseError::ok, value};
}

RuleResult<HeaderField> HeaderFieldParser::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  ParsedBytes p = cursor;
  auto const name = fieldname.ParseHashed(p, end);
  if (!name) return RuleFailure<HeaderField>(name.error);
  // The name ends at its first non-token byte, so a blank between name and colon fails here.
  // Blanks after the colon are skipped below; if they reach the end, the value rule answers
  // incomplete.
  if (auto const delimited = colon.Parse(p, end); !delimited) return RuleFailure<HeaderField>(delimited.error);
  while (p < end && IsBlank(*p)) ++p;
  auto const value = fieldvalue.Parse(p, end);
  if (!value) return RuleFailure<HeaderField>(value.error);
  cursor = p;
  return {HttpRequestParseError::ok, HeaderField{name.value.name, value.value, name.value.hash}};
}

RuleResult<RequestLine> RequestLineRule::Parse(ParsedBytes& cursor, ParsedBytes end) const {
  ParsedBytes p = cursor;
  auto const method = methodParser.Parse(p, end);
  if (!method) return RuleFailure<RequestLine>(method.error);
  if (auto const space = sp.Parse(p, end); !space) return RuleFailure<RequestLine>(space.error);
  auto const target = targetrule.Parse(p, end);
  if (!target) return RuleFailure<RequestLine>(target.error);
  if (auto const space = sp.Parse(p, end); !space) return RuleFailure<RequestLine>(space.error);
  auto const version = httpversionparser.Parse(p, end);
  if (!version) return RuleFailure<RequestLine>(version.error);
  if (auto const broken = crlf.Parse(p, end); !broken) return RuleFailure<RequestLine>(broken.error);
  // Only here does the caller's cursor move. "GET /a HTTP/1.1" with its line break gives GET, "/a"
  // and 11, and moves it 17 bytes.
  cursor = p;
  return {HttpRequestParseError::ok, RequestLine{method.value, target.value, version.value}};
}

// Carries the error as an error_code inside the exception. It throws for whatever value it is
// given, ok included.
void ThrowHttpRequestParseError(HttpRequestParseError error) {
  throw boost::system::system_error(make_error_code(error));
}

}  // namespace zn
