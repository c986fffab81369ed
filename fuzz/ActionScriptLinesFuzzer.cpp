// Action scripts, which arrive in signed but remote action messages: the script is read the way
// the running action reads it, command by command with the block and prefetch rules, each
// command's arguments split both ways, and its line offered to the parameter table; the static
// readers (line count, line list, lock test) run over the whole script. The first byte chooses
// how conditions answer and whether they are evaluated.
//
// Promises checked: every read moves forward and the parse ends within a bound set by the
// script's length; arguments and split arguments are views inside the script's line; the view
// and the string forms of GetCommand read the same commands; a block command is never handed
// to the caller to execute.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "fuzz/FuzzInput.h"

namespace {

// Conditions answer the bits of the control byte in turn.
class ScriptedParser : public ActionShellParser {
 public:
  explicit ScriptedParser(std::uint8_t answers) : m_answers(answers) {}
  bool EvaluateCondition(CopiedUString<UTF8> const&) override {
    bool const answer = (m_answers >> (m_asked++ % 8)) & 1;
    return answer;
  }

 private:
  std::uint8_t m_answers;
  unsigned m_asked = 0;
};

bool Inside(UStringRef<UTF8> const& part, UStringRef<UTF8> const& whole) {
  return part.empty() || (part.begin() >= whole.begin() && part.end() <= whole.end());
}

bool CopyThrough(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const*) {
  output = AutoUString<IANANamedTextEncoding>(IANANamedTextEncoding(), text.begin(), text.end());
  return true;
}

void SplitArguments(ActionShellParser const& parser) {
  UStringRef<UTF8> const arguments = parser.arguments.Ref();
  for (bool keepQuotes : {false, true}) {
    ArgParser splitter;
    std::uint64_t count = 0;
    for (UStringRef<UTF8> argument = splitter.GetFirstArg(arguments, keepQuotes); !argument.empty();
         argument = splitter.GetNextArg(keepQuotes)) {
      fuzz::Check(Inside(argument, arguments), "an argument outside its text");
      fuzz::Check(++count <= arguments.size(), "more arguments than characters");
    }
  }
  std::optional<ProgramArguments> const argv = RelevanceSubstitution::ConvertToArgv(arguments);
  if (argv)
    fuzz::Check(argv->Argv()[argv->Strings().size()] == nullptr, "an argument vector without its end");
}

// Reads the script as the running action does, and each command's line as the string form
// reads it; both must agree.
void Run(UStringRef<UTF8> const& script, std::uint8_t control) {
  ScriptedParser parser(control);
  ScriptedParser copy(control);
  UStringRef<UTF8> text = script;
  CopiedUString<UTF8> copied(script);
  bool const doNotEvaluate = (control & 0x80) != 0;
  std::uint64_t const bound = script.size() + 2;
  for (std::uint64_t turn = 0;; ++turn) {
    fuzz::Check(turn < bound, "the parse does not end");
    unsigned char const* const before = text.begin();
    bool read = false;
    bool copyRead = false;
    bool unknown = false;
    try {
      read = parser.GetCommand(text);
    } catch (UnknownCommand const&) {
      unknown = true;
    }
    try {
      copyRead = copy.GetCommand(copied);
    } catch (UnknownCommand const&) {
      copyRead = unknown;
    }
    fuzz::Check(read == copyRead || unknown, "the two forms disagree on a command");
    fuzz::Check(copied.SizeInUnits() == text.size(), "the two forms disagree on the rest");
    if (unknown) {
      fuzz::Check(text.begin() > before, "an unknown line was not passed");
      continue;
    }
    if (!read) break;
    fuzz::Check(text.begin() > before, "a command was read without moving on");
    fuzz::Check(copy.commandType == parser.commandType, "the two forms read different commands");
    SplitArguments(parser);
    ActionParameterTable table;
    try {
      table.Add(parser.arguments.Ref(), (control & 1) != 0);
    } catch (...) {
      // A name that is not text of the content-file character set.
    }
    std::uint16_t skipped = 0;
    bool downloadItem = false;
    bool relevancePrefetchItem = false;
    try {
      bool const skip =
          parser.ProcessBlockControl(text, skipped, downloadItem, relevancePrefetchItem, doNotEvaluate);
      bool const block = parser.commandType == ActionShellParser::CmdIf ||
                         parser.commandType == ActionShellParser::CmdElseIf ||
                         parser.commandType == ActionShellParser::CmdElse ||
                         parser.commandType == ActionShellParser::CmdEndIf;
      fuzz::Check(!block || skip, "a block command to execute");
      fuzz::Check(!(downloadItem && relevancePrefetchItem), "a line both kinds of item");
    } catch (ActionSyntaxError const&) {
      // The running action fails here.
      break;
    }
    // The string form follows the view's rest from here.
    copied = CopiedUString<UTF8>(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  RelevanceSubstitution::SetTranscodeFunctions(&CopyThrough, &CopyThrough, nullptr);
  fuzz::InputCursor input(data, size);
  std::uint8_t const control = input.TakeByte();
  std::string const script(input.RestText());
  UStringRef<UTF8> const text = UTF8Ref(script);
  Run(text, control);
  try {
    ActionShellParser::GetNumberOfActionLines(text);
  } catch (ActionSyntaxError const&) {
  }
  std::vector<CopiedUString<UTF8>> lines;
  try {
    ActionShellParser::BuildCommandLineList(text, lines, UnknownCommandBehavior::IgnoreCommands({"x", "//"}));
  } catch (ActionSyntaxError const&) {
  }
  fuzz::Check(lines.size() <= script.size() + 1, "more lines than characters");
  ActionShellParser::ShellCommandsAllowedWhileLocked(text);
  return 0;
}
