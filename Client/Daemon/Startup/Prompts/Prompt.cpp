#include "Client/Daemon/Startup/Prompts/Prompt.h"

#include <string.h>

#include <cstdio>

#include "Core/StringFamily/LocalCodePage.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

void WriteToStandardError(UStringRef<UTF8> const& text) {
  AutoNullTerminated<Local8Bit> const local = MakeLocalString(text);
  std::fputs(local.Get(), stderr);
}

// One line of standard input without its line end (a CR before the LF goes too). False when
// input ended before a line feed; the line then holds what came before the end.
bool ReadAnswerLine(std::string& line) {
  line.clear();
  bool tooLong = false;
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    if (line.size() < kMaxPromptAnswerBytes)
      line.push_back(static_cast<char>(c));
    else
      tooLong = true;
  }
  bool const ended = c == EOF;
  // A terminal may give input again after an end of input was typed.
  if (ended) std::clearerr(stdin);
  if (tooLong) {
    WipeText(line);
    ThrowCLIError(UTF8Ref("The answer is longer than the prompt accepts."), kInvalidPromptResponseCode);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !ended;
}

}  // namespace

CLIError::CLIError(UStringRef<UTF8> const& message, int code) : m_message(message), m_code(code) {
  try {
    AutoNullTerminated<Local8Bit> const local = MakeLocalString(message);
    m_narrow = local.Get();
    m_narrowValid = true;
  } catch (...) {
    m_narrowValid = false;
  }
}

char const* CLIError::what() const noexcept { return m_narrowValid ? m_narrow.c_str() : TypeName(); }

void ThrowCLIError(UStringRef<UTF8> const& message, int code) { throw CLIError(message, code); }

std::size_t FindOption(PromptOptions const& options, UStringRef<UTF8> const& answer) {
  for (std::size_t index = 0; index < options.size(); ++index) {
    for (CopiedUString<UTF8> const& text : options[index].texts) {
      if (CompareIgnoreCase(text.Ref(), answer) == 0) return index;
    }
  }
  return kNoPromptOption;
}

std::size_t Prompt(UStringRef<UTF8> const& question, AutoUString<UTF8>& result, PromptOptions const& options,
                   bool repeat, UStringRef<UTF8> const& defaultText) {
  for (;;) {
    WriteToStandardError(question);
    if (!options.empty()) {
      WriteToStandardError(UTF8Ref(" ["));
      for (std::size_t index = 0; index < options.size(); ++index) {
        if (index != 0) WriteToStandardError(UTF8Ref("/"));
        if (!options[index].texts.empty()) WriteToStandardError(options[index].texts.front().Ref());
      }
      WriteToStandardError(UTF8Ref("]"));
      if (!defaultText.empty()) {
        WriteToStandardError(UTF8Ref(" (default: "));
        WriteToStandardError(defaultText);
        WriteToStandardError(UTF8Ref(")"));
      }
    }
    WriteToStandardError(UTF8Ref(": "));
    std::fflush(stderr);

    std::string line;
    bool const more = ReadAnswerLine(line);
    AutoUString<UTF8> answer;
    try {
      answer = MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(line.data(), line.data() + line.size()));
    } catch (...) {
      WipeText(line);
      throw;
    }
    WipeText(line);
    if (options.empty()) {
      result = answer;
      return 0;
    }
    if (answer.empty() && !defaultText.empty()) answer = CopiedUString<UTF8>(defaultText).Release();
    std::size_t const found = FindOption(options, answer.Ref());
    if (found != kNoPromptOption) {
      result = answer;
      return found;
    }
    WipeText(answer);
    if (!repeat || !more) ThrowCLIError(UTF8Ref("Invalid prompt response."), kInvalidPromptResponseCode);
  }
}

AutoUString<UTF8> Prompt(UStringRef<UTF8> const& question, UStringRef<UTF8> const& defaultText) {
  AutoUString<UTF8> result;
  Prompt(question, result, PromptOptions(), false, defaultText);
  return result;
}

std::size_t Prompt(UStringRef<UTF8> const& question, PromptOptions const& options, bool repeat,
                   std::size_t defaultIndex) {
  UStringRef<UTF8> defaultText;
  if (defaultIndex < options.size() && !options[defaultIndex].texts.empty())
    defaultText = options[defaultIndex].texts.front().Ref();
  AutoUString<UTF8> result;
  return Prompt(question, result, options, repeat, defaultText);
}

void WipeText(AutoUString<UTF8>& text) noexcept {
  if (text.CapacityInUnits() != 0 && text.begin() != nullptr) explicit_bzero(text.begin(), text.CapacityInUnits());
  text = AutoUString<UTF8>();
}

void WipeText(std::string& text) noexcept {
  if (text.capacity() != 0) explicit_bzero(text.data(), text.capacity());
  text.clear();
}
