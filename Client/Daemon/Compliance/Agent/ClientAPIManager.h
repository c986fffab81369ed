#pragma once
// ClientAPIManager: carries out on the service loop the compliance requests the API thread has
// taken. For an Open it loads the named compliance document of a site, optionally waits for a
// gather of all sites and for a fresh background evaluation, then evaluates the document's items
// one by one, a time slice per pass, collecting every value as a result item; it reports
// progress, errors and the finished response to the thread. An Open can instead name an action
// id (flag 8), which the loop's action step takes. A Close abandons whatever runs.
//
// What it asks of the rest of the agent (the subscribed sites, the gather-all request, the
// evaluation restart and the advice list's change state) comes through ClientAPIServices, which
// start-up installs; without them every Open fails with -21.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Client/Daemon/Compliance/Agent/ClientAPIThread.h"
#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"
#include "Core/Threadable.h"
#include "Core/Time.h"

class InspectorContext;

// The request flags of an Open.
inline constexpr std::uint32_t kComplianceFlagGatherAll = 1;
inline constexpr std::uint32_t kComplianceFlagEvaluate = 2;
inline constexpr std::uint32_t kComplianceFlagIdleSpeed = 4;
inline constexpr std::uint32_t kComplianceFlagActionID = 8;

// The items of a compliance document are evaluated through this; the agent's form makes a
// string guard receiver on the background evaluation's context.
struct ComplianceItemValues {
  // False when the expression did not parse or convert to a string, or failed while its values
  // were produced (the values before the failure stay).
  bool ok = true;
  std::vector<std::string> values;
  std::string typeName;
  // Microseconds the parse took.
  std::uint64_t time = 0;
  std::string message;
};

// The expression's values against the context (none: the engine's own inspectors only). A
// CannotEvaluateNow passes out.
ComplianceItemValues EvaluateComplianceExpression(std::string const& expression, InspectorContext* context);

// An Open came before start-up installed the services.
class ClientAPIServicesMissing : public DebuggableException {};

struct ClientAPIServices {
  // The folder of the subscribed site with that URL; nothing when no site has it.
  std::function<std::optional<std::string>(std::string const& url)> findSiteFolder;
  std::function<void()> setGatherAllPending;
  std::function<bool()> gatherAllPending;
  // Restarts background evaluation (idle or normal speed), marks every message file of the
  // evaluated sites to be evaluated again and invalidates the advice list's fingerprints.
  std::function<void(bool idle)> restartEvaluation;
  std::function<std::uint32_t()> changeCount;
  std::function<bool()> filesMissing;
  // The values of one item's expression, evaluated with the site of that URL as the current
  // site.
  std::function<ComplianceItemValues(std::string const& url, std::string const& expression)> evaluate;
  // One pacing step of the agent's processor share, before the items and before each item;
  // optional.
  std::function<void()> balanceCpu;
};

class ClientAPIManager {
 public:
  static constexpr TimeInterval kLoopSlice = TimeInterval(100000);

  // The agent's one instance; the first call starts the API thread with the polling setting.
  static ClientAPIManager& The();

  // A manager over the thread, which it runs; a null thread gives a manager that does nothing.
  explicit ClientAPIManager(ClientAPIThread* thread);
  ~ClientAPIManager();
  ClientAPIManager(ClientAPIManager const&) = delete;
  ClientAPIManager& operator=(ClientAPIManager const&) = delete;

  void SetServices(ClientAPIServices services);

  // One step of request processing; returns the time it spent.
  TimeInterval DoWork(TimeInterval slice);
  // The action id handed over, then 0.
  std::uint32_t GetPendingActionID();
  void SetEvaluationComplete() { m_evaluationDone = true; }
  bool IsProcessingRequestFast() const;
  bool HasWork() const;
  // Passes the polling setting's current value to the thread.
  void UpdatePollingIntervalMilliseconds();
  void Pause();
  void Resume();

  ClientAPIThread* Thread() const;

 private:
  void ResetAPIState();
  void StartOpen();
  bool Waiting();
  void EvaluateItems(TimeInterval slice);
  void EvaluateItem(void const* element);
  void HandleErrors();

  ThreadableRef m_thread;
  ClientAPIServices m_services;

  ClientComplianceRequest m_currentRequest;
  ClientComplianceResponse m_response{kClientComplianceTypeProgress};
  struct Document;
  std::unique_ptr<Document> m_document;
  bool m_processingRequest = false;
  bool m_waitingForActionManager = false;
  std::uint32_t m_pendingActionID = 0;
  bool m_waitingForGather = false;
  bool m_waitingForEvaluation = false;
  bool m_evaluationDone = false;
  std::uint32_t m_flagProgressPercent = 0;
  bool m_initChangeDetection = false;
  std::uint32_t m_adviceListChangeCount = 0;
  bool m_adviceListFilesMissing = false;
  std::uint32_t m_complianceItemCount = 0;
  std::uint32_t m_complianceItemOrdinal = 0;
};
