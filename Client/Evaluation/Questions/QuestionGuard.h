#pragma once
// QuestionGuard: what the question front end needs of the receiver that collects a question's
// text and holds its evaluator. The query guard receiver (yoqGuardReceiver) provides it; the
// question layer sits below the guard receivers, so it names only this interface. The
// operations keep the receiver's own names so that the receiver can take it as a second base
// and satisfy it with the members it has.

#include "Core/Bytes.h"

class RawInspectorEvaluator;

class QuestionGuard {
 public:
  virtual ~QuestionGuard();

  // Back to the initial state, ready for a new question.
  virtual void Reset() = 0;
  // One piece of question text: Start, any number of Receive, ReceiveEnd. Engine failures pass
  // to the caller.
  virtual void Start() = 0;
  virtual void Receive(ConstData data) = 0;
  virtual void ReceiveEnd() = 0;
  // Ends the text and binds the expression (no coercion). Engine failures pass to the caller.
  virtual void CloseExpression() = 0;

  // Some question text was started since the last reset.
  virtual bool HoldsText() const = 0;
  // The text was ended and bound without failure: there is an expression to evaluate.
  virtual bool HoldsExpression() const = 0;
  virtual RawInspectorEvaluator& Evaluator() = 0;
};
