#include "Client/Evaluation/Questions/AnswerReceiver.h"

#include <algorithm>
#include <limits>

#include "Client/Evaluation/Questions/NoMoreAnswers.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of the text, saturated: a number too long for 64 bits is above
// every id. A text without a leading digit reads as 0.
std::uint64_t LeadingNumber(ConstData text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (unsigned char c : text) {
    if (!IsDigit(c)) break;
    unsigned const digit = c - '0';
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

AnswerReceiver::AnswerReceiver(LineReceiver& output, std::uint64_t id)
    : m_prefix(std::to_string(id)), m_id(id), m_output(&output) {}

void AnswerReceiver::Start(unsigned long long position) {
  m_lastSeek = position;
  m_skipping = false;
  m_passing = false;
  m_lineStartSize = 0;
}

void AnswerReceiver::Receive(ConstData text) {
  if (m_skipping) return;
  if (m_passing) {
    m_output->Receive(text);
    return;
  }
  // Collect up to the colon, within the room there is.
  unsigned char const* const end = text.end();
  unsigned char const* p = text.begin();
  bool colon = false;
  while (p != end && m_lineStartSize < kLineStartSize) {
    unsigned char const c = *p++;
    m_lineStart[m_lineStartSize++] = c;
    if (c == ':') {
      colon = true;
      break;
    }
  }
  if (!colon && m_lineStartSize < kLineStartSize) return;  // the decision needs more of the line
  Classify();
  if (m_passing) {
    m_output->Receive(ConstData(m_lineStart, m_lineStart + m_lineStartSize));
    if (p != end) m_output->Receive(ConstData(p, end));
  }
}

void AnswerReceiver::Classify() {
  ConstData const start(m_lineStart, m_lineStart + m_lineStartSize);
  bool const hasPrefix =
      m_lineStartSize > m_prefix.size() &&
      std::equal(m_prefix.begin(), m_prefix.end(), m_lineStart,
                 [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
  if (hasPrefix && !IsDigit(m_lineStart[m_prefix.size()])) {
    m_passing = true;
    return;
  }
  if (LeadingNumber(start) >= m_id) throw NoMoreAnswers();
  m_skipping = true;
}

void AnswerReceiver::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (m_passing) m_output->ReceiveLineBreak(lineBreak);
  m_lastSeek = lineBreak.End();
  m_lineStartSize = 0;
  m_skipping = false;
  m_passing = false;
}

void AnswerReceiver::ReceiveEnd(unsigned long long) {}
