#include "Client/Actions/Execution/Parsing/ActionParsing.h"

#include "Client/Actions/Scripts/Messages/ActionContent.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageReference.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileErrors.h"
#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace {

ActionParsingServices g_services;

ActionParsingManager& Manager() {
  if (g_services.manager == nullptr) throw NoActionParsingManager();
  return *g_services.manager;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The flag at the cursor after white space: 0 or 1, the cursor past it; -1 for anything else.
int ReadFlag(std::string_view& text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  if (text.empty() || (text.front() != '0' && text.front() != '1')) return -1;
  int const flag = text.front() - '0';
  text.remove_prefix(1);
  return flag;
}

bool ReadComma(std::string_view& text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  if (text.empty() || text.front() != ',') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

void ActionParsingServices::Install(ActionParsingServices const& services) { g_services = services; }

ActionParsingServices const& ActionParsingServices::Installed() { return g_services; }

bool ParseAction(MessageLocation& location, ActionByteRange& scriptRange, ActionByteRange& descriptionRange,
                 CopiedUString<UTF8>& subject) {
  ActionContent content;
  MessageReference const reference(location);
  scriptRange = {0, 0};
  descriptionRange = {0, 0};
  MessageFile& file = *location.File();
  std::uint64_t const offset = location.RangeStart();
  if (location.RangeEnd() < location.RangeStart()) return false;
  try {
    ActionContentFiller const filler(content, file, offset, std::uint64_t(location.RangeEnd()) - offset);
    if (filler.foundNewStyleAnalysis) return false;
  } catch (FileIOError const&) {
    MessageStorePorts::Log(action_parsing_texts::kFileErrorLog);
    throw MessageFileError(&file);
  } catch (...) {
    return false;
  }
  if (content.contentType != MIMEType::multipartRelated || content.items.size() != 1 ||
      content.items[0].contentType != action_types::ActionType())
    return false;
  ActionContentItem const& script = content.items[0];
  scriptRange = {script.bodyBegin + offset, script.bodyEnd + offset};
  if (content.mainRange.first != 0 && content.mainRange.first != content.mainRange.second)
    descriptionRange = {content.mainRange.first + offset, content.mainRange.second + offset};
  subject = content.subject;
  return true;
}

void CallParseAction(MessageLocation& location, ActionByteRange& scriptRange, ActionByteRange& descriptionRange,
                     std::uint64_t actionId, RelevantActionItem* item, CopiedUString<UTF8>& subject) {
  if (!ParseAction(location, scriptRange, descriptionRange, subject)) {
    Manager().RemoveFromPendingList(actionId);
    throw NonSpecificActionSyntaxError(0);
  }
  if (item == nullptr) return;
  item->reparseDownloads = true;
  item->hasDownloadLines = false;
  item->downloadListNotEmpty = false;
  item->downloads.clear();
}

bool ParseActionUI(std::string_view text, ActionData& action) {
  int const first = ReadFlag(text);
  if (first < 0) return false;
  action.uiSettingsRead = true;
  action.uiRequireUser = first == 1;
  if (!ReadComma(text)) return false;
  int const second = ReadFlag(text);
  if (second < 0) return false;
  action.uiFlag2 = second == 1;
  if (!ReadComma(text)) return false;
  int const third = ReadFlag(text);
  if (third < 0) return false;
  action.uiFlag3 = third == 1;
  return true;
}

void SetTranscodeConstraint(ActionData& action, std::uint32_t adviceIndex, RelevantActionItem* item) {
  ActionParsingManager& manager = Manager();
  ActionLogID const id = manager.ComputeActionIdentifier(adviceIndex);
  manager.RemoveFromPendingList(id.actionId);
  action.SetConstraintState(kTranscodeConstraintCode);
  if (item != nullptr) manager.ResetTestConstraint(*item, id.actionId, kTranscodeConstraintCode);
  manager.LogActionMessage(id, action_parsing_texts::kTranscodeFailure);
}

STDFileTransform const& GetAgentTransform(RelevantActionItem& item, MessageLocation const& location) {
  if (item.transformLoaded) return item.transform;
  item.transformLoaded = true;
  try {
    MessageFile const& file = *location.File();
    Site const* const site = dynamic_cast<Site const*>(&file.Site());
    if (site == nullptr) throw ActionParameterDecryptionFailure();
    InspectorTranscodeContext const* const transcoding =
        dynamic_cast<InspectorTranscodeContext const*>(AdviceListReceiver::context);
    STDFileList list;
    ReadSTDFileList(StoragePath::SiteFileList(site->DataFolder()), 0, list, transcoding);
    STDFileItem const* const entry = list.FindByName(file.Location().Name(), "");
    if (entry == nullptr) throw ActionParameterDecryptionFailure();
    evp_pkey_st* const key = g_services.credentials != nullptr ? g_services.credentials->ClientKey() : nullptr;
    if (key == nullptr) throw ActionParameterDecryptionFailure();
    entry->Decrypt(key);
    item.transform = entry->Transform();
  } catch (...) {
    throw ActionParameterDecryptionFailure();
  }
  return item.transform;
}
