/*
 * Searches texts with regular expressions and hands out the matches as slices of the searched
 * text. A pattern phrase compiles its text through PatternState and yields a value that points at
 * the compiled pattern, either one of the C library or one of Boost; the matching code branches on
 * which pointer is set. The match phrases convert the subject for the engine, search it, and turn
 * byte offsets in the converted text back into places in the subject through SubjectPlaces. First
 * has to run before Next, since it fills the state that Next reads. The relations keep no state
 * between calls and convert their text each time.
 */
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

regular_expression_match::regular_expression_match(substring const& whole,
                                                   std::vector<std::optional<substring>> groups)
    : substring(whole), m_groups(std::move(groups)) {}

namespace {

// --- Pattern phrases -------------------------------------------------------------------------

bool SameBytes(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  // The sizes are compared first because this form of std::equal reads as many units from b as a
  // has, and would run past the end of a shorter b.
  return a.SizeInUnits() == b.SizeInUnits() && std::equal(a.begin(), a.end(), b.begin());
}

// Keeps one compiled pattern with the text and options it was compiled from, so that evaluating
// the same phrase again with the same text skips the compile. The value handed out points at
// m_owner itself, so this object has to outlive it, and a later compile changes what an earlier
// value refers to.
template <typename Owner, typename Options>
class PatternState {
 public:
  // Compiles only when the text or options changed; a failed compile leaves the state as it was.
  template <typename Compile>
  regular_expression Use(inspector_string const& pattern, Options options, Compile compile) {
    // An empty stored text never counts as a hit, so an empty pattern is compiled on each use. The
    // iterators below pass their options as a template constant, so in practice it is a changed
    // text that causes a new compile.
    if (!m_compiled || m_pattern.Ref().SizeInUnits() == 0 || m_options != options ||
        !SameBytes(m_pattern.Ref(), pattern.Ref())) {
      // The compile comes before any member is touched, because it may throw. After the swap,
      // fresh holds the previous pattern and releases it at the end of this block.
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

// Yields one pattern compiled by the C library: First compiles or reuses it, and Next ends the
// iteration at once. The flags are part of the type, so a caseless phrase and a case-sensitive one
// cannot share a compiled pattern.
template <int Flags>
class native_regular_expression_iterator {
 public:
  regular_expression First(inspector_string const& pattern) { return m_state.Use(pattern, Flags, RegComp); }
  regular_expression Next(inspector_string const&) { throw NoSuchObject(); }

 private:
  PatternState<AutoRegex, int> m_state;
};

// The Boost counterpart: the same single-value iteration, but the value carries a Boost pointer,
// which sends matching down the other branch.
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

// Maps byte offsets of the converted subject to places in the subject: the character index and
// the byte offset in the subject's body, so that every match and part is a slice of that body
// cut without walking it from its start. A cursor follows the starts of successive matches,
// which never decrease; a part that lies before the cursor (a look-behind group) is counted
// from the subject's start.
class SubjectPlaces {
 public:
  struct Place {
    std::uint64_t character;
    std::uint64_t byte;
  };

  // The converted string is held by reference, so it must outlive this object and stay unchanged
  // while places are asked for. The two bases cover a subject that is itself a slice of a larger
  // body: places are reported relative to that body, not to the subject.
  SubjectPlaces(std::string const& converted, inspector_string const& subject)
      : m_converted(converted),
        m_held(subject),
        m_subject(m_held.Ref()),
        m_utf8(GetVKFEncodingName() == GetUTF8EncodingName()),
        m_sameBytes(m_utf8 && AsStringView(m_subject) == std::string_view(converted)),
        m_characterBase(subject.FirstCharacter()),
        m_byteBase(static_cast<std::uint64_t>(subject.BeginByte() - subject.Body().begin())) {}

  // Moves the cursor to the offset (at or after it) and answers the place there.
  Place Advance(std::size_t offset) {
    Cursor const moved = Walk(m_cursor, offset);
    m_cursor = moved;
    return PlaceOf(moved);
  }
  // The place of an offset, leaving the cursor.
  Place At(std::size_t offset) const {
    // Groups and match ends usually lie at or after the cursor and are counted from there. Walk
    // cannot go backwards, so an earlier offset starts again from an empty cursor.
    return PlaceOf(offset < m_cursor.converted ? Walk(Cursor{}, offset) : Walk(m_cursor, offset));
  }

 private:
  struct Cursor {
    std::size_t converted = 0;
    std::uint64_t subject = 0;
    std::uint64_t character = 0;
  };

  Place PlaceOf(Cursor const& cursor) const {
    return Place{m_characterBase + cursor.character, m_byteBase + cursor.subject};
  }

  // Moves forward from a known point by counting the characters in the converted bytes between the
  // two offsets, then finding how many subject bytes the same number of characters takes. With a
  // single-byte local encoding, offset 1 after "é" is 1 character but byte 2 of the UTF-8 subject.
  // The result is right only if both texts agree character for character. When the bytes are
  // identical the offset itself is the subject byte, and only the character count is needed.
  Cursor Walk(Cursor const& from, std::size_t to) const {
    if (to <= from.converted) return from;
    std::uint64_t const characters = Count(from.converted, to);
    std::uint64_t subject = to;
    if (!m_sameBytes) {
      UStringRef<UTF8> const rest(m_subject.begin() + from.subject, m_subject.end());
      subject = from.subject + CharBytePosition(rest, characters);
    }
    return Cursor{to, subject, from.character + characters};
  }

  std::uint64_t Count(std::size_t from, std::size_t to) const {
    auto const* const begin = reinterpret_cast<unsigned char const*>(m_converted.data());
    if (m_utf8) return CharLength(UStringRef<UTF8>(begin + from, begin + to));
    // In another encoding the bytes do not show directly where characters begin, so this stretch
    // is transcoded to UTF-8 just to be counted. Only the stretch since the starting cursor is
    // converted, not the whole text.
    UStringRef<IANANamedTextEncoding> const part(begin + from, begin + to, GetVKFNamedTextEncoding());
    AutoUString<UTF8> const text =
        Transcoder<UTF8, IANANamedTextEncoding>()(part, CharacterSet::SubstituteInvalidCharacters);
    return CharLength(text.Ref());
  }

  std::string const& m_converted;
  // Shares the subject's body, so the places stay valid whatever the caller does with its value.
  inspector_string m_held;
  // Refers into m_held, so m_held has to be declared before it: members are initialized in the
  // order of their declaration.
  UStringRef<UTF8> m_subject;
  bool m_utf8;
  // The converted text is the subject's own bytes, so offsets carry over unchanged.
  bool m_sameBytes;
  std::uint64_t m_characterBase;
  std::uint64_t m_byteBase;
  Cursor m_cursor;
};

// --- Matches -------------------------------------------------------------------------------------

class regular_expression_match_iterator {
 public:
  // Resets everything a previous iteration may have left. The conversion comes before the places
  // are built, because their constructor compares the converted text with the subject and keeps a
  // reference to it.
  regular_expression_match First(regular_expression const& pattern, Of, inspector_string const& subject) {
    m_converted = ConvertForMatching(subject.Ref());
    m_position = 0;
    m_first = true;
    m_places.emplace(m_converted, subject);
    return Next(pattern, Of{}, subject);
  }

  // Finds the next match at or after m_position. The offsets come from the text that First
  // converted, but the slices are cut from the body of the subject given here, so each call needs
  // the same subject as First.
  regular_expression_match Next(regular_expression const& pattern, Of, inspector_string const& subject) {
    std::size_t const length = m_converted.size();
    // The first search runs even on an empty subject, where a pattern such as "a*" still matches
    // once. Later searches stop when the position reaches the end.
    if (m_position >= length && !m_first) throw NoSuchObject();
    Check_For_Inspector_Interruption();
    bool const first = std::exchange(m_first, false);
    char const* const text = m_converted.c_str();
    std::vector<std::optional<substring>> groups;
    if (pattern.Native() != nullptr) {
      // The C library prepares the whole string it is given, from its start, on every call:
      // handing it only the rest keeps a run of matches linear. The character before the
      // position goes with it, as the word anchors (\<, \>, \b, \B) read it where the search
      // begins: without it a match could begin at a word's start inside a word. A search after
      // the first begins one byte after the last match's start, so that character begins at the
      // byte before the position. Nothing further back is visible to the pattern either way
      // (REG_NOTBOL stands for the text's start).
      std::size_t const before = m_position > 0 ? m_position - 1 : 0;
      char const* const rest = text + before;
      if (!RegExec(*pattern.Native(), rest, text + m_position, text + length, first ? 0 : REG_NOTBOL,
                   m_positions)) {
        throw NoSuchObject();
      }
      std::size_t const start = before + static_cast<std::size_t>(m_positions[0].rm_so);
      // The next search begins one byte after this match's start, not after its end, so matches
      // may overlap: "aa" in "aaa" is found at 0 and at 1, and the search from 2 finds nothing. It
      // also guarantees progress after an empty match.
      m_position = start + 1;
      // The cursor moves before anything is sliced, so that the groups and the end are counted
      // from this match's start and not from an older one.
      m_places->Advance(start);
      // The engine's offsets count from rest, not from the start of the text. With m_position 5,
      // rest begins at 4, and an rm_so of 3 means offset 7.
      auto const offset = [&](regoff_t at) { return rest - text + static_cast<std::size_t>(at); };
      for (std::size_t i = 1; i < m_positions.size(); ++i) {
        regmatch_t const& entry = m_positions[i];
        groups.emplace_back(entry.rm_so < 0 ? substring()
                                            : Slice(subject, offset(entry.rm_so), offset(entry.rm_eo)));
      }
      return regular_expression_match(Slice(subject, start, offset(m_positions[0].rm_eo)), std::move(groups));
    }
    // A default-constructed pattern carries neither pointer. The pattern phrases do not produce
    // one, so getting here is an internal error and not a failed match.
    if (pattern.Boost() == nullptr) throw InspectorInternalError(__FILE__, __LINE__);
    BoostMatchIterator found;
    if (!RegExecBoost(*pattern.Boost(), text + m_position, first ? 0 : 1, found)) throw NoSuchObject();
    // The record is a reference into the iterator, so found has to stay in scope until the last
    // slice is cut.
    auto const& record = *found;
    if (record.empty()) throw InspectorInternalError(__FILE__, __LINE__);
    auto const offset = [&](char const* at) { return static_cast<std::size_t>(at - text); };
    std::size_t const start = offset(record[0].first);
    m_position = start + 1;
    m_places->Advance(start);
    for (std::size_t i = 1; i < record.size(); ++i) {
      if (record[i].matched) {
        groups.emplace_back(Slice(subject, offset(record[i].first), offset(record[i].second)));
      } else {
        // Adding an empty entry keeps the numbering: group 3 stays at index 2 even when group 2
        // took no part.
        groups.emplace_back();
      }
    }
    return regular_expression_match(Slice(subject, start, offset(record[0].second)), std::move(groups));
  }

 private:
  // The slice of the subject's body that the converted bytes [from, to) stand for.
  substring Slice(inspector_string const& subject, std::size_t from, std::size_t to) const {
    // Example: a subject that begins at character 10 and byte 12 of its body, with a match at [3,
    // 5) in plain ASCII, gives characters 13 to 15 and bytes 15 to 17 of the body.
    SubjectPlaces::Place const begin = m_places->At(from);
    SubjectPlaces::Place const end = m_places->At(to);
    return substring(subject.Body(), begin.character, end.character, {begin.byte, end.byte});
  }

  std::string m_converted;
  std::size_t m_position = 0;
  bool m_first = true;
  std::vector<regmatch_t> m_positions;
  std::optional<SubjectPlaces> m_places;
};

// Runs the full match iterator for one step and then ends, so a first match has the same text and
// the same groups as the first of all matches.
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
  substring First(Of, regular_expression_match const& match) {
    m_next = 0;
    return Next(Of{}, match);
  }
  substring Next(Of, regular_expression_match const& match) {
    if (m_next >= match.Groups().size()) throw NoSuchObject();
    // A group that took no part still yields a value here, an empty substring, so the parts come
    // out in group order without gaps. The numbered phrase treats the same group differently.
    return match.Groups()[m_next++].value_or(substring());
  }

 private:
  std::size_t m_next = 0;
};

// Numbers start at 1, so part 1 is index 0; zero is refused before the subtraction could wrap
// around. A missing Boost group answers false, while a native group that took no part is stored as
// an empty substring and therefore succeeds with empty text.
bool MatchPart(InspectorResult<substring> result, unsigned long long n,
               regular_expression_match const& match) {
  if (n == 0 || n > match.Groups().size()) return false;
  std::optional<substring> const& part = match.Groups()[n - 1];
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

// Returns offsets and no pointers, so the result stays usable after the converted text is gone.
// StartsWith depends on this, as it passes a temporary.
FirstMatch FindFirst(std::string const& text, regular_expression const& pattern) {
  FirstMatch result;
  if (pattern.Native() != nullptr) {
    // The whole match alone: placing the groups is work nothing here reads.
    regmatch_t whole{0, static_cast<regoff_t>(text.size())};
    // With REG_STARTEND the entry is both input and output: it goes in with the range to search
    // and comes back with the match. The range, not a terminating zero byte, therefore sets where
    // the text ends.
    result.found = RegExec(*pattern.Native(), text.c_str(), REG_STARTEND, 1, &whole);
    if (result.found) {
      result.start = static_cast<std::size_t>(whole.rm_so);
      result.end = static_cast<std::size_t>(whole.rm_eo);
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
  // A yes or no is all that is needed, so the native branch asks for no positions.
  if (pattern.Native() != nullptr) {
    char const* const begin = converted.c_str();
    return RegExec(*pattern.Native(), begin, begin, begin + converted.size(), 0);
  }
  return FindFirst(converted, pattern).found;
}

bool StartsWith(inspector_string const& text, regular_expression const& pattern) {
  FirstMatch const match = FindFirst(ConvertForMatching(text.Ref()), pattern);
  // The engines report the leftmost match, so if one can begin at 0, it is the one found.
  return match.found && match.start == 0;
}

// Longer alternatives are not tried once a match is found. The Perl pattern "a|ab" on "ab" takes
// its first alternative, ends at 1 instead of 2, and the answer is false; under POSIX rules the
// longest match wins and the answer is true.
bool operator==(inspector_string const& text, regular_expression const& pattern) {
  std::string const converted = ConvertForMatching(text.Ref());
  FirstMatch const match = FindFirst(converted, pattern);
  return match.found && match.start == 0 && match.end == converted.size();
}

bool operator==(regular_expression const& pattern, inspector_string const& text) { return text == pattern; }

// The leftmost match may end early while a later one reaches the end, so one search is not enough.
// For "ab" in "abab", the search from 0 finds [0, 2), and the search from 1 finds [2, 4), which
// ends the text.
bool EndsWith(inspector_string const& text, regular_expression const& pattern) {
  std::string const converted = ConvertForMatching(text.Ref());
  char const* const begin = converted.c_str();
  char const* const end = begin + converted.size();
  if (pattern.Native() != nullptr) {
    // One search per byte of a subject from site content: each may ask the host to stop.
    for (char const* p = begin;; ++p) {
      Check_For_Inspector_Interruption();
      regmatch_t whole{static_cast<regoff_t>(p - begin), static_cast<regoff_t>(end - begin)};
      int const eflags = (p > begin ? REG_NOTBOL : 0) | REG_STARTEND;
      if (!RegExec(*pattern.Native(), begin, eflags, 1, &whole)) return false;
      if (begin + whole.rm_eo == end) return true;
      // The end itself is tried as a start too, which lets an empty match there count, and the
      // loop stops before p could pass it.
      if (p == end) return false;
    }
  }
  if (pattern.Boost() == nullptr) throw InspectorInternalError(__FILE__, __LINE__);
  BoostMatchIterator found;
  RegExecBoost(*pattern.Boost(), begin, 0, found);
  bool endsAtEnd = false;
  MatchingLocale const locale;
  // Each step of the iterator runs the matcher again, outside RegExecBoost, so a failure thrown
  // there has to be handled by this wrapper.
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

// The phrases without "posix" or "perl" in their name use the C library with extended syntax; the
// others use Boost. The same text may therefore behave differently between "regex" and "posix
// regex".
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
DerivedType<regular_expression_match, substring, NotFingerprintable> const regularExpressionMatchType;

// Defines one constant per phrase and binds both iterator steps to it. An iterator type with a
// comma in its template arguments would be split into two macro arguments, so the types used here
// take a single one.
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
// This phrase and the next share their names: the first walks through all parts of a match, the
// second picks one by its number through MatchPart.
IteratedPropertyOfObject<regular_expression_match_part_iterator, substring, regular_expression_match> const
    partsPhrase("parenthesized part", "parenthesized parts", &regular_expression_match_part_iterator::First,
                &regular_expression_match_part_iterator::Next, DependsOnlyOnParameters);
NumberedProperty<regular_expression_match, substring> const numberedPartPhrase("parenthesized part",
                                                                               "parenthesized parts",
                                                                               MatchPart,
                                                                               DependsOnlyOnParameters);
RelationContains<inspector_string, regular_expression> const containsPattern(DependsOnlyOnParameters);
// Equality is registered once for each operand order, and the operator with the pattern on the
// left hands over to the one with the text on the left.
RelationEqual<inspector_string, regular_expression> const equalsPattern(DependsOnlyOnParameters);
RelationEqual<regular_expression, inspector_string> const patternEquals(DependsOnlyOnParameters);
RelationStartsWith<inspector_string, regular_expression> const startsWithPattern(DependsOnlyOnParameters);
RelationEndsWith<inspector_string, regular_expression> const endsWithPattern(DependsOnlyOnParameters);

}  // namespace
