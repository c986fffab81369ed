#pragma once
// The evaluators of numbered questions: retrieved properties and analyses are relevance
// expressions tagged with a question id, answered as result lines "{id}{suffix}: {text}" (no
// suffix for a value, "m" one of several results, "e" an error, "me" an error among several
// results, "i" the type name).
//
// - QidAsker answers one expression whose id is set beforehand.
// - Qider reads a stream of lines, answers every "q{id}:{expression}" line (either letter case;
//   an id of at most 40 bytes) and drops every other line.
// - QidReceiver passes lines through unchanged until the first empty line (or its Start), then
//   hands them to a Qider.
// - QidReceiverFactory makes the QidReceivers the analysis processor evaluates analyses with.
//
// No failure of parsing, coercion or evaluation leaves a receiver: it becomes a failure line
// with the expression message; only failures of the output pass on. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Client/Evaluation/ContentStore/QidReceiverPort.h"
#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Core/Ascii/ByteSet.h"
#include "Core/Streams/LineReceiver.h"

class InspectorContext;

inline constexpr std::size_t kQidLength = 40;

class QidAsker : public LineReceiver {
 public:
  // The output is not owned; the context is the one the expressions are evaluated in. Values
  // longer than `valueLimit` characters are reported as too big; with `reportType` a type line
  // precedes the values.
  QidAsker(LineReceiver& output, InspectorContext* context, std::uint32_t valueLimit, bool reportType);
  QidAsker(QidAsker const&) = delete;
  QidAsker& operator=(QidAsker const&) = delete;

  // The first 40 bytes of the id at most.
  void SetId(ConstData id);
  void Start(unsigned long long lengthHint) override;
  void Receive(ConstData data) override;
  // An expression goes on across line breaks.
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  // Evaluates the expression and writes its result lines.
  void ReceiveEnd(unsigned long long lengthHint) override;
  // Clears the flags and the expression; the id stays.
  void Reset();

  // The time the current evaluation slept at the context's pacing; zero without pacing.
  TimeInterval SleepTime() const { return m_guard.SleepTime(); }
  // Parsing, coercion or evaluation of the last expression failed.
  bool Error() const { return m_error; }
  // The last expression's type before coercion begins with "timed(" (seen with report type on).
  bool Timed() const { return m_timed; }

 private:
  void WriteId(bool plural, bool error);
  void LineBreak();
  // The id, the suffix, ": " and the text as it stands.
  void WritePlainLine(bool plural, bool error, ConstData text);
  void Answer();

  yoqGuardReceiver m_guard;
  unsigned char m_messageBuffer[256];
  ExpressionMessageMaker m_messages;
  LineReceiver& m_output;
  unsigned char m_id[kQidLength];
  std::size_t m_idLength = 0;
  bool m_error = false;
  std::uint32_t m_valueLimit;
  bool m_reportType;
  bool m_timed = false;
};

class Qider : public LineReceiver {
 public:
  Qider(LineReceiver& output, InspectorContext* context, std::uint32_t valueLimit);

  void Start(unsigned long long lengthHint) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long lengthHint) override;

 private:
  using State = ConstData (Qider::*)(ConstData);
  // Each consumes some of the unread rest of a chunk and answers what is left.
  ConstData StartALine(ConstData data);
  ConstData HandleFieldName(ConstData data);
  ConstData EatWhiteSpace(ConstData data);
  ConstData PassText(ConstData data);
  void Discard();

  ByteSet const& m_linearWhiteSpace;
  State m_state = &Qider::StartALine;
  unsigned char m_id[kQidLength];
  std::size_t m_idLength = 0;
  LineReceiver* m_target;
  bool m_overflow = false;
  QidAsker m_asker;
};

class QidReceiver : public LineReceiver {
 public:
  QidReceiver(LineReceiver& output, InspectorContext* context, std::uint32_t valueLimit);

  void Start(unsigned long long lengthHint) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long lengthHint) override;

 private:
  Qider m_qider;
  LineReceiver* m_target;
  bool m_atLineStart = true;
};

// The analyses' evaluator of property lines.
class QidReceiverFactory : public QidReceiverMaker {
 public:
  std::unique_ptr<LineReceiver> MakeQidReceiver(InspectorContext const* context, LineReceiver& output,
                                                std::uint32_t longestAnswer) override;
};
