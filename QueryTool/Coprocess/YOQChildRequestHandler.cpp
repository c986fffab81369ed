#include "QueryTool/Coprocess/YOQChildRequestHandler.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "QueryTool/Coprocess/YOQEvalContext.h"

void YOQChildRequestHandler::YOQExpressionMessageMaker::Handle(InspectorInterruption const&) {
  Append("The query running time exceeded the allowed time."_cd);
}

YOQChildRequestHandler::YOQChildRequestHandler(YOQEvalContext& context, std::function<void()> loopStart,
                                               std::size_t replyLimit)
    : m_context(context),
      m_replyLimit(replyLimit),
      m_messages(m_messageBuffer, m_messageBuffer + sizeof m_messageBuffer),
      m_guard(&context, true),
      m_loopStart(std::move(loopStart)) {}

YOQChildRequestHandler::~YOQChildRequestHandler() = default;

void YOQChildRequestHandler::acceptRequestData(unsigned char const* data, unsigned long length, bool last) {
  if (length > kMaxRequestBytes - m_request.size()) {
    m_request.clear();
    m_request.shrink_to_fit();
    throw QuestionRequestMalformed("question request: longer than a question record can be");
  }
  m_request.insert(m_request.end(), data, data + length);
  if (!last) return;
  // Whatever happens to this request, the next one starts from nothing.
  std::vector<unsigned char> const request = std::move(m_request);
  m_request.clear();
  FastQuestionEvaluationData const question = FastQuestionEvaluationData::Decode(ConstData(request.data(), request.size()));
  m_reply.Replace(Answer(question));
}

bool YOQChildRequestHandler::fetchResponseData() { return m_reply.FetchPiece(); }

void YOQChildRequestHandler::Configure(FastQuestionEvaluationData const& request) {
  if (!request.inspectorBlacklist.empty()) {
    Set_Inspector_Blacklist(ConstData(std::string_view(request.inspectorBlacklist)), &m_blacklistLog, nullptr);
  }
  ConfigureTimingPort(m_context, request);
}

void YOQChildRequestHandler::ConfigureTimingPort(TimingInspectorInterrupterPort& port,
                                                 FastQuestionEvaluationData const& request) {
  // Seconds between checks become milliseconds; an interval past what that holds means no
  // check sooner than the longest one.
  std::uint64_t const intervalMs = std::min<std::uint64_t>(std::uint64_t{request.interruptInterval} * 1000,
                                                           std::numeric_limits<unsigned>::max());
  port.SetInterruptSleepTimes(request.sleepTime, request.workTime, static_cast<unsigned>(intervalMs), 0, true);
  // Four billion seconds are still far inside the microseconds a time interval holds.
  port.SetTimeout(TimeInterval(static_cast<std::int64_t>(request.maxQueryTime) * 1'000'000));
}

ByteVectorStringAppender YOQChildRequestHandler::Answer(FastQuestionEvaluationData const& request) {
  Configure(request);
  if (m_loopStart) m_loopStart();
  ByteVectorStringAppender reply = m_reply.Recycle();
  reply.Append("\r\n"_cd);
  try {
    Evaluate(request, reply);
  } catch (...) {
    m_guard.Reset();
    throw;
  }
  m_guard.Reset();
  return reply;
}

void YOQChildRequestHandler::AppendMessageLine(ByteVectorStringAppender& reply) {
  reply.AppendLine('E', m_messages.Message());
}

void YOQChildRequestHandler::Evaluate(FastQuestionEvaluationData const& request, ByteVectorStringAppender& reply) {
  bool failed = false;
  try {
    m_guard.Start();
    m_guard.ReceiveUTF8(UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(request.question.data()),
                                         reinterpret_cast<unsigned char const*>(request.question.data()) +
                                             request.question.size()));
    m_guard.ReceiveEnd();
  } catch (...) {
    failed = true;
    m_messages.HandleParsingException();
  }
  if (failed || !m_guard.Comprehensible()) {
    AppendMessageLine(reply);
    return;
  }
  try {
    m_guard.CloseExpression();
  } catch (...) {
    m_messages.HandleParsingException();
    AppendMessageLine(reply);
    return;
  }
  RawInspectorEvaluator& evaluator = m_guard.Evaluator();
  try {
    evaluator.Coerce("string", "string");
  } catch (...) {
    m_messages.HandleCoercionException();
    AppendMessageLine(reply);
    return;
  }
  try {
    for (void const* value = evaluator.FirstValue(); value != nullptr; value = evaluator.NextValue()) {
      auto const& text = *static_cast<inspector_string const*>(value);
      std::size_t const before = reply.Size();
      reply.AppendLine('A', ConstData(text.Ref()));
      if (reply.Size() > m_replyLimit) {
        // The line that went over is taken back: the reply stays within the limit but for the
        // error line that says why it ends there.
        reply.Truncate(before);
        reply.AppendLine('E', ConstData(std::string_view(kReplyTooLarge)));
        return;
      }
    }
  } catch (...) {
    m_messages.HandleEvaluationException();
    AppendMessageLine(reply);
  }
}
