#include "Client/Actions/Manager/Manager/ReadinessSupport.h"

#include <exception>
#include <limits>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Overflow.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Network/URL/URL.h"
#include "Strings/LocalEncoding.h"

namespace readiness_detail {

std::string_view View(CopiedUString<UTF8> const& text) { return AsStringView(text.Ref()); }

CopiedUString<UTF8> Copy(std::string const& text) { return CopiedUString<UTF8>(UTF8Ref(text)); }

std::string IdText(std::uint64_t id) { return std::to_string(id); }

SavedConstraintState::SavedConstraintState(ActionData& action)
    : m_action(action),
      m_code(action.constraintCode),
      m_constrained(action.constrained),
      m_exceptions(std::uncaught_exceptions()) {}

SavedConstraintState::~SavedConstraintState() {
  if (std::uncaught_exceptions() > m_exceptions) Restore();
}

void SavedConstraintState::Restore() {
  m_action.constraintCode = m_code;
  m_action.constrained = m_constrained;
}

Site* FindSiteOfContext(std::string_view siteURL) {
  if (siteURL.empty()) return nullptr;
  try {
    return Site::FindSite(URL(UTF8Ref(siteURL)));
  } catch (...) {
    // A text that is no URL names no site.
    return nullptr;
  }
}

std::uint64_t OriginOf(CopiedUString<UTF8> const& corvaneContext) {
  std::uint64_t origin = 0;
  if (!ConstDataToUint64(ConstData(View(corvaneContext)), origin)) return 0;
  return origin;
}

EvaluationScope::EvaluationScope(AdviceList& list, Site* site, std::uint32_t adviceIndex, std::uint64_t origin)
    : m_context(std::make_unique<NewEvaluationContext>(list, site != nullptr ? site->Entry() : nullptr, adviceIndex,
                                                       false)),
      m_origin(OriginCorvaneID::m_originCorvaneID) {
  OriginCorvaneID::m_originCorvaneID = origin;
}

EvaluationScope::~EvaluationScope() {
  OriginCorvaneID::m_originCorvaneID = m_origin;
  m_context.reset();
}

bool ReadScript(MessageLocation& location, std::uint64_t start, std::uint64_t end, ActionData& action,
                std::uint32_t adviceIndex, RelevantActionItem* item, char const* where) {
  MessageFile* const file = location.File();
  if (end > start && end - start > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
  std::string bytes;
  try {
    if (end > start) {
      StringReceiver receiver(bytes);
      ReadFile(file->Location(), receiver, start, end);
    }
  } catch (FileIOError const&) {
    MessageStorePorts::Log(std::string("MFE: Turning FileIOError into MessageFileError in ") + where);
    throw MessageFileError(file);
  } catch (...) {
    MessageStorePorts::Log(std::string("MFE: Turning ... into MessageFileError in ") + where);
    throw MessageFileError(file);
  }
  auto const* data = reinterpret_cast<unsigned char const*>(bytes.data());
  UStringRef<IANANamedTextEncoding> const text(data, data + bytes.size(), GetVKFNamedTextEncoding());
  AutoUString<UTF8> converted;
  if (!ClientVkfToUTF8(text, converted, where)) {
    SetTranscodeConstraint(action, adviceIndex, item);
    return false;
  }
  action.script = std::string(AsStringView(converted.Ref()));
  return true;
}

void ReadFields(MessageLocation& location, ActionByteRange range, ActionData& action, bool everyActivateWhen,
                std::string* activateWhenText) {
  ActionFieldReceiver receiver(action, everyActivateWhen, false, AdviceListReceiver::context);
  OpenFileCache file(location.File()->Location());
  std::uint64_t const length = range.second > range.first ? range.second - range.first : 0;
  ReadActionFields(file, range.first, length, receiver);
  if (activateWhenText != nullptr) *activateWhenText = std::string(View(receiver.activateWhenText));
}

bool ReadOriginOrRecord(ActionManager& manager, std::uint64_t actionId, ActionData& action) {
  std::uint64_t origin = 0;
  if (ConstDataToUint64(ConstData(View(action.corvaneContext)), origin)) {
    action.originCorvaneId = origin;
    return true;
  }
  manager.RemoveFromDownloadPendingList(actionId);
  action.SetConstraintState(constraint_codes::kBadCorvaneContext);
  return false;
}

void PrepareParameters(ActionData& action, RelevantActionItem* item, MessageLocation& location) {
  if (action.parameters == nullptr) return;
  action.parameters->MarkPreDownloadEntries();
  if (item != nullptr && action.parameters->HaveSecureActionParameter())
    action.parameters->DecryptSecureActionParameters(GetAgentTransform(*item, location));
}

bool IsActionShellType(std::uint32_t contentType) { return contentType == ActiveAction::ActionScriptType(); }

bool IsScriptType(std::uint32_t contentType) {
  return contentType == ActiveAction::OctetStreamType() || contentType == ActiveAction::AppleScriptType() ||
         contentType == ActiveAction::ActionScriptType() || contentType == ActiveAction::ShellScriptType();
}

}  // namespace readiness_detail
