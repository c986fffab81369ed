#pragma once
// AnswerReceiver: picks the lines of one id out of a file of numbered answer lines sorted by
// id. Each line begins with a decimal id, optionally followed by letters (the kind of the
// line), then a colon and the answer: "12: a", "12m: b", "12e: failed". The lines of the wanted
// id are copied to the m_output with their breaks, lines of smaller ids are skipped, and the
// first line of a greater id ends the reading with NoMoreAnswers. "123:" is not a line of id
// 12: the id must be followed by something other than a digit.
//
// The decision is taken on the line's first bytes, up to its colon but at most 40 of them;
// a line with no colon among them cannot be classified and is dropped. GetLastSeek gives the
// position just after the last line break seen, which is where the line that ended the reading
// begins: a caller that picks several ids in ascending order seeks there for the next one.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"

class AnswerReceiver : public LineReceiver {
 public:
  // The m_output must outlive the reading; it is not started or ended here, the picked lines are
  // added to whatever it is writing.
  AnswerReceiver(LineReceiver& output, std::uint64_t id);

  // The position after the last line break, or the stream's start before the first one.
  std::uint64_t GetLastSeek() const { return m_lastSeek; }

  void Start(unsigned long long position) override;
  // Throws NoMoreAnswers at the first line of a greater id.
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

  static constexpr std::size_t kLineStartSize = 40;

 private:
  // Decides the fate of the line from its collected start.
  void Classify();

  // The wanted id in decimal.
  std::string m_prefix;
  std::uint64_t m_id;
  std::uint64_t m_lastSeek = 0;
  LineReceiver* m_output;
  // The rest of the current line is dropped.
  bool m_skipping = false;
  // The current line is being copied.
  bool m_passing = false;
  unsigned char m_lineStart[kLineStartSize] = {};
  std::size_t m_lineStartSize = 0;
};
