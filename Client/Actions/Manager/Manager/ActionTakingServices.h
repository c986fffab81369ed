#pragma once
// What taking and completing an action asks of the parts beside the manager: the evaluation of
// an action's readiness (constraints and downloads), the client download manager's moving and
// keeping of an action's files, the report manager's forced report, analysis resampling and
// state texts, the evaluation manager's speed and processing-action state, and the offer
// manager's protocol mode and page preprocessing. Start-up installs them with
// ActionManager::SetTakingServices; without readiness nothing is taken.

#include <cstdint>
#include <string>

class ActionData;
class ActionGroupHeaderSet;
class FileLocation;
class MessageLocation;
class UILoginStatePort;
struct RelevantActionItem;
class DownloadList;
class EvaluationContext;

// What the evaluation of a multiple-action group tells the taker besides its verdict.
struct GroupReadiness {
  // The sub-action to run: its number in the group, its advice index and its id.
  std::uint32_t subActionNumber = 0;
  std::uint32_t runningIndex = 0;
  std::uint64_t runningId = 0;
  // No sub-action is left to run.
  bool groupFinished = false;
  // No sub-action of the group has finished yet.
  bool firstRun = false;
  // The group's subject text.
  std::string subject;
};

// The action-state evaluation: reads the action's message into the record, tests its
// constraints and has its downloads obtained. True when the action may start now.
class ActionReadinessPort {
 public:
  ActionReadinessPort() = default;
  ActionReadinessPort(ActionReadinessPort const&) = delete;
  ActionReadinessPort& operator=(ActionReadinessPort const&) = delete;
  virtual ~ActionReadinessPort() = default;

  virtual bool EvaluateActionState(std::uint32_t adviceIndex, MessageLocation& location,
                                   ActionGroupHeaderSet* headers, ActionData& data, bool readOnly,
                                   RelevantActionItem* item, bool offer, bool preCache,
                                   bool continueWhenDiskLimited) = 0;
  virtual bool EvaluateMultiActionState(std::uint32_t groupIndex, MessageLocation& location,
                                        ActionGroupHeaderSet& headers, ActionData& data, bool readOnly,
                                        GroupReadiness& group, RelevantActionItem* item, bool offer, bool preCache,
                                        bool continueWhenDiskLimited) = 0;
};

// The client download manager and the peer cache, for an action's files.
class ActionFilesPort {
 public:
  ActionFilesPort() = default;
  ActionFilesPort(ActionFilesPort const&) = delete;
  ActionFilesPort& operator=(ActionFilesPort const&) = delete;
  virtual ~ActionFilesPort() = default;

  // Moves the action's finished downloads into the site's download folder (`destination`);
  // false when one could not be moved.
  virtual bool MoveFiles(std::uint64_t actionId, std::string const& siteName, FileLocation const& destination) = 0;
  // Keeps a file the action used in the utility cache (a download the script marked "utility")
  // or the download cache, under its hash; the file was checked to be a regular file whose bytes
  // have that hash.
  virtual void AddOrTouchPostActionFile(FileLocation const& file, bool utility, std::string const& hashAlgorithm,
                                        std::string const& hashValue) = 0;
  // Tells the peer cache the action's downloads (disposition 1: about to be used).
  virtual void AddListToKintraCache(std::string const& siteName, std::uint64_t actionId, DownloadList const& downloads,
                                    std::uint32_t disposition) = 0;
};

// The report manager, beyond its pending mark.
class ActionTakingReportPort {
 public:
  ActionTakingReportPort() = default;
  ActionTakingReportPort(ActionTakingReportPort const&) = delete;
  ActionTakingReportPort& operator=(ActionTakingReportPort const&) = delete;
  virtual ~ActionTakingReportPort() = default;

  // The next report goes out without waiting for the minimum interval.
  virtual void ForceReport() = 0;
  virtual void ResampleOneActionAnalysis(bool all, std::uint32_t adviceIndex, bool group, std::uint32_t& count) = 0;
  // The action's last reported state text.
  virtual std::string GetLastActionStateString(std::uint64_t actionId) = 0;
};

// The evaluation manager and the advice pool.
class ActionTakingEvaluationPort {
 public:
  ActionTakingEvaluationPort() = default;
  ActionTakingEvaluationPort(ActionTakingEvaluationPort const&) = delete;
  ActionTakingEvaluationPort& operator=(ActionTakingEvaluationPort const&) = delete;
  virtual ~ActionTakingEvaluationPort() = default;

  virtual void GoNormal() = 0;
  virtual bool GetProcessingAction() const = 0;
  virtual void UpdateProcessingAction() = 0;
  virtual void RestartNormal() = 0;
  virtual void ClearCaches(bool all) = 0;
};

// The self-service offer manager of the UI channel.
class ActionTakingOfferPort {
 public:
  ActionTakingOfferPort() = default;
  ActionTakingOfferPort(ActionTakingOfferPort const&) = delete;
  ActionTakingOfferPort& operator=(ActionTakingOfferPort const&) = delete;
  virtual ~ActionTakingOfferPort() = default;

  // The third protocol mode: no offer notice for an offer not yet accepted, metadata in history.
  virtual bool OfferV3() const = 0;
  virtual std::string PreprocessHTMLEscapedRelevance(std::string const& html) = 0;
};

struct ActionTakingServices {
  ActionReadinessPort* readiness = nullptr;
  ActionFilesPort* files = nullptr;
  ActionTakingReportPort* reports = nullptr;
  ActionTakingEvaluationPort* evaluation = nullptr;
  ActionTakingOfferPort* offers = nullptr;
  UILoginStatePort const* login = nullptr;
  // The evaluation context the running action's commands reach the agent through.
  EvaluationContext* context = nullptr;
  // The completion notice's time-out and whether completion notices are shown at all.
  std::uint32_t completionDialogTimeoutSeconds = 0;
  bool suppressCompletionDialog = false;
};
