#pragma once
// StringGuardReceiver: the receiver of relevance text that is already UTF-8 (relevance
// substituted into action scripts, local compliance questions, on-demand queries). The text is
// handed to the engine as it comes, without any check or conversion: the engine's parser is
// what rejects a malformed expression. The expression is not coerced; its users coerce it and
// take its values through the evaluator. An engine failure marks the receiver as not
// comprehensible and passes to the caller; such a receiver ignores its input until Reset.

#include "Client/Evaluation/GuardReceivers/QueryGuardReceiver.h"
#include "Core/Bytes.h"

class InspectorContext;

class StringGuardReceiver : public QueryGuardReceiver {
 public:
  using QueryGuardReceiver::Receive;
  // The context is not owned. Each receiver begins from empty inspector caches, so that its
  // answers reflect the machine as it is now.
  explicit StringGuardReceiver(InspectorContext* context);
  ~StringGuardReceiver() override;

  void Receive(ConstData data) override;
  void ReceiveEnd() override;
};
