// Lines of override blocks from remote action scripts: any bytes are read without fault. The
// first byte chooses the overridden command (run, wait or one that takes no overrides).
//
// Promises checked: the reader never reports more bytes read than the line has; a line no
// keyword begins yields no value; every value belongs to its keyword; a name read is text of the
// line; a command that takes no overrides reads nothing; the block's end is the keyword and
// white space, as a plain reference says.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/Overrides.h"
#include "fuzz/FuzzInput.h"

namespace {

using K = Overrides::KeywordEnum;
using V = Overrides::ValueEnum;

bool Within(V value, V first, V last) { return value >= first && value <= last; }

bool ValueFits(K keyword, V value) {
  if (value == V::ValueNone) return keyword != K::KeywordUser && keyword != K::KeywordTargetUser;
  switch (keyword) {
    case K::KeywordCompletion: return Within(value, V::CompletionNone, V::CompletionJob);
    case K::KeywordPriority: return Within(value, V::PriorityNormal, V::PriorityLow);
    case K::KeywordHidden: return Within(value, V::HiddenFalse, V::HiddenTrue);
    case K::KeywordDetached: return Within(value, V::DetachedFalse, V::DetachedTrue);
    case K::KeywordRunAs: return Within(value, V::RunAsAgent, V::RunAsLocalUser);
    case K::KeywordUser: return Within(value, V::UserNotGiven, V::UserMalformed);
    case K::KeywordTargetUser: return Within(value, V::TargetUserNotGiven, V::TargetUserMalformed);
    case K::KeywordPassword:
      return Within(value, V::PasswordRequired, V::PasswordSystem) || value == V::PasswordLiteral;
    case K::KeywordTimeoutSeconds: return Within(value, V::TimeoutNotGiven, V::TimeoutGiven);
    case K::KeywordDisposition: return Within(value, V::DispositionAbandon, V::DispositionTerminate);
    case K::KeywordAsAdmin: return Within(value, V::AsAdminTrue, V::AsAdminEmpty);
    default: return false;
  }
}

bool ReferenceEnd(std::string_view keyword, std::string_view line) {
  if (line.size() <= keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  char const next = line[keyword.size()];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\v' || next == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 12)) return 0;
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  std::string const line(input.RestText());
  ActionShellParser::CommandType const overridden = choice % 3 == 0   ? ActionShellParser::CmdRun
                                                    : choice % 3 == 1 ? ActionShellParser::CmdWait
                                                                      : ActionShellParser::CmdOpen;
  K keyword = K::KeywordCompletion;
  V value = V::CompletionJob;
  std::string text;
  std::uint32_t number = 0;
  std::size_t const read = Overrides::Lookup(overridden, line, keyword, value, text, number);
  fuzz::Check(read <= line.size(), "read past the line");
  if (overridden == ActionShellParser::CmdOpen)
    fuzz::Check(keyword == K::KeywordNone && read == 0, "overrides read for a command without them");
  if (keyword == K::KeywordNone)
    fuzz::Check(value == V::ValueNone, "a value without keyword");
  else
    fuzz::Check(ValueFits(keyword, value), "a value of another keyword");
  // A name is text of the line: a quoted one without its quotes, a word as it stands.
  if (value == V::UserGiven || value == V::TargetUserGiven)
    fuzz::Check(!text.empty() && line.find(text) != std::string::npos, "a name not of the line");
  if (keyword == K::KeywordTimeoutSeconds && value != V::TimeoutGiven) fuzz::Check(number == 0, "a number not read");
  for (std::string_view const word : {"run", "wait"})
    fuzz::Check(Overrides::EndOverrideBlock(word, line) == ReferenceEnd(word, line), "the block's end misread");
  V const disposition = Overrides::GetDispositionValue(line);
  fuzz::Check(disposition == V::ValueNone || disposition == V::DispositionAbandon ||
                  disposition == V::DispositionTerminate,
              "a disposition of another kind");
  return 0;
}
