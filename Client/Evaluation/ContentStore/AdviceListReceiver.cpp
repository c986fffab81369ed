#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"

#include <limits>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"

InspectorContext* AdviceListReceiver::context = nullptr;

Stopwatch& AdviceListReceiver::BackgroundTimer() {
  static Stopwatch timer = [] {
    Stopwatch started;
    started.Start();
    return started;
  }();
  return timer;
}

namespace {
// Started with the program rather than at the first look.
[[maybe_unused]] Stopwatch& gBackgroundTimerAtStart = AdviceListReceiver::BackgroundTimer();
}  // namespace

AdviceListReceiver::AdviceListReceiver(AdviceList& list, MessageFile& file) : m_list(&list) {
  list.Register(this);
  StartFile(file);
}

AdviceListReceiver::AdviceListReceiver(AdviceList& list) : m_list(&list) { list.Register(this); }

AdviceListReceiver::~AdviceListReceiver() { m_list->Unregister(this); }

void AdviceListReceiver::StartFile(MessageFile& file) {
  m_file = &file;
  m_passCount = 0;
}

void AdviceListReceiver::Reset() {
  DigestReceiver::Reset();
  ++m_passCount;
  m_firstIndex = m_file != nullptr ? m_list->StartFile(*m_file) : m_list->EntryCount();
  m_currentIndex = m_parentIndex = m_openContainerIndex = m_firstIndex;
  m_startedCount = 0;
  m_endedCount = 0;
  m_openContainerDepth = 0;
  m_gotStart = false;
  m_invalid = false;
}

void AdviceListReceiver::Start(unsigned long long position) {
  DigestReceiver::Start(position);
  m_parentIndex = m_openContainerIndex;
  m_currentIndex = m_firstIndex + m_startedCount;
  ++m_startedCount;
  m_gotStart = true;
}

LineReceiver& AdviceListReceiver::StartBody(unsigned long long position) {
  LineReceiver& body = DigestReceiver::StartBody(position);
  if (!Leaf()) {
    m_openContainerIndex = m_currentIndex;
    ++m_openContainerDepth;
  }
  return body;
}

void AdviceListReceiver::ReceiveEnd(unsigned long long position) {
  ++m_endedCount;
  DigestReceiver::ReceiveEnd(position);
  if (Leaf()) {
    m_currentIndex = m_firstIndex + m_startedCount - 1;
  } else {
    --m_openContainerDepth;
    if (m_gotStart && m_currentIndex == m_firstIndex + m_startedCount - 1) {
      m_openContainerIndex = m_parentIndex;
    } else if (!m_invalid) {
      m_currentIndex -= ParentOffsetOf(m_currentIndex);
      m_parentIndex -= ParentOffsetOf(m_parentIndex);
      m_openContainerIndex = m_parentIndex;
    }
  }
  m_gotStart = false;
}

std::uint32_t AdviceListReceiver::ParentOffsetOf(std::uint32_t index) const {
  return m_list->Entry(index).ParentOffset();
}

bool AdviceListReceiver::ParentIsRelevant() const {
  if (TopLevel()) return true;
  return m_list->Entry(m_parentIndex).Flag(kMessageRelevant);
}

void AdviceListReceiver::GetParentAttributes(bool& multiActionGroup, bool& actionContent70) const {
  multiActionGroup = actionContent70 = false;
  if (TopLevel()) return;
  MessageLocation const& parent = m_list->Entry(m_parentIndex);
  multiActionGroup = parent.Flag(kMessageMultiActionGroup);
  actionContent70 = parent.Flag(kMessageActionContent70);
}

void AdviceListReceiver::AdjustIndices(std::uint32_t from, std::uint32_t to, bool fromEvaluation) {
  if (m_invalid || to <= from) return;
  bool hit = false;
  for (std::uint32_t* index : {&m_currentIndex, &m_openContainerIndex, &m_parentIndex, &m_firstIndex}) {
    if (*index < from) continue;
    if (*index >= to)
      *index -= to - from;
    else
      hit = true;
  }
  if (!hit) return;
  m_invalid = true;
  if (!fromEvaluation) m_list->InterruptPoolIdle();
}

std::uint8_t AdviceListReceiver::ConstDataToUint8(ConstData text) {
  std::uint32_t value = 0;
  for (unsigned char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 255) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

std::uint32_t AdviceListReceiver::ConstDataToUint32(ConstData text) {
  std::uint64_t value = 0;
  for (unsigned char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::pair<std::int64_t, TimeInterval> AdviceListReceiver::tfloor(TimeInterval a, TimeInterval b) {
  std::int64_t const divisor = b.Microseconds();
  std::int64_t const dividend = a.Microseconds() < 0 ? a.Microseconds() + 1 - divisor : a.Microseconds();
  std::int64_t const quotient = dividend / divisor;
  return {quotient, TimeInterval(a.Microseconds() - quotient * divisor)};
}
