/*
 * Compiles patterns and searches text with two engines, the C library's and Boost's, and turns
 * their error codes into exceptions with shared wording. Pattern text passes through
 * ConvertForMatching and is then compiled under a MatchingLocale, so bytes and character classes
 * agree with the content-file encoding. RegComp also measures the pattern first and records in the
 * AutoRegex two findings that RegExec later reads to choose between a direct and a contained
 * search. The range overloads of RegExec pass their bounds in through the same positions array
 * that brings the match back.
 */
#include "Inspectors/Portable/RegExp/RegexEngines.h"

#include <array>
#include <cstring>
#include <utility>

#include "Inspectors/Portable/RegExp/ContainedSearch.h"
#include "Inspectors/Portable/RegExp/NativePatternBounds.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/Transcoder.h"

namespace {

std::string Message(int code) { return std::string("Regex Error - ") + RegexErrorText(code); }

}  // namespace

// Maps both engines' codes to fixed wording, so the same mistake reads the same whichever engine
// reported it.
char const* RegexErrorText(int code) {
  // The C library's codes and Boost's error types share one numbering; both are listed so that
  // a difference between them would fail to compile rather than give a wrong text.
  static_assert(int{REG_BADPAT} == int{boost::regex_constants::error_bad_pattern});
  static_assert(int{REG_EPAREN} == int{boost::regex_constants::error_paren});
  static_assert(int{REG_ESIZE} == int{boost::regex_constants::error_size});
  switch (code) {
    case boost::regex_constants::error_bad_pattern:
      return "Invalid pattern.";
    case boost::regex_constants::error_collate:
      return "Undefined collating element.";
    case boost::regex_constants::error_ctype:
      return "Invalid character class name.";
    case boost::regex_constants::error_escape:
      return "Trailing backslash.";
    case boost::regex_constants::error_backref:
      return "Invalid back reference.";
    case boost::regex_constants::error_brack:
      return "Unmatched left bracket.";
    case boost::regex_constants::error_paren:
      return "Parenthesis imbalance.";
    case boost::regex_constants::error_brace:
      return "Unmatched {.";
    case boost::regex_constants::error_badbrace:
      return "Invalid contents of { }.";
    case boost::regex_constants::error_range:
      return "Invalid range end.";
    case boost::regex_constants::error_space:
      return "Ran out of memory.";
    case boost::regex_constants::error_badrepeat:
      return "No preceding re for repetition op.";
    case boost::regex_constants::error_end:
      return "Unexpected end of expression.";
    case boost::regex_constants::error_size:
      return "Expression too big.";
    case boost::regex_constants::error_empty:
      return "Empty expression.";
    // RegComp throws this code too, for patterns it refuses before regcomp sees them.
    case boost::regex_constants::error_complexity:
      return "Complexity too high.";
    case boost::regex_constants::error_stack:
      return "Out of stack space.";
    // Codes without a case end here, such as the error_unknown that WithBoostFailures substitutes
    // for unexpected exceptions.
    default:
      return "Unknown error.";
  }
}

Regex_Failed::Regex_Failed(int code) : ExceptionPL(Message(code)), m_code(code) {}
RegexBoost_Failed::RegexBoost_Failed(int code) : ExceptionPL(Message(code)), m_code(code) {}

AutoRegex::AutoRegex(AutoRegex&& other) noexcept
    : m_regex(other.m_regex),
      m_compiled(other.m_compiled),
      m_backReferences(other.m_backReferences),
      m_loopsOverEmpty(other.m_loopsOverEmpty) {
  // The copied regex_t points at the same compiled storage as the source. Clearing the source's
  // flag leaves one owner; otherwise both destructors would call regfree on it.
  other.m_compiled = false;
}

AutoRegex& AutoRegex::operator=(AutoRegex&& other) noexcept {
  // On self-assignment the steps below would free the pattern and then mark it as not compiled.
  if (this != &other) {
    // The old pattern must go before m_regex is overwritten, or its storage would leak.
    if (m_compiled) regfree(&m_regex);
    m_regex = other.m_regex;
    m_compiled = other.m_compiled;
    m_backReferences = other.m_backReferences;
    m_loopsOverEmpty = other.m_loopsOverEmpty;
    other.m_compiled = false;
  }
  return *this;
}

AutoRegex::~AutoRegex() {
  if (m_compiled) regfree(&m_regex);
}

void AutoRegexBoost::swap(AutoRegexBoost& other) noexcept {
  m_regex.swap(other.m_regex);
  std::swap(m_compiled, other.m_compiled);
}

namespace {

locale_t OpenMatchingLocale() {
  bool const utf8 = GetVKFEncodingName() == GetUTF8EncodingName();
  // LC_CTYPE alone is requested, since character classification is what the encoding changes.
  locale_t const opened = newlocale(LC_CTYPE_MASK, utf8 ? "C.UTF-8" : "C", static_cast<locale_t>(nullptr));
  // Without the locale the thread keeps its own, which is what it had before.
  return opened != static_cast<locale_t>(nullptr) ? opened : LC_GLOBAL_LOCALE;
}

}  // namespace

MatchingLocale::MatchingLocale() {
  // Opened per thread and kept: a locale object is cheap, and the encoding is fixed at start-up.
  thread_local locale_t const matching = OpenMatchingLocale();
  // uselocale affects the calling thread alone and returns the locale it replaces. Keeping that
  // value lets nested instances unwind in reverse order, provided each is destroyed on the thread
  // that made it.
  m_previous = uselocale(matching);
}

MatchingLocale::~MatchingLocale() { uselocale(m_previous); }

std::string ConvertForMatching(UStringRef<UTF8> const& text) {
  std::string converted;
  if (text.SizeInUnits() != 0) {
    AutoUString<IANANamedTextEncoding> const bytes = Transcoder<IANANamedTextEncoding, UTF8>(
        GetVKFNamedTextEncoding())(text, CharacterSet::SubstituteInvalidCharacters);
    // Copies by pointer and length, so a NUL inside the text stays in the string, although callers
    // that pass c_str() to an engine have it read up to that NUL.
    converted.assign(reinterpret_cast<char const*>(bytes.Ref().begin()), bytes.Ref().SizeInUnits());
  }
  converted.reserve(converted.size() + 1);
  return converted;
}

AutoRegex RegComp(UStringRef<UTF8> const& pattern, int flags) {
  std::string const converted = ConvertForMatching(pattern);
  // The compiler cannot be interrupted and does not survive running out of stack or memory:
  // a pattern it would choke on is refused with the text the other engines give for the same.
  NativePatternCost const cost = MeasureNativePattern(converted);
  if (!WithinNativePatternBounds(cost)) throw RegComp_Failed(boost::regex_constants::error_complexity);
  AutoRegex result;
  // Both findings feed SearchMayNotEnd. For "(a)\\1" the back reference sends each search to
  // ContainedRegExec; for "(a*)+", which has one group, that happens when more than one position
  // is requested.
  result.m_backReferences = cost.backReferences > 0;
  result.m_loopsOverEmpty = cost.loopsOverEmpty;
  MatchingLocale const locale;
  int const code = regcomp(&result.m_regex, converted.c_str(), flags);
  if (code != 0) throw RegComp_Failed(code);
  // Set after regcomp has succeeded, so when the throw above destroys result, its destructor does
  // not call regfree on a pattern that was not compiled.
  result.m_compiled = true;
  return result;
}

bool RegExec(AutoRegex const& regex, char const* text, int eflags, std::size_t count, regmatch_t* positions) {
  MatchingLocale const locale;
  int const code = regex.SearchMayNotEnd(count)
                       ? ContainedRegExec(regex.Get(), text, eflags, count, positions)
                       : regexec(regex.Get(), text, count, positions, eflags);
  if (code == 0) return true;
  if (code == REG_NOMATCH) return false;
  // Neither a match nor REG_NOMATCH means the search itself failed, for example by running out of
  // memory, and must not pass for "no match".
  throw RegExec_Failed(code);
}

bool RegExec(AutoRegex const& regex, char const* text, int eflags, std::vector<regmatch_t>& positions) {
  // Slot 0 holds the whole match and the groups follow, so "(a)(b)" needs three slots.
  positions.resize(regex.GroupCount() + 1);
  return RegExec(regex, text, eflags, positions.size(), positions.data());
}

bool RegExec(AutoRegex const& regex, char const* textStart, char const* searchStart, char const* searchEnd,
             int eflags, std::vector<regmatch_t>& positions) {
  positions.resize(regex.GroupCount() + 1);
  // With REG_STARTEND slot 0 is input as well as output. Searching from textStart + 5 to textStart
  // + 12 stores 5 and 12 here; a match then replaces them with its own offsets.
  positions[0].rm_so = static_cast<regoff_t>(searchStart - textStart);
  positions[0].rm_eo = static_cast<regoff_t>(searchEnd - textStart);
  return RegExec(regex, textStart, eflags | REG_STARTEND, positions.size(), positions.data());
}

bool RegExec(AutoRegex const& regex, char const* textStart, char const* searchStart, char const* searchEnd,
             int eflags) {
  // The range lives in a local, so the match position is dropped and the caller learns whether
  // there was a match. Asking for one position also spares patterns that merely loop over empty
  // items the contained search.
  regmatch_t range{static_cast<regoff_t>(searchStart - textStart),
                   static_cast<regoff_t>(searchEnd - textStart)};
  return RegExec(regex, textStart, eflags | REG_STARTEND, 1, &range);
}

AutoUString<UTF8> RegError(int code, AutoRegex const* regex) {
  std::vector<char> buffer(200);
  regex_t const* const compiled = regex != nullptr ? regex->Get() : nullptr;
  std::size_t needed = regerror(code, compiled, buffer.data(), buffer.size());
  // regerror returns the size the full text needs, including its NUL. A 250-character text returns
  // 251, so the buffer grows to 251 and the second call fetches it uncut.
  if (needed > buffer.size()) {
    buffer.resize(needed);
    needed = regerror(code, compiled, buffer.data(), buffer.size());
  }
  char const* const begin = buffer.data();
  return MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(begin, begin + std::strlen(begin)));
}

AutoRegexBoost RegCompBoost(UStringRef<UTF8> const& pattern, unsigned options) {
  std::string const converted = ConvertForMatching(pattern);
  AutoRegexBoost result;
  MatchingLocale const locale;
  WithBoostFailures<RegCompBoost_Failed>([&] {
    result.m_regex.assign(converted.c_str(),
                          static_cast<boost::regex_constants::syntax_option_type>(options));
  });
  // Checked after assign because syntax options can make Boost record an error in the pattern
  // instead of throwing it.
  if (result.m_regex.empty()) throw RegCompBoost_Failed(boost::regex_constants::error_empty);
  if (result.m_regex.status() != 0) throw RegCompBoost_Failed(result.m_regex.status());
  result.m_compiled = true;
  return result;
}

bool RegExecBoost(AutoRegexBoost const& regex, char const* text, int matchFlags,
                  BoostMatchIterator& iterator) {
  auto const flags = matchFlags == 1 ? boost::match_not_bol : boost::match_default;
  MatchingLocale const locale;
  WithBoostFailures<RegExecBoost_Failed>(
      [&] { iterator = BoostMatchIterator(text, text + std::strlen(text), regex.Get(), flags); });
  // A default-constructed iterator is the end marker, which a search without a match equals.
  return iterator != BoostMatchIterator();
}
