#pragma once
// What parsing an action needs of the action manager and of client authentication, and the part
// of the manager's record of a relevant action that parsing keeps up to date. The action manager
// implements ActionParsingManager; start-up installs it and a ClientCredentialsPort filled from
// the client authentication credentials (ActionParsingServices::Install).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"

struct evp_pkey_st;
class ActionGroupHeaderSet;

// The pair that names an action in log lines; the group id is the leader's for a member of a
// multiple-action group, else 0.
struct ActionLogID {
  std::uint64_t actionId = 0;
  std::uint64_t groupId = 0;
};

// One download of a relevant action as the relay last reported it available.
struct RelevantDownloadItem {
  std::string url;
  std::string hash;
  std::string hash2;
  std::uint64_t size = 0;
  std::string name;
  bool byAction = false;
  std::uint32_t count = 0;
};

class ConstraintRecheckPort;
class GroupActivationConstraint;
class NotationReference;

// Why a relevant action did not start, kept so that later walks can tell cheaply whether the
// reason may have gone: while ConstraintNotChanged answers true the action is passed over
// without its message being read again. Every setter and every false answer begin with Reset.
// Main thread only.
class TestConstraint {
 public:
  TestConstraint();
  ~TestConstraint();
  TestConstraint(TestConstraint const&) = delete;
  TestConstraint& operator=(TestConstraint const&) = delete;
  TestConstraint(TestConstraint&&) noexcept;
  TestConstraint& operator=(TestConstraint&&) noexcept;

  // Forgets the record; `notBefore` and `downloadStatus` stay (only the records that use them set
  // them).
  void Reset();
  // A record whose clause failed.
  void SetConstraint(std::uint64_t id, std::uint32_t constraintCode, std::string_view site, std::string_view failed);
  // A record of a failed activate-when clause; the second form also evaluates it for the content
  // message named by the decimal text (none when it is no number).
  void SetActivateWhenConstraint(std::uint64_t id, std::uint32_t constraintCode, std::string_view site,
                                 std::string_view failed);
  void SetActivateWhenConstraint(std::uint64_t id, std::uint32_t constraintCode, std::string_view site,
                                 std::string_view failed, std::string_view corvaneContext);
  // True while the recorded reason still holds. False when it may have gone, or when testing it
  // threw: the record has then been reset and the action is to be evaluated again.
  bool ConstraintNotChanged(NotationReference const& notation, std::uint32_t adviceIndex,
                            std::vector<RelevantDownloadItem> const& downloads, ConstraintRecheckPort& recheck);

  // A code-only record.
  void Record(std::uint8_t constraintCode) {
    Reset();
    code = constraintCode;
  }
  // Any record is held.
  bool Tested() const { return code != 0 || isSet || activateWhen || groupActivation != nullptr; }
  std::uint32_t Code() const { return code; }

  CopiedUString<UTF8> siteText;
  std::uint64_t originId = 0;
  CopiedUString<UTF8> clause;
  std::uint32_t code = 0;
  std::uint32_t remoteConsoles = 0;
  std::uint64_t actionId = 0;
  Instant notBefore{0};
  bool isSet = false;
  bool trackStatus = false;
  bool waitForDownloads = false;
  bool uiPresent = false;
  bool activateWhen = false;
  std::uint32_t downloadStatus = 0;
  std::unique_ptr<GroupActivationConstraint> groupActivation;

 private:
  bool Unchanged(NotationReference const& notation, std::uint32_t adviceIndex,
                 std::vector<RelevantDownloadItem> const& downloads, ConstraintRecheckPort& recheck);
  bool ClauseStillFails(std::uint32_t adviceIndex, ConstraintRecheckPort& recheck) const;
};

// What re-testing a record asks of the agent. The action manager implements it.
class ConstraintRecheckPort {
 public:
  ConstraintRecheckPort() = default;
  ConstraintRecheckPort(ConstraintRecheckPort const&) = delete;
  ConstraintRecheckPort& operator=(ConstraintRecheckPort const&) = delete;
  virtual ~ConstraintRecheckPort() = default;

  enum class Clause { NoSite, True, NotTrue };
  // The clause evaluated with the site of that URL as the current site, the advice index and the
  // content message as origin; NoSite when no site has the URL. An interruption passes.
  virtual Clause EvaluateClause(std::string_view siteURL, std::string_view clause, std::uint64_t originId,
                                std::uint32_t adviceIndex) = 0;
  virtual bool SiteKnown(std::string_view siteURL) = 0;
  // The action lock holds for the site of that URL (false when none has it), or, for an empty
  // text, computer-wide.
  virtual bool ActionLockActive(std::string_view siteURL) = 0;
  virtual bool ExistsLocalLogin() = 0;
  virtual bool ExistsRemoteLogin() = 0;
  virtual bool MirrorDownloadUrlSet() = 0;
  virtual Instant ApparentServerDate() = 0;
  virtual bool DownloadsAvailable(std::uint64_t actionId, std::vector<RelevantDownloadItem> const& downloads) = 0;
  // The download job's status for the action and the site of that URL; without
  // `ignoreRetryWait` the manager's non-timer trigger decides whether a retry wait is ignored.
  virtual std::uint32_t DownloadJobStatus(std::uint64_t actionId, std::string_view siteURL, bool ignoreRetryWait) = 0;
  virtual void RefreshPeerDownloadStatus(std::uint64_t actionId) = 0;
  // The status of the action's newest download-pending entry, if it has one.
  virtual bool PendingStatus(std::uint64_t actionId, std::uint32_t& status) = 0;
  // A site of that name exists and is an action site.
  virtual bool IsActionSiteNamed(std::string_view name) = 0;
  // "_ZLNClient_Download_SizeLimitMB" as a decimal text (-1 for no limit).
  virtual std::string DownloadSizeLimitText() = 0;
  virtual bool IsPreferredRelay() = 0;
};

// One relevant action, single or group, as the action manager lists it. A copy copies every
// field, the group headers into a set of its own, but starts with no constraint cache and no
// completion texts.
struct RelevantActionItem {
  RelevantActionItem();
  RelevantActionItem(std::uint32_t adviceIndex, std::uint64_t actionId);
  RelevantActionItem(RelevantActionItem const& other);
  RelevantActionItem& operator=(RelevantActionItem const& other);
  RelevantActionItem(RelevantActionItem&&) noexcept;
  RelevantActionItem& operator=(RelevantActionItem&&) noexcept;
  ~RelevantActionItem();

  std::uint32_t adviceIndex = 0;
  std::uint64_t actionId = 0;
  // Waits for a user or an offer acceptance; a walk passes over it.
  bool held = false;
  // Answered without a user; consumed by the next take.
  bool autoAnswered = false;
  bool signatureVerified = false;
  // Read when the action is first taken; null until then.
  std::unique_ptr<ActionGroupHeaderSet> headers;
  TestConstraint constraint;
  std::string completionTitle;
  std::string completionText;
  // The downloads wait for the next successful registration.
  bool awaitRegistration = false;
  // The latest answer came through the child user interface.
  bool childUIRequest = false;
  bool groupFilterSatisfied = false;
  Instant groupFilterTime;
  // The download list must be built again from the script.
  bool reparseDownloads = true;
  bool hasDownloadLines = false;
  bool downloadListNotEmpty = false;
  bool preCacheComplete = false;
  std::vector<RelevantDownloadItem> downloads;
  // The group members with download lines.
  std::vector<std::uint64_t> memberActionIds;
  std::uint16_t preCachePosition = 0;
  STDFileTransform transform;
  bool transformLoaded = false;

 private:
  void CopyFrom(RelevantActionItem const& other);
};

class ActionParsingManager {
 public:
  ActionParsingManager() = default;
  ActionParsingManager(ActionParsingManager const&) = delete;
  ActionParsingManager& operator=(ActionParsingManager const&) = delete;
  virtual ~ActionParsingManager() = default;

  virtual ActionLogID ComputeActionIdentifier(std::uint32_t adviceIndex) = 0;
  virtual void LogActionMessage(ActionLogID const& id, std::string_view text) = 0;
  // Drops the action from the download-pending list.
  virtual void RemoveFromPendingList(std::uint64_t actionId) = 0;
  // Forgets the item's cached constraint result and records the constraint that holds it.
  virtual void ResetTestConstraint(RelevantActionItem& item, std::uint64_t actionId, std::uint8_t code) = 0;
};

class ClientCredentialsPort {
 public:
  ClientCredentialsPort() = default;
  ClientCredentialsPort(ClientCredentialsPort const&) = delete;
  ClientCredentialsPort& operator=(ClientCredentialsPort const&) = delete;
  virtual ~ClientCredentialsPort() = default;

  // The agent's client authentication key, borrowed; null while the agent has none.
  virtual evp_pkey_st* ClientKey() = 0;
};

struct ActionParsingServices {
  ActionParsingManager* manager = nullptr;
  ClientCredentialsPort* credentials = nullptr;

  // Null members uninstall. Main thread, before any action is parsed.
  static void Install(ActionParsingServices const& services);
  static ActionParsingServices const& Installed();
};

// An action-parsing call that needs the manager found none installed.
class NoActionParsingManager : public DebuggableException {};
