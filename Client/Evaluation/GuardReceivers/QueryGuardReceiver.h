#pragma once
// QueryGuardReceiver: what the receivers of query text (StringGuardReceiver, yoqGuardReceiver)
// share. Unlike the boolean GuardReceiver they leave the expression uncoerced and let engine
// failures pass to the caller; a failure marks the receiver as not comprehensible, and it then
// ignores its input until Reset. What differs between them is how a piece of input becomes
// UTF-8 text, so Receive and ReceiveEnd are theirs.

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/Encodings.h"
#include "Core/StringFamily/UStringRef.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class InspectorContext;
class InspectorInterrupterPort;

class QueryGuardReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  ~QueryGuardReceiver() override;
  QueryGuardReceiver(QueryGuardReceiver const&) = delete;
  QueryGuardReceiver& operator=(QueryGuardReceiver const&) = delete;

  // Several guards are joined into one conjunction, (g1)and(g2). The opening text goes through
  // Receive like any other.
  void Start() override;
  // A failure of the engine's reset is ignored: the next text replaces what it left.
  virtual void Reset();
  // Ends the text and binds the expression.
  virtual void CloseExpression();
  // False without a guard or after a failure; the expression is not closed first. An
  // interruption passes to the caller, other errors answer false.
  bool SeemsUnchanged(InspectionFingerprint const& fingerprint);

  // No engine call failed since the last reset.
  bool Comprehensible() const { return healthy; }
  // The text was closed into an expression that can be evaluated.
  bool FoundGuard() const { return healthy && closed; }

 protected:
  // The context is not owned. When the context paces its evaluations, each new expression
  // restarts its too-soon timer.
  explicit QueryGuardReceiver(InspectorContext* context);

  // A failure marks the receiver and passes to the caller.
  void AddText(UStringRef<UTF8> const& text);

  // The context's pacing, or null.
  InspectorInterrupterPort* m_interrupter;

 public:
  GuardResult result;

 protected:
  bool healthy = true;
  bool started = false;
  bool closed = false;

 public:
  RawInspectorEvaluator evaluator;
};
