#pragma once
// QuestionAsker: answers one question at a time. The question text arrives as a line stream
// (continuation lines are joined by the Questioner in front of it); when the question ends, its
// answers are written to the output line receiver:
//
//   "A: " value              one line per value, in evaluation order
//   "E: " message            the error that ended the question (when errors are shown)
//   "T: " microseconds       the question's time (when timing)
//   "I: " type name          the type before coercion (when types are shown)
//   an empty line            ends every answer block
//
// Values and messages are written in the local 8-bit code page, or in the character set the
// owner chose for its reader, with control bytes, "%" and DEL escaped as "%" and two hexadecimal
// digits, so that an answer never breaks the line format.
// A bad question never throws: its error becomes an "E: " line or nothing.

#include "Core/Range.h"
#include "Core/Stopwatch.h"
#include "Core/Streams/LineReceiver.h"

class CharacterSet;
class binary_string;
class ExpressionMessageMaker;
class InspectorExpressionVisitor;
class QuestionGuard;

class QuestionAsker : public LineReceiver {
 public:
  // The flag: copy the question text to the output (the "Q: " line's text).
  explicit QuestionAsker(bool echo = true);

  // Binds the asker; output, guard and messages must outlive its use. Answers are written only
  // when evaluate is set.
  QuestionAsker& operator()(LineReceiver& output, QuestionGuard& guard, ExpressionMessageMaker& messages,
                            bool showErrors, bool timing, bool evaluate = true, bool showType = false);

  // Back to the state of a fresh question.
  void Reset();
  void ResetTimer();
  // Applied to the bound expression before its values are taken; none by default.
  void SetVisitor(InspectorExpressionVisitor* visitor) { m_visitor = visitor; }
  // Values and messages are converted from UTF-8 into this set, which must outlive the asker's
  // use; null (the default) writes them in the local 8-bit code page.
  void SetOutputCharacterSet(CharacterSet* set) { m_outputSet = set; }
  // The echoed question text goes here instead of the output, which still receives the break
  // that ends the echo: the question is in the content-file encoding, not in the answers'.
  // Null (the default) echoes to the output.
  void SetEchoReceiver(LineReceiver* echo) { m_echoReceiver = echo; }

  // A question begins.
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  // Continuation lines form one question: breaks inside it are ignored.
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  // The question ends: its answers are written.
  void ReceiveEnd(unsigned long long position) override;

  bool Failed() const { return m_failed; }

 private:
  void Answer();
  void WriteValues();
  void WriteEncodedLine(ConstData prefix, ConstData text);
  void WriteBytesLine(binary_string const& bytes);
  void WriteMessageLine();
  void LineBreak();

  QuestionGuard* m_guard = nullptr;
  ExpressionMessageMaker* m_messages = nullptr;
  LineReceiver* m_output = nullptr;
  bool m_failed = false;
  bool m_showErrors = false;
  bool m_timing = false;
  bool m_evaluate = true;
  bool m_showType = false;
  // The bound expression is a list of byte strings, left unconverted.
  bool m_bytes = false;
  bool m_echo;
  Stopwatch m_stopwatch;
  InspectorExpressionVisitor* m_visitor = nullptr;
  CharacterSet* m_outputSet = nullptr;
  LineReceiver* m_echoReceiver = nullptr;
};
