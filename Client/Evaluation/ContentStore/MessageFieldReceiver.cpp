#include "Client/Evaluation/ContentStore/MessageFieldReceiver.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Client/Evaluation/ContentStore/Message.h"
#include "Core/Overflow.h"

namespace {

std::uint32_t Position32(unsigned long long position) {
  if (position > UINT32_MAX) throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(position);
}

}  // namespace

MessageFieldReceiver::MessageFieldReceiver(Message& message) : m_message(message) {}

void MessageFieldReceiver::Start(unsigned long long position) {
  m_collected = 0;
  m_hasSubject = false;
  m_start = Position32(position);
}

DataReceiver& MessageFieldReceiver::StartField(unsigned long long, ConstData name) {
  // Field names arrive in lower case.
  if (std::string_view(reinterpret_cast<char const*>(name.begin()), name.size()) != "subject")
    return DataReceiver::Ignore();
  m_collected = 0;
  m_hasSubject = true;
  return m_filler;
}

void MessageFieldReceiver::Filler::Receive(ConstData data) {
  std::size_t const room = m_owner.m_collection.size() - m_owner.m_collected;
  std::size_t const count = std::min<std::size_t>(room, data.size());
  if (count == 0) return;
  std::memcpy(m_owner.m_collection.data() + m_owner.m_collected, data.begin(), count);
  m_owner.m_collected += count;
}

void MessageFieldReceiver::EndField(unsigned long long) {}

LineReceiver& MessageFieldReceiver::StartBody(unsigned long long position) {
  std::string_view subject(m_collection.data(), m_collected);
  subject = subject.substr(0, subject.find('\0'));
  m_message.AdviceStart(subject, m_hasSubject, m_start, Position32(position));
  return LineReceiver::Ignore();
}

void MessageFieldReceiver::ReceiveEnd(unsigned long long) {}
