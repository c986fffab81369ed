#pragma once
// The "regular expression" and "regular expression match" types of the language. A pattern
// value refers to the compiled pattern held by the state of the pattern phrase that made it,
// so it is valid while that state is unchanged. A match is a substring of the subject, and so
// are its parts: each value holds its own slices of the subject's body, so it stays readable
// after its iteration has moved on (collected into a tuple or a set).

#include <optional>
#include <vector>

#include "Inspectors/Portable/Text/SubstringInspectors.h"

class AutoRegex;
class AutoRegexBoost;
struct Of;

class regular_expression {
 public:
  regular_expression() = default;
  explicit regular_expression(AutoRegex const& native) : m_native(&native) {}
  explicit regular_expression(AutoRegexBoost const& boost) : m_boost(&boost) {}

  AutoRegex const* Native() const { return m_native; }
  AutoRegexBoost const* Boost() const { return m_boost; }

  // "regular expression".
  static char const* TypeName();

 private:
  AutoRegex const* m_native = nullptr;
  AutoRegexBoost const* m_boost = nullptr;
};

class regular_expression_match : public substring {
 public:
  // The whole match, and its groups 1 to n: an empty optional for a Boost group that took no
  // part in the match (a native one is an empty substring).
  regular_expression_match(substring const& whole, std::vector<std::optional<substring>> groups);

  std::vector<std::optional<substring>> const& Groups() const { return m_groups; }

  // "regular expression match".
  static char const* TypeName();

 private:
  std::vector<std::optional<substring>> m_groups;
};

bool Contains(inspector_string const& text, regular_expression const& pattern);
bool StartsWith(inspector_string const& text, regular_expression const& pattern);
bool EndsWith(inspector_string const& text, regular_expression const& pattern);
// The first match found covers the whole text.
bool operator==(inspector_string const& text, regular_expression const& pattern);
bool operator==(regular_expression const& pattern, inspector_string const& text);
