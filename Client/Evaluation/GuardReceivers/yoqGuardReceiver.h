#pragma once
// yoqGuardReceiver: the receiver of query texts (retrieved properties, question files, the query
// tool). Unlike a boolean guard the expression is not coerced, and engine failures pass to the
// caller, which turns them into error lines. Text of the content-file encoding that is not plain
// ASCII is gathered until the next UTF-8 text or the end of the guard and converted in one piece,
// so that a character split between two pieces of input converts correctly.

#include "Client/Evaluation/GuardReceivers/QueryGuardReceiver.h"
#include "Client/Evaluation/Questions/QuestionGuard.h"
#include "Core/Bytes.h"
#include "Core/Time.h"
#include "Strings/IANANamedTextEncoding.h"

class InspectorContext;

class yoqGuardReceiver : public QueryGuardReceiver, public QuestionGuard {
 public:
  using QueryGuardReceiver::Receive;
  // The context is not owned; the flag clears the engine's caches first.
  yoqGuardReceiver(InspectorContext* context, bool clearCaches);
  ~yoqGuardReceiver() override;

  // The opening text goes through Receive, so it follows any text still gathered.
  void Start() override;
  void Receive(ConstData data) override;
  // Converts the gathered text, then closes the guard's parenthesis.
  void ReceiveEnd() override;
  // Converts the gathered text, then adds the UTF-8 text.
  virtual void ReceiveUTF8(UStringRef<UTF8> const& text);

  // Also drops the text still gathered.
  void Reset() override;
  void CloseExpression() override;
  // The time the context's current evaluation spent sleeping; zero when the context does not
  // pace its evaluations.
  TimeInterval SleepTime() const;

  bool HoldsText() const override { return started; }
  bool HoldsExpression() const override { return FoundGuard(); }
  RawInspectorEvaluator& Evaluator() override { return evaluator; }

 private:
  void FlushPending();

  AutoUString<IANANamedTextEncoding> pending;
};
