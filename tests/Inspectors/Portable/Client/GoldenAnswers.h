#pragma once
// Answers a question file the way the agent and the query tool do, under a context of the test's
// own: the agent-state phrases read their interfaces from it. Golden files of such phrases live
// beside this header in golden/, which a test program names in ZLN_AGENT_GOLDEN_DIR.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Client/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Questions/QuestionAsker.h"
#include "Client/Questions/QuestionGuard.h"
#include "Client/Questions/Questioner.h"
#include "Client/Questions/RawInspectorEvaluator.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"

namespace golden_answers {

class ContextGuard : public QuestionGuard {
 public:
  explicit ContextGuard(InspectorContext const& context) : m_evaluator(&context) {}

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

// The answer file of the questions, line breaks written as LF.
inline std::string AnswerFile(InspectorContext const& context, std::string_view questions) {
  std::string answers;
  StringReceiver sink(answers);
  LineFlattener flattener;
  flattener(LineFlattener::lf, sink);
  ContextGuard guard(context);
  unsigned char storage[256];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  QuestionAsker asker(true);
  asker(flattener, guard, messages, true, false, true, false);
  Questioner questioner;
  questioner(flattener, asker);
  LineMaker lines(questioner);
  StartReceiveAndEnd(lines, ConstData(questions));
  return answers;
}

// The golden file's text; a file that cannot be read throws, so that no test compares nothing
// with nothing.
inline std::string ReadGolden(std::string const& name) {
  std::filesystem::path const path = std::filesystem::path(ZLN_AGENT_GOLDEN_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty()) throw std::runtime_error("cannot read " + path.string());
  return text.str();
}

}  // namespace golden_answers
