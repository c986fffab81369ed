#pragma once
// The override block of an action script: the lines of the form keyword=value between an
// "override" line naming "run" or "wait" and that command's own line, which start the program
// with extra attributes (whether and how it is waited for, as whom it runs, a time-out and what
// happens at its end). Lookup reads one such line; the lines come from action scripts, so
// nothing in them is trusted: a value is read up to the first white space or closing quote and
// never beyond the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/ActionSyntaxErrors.h"

namespace override_texts {
inline constexpr char kUnknownOverrideCommandKeyword[] = "Override keyword is unknown for this command.";
inline constexpr char kInvalidOverrideCommandValue[] = "Override value is invalid for this keyword.";
inline constexpr char kUnknownOverrideCommandValue[] = "Override value is unknown for this keyword.";
}  // namespace override_texts

// The faults of an override line, beside those of the block's form that the parser knows.
ZLN_FIXED_ACTION_SYNTAX_ERROR(UnknownOverrideCommandKeyword, override_texts::kUnknownOverrideCommandKeyword)
ZLN_FIXED_ACTION_SYNTAX_ERROR(InvalidOverrideCommandValue, override_texts::kInvalidOverrideCommandValue)
ZLN_FIXED_ACTION_SYNTAX_ERROR(UnknownOverrideCommandValue, override_texts::kUnknownOverrideCommandValue)

namespace Overrides {

enum KeywordEnum : std::uint32_t {
  KeywordCompletion = 0,
  KeywordPriority = 1,
  KeywordHidden = 2,
  KeywordDetached = 3,
  KeywordRunAs = 4,
  KeywordUser = 6,
  KeywordPassword = 7,
  KeywordAsAdmin = 8,
  KeywordTargetUser = 9,
  KeywordTimeoutSeconds = 10,
  KeywordDisposition = 11,
  KeywordNone = 12,
};

enum ValueEnum : std::uint32_t {
  CompletionNone = 0,
  CompletionProcess = 1,
  CompletionJob = 2,
  PriorityNormal = 3,
  PriorityLow = 4,
  HiddenFalse = 5,
  HiddenTrue = 6,
  DetachedFalse = 7,
  DetachedTrue = 8,
  RunAsAgent = 9,
  RunAsCurrentUser = 10,
  RunAsLocalUser = 11,
  UserNotGiven = 12,
  UserGiven = 13,
  UserMalformed = 14,
  TargetUserNotGiven = 15,
  TargetUserGiven = 16,
  TargetUserMalformed = 17,
  PasswordRequired = 18,
  PasswordImpersonate = 19,
  PasswordEmpty = 20,
  PasswordSystem = 21,
  PasswordNotGiven = 22,
  PasswordLiteral = 23,
  AsAdminTrue = 24,
  AsAdminFalse = 25,
  AsAdminInteractive = 26,
  AsAdminEmpty = 27,
  TimeoutNotGiven = 28,
  TimeoutGiven = 29,
  DispositionAbandon = 30,
  DispositionTerminate = 31,
  ValueNone = 32,
};

// Reads the first keyword=value pair of one override line for the overridden command type
// (only "run" and "wait" take overrides). Answers the keyword and value, the user name or
// password text, and the time-out in seconds; returns the number of bytes read.
std::size_t Lookup(ActionShellParser::CommandType overridden, std::string_view line, KeywordEnum& keyword,
                   ValueEnum& value, std::string& text, std::uint32_t& number);

// Whether the line is the command line that ends the block of that keyword: longer than the
// keyword, beginning with it (ASCII case ignored) and going on with white space.
bool EndOverrideBlock(std::string_view keyword, std::string_view line);

// "abandon" and "terminate" as whole words after leading white space, ASCII case ignored;
// ValueNone for anything else.
ValueEnum GetDispositionValue(std::string_view text);

}  // namespace Overrides

// What an override block has collected.
struct ProgramExecuteOverrides {
  explicit ProgramExecuteOverrides(ActionShellParser::CommandType overridden)
      : completion(overridden == ActionShellParser::CmdWait ? Overrides::CompletionProcess
                                                            : Overrides::CompletionNone) {}
  ProgramExecuteOverrides(ProgramExecuteOverrides const&) = default;
  ProgramExecuteOverrides& operator=(ProgramExecuteOverrides const&) = default;

  Overrides::ValueEnum completion;
  Overrides::ValueEnum priority = Overrides::PriorityNormal;
  Overrides::ValueEnum hidden = Overrides::HiddenFalse;
  Overrides::ValueEnum detached = Overrides::DetachedFalse;
  Overrides::ValueEnum runas = Overrides::RunAsAgent;
  Overrides::ValueEnum user = Overrides::UserNotGiven;
  Overrides::ValueEnum password = Overrides::PasswordNotGiven;
  Overrides::ValueEnum asadmin = Overrides::AsAdminEmpty;
  Overrides::ValueEnum targetuser = Overrides::TargetUserNotGiven;
  Overrides::ValueEnum timeout = Overrides::TimeoutNotGiven;
  Overrides::ValueEnum disposition = Overrides::DispositionAbandon;
  std::string userName;
  std::string targetUserName;
  std::string passwordText;
  std::uint32_t timeoutSeconds = 0;
};

// The program an override block starts: its overrides and its command text.
struct ProgramExecuteAttributes {
  ProgramExecuteAttributes(ProgramExecuteOverrides const& overrides, std::string commandText)
      : overrides(overrides), commandText(std::move(commandText)), valid(true) {}

  ProgramExecuteOverrides overrides;
  std::string commandText;
  std::string errorText;
  bool valid = false;
};
