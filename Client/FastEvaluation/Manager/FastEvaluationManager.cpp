#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"
#include "Client/FastEvaluation/Queries/FastQuestionMaker.h"
#include "Client/FastEvaluation/Queries/FastQuestionSignaturePolicy.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Core/ExceptionPL.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace {

std::string Id(std::uint32_t id) { return std::to_string(id); }

bool IsTrue(std::string const& text) {
  static char const kTrue[] = "true";
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char const c = text[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kTrue[i]) return false;
  }
  return true;
}

class ReportEnvironment : public FastEvalReportEnvironment {
 public:
  ReportEnvironment(FastEvaluationManager const& manager, QueryConfigurationPort& configuration,
                    FastEvaluationLog& log)
      : m_manager(manager), m_configuration(configuration), m_log(log) {}
  bool StopRequested() override { return m_manager.GetStopRequest(); }
  bool HasRestartCommand() override { return m_configuration.HasRestartCommand(); }
  void LogMessage(std::string const& text) override { m_log.LogMessage(text); }
  void LogDebugMessage(std::string const& text) override { m_log.LogDebugMessage(text); }

 private:
  FastEvaluationManager const& m_manager;
  QueryConfigurationPort& m_configuration;
  FastEvaluationLog& m_log;
};

// The verdict on the answers of a query's applicability relevances: each must be one value, not
// an error, "true" in any letter case. The last failing answer gives the result.
struct Applicability {
  int result = FastEvaluationManager::answered;
  bool anyError = false;
};

Applicability CheckApplicability(std::vector<QuestionAnswer> const& answers, std::string const& id,
                                 FastEvaluationLog& log) {
  Applicability verdict;
  for (QuestionAnswer const& answer : answers) {
    if (answer.results.size() == 1 && !answer.results[0].first && IsTrue(answer.results[0].second)) continue;
    if (answer.results.size() == 1 && !answer.results[0].first) {
      log.LogDebugMessage("Query id " + id + " is not relevant because the relevance condition does not evaluate to true");
      verdict.result = FastEvaluationManager::notApplicable;
    } else if (answer.results.size() == 1) {
      log.LogDebugMessage("Query id " + id + " is not relevant because the applicability relevance returned an error");
      verdict.result = FastEvaluationManager::applicabilityFailed;
      verdict.anyError = true;
    } else {
      log.LogDebugMessage("Query id " + id + " is not relevant because the relevance condition returned " +
                          std::to_string(answer.results.size()) + " results");
      verdict.result = FastEvaluationManager::applicabilityFailed;
      verdict.anyError = true;
    }
  }
  return verdict;
}

class NoActionSite : public ExceptionPL {
 public:
  NoActionSite() : ExceptionPL("there is no action site to evaluate the query on") {}
};

// Bounds every evaluation of the main thread by the query's maximum time while it lives.
class QueryTimeout {
 public:
  explicit QueryTimeout(std::uint32_t seconds)
      : m_port(const_cast<TimingInspectorInterrupterPort*>(
            dynamic_cast<TimingInspectorInterrupterPort const*>(Get_Generic_Inspector_Context()))) {
    if (m_port) m_port->SetTimeout(TimeInterval::FromMilliseconds(std::int64_t{seconds} * 1000));
  }
  ~QueryTimeout() {
    if (m_port) m_port->SetTimeout(TimeInterval());
  }
  QueryTimeout(QueryTimeout const&) = delete;
  QueryTimeout& operator=(QueryTimeout const&) = delete;

 private:
  TimingInspectorInterrupterPort* m_port;
};

// One pacing step of the agent's processor share; none before start-up has published the
// agent's timing context.
void BalanceCpu() {
  CpuBudget* budget = nullptr;
  try {
    budget = ClientCpuBudget::The();
  } catch (NoInspectorContext const&) {
    return;
  }
  if (budget) budget->Balance();
}

// One expression in the agent's own evaluation context. A failure of the expression is its
// answer; CannotEvaluateNow and failures outside the expression pass on.
QuestionAnswer EvaluateInClientContext(std::string const& expression, std::string const& timerText, bool escapeHighBytes,
                                       FastEvaluationLog& log) {
  QuestionAnswer answer;
  StringGuardReceiver receiver(AdviceListReceiver::context);
  unsigned char storage[1024];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  auto const message = [&messages] {
    ConstData const text = messages.Message();
    return std::string(reinterpret_cast<char const*>(text.begin()), text.size());
  };
  std::string_view typeName;
  TimeInterval parseTime;
  BalanceCpu();
  ClientContentEvaluationTimer const timer("Zelnor Query in Client Context", timerText);
  // An inspector that starts or ends programs makes the process table be read again.
  if (!RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref(expression), receiver, typeName, parseTime, messages,
                                                        [] { UpdateClientProcessTableFlag(); })) {
    std::string const text = "Error: " + message();
    log.LogDebugMessage(text);
    ElaborateAnswers(answer, true, text, escapeHighBytes);
    return answer;
  }
  bool any = false;
  try {
    for (void const* value = receiver.evaluator.FirstValue(); value != nullptr; value = receiver.evaluator.NextValue()) {
      ElaborateAnswers(answer, false, std::string(AsStringView(static_cast<inspector_string const*>(value)->Ref())),
                       escapeHighBytes);
      any = true;
    }
  } catch (CannotEvaluateNow const&) {
    throw;
  } catch (...) {
    messages.HandleEvaluationException();
    receiver.evaluator.Reset();
    ElaborateAnswers(answer, true, "Error: " + message(), escapeHighBytes);
    return answer;
  }
  if (!any) ElaborateAnswers(answer, false, std::string(), escapeHighBytes);
  return answer;
}

FastEvaluationManager* g_instance = nullptr;

// Raises the busy count for the lifetime of the object.
class Busy {
 public:
  explicit Busy(std::atomic<std::int32_t>& count) : m_count(count) { m_count.fetch_add(1); }
  ~Busy() { m_count.fetch_sub(1); }
  Busy(Busy const&) = delete;
  Busy& operator=(Busy const&) = delete;

 private:
  std::atomic<std::int32_t>& m_count;
};

}  // namespace

FastEvaluationManager::FastEvaluationManager(UIDataQueue& fromIOManager, UIDataQueue& log,
                                             std::string inspectorBlacklist, bool startPaused,
                                             QueryConfigurationPort& configuration, QueryFetchPort& fetcher,
                                             ReportPoster& poster)
    : BackgroundWorker(startPaused),
      m_log(log),
      m_fromIOManager(fromIOManager),
      m_configuration(configuration),
      m_fetcher(fetcher),
      m_poster(poster),
      m_exchange(*this, m_log) {
  m_exchange.SetInspectorBlacklist(std::move(inspectorBlacklist));
}

FastEvaluationManager::~FastEvaluationManager() {
  if (m_launched && !HasEnded()) Shutdown(30);
  if (g_instance == this) g_instance = nullptr;
}

FastEvaluationManager& FastEvaluationManager::Init(UIDataQueue& fromIOManager, UIDataQueue& log,
                                                   std::string inspectorBlacklist, bool startPaused,
                                                   QueryConfigurationPort& configuration, QueryFetchPort& fetcher,
                                                   ReportPoster& poster) {
  if (g_instance) throw ExceptionPL("QueryManager already initialized");
  auto* const manager = new FastEvaluationManager(fromIOManager, log, std::move(inspectorBlacklist), startPaused,
                                                  configuration, fetcher, poster);
  g_instance = manager;
  manager->Start();
  return *manager;
}

FastEvaluationManager& FastEvaluationManager::The() {
  if (!g_instance) throw ExceptionPL("QueryManager not initialized yet");
  return *g_instance;
}

bool FastEvaluationManager::IsInitialized() { return g_instance != nullptr; }

void FastEvaluationManager::Release() { delete g_instance; }

void FastEvaluationManager::Start() {
  Launch();
  m_launched = true;
}

void FastEvaluationManager::Configure(FastEvaluationManagerData data) {
  m_data = std::move(data);
  m_administrators = m_configuration.Administrators();
}

void FastEvaluationManager::SetFastEvalCompatible(bool compatible) {
  m_data.report.encryptionCompatible = compatible;
  m_data.report.signingCompatible = compatible;
  m_data.report.strongestHashCompatible = compatible;
}

void FastEvaluationManager::ApplyQuerySettings() {
  using MacintoshPlatform::OptionsManager;
  OptionsManager::RefreshQueryControls();
  SetYoqIdleTimeout(static_cast<unsigned long>(OptionsManager::GetQCIdleTimeout()) * 1000);
  SetYoqBudgetingValues(OptionsManager::GetQCSleepTime(), OptionsManager::GetQCWorkTime(),
                        OptionsManager::GetQCInterruptSeconds());
  SetOperatorMaxQueryTime(OptionsManager::GetQCMoMaxQueryTime(), OptionsManager::GetQCNmoMaxQueryTime());
  m_data.report.encryption = OptionsManager::GetReportEncryption();
}

std::uint32_t FastEvaluationManager::SleepLogic() { return m_configuration.PowerSaving() ? 1000 : 100; }

std::vector<FastQuery> FastEvaluationManager::PendingClientQueries() {
  std::lock_guard<std::mutex> const hold(m_lock);
  return std::vector<FastQuery>(m_pendingClientQueries.begin(), m_pendingClientQueries.end());
}

std::vector<FastQuery> FastEvaluationManager::InProgressClientQueries() {
  std::lock_guard<std::mutex> const hold(m_lock);
  return std::vector<FastQuery>(m_inProgressClientQueries.begin(), m_inProgressClientQueries.end());
}

std::vector<FastQuery> FastEvaluationManager::CompletedClientQueries() {
  std::lock_guard<std::mutex> const hold(m_lock);
  return std::vector<FastQuery>(m_completedClientQueries.begin(), m_completedClientQueries.end());
}

void FastEvaluationManager::NotifyShutdownRequested() {
  m_log.LogDebugMessage("FastEvaluationManager requested to shutdown");
  m_exchange.Child().StopNotifier().RequestStop();
}

void FastEvaluationManager::NotifyPauseRequested() {
  m_log.LogDebugMessage("FastEvaluationManager requested to pause");
  m_exchange.Child().StopNotifier().RequestStop();
}

void FastEvaluationManager::SetPausedFlag(bool paused) {
  if (paused) m_exchange.Reset();
  BackgroundWorker::SetPausedFlag(paused);
}

std::uint32_t FastEvaluationManager::DoWork() {
  try {
    std::unique_ptr<UIData> item;
    if (m_fromIOManager.ReadMessage(item) && item) {
      Busy const busy(m_busy);
      ProcessMessage(*item);
      return 0;
    }
    ReportCompletedClientQueries();
  } catch (YoqInterruptedException const&) {
    m_log.LogMessage("Query processing interrupted by an high priority event");
  } catch (InterruptWorkException const&) {
    m_log.LogMessage("Query processing interrupted by an high priority event. Yoq has been stopped");
  } catch (DebuggableException const& failure) {
    m_log.LogMessage("Failure processing a message: " + std::string(AsStringView(failure.uwhat())));
  } catch (...) {
    m_log.LogMessage("Failure processing a message");
  }
  return SleepLogic();
}

void FastEvaluationManager::ReportCompletedClientQueries() {
  std::deque<FastQuery> completed;
  {
    std::lock_guard<std::mutex> const hold(m_lock);
    completed.swap(m_completedClientQueries);
  }
  if (completed.empty()) return;
  Busy const busy(m_busy);
  ReportEnvironment environment(*this, m_configuration, m_log);
  for (FastQuery const& query : completed) {
    if (!FastEvalReportManager::The().SendChanges(query, m_data.report, m_poster, environment)) {
      m_log.LogMessage("Query with id " + Id(query.id) + " completed the processing, but an error occurred");
    }
  }
}

bool FastEvaluationManager::SkipDuplicateQuery(std::uint32_t queryId) {
  std::size_t const filled = std::min(m_recentCount, kRecentIds);
  if (std::find(m_recentIds.begin(), m_recentIds.begin() + filled, queryId) != m_recentIds.begin() + filled) {
    return true;
  }
  m_recentIds[m_recentCounter % kRecentIds] = queryId;
  ++m_recentCounter;
  ++m_recentCount;
  return false;
}

void FastEvaluationManager::ProcessMessage(UIData& item) {
  if (item.Type() != KindNumber(UIDataKind::CommandData)) {
    m_log.LogMessage("The Query thread received an unexpected notification");
    return;
  }
  auto* const command = dynamic_cast<UICommandData*>(&item);
  if (!command) {
    m_log.LogMessage("The Query thread received a malformed command");
    return;
  }
  std::uint32_t const queryId = command->argument1;
  std::uint32_t const operatorId = command->argument2;
  std::string const operatorName = "__op_" + std::to_string(operatorId);
  if (operatorId != 0 &&
      std::find(m_administrators.begin(), m_administrators.end(), operatorName) == m_administrators.end()) {
    m_log.LogDebugMessage("Query with id " + Id(queryId) + " not executed because " + operatorName +
                          " is not a Master Operator or he has no management rights");
    return;
  }
  // The slot the id takes, and what it held, so that a query cut short can be forgotten again.
  std::size_t const slot = m_recentCounter % kRecentIds;
  std::uint32_t const held = m_recentIds[slot];
  if (SkipDuplicateQuery(queryId)) {
    m_log.LogMessage("Skipping processing query id " + Id(queryId));
    return;
  }
  // A pause or a stop (a relay change, say) that cuts the query short before its answer went out
  // leaves it unseen: the relay's repeat of the notification is then served, where it would be
  // skipped as a duplicate and the query never answered.
  auto const forget = [&] {
    m_recentIds[slot] = held;
    --m_recentCounter;
    --m_recentCount;
  };
  FastQuery query;
  query.id = queryId;
  int result = 0;
  try {
    ThrowIfShutdownRequested();
    m_log.LogMessage("Starting processing query id " + Id(queryId));
    if (!RetrieveQuery(queryId, query)) {
      if (GetStopRequest()) forget();
      m_log.LogMessage("Unable to retrieve query with id " + Id(queryId));
      return;
    }
    ThrowIfShutdownRequested();
    result = ProcessQuery(query);
    ThrowIfShutdownRequested();
  } catch (InterruptWorkException const&) {
    forget();
    throw;
  } catch (YoqInterruptedException const&) {
    forget();
    throw;
  }
  if (result == answered || result == answeredWithErrors) {
    ReportEnvironment environment(*this, m_configuration, m_log);
    if (!FastEvalReportManager::The().SendChanges(query, m_data.report, m_poster, environment)) {
      result = result == answered ? answeredNotReported : answeredWithErrorsNotReported;
    }
  }
  ThrowIfShutdownRequested();
  std::string const id = Id(queryId);
  switch (result) {
    case issuerNotAllowed:
      m_log.LogDebugMessage("Query with id " + id +
                            " not executed because the issuer is not a Master Operator or he has no management rights");
      break;
    case notApplicable:
      m_log.LogMessage("Query with id " + id + " is not applicable");
      break;
    case applicabilityFailed:
      m_log.LogMessage("Query with id " + id + " is not applicable because of an error in the applicability relevance");
      break;
    case answered:
      m_log.LogMessage("Successfully completed processing query with id " + id);
      break;
    case answeredWithErrors:
      m_log.LogMessage("Query with id " + id + " completed the processing, but an error occurred");
      break;
    case answeredNotReported:
      m_log.LogMessage("Query with id " + id + " completed the processing, but the report has not been sent");
      break;
    case answeredWithErrorsNotReported:
      m_log.LogMessage("Query with id " + id +
                       " completed the processing, but an error occurred. The report has not been sent");
      break;
    default:
      break;
  }
}

bool FastEvaluationManager::RetrieveQuery(std::uint32_t queryId, FastQuery& query) {
  // The relay's base URL ends with "/" as the settings facade builds it; one is used either way.
  std::string base = m_data.relayBaseUrl;
  if (base.empty() || base.back() != '/') base += '/';
  std::string const url = base + "retrieve-query-content?query-id=" + Id(queryId);
  std::string const path = m_data.storageFolder + "/__query.tmp";
  QueryFetchOutcome const outcome =
      m_fetcher.Fetch(url, path, kMaxQueryBytes + 1, [this] { return GetStopRequest(); });
  if (!outcome.transportSuccess || outcome.socketHung || outcome.status != "1") return false;
  struct stat info {};
  // More than the bound was cut off: the query is not read.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxQueryBytes) {
    return false;
  }
  ReadFastQuestion(path, query);
  ::unlink(path.c_str());
  return true;
}

void FastEvaluationManager::ReadFastQuestion(std::string const& path, FastQuery& query) {
  FastQuestionSignaturePolicy policy;
  if (m_data.actionSiteSignatures) policy.SetKeys(*m_data.actionSiteSignatures);
  FastQuestionMaker maker(policy, query);
  MessageMaker message(maker());
  LineMaker lines(message);
  FileReadingPath file(FileLocation(UTF8Ref(path)));
  FileReader reader(file, 0);
  ReadReader(reader, lines);
}

int FastEvaluationManager::ProcessQuery(FastQuery& query) {
  bool const master = query.issuerIsMasterOperator == "1";
  if (!master && std::find(m_administrators.begin(), m_administrators.end(), query.issuerName) ==
                     m_administrators.end()) {
    return issuerNotAllowed;
  }
  ThrowIfShutdownRequested();
  if (query.clientContext == "1") {
    std::lock_guard<std::mutex> const hold(m_lock);
    m_pendingClientQueries.push_back(query);
    return handedToMainThread;
  }
  std::string const id = Id(query.id);
  if (!query.applicabilityRelevances.empty()) {
    std::vector<QuestionAnswer> answers;
    m_exchange.SubmitQuestionsToYOQ(query.id, query.applicabilityRelevances, master, answers);
    int const result = CheckApplicability(answers, id, m_log).result;
    if (result != answered) return result;
  }
  ThrowIfShutdownRequested();
  query.answers.clear();
  bool const anyError = m_exchange.SubmitQuestionsToYOQ(query.id, query.questions, master, query.answers);
  return anyError ? answeredWithErrors : answered;
}

std::uint32_t FastEvaluationManager::DoClientQueryWork(std::uint32_t sliceMilliseconds) {
  Stopwatch watch(m_clock);
  watch.Start();
  auto const elapsed = [&watch] {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, watch.ElapsedTime().Microseconds() / 1000));
  };
  FastQuery query;
  {
    std::lock_guard<std::mutex> const hold(m_lock);
    if (!m_pendingClientQueries.empty()) {
      m_pendingClientQueries.front().clientState = FastQuery::evaluatingApplicability;
      m_inProgressClientQueries.push_back(std::move(m_pendingClientQueries.front()));
      m_pendingClientQueries.pop_front();
    }
    if (m_inProgressClientQueries.empty()) return elapsed();
    query = m_inProgressClientQueries.front();
  }
  // Only the main thread changes a query in progress; the copy goes back after each step.
  auto const storeBack = [this, &query] {
    std::lock_guard<std::mutex> const hold(m_lock);
    if (!m_inProgressClientQueries.empty()) m_inProgressClientQueries.front() = query;
  };
  std::string const id = Id(query.id);
  if (query.clientState == FastQuery::evaluatingApplicability && query.answers.empty()) {
    bool const finished = ProcessClientQuery(query, m_accumulatedAnswers, sliceMilliseconds, true);
    if (!finished) {
      storeBack();
      return elapsed();
    }
    query.answers = std::move(m_accumulatedAnswers);
    m_accumulatedAnswers.clear();
    Applicability const verdict = CheckApplicability(query.answers, id, m_log);
    if (verdict.result != answered) {
      m_log.LogMessage(verdict.anyError ? "Query with id " + id +
                                              " is not applicable because of an error in the applicability relevance"
                                        : "Query with id " + id + " is not applicable");
      std::lock_guard<std::mutex> const hold(m_lock);
      if (!m_inProgressClientQueries.empty()) m_inProgressClientQueries.pop_front();
      m_savedApplicability.clear();
      m_savedQuestions.clear();
      return elapsed();
    }
    query.clientState = FastQuery::evaluatingQuestions;
    query.answers.clear();
    storeBack();
  }
  if (elapsed() > sliceMilliseconds) return elapsed();
  if (query.clientState == FastQuery::evaluatingQuestions) {
    if (query.answers.empty()) {
      bool const finished = ProcessClientQuery(query, m_accumulatedAnswers, sliceMilliseconds, false);
      if (finished) {
        query.answers = std::move(m_accumulatedAnswers);
        m_accumulatedAnswers.clear();
      }
      storeBack();
      if (!finished) return elapsed();
    }
    CloseClientQuery();
  }
  return elapsed();
}

bool FastEvaluationManager::ProcessClientQuery(FastQuery& query, std::vector<QuestionAnswer>& output,
                                               std::uint32_t sliceMilliseconds, bool applicability) {
  Stopwatch watch(m_clock);
  watch.Start();
  std::string const id = Id(query.id);
  std::vector<std::string>& remaining = applicability ? query.applicabilityRelevances : query.questions;
  if (remaining.empty()) return true;
  try {
    std::uint32_t const maximumSeconds = m_exchange.MaxQueryTime(query.issuerIsMasterOperator == "1");
    Site* const site = m_actions ? m_actions->GetActionSite() : nullptr;
    if (!site) throw NoActionSite();
    NewEvaluationContext const scope(AdviceList::TheAdviceList(), site->Entry(), 4'294'967'295u, false);
    if (m_savedApplicability.empty() && m_savedQuestions.empty()) {
      m_savedApplicability = query.applicabilityRelevances;
      m_savedQuestions = query.questions;
    }
    QueryTimeout const timeout(maximumSeconds);
    UpdateClientProcessTable(false);
    bool const escapeHighBytes = ClientTranscode::RequiredForReportAndUTF8();
    std::string const timerText =
        std::string(applicability ? "Applicability Evaluation of query " : "Question Evaluation of query ") + id;
    while (!remaining.empty()) {
      if (watch.ElapsedTime().Microseconds() > std::int64_t{sliceMilliseconds} * 1000) return false;
      QuestionAnswer answer = EvaluateInClientContext(remaining.front(), timerText, escapeHighBytes, m_log);
      remaining.erase(remaining.begin());
      output.push_back(std::move(answer));
    }
    return true;
  } catch (...) {
    std::string const text =
        "Query id " + id + " failed with error: " + std::string(AsStringView(MakeDiagnosticMessage().Ref()));
    m_log.LogDebugMessage(text);
    QuestionAnswer answer;
    ElaborateAnswers(answer, true, text, false);
    output.push_back(std::move(answer));
    return true;
  }
}

void FastEvaluationManager::CloseClientQuery() {
  {
    std::lock_guard<std::mutex> const hold(m_lock);
    if (!m_inProgressClientQueries.empty()) {
      FastQuery& query = m_inProgressClientQueries.front();
      query.clientState = FastQuery::done;
      query.applicabilityRelevances = m_savedApplicability;
      query.questions = m_savedQuestions;
      m_completedClientQueries.push_back(query);
      m_inProgressClientQueries.pop_front();
    }
  }
  m_savedApplicability.clear();
  m_savedQuestions.clear();
  m_accumulatedAnswers.clear();
}
