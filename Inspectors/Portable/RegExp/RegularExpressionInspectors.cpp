#include "Inspectors/Portable/RegExp/RegularExpressionInspectors.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/RegExp/RegexEngines.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"
#include "Strings/Transcoder.h"

char const* regular_expression::TypeName() { return "regular expression"; }
char const* regular_expression_match::TypeName() { return "regular expression match"; }

regular_expression_match::regular_expression_match(inspector_string const& whole,
                                                   std::vector<std::optional<inspector_string>> groups)
    : inspector_string(whole), m_groups(std::move(groups)) {}

namespace {

// --- Pattern phrases -------------------------------------------------------------------------

bool SameBytes(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return a.SizeInUnits() == b.SizeInUnits() && std::equal(a.begin(), a.end(), b.begin());
}

template <typename Owner, typename Options>
class PatternState {
 public:
  // Compiles only when the text or options changed; a failed compile leaves the state as it was.
  template <typename Compile>
  regular_expression Use(inspector_string const& pattern, Options options, Compile compile) {
    if (!m_compiled || m_pattern.Ref().SizeInUnits() == 0 || m_options != options ||
        !SameBytes(m_pattern.Ref(), pattern.Ref())) {
      Owner fresh = compile(pattern.Ref(), options);
      std::swap(m_owner, fresh);
      m_pattern = CopiedUString<UTF8>(pattern.Ref());
      m_options = options;
      m_compiled = true;
    }
    return regular_expression(m_owner);
  }

 private:
  Owner m_owner;
  CopiedUString<UTF8> m_pattern;
  Options m_options{};
  bool m_compiled = false;
};

template <int Flags>
class native_regular_expression_iterator {
 public:
  regular_expression First(inspector_string const& pattern) { return m_state.Use(pattern, Flags, RegComp); }
  regular_expression Next(inspector_string const&) { throw NoSuchObject(); }

 private:
  PatternState<AutoRegex, int> m_state;
};

template <unsigned Options>
class regular_expression_iterator {
 public:
  regular_expression First(inspector_string const& pattern) {
    return m_state.Use(pattern, Options, RegCompBoost);
  }
  regular_expression Next(inspector_string const&) { throw NoSuchObject(); }

 private:
  PatternState<AutoRegexBoost, unsigned> m_state;
};

// --- Positions ---------------------------------------------------------------------------------

// Maps byte offsets of the converted subject to character positions of the subject, for
// offsets that do not decrease between calls of Advance (the starts of successive matches).
class CharacterPositions {
 public:
  explicit CharacterPositions(std::string const& converted)
      : m_converted(converted), m_utf8(GetVKFEncodingName() == GetUTF8EncodingName()) {}

  // Moves the cursor to the offset and answers its character position.
  std::uint64_t Advance(std::size_t offset) {
    m_character += Count(m_byte, offset);
    m_byte = offset;
    return m_character;
  }
  // The character position of an offset at or after the cursor, leaving the cursor.
  std::uint64_t At(std::size_t offset) const { return m_character + Count(m_byte, offset); }

 private:
  std::uint64_t Count(std::size_t from, std::size_t to) const {
    if (to <= from) return 0;
    auto const* const begin = reinterpret_cast<unsigned char const*>(m_converted.data());
    if (m_utf8) return CharLength(UStringRef<UTF8>(begin + from, begin + to));
    UStringRef<IANANamedTextEncoding> const part(begin + from, begin + to, GetVKFNamedTextEncoding());
    AutoUString<UTF8> const text =
        Transcoder<UTF8, IANANamedTextEncoding>()(part, CharacterSet::SubstituteInvalidCharacters);
    return CharLength(text.Ref());
  }

  std::string const& m_converted;
  bool m_utf8;
  std::size_t m_byte = 0;
  std::uint64_t m_character = 0;
};

inspector_string CopiedText(char const* begin, char const* end) {
  std::string const bytes(begin, end);
  std::string utf8 = bytes;
  if (!(GetVKFEncodingName() == GetUTF8EncodingName()) && !bytes.empty()) {
    auto const* const b = reinterpret_cast<unsigned char const*>(bytes.data());
    UStringRef<IANANamedTextEncoding> const part(b, b + bytes.size(), GetVKFNamedTextEncoding());
    AutoUString<UTF8> const text =
        Transcoder<UTF8, IANANamedTextEncoding>()(part, CharacterSet::SubstituteInvalidCharacters);
    utf8.assign(reinterpret_cast<char const*>(text.Ref().begin()), text.Ref().SizeInUnits());
  }
  auto const* const b = reinterpret_cast<unsigned char const*>(utf8.data());
  return inspector_string(UStringRef<UTF8>(b, b + utf8.size()));
}

// --- Matches -------------------------------------------------------------------------------------

class regular_expression_match_iterator {
 public:
  regular_expression_match First(regular_expression const& pattern, Of, inspector_string const& subject) {
    m_converted = ConvertForMatching(subject.Ref());
    m_position = 0;
    m_first = true;
    m_characters.emplace(m_converted);
    return Next(pattern, Of{}, subject);
  }

  regular_expression_match Next(regular_expression const& pattern, Of, inspector_string const& subject) {
    std::size_t const length = m_converted.size();
    if (m_position >= length && !m_first) throw NoSuchObject();
    Check_For_Inspector_Interruption();
    bool const first = std::exchange(m_first, false);
    char const* const text = m_converted.c_str();
    if (pattern.Native() != nullptr) {
      // The C library prepares the whole string it is given, from its start, on every call:
      // handing it only the rest keeps a run of matches linear. The text before the position is
      // not visible to the pattern either way (REG_NOTBOL stands for it).
      char const* const rest = text + m_position;
      if (!RegExec(*pattern.Native(), rest, rest, text + length, first ? 0 : REG_NOTBOL, m_positions)) {
        throw NoSuchObject();
      }
      for (regmatch_t& entry : m_positions) {
        if (entry.rm_so < 0) continue;
        entry.rm_so += static_cast<regoff_t>(m_position);
        entry.rm_eo += static_cast<regoff_t>(m_position);
      }
      m_position = static_cast<std::size_t>(m_positions[0].rm_so) + 1;
      return NativeMatch(subject);
    }
    if (pattern.Boost() == nullptr) throw InspectorInternalError(__FILE__, __LINE__);
    BoostMatchIterator found;
    if (!RegExecBoost(*pattern.Boost(), text + m_position, first ? 0 : 1, found)) throw NoSuchObject();
    auto const& record = *found;
    if (record.empty()) throw InspectorInternalError(__FILE__, __LINE__);
    m_position += static_cast<std::size_t>(record[0].first - (text + m_position)) + 1;
    std::vector<std::optional<inspector_string>> groups;
    for (std::size_t i = 1; i < record.size(); ++i) {
      if (record[i].matched) {
        groups.emplace_back(CopiedText(record[i].first, record[i].second));
      } else {
        groups.emplace_back();
      }
    }
    return regular_expression_match(CopiedText(record[0].first, record[0].second), std::move(groups));
  }

 private:
  // Slices of the subject's body at character positions, so that the text around a match is
  // the subject's own.
  regular_expression_match NativeMatch(inspector_string const& subject) {
    std::uint64_t const base = subject.FirstCharacter();
    auto const slice = [&](regmatch_t const& entry) {
      if (entry.rm_so < 0) return inspector_string();
      std::uint64_t const start = m_characters->At(static_cast<std::size_t>(entry.rm_so));
      std::uint64_t const end = m_characters->At(static_cast<std::size_t>(entry.rm_eo));
      return inspector_string(subject.Body(), base + start, base + end);
    };
    m_characters->Advance(static_cast<std::size_t>(m_positions[0].rm_so));
    std::vector<std::optional<inspector_string>> groups;
    for (std::size_t i = 1; i < m_positions.size(); ++i) groups.emplace_back(slice(m_positions[i]));
    return regular_expression_match(slice(m_positions[0]), std::move(groups));
  }

  std::string m_converted;
  std::size_t m_position = 0;
  bool m_first = true;
  std::vector<regmatch_t> m_positions;
  std::optional<CharacterPositions> m_characters;
};

class first_match_iterator {
 public:
  regular_expression_match First(regular_expression const& pattern, Of, inspector_string const& subject) {
    return m_matches.First(pattern, Of{}, subject);
  }
  regular_expression_match Next(regular_expression const&, Of, inspector_string const&) {
    throw NoSuchObject();
  }

 private:
  regular_expression_match_iterator m_matches;
};

class regular_expression_match_part_iterator {
 public:
  inspector_string First(Of, regular_expression_match const& match) {
    m_next = 0;
    return Next(Of{}, match);
  }
  inspector_string Next(Of, regular_expression_match const& match) {
    if (m_next >= match.Groups().size()) throw NoSuchObject();
    return match.Groups()[m_next++].value_or(inspector_string());
  }

 private:
  std::size_t m_next = 0;
};

bool MatchPart(InspectorResult<inspector_string> result, unsigned long long n,
               regular_expression_match const& match) {
  if (n == 0 || n > match.Groups().size()) return false;
  std::optional<inspector_string> const& part = match.Groups()[n - 1];
  if (!part) return false;
  result.Construct(*part);
  return true;
}

// --- Relations -----------------------------------------------------------------------------------

struct FirstMatch {
  bool found = false;
  std::size_t start = 0;
  std::size_t end = 0;
};

FirstMatch FindFirst(std::string const& text, regular_expression const& pattern) {
  FirstMatch result;
  if (pattern.Native() != nullptr) {
    std::vector<regmatch_t> positions;
    result.found =
        RegExec(*pattern.Native(), text.c_str(), text.c_str(), text.c_str() + text.size(), 0, positions);
    if (result.found) {
      result.start = static_cast<std::size_t>(positions[0].rm_so);
      result.end = static_cast<std::size_t>(positions[0].rm_eo);
    }
    return result;
  }
  if (pattern.Boost() == nullptr) throw InspectorInternalError(__FILE__, __LINE__);
  BoostMatchIterator found;
  result.found = RegExecBoost(*pattern.Boost(), text.c_str(), 0, found);
  if (result.found) {
    result.start = static_cast<std::size_t>((*found)[0].first - text.c_str());
    result.end = static_cast<std::size_t>((*found)[0].second - text.c_str());
  }
  return result;
}

}  // namespace

bool Contains(inspector_string const& text, regular_expression const& pattern) {
  std::string const converted = ConvertForMatching(text.Ref());
  if (pattern.Native() != nullptr) {
    char const* const begin = converted.c_str();
    return RegExec(*pattern.Native(), begin, begin, begin + converted.size(), 0);
  }
  return FindFirst(converted, pattern).found;
}

bool StartsWith(inspector_string const& text, regular_expression const& pattern) {
  FirstMatch const match = FindFirst(ConvertForMatching(text.Ref()), pattern);
  return match.found && match.start == 0;
}

bool operator==(inspector_string const& text, regular_expression const& pattern) {
  std::string const converted = ConvertForMatching(text.Ref());
  FirstMatch const match = FindFirst(converted, pattern);
  return match.found && match.start == 0 && match.end == converted.size();
}

bool operator==(regular_expression const& pattern, inspector_string const& text) { return text == pattern; }

bool EndsWith(inspector_string const& text, regular_expression const& pattern) {
  std::string const converted = ConvertForMatching(text.Ref());
  char const* const begin = converted.c_str();
  char const* const end = begin + converted.size();
  if (pattern.Native() != nullptr) {
    std::vector<regmatch_t> positions;
    // One search per byte of a subject from site content: each may ask the host to stop.
    for (char const* p = begin;; ++p) {
      Check_For_Inspector_Interruption();
      if (!RegExec(*pattern.Native(), begin, p, end, p > begin ? REG_NOTBOL : 0, positions)) return false;
      if (begin + positions[0].rm_eo == end) return true;
      if (p == end) return false;
    }
  }
  if (pattern.Boost() == nullptr) throw InspectorInternalError(__FILE__, __LINE__);
  BoostMatchIterator found;
  RegExecBoost(*pattern.Boost(), begin, 0, found);
  bool endsAtEnd = false;
  MatchingLocale const locale;
  WithBoostFailures<RegExecBoost_Failed>([&] {
    for (; found != BoostMatchIterator(); ++found) {
      Check_For_Inspector_Interruption();
      if ((*found)[0].second == end) {
        endsAtEnd = true;
        return;
      }
    }
  });
  return endsAtEnd;
}

namespace {

using boost::regex_constants::extended;
using boost::regex_constants::icase;
using boost::regex_constants::perl;

constexpr int nativeFlags = REG_EXTENDED;
constexpr int nativeCaseless = REG_EXTENDED | REG_ICASE;
constexpr unsigned posixFlags = extended;
constexpr unsigned posixCaseless = extended | icase;
constexpr unsigned perlFlags = perl;
constexpr unsigned perlCaseless = perl | icase;

template <typename It>
using PatternPhrase = IteratedPropertyByIndexOfWorld<It, regular_expression, inspector_string>;
template <typename It>
using MatchPhrase =
    IteratedPropertyByIndexOfObject<It, regular_expression_match, regular_expression, inspector_string>;

// Registered in this order; unregistered in reverse at exit.
Type<regular_expression, NotFingerprintable> const regularExpressionType;
DerivedType<regular_expression_match, inspector_string, NotFingerprintable> const regularExpressionMatchType;

#define ZLN_PATTERN_PHRASE(name, singular, plural, It) \
  PatternPhrase<It> const name(singular, plural, &It::First, &It::Next, DependsOnlyOnParameters);
ZLN_PATTERN_PHRASE(regexPhrase, "regex", "regexes", native_regular_expression_iterator<nativeFlags>)
ZLN_PATTERN_PHRASE(regularExpressionPhrase, "regular expression", "regular expressions",
                   native_regular_expression_iterator<nativeFlags>)
ZLN_PATTERN_PHRASE(caselessRegexPhrase, "case insensitive regex", "case insensitive regexes",
                   native_regular_expression_iterator<nativeCaseless>)
ZLN_PATTERN_PHRASE(caselessRegularExpressionPhrase, "case insensitive regular expression",
                   "case insensitive regular expressions", native_regular_expression_iterator<nativeCaseless>)
ZLN_PATTERN_PHRASE(posixRegexPhrase, "posix regex", "posix regexes", regular_expression_iterator<posixFlags>)
ZLN_PATTERN_PHRASE(posixRegularExpressionPhrase, "posix regular expression", "posix regular expressions",
                   regular_expression_iterator<posixFlags>)
ZLN_PATTERN_PHRASE(posixCaselessRegexPhrase, "posix case insensitive regex", "posix case insensitive regexes",
                   regular_expression_iterator<posixCaseless>)
ZLN_PATTERN_PHRASE(posixCaselessRegularExpressionPhrase, "posix case insensitive regular expression",
                   "posix case insensitive regular expressions", regular_expression_iterator<posixCaseless>)
ZLN_PATTERN_PHRASE(perlRegexPhrase, "perl regex", "perl regexes", regular_expression_iterator<perlFlags>)
ZLN_PATTERN_PHRASE(perlRegularExpressionPhrase, "perl regular expression", "perl regular expressions",
                   regular_expression_iterator<perlFlags>)
ZLN_PATTERN_PHRASE(perlCaselessRegexPhrase, "case insensitive perl regex", "case insensitive perl regexes",
                   regular_expression_iterator<perlCaseless>)
ZLN_PATTERN_PHRASE(perlCaselessRegularExpressionPhrase, "case insensitive perl regular expression",
                   "case insensitive perl regular expressions", regular_expression_iterator<perlCaseless>)
#undef ZLN_PATTERN_PHRASE

MatchPhrase<regular_expression_match_iterator> const matchPhrase("match", "matches",
                                                                 &regular_expression_match_iterator::First,
                                                                 &regular_expression_match_iterator::Next,
                                                                 DependsOnlyOnParameters);
MatchPhrase<first_match_iterator> const firstMatchPhrase("first match", "first matches",
                                                         &first_match_iterator::First,
                                                         &first_match_iterator::Next,
                                                         DependsOnlyOnParameters);
IteratedPropertyOfObject<regular_expression_match_part_iterator, inspector_string,
                         regular_expression_match> const
    partsPhrase("parenthesized part", "parenthesized parts", &regular_expression_match_part_iterator::First,
                &regular_expression_match_part_iterator::Next, DependsOnlyOnParameters);
NumberedProperty<regular_expression_match, inspector_string> const numberedPartPhrase(
    "parenthesized part", "parenthesized parts", MatchPart, DependsOnlyOnParameters);
RelationContains<inspector_string, regular_expression> const containsPattern(DependsOnlyOnParameters);
RelationEqual<inspector_string, regular_expression> const equalsPattern(DependsOnlyOnParameters);
RelationEqual<regular_expression, inspector_string> const patternEquals(DependsOnlyOnParameters);
RelationStartsWith<inspector_string, regular_expression> const startsWithPattern(DependsOnlyOnParameters);
RelationEndsWith<inspector_string, regular_expression> const endsWithPattern(DependsOnlyOnParameters);

}  // namespace
