#pragma once
// A question guard over a real engine expression, shaped like the query guard receiver: each
// Start opens a parenthesised conjunct, engine failures mark it broken and pass to the caller.

#include <string>
#include <string_view>

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/Questions/QuestionAsker.h"
#include "Client/Evaluation/Questions/QuestionGuard.h"
#include "Client/Evaluation/Questions/Questioner.h"
#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Strings/CharacterSet.h"

namespace questions_test {

class EngineGuard : public QuestionGuard {
 public:
  // The context (not owned) is the one questions are evaluated in; null for none.
  explicit EngineGuard(InspectorContext const* context = nullptr) : m_evaluator(context) {}

  void Reset() override {
    m_evaluator.Reset();
    m_healthy = true;
    m_started = false;
    m_closed = false;
  }
  void Start() override {
    Add(m_started ? "and(" : "(");
    m_started = true;
  }
  void Receive(ConstData data) override { Add(std::string_view(data.AsStringView())); }
  void ReceiveEnd() override { Add(")"); }
  void CloseExpression() override {
    if (!m_healthy || !m_started || m_closed) return;
    try {
      m_evaluator.EndText();
    } catch (...) {
      m_healthy = false;
      throw;
    }
    m_closed = true;
  }
  bool HoldsText() const override { return m_started; }
  bool HoldsExpression() const override { return m_healthy && m_closed; }
  RawInspectorEvaluator& Evaluator() override { return m_evaluator; }

 private:
  void Add(std::string_view text) {
    if (!m_healthy) return;
    try {
      auto const* p = reinterpret_cast<unsigned char const*>(text.data());
      m_evaluator.AddText(UStringRef<UTF8>(p, p + text.size()));
    } catch (...) {
      m_healthy = false;
      throw;
    }
  }

  RawInspectorEvaluator m_evaluator;
  bool m_healthy = true;
  bool m_started = false;
  bool m_closed = false;
};

struct AnswerOptions {
  bool showErrors = true;
  bool timing = false;
  bool evaluate = true;
  bool showType = false;
  bool echo = true;
  // Not owned; null for the asker's defaults.
  CharacterSet* outputSet = nullptr;
  LineReceiver* echoReceiver = nullptr;
  // Not owned; the context the questions are evaluated in, null for none.
  InspectorContext const* context = nullptr;
};

// The answer file for a question file, line breaks written as LF.
inline std::string AnswerFile(std::string_view questions, AnswerOptions options = {}) {
  std::string answers;
  StringReceiver sink(answers);
  LineFlattener flattener;
  flattener(LineFlattener::lf, sink);
  EngineGuard guard(options.context);
  unsigned char storage[256];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  QuestionAsker asker(options.echo);
  asker.SetOutputCharacterSet(options.outputSet);
  asker.SetEchoReceiver(options.echoReceiver);
  asker(flattener, guard, messages, options.showErrors, options.timing, options.evaluate, options.showType);
  Questioner questioner;
  questioner(flattener, asker);
  LineMaker lines(questioner);
  StartReceiveAndEnd(lines, ConstData(questions));
  return answers;
}

}  // namespace questions_test
