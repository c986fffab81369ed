#include "Client/UIChannel/Offers/OZKOfferManager.h"

#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/Messages/ActionContent.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListPorts.h"
#include "Client/Evaluation/ContentStore/BufferedNotationReference.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Core/Overflow.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/StructuredFields.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr char kConversionLabel[] = "OZKOfferManager";
constexpr char kCorrelatedTimer[] = "Evaluate Correlated Offer State";

std::string Std(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// The header's text decoded from its escapes and the content-message character set.
std::string DecodeContentText(std::string const& text) {
  return Std(PercentDecodeToUTF8WithEncoding(UTF8Ref(text), GetVKFNamedTextEncoding(),
                                             CharacterSet::StopOnInvalidCharacter)
                 .Ref());
}

// Decimal digits that fit 64 bits; 0 for anything else (an absent or empty value too).
std::uint64_t DecimalOrZero(std::string_view text) {
  std::uint64_t value = 0;
  return ConstDataToUint64(ConstData(text), value) ? value : 0;
}

// The byte range, in its file, of the one action part of the message: false unless the
// message is multipart/related with exactly that one part.
bool FindActionPart(MessageLocation& location, std::pair<std::uint64_t, std::uint64_t>& part) {
  if (location.File() == nullptr || location.RangeEnd() < location.RangeStart()) return false;
  ActionContent content;
  std::uint64_t const offset = location.RangeStart();
  try {
    ActionContentFiller const filler(content, *location.File(), offset, std::uint64_t(location.RangeEnd()) - offset);
  } catch (...) {
    return false;
  }
  if (content.contentType != MIMEType::multipartRelated || content.items.size() != 1 ||
      content.items[0].contentType != action_types::ActionType())
    return false;
  part = {content.items[0].startOffset + offset, content.items[0].bodyEnd + offset};
  return true;
}

// The action part's header fields into the action's record; the body offsets it finds are
// relative to the part's start.
void ReadActionFields(MessageLocation const& location, std::pair<std::uint64_t, std::uint64_t> part,
                      ActionData& action) {
  ActionFieldReceiver fields(action, false, location.Flag(kMessageActionContent70));
  MessageMaker message(fields);
  ReadFile(location.File()->Location(), message, part.first, part.second);
}

void Queue(std::unique_ptr<UIData> item) { WriteToIOMan(std::move(item)); }

void QueueScriptError(std::uint64_t id, std::string type, std::string group, bool includeRemote) {
  try {
    Queue(std::make_unique<UIActionScriptData>(id, std::move(type), kOZKScriptErrorBody, std::move(group),
                                               includeRemote));
  } catch (...) {
  }
}

}  // namespace

OZKOfferManager& OZKOfferManager::The() {
  static OZKOfferManager* const instance = new OZKOfferManager();
  return *instance;
}

AdviceList& OZKOfferManager::Advice() const {
  return m_adviceList != nullptr ? *m_adviceList : AdviceList::TheAdviceList();
}

bool OZKOfferManager::StopRequested() const { return m_stop != nullptr && m_stop->StopRequested(); }

void OZKOfferManager::Balance() const {
  if (m_budget != nullptr) m_budget->Balance();
}

MessageLocation* OZKOfferManager::MessageAt(std::uint32_t index) const {
  AdviceList& list = Advice();
  return index < list.EntryCount() ? &list.Entry(index) : nullptr;
}

OZKActionServices& OZKOfferManager::Services() const {
  if (m_services == nullptr) throw NoOZKActionServices();
  return *m_services;
}

void OZKOfferManager::ReadHeaders(MessageLocation const& location, ActionGroupHeaderSet& headers) const {
  ActionGroupHeaderSetMaker maker;
  ReadActionGroup(location.File()->Location(), {location.RangeStart(), location.RangeEnd()}, maker(headers));
}

void OZKOfferManager::SetOZKV3(bool on) {
  m_enabled = on;
  m_correlating = false;
  m_changed = on;
  if (!on) {
    m_items.clear();
    m_correlations.clear();
  }
}

void OZKOfferManager::AddOZKOffer(MessageLocation& location, std::uint32_t adviceIndex, bool reevaluated) {
  if (!m_enabled) return;
  location.SetMarks(location.Marks() | kMarkOfferListed);
  std::uint64_t const id = location.Id();
  bool const relevant = location.Flag(kMessageRelevant);
  auto position = m_items.begin();
  for (; position != m_items.end() && !StopRequested(); ++position) {
    OZKOfferItem& item = *position;
    if (item.messageID < id || (item.messageID == id && item.adviceIndex < adviceIndex)) continue;
    if (item.messageID == id && item.adviceIndex == adviceIndex) {
      if (!reevaluated) return;
      if (item.relevant != relevant || (relevant && item.beenAccepted)) {
        item.relevant = relevant;
        SendOfferRelevanceChanges(item);
        m_changed = true;
      }
      return;
    }
    break;
  }
  OZKOfferItem item;
  item.adviceIndex = adviceIndex;
  item.messageID = id;
  item.relevant = relevant;
  {
    BufferedNotationReference const notation(location);
    item.beenAccepted = (notation->Action().StateFlags & ActionState::kOfferAccepted) != 0;
  }
  // At a stop request the walk ends early: the item goes to the end, out of order.
  m_items.insert(StopRequested() ? m_items.end() : position, std::move(item));
  m_changed = true;
}

void OZKOfferManager::DoWork() {
  if (!m_enabled || !m_changed) return;
  for (OZKOfferItem& item : m_items) {
    if (StopRequested()) break;
    MessageLocation* const location = MessageAt(item.adviceIndex);
    if (location == nullptr) continue;
    bool const firstVisit = !item.announced;
    item.announced = true;
    if (!location->Flag(kMessageActionContent70)) continue;

    bool sendBody = false;
    if (!item.actionBodySent) {
      BufferedNotationReference const notation(*location);
      sendBody = item.beenAccepted || notation->Action().ActiveCount != 0;
    }
    bool const announce = firstVisit;
    if (!announce && !sendBody) continue;

    bool const isGroup = Advice().IsMultiActionGroupLeader(item.adviceIndex);
    ActionGroupHeaderSet headers;
    try {
      ReadHeaders(*location, headers);
    } catch (...) {
      if (sendBody) QueueScriptError(item.messageID, "", "", true);
      EMsg::DebugMessage("Error reading group headers for OZK offer.");
      continue;
    }
    bool const includeRemote = headers.remoteConsoles == 1;
    if (announce)
      SendOfferAvailable(item.adviceIndex, *location, isGroup, includeRemote, item.relevant, headers,
                         item.correlationTag);
    if (sendBody) {
      item.actionBodySent = true;
      SendActionBody(item.adviceIndex, isGroup, includeRemote, headers.endUserGroup, headers);
    }
    Balance();
  }
  m_changed = false;
}

void OZKOfferManager::SendOfferAvailable(std::uint32_t index, MessageLocation& location, bool isGroup,
                                         bool includeRemote, bool relevant, ActionGroupHeaderSet const& headers,
                                         std::string& correlationTag) {
  try {
    ActionData action;
    std::pair<std::uint64_t, std::uint64_t> part;
    if (!isGroup && FindActionPart(location, part)) ReadActionFields(location, part, action);
    action.postActionShutdown.Start();
    action.postActionShutdown.Receive(ConstData(std::string_view(headers.postActionShutdown)));

    std::string const title = DecodeContentText(headers.uiName);
    std::string const category = DecodeContentText(headers.offerCategory);
    std::string const page = PreprocessHTMLEscapedRelevance(DecodeContentText(headers.offerHtml));
    std::string const postTitle = DecodeContentText(headers.postActionMessageTitle);

    OZKActionServices& services = Services();
    std::int32_t postActionCommand = services.IncludedRestartCommand(action);
    Instant issueDate;
    bool const hasIssueDate = services.GetActionIssueDate(action, issueDate);
    OZKSubActions subActions;
    if (isGroup) {
      subActions = services.GetSubActionIds(index);
      postActionCommand = subActions.commandType;
      if (!hasIssueDate && subActions.hasIssueDate) issueDate = subActions.issueDate;
    }

    std::uint64_t const id = location.Id();
    std::string const& tag = headers.CorvaneCorrelation();
    if (!tag.empty()) {
      m_correlations.emplace(tag, id);
      correlationTag = tag;
    }
    std::string const actionState = services.GetLastActionStateString(id);
    std::uint64_t const contentID = DecimalOrZero(AsStringView(action.corvaneContext.Ref()));

    Queue(std::make_unique<UIOfferData>(
        id, title.empty() ? postTitle : title, category, page, headers.endUserGroup, headers.ActionUIMetaData(),
        headers.CorvaneCorrelation(), actionState, includeRemote, headers.offerAnnounce == 1, isGroup, relevant,
        location.Flag(kMessageBeenAccepted), subActions.count, subActions.ids, postActionCommand, issueDate,
        contentID, Std(action.siteContext.Ref()), headers.tags, services.GetEndsOnTimeFromHeaderSet(headers, id)));
  } catch (...) {
    EMsg::DebugMessage("Error sending OfferAvailable to OZK.");
  }
}

void OZKOfferManager::SendActionBody(std::uint32_t index, bool isGroup, bool includeRemote, std::string const& group,
                                     ActionGroupHeaderSet const&) {
  if (!isGroup) {
    if (MessageLocation* const location = MessageAt(index)) SendTheAction(*location, includeRemote, group);
    return;
  }
  AdviceList& list = Advice();
  for (std::uint32_t n = 0;; ++n) {
    std::uint32_t sub = 0;
    try {
      sub = Services().FindSubActionAdviceListIndex(index, n);
    } catch (...) {
      return;
    }
    if (sub >= list.EntryCount()) return;
    SendTheAction(list.Entry(sub), includeRemote, group);
    Balance();
    if (StopRequested()) return;
  }
}

void OZKOfferManager::SendActionBody(OZKOfferItem& item) {
  if (!m_enabled || item.actionBodySent) return;
  item.actionBodySent = true;
  MessageLocation* const location = MessageAt(item.adviceIndex);
  if (location == nullptr || !location->Flag(kMessageActionContent70)) return;
  ActionGroupHeaderSet headers;
  try {
    ReadHeaders(*location, headers);
  } catch (...) {
    QueueScriptError(item.messageID, "", "", true);
    EMsg::DebugMessage("Error reading group headers for OZK action body.");
    return;
  }
  SendActionBody(item.adviceIndex, Advice().IsMultiActionGroupLeader(item.adviceIndex), headers.remoteConsoles == 1,
                 headers.endUserGroup, headers);
}

void OZKOfferManager::SendTheAction(MessageLocation& location, bool includeRemote, std::string const& group) {
  std::pair<std::uint64_t, std::uint64_t> part;
  if (!FindActionPart(location, part)) return;
  std::string type;
  try {
    ActionData action;
    ReadActionFields(location, part, action);
    if (char const* const name = MIMEType(action.contentType).Name()) type = name;
    std::uint64_t const start = part.first + action.bodyRange.first;
    if (start > part.second) throw RequiredValueWouldOverflow();
    if (part.second - start > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
    std::string raw;
    StringAppender appender;
    appender(raw);
    ReadFile(location.File()->Location(), appender, start, part.second);
    auto const* bytes = reinterpret_cast<unsigned char const*>(raw.data());
    UStringRef<IANANamedTextEncoding> const text(bytes, bytes + raw.size(), GetVKFNamedTextEncoding());
    AutoUString<UTF8> body;
    // A body that does not convert is reported under the label, and no script goes.
    if (!ClientVkfToUTF8(text, body, kConversionLabel)) return;
    Queue(std::make_unique<UIActionScriptData>(location.Id(), type, Std(body.Ref()), group, includeRemote));
  } catch (...) {
    QueueScriptError(location.Id(), type, group, includeRemote);
    EMsg::DebugMessage("Error sending ActionScript to OZK.");
  }
}

void OZKOfferManager::OfferAccepted(MessageLocation const& location, std::uint32_t adviceIndex) {
  if (!m_enabled) return;
  for (OZKOfferItem& item : m_items) {
    if (StopRequested() || item.messageID > location.Id()) return;
    if (item.messageID != location.Id() || item.adviceIndex != adviceIndex) continue;
    item.beenAccepted = true;
    SendActionBody(item);
    m_changed = true;
    return;
  }
}

void OZKOfferManager::SendOfferRelevanceChanges(OZKOfferItem& item) {
  if (!m_enabled) return;
  MessageLocation* const location = MessageAt(item.adviceIndex);
  if (location == nullptr || !location->Flag(kMessageActionContent70)) return;
  SendOfferRelevanceChange(*location, item);
  if (m_correlating) return;
  m_correlating = true;
  // The tag and id are copied: the correlated evaluations may add to the list and the map.
  std::string const tag = item.correlationTag;
  std::uint64_t const id = item.messageID;
  std::vector<std::uint64_t> linked;
  auto const [first, last] = m_correlations.equal_range(tag);
  for (auto entry = first; entry != last; ++entry)
    if (entry->second != id) linked.push_back(entry->second);
  for (std::uint64_t const other : linked) {
    try {
      EvaluateCorrelatedOffer(other);
    } catch (...) {
      EMsg::DebugMessage("Error evaluating correlated offers.");
      break;
    }
  }
  m_correlating = false;
}

void OZKOfferManager::SendOfferRelevanceChange(MessageLocation const& location, OZKOfferItem& item) {
  if (item.relevant) item.beenAccepted = false;
  try {
    ActionGroupHeaderSet headers;
    ReadHeaders(location, headers);
    Queue(std::make_unique<UIOfferRelevanceChangeData>(item.messageID, item.relevant, headers.endUserGroup,
                                                       headers.remoteConsoles == 1));
  } catch (...) {
    EMsg::DebugMessage("Error reading group headers for OZK offer relevance change.");
  }
}

void OZKOfferManager::EvaluateCorrelatedOffer(std::uint64_t messageID) {
  for (auto position = m_items.begin(); position != m_items.end(); ++position) {
    if (StopRequested()) return;
    if (position->messageID != messageID) continue;
    std::uint32_t const index = position->adviceIndex;
    MessageLocation* const location = MessageAt(index);
    if (location == nullptr || !location->Flag(kMessageActionContent70)) continue;
    try {
      // The timer keeps a view of its text: the text outlives it.
      std::string const text = std::to_string(messageID);
      ClientContentEvaluationTimer const timer(kCorrelatedTimer, text);
      RelevanceRecords* const records = AdviceList::GetRelevanceRecords();
      if (records == nullptr) throw NoRelevanceRecords();
      RelevanceRecordResult const result = records->RelevantMessage(index, *location);
      Advice().UpdateRelevance(*location, index, result.result, result.beenTargeted, result.failed, result.expired,
                               result.applicable, result.becameApplicable, true);
    } catch (...) {
    }
    m_changed = true;
    Balance();
  }
}

void OZKOfferManager::RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) {
  if (!m_enabled || end <= first) return;
  std::uint32_t const removed = end - first;
  for (auto position = m_items.begin(); position != m_items.end();) {
    if (position->adviceIndex >= first && position->adviceIndex < end) {
      RemoveFromCorrelationMap(position->messageID);
      try {
        Queue(std::make_unique<UIRemoveOfferData>(position->messageID, true));
      } catch (...) {
      }
      position = m_items.erase(position);
      m_changed = true;
      continue;
    }
    if (position->adviceIndex >= end) position->adviceIndex -= removed;
    ++position;
  }
}

void OZKOfferManager::RemoveFromCorrelationMap(std::uint64_t messageID) {
  for (auto entry = m_correlations.begin(); entry != m_correlations.end(); ++entry) {
    if (entry->second == messageID) {
      m_correlations.erase(entry);
      return;
    }
  }
}
