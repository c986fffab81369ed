// The download lines of a running script. "download", "download as" and "prefetch" find their
// file already fetched, verified and placed by the download stage, and only check that the
// pre-pass prepared the line; "download now as" and "download now" fetch the file while the
// script runs, on a thread the running action polls, and the clean-up judges the transfer once
// that thread has ended. One run-time download is in flight at a time (the running action runs
// one line at a time), so the state of the line lives in this file: the main thread writes it
// before the thread starts and reads what the thread wrote only after it has ended.

#include <memory>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/CommandText.h"
#include "Client/Actions/Execution/EvaluationContext.h"
#include "Client/Actions/Scripts/ArgParser.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Downloads/DownloadList/DownloadLimits.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/PortableThread.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/HTTP/TransportStatus.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

namespace {

using command_text::TextOf;

enum class DownloadCommandType { Download = 0, DownloadAs = 1, DownloadNowAs = 2 };

struct DownloadLineState {
  std::string commandLine;
  FileLocation saveLocation;
  std::string url;
  TransportStatus status = TransportStatus::Success();
  std::uint64_t bytesDone = 0;
  bool errorDeletingLocalFile = false;
  AuthenticationHandler auth;
};

DownloadLineState& LineState() {
  static DownloadLineState state;
  return state;
}

struct DownloadParameters {
  std::uint32_t bytesPerSecond = 0;
  std::string throttleGroup;
  bool dynamicThrottle = false;
  std::uint32_t dynamicMaximum = 0;
  std::uint32_t dynamicMinimum = 0;
  std::uint32_t dynamicPercentage = 0;
  // The most bytes the file may take: the URL declares no size, so a body longer than this
  // fails the line ("_ZLNClient_Download_UnsizedLimitMB").
  std::uint64_t mostBytes = 0;
  EvaluationContext::StopFunction stop = nullptr;
};

bool GoOn(UStringRef<UTF8> const&) { return true; }

std::uint64_t CollectedLength(FileLocation const& location) {
  try {
    return FileHelper::GetFileSize(location.Path());
  } catch (...) {
    return 0;
  }
}
bool NeverStop() { return false; }

void DownloadFunction(void* parameters) {
  std::unique_ptr<DownloadParameters> const taken(static_cast<DownloadParameters*>(parameters));
  DownloadLineState& state = LineState();
  try {
    state.bytesDone = 0;
    ForceNonexistence(state.saveLocation);
    HeaderHandler handler(nullptr, UTF8Ref("Zelnor ZLNClient"));
    handler.downloadBytesPerSecond = taken->bytesPerSecond;
    handler.throttleGroup = CopiedUString<UTF8>(UTF8Ref(taken->throttleGroup));
    handler.dynamicThrottleEnabled = taken->dynamicThrottle;
    handler.dynamicMaxBytesPerSecond = taken->dynamicMaximum;
    handler.dynamicMinBytesPerSecond = taken->dynamicMinimum;
    handler.dynamicPercentage = taken->dynamicPercentage;
    handler.externalSite = true;
    handler.maximumBodyBytes = taken->mostBytes;
    unsigned long long count = 0;
    URL const url{UTF8Ref(state.url)};
    state.status = Transport::GetURL(url, state.saveLocation, count, handler, state.auth, &GoOn,
                                     taken->stop != nullptr ? taken->stop : &NeverStop);
    if (state.status.GetSuccess()) {
      state.bytesDone = FileHelper::GetFileSize(state.saveLocation.Path());
      if (!handler.lengthUnknown && handler.contentLength != 0 && handler.contentLength != state.bytesDone)
        state.status = TransportStatus::FileNotComplete(state.saveLocation);
    }
  } catch (...) {
    state.status = TransportStatus::UserCanceled();
  }
}

// The rest of the argument text after the next token.
std::string_view RestAfter(std::string_view text, UStringRef<UTF8> const& token) {
  std::string_view const view = TextOf(token);
  if (view.empty()) return {};
  char const* const end = view.data() + view.size();
  std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
  // A quoted token ends at its closing quote.
  if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' || rest.back() == '\n'))
    rest.remove_suffix(1);
  return rest;
}

}  // namespace

bool ActionShellCommand::DownloadCommand(CommandType type, PortableThread*& thread) {
  if (type == CmdPrefetch) return PrefetchCommand();
  DownloadLineState& state = LineState();
  DownloadCommandType const kind = type == CmdDownloadAs      ? DownloadCommandType::DownloadAs
                                   : type == CmdDownloadNowAs ? DownloadCommandType::DownloadNowAs
                                                              : DownloadCommandType::Download;
  state.commandLine = std::string(TextOf(arguments.Ref()));
  std::string_view const text = state.commandLine;
  UStringRef<UTF8> const line = UTF8Ref(state.commandLine);
  ArgParser parser;
  UStringRef<UTF8> token = parser.GetFirstArg(line, false);
  bool now = kind == DownloadCommandType::DownloadNowAs;
  std::string name;
  std::string url;
  if (kind != DownloadCommandType::Download) {
    name = std::string(TextOf(token));
    if (name.empty()) {
      LogEchoFailure(UTF8Ref("No name for download"), line);
      return false;
    }
    url = std::string(RestAfter(text, token));
  } else {
    bool options = false;
    UStringRef<UTF8> last;
    while (true) {
      std::string_view const word = TextOf(token);
      if (word != "save" && word != "open" && word != "now") break;
      if (word == "now") now = true;
      options = true;
      last = token;
      token = parser.GetNextArg(false);
    }
    url = options ? std::string(RestAfter(text, last)) : std::string(TextOf(token));
  }
  if (url.empty()) {
    LogEchoFailure(UTF8Ref("No URL to download"), line);
    return false;
  }
  if (!now) {
    std::uint32_t const ordinal = downloadItemCount + 1;
    if (downloadList == nullptr || !downloadList->WasOridinalInTrueBlock(ordinal)) {
      LogEchoFailure(UTF8Ref("File was not marked for prefetch in download pre-pass '" + url + "'"), line);
      return false;
    }
  } else {
    CopiedUString<UTF8> substituted;
    if (!RelevanceSubstitution::SubstituteStrings(UTF8Ref(url), substituted, evaluationContext->GetInspectorContext(),
                                                  evaluationContext->GetSetupTimerFunction(),
                                                  evaluationContext->GetUpdateProcessTableFlagFunction())) {
      LogEchoSubstitutionFailure(line);
      return false;
    }
    ArgParser first;
    url = std::string(TextOf(first.GetFirstArg(substituted.Ref(), false)));
    if (url.empty()) {
      LogEchoFailure(UTF8Ref("No URL to download"), line);
      return false;
    }
  }

  URLInfo const info{UTF8Ref(url)};
  if (kind == DownloadCommandType::Download) name = std::string(TextOf(LastComponentName(info).Ref()));
  if (IsLocalFile(info)) {
    LogEchoFailure(UTF8Ref("Can't download local file '" + url + "'"), line);
    return false;
  }
  // The name becomes one entry of the site's download folder and nothing else.
  if (name.empty() || !DownloadFileInfo::IsGoodName(name)) {
    LogEchoFailure(UTF8Ref(DownloadFileInfo::kBadNameText), line);
    return false;
  }
  state.saveLocation = StoragePath::SiteDownloadLocation(siteFolder).Child(FileName(UTF8Ref(name)));
  state.url = url;
  state.errorDeletingLocalFile = false;

  if (!now) {
    state.status = TransportStatus::Success();
    state.bytesDone = CollectedLength(state.saveLocation);
    LogEchoSuccess(UTF8Ref("Using download manager collected file"), line);
    return true;
  }

  EvaluationContext& context = *evaluationContext;
  state.auth.Set(UTF8Ref(context.GetProxyUser()), UTF8Ref(context.GetProxyPass()), UTF8Ref(context.GetProxyDomain()),
                 UTF8Ref(""), UTF8Ref(""), UTF8Ref(context.GetProxyServer()), context.GetProxyPort(),
                 context.GetEncryptedProxyCredInUse(), false, context.GetIPFamilyPreferred(), UTF8Ref(""));
  auto parameters = std::make_unique<DownloadParameters>();
  parameters->bytesPerSecond = context.GetDownloadLimitBytesPerSecond();
  parameters->throttleGroup = context.GetThrottleGroup();
  parameters->dynamicThrottle = context.GetDynamicThrottleEnabled();
  parameters->dynamicMaximum = context.GetDynamicThrottleMaxBytesPerSecond();
  parameters->dynamicMinimum = context.GetDynamicThrottleMinBytesPerSecond();
  parameters->dynamicPercentage = context.GetDynamicThrottlePercentage();
  parameters->stop = context.GetStopFunction();
  parameters->mostBytes = UnsizedDownloadLimit();
  thread = PortableThread::CreatePortableThread(&DownloadFunction, parameters.get());
  if (thread == nullptr) {
    LogEchoFailure(UTF8Ref("Thread creation failed"), line);
    return false;
  }
  parameters.release();
  LogEchoStarted(line);
  return true;
}

bool ActionShellCommand::PrefetchCommand() {
  DownloadLineState& state = LineState();
  state.commandLine = std::string(TextOf(arguments.Ref()));
  UStringRef<UTF8> const line = UTF8Ref(state.commandLine);
  ArgParser parser;
  std::string const name(TextOf(parser.GetFirstArg(line, false)));
  std::string const hash(TextOf(parser.GetNextArg(false)));
  std::string const size(TextOf(parser.GetNextArg(false)));
  std::string const url(TextOf(parser.GetNextArg(false)));
  if (name.empty() || hash.empty() || size.empty() || url.empty()) {
    LogEchoFailure(UTF8Ref("Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"), line);
    return false;
  }
  if (downloadList == nullptr || !downloadList->WasOridinalInTrueBlock(downloadItemCount + 1)) {
    LogEchoFailure(UTF8Ref("File was not marked for prefetch in download pre-pass '" + url + "'"), line);
    return false;
  }
  if (IsLocalFile(URLInfo(UTF8Ref(url)))) {
    LogEchoFailure(UTF8Ref("Can't download local file '" + url + "'"), line);
    return false;
  }
  LogEchoSuccess(UTF8Ref("Prefetch download manager collected file"), line);
  return true;
}

bool ActionShellCommand::DownloadCommandCleanup() {
  DownloadLineState& state = LineState();
  EvaluationContext& context = *evaluationContext;
  UStringRef<UTF8> const line = UTF8Ref(state.commandLine);
  context.DebugMessage("checkpoint 2 (DownloadCommandCleanup)");
  if (state.errorDeletingLocalFile) {
    LogEchoFailure(UTF8Ref("Can't remove local file '" + std::string(TextOf(state.saveLocation.Path())) + "'"), line);
    return false;
  }
  context.DebugMessage("checkpoint 3 (DownloadCommandCleanup)");
  TransportStatus const status = state.status;
  std::string const statusText(TextOf(status.GetText().Ref()));
  context.DebugMessage("checkpoint 4 (DownloadCommandCleanup)");
  context.DebugMessage("DownloadCommandCleanup: " + statusText + " bytes: " + std::to_string(state.bytesDone));
  if (status.GetSuccess()) {
    context.DownloadSuccess(statusText, state.url);
    context.DebugMessage("checkpoint 7 (DownloadCommandCleanup)");
    LogEchoSuccess(line);
    return true;
  }
  context.DownloadError(statusText, state.url);
  try {
    ForceNonexistenceWithRetry(state.saveLocation, context.GetFileRetryLog());
  } catch (...) {
  }
  if (status.GetUserCanceled()) {
    context.DebugMessage("checkpoint 9 (DownloadCommandCleanup)");
    LogEchoFailure(UTF8Ref("Canceled"), line);
  } else {
    context.DebugMessage("checkpoint 10 (DownloadCommandCleanup)");
    LogEchoFailure(UTF8Ref("Can't download file '" + statusText + "'"), line);
  }
  context.DebugMessage("checkpoint 11 (DownloadCommandCleanup)");
  return false;
}
