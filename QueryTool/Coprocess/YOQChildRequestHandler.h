#pragma once
// YOQChildRequestHandler: answers the agent's questions inside the query coprocess. A request
// is one question record (FastQuestionEvaluationData); the answer is "\r\n" followed by one
// "A: " line per value and at most one final "E: " line with the reason the question failed.
// Values and messages are escaped so that they stay on their line (ReplyChunks.h).

#include <functional>
#include <vector>

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"
#include "Processes/ChildWorker/RequestHandler.h"
#include "Processes/QueryRequest/FastQuestionEvaluationData.h"
#include "QueryTool/Coprocess/ReplyChunks.h"

class TimingInspectorInterrupterPort;
class YOQEvalContext;

// Blacklisted inspectors met while the list is installed are not recorded anywhere.
class NullInspectorBlacklistLog : public InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(ConstData) override {}
};

class YOQChildRequestHandler : public ChildWorker::RequestHandler {
 public:
  // An interrupted evaluation is reported as running over its time: the agent stops a
  // question only by sending its next message.
  class YOQExpressionMessageMaker : public ExpressionMessageMaker {
   public:
    using ExpressionMessageMaker::ExpressionMessageMaker;
    using ExpressionMessageMaker::Handle;
    void Handle(InspectorInterruption const& error) override;
  };

  // A reply is held whole in the tool and again in the agent: values past this many bytes of
  // it are dropped for an error line, as a question without a time limit could grow it
  // without end.
  static constexpr std::size_t kMaxReplyBytes = 64u << 20;
  static constexpr char kReplyTooLarge[] = "The query answer exceeded the allowed size.";

  // The context is not owned. `loopStart` runs before each question, so that what the machine
  // is doing is seen as of the question; nothing by default.
  explicit YOQChildRequestHandler(YOQEvalContext& context, std::function<void()> loopStart = {},
                                  std::size_t replyLimit = kMaxReplyBytes);
  ~YOQChildRequestHandler() override;
  YOQChildRequestHandler(YOQChildRequestHandler const&) = delete;
  YOQChildRequestHandler& operator=(YOQChildRequestHandler const&) = delete;

  // A question and its blacklist never come near this; a peer that sends more is not the agent.
  static constexpr std::size_t kMaxRequestBytes = 16u << 20;

  // QuestionRequestMalformed when the request's bytes are not a question record, or when they
  // grow past kMaxRequestBytes before their last piece.
  void acceptRequestData(unsigned char const* data, unsigned long length, bool last) override;
  bool fetchResponseData() override;
  std::vector<unsigned char> const& peekResponseData() const override { return m_reply.Piece(); }

  // The request's pacing and time limit given to the port.
  static void ConfigureTimingPort(TimingInspectorInterrupterPort& port, FastQuestionEvaluationData const& request);

  // The answer to one decoded question, as it would be fetched.
  ByteVectorStringAppender Answer(FastQuestionEvaluationData const& request);

 private:
  void Configure(FastQuestionEvaluationData const& request);
  void Evaluate(FastQuestionEvaluationData const& request, ByteVectorStringAppender& reply);
  void AppendMessageLine(ByteVectorStringAppender& reply);

  YOQEvalContext& m_context;
  std::size_t m_replyLimit;
  unsigned char m_messageBuffer[256];
  YOQExpressionMessageMaker m_messages;
  yoqGuardReceiver m_guard;
  ReplyChunks m_reply;
  NullInspectorBlacklistLog m_blacklistLog;
  std::vector<unsigned char> m_request;
  std::function<void()> m_loopStart;
};
