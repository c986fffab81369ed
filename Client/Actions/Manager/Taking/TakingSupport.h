#pragma once
// The small services taking, recording and completing an action share: texts decoded from the
// content character set, the issue date and end time of an action, the sub-actions of a
// multiple-action group, the marks left in an action's notation, the analysis of an action and
// the history rows of a run.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Core/Time.h"

class ActionData;
class ActionGroupHeaderSet;
class ActionHistoryIO;
class AdviceList;
class MessageLocation;
class NotationReference;
class SkipForChildUI;

// The bits of an action's state word and the codes this part writes; a code that readiness also
// records is readiness's own constant.
namespace taking_codes {
inline constexpr std::uint16_t kConstrained = 0x1;
inline constexpr std::uint16_t kRestartPending = 0x1000;
inline constexpr std::uint16_t kRestartIsRestart = 0x2000;
inline constexpr std::uint16_t kNotYetStarted = 0x8000;
inline constexpr std::uint8_t kMemberOfHeldGroup = 8;
inline constexpr std::uint8_t kWaitingForRestart = 220;
inline constexpr std::uint8_t kSignatureRefused = constraint_codes::kSignatureForDownloads;
inline constexpr std::uint8_t kBadlyFormed = 226;
inline constexpr std::uint8_t kDownloadFolder = 227;
inline constexpr std::uint8_t kUnknownDistributor = 235;
inline constexpr std::uint8_t kDownloadJobFailed = 213;
inline constexpr std::uint8_t kDownloadHashMismatch = constraint_codes::kHashMismatchRetry;
inline constexpr std::uint8_t kDownloadConfiguration = 215;
inline constexpr std::uint8_t kPlugInInterrupted = 240;
inline constexpr std::uint8_t kGroupAborted = 228;
}  // namespace taking_codes

// The guard that lets the service pass pass over ordinary actions while a child UI asks for
// acceleration (at most 100 of them and 5 minutes from the first in one run).
SkipForChildUI& ActionSkipForChildUI();

// The content-file character set named in the settings.
std::string ContentCharacterSet();
// The percent-escaped text of that character set in UTF-8; throws when it does not convert.
std::string DecodeContentText(std::string_view text, std::string const& characterSet);
// The same, or the escapes decoded alone when the text does not convert.
std::string DecodeContentTextLeniently(std::string_view text, std::string const& characterSet);
std::string DecodeUTF8Text(std::string_view text);

// The action's "action issue date" parameter read as a time in the local zone; 0, and `found`
// false, when it is absent or cannot be read.
Instant GetActionIssueDate(ActionData const& data, bool& found);
// The issue date an action's history rows keep: its own, else the time given (when it is taken).
// A row issued at 0 would be the first the start-up purge of old rows deletes.
Instant HistoryIssueDate(ActionData const& data, Instant now);
// The headers' "ends on" time, in the local zone or in UTC as the headers say; 0 without one.
Instant GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const* headers, std::uint64_t actionId);

std::uint32_t SubActionCount(AdviceList& list, std::uint32_t groupIndex);
// The sub-actions' ids joined with ",", their count, the first restart or shutdown one of them
// includes and, when asked, the first issue date found among them.
std::string GetSubActionIds(AdviceList& list, std::uint32_t groupIndex, std::uint32_t& count, std::uint32_t& type,
                            Instant* latestIssue);
// Reads the action's header lines into the record (context-only or all of them); false when the
// message is no action.
bool ReadActionHeader(MessageLocation& location, ActionData& data, bool contextOnly);

// The action's analysis (its id with bit 31 set, among the next five entries) is evaluated again.
void MarkActionAnalysisForEvaluation(AdviceList& list, std::uint32_t index, std::uint64_t actionId);
// Sets the constrained bit and the code in the notation of the message.
void SetNotationConstraint(MessageLocation& location, std::uint8_t code);
// The group's state becomes active when it started (its location marked failed until it ends),
// and its running sub-action counter n + 1.
void UpdateGroupActive(bool started, NotationReference& notation, MessageLocation& location, std::uint32_t number);

// The history rows of one run: with both group flags a row for the group first, then the
// action's own row. Without a database nothing; failures are dropped.
void CreateActionHistoryEntry(ActionHistoryIO* history, MessageLocation const& location, ActionData const& data,
                              ActionLogID const& logId, std::uint64_t actionId, bool groupEntry, bool groupEntry2,
                              bool hadUI, Instant issued, std::string const& issuer, std::string const& groupName,
                              std::string const& subIds, std::string const& actionName, std::string const& metadata);
