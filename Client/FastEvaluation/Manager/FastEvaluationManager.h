#pragma once
// The on-demand query manager: its worker thread takes the relay's query notifications from the
// IO manager's queue, fetches the signed query, checks who issued it, evaluates its
// applicability relevances and then its questions in the query tool coprocess, and reports the
// answers. Client-context queries are set aside for the main thread.
//
// Configuration is written on the main thread while the worker is paused.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/FastEvaluation/Manager/FastEvaluationLog.h"
#include "Client/FastEvaluation/Manager/FastEvaluationPorts.h"
#include "Client/FastEvaluation/Queries/FastQuery.h"
#include "Client/FastEvaluation/Reports/FastEvalReportManager.h"
#include "Client/FastEvaluation/YoqExchange/YoqExchange.h"
#include "Core/BackgroundWorker.h"
#include "Core/Stopwatch.h"

class AuthenticationHandler;
class PKCS7SignatureSet;
class ReportActionPort;
class ReportPoster;
class UIData;
class UIDataQueue;

// The configuration of one resumed period.
struct FastEvaluationManagerData {
  // The scheme, host and port of the current relay.
  std::string relayBaseUrl;
  // Where "__query.tmp" is fetched to.
  std::string storageFolder;
  FastEvalReportData report;
  // The action site's masthead signatures, which anchor query signatures; borrowed.
  PKCS7SignatureSet const* actionSiteSignatures = nullptr;
};

class FastEvaluationManager : public BackgroundWorker {
 public:
  enum Result : int {
    issuerNotAllowed = 0,
    notApplicable = 1,
    applicabilityFailed = 2,
    answered = 3,
    answeredWithErrors = 4,
    answeredNotReported = 5,
    answeredWithErrorsNotReported = 6,
    handedToMainThread = 7
  };
  static constexpr std::size_t kRecentIds = 10;
  // The fetched query is read at most this long.
  static constexpr std::size_t kMaxQueryBytes = 16u << 20;

  // The queues and ports are borrowed; the worker thread is not launched here.
  FastEvaluationManager(UIDataQueue& fromIOManager, UIDataQueue& log, std::string inspectorBlacklist,
                        bool startPaused, QueryConfigurationPort& configuration, QueryFetchPort& fetcher,
                        ReportPoster& poster);
  ~FastEvaluationManager() override;

  // The process-wide instance: Init makes it (once; "QueryManager already initialized" after
  // that) and launches its thread; The answers it ("QueryManager not initialized yet" before
  // Init); Release destroys it.
  static FastEvaluationManager& Init(UIDataQueue& fromIOManager, UIDataQueue& log, std::string inspectorBlacklist,
                                     bool startPaused, QueryConfigurationPort& configuration, QueryFetchPort& fetcher,
                                     ReportPoster& poster);
  static FastEvaluationManager& The();
  static bool IsInitialized();
  static void Release();

  // Starts the worker thread.
  void Start();
  // Main thread, while paused.
  void Configure(FastEvaluationManagerData data);
  YoqExchange& Exchange() { return m_exchange; }
  FastEvaluationManagerData const& Data() const { return m_data; }

  // Main thread, while paused, after Configure.
  // The server's three report capabilities (encryption, client-certificate signing, strongest
  // hash) together.
  void SetFastEvalCompatible(bool compatible);
  void SetYoqIdleTimeout(unsigned long milliseconds) { m_exchange.SetYoqIdleTimeout(milliseconds); }
  void SetYoqBudgetingValues(std::uint32_t sleepMs, std::uint32_t workMs, std::uint32_t interruptSeconds) {
    m_exchange.SetYoqBudgetingValues(sleepMs, workMs, interruptSeconds);
  }
  void SetOperatorMaxQueryTime(std::uint32_t masterSeconds, std::uint32_t otherSeconds) {
    m_exchange.SetOperatorMaxQueryTime(masterSeconds, otherSeconds);
  }
  // Reads the query tool's settings (idle time-out, budget, maximum query times, within their
  // bounds) and the report encryption from the option table into the setters above.
  void ApplyQuerySettings();

  // Above zero while the worker processes a message or reports queries; any thread reads it.
  std::int32_t BusyCount() const { return m_busy.load(std::memory_order_acquire); }
  // A shutdown or pause has been requested.
  bool GetStopRequest() const { return ShutdownRequested() || PauseRequested(); }
  // 1000 in power save, else 100.
  std::uint32_t SleepLogic();

  // The client-context queries waiting for the main thread, being evaluated on it, and
  // evaluated and waiting for the worker's report.
  std::vector<FastQuery> PendingClientQueries();
  std::vector<FastQuery> InProgressClientQueries();
  std::vector<FastQuery> CompletedClientQueries();

  // Main thread: the action site whose site map client-context queries are evaluated on;
  // borrowed. Without one a client-context query fails.
  void SetActions(ReportActionPort* actions) { m_actions = actions; }
  // The handler its fetcher and poster use on its thread. The main thread gives it the proxy
  // settings and the client credentials while the manager is paused; the manager's thread never
  // reads them from their owners. Null: the caller has none to give.
  void SetRelayHandler(AuthenticationHandler* handler) { m_relayHandler = handler; }
  AuthenticationHandler* RelayHandler() const { return m_relayHandler; }
  // Main thread: advances the client-context queries for about the slice; answers the
  // milliseconds used.
  std::uint32_t DoClientQueryWork(std::uint32_t sliceMilliseconds);
  // For tests: the clock of the client-context slices.
  void SetClockForTesting(Stopwatch::Clock clock) { m_clock = clock; }

  // The steps of a pass, public for the tests that drive them.
  void ProcessMessage(UIData& item);
  // True when the id is one of the last ten seen; remembers it otherwise.
  bool SkipDuplicateQuery(std::uint32_t queryId);
  bool RetrieveQuery(std::uint32_t queryId, FastQuery& query);
  void ReadFastQuestion(std::string const& path, FastQuery& query);
  int ProcessQuery(FastQuery& query);
  // Evaluates the query's applicability relevances or questions from the first one left,
  // appending one answer per expression; false when the slice ran out first.
  bool ProcessClientQuery(FastQuery& query, std::vector<QuestionAnswer>& output, std::uint32_t sliceMilliseconds,
                          bool applicability);
  // The first query in progress is done: it moves to the completed list.
  void CloseClientQuery();
  // The worker's report of the completed client-context queries.
  void ReportCompletedClientQueries();

  std::uint32_t DoWork() override;

 protected:
  void NotifyShutdownRequested() override;
  void NotifyPauseRequested() override;
  void SetPausedFlag(bool paused) override;

 private:
  FastEvaluationLog m_log;
  UIDataQueue& m_fromIOManager;
  QueryConfigurationPort& m_configuration;
  QueryFetchPort& m_fetcher;
  ReportPoster& m_poster;
  YoqExchange m_exchange;
  FastEvaluationManagerData m_data;
  std::vector<std::string> m_administrators;
  std::atomic<std::int32_t> m_busy{0};
  bool m_launched = false;
  std::mutex m_lock;
  std::deque<FastQuery> m_pendingClientQueries;
  std::deque<FastQuery> m_inProgressClientQueries;
  std::deque<FastQuery> m_completedClientQueries;
  // Main thread only: the query in progress as it came, and what it has answered so far.
  std::vector<std::string> m_savedApplicability;
  std::vector<std::string> m_savedQuestions;
  std::vector<QuestionAnswer> m_accumulatedAnswers;
  ReportActionPort* m_actions = nullptr;
  AuthenticationHandler* m_relayHandler = nullptr;
  Stopwatch::Clock m_clock = &TimeMark::Now;
  std::array<std::uint32_t, kRecentIds> m_recentIds{};
  std::size_t m_recentCount = 0;
  std::size_t m_recentCounter = 0;
};
