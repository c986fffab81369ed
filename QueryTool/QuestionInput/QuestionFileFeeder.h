#pragma once
// QuestionFileFeeder: reads one question file as a line stream and hands it to the question
// reader one whole line at a time, converted into the content-file encoding, each line followed
// by its break. Conversion needs whole lines: a character may span the pieces in which a line
// arrives. The file's bytes are outside input and any of them may come: a line that cannot be
// converted becomes an error line on the output and drops the question it belonged to, and the
// next line is read as usual.
//
// The stream's start restarts the reader, so that no question of an earlier file is continued;
// its end feeds an unfinished last line and ends the reader, which answers the last question.

#include <string>

#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"

class YOQLineTranscoder;

class QuestionFileFeeder : public LineReceiver {
 public:
  // All three must outlive the feeder. The reader (a Questioner) and the output write to the
  // same place.
  QuestionFileFeeder(LineReceiver& questions, LineReceiver& output, YOQLineTranscoder& transcoder)
      : m_questions(questions), m_output(output), m_transcoder(transcoder) {}

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  void FeedLine();

  LineReceiver& m_questions;
  LineReceiver& m_output;
  YOQLineTranscoder& m_transcoder;
  std::string m_line;
};
