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

#include "tests/Client/Evaluation/Questions/QuestionTestSupport.h"

namespace golden_answers {

// The answer file of the questions, line breaks written as LF.
inline std::string AnswerFile(InspectorContext const& context, std::string_view questions) {
  questions_test::AnswerOptions options;
  options.context = &context;
  return questions_test::AnswerFile(questions, options);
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
