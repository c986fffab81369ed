#pragma once
// What the readiness files share: the scope of an action's evaluation, the reading of its script
// and the lookups of its site. Not for use outside this folder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Core/StringFamily/UString.h"

class ActionData;
class ActionGroupHeaderSet;
class ActionManager;
class AdviceList;
class MessageLocation;
class Site;

namespace readiness_detail {

std::string_view View(CopiedUString<UTF8> const& text);
CopiedUString<UTF8> Copy(std::string const& text);
std::string IdText(std::uint64_t id);

// Replaces what a raw header field holds.
template <typename Field>
void SetRaw(Field& field, std::string const& text) {
  field.Start();
  field.Receive(ConstData(std::string_view(text)));
}

// The constraint state as it was before an evaluation, put back when an exception leaves the
// scope (or when asked).
class SavedConstraintState {
 public:
  explicit SavedConstraintState(ActionData& action);
  ~SavedConstraintState();
  SavedConstraintState(SavedConstraintState const&) = delete;
  SavedConstraintState& operator=(SavedConstraintState const&) = delete;
  void Restore();

 private:
  ActionData& m_action;
  std::uint8_t m_code;
  bool m_constrained;
  int m_exceptions;
};

// The site of a site-context text; null for none (or a text that is no URL).
Site* FindSiteOfContext(std::string_view siteURL);

// The content-message id of a "corvane-context" text read strictly; 0 when it is no number.
std::uint64_t OriginOf(CopiedUString<UTF8> const& corvaneContext);

// Sets the current site, the advice list's current index and the origin content message for its
// life, and puts all three back.
class EvaluationScope {
 public:
  EvaluationScope(AdviceList& list, Site* site, std::uint32_t adviceIndex, std::uint64_t origin);
  ~EvaluationScope();
  EvaluationScope(EvaluationScope const&) = delete;
  EvaluationScope& operator=(EvaluationScope const&) = delete;

 private:
  std::unique_ptr<NewEvaluationContext> m_context;
  std::uint64_t m_origin;
};

// Reads the bytes [start, end) of the message's file into the action's script, converted to
// UTF-8; false (with the transcoding constraint recorded) when they do not convert. File errors
// become MessageFileError after the log line naming `where`.
bool ReadScript(MessageLocation& location, std::uint64_t start, std::uint64_t end, ActionData& action,
                std::uint32_t adviceIndex, RelevantActionItem* item, char const* where);

// Reads the header fields of the action part at `range` into the data.
void ReadFields(MessageLocation& location, ActionByteRange range, ActionData& action, bool everyActivateWhen,
                std::string* activateWhenText);

// The constraints of the group headers in order, stopping at the first that fails: its code is
// recorded in the data and, with an item, its cache record made. A group's activation failure
// makes a clause record, a single action's an activate-when record.
bool RunConstraintSequence(ActionManager& manager, MessageLocation& location, ActionGroupHeaderSet const& headers,
                           ActionData& action, RelevantActionItem* item, std::uint64_t actionId,
                           std::string const& siteText, bool group);

// The message's relevance evaluated now and recorded in the advice list. False when it is not
// relevant, or its content is not of the expected type (then, when asked, it also leaves the
// download-pending list). MessageFileError takes it off that list and passes on.
bool ReevaluateRelevance(ActionManager& manager, std::uint32_t adviceIndex, MessageLocation& location,
                         std::uint32_t expected, bool removeOnWrongType);

// The action's content message id read strictly into the data; a text that is no number takes
// the action off the download-pending list and records code 201.
bool ReadOriginOrRecord(ActionManager& manager, std::uint64_t actionId, ActionData& action);

// The parameters marked for the scan before the downloads, and secure ones decrypted with the
// item's transform of the message file.
void PrepareParameters(ActionData& action, RelevantActionItem* item, MessageLocation& location);

// One of the four script types an action may carry.
bool IsScriptType(std::uint32_t contentType);
bool IsActionShellType(std::uint32_t contentType);

}  // namespace readiness_detail
