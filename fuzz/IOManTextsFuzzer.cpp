// The IO manager's texts from outside: an action's group filter, matched against a group list
// the input also gives, and a UDP command's text made into one log line. A filter never matches
// an empty group list unless it is empty; a log line stays within its limit and holds no
// control character.

#include <string>
#include <vector>

#include "Client/UIChannel/IOManager/Texts/IOManTexts.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const rest = input.Rest();
  std::string const text(reinterpret_cast<char const*>(rest.begin()), rest.size());

  std::size_t const limit = choice;
  std::string const line = EscapedLogText(text, limit);
  fuzz::Check(line.size() <= limit, "a log line beyond its limit");
  for (char c : line) {
    auto const byte = static_cast<unsigned char>(c);
    fuzz::Check(byte >= 0x20 && byte != 0x7F, "a control character in a log line");
  }
  if (text.size() * 4 <= limit) fuzz::Check(EscapedLogText(text, 4 * text.size()) == line, "a short text was cut");

  std::vector<LocalGroupInfo> groups;
  std::string::size_type const bar = text.find('|');
  std::string const filter = text.substr(0, bar);
  if (bar != std::string::npos) {
    std::string const name = text.substr(bar + 1);
    groups.push_back(LocalGroupInfo{std::u16string(name.begin(), name.end()), u"second", (choice & 1) != 0,
                                    (choice & 2) != 0});
  }
  bool const none = MatchGroupFilter(filter, {}, {});
  fuzz::Check(none == filter.empty(), "a non-empty filter matched no groups");
  MatchGroupFilter(filter, groups, [&](std::u16string const& second) { return second.size() == (choice & 7); });
  return 0;
}
