#pragma once
// The agent's side of the query tool run as a coprocess: each expression goes to "yoq -qc" as
// one request record, and the tool's answer lines ("A: " a value, "E: " an error, both ended by
// CR LF, CR LF and "%" in a text written as "%0d", "%0a" and "%25") come back as the
// expression's QuestionAnswer. The tool runs as a child worker that is started at the first
// request, kept between queries, and ended at once when the owner pauses or shuts down.
//
// Only the owner's worker thread talks to the tool; a pause or shutdown requested on another
// thread wakes a blocked read through the child's stop notifier (StopNotifier) and turns the
// failure into YoqInterruptedException.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/FastEvaluation/Queries/FastQuery.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Processes/ChildWorker/Manager.h"

class BackgroundWorker;
namespace ChildWorker {
class Error;
}

// The exchange with the tool failed; the text names the child-worker failure.
class YoqChildError : public DebuggableException {
 public:
  explicit YoqChildError(std::string text) : m_text(std::move(text)) {}
  char const* what() const noexcept override { return m_text.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_text.c_str()); }

 private:
  std::string m_text;
};

// The exchange was cut short by a pause or shutdown request.
class YoqInterruptedException : public NonDumpableDebuggableException {};

// Where the exchange's debug lines go (the query manager's log).
class YoqExchangeLog {
 public:
  virtual void LogDebugMessage(std::string const& text) = 0;

 protected:
  ~YoqExchangeLog() = default;
};

class YoqExchange {
 public:
  static constexpr std::size_t kChunkBytes = 65536;
  static constexpr std::size_t kMaxAnswerBytes = 1024;
  // The coprocess's own bound on a whole answer.
  static constexpr std::size_t kMaxResponseBytes = 64u << 20;
  static constexpr unsigned long kDefaultIdleTimeoutMs = 600000;
  static constexpr unsigned long kDefaultResponseTimeoutMs = 60000;
  static constexpr unsigned long kResponseMarginMs = 10000;

  // The worker whose stop requests cut the exchange short; both borrowed.
  YoqExchange(BackgroundWorker const& worker, YoqExchangeLog& log);
  ~YoqExchange();
  YoqExchange(YoqExchange const&) = delete;
  YoqExchange& operator=(YoqExchange const&) = delete;

  // The tool program, given "-qc" as its one argument; by default "yoq" beside the agent's own
  // executable.
  void SetProgram(std::string path);
  void SetYoqIdleTimeout(unsigned long milliseconds);
  void SetYoqBudgetingValues(std::uint32_t sleepMs, std::uint32_t workMs, std::uint32_t interruptSeconds);
  void SetOperatorMaxQueryTime(std::uint32_t masterSeconds, std::uint32_t otherSeconds);
  void SetInspectorBlacklist(std::string blacklist) { m_blacklist = std::move(blacklist); }
  // Bytes above 127 are escaped in answers when the report encoding is not UTF-8.
  void SetEscapeHighBytes(bool escape) { m_escapeHighBytes = escape; }

  // Evaluates each expression in order in the tool and appends one answer per expression;
  // true when any answer holds an error. The query id is not sent.
  bool SubmitQuestionsToYOQ(std::uint32_t queryId, std::vector<std::string> const& expressions,
                            bool issuerIsMasterOperator, std::vector<QuestionAnswer>& answers);

  void trySendRequest(std::string const& request);
  // The whole answer of the last request. An empty final chunk is an answer without values.
  std::string tryFetchResponse();
  bool tryFetchResponseData();
  ConstData tryPeekResponseDataChars();
  // True when the answer holds an error.
  bool ParseYOQAnswer(std::string const& answer, QuestionAnswer& out) const;
  // Resets the child worker (the tool ends) and throws YoqInterruptedException during a pause or
  // shutdown, else YoqChildError.
  [[noreturn]] void throwYoqChildError(ChildWorker::Error const& error);

  // Ends the tool process; the next request starts a new one.
  void Reset();
  ChildWorker::Manager& Child() { return m_child; }
  std::uint32_t SleepTime() const { return m_sleepTime; }
  std::uint32_t WorkTime() const { return m_workTime; }
  std::uint32_t InterruptInterval() const { return m_interruptInterval; }
  std::uint32_t MaxQueryTime(bool issuerIsMasterOperator) const {
    return issuerIsMasterOperator ? m_masterMaxQueryTime : m_otherMaxQueryTime;
  }

 private:
  void EnsureProgram();

  BackgroundWorker const& m_worker;
  YoqExchangeLog& m_log;
  ChildWorker::Manager m_child;
  bool m_programSet = false;
  std::uint32_t m_workTime = 10;
  std::uint32_t m_sleepTime = 480;
  std::uint32_t m_interruptInterval = 600;
  std::uint32_t m_masterMaxQueryTime = 60;
  std::uint32_t m_otherMaxQueryTime = 10;
  std::string m_blacklist;
  bool m_escapeHighBytes = false;
};
