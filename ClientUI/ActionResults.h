#pragma once
// The action state text of a progress entry (":key=value:" segments the agent writes for each
// action) parsed into its fields, the action state code decided from them, and the one-word
// short status the progress list shows.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"

class ActionResultTag {
 public:
  // Parses the text unless told to skip it (the tag is then invalid). A malformed number throws
  // NotANumeral or NumeralTooLarge.
  ActionResultTag(ConstData text, bool skipParse);

  void ParseActionState(ConstData text);
  void ProcessActionTag(ConstData key, ConstData value);
  // The action state code.
  std::int8_t GetState() const;
  bool IsConstrainedBy(int code) const;

  Instant activeStartTime{0};
  Instant lastActiveTime{0};
  std::uint16_t firstActiveCount = 0;
  std::uint16_t activeCount = 0;
  std::uint16_t activeLineNumber = 0;
  NullOr<std::int32_t> exitCode;
  std::uint8_t downloadFailure = 0;
  std::uint8_t constraint = 0;
  std::uint8_t systemConstraint = 0;
  bool invalid = false;
  bool pendingRestart = false;
  bool pendingLogin = false;
  bool active = false;
  bool relevant = false;
  bool constrained = false;
  bool hasDownloadFailure = false;
  bool dependencyCanceled = false;
  bool dependencyWaitingOnUser = false;
  bool expired = false;
  bool pending = false;
  bool subActionOrdinalSeen = false;
};

struct ActionResult {
  using State = std::int8_t;

  ActionResult() = default;
  ActionResult(std::uint16_t firstActiveCount, std::uint16_t activeCount, std::uint16_t activeLineNumber, State state,
               bool hasExitCode, std::int32_t exitCode, Instant activeStartTime, Instant lastActiveTime)
      : firstActiveCount(firstActiveCount),
        activeCount(activeCount),
        activeLineNumber(activeLineNumber),
        state(state),
        hasExitCode(hasExitCode),
        exitCode(exitCode),
        activeStartTime(activeStartTime),
        lastActiveTime(lastActiveTime) {}
  // The result a parsed tag describes.
  explicit ActionResult(ActionResultTag const& tag);

  std::uint16_t firstActiveCount = 0;
  std::uint16_t activeCount = 0;
  std::uint16_t activeLineNumber = 0;
  State state = 0;
  bool hasExitCode = false;
  std::int32_t exitCode = 0;
  Instant activeStartTime{0};
  Instant lastActiveTime{0};
};

// Field by field: state, the three counts, then a result with an exit code first, then the
// times, where an unset (0) time sorts after every set one.
bool operator<(ActionResult const& a, ActionResult const& b);

struct ActionResultShortStatus {
  enum ShortStatus : std::uint32_t {
    Fixed = 0,
    Running,
    Evaluating,
    Failed,
    Cancelled,
    DownloadFailed,
    Locked,
    Waiting,
    PendingDownloads,
    PendingRestart,
    PendingMessage,
    PendingLogin,
    Constrained,
    Expired,
    Postponed,
    InvalidSignature,
    Error,
    NotRelevant,
    NotReported,
    PendingOfferAcceptance,
    OffersDisabled,
    DiskLimited,
    DiskFreeLimited,
    HashMismatch,
    TranscodingError,
    PendingClientRestart,
    TimeoutReached,
    PluginInterrupted,
    DownloadSizeOverLimit,
    ScriptUnavailable,
    LockedSite,
    NoSpaceInActiveDownloads,
    NoStatus
  };

  // The English name, untranslated; empty for NoStatus and above.
  static char const* ToText(std::uint32_t status);
  // The first status whose English name is exactly the text; NoStatus when none is.
  static std::uint32_t ToShortStatus(UStringRef<UTF8> const& text);
};

bool IsNotCompleted(std::uint32_t status);
bool ShouldBreakdownMemberActionStatus(std::uint32_t status);

ActionResultShortStatus::ShortStatus GetActionResultShortStatus(ActionResult const& result,
                                                               NullOr<std::uint32_t> const& retryLimit);
// The translated name; Fixed reads "Completed" unless the fixed wording is asked for.
AutoUString<UTF8> FormatActionResultShortStatus(std::uint32_t status, bool fixedWording);
// The progress list's status text: the retry limit is the status's, else 3.
AutoUString<UTF8> GetClientActionResultString(ActionResult const& result, NullOr<std::uint32_t> const& maxRetryCount);

class ProgressStore;
// Whether an entry of the store, in key order, has no action state yet or one whose short status
// is not completed. A state text that does not parse says nothing about its entry.
bool ActionIsRunning(ProgressStore const& progress);
