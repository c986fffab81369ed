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
ZLN_FIXED_ACTION_SYNTAX_ERROR(UnknownCommand, action_syntax_texts::kUnknownCommand)
ZLN_FIXED_ACTION_SYNTAX_ERROR(RelevanceSubstitutionSyntaxError, action_syntax_texts::kRelevanceSubstitutionSyntax)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ElseifWithoutIf, action_syntax_texts::kElseifWithoutIf)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ElseifAfterElse, action_syntax_texts::kElseifAfterElse)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ElseWithoutIf, action_syntax_texts::kElseWithoutIf)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ElseAfterElse, action_syntax_texts::kElseAfterElse)
ZLN_FIXED_ACTION_SYNTAX_ERROR(EndifWithoutIf, action_syntax_texts::kEndifWithoutIf)
ZLN_FIXED_ACTION_SYNTAX_ERROR(InvalidInsidePrefetchBlock, action_syntax_texts::kInvalidInsidePrefetchBlock)
ZLN_FIXED_ACTION_SYNTAX_ERROR(InvalidOutsidePrefetchBlock, action_syntax_texts::kInvalidOutsidePrefetchBlock)
ZLN_FIXED_ACTION_SYNTAX_ERROR(RelevanceSubstitutionNotAllowed, action_syntax_texts::kRelevanceSubstitutionNotAllowed)
ZLN_FIXED_ACTION_SYNTAX_ERROR(MultiplePrefetchBlocks, action_syntax_texts::kMultiplePrefetchBlocks)
ZLN_FIXED_ACTION_SYNTAX_ERROR(InvalidPrefetchBlockLocation, action_syntax_texts::kInvalidPrefetchBlockLocation)
ZLN_FIXED_ACTION_SYNTAX_ERROR(MissingBeginPrefetchBlock, action_syntax_texts::kMissingBeginPrefetchBlock)
ZLN_FIXED_ACTION_SYNTAX_ERROR(MissingCreateFileDelimiter, action_syntax_texts::kMissingCreateFileDelimiter)
ZLN_FIXED_ACTION_SYNTAX_ERROR(MissingCreateFileEndDelimiter, action_syntax_texts::kMissingCreateFileEndDelimiter)
ZLN_FIXED_ACTION_SYNTAX_ERROR(MissingOverrideDelimiter, action_syntax_texts::kMissingOverrideDelimiter)
ZLN_FIXED_ACTION_SYNTAX_ERROR(UnknownOverrideCommand, action_syntax_texts::kUnknownOverrideCommand)
ZLN_FIXED_ACTION_SYNTAX_ERROR(MissingOverrideCommandTerminator, action_syntax_texts::kMissingOverrideCommandTerminator)
// Any failure to decrypt the secure parameters of an action; it carries no line.
class ActionParameterDecryptionFailure
    : public FixedActionSyntaxError<action_syntax_texts::kActionParameterDecryptionFailure> {
 public:
  ActionParameterDecryptionFailure() : FixedActionSyntaxError(0) {}
};
