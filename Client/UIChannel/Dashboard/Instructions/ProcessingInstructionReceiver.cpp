#include "Client/UIChannel/Dashboard/Instructions/ProcessingInstructionReceiver.h"

#include <cstring>

#include "Core/Ascii/Ascii.h"

namespace {

constexpr unsigned char kLess = '<';
constexpr unsigned char kQuestion = '?';
constexpr unsigned char kGreater = '>';
constexpr unsigned char kOpening[] = {'<', '?'};

class NoOutputReceiver : public DebuggableException {};

}  // namespace

ProcessingInstructionReceiver::~ProcessingInstructionReceiver() = default;

bool ProcessingInstructionReceiver::NameLess::operator()(std::string const& a, std::string const& b) const {
  return Ascii::CompareLowercase(ConstData(a), ConstData(b)) < 0;
}

ProcessingInstructionReceiver& ProcessingInstructionReceiver::operator()(DataReceiver& output) {
  m_output = &output;
  return *this;
}

void ProcessingInstructionReceiver::RegisterEvaluator(ConstData name, DataReceiver& evaluator) {
  m_evaluators.insert_or_assign(MakeString(name), &evaluator);
}

DataReceiver& ProcessingInstructionReceiver::Output() const {
  if (m_output == nullptr) throw NoOutputReceiver();
  return *m_output;
}

void ProcessingInstructionReceiver::ToEvaluator(ConstData data) {
  if (m_current != nullptr) m_current->Receive(data);
}

void ProcessingInstructionReceiver::Start() {
  m_state = State::kText;
  m_nameLength = 0;
  m_current = nullptr;
  Output().Start();
}

void ProcessingInstructionReceiver::HandleInInstruction(unsigned char c) {
  if (c == kLess) {
    m_state = State::kAfterLess;
  } else if (c == kQuestion) {
    m_state = State::kAfterQuestion;
  } else {
    ToEvaluator(c);
  }
}

void ProcessingInstructionReceiver::EndName(unsigned char c) {
  std::string const name(reinterpret_cast<char const*>(m_name), m_nameLength);
  auto const found = m_evaluators.find(name);
  if (found == m_evaluators.end()) {
    DataReceiver& output = Output();
    output.Receive(ConstData(kOpening, sizeof kOpening));
    output.Receive(ConstData(m_name, m_nameLength));
    output.Receive(ConstData(&c, 1));
    --m_depth;
    m_state = State::kText;
    return;
  }
  m_current = found->second;
  m_current->Start();
  m_state = c == kQuestion ? State::kAfterQuestion : State::kInside;
}

void ProcessingInstructionReceiver::Receive(ConstData data) {
  unsigned char const* p = data.begin();
  unsigned char const* const end = data.end();
  // Where the pending run of plain text begins, while the state is text.
  unsigned char const* run = p;
  while (p < end) {
    switch (m_state) {
      case State::kText: {
        auto const* less = static_cast<unsigned char const*>(std::memchr(p, kLess, std::size_t(end - p)));
        if (less == nullptr) {
          p = end;
          break;
        }
        // Outside an instruction the depth is 0: a "<" and a byte other than "?" after it in
        // this range are plain text and stay in the run, so a page of markup goes on whole.
        if (less + 1 < end && less[1] != kQuestion) {
          p = less + 2;
          break;
        }
        if (run < less) Output().Receive(ConstData(run, less));
        m_state = State::kAfterLess;
        p = less + 1;
        break;
      }
      case State::kAfterLess: {
        unsigned char const c = *p++;
        if (c == kQuestion && m_depth == 0) {
          m_depth = 1;
          m_nameLength = 0;
          m_state = State::kName;
        } else if (c == kQuestion) {
          ++m_depth;
          ToEvaluator(ConstData(kOpening, sizeof kOpening));
          m_state = State::kInside;
        } else if (m_depth > 0) {
          ToEvaluator(kLess);
          ToEvaluator(c);
          m_state = State::kInside;
        } else {
          // Plain text after all: the "<" and this byte open the next run.
          Output().Receive(ConstData(&kLess, 1));
          m_state = State::kText;
          run = p - 1;
        }
        break;
      }
      case State::kName: {
        unsigned char const c = *p++;
        if (c == kQuestion || Ascii::WhiteSpace().Contains(c)) {
          EndName(c);
          run = p;
        } else {
          if (m_nameLength == kMaxNameLength) throw DataOverflow();
          m_name[m_nameLength++] = c;
        }
        break;
      }
      case State::kInside: {
        unsigned char const* stop = p;
        while (stop < end && *stop != kLess && *stop != kQuestion) ++stop;
        if (stop > p) ToEvaluator(ConstData(p, stop));
        p = stop;
        if (p < end) HandleInInstruction(*p++);
        break;
      }
      case State::kAfterQuestion: {
        unsigned char const c = *p++;
        if (c == kGreater) {
          --m_depth;
          if (m_depth == 0) {
            DataReceiver* const evaluator = m_current;
            m_current = nullptr;
            m_state = State::kText;
            run = p;
            if (evaluator != nullptr) evaluator->ReceiveEnd();
            break;
          }
        }
        ToEvaluator(kQuestion);
        m_state = State::kInside;
        HandleInInstruction(c);
        break;
      }
    }
  }
  if (m_state == State::kText && run < end) Output().Receive(ConstData(run, end));
}

void ProcessingInstructionReceiver::ReceiveEnd() {
  if (m_state == State::kAfterLess && m_depth == 0) {
    Output().Receive(ConstData(&kLess, 1));
    m_state = State::kText;
  }
  // A "<" inside an instruction is no plain text: the instruction is as unclosed as any other.
  if (m_state != State::kText) throw UnclosedProcessingInstruction();
  Output().ReceiveEnd();
}
