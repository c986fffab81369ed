#include "Client/Actions/Manager/Taking/ActionNotices.h"

#include "Client/Actions/Scripts/Messages/ActionData.h"

std::unique_ptr<UIActionData> MakeUIActionData(
    std::uint64_t actionId, std::string title, std::string shortDescription, std::string preActionMessage,
    std::string preview, bool cancellable, bool hasPreview, std::uint32_t postponeSeconds, std::uint32_t waitSeconds,
    bool runAfterWait, std::string endUserGroup, TimeObject deadline, bool requestSave, bool includeRemoteSessions,
    bool runsAtDeadline, bool needsLoggedInUser, std::uint32_t commandType, std::uint32_t includedCommand,
    bool availabilityCheckOnly, bool cannedTexts, std::string sourceActionTitle, std::string metadata,
    std::uint64_t contentId, std::string siteURL, std::vector<std::string> tags, Instant endsOn) {
  auto item = std::make_unique<UIActionData>();
  item->actionID = actionId;
  item->title = std::move(title);
  item->shortDescription = std::move(shortDescription);
  item->preActionMessage = std::move(preActionMessage);
  item->previewText = std::move(preview);
  item->cancellable = cancellable;
  item->hasPreview = hasPreview;
  item->deadlineDelay = postponeSeconds;
  item->forceRunDelay = waitSeconds;
  item->forceRun = runAfterWait;
  item->userGroup = std::move(endUserGroup);
  item->deadline = deadline;
  item->requestSave = requestSave;
  item->includeRemoteSessions = includeRemoteSessions;
  item->hasDeadlineBehaviour = runsAtDeadline;
  item->watchesSessionConstraint = runsAtDeadline;
  item->needsLoggedInUser = needsLoggedInUser;
  item->postActionCommand = std::int32_t(commandType);
  item->includedCommand = std::int32_t(includedCommand);
  item->availabilityCheckOnly = availabilityCheckOnly;
  item->useCannedStrings = cannedTexts;
  item->sourceActionTitle = std::move(sourceActionTitle);
  item->metadata = std::move(metadata);
  item->contentID = contentId;
  item->siteURL = std::move(siteURL);
  item->actionTags = std::move(tags);
  item->endsOn = endsOn;
  return item;
}

std::uint32_t IncludedRestartCommand(std::uint32_t type, ActionData const& data, std::uint32_t delay, bool& useDelay,
                                     std::uint32_t& delayOut) {
  std::string_view const line = data.postActionShutdown.Text();
  if (line.empty()) return 0;
  std::uint32_t found = 0;
  std::uint32_t lineDelay = delay;
  bool lineUseDelay = useDelay;
  GetRestartTypeAndDelay(line, found, lineDelay, lineUseDelay);
  if (type != 0) {
    useDelay = lineUseDelay;
    delayOut = lineDelay;
    return 0;
  }
  return found;
}
