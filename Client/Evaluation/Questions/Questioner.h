#pragma once
// Questioner: reads a question file as header-style lines and hands the questions to a
// QuestionAsker, so that the output becomes an answer file.
//
// A line is a field name, a colon and the text; a line that starts with white space continues
// the previous one. "Q" and "X-Relevant-When" lines (any case) are questions: "Q: " and the
// question are written and the asker answers it. "A", "E", "T" and "I" lines are the answers of
// an earlier run and are dropped. Any other line keeps its name and colon but loses the white
// space after the colon; a line without a colon, or whose name is too long for a field name,
// is copied unchanged.

#include <cstddef>

#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"

class QuestionAsker;

class Questioner : public LineReceiver {
 public:
  Questioner() = default;
  Questioner(Questioner const&) = delete;
  Questioner& operator=(Questioner const&) = delete;

  // The asker must write to the same output. Both must outlive the reading.
  Questioner& operator()(LineReceiver& output, QuestionAsker& asker);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

  static constexpr std::size_t kFieldNameSize = 40;

 private:
  enum class State : unsigned char { LineStart, FieldName, WhiteSpace, Text };

  void EndField();
  void StartField();

  State m_state = State::LineStart;
  unsigned char m_fieldName[kFieldNameSize] = {};
  std::size_t m_fieldNameSize = 0;
  bool m_fieldNameOverflow = false;
  // Where the current line's text goes: the output, the asker or nowhere.
  LineReceiver* m_target = nullptr;
  LineReceiver* m_output = nullptr;
  QuestionAsker* m_asker = nullptr;
  unsigned long long m_position = 0;
};
