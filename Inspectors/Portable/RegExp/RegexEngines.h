#pragma once
// Owners of compiled patterns for the two engines (the C library's POSIX regular expressions and
// Boost.Regex) and the calls that compile and search with them. Patterns and subjects are
// UTF-8; both are converted to the content-file encoding before the engines see them.
// Include only from the regular-expression files: this header brings in Boost.Regex.

#include <locale.h>
#include <regex.h>

#include <boost/regex.hpp>
#include <string>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Core/StringFamily/UString.h"

// "Regex Error - " and the text for the code (a REG_* code or a Boost error type).
class Regex_Failed : public ExceptionPL {
 public:
  explicit Regex_Failed(int code);
  int Code() const { return m_code; }

 private:
  int m_code;
};
class RegComp_Failed : public Regex_Failed {
 public:
  using Regex_Failed::Regex_Failed;
};
class RegExec_Failed : public Regex_Failed {
 public:
  using Regex_Failed::Regex_Failed;
};
class RegexBoost_Failed : public ExceptionPL {
 public:
  explicit RegexBoost_Failed(int code);
  int Code() const { return m_code; }

 private:
  int m_code;
};
class RegCompBoost_Failed : public RegexBoost_Failed {
 public:
  using RegexBoost_Failed::RegexBoost_Failed;
};
class RegExecBoost_Failed : public RegexBoost_Failed {
 public:
  using RegexBoost_Failed::RegexBoost_Failed;
};

// The message text of a code, without the "Regex Error - " prefix.
char const* RegexErrorText(int code);

class AutoRegex {
 public:
  AutoRegex() = default;
  AutoRegex(AutoRegex const&) = delete;
  AutoRegex& operator=(AutoRegex const&) = delete;
  AutoRegex(AutoRegex&& other) noexcept;
  AutoRegex& operator=(AutoRegex&& other) noexcept;
  ~AutoRegex();

  regex_t const* Get() const { return m_compiled ? &m_regex : nullptr; }
  std::size_t GroupCount() const { return m_compiled ? m_regex.re_nsub : 0; }
  // Whether a search asking for `count` positions may never end or may crash (see
  // ContainedSearch.h), and so must run where it can be stopped.
  bool SearchMayNotEnd(std::size_t count) const {
    return m_backReferences || (m_loopsOverEmpty && count > 1 && GroupCount() > 0);
  }

 private:
  friend AutoRegex RegComp(UStringRef<UTF8> const& pattern, int flags);
  regex_t m_regex{};
  bool m_compiled = false;
  bool m_backReferences = false;
  bool m_loopsOverEmpty = false;
};

class AutoRegexBoost {
 public:
  using Pattern = boost::basic_regex<char, boost::c_regex_traits<char>>;

  Pattern const& Get() const { return m_regex; }
  bool Compiled() const { return m_compiled; }
  void swap(AutoRegexBoost& other) noexcept;

 private:
  friend AutoRegexBoost RegCompBoost(UStringRef<UTF8> const& pattern, unsigned options);
  Pattern m_regex;
  bool m_compiled = false;
};

using BoostMatchIterator = boost::regex_iterator<char const*, char, boost::c_regex_traits<char>>;

// UTF-8 text in the content-file encoding, substituting what it cannot represent, followed by
// one NUL byte (not counted in the length).
std::string ConvertForMatching(UStringRef<UTF8> const& text);

// While alive, the calling thread's character classification is that of the content-file
// encoding: a UTF-8 locale when it is UTF-8, else the C locale, where each byte is one
// character. The process locale (whatever the environment chose) then cannot change what a
// pattern matches. Both engines compile and search inside one.
class MatchingLocale {
 public:
  MatchingLocale();
  MatchingLocale(MatchingLocale const&) = delete;
  MatchingLocale& operator=(MatchingLocale const&) = delete;
  ~MatchingLocale();

 private:
  locale_t m_previous;
};

// Throws RegComp_Failed with regcomp's code, or with the complexity code ("Complexity too
// high.") for a pattern beyond NativePatternBounds, which regcomp never sees.
AutoRegex RegComp(UStringRef<UTF8> const& pattern, int flags);
// True on a match, false on REG_NOMATCH; any other code throws RegExec_Failed.
bool RegExec(AutoRegex const& regex, char const* text, int eflags, std::size_t count, regmatch_t* positions);
// Sizes the positions to the groups plus the whole match.
bool RegExec(AutoRegex const& regex, char const* text, int eflags, std::vector<regmatch_t>& positions);
// Searches [searchStart, searchEnd) with REG_STARTEND; offsets count from textStart.
bool RegExec(AutoRegex const& regex, char const* textStart, char const* searchStart, char const* searchEnd,
             int eflags, std::vector<regmatch_t>& positions);
bool RegExec(AutoRegex const& regex, char const* textStart, char const* searchStart, char const* searchEnd,
             int eflags);
// The C library's own text for the code.
AutoUString<UTF8> RegError(int code, AutoRegex const* regex = nullptr);

// Runs the work, turning Boost's failures into Failure: a regex_error with its code, any other
// exception but running out of memory with the unknown-error code.
template <typename Failure, typename Work>
void WithBoostFailures(Work&& work) {
  try {
    work();
  } catch (boost::regex_error const& error) {
    throw Failure(static_cast<int>(error.code()));
  } catch (std::bad_alloc const&) {
    throw;
  } catch (std::exception const&) {
    throw Failure(boost::regex_constants::error_unknown);
  }
}

// Throws RegCompBoost_Failed.
AutoRegexBoost RegCompBoost(UStringRef<UTF8> const& pattern, unsigned options);
// matchFlags: 0 for the default, 1 for a text that does not start at the beginning of a line.
// The text ends at its first NUL. Throws RegExecBoost_Failed.
bool RegExecBoost(AutoRegexBoost const& regex, char const* text, int matchFlags,
                  BoostMatchIterator& iterator);
