// "matches" of a pattern in a 100 KiB subject through a bound expression, beside one pass of a
// Boost regex iterator over the same bytes. "matches" restarts one byte after each match start
// and cuts every match as a slice of the subject, the iterator resumes at each match's end; with
// a pattern whose matches are one byte long both find the same matches, so the counter "ratio"
// is the price of the restarts, the slices and the engine per match.

#include <benchmark/benchmark.h>

#include <boost/regex.hpp>
#include <cstdint>
#include <exception>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "PairedRatio.h"

namespace {

std::string Subject() {
  std::string text;
  while (text.size() < 100 * 1024) text += "the quick brown fox jumps over the lazy dog ";
  return text;
}

UStringRef<UTF8> Text(std::string const& text) {
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

// String literals are short: the subject comes from a phrase of this program.
inspector_string BenchSubject() {
  static std::string const subject = Subject();
  return inspector_string(Text(subject));
}
GlobalProperty<inspector_string> const benchSubject("bench subject", "bench subjects", BenchSubject, nullptr);

std::int64_t ExpectedMatches(std::string const& subject) {
  std::int64_t count = 0;
  for (char const c : subject) count += c == 'o' ? 1 : 0;
  return count;
}

void BM_MatchesAgainstRegexIterator(benchmark::State& state, char const* phrase) {
  std::string const subject = Subject();
  std::string const expression = std::string("matches (") + phrase + " \"o\") of bench subject";
  InspectorExpression* const bound = Create_New_Inspector_Expression(nullptr);
  Add_Text_To_Inspector_Expression(*bound, Text(expression));
  End_Text_Of_Inspector_Expression(*bound);
  boost::regex const reference("o", boost::regex_constants::perl);
  PairedRatio::Run(
      state, ExpectedMatches(subject), ExpectedMatches(subject),
      [&] {
        std::int64_t count = 0;
        for (void const* value = First_Value_Of_Inspector_Expression(*bound); value;
             value = Next_Value_Of_Inspector_Expression(*bound)) {
          ++count;
        }
        return count;
      },
      [&] {
        std::int64_t count = 0;
        for (boost::cregex_iterator it(subject.data(), subject.data() + subject.size(), reference), end;
             it != end; ++it) {
          ++count;
        }
        return count;
      });
  Delete_Inspector_Expression(bound);
}
BENCHMARK_CAPTURE(BM_MatchesAgainstRegexIterator, native, "regex");
BENCHMARK_CAPTURE(BM_MatchesAgainstRegexIterator, perl, "perl regex");

}  // namespace
