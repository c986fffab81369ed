#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"

RelevantActionItem::RelevantActionItem() = default;

RelevantActionItem::RelevantActionItem(std::uint32_t adviceIndex, std::uint64_t actionId)
    : adviceIndex(adviceIndex), actionId(actionId) {}

RelevantActionItem::RelevantActionItem(RelevantActionItem const& other) { CopyFrom(other); }

RelevantActionItem& RelevantActionItem::operator=(RelevantActionItem const& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

RelevantActionItem::RelevantActionItem(RelevantActionItem&&) noexcept = default;
RelevantActionItem& RelevantActionItem::operator=(RelevantActionItem&&) noexcept = default;
RelevantActionItem::~RelevantActionItem() = default;

void RelevantActionItem::CopyFrom(RelevantActionItem const& other) {
  adviceIndex = other.adviceIndex;
  actionId = other.actionId;
  held = other.held;
  autoAnswered = other.autoAnswered;
  signatureVerified = other.signatureVerified;
  headers = other.headers != nullptr ? std::make_unique<ActionGroupHeaderSet>(*other.headers) : nullptr;
  constraint.Reset();
  completionTitle.clear();
  completionText.clear();
  awaitRegistration = other.awaitRegistration;
  childUIRequest = other.childUIRequest;
  groupFilterSatisfied = other.groupFilterSatisfied;
  groupFilterTime = other.groupFilterTime;
  reparseDownloads = other.reparseDownloads;
  hasDownloadLines = other.hasDownloadLines;
  downloadListNotEmpty = other.downloadListNotEmpty;
  preCacheComplete = other.preCacheComplete;
  downloads = other.downloads;
  memberActionIds = other.memberActionIds;
  preCachePosition = other.preCachePosition;
  transform = other.transform;
  transformLoaded = other.transformLoaded;
}
