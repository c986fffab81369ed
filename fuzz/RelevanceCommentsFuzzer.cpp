// Comment stripping of relevance text and of action scripts' substitutions. Each filter is fed
// the text whole and in pieces, which must give the same result (or both fail on an open
// comment); a stripped text strips to itself; and relevance stripping agrees with a plain
// reading of the rules over the whole string. The first two bytes seed the piece lengths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/RelevanceComments/ActionRelevanceComments.h"
#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"
#include "FuzzInput.h"

namespace {

// Comments from "/*" to the first "*/" after it become one space, outside string constants,
// which run from a double quote to the next one or to the end.
std::optional<std::string> PlainReading(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      std::size_t const close = text.find('"', i + 1);
      std::size_t const next = close == std::string_view::npos ? text.size() : close + 1;
      out.append(text.substr(i, next - i));
      i = next;
    } else if (text.substr(i, 2) == "/*") {
      std::size_t const close = text.find("*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      out += ' ';
      i = close + 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

template <typename Strip>
std::optional<std::string> Outcome(Strip strip) {
  try {
    return strip();
  } catch (UnterminatedRelevanceComment const&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (fuzz::OverCap(size, 64 * 1024)) return 0;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(2);
  ConstData const text = input.Rest();
  std::vector<ConstData> const pieces = fuzz::Pieces(text, seed);

  std::optional<std::string> const relevance = Outcome([&] { return StripRelevanceComments(text); });
  fuzz::Check(Outcome([&] { return StripRelevanceComments(ConstDataRopeReference(pieces)); }) == relevance,
              "relevance stripped in pieces differs from the whole");
  fuzz::Check(PlainReading(text.AsStringView()) == relevance, "relevance stripping differs from the plain reading");
  if (relevance) {
    fuzz::Check(Outcome([&] { return StripRelevanceComments(ConstData(std::string_view(*relevance))); }) == relevance,
                "stripped relevance strips to something else");
  }

  std::optional<std::string> const script = Outcome([&] { return StripActionRelevanceComments(text); });
  fuzz::Check(Outcome([&] { return StripActionRelevanceComments(ConstDataRopeReference(pieces)); }) == script,
              "a script stripped in pieces differs from the whole");
  if (script) {
    fuzz::Check(
        Outcome([&] { return StripActionRelevanceComments(ConstData(std::string_view(*script))); }) == script,
        "a stripped script strips to something else");
  }
  return 0;
}
