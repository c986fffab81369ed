#include "Client/Actions/Scripts/ScriptLineTexts.h"

#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/ArgParser.h"
#include "Core/StringFamily/UString.h"

namespace {

bool IsPasswordLineBlank(char c) { return c == ' ' || c == '\t'; }

char LowerPasswordLetter(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The line, without its leading blanks, is a literal override password.
bool IsLiteralPassword(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsPasswordLineBlank(line[at])) ++at;
  constexpr std::string_view keyword = "password";
  if (line.size() - at < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (LowerPasswordLetter(line[at + i]) != keyword[i]) return false;
  at += keyword.size();
  while (at < line.size() && IsPasswordLineBlank(line[at])) ++at;
  if (at >= line.size() || line[at] != '=') return false;
  ++at;
  while (at < line.size() && IsPasswordLineBlank(line[at])) ++at;
  return at < line.size() && line[at] == '"';
}

}  // namespace

bool GetRestartTypeAndDelay(std::string_view line, std::uint32_t& type, std::uint32_t& delay, bool& useDelay) {
  ActionShellParser parser;
  CopiedUString<UTF8> text(UTF8Ref(line));
  try {
    if (!parser.GetCommand(text)) return false;
  } catch (...) {
    return false;
  }
  if (parser.commandType != ActionShellParser::CmdRestart && parser.commandType != ActionShellParser::CmdShutdown)
    return false;
  type = parser.commandType;
  ArgParser arguments;
  std::string_view const first = AsStringView(arguments.GetFirstArg(parser.arguments.Ref(), false));
  if (first.empty()) return true;
  std::uint64_t value = 0;
  for (char const c : first) {
    if (c < '0' || c > '9') break;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > kMaxRestartDelaySeconds) value = kMaxRestartDelaySeconds;
  }
  delay = std::uint32_t(value);
  useDelay = true;
  return true;
}

std::string MaskScriptPasswords(std::string_view script) {
  std::string masked;
  masked.reserve(script.size());
  std::size_t start = 0;
  while (start <= script.size()) {
    std::size_t end = script.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view const line = script.substr(start, end - start);
    if (IsLiteralPassword(line)) {
      std::size_t blanks = 0;
      while (blanks < line.size() && IsPasswordLineBlank(line[blanks])) ++blanks;
      masked.append(line.substr(0, blanks));
      masked.append("password=\"********\"");
    } else {
      masked.append(line);
    }
    if (end == script.size()) break;
    masked.push_back(script[end]);
    start = end + 1;
  }
  return masked;
}
