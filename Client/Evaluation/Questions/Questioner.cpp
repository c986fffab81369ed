/*
 * Splits the incoming pieces into header-style lines with a four-state machine and routes each
 * line's text through m_target: to the output, to the asker or to nowhere. The state, the partly
 * read name and the target are members, so a piece may end anywhere, even inside a name. A
 * question is closed only when a line arrives whose first byte is not white space, or at the end
 * of the input, because a continuation may still follow. The receivers must be bound before Start,
 * which already writes to the output.
 */
#include "Client/Evaluation/Questions/Questioner.h"

#include <algorithm>
#include <string_view>

#include "Client/Evaluation/Questions/QuestionAsker.h"
#include "Core/Ascii/Ascii.h"

namespace {

bool IsWhiteSpace(unsigned char c) { return c == ' ' || c == '\t'; }

bool NameIs(ConstData name, std::string_view wanted) { return Ascii::EqualIgnoringCase(name, ConstData(wanted)); }

constexpr unsigned char kSpace[] = {' '};

}  // namespace

Questioner& Questioner::operator()(LineReceiver& output, QuestionAsker& asker) {
  m_output = &output;
  m_asker = &asker;
  return *this;
}

void Questioner::Start(unsigned long long position) {
  m_state = State::LineStart;
  m_fieldNameSize = 0;
  m_fieldNameOverflow = false;
  m_target = m_output;
  m_position = position;
  m_output->Start(position);
}

void Questioner::Receive(ConstData text) {
  while (!text.empty()) {
    switch (m_state) {
      case State::LineStart:
        if (IsWhiteSpace(text.begin()[0])) {
          // A continuation of the previous line: its white space counts as one space.
          m_target->Receive(ConstData(kSpace, kSpace + 1));
          m_state = State::WhiteSpace;
        } else {
          // Only now is it certain that the previous field has no continuation. Closing it first
          // puts its answers ahead of this line.
          EndField();
          m_fieldNameSize = 0;
          m_fieldNameOverflow = false;
          m_state = State::FieldName;
        }
        break;
      case State::FieldName: {
        unsigned char const* colon = std::find(text.begin(), text.end(), ':');
        std::size_t const count = static_cast<std::size_t>(colon - text.begin());
        // The name may arrive in several pieces. With 38 bytes held, 2 more still fit the 40-byte
        // buffer, while 5 more would make 43 and turn the line into plain output.
        if (!m_fieldNameOverflow && m_fieldNameSize + count <= kFieldNameSize) {
          std::copy(text.begin(), colon, m_fieldName + m_fieldNameSize);
          m_fieldNameSize += count;
        } else if (!m_fieldNameOverflow) {
          // Too long for a field name: the line goes out as it came.
          m_fieldNameOverflow = true;
          m_target = m_output;
          m_output->Receive(ConstData(m_fieldName, m_fieldName + m_fieldNameSize));
          m_output->Receive(ConstData(text.begin(), colon));
        } else {
          m_output->Receive(ConstData(text.begin(), colon));
        }
        // Without a colon so far, a short name stays buffered until a later piece, a line break or
        // the end decides what the line is.
        if (colon == text.end()) return;
        text = ConstData(colon + 1, text.end());
        if (m_fieldNameOverflow) {
          m_output->Receive(":"_cd);
          m_state = State::Text;
        } else {
          StartField();
          m_state = State::WhiteSpace;
        }
        break;
      }
      case State::WhiteSpace: {
        unsigned char const* p = text.begin();
        while (p != text.end() && IsWhiteSpace(*p)) ++p;
        text = ConstData(p, text.end());
        // The state changes only when another byte shows up, so white space split over two pieces
        // is still dropped as a whole.
        if (!text.empty()) m_state = State::Text;
        break;
      }
      case State::Text:
        m_target->Receive(text);
        return;
    }
  }
}

// Chooses the target from the complete name. The choice also holds for the line's break and its
// continuation lines, so a dropped answer disappears with all of its lines.
void Questioner::StartField() {
  ConstData const name(m_fieldName, m_fieldName + m_fieldNameSize);
  if (NameIs(name, "q") || NameIs(name, "x-relevant-when")) {
    m_output->Receive("Q: "_cd);
    m_target = m_asker;
    m_asker->Start(m_position);
  } else if (NameIs(name, "a") || NameIs(name, "e") || NameIs(name, "t") || NameIs(name, "i")) {
    m_target = &LineReceiver::Ignore();
  } else {
    m_target = m_output;
    m_output->Receive(name);
    m_output->Receive(":"_cd);
  }
}

void Questioner::EndField() {
  // A question ends where the next field begins; its answers follow it.
  if (m_target == m_asker) m_asker->ReceiveEnd(m_position);
  m_target = m_output;
}

void Questioner::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (m_state == State::FieldName) {
    // A line without a colon is no field: it goes out as it came.
    if (!m_fieldNameOverflow) {
      EndField();
      m_output->Receive(ConstData(m_fieldName, m_fieldName + m_fieldNameSize));
    }
    m_target = m_output;
  }
  // An empty line arrives here in LineStart and leaves the target alone, so it does not end a
  // question.
  m_target->ReceiveLineBreak(lineBreak);
  m_position = lineBreak.End();
  m_state = State::LineStart;
}

void Questioner::ReceiveEnd(unsigned long long position) {
  m_position = position;
  // The last line may lack both a colon and a break; its buffered bytes would be lost if they were
  // not written here. In both branches the field ends before the output does, so the last answers
  // still get in.
  if (m_state == State::FieldName && !m_fieldNameOverflow) {
    EndField();
    m_output->Receive(ConstData(m_fieldName, m_fieldName + m_fieldNameSize));
  } else {
    EndField();
  }
  m_output->ReceiveEnd(position);
}
