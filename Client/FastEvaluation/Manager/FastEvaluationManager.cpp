#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Client/FastEvaluation/Queries/FastQuestionMaker.h"
#include "Client/FastEvaluation/Queries/FastQuestionSignaturePolicy.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"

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
}

void FastEvaluationManager::Start() {
  Launch();
  m_launched = true;
}

void FastEvaluationManager::Configure(FastEvaluationManagerData data) {
  m_data = std::move(data);
  m_administrators = m_configuration.Administrators();
}

std::uint32_t FastEvaluationManager::SleepLogic() { return m_configuration.PowerSaving() ? 1000 : 100; }

std::vector<FastQuery> FastEvaluationManager::PendingClientQueries() {
  std::lock_guard<std::mutex> const hold(m_lock);
  return std::vector<FastQuery>(m_pendingClientQueries.begin(), m_pendingClientQueries.end());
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
  if (SkipDuplicateQuery(queryId)) {
    m_log.LogMessage("Skipping processing query id " + Id(queryId));
    return;
  }
  ThrowIfShutdownRequested();
  m_log.LogMessage("Starting processing query id " + Id(queryId));
  FastQuery query;
  query.id = queryId;
  if (!RetrieveQuery(queryId, query)) {
    m_log.LogMessage("Unable to retrieve query with id " + Id(queryId));
    return;
  }
  ThrowIfShutdownRequested();
  int result = ProcessQuery(query);
  ThrowIfShutdownRequested();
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
  std::string const url = m_data.relayBaseUrl + "/retrieve-query-content?query-id=" + Id(queryId);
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
    int result = answered;
    for (QuestionAnswer const& answer : answers) {
      if (answer.results.size() == 1 && !answer.results[0].first && IsTrue(answer.results[0].second)) continue;
      if (answer.results.size() == 1 && !answer.results[0].first) {
        m_log.LogDebugMessage("Query id " + id + " is not relevant because the relevance condition does not evaluate to true");
        result = notApplicable;
      } else if (answer.results.size() == 1) {
        m_log.LogDebugMessage("Query id " + id + " is not relevant because the applicability relevance returned an error");
        result = applicabilityFailed;
      } else {
        m_log.LogDebugMessage("Query id " + id + " is not relevant because the relevance condition returned " +
                              std::to_string(answer.results.size()) + " results");
        result = applicabilityFailed;
      }
    }
    if (result != answered) return result;
  }
  ThrowIfShutdownRequested();
  query.answers.clear();
  bool const anyError = m_exchange.SubmitQuestionsToYOQ(query.id, query.questions, master, query.answers);
  return anyError ? answeredWithErrors : answered;
}
