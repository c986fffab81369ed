#include "Client/FastEvaluation/YoqExchange/YoqExchange.h"

#include <signal.h>

#include <algorithm>

#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/ByteSet.h"
#include "Core/BackgroundWorker.h"
#include "Files/FileLocation.h"
#include "Processes/ChildWorker/Errors.h"
#include "Processes/QueryRequest/FastQuestionEvaluationData.h"

namespace {

// The tool writes CR, LF and "%" of a value as escapes; anything else stays as it came.
std::string DecodeToolEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    ByteSet const& hex = Ascii::HexDigits();
    if (text[i] == '%' && i + 2 < text.size() && hex[static_cast<unsigned char>(text[i + 1])] &&
        hex[static_cast<unsigned char>(text[i + 2])]) {
      out.push_back(static_cast<char>(Ascii::HexDigitValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                                      Ascii::HexDigitValue(static_cast<unsigned char>(text[i + 2]))));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the first `characters` UTF-8 characters, or npos when the text has fewer.
std::size_t PrefixOfCharacters(std::string const& text, std::size_t characters) {
  std::size_t counted = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (counted == characters) return i;
    ++counted;
  }
  return std::string::npos;
}

char const* StateText(std::int32_t state) {
  switch (state) {
    case ChildWorker::Manager::kNoChild:
      return "Query - YOQ is not running, starting it.";
    case ChildWorker::Manager::kRunning:
      return "Query - YOQ is already up and running, reusing the process.";
    case ChildWorker::Manager::kDisconnected:
      return "Query - YOQ seems to be disconnected. Need to restart it";
    default:
      return "Query - YOQ seems to be in an inconstent state.";
  }
}

}  // namespace

YoqExchange::YoqExchange(BackgroundWorker const& worker, YoqExchangeLog& log) : m_worker(worker), m_log(log) {
  m_child.addOneCmdLineArg("-qc");
  m_child.setChildIdleTimeout(kDefaultIdleTimeoutMs);
  m_child.setResponseTimeout(kDefaultResponseTimeoutMs);
}

YoqExchange::~YoqExchange() { Reset(); }

void YoqExchange::SetProgram(std::string path) {
  m_child.setChildPath(std::move(path));
  m_programSet = true;
}

void YoqExchange::EnsureProgram() {
  if (m_programSet) return;
  FileLocation const program = StoragePath::GetExecutableLocation().Sibling(UTF8Ref("yoq"));
  SetProgram(std::string(AsStringView(program.Path())));
}

void YoqExchange::SetYoqIdleTimeout(unsigned long milliseconds) { m_child.setChildIdleTimeout(milliseconds); }

void YoqExchange::SetYoqBudgetingValues(std::uint32_t sleepMs, std::uint32_t workMs, std::uint32_t interruptSeconds) {
  m_sleepTime = sleepMs;
  m_workTime = workMs;
  m_interruptInterval = interruptSeconds;
}

void YoqExchange::SetOperatorMaxQueryTime(std::uint32_t masterSeconds, std::uint32_t otherSeconds) {
  m_masterMaxQueryTime = masterSeconds;
  m_otherMaxQueryTime = otherSeconds;
}

void YoqExchange::Reset() {
  // A tool in the middle of an evaluation would go on until its own time limit: it is ended
  // here. It is this process's unreaped child, so the id still names it.
  pid_t const pid = m_child.ChildPid();
  if (pid > 0) ::kill(pid, SIGKILL);
  m_child.reset();
}

bool YoqExchange::SubmitQuestionsToYOQ(std::uint32_t, std::vector<std::string> const& expressions,
                                       bool issuerIsMasterOperator, std::vector<QuestionAnswer>& answers) {
  EnsureProgram();
  FastQuestionEvaluationData request;
  request.workTime = m_workTime;
  request.sleepTime = m_sleepTime;
  request.interruptInterval = m_interruptInterval;
  request.maxQueryTime = MaxQueryTime(issuerIsMasterOperator);
  request.inspectorBlacklist = m_blacklist;
  bool anyError = false;
  for (std::string const& expression : expressions) {
    m_worker.ThrowIfShutdownRequested();
    request.question = expression;
    m_child.setResponseTimeout(static_cast<unsigned long>(request.maxQueryTime) * 1000 + kResponseMarginMs);
    trySendRequest(request.Encode());
    std::string const answer = tryFetchResponse();
    QuestionAnswer parsed;
    if (ParseYOQAnswer(answer, parsed)) anyError = true;
    answers.push_back(std::move(parsed));
  }
  return anyError;
}

void YoqExchange::trySendRequest(std::string const& request) {
  std::size_t sent = 0;
  do {
    m_log.LogDebugMessage(StateText(m_child.State()));
    std::size_t const left = request.size() - sent;
    std::size_t const chunk = std::min(left, kChunkBytes);
    try {
      m_child.sendRequestData(reinterpret_cast<unsigned char const*>(request.data()) + sent,
                              static_cast<unsigned long>(chunk), left <= kChunkBytes);
    } catch (ChildWorker::Error const& error) {
      throwYoqChildError(error);
    }
    sent += chunk;
  } while (sent < request.size());
}

bool YoqExchange::tryFetchResponseData() {
  try {
    return m_child.fetchResponseData();
  } catch (ChildWorker::Error const& error) {
    throwYoqChildError(error);
  }
}

ConstData YoqExchange::tryPeekResponseDataChars() {
  try {
    std::vector<unsigned char> const& chunk = m_child.peekResponseData();
    return ConstData(chunk.data(), chunk.data() + chunk.size());
  } catch (ChildWorker::Error const& error) {
    throwYoqChildError(error);
  }
}

std::string YoqExchange::tryFetchResponse() {
  // A broken or silent child fails the fetch itself; an empty final chunk is an answer that
  // holds no values.
  std::string answer;
  while (tryFetchResponseData()) {
    ConstData const chunk = tryPeekResponseDataChars();
    if (chunk.size() > kMaxResponseBytes - answer.size()) {
      Reset();
      throw YoqChildError("Yoq child process error (from: PARENT type: answer too long file: " __FILE__
                          " line: " + std::to_string(__LINE__) + " debug info: more than 64 MiB)");
    }
    answer.append(reinterpret_cast<char const*>(chunk.begin()), chunk.size());
  }
  return answer;
}

bool YoqExchange::ParseYOQAnswer(std::string const& answer, QuestionAnswer& out) const {
  bool anyError = false;
  std::size_t start = 0;
  while (start < answer.size()) {
    std::size_t end = answer.find("\r\n", start);
    std::size_t next = end == std::string::npos ? answer.size() : end + 2;
    if (end == std::string::npos) end = answer.size();
    std::string_view const line(answer.data() + start, end - start);
    start = next;
    m_worker.ThrowIfShutdownRequested();
    if (line.empty()) continue;
    if (line.size() <= 2) {
      ElaborateAnswers(out, true, std::string(line), m_escapeHighBytes);
      anyError = true;
      continue;
    }
    bool isError = line[0] == 'E';
    std::string text = DecodeToolEscapes(line.substr(3));
    if (text.size() > kMaxAnswerBytes) {
      std::size_t const cut = PrefixOfCharacters(text, kMaxAnswerBytes - 3);
      if (PrefixOfCharacters(text, kMaxAnswerBytes) != std::string::npos) {
        text = text.substr(0, cut) + "...";
        isError = true;
      }
    }
    ElaborateAnswers(out, isError, text, m_escapeHighBytes);
    anyError = anyError || isError;
  }
  return anyError;
}

void YoqExchange::throwYoqChildError(ChildWorker::Error const& error) {
  if (m_worker.ShutdownRequested()) {
    Reset();
    throw YoqInterruptedException();
  }
  bool const paused = m_worker.PauseRequested();
  Reset();
  if (paused) throw YoqInterruptedException();
  std::string description;
  if (auto const* detailed = dynamic_cast<ChildWorker::ErrorWithDebugInfo const*>(&error)) {
    description = detailed->toString();
  } else if (dynamic_cast<ChildWorker::Timeout const*>(&error)) {
    description = "the query tool did not answer in time";
  } else if (dynamic_cast<ChildWorker::PipeClosed const*>(&error)) {
    description = "the query tool closed its pipe";
  } else {
    description = "the query tool failed";
  }
  throw YoqChildError("Yoq child process error (" + description + ")");
}
