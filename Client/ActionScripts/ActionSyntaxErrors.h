#pragma once
// The errors of the action-script language. Each carries the line the parser had reached and a
// fixed message that the running action logs with the line's argument text; a subclass per
// error lets callers catch the ones they expect (the download-list builder passes the others
// on). Further commands add their own subclasses beside them.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"

class ActionSyntaxError : public DebuggableException {
 public:
  ActionSyntaxError(std::uint16_t lineNumber, char const* message)
      : m_lineNumber(lineNumber), m_message(message) {}

  std::uint16_t LineNumber() const { return m_lineNumber; }
  char const* Message() const { return m_message; }
  char const* what() const noexcept override { return m_message; }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_message); }

 private:
  std::uint16_t m_lineNumber;
  char const* m_message;
};

// One fixed message per error class.
template <char const* Text>
class FixedActionSyntaxError : public ActionSyntaxError {
 public:
  static constexpr char const* kMessage = Text;
  explicit FixedActionSyntaxError(std::uint16_t lineNumber) : ActionSyntaxError(lineNumber, Text) {}
};

// An error class of one fixed message, for the families of errors declared beside their parsers.
#define ZLN_FIXED_ACTION_SYNTAX_ERROR(Class, Text)              \
  class Class : public FixedActionSyntaxError<Text> {           \
    using FixedActionSyntaxError::FixedActionSyntaxError;       \
  };

namespace action_syntax_texts {
inline constexpr char kUnknownCommand[] = "Unknown action command.";
inline constexpr char kRelevanceSubstitutionSyntax[] = "Relevance substitution missing trailing '}'.";
inline constexpr char kElseifWithoutIf[] = "ElseIf encountered without If.";
inline constexpr char kElseifAfterElse[] = "Elseif encountered after Else.";
inline constexpr char kElseWithoutIf[] = "Else encountered without If.";
inline constexpr char kElseAfterElse[] = "Else encountered after Else.";
inline constexpr char kEndifWithoutIf[] = "Endif encountered without If.";
inline constexpr char kInvalidInsidePrefetchBlock[] = "Command invalid inside prefetch block.";
inline constexpr char kInvalidOutsidePrefetchBlock[] = "Command invalid outside prefetch block.";
inline constexpr char kRelevanceSubstitutionNotAllowed[] = "Relevance substitution not allowed.";
inline constexpr char kMultiplePrefetchBlocks[] = "Only a single begin prefetch block is allowed.";
inline constexpr char kInvalidPrefetchBlockLocation[] =
    "Only comments and blank lines are allowed before prefetch block.";
inline constexpr char kMissingBeginPrefetchBlock[] = "End prefetch block found before begin prefetch block.";
inline constexpr char kMissingCreateFileDelimiter[] = "Missing 'createfile until' end delimiter definition.";
inline constexpr char kMissingCreateFileEndDelimiter[] =
    "Missing 'createfile until' end delimiter in action.";
inline constexpr char kMissingOverrideDelimiter[] = "Missing 'override' end delimiter in definition.";
inline constexpr char kUnknownOverrideCommand[] = "Overrides not available for this command.";
inline constexpr char kMissingOverrideCommandTerminator[] = "Missing 'override' end delimiter in action.";
inline constexpr char kActionParameterDecryptionFailure[] = "Action Parameter Decryption Failure.";
}  // namespace action_syntax_texts

// No row of the command table begins the line.
class UnknownCommand : public FixedActionSyntaxError<action_syntax_texts::kUnknownCommand> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class RelevanceSubstitutionSyntaxError
    : public FixedActionSyntaxError<action_syntax_texts::kRelevanceSubstitutionSyntax> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class ElseifWithoutIf : public FixedActionSyntaxError<action_syntax_texts::kElseifWithoutIf> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class ElseifAfterElse : public FixedActionSyntaxError<action_syntax_texts::kElseifAfterElse> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class ElseWithoutIf : public FixedActionSyntaxError<action_syntax_texts::kElseWithoutIf> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class ElseAfterElse : public FixedActionSyntaxError<action_syntax_texts::kElseAfterElse> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class EndifWithoutIf : public FixedActionSyntaxError<action_syntax_texts::kEndifWithoutIf> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class InvalidInsidePrefetchBlock
    : public FixedActionSyntaxError<action_syntax_texts::kInvalidInsidePrefetchBlock> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class InvalidOutsidePrefetchBlock
    : public FixedActionSyntaxError<action_syntax_texts::kInvalidOutsidePrefetchBlock> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class RelevanceSubstitutionNotAllowed
    : public FixedActionSyntaxError<action_syntax_texts::kRelevanceSubstitutionNotAllowed> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class MultiplePrefetchBlocks : public FixedActionSyntaxError<action_syntax_texts::kMultiplePrefetchBlocks> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class InvalidPrefetchBlockLocation
    : public FixedActionSyntaxError<action_syntax_texts::kInvalidPrefetchBlockLocation> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class MissingBeginPrefetchBlock
    : public FixedActionSyntaxError<action_syntax_texts::kMissingBeginPrefetchBlock> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class MissingCreateFileDelimiter
    : public FixedActionSyntaxError<action_syntax_texts::kMissingCreateFileDelimiter> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class MissingCreateFileEndDelimiter
    : public FixedActionSyntaxError<action_syntax_texts::kMissingCreateFileEndDelimiter> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class MissingOverrideDelimiter
    : public FixedActionSyntaxError<action_syntax_texts::kMissingOverrideDelimiter> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class UnknownOverrideCommand : public FixedActionSyntaxError<action_syntax_texts::kUnknownOverrideCommand> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
class MissingOverrideCommandTerminator
    : public FixedActionSyntaxError<action_syntax_texts::kMissingOverrideCommandTerminator> {
  using FixedActionSyntaxError::FixedActionSyntaxError;
};
// Any failure to decrypt the secure parameters of an action; it carries no line.
class ActionParameterDecryptionFailure
    : public FixedActionSyntaxError<action_syntax_texts::kActionParameterDecryptionFailure> {
 public:
  ActionParameterDecryptionFailure() : FixedActionSyntaxError(0) {}
};
