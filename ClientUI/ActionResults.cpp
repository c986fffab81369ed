#include "ClientUI/ActionResults.h"

#include <algorithm>
#include <string_view>

#include "ClientUI/LocalizedText.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "Core/Ascii/AsciiNumerals.h"

namespace {

using Status = ActionResultShortStatus::ShortStatus;

struct ShortStatusRow {
  char const* name;
  bool notCompleted;
  bool breaksDown;
};

constexpr ShortStatusRow kShortStatusRows[] = {
    {"Fixed", false, false},
    {"Running", true, true},
    {"Evaluating", true, true},
    {"Failed", false, false},
    {"Cancelled", false, false},
    {"Download Failed", false, true},
    {"Locked", false, false},
    {"Waiting", true, false},
    {"Pending Downloads", true, true},
    {"Pending Restart", true, false},
    {"Pending Message", true, false},
    {"Pending Login", true, false},
    {"Constrained", true, true},
    {"Expired", false, false},
    {"Postponed", true, false},
    {"Invalid Signature", false, false},
    {"<error>", false, false},
    {"Not Relevant", false, false},
    {"<not reported>", false, false},
    {"Pending Offer Acceptance", true, false},
    {"Offers Disabled", false, false},
    {"Disk Limited", true, true},
    {"Disk Free Limited", true, true},
    {"Hash Mismatch", false, true},
    {"Transcoding Error", true, false},
    {"Pending Client Restart", true, true},
    {"Timeout Reached", false, false},
    {"Plugin Interrupted", false, false},
    {"Download Size Over Limit", false, true},
    {"Script Unavailable", false, false},
    {"Locked Site", false, false},
    {"No Space In Active Downloads", true, true},
};
static_assert(std::size(kShortStatusRows) == ActionResultShortStatus::NoStatus);

std::uint32_t ResultUnsigned(ConstData value) { return ReadAsciiDecimalNumeral(value); }
std::uint16_t ResultSaturated16(ConstData value) { return std::uint16_t(std::min<std::uint32_t>(ResultUnsigned(value), 65535)); }
std::uint8_t ResultSaturated8(ConstData value) { return std::uint8_t(std::min<std::uint32_t>(ResultUnsigned(value), 255)); }
Instant ResultSeconds(ConstData value) {
  return Instant(std::int64_t(ResultUnsigned(value)) * TimeInterval::kMicrosecondsPerSecond);
}

// The codes of the system constraints of an active or pending constrained action; -1 where none
// is listed.
std::int8_t SystemConstraintState(std::uint8_t constraint) {
  // Codes 19, 21, 26, 34, 38 to 44 and 46 are decided before this table is asked.
  static constexpr std::int8_t kStates[48] = {
      1,  -2, -3, 5,  -4, -5, 15, 13, 14, 6,  -6, 7,  19, -1, -1,  -1,  // 0 to 15
      -1, 8,  21, -1, 22, -1, 23, -11, -10, -12, -1, 26, 4, 27, 28, 29,  // 16 to 31
      30, 33, -1, -14, 31, 32, -1, -1, -1, -1, -1, -1, -1, 39, -1, 40};  // 32 to 47
  return constraint < 48 ? kStates[constraint] : std::int8_t(-1);
}

}  // namespace

ActionResultTag::ActionResultTag(ConstData text, bool skipParse) : invalid(skipParse) {
  if (!skipParse) ParseActionState(text);
}

void ActionResultTag::ParseActionState(ConstData text) {
  std::string_view const all = text.AsStringView();
  // Each segment is introduced by one separator, whatever character it is.
  for (std::size_t at = 1; at < all.size();) {
    std::size_t const end = std::min(all.find(':', at), all.size());
    std::string_view const segment = all.substr(at, end - at);
    std::size_t const equals = segment.find('=');
    std::string_view const key = segment.substr(0, equals);
    std::string_view const value = equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
    ProcessActionTag(ConstData(key), ConstData(value));
    at = end + 1;
  }
}

void ActionResultTag::ProcessActionTag(ConstData keyBytes, ConstData valueBytes) {
  std::string_view const key = keyBytes.AsStringView();
  std::string_view const value = valueBytes.AsStringView();
  if (key == "ac") {
    activeCount = ResultSaturated16(valueBytes);
  } else if (key == "act") {
    active = value == "1";
  } else if (key == "adc") {
    dependencyCanceled = value == "True";
  } else if (key == "adwu") {
    dependencyWaitingOnUser = value == "True";
  } else if (key == "al") {
    if (!subActionOrdinalSeen) activeLineNumber = ResultSaturated16(valueBytes);
  } else if (key == "ast") {
    activeStartTime = ResultSeconds(valueBytes);
  } else if (key == "constrained") {
    constrained = value == "1";
  } else if (key == "constraint") {
    constraint = ResultSaturated8(valueBytes);
  } else if (key == "df") {
    hasDownloadFailure = true;
    downloadFailure = ResultSaturated8(valueBytes);
  } else if (key == "ec") {
    if (!subActionOrdinalSeen) exitCode = NullOr<std::int32_t>(ReadAsciiSignedDecimalNumeral(valueBytes));
  } else if (key == "fac") {
    firstActiveCount = ResultSaturated16(valueBytes);
  } else if (key == "lat") {
    lastActiveTime = ResultSeconds(valueBytes);
  } else if (key == "notexpired") {
    expired = value != "True";
  } else if (key == "pending") {
    pending = value == "1";
  } else if (key == "pl") {
    pendingLogin = value == "1";
  } else if (key == "pr") {
    pendingRestart = value == "1";
  } else if (key == "relevant") {
    relevant = value == "True";
  } else if (key == "sao") {
    subActionOrdinalSeen = true;
    activeLineNumber = ResultSaturated16(valueBytes);
  } else if (key == "sysconstraint") {
    systemConstraint = ResultSaturated8(valueBytes);
  }
}

std::int8_t ActionResultTag::GetState() const {
  if (invalid) return -1;
  if (hasDownloadFailure) {
    switch (downloadFailure) {
      case 0: return 18;
      case 1: return -7;
      case 2: return -8;
      default: return -1;
    }
  }
  if (pendingRestart && !active) return 7;
  if (pendingLogin) return 19;
  if (dependencyWaitingOnUser) return 8;
  if (dependencyCanceled) return 17;
  if (constrained) {
    if (constraint == 0) {
      switch (systemConstraint) {
        case 19: return 17;
        case 21: return relevant ? 4 : 24;
        case 26: return -6;
        case 34: return -13;
        case 38: return 34;
        case 39: return 35;
        case 40: return 36;
        case 41: return 37;
        case 42: return -15;
        case 43: return -16;
        case 44: return 38;
        case 46: return -17;
        default: break;
      }
    }
    if (active || pending) {
      static constexpr std::int8_t kConstraintStates[] = {16, 11, 12, 15, 4, 9, 4, 10, 5, 13, 25};
      if (constraint > 11) return -1;
      if (constraint >= 1) return kConstraintStates[constraint - 1];
      if (active && activeLineNumber == 0) return 8;
      return SystemConstraintState(systemConstraint);
    }
  } else if (active) {
    return 2;
  }
  if (relevant) {
    if (firstActiveCount != 0) return 4;
    return expired ? 20 : 0;
  }
  return firstActiveCount != 0 ? 3 : 0;
}

bool ActionResultTag::IsConstrainedBy(int code) const {
  return constrained && constraint == 0 && int(systemConstraint) + 200 == code;
}

ActionResult::ActionResult(ActionResultTag const& tag)
    : ActionResult(tag.firstActiveCount, tag.activeCount, tag.activeLineNumber, tag.GetState(), !tag.exitCode.IsNull(),
                   tag.exitCode.IsNull() ? 0 : *tag.exitCode, tag.activeStartTime, tag.lastActiveTime) {}

namespace {

// Negative, zero or positive; an unset (0) time after every set one.
int CompareResultTimes(Instant a, Instant b) {
  bool const aSet = a.Microseconds() != 0;
  bool const bSet = b.Microseconds() != 0;
  if (aSet != bSet) return aSet ? -1 : 1;
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool operator<(ActionResult const& a, ActionResult const& b) {
  if (a.state != b.state) return a.state < b.state;
  if (a.firstActiveCount != b.firstActiveCount) return a.firstActiveCount < b.firstActiveCount;
  if (a.activeCount != b.activeCount) return a.activeCount < b.activeCount;
  if (a.activeLineNumber != b.activeLineNumber) return a.activeLineNumber < b.activeLineNumber;
  if (a.hasExitCode != b.hasExitCode) return a.hasExitCode;
  if (a.hasExitCode && a.exitCode != b.exitCode) return a.exitCode < b.exitCode;
  if (int const start = CompareResultTimes(a.activeStartTime, b.activeStartTime); start != 0) return start < 0;
  return CompareResultTimes(a.lastActiveTime, b.lastActiveTime) < 0;
}

char const* ActionResultShortStatus::ToText(std::uint32_t status) {
  return status < NoStatus ? kShortStatusRows[status].name : "";
}

std::uint32_t ActionResultShortStatus::ToShortStatus(UStringRef<UTF8> const& text) {
  std::string_view const wanted = AsStringView(text);
  for (std::uint32_t status = 0; status <= NoStatus; ++status)
    if (wanted == ToText(status)) return status;
  return NoStatus;
}

bool IsNotCompleted(std::uint32_t status) {
  return status < ActionResultShortStatus::NoStatus && kShortStatusRows[status].notCompleted;
}

bool ShouldBreakdownMemberActionStatus(std::uint32_t status) {
  return status < ActionResultShortStatus::NoStatus && kShortStatusRows[status].breaksDown;
}

ActionResultShortStatus::ShortStatus GetActionResultShortStatus(ActionResult const& result,
                                                               NullOr<std::uint32_t> const& retryLimit) {
  int const s = result.state;
  switch (s) {
    case 0: return Status::NotRelevant;
    case 2: return Status::Running;
    case 3: return Status::Fixed;
    case 4: return Status::Failed;
    case 5: return Status::Locked;
    case 6: return Status::PendingDownloads;
    case 7: return Status::PendingRestart;
    case 8: return Status::PendingMessage;
    case 13: return Status::Error;
    case 17: return Status::Cancelled;
    case 18: return Status::DownloadFailed;
    case 19: return Status::PendingLogin;
    case 20: return Status::Expired;
    case 21: return Status::Postponed;
    case 22: return Status::PendingRestart;
    case 23: return Status::InvalidSignature;
    case 24: return Status::Fixed;
    case 25: return Status::Error;
    case 26: return Status::PendingDownloads;
    case 34:
    case 35: return Status::TimeoutReached;
    default: break;
  }
  if (!retryLimit.IsNull() && *retryLimit < result.activeCount) return Status::Failed;
  if (s < 0) return Status::Error;
  switch (s) {
    case 1: return Status::Evaluating;
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15: return Status::Waiting;
    case 16: return Status::Constrained;
    case 27: return Status::PendingOfferAcceptance;
    case 28: return Status::OffersDisabled;
    case 29: return Status::DiskLimited;
    case 30: return Status::DiskFreeLimited;
    case 31: return Status::HashMismatch;
    case 32: return Status::TranscodingError;
    case 33: return Status::PendingClientRestart;
    case 36: return Status::PluginInterrupted;
    case 37: return Status::DownloadSizeOverLimit;
    case 38: return Status::ScriptUnavailable;
    case 39: return Status::LockedSite;
    case 40: return Status::NoSpaceInActiveDownloads;
    default: return Status::NoStatus;
  }
}

AutoUString<UTF8> FormatActionResultShortStatus(std::uint32_t status, bool fixedWording) {
  if (status >= ActionResultShortStatus::NoStatus) return AutoUString<UTF8>();
  if (status == Status::Fixed && !fixedWording) return LocalizedText("Completed");
  return LocalizedText(ActionResultShortStatus::ToText(status));
}

AutoUString<UTF8> GetClientActionResultString(ActionResult const& result, NullOr<std::uint32_t> const& maxRetryCount) {
  NullOr<std::uint32_t> const limit = maxRetryCount.IsNull() ? NullOr<std::uint32_t>(3u) : maxRetryCount;
  return FormatActionResultShortStatus(GetActionResultShortStatus(result, limit), false);
}

bool ActionIsRunning(ProgressStore const& progress) {
  for (auto const& [key, info] : progress.All()) {
    if (info.Status.actionStateString.IsNull()) return true;
    std::string const& state = *info.Status.actionStateString;
    try {
      ActionResultTag const tag(ConstData(std::string_view(state)), false);
      if (IsNotCompleted(GetActionResultShortStatus(ActionResult(tag), info.Status.maxRetryCount))) return true;
    } catch (DebuggableException const&) {
      continue;
    }
  }
  return false;
}
