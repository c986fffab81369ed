#pragma once
// StringGuardReceiver: the receiver of relevance text that is already UTF-8 (relevance
// substituted into action scripts, local compliance questions, on-demand queries). The text is
// handed to the engine as it comes, without any check or conversion: the engine's parser is
// what rejects a malformed expression. The expression is not coerced; its users coerce it and
// take its values through the evaluator. An engine failure marks the receiver as not
// comprehensible and passes to the caller; such a receiver ignores its input until Reset.

#include "Client/GuardReceivers/GuardReceiver.h"
#include "Client/Questions/RawInspectorEvaluator.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class InspectorContext;
class InspectorInterrupterPort;

class StringGuardReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // The context is not owned. Each receiver begins from empty inspector caches, so that its
  // answers reflect the machine as it is now. When the context paces its evaluations, each new
  // expression restarts its too-soon timer.
  explicit StringGuardReceiver(InspectorContext* context);
  ~StringGuardReceiver() override;
  StringGuardReceiver(StringGuardReceiver const&) = delete;
  StringGuardReceiver& operator=(StringGuardReceiver const&) = delete;

  // Several guards are joined into one conjunction, (g1)and(g2). The opening text goes through
  // Receive like any other.
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // A failure of the engine's reset is ignored.
  void Reset();
  // Ends the text and binds the expression.
  void CloseExpression();
  // False without a guard or after a failure; the expression is not closed first. An
  // interruption passes to the caller, other errors answer false.
  bool SeemsUnchanged(InspectionFingerprint const& fingerprint);

  // No engine call failed since the last reset.
  bool Comprehensible() const { return healthy; }
  // The text was closed into an expression that can be evaluated.
  bool FoundGuard() const { return healthy && closed; }

 private:
  void AddText(ConstData data);

  // The context's pacing, or null.
  InspectorInterrupterPort* m_interrupter;

 public:
  GuardResult result;

 private:
  bool healthy = true;
  bool started = false;
  bool closed = false;

 public:
  RawInspectorEvaluator evaluator;
};
