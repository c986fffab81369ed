#pragma once
// Turning an action's message into what the manager runs: the byte ranges of its one script and
// of its description (ParseAction), the three user-interface flags (ParseActionUI), the
// constraint recorded when the script is not valid in the content character set
// (SetTranscodeConstraint) and the per-agent transform of its file (GetAgentTransform).
//
// A message is an action only when it is multipart/related and holds exactly one script part,
// of type "application/x-zelnor-itclient-action", and is no analysis.

#include <cstdint>
#include <string_view>
#include <utility>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Core/StringFamily/UString.h"

class ActionData;
class MessageLocation;

using ActionByteRange = std::pair<std::uint64_t, std::uint64_t>;

namespace action_parsing_texts {
inline constexpr char kNonSpecificSyntax[] = "Non-specific syntax error.";
inline constexpr char kTranscodeFailure[] = "Action bytes did not transcode to UTF8.";
inline constexpr char kFileErrorLog[] = "MFE: Turning FileIOError into MessageFileError in ParseAction";
}  // namespace action_parsing_texts

// The message is not an action.
ZLN_FIXED_ACTION_SYNTAX_ERROR(NonSpecificActionSyntaxError, action_parsing_texts::kNonSpecificSyntax)

// The constraint code of a script that does not convert to UTF-8.
inline constexpr std::uint8_t kTranscodeConstraintCode = 237;

// True for an action: the ranges (file offsets) of its script and of its description (both 0
// without one) and the message's subject. False for any other message, the ranges 0 and the
// subject unchanged. A file that cannot be read throws MessageFileError for the message file.
bool ParseAction(MessageLocation& location, ActionByteRange& scriptRange, ActionByteRange& descriptionRange,
                 CopiedUString<UTF8>& subject);

// As ParseAction; a message that is not an action leaves the download-pending list and throws
// NonSpecificActionSyntaxError (line 0). An action's item, when given, has its downloads to be
// built again.
void CallParseAction(MessageLocation& location, ActionByteRange& scriptRange, ActionByteRange& descriptionRange,
                     std::uint64_t actionId, RelevantActionItem* item, CopiedUString<UTF8>& subject);

// Three flags, each 0 or 1, separated by commas, ASCII white space allowed before each flag and
// each comma; what follows the third is ignored. Flags read before a failure stay set.
bool ParseActionUI(std::string_view text, ActionData& action);

// Holds the action by constraint 237 and says so in its log.
void SetTranscodeConstraint(ActionData& action, std::uint32_t adviceIndex, RelevantActionItem* item);

// The transform the site's file list holds for the action's message file, decrypted with the
// client key; loaded once per item, so a later call returns what the first left (also after a
// failure). Every failure is ActionParameterDecryptionFailure.
STDFileTransform const& GetAgentTransform(RelevantActionItem& item, MessageLocation const& location);
