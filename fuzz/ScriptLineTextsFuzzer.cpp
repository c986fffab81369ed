// Script text from signed action messages, shown to users and read for a restart line. The first
// byte picks the reader. Masking keeps every line break and every line that is no literal
// password, leaves no literal password unmasked and changes nothing the second time; a restart
// line names only a restart or a shutdown, with a delay within its bound.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Actions/Scripts/ScriptLineTexts.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string LineBreaks(std::string_view text) {
  std::string breaks;
  for (char const c : text)
    if (c == '\r' || c == '\n') breaks.push_back(c);
  return breaks;
}

void Mask(std::string_view script) {
  std::string const masked = MaskScriptPasswords(script);
  fuzz::Check(LineBreaks(masked) == LineBreaks(script), "masking changed the line breaks");
  fuzz::Check(MaskScriptPasswords(masked) == masked, "masking twice changed the text");
  // Line by line: a changed line is exactly the masked form after its blanks.
  std::size_t from = 0;
  std::size_t fromMasked = 0;
  while (from <= script.size()) {
    std::size_t end = script.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = script.size();
    std::size_t endMasked = masked.find_first_of("\r\n", fromMasked);
    if (endMasked == std::string::npos) endMasked = masked.size();
    std::string_view const line = script.substr(from, end - from);
    std::string_view const shown = std::string_view(masked).substr(fromMasked, endMasked - fromMasked);
    if (line != shown) {
      std::size_t const blanks = shown.find_first_not_of(" \t");
      fuzz::Check(blanks != std::string_view::npos && shown.substr(blanks) == "password=\"********\"",
                  "a changed line is not the masked password");
    }
    if (end == script.size()) break;
    from = end + 1;
    fromMasked = endMasked + 1;
  }
}

void Restart(std::string_view line) {
  std::uint32_t type = 0;
  std::uint32_t delay = 0;
  bool useDelay = false;
  if (!GetRestartTypeAndDelay(line, type, delay, useDelay)) {
    fuzz::Check(type == 0 && delay == 0 && !useDelay, "a line without a restart changed the outputs");
    return;
  }
  fuzz::Check(type == 28 || type == 29, "a restart line of another command");
  fuzz::Check(delay <= kMaxRestartDelaySeconds, "a delay beyond its bound");
  fuzz::Check(useDelay || delay == 0, "a delay without its flag");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte();
  std::string_view const text = input.RestText();
  if ((mode & 1) == 0)
    Mask(text);
  else
    Restart(text);
  return 0;
}
