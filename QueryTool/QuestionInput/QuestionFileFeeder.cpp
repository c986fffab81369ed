/*
 * Gathers the pieces of a line in one buffer, converts the whole at its break and passes it on
 * with a break of its own.
 */
#include "QueryTool/QuestionInput/QuestionFileFeeder.h"

#include "QueryTool/QuestionInput/InvalidCharacterError.h"
#include "QueryTool/QuestionInput/YOQLineTranscoder.h"
#include "Strings/CharacterSet.h"

void QuestionFileFeeder::Start(unsigned long long position) {
  m_line.clear();
  m_questions.Start(position);
}

void QuestionFileFeeder::Receive(ConstData text) {
  m_line.append(reinterpret_cast<char const*>(text.begin()), text.size());
}

void QuestionFileFeeder::ReceiveLineBreak(Range<unsigned long long>) { FeedLine(); }

void QuestionFileFeeder::ReceiveEnd(unsigned long long position) {
  // A file "a\nb" still holds "b" here and feeds it; "a\n" holds nothing, so no blank line is
  // added.
  if (!m_line.empty()) FeedLine();
  m_questions.ReceiveEnd(position);
}

void QuestionFileFeeder::FeedLine() {
  AutoUString<IANANamedTextEncoding> converted;
  CharacterSetResult const result = m_transcoder.Convert(ConstData(std::string_view(m_line)), converted);
  // Emptied before the result is tested, so a rejected line cannot lead the next one.
  m_line.clear();
  if (!result.IsSuccess()) {
    SendInvalidCharacterError(m_output, result);
    m_questions.Start(0);
    return;
  }
  m_questions.Receive(ConstData(converted.Ref()));
  m_questions.ReceiveLineBreak(Range<unsigned long long>(0, 0));
}
