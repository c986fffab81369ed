#include "Client/ActionManager/Taking/ActionNotices.h"

#include <limits>

#include "Client/ActionScripts/ActionShellParser.h"
#include "Client/ActionScripts/ArgParser.h"
#include "Client/ActionScripts/Messages/ActionData.h"
#include "Core/StringFamily/UString.h"

namespace {

constexpr std::uint32_t kMaxDelaySeconds = 2'147'483'647;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The line, without its leading blanks, is a literal override password.
bool IsLiteralPassword(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  constexpr std::string_view keyword = "password";
  if (line.size() - at < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (Lower(line[at + i]) != keyword[i]) return false;
  at += keyword.size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size() || line[at] != '=') return false;
  ++at;
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at < line.size() && line[at] == '"';
}

}  // namespace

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

bool GetRestartTypeAndDelay(std::string_view line, std::uint32_t& type, std::uint32_t& delay, bool& useDelay) {
  ActionShellParser parser;
  CopiedUString<UTF8> text(UTF8Ref(line));
  try {
    if (!parser.GetCommand(text)) return false;
  } catch (...) {
    return false;
  }
  if (parser.commandType != ActionShellParser::CmdRestart && parser.commandType != ActionShellParser::CmdShutdown)
    return false;
  type = parser.commandType;
  ArgParser arguments;
  std::string_view const first = AsStringView(arguments.GetFirstArg(parser.arguments.Ref(), false));
  if (first.empty()) return true;
  std::uint64_t value = 0;
  for (char const c : first) {
    if (c < '0' || c > '9') break;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > kMaxDelaySeconds) value = kMaxDelaySeconds;
  }
  delay = std::uint32_t(value);
  useDelay = true;
  return true;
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

std::string MaskScriptPasswords(std::string_view script) {
  std::string masked;
  masked.reserve(script.size());
  std::size_t start = 0;
  while (start <= script.size()) {
    std::size_t end = script.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view const line = script.substr(start, end - start);
    if (IsLiteralPassword(line)) {
      std::size_t blanks = 0;
      while (blanks < line.size() && IsBlank(line[blanks])) ++blanks;
      masked.append(line.substr(0, blanks));
      masked.append("password=\"********\"");
    } else {
      masked.append(line);
    }
    if (end == script.size()) break;
    masked.push_back(script[end]);
    start = end + 1;
  }
  return masked;
}
