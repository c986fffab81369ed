#pragma once
// Whether a relevant action may start now. For a single action EvaluateActionState re-checks its
// relevance, reads its message, runs its constraints in a fixed order, checks its site, its
// script and the action lock, and hands it to the download step
// (ProcessDistributionPeriodAndDownloads), which spreads its start over its distribution period
// and waits until its downloads are fetched and verified. For a multiple-action group
// EvaluateMultiActionState walks the sub-actions (EvaluateSubActionState) to the next one that
// may run. Every reason for not starting is kept three ways: as the action data's constraint
// state (256 + code), in the notations of a group's sub-actions, and as the item's cache record
// (TestConstraint), which ManagerConstraintRecheck lets the walk re-test without reading the
// message again.
//
// Main thread only. Relevance is evaluated with the action's site and advice index as the
// current ones and its content message as the origin; every one of these is put back on every
// way out, exceptions included.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/Manager/ActionDownloadErrors.h"
#include "Client/Actions/Manager/Manager/ActionTakingServices.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class ActionData;
class ActionGroupHeaderSet;
class ActionManager;
class AdviceList;
class DownloadHashMismatchErrorInfo;
class GroupActivationConstraint;
class MessageLocation;
class NotationReference;

namespace constraint_codes {
inline constexpr std::uint8_t kOfferReady = 0;
inline constexpr std::uint8_t kActivation = 1;
inline constexpr std::uint8_t kTimeRange = 2;
inline constexpr std::uint8_t kStartTime = 3;
inline constexpr std::uint8_t kUser = 4;
inline constexpr std::uint8_t kRetryCount = 5;
inline constexpr std::uint8_t kRetryDelay = 6;
inline constexpr std::uint8_t kTryCount = 7;
inline constexpr std::uint8_t kDependency = 8;
inline constexpr std::uint8_t kLocked = 9;
inline constexpr std::uint8_t kMinimumVersion = 11;
inline constexpr std::uint8_t kBadCorvaneContext = 201;
inline constexpr std::uint8_t kNoSite = 202;
inline constexpr std::uint8_t kActionLock = 203;
inline constexpr std::uint8_t kNoScript = 204;
inline constexpr std::uint8_t kNotAScript = 205;
inline constexpr std::uint8_t kDistribution = 208;
inline constexpr std::uint8_t kDownloadsPending = 209;
inline constexpr std::uint8_t kWaitingForRestart = 211;
inline constexpr std::uint8_t kWaitingForLogin = 212;
inline constexpr std::uint8_t kSignatureForDownloads = 222;
inline constexpr std::uint8_t kDiskLimited = 231;
inline constexpr std::uint8_t kDiskFreeLimited = 232;
inline constexpr std::uint8_t kHashMismatchRetry = 236;
inline constexpr std::uint8_t kSizeLimited = 241;
inline constexpr std::uint8_t kNoSpaceForDownloads = 247;
}  // namespace constraint_codes

namespace readiness_texts {
inline constexpr char kSignatureFailedForDownloads[] = "action failed signature verification for Downloads";
inline constexpr char kSignatureVerifiedForDownloads[] = "Action signature verified for Downloads";
inline constexpr char kDelayFor[] = "Action temporal distribution - delay for ";
inline constexpr char kDistributedAvailable[] = "Distributed - DownloadsAvailable";
inline constexpr char kDistributedArrived[] = "Distributed - time has arrived";
inline constexpr char kNonDistributedAvailable[] = "Non-Distributed - DownloadsAvailable";
inline constexpr char kHashMismatchFail[] = "JobHashMismatch - cancel and fail action";
inline constexpr char kHashMismatchRetry[] = "JobHashMismatch - try again in 10 minutes";
inline constexpr char kBypassDiskLimited[] = "Bypassing JobDiskLimited due to pre-cache setting";
inline constexpr char kActivationMet[] = "Activation Constraint is met";
}  // namespace readiness_texts

// The start delay of an action spread over `periodMinutes`: period × 60 × random / (2^32 − 1)
// seconds, truncated; the product is formed in 128 bits so that no period overflows it.
std::uint64_t DistributionDelaySeconds(std::uint32_t periodMinutes, std::uint32_t random);

// The advice index of the group's n-th sub-action (counting from 0), or the advice list's count
// when it has none: the leaf actions lying inside the group's range after it.
std::uint32_t FindSubActionAdviceListIndex(AdviceList& list, std::uint32_t groupIndex, std::uint32_t n);

// True when the action may start now; true also when a read-only evaluation or the
// presentation of a pending offer read it. `headers` is null for an action without group
// headers; the item, when given, gets the cache record.
bool EvaluateActionState(ActionManager& manager, std::uint32_t adviceIndex, MessageLocation& location,
                         ActionGroupHeaderSet* headers, ActionData& action, bool readOnly, RelevantActionItem* item,
                         bool offerPending, bool preCache, bool continueWhenDiskLimited);

// The record that holds the action for ten minutes (the clock moving back by more ends it
// early); the failure of its download job is forgotten.
void SetupTimedConstraint(ActionManager& manager, class TestConstraint* record, std::uint64_t actionId, ActionData& action);

// True when the action may start now: its downloads are in place, or it has none.
bool ProcessDistributionPeriodAndDownloads(ActionManager& manager, std::uint32_t periodMinutes, ActionData& action,
                                           NotationReference& notation, ActionLogID const& logId,
                                           RelevantActionItem* item, bool preCache, bool continueWhenDiskLimited);

// False only when the action must not go on (its signature fails for downloads, or a hash
// mismatch is not to be retried); otherwise the outputs say what to do.
bool ActionDownloadStatus(ActionManager& manager, ActionLogID const& logId, ActionData& action,
                          RelevantActionItem* item, bool& noDownloadsNeeded, bool& downloadsAvailable,
                          std::uint32_t& status, std::uint32_t& retryMinutes, int hashMode, bool preCache);

// The download step for one member of a group ahead of its turn. `scriptRange` is the range of
// the member's action part in the message file; the action's body range lies inside it.
bool ProcessDownloadPrefetch(ActionManager& manager, std::uint32_t memberIndex, MessageLocation& location,
                             ActionData& action, RelevantActionItem* item, ActionByteRange scriptRange,
                             std::uint32_t periodMinutes, bool preCache, bool continueWhenDiskLimited);

// Logs the mismatch; answers whether it is to be retried.
bool HandleHashMismatch(DownloadHashMismatchErrorInfo const& mismatch, ActionLogID const& logId);

// True when a sub-action may start now; the action data then describes it.
bool EvaluateMultiActionState(ActionManager& manager, std::uint32_t groupIndex, MessageLocation& location,
                              ActionGroupHeaderSet& headers, ActionData& action, bool readOnly,
                              unsigned short& subAction, bool& groupFinished, bool& firstRun,
                              unsigned int& subActionIndex, unsigned long long& subActionId, RelevantActionItem* item,
                              bool offerPending, bool preCache, bool continueWhenDiskLimited,
                              CopiedUString<UTF8>& subject);

// True when this sub-action may start now. Not-ready tells the walk to try the next one.
bool EvaluateSubActionState(ActionManager& manager, bool firstRun, std::uint32_t subIndex, std::uint32_t groupIndex,
                            MessageLocation& subLocation, ActionData& action, bool& notReady, bool& activationFailed,
                            std::uint32_t periodMinutes, ActionGroupHeaderSet& headers,
                            GroupActivationConstraint* activation, RelevantActionItem* item,
                            CopiedUString<UTF8>& subject, bool continueWhenDiskLimited);

// Re-evaluates one sub-action's relevance now; false (and not-relevant) when it is not.
bool ResampleRelevance(ActionManager& manager, MessageLocation& location, std::uint32_t index,
                       std::uint64_t const& actionId, bool& notRelevant);

// The agent's answers to a cache record's re-test.
class ManagerConstraintRecheck final : public ConstraintRecheckPort {
 public:
  explicit ManagerConstraintRecheck(ActionManager& manager) : m_manager(manager) {}

  Clause EvaluateClause(std::string_view siteURL, std::string_view clause, std::uint64_t originId,
                        std::uint32_t adviceIndex) override;
  bool SiteKnown(std::string_view siteURL) override;
  bool ActionLockActive(std::string_view siteURL) override;
  bool ExistsLocalLogin() override;
  bool ExistsRemoteLogin() override;
  bool MirrorDownloadUrlSet() override;
  Instant ApparentServerDate() override;
  bool DownloadsAvailable(std::uint64_t actionId, std::vector<RelevantDownloadItem> const& downloads) override;
  std::uint32_t DownloadJobStatus(std::uint64_t actionId, std::string_view siteURL, bool ignoreRetryWait) override;
  void RefreshPeerDownloadStatus(std::uint64_t actionId) override;
  bool PendingStatus(std::uint64_t actionId, std::uint32_t& status) override;
  bool IsActionSiteNamed(std::string_view name) override;
  std::string DownloadSizeLimitText() override;
  bool IsPreferredRelay() override;

 private:
  ActionManager& m_manager;
};

// Taking's readiness question answered by the functions above for the manager.
class ManagerActionReadiness final : public ActionReadinessPort {
 public:
  explicit ManagerActionReadiness(ActionManager& manager) : m_manager(manager) {}

  bool EvaluateActionState(std::uint32_t adviceIndex, MessageLocation& location, ActionGroupHeaderSet* headers,
                           ActionData& data, bool readOnly, RelevantActionItem* item, bool offer, bool preCache,
                           bool continueWhenDiskLimited) override;
  bool EvaluateMultiActionState(std::uint32_t groupIndex, MessageLocation& location, ActionGroupHeaderSet& headers,
                                ActionData& data, bool readOnly, GroupReadiness& group, RelevantActionItem* item,
                                bool offer, bool preCache, bool continueWhenDiskLimited) override;

 private:
  ActionManager& m_manager;
};
