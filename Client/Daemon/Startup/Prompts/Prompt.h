#pragma once
// The questions the command-line verbs ask the person at the terminal, and the failure with an
// exit-style code that command-line code reports. A question goes to standard error; the answer
// is one line of standard input, at most kMaxPromptAnswerBytes long.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

// The longest answer read; a longer line is refused rather than kept in memory.
inline constexpr std::size_t kMaxPromptAnswerBytes = 64 * 1024;
// The code of CLIError for an answer that no offered option has.
inline constexpr int kInvalidPromptResponseCode = 6;
// FindOption's result when no option matches.
inline constexpr std::size_t kNoPromptOption = static_cast<std::size_t>(-1);

// One answer a prompt offers, with the texts that select it (the first is the one shown).
struct PromptOption {
  std::vector<CopiedUString<UTF8>> texts;
};
// The answers of one prompt; their order gives their indexes, from 0.
using PromptOptions = std::vector<PromptOption>;

// A command-line failure with a message and a code.
class CLIError : public DebuggableException {
 public:
  CLIError(UStringRef<UTF8> const& message, int code);
  int Code() const { return m_code; }
  // The message in the local code page; the type's name when it cannot be converted.
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override { return m_message.Ref(); }

 private:
  CopiedUString<UTF8> m_message;
  int m_code;
  std::string m_narrow;
  bool m_narrowValid = false;
};

[[noreturn]] void ThrowCLIError(UStringRef<UTF8> const& message, int code);

// The index of the first option one of whose texts equals the answer without regard to case;
// kNoPromptOption when none does (also for an empty list).
std::size_t FindOption(PromptOptions const& options, UStringRef<UTF8> const& answer);

// Writes the question, then " [" with the first text of each option separated by "/" and "]"
// when there are options, then " (default: {default})" when the default is not empty, then
// ": ", and reads one line (end of input reads as an empty line). Without options the line is
// the result and 0 is returned. With options an empty line takes the default; the answer found
// by FindOption is the result and its index is returned; an answer not found is asked again
// when repeat is set, else CLIError "Invalid prompt response." with code 6. Once input has
// ended nothing can be asked again: an answer not found then fails even with repeat.
// A line over kMaxPromptAnswerBytes fails with CLIError code 6. The line read is wiped from
// memory once converted.
std::size_t Prompt(UStringRef<UTF8> const& question, AutoUString<UTF8>& result, PromptOptions const& options,
                   bool repeat, UStringRef<UTF8> const& defaultText);
// A free-text question: the line as typed (the default plays no part).
AutoUString<UTF8> Prompt(UStringRef<UTF8> const& question, UStringRef<UTF8> const& defaultText);
// The default is the first text of the option at the default index (none when out of range).
std::size_t Prompt(UStringRef<UTF8> const& question, PromptOptions const& options, bool repeat,
                   std::size_t defaultIndex);

// Overwrites the string's whole storage with zeros and empties it (secrets after use).
void WipeText(AutoUString<UTF8>& text) noexcept;
void WipeText(std::string& text) noexcept;

// A secret text (a password, a text to encrypt) that is wiped from memory when it goes.
class WipedText {
 public:
  WipedText() = default;
  explicit WipedText(AutoUString<UTF8> text) : m_text(text) {}
  WipedText(WipedText&& other) noexcept : m_text(other.m_text) {}
  WipedText& operator=(WipedText&& other) noexcept {
    if (this != &other) {
      WipeText(m_text);
      m_text = other.m_text;
    }
    return *this;
  }
  WipedText(WipedText const&) = delete;
  WipedText& operator=(WipedText const&) = delete;
  ~WipedText() { WipeText(m_text); }

  UStringRef<UTF8> Ref() const { return m_text.Ref(); }
  bool empty() const { return m_text.empty(); }

 private:
  AutoUString<UTF8> m_text;
};
