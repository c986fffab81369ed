#pragma once
// yoqGuardReceiver: the receiver of query texts (retrieved properties, question files, the query
// tool). Unlike a boolean guard the expression is not coerced, and engine failures pass to the
// caller, which turns them into error lines. Text of the content-file encoding that is not plain
// ASCII is gathered until the next UTF-8 text or the end of the guard and converted in one piece,
// so that a character split between two pieces of input converts correctly.

#include "Client/GuardReceivers/GuardReceiver.h"
#include "Client/Questions/QuestionGuard.h"
#include "Client/Questions/RawInspectorEvaluator.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Strings/IANANamedTextEncoding.h"

class InspectorContext;
class InspectorInterrupterPort;

class yoqGuardReceiver : public DataReceiver, public QuestionGuard {
 public:
  using DataReceiver::Receive;
  // The context is not owned; the flag clears the engine's caches first. When the context
  // paces its evaluations, each new expression restarts its too-soon timer.
  yoqGuardReceiver(InspectorContext* context, bool clearCaches);
  ~yoqGuardReceiver() override;
  yoqGuardReceiver(yoqGuardReceiver const&) = delete;
  yoqGuardReceiver& operator=(yoqGuardReceiver const&) = delete;

  // The opening text goes through Receive, so it follows any text still gathered.
  void Start() override;
  void Receive(ConstData data) override;
  // Converts the gathered text, then closes the guard's parenthesis.
  void ReceiveEnd() override;
  // Converts the gathered text, then adds the UTF-8 text.
  virtual void ReceiveUTF8(UStringRef<UTF8> const& text);

  // A failure of the engine's reset is ignored.
  void Reset() override;
  void CloseExpression() override;
  // False without a guard or after a failure; unlike GuardReceiver it does not close the
  // expression first.
  bool SeemsUnchanged(InspectionFingerprint const& fingerprint);
  // The time the context's current evaluation spent sleeping; zero when the context does not
  // pace its evaluations.
  TimeInterval SleepTime() const;

  bool HoldsText() const override { return started; }
  bool HoldsExpression() const override { return healthy && closed; }
  RawInspectorEvaluator& Evaluator() override { return evaluator; }

 private:
  void AddText(UStringRef<UTF8> const& text);
  void FlushPending();

  // The context's pacing, or null.
  InspectorInterrupterPort* m_interrupter;

 public:
  GuardResult result;

 private:
  bool healthy = true;
  bool started = false;
  bool closed = false;
  AutoUString<IANANamedTextEncoding> pending;

 public:
  RawInspectorEvaluator evaluator;
};
