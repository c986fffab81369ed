#include "Processes/QueryRequest/FastQuestionEvaluationData.h"

namespace {

class RecordCursor {
 public:
  explicit RecordCursor(ConstData bytes) : m_at(bytes.begin()), m_end(bytes.end()) {}

  std::uint32_t Number(char const* shortReason) {
    if (Left() < 4) throw QuestionRequestMalformed(shortReason);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(m_at[i]) << (8 * i);
    m_at += 4;
    return value;
  }

  std::string Text(char const* shortReason, char const* longReason) {
    std::uint32_t const length = Number(shortReason);
    if (length > Left()) throw QuestionRequestMalformed(longReason);
    std::string text(reinterpret_cast<char const*>(m_at), length);
    m_at += length;
    return text;
  }

  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_at); }

 private:
  unsigned char const* m_at;
  unsigned char const* m_end;
};

void PutNumber(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, std::string const& text) {
  PutNumber(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

}  // namespace

FastQuestionEvaluationData FastQuestionEvaluationData::Decode(ConstData bytes) {
  RecordCursor cursor(bytes);
  FastQuestionEvaluationData data;
  data.question = cursor.Text("question request: the question's length is cut short",
                              "question request: the question is longer than the request");
  data.workTime = cursor.Number("question request: the work time is cut short");
  data.sleepTime = cursor.Number("question request: the sleep time is cut short");
  data.interruptInterval = cursor.Number("question request: the interruption interval is cut short");
  data.maxQueryTime = cursor.Number("question request: the time limit is cut short");
  data.inspectorBlacklist = cursor.Text("question request: the blacklist's length is cut short",
                                        "question request: the blacklist is longer than the request");
  return data;
}

std::string FastQuestionEvaluationData::Encode() const {
  std::string out;
  out.reserve(24 + question.size() + inspectorBlacklist.size());
  PutText(out, question);
  PutNumber(out, workTime);
  PutNumber(out, sleepTime);
  PutNumber(out, interruptInterval);
  PutNumber(out, maxQueryTime);
  PutText(out, inspectorBlacklist);
  return out;
}
