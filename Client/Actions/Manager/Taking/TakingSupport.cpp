#include "Client/Actions/Manager/Taking/TakingSupport.h"

#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Actions/Manager/Taking/ActionNotices.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Core/Parsing/TimeText.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

std::string ContentCharacterSet() {
  std::string name;
  GetClientTranscodeVkfSetName(name);
  return name;
}

std::string DecodeContentText(std::string_view text, std::string const& characterSet) {
  if (text.empty()) return std::string();
  // Without a configured set the content is UTF-8, its bytes checked all the same.
  std::string_view const set = characterSet.empty() ? std::string_view("UTF-8") : std::string_view(characterSet);
  AutoUString<UTF8> const decoded =
      PercentDecodeToUTF8WithEncoding(UTF8Ref(text), IANANamedTextEncoding(set), CharacterSet::StopOnInvalidCharacter);
  return std::string(AsStringView(decoded.Ref()));
}

std::string DecodeContentTextLeniently(std::string_view text, std::string const& characterSet) {
  try {
    return DecodeContentText(text, characterSet);
  } catch (...) {
    return DecodeUTF8Text(text);
  }
}

std::string DecodeUTF8Text(std::string_view text) {
  AutoUString<UTF8> const decoded = PercentDecodeUTF8(UTF8Ref(text));
  return std::string(AsStringView(decoded.Ref()));
}

Instant GetActionIssueDate(ActionData const& data, bool& found) {
  found = false;
  if (data.parameters == nullptr) return Instant(0);
  UStringRef<UTF8> value;
  bool secure = false;
  if (!data.parameters->Find(UTF8Ref("action issue date"), value, secure)) return Instant(0);
  try {
    Instant const issued(TextToTime(value, TimeZone::Local()));
    found = true;
    return issued;
  } catch (...) {
    return Instant(0);
  }
}

Instant HistoryIssueDate(ActionData const& data, Instant now) {
  bool found = false;
  Instant const issued = GetActionIssueDate(data, found);
  return found ? issued : now;
}

Instant GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const* headers, std::uint64_t actionId) {
  std::string const id = std::to_string(actionId);
  if (headers == nullptr) {
    EMsg::DebugMessage("Unable to get Ends On Time for action '" + id + "': empty action header");
    return Instant(0);
  }
  if (headers->endTime.empty()) {
    EMsg::DebugMessage("Unable to get Ends On Time for action '" + id + "': 'Ends On' not specified");
    return Instant(0);
  }
  try {
    TimeZone const zone = headers->useUtc != 0 ? TimeZone(0) : TimeZone::Local();
    return Instant(TextToTime(UTF8Ref(headers->endTime), zone));
  } catch (std::exception const& error) {
    EMsg::DebugMessage("Exception getting Ends On Time for action '" + id + "': " + error.what());
    return Instant(0);
  }
}

std::uint32_t SubActionCount(AdviceList& list, std::uint32_t groupIndex) {
  std::uint32_t count = 0;
  while (FindSubActionAdviceListIndex(list, groupIndex, count) < list.EntryCount()) ++count;
  return count;
}

bool ReadActionHeader(MessageLocation& location, ActionData& data, bool contextOnly) {
  ActionByteRange script;
  ActionByteRange description;
  CopiedUString<UTF8> subject;
  if (!ParseAction(location, script, description, subject)) return false;
  ActionFieldReceiver receiver(data, false, contextOnly);
  std::uint64_t const offset = location.RangeStart();
  ReadActionFields(*location.File(), offset, std::uint64_t(location.RangeEnd()) - offset, receiver);
  return true;
}

std::string GetSubActionIds(AdviceList& list, std::uint32_t groupIndex, std::uint32_t& count, std::uint32_t& type,
                            Instant* latestIssue) {
  std::string ids;
  bool issueFound = false;
  count = 0;
  for (std::uint32_t number = 0;; ++number) {
    std::uint32_t const index = FindSubActionAdviceListIndex(list, groupIndex, number);
    if (index >= list.EntryCount()) break;
    MessageLocation& location = list.Entry(index);
    if (!ids.empty()) ids += ",";
    ids += std::to_string(location.Id());
    ++count;
    if ((latestIssue == nullptr || issueFound) && type != 0) continue;
    try {
      ActionData data;
      if (!ReadActionHeader(location, data, false)) continue;
      if (latestIssue != nullptr && !issueFound) {
        Instant const issued = GetActionIssueDate(data, issueFound);
        if (issueFound) *latestIssue = issued;
      }
      if (type == 0) {
        bool useDelay = false;
        std::uint32_t delay = 0;
        type = IncludedRestartCommand(0, data, 0, useDelay, delay);
      }
    } catch (...) {
    }
  }
  return ids;
}

void MarkActionAnalysisForEvaluation(AdviceList& list, std::uint32_t index, std::uint64_t actionId) {
  if (index >= list.EntryCount() || list.Entry(index).Flag(kMessageActionContent70)) return;
  std::uint64_t const analysis = actionId | 0x80000000ULL;
  for (std::uint32_t at = index; at < list.EntryCount() && at <= index + 4; ++at) {
    MessageLocation const& location = list.Entry(at);
    if (location.Flag(kMessageLeaf) && location.Id() == analysis) {
      list.MarkForAnalysis(at);
      return;
    }
  }
}

void SetNotationConstraint(MessageLocation& location, std::uint8_t code) {
  NotationReference notation(location);
  ActionState& state = notation.Mutable().Action();
  state.StateFlags = std::uint16_t(state.StateFlags | taking_codes::kConstrained);
  state.Status = code;
}

void UpdateGroupActive(bool started, NotationReference& notation, MessageLocation& location, std::uint32_t number) {
  ActionState& state = notation.Mutable().Action();
  if (started) {
    state.SetGroupActive();
    if (!location.Flag(kMessageFailed)) location.SetFailed(true);
  }
  state.LastActiveLineNumber = std::int16_t(number + 1);
}

void CreateActionHistoryEntry(ActionHistoryIO* history, MessageLocation const& location, ActionData const& data,
                              ActionLogID const& logId, std::uint64_t actionId, bool groupEntry, bool groupEntry2,
                              bool hadUI, Instant issued, std::string const& issuer, std::string const& groupName,
                              std::string const& subIds, std::string const& actionName, std::string const& metadata) {
  if (history == nullptr) return;
  bool const offer = location.Flag(kMessageOffer);
  try {
    if (groupEntry && groupEntry2)
      history->CreatePerActionData(logId.actionId, UTF8Ref(issuer), issued, UTF8Ref(groupName), UTF8Ref(""),
                                   UTF8Ref(""), UTF8Ref(metadata), hadUI, data.trivial, offer, true, UTF8Ref(subIds));
    char const* const typeName = MIMEType(data.contentType).Name();
    std::string const script = MaskScriptPasswords(data.script);
    history->CreatePerActionData(actionId, UTF8Ref(issuer), issued, UTF8Ref(actionName), UTF8Ref(script),
                                 UTF8Ref(typeName != nullptr ? typeName : ""), UTF8Ref(metadata), hadUI, data.trivial,
                                 offer, false, UTF8Ref(""));
  } catch (...) {
  }
}
