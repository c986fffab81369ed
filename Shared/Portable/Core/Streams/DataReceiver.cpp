#include "Core/Streams/DataReceiver.h"

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"

DataWriter::~DataWriter() = default;

DataReceiver::~DataReceiver() = default;

DataReceiver& DataReceiver::operator<<(ConstData data) {
  Receive(data);
  return *this;
}

void DataReceiver::Receive(ConstDataRopeReference pieces) {
  for (ConstData const& piece : pieces) Receive(piece);
}

constinit zln_detail::NeverDestroyed<IgnoreDataReceiver> zln_detail::gIgnoreData;

void IgnoreDataReceiver::Start() {}
void IgnoreDataReceiver::Receive(ConstData) {}
void IgnoreDataReceiver::ReceiveEnd() {}

void StartReceiveAndEnd(DataReceiver& receiver, ConstData data) {
  receiver.Start();
  receiver.Receive(data);
  receiver.ReceiveEnd();
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference pieces) {
  receiver.Start();
  receiver.Receive(pieces);
  receiver.ReceiveEnd();
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstData data, DataFilter& filter) {
  DataFilterer filterer;
  StartReceiveAndEnd(filterer(receiver, filter), data);
}

void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference pieces, DataFilter& filter) {
  DataFilterer filterer;
  StartReceiveAndEnd(filterer(receiver, filter), pieces);
}

std::string ApplyFilter(ConstData data, DataFilter& filter) {
  std::string result;
  StringReceiver receiver(result);
  StartReceiveAndEnd(receiver, data, filter);
  return result;
}

// --- Forwarding -------------------------------------------------------------------------------

DataAppender& DataAppender::operator()(DataReceiver& target) {
  m_target = &target;
  return *this;
}
void DataAppender::Start() {}
void DataAppender::Receive(ConstData data) { m_target->Receive(data); }
void DataAppender::ReceiveEnd() {}

DataConcatenator& DataConcatenator::StartConcatenation(DataReceiver& target) {
  m_target = &target;
  target.Start();
  return *this;
}
void DataConcatenator::EndConcatenation() {
  DataReceiver* const target = m_target;
  m_target = nullptr;
  target->ReceiveEnd();
}
void DataConcatenator::Start() {}
void DataConcatenator::Receive(ConstData data) { m_target->Receive(data); }
void DataConcatenator::ReceiveEnd() {}

DataBuffererBase& DataBuffererBase::operator()(DataReceiver& target) {
  m_target = &target;
  m_buffer.Rewind();
  return *this;
}

void DataBuffererBase::Start() {
  // Bytes left by a stream that was abandoned must not leak into the new one.
  m_buffer.Rewind();
  m_target->Start();
}

void DataBuffererBase::Receive(ConstData data) {
  while (data.size() > m_buffer.RoomLength()) {
    std::uint64_t const room = m_buffer.RoomLength();
    m_buffer << data.First(room);
    data = data.From(room);
    m_target->Receive(m_buffer.Filled());
    m_buffer.Rewind();
  }
  m_buffer << data;
}

void DataBuffererBase::ReceiveEnd() {
  ConstData const rest = m_buffer.Filled();
  m_buffer.Rewind();
  m_target->Receive(rest);
  m_target->ReceiveEnd();
}

void DataCounter::Start() {
  m_count = 0;
  m_overflowed = false;
}

void DataCounter::Receive(ConstData data) {
  std::uint64_t const length = data.size();
  if (CanAdd(m_count, length)) {
    m_count += length;
  } else {
    m_count = ~std::uint64_t(0);
    m_overflowed = true;
  }
}

void DataCounter::ReceiveEnd() {}

DataFilterer& DataFilterer::operator()(DataReceiver& target, DataFilter& filter) {
  m_target = &target;
  m_filter = &filter;
  return *this;
}

void DataFilterer::Start() { m_target->Start(); }

void DataFilterer::Receive(ConstData data) {
  ConstBuffer input(data);
  unsigned char block[1024];
  while (!input.AtEnd()) {
    Buffer output(Data(block, sizeof block));
    (*m_filter)(input, output);
    if (output.FilledLength() != 0) m_target->Receive(output.Filled());
  }
}

void DataFilterer::ReceiveEnd() {
  unsigned char block[1024];
  while (!m_filter->Flushed()) {
    Buffer output(Data(block, sizeof block));
    m_filter->Flush(output);
    if (output.FilledLength() != 0) m_target->Receive(output.Filled());
  }
  m_target->ReceiveEnd();
}

DataInterruptor& DataInterruptor::operator()(DataReceiver& target, Interruptor const& interruptor) {
  m_target = &target;
  m_interruptor = &interruptor;
  return *this;
}

void DataInterruptor::Start() {
  m_interruptor->ThrowOnStopRequest();
  m_target->Start();
}

void DataInterruptor::Receive(ConstData data) {
  m_interruptor->ThrowOnStopRequest();
  m_target->Receive(data);
}

void DataInterruptor::ReceiveEnd() {
  m_interruptor->ThrowOnStopRequest();
  m_target->ReceiveEnd();
}

// --- Collectors -------------------------------------------------------------------------------

StringReceiver& StringReceiver::operator()(std::string& target) {
  m_target = &target;
  return *this;
}
void StringReceiver::Start() { m_target->clear(); }
void StringReceiver::Receive(ConstData data) { m_target->append(data.AsChars(), data.size()); }
void StringReceiver::ReceiveEnd() {}

StringAppender& StringAppender::operator()(std::string& target) {
  m_target = &target;
  return *this;
}
void StringAppender::Start() {}
void StringAppender::Receive(ConstData data) { m_target->append(data.AsChars(), data.size()); }
void StringAppender::ReceiveEnd() { m_target = nullptr; }

StringDomainLiteralAppender& StringDomainLiteralAppender::operator()(std::string& target) {
  m_target = &target;
  return *this;
}
void StringDomainLiteralAppender::Start() { m_target->push_back('['); }
void StringDomainLiteralAppender::Receive(ConstData data) { m_target->append(data.AsChars(), data.size()); }
void StringDomainLiteralAppender::ReceiveEnd() {
  m_target->push_back(']');
  m_target = nullptr;
}

VectorAppender& VectorAppender::operator()(std::vector<unsigned char>& target) {
  m_target = &target;
  return *this;
}
void VectorAppender::Start() {}
void VectorAppender::Receive(ConstData data) { m_target->insert(m_target->end(), data.begin(), data.end()); }
void VectorAppender::ReceiveEnd() { m_target = nullptr; }

VectorDomainLiteralAppender& VectorDomainLiteralAppender::operator()(std::vector<unsigned char>& target) {
  m_target = &target;
  return *this;
}
void VectorDomainLiteralAppender::Start() { m_target->push_back('['); }
void VectorDomainLiteralAppender::Receive(ConstData data) {
  m_target->insert(m_target->end(), data.begin(), data.end());
}
void VectorDomainLiteralAppender::ReceiveEnd() {
  m_target->push_back(']');
  m_target = nullptr;
}

// --- Decimal numbers --------------------------------------------------------------------------

namespace zln_detail {

template <typename T>
void DecimalMaker<T>::Start() {
  m_value = 0;
  m_digitSeen = false;
  m_failed = false;
}

template <typename T>
void DecimalMaker<T>::Receive(ConstData data) {
  ByteSet const& blank = Ascii::LinearWhiteSpace();
  for (unsigned char const c : data) {
    if (m_failed) return;
    if (c >= '0' && c <= '9') {
      m_digitSeen = true;
      T const digit = T(c - '0');
      if (!CanMultiply(m_value, T(10)) || !CanAdd(T(m_value * 10), digit)) {
        m_failed = true;
      } else {
        m_value = m_value * 10 + digit;
      }
    } else if (!blank.Contains(c)) {
      m_failed = true;
    }
  }
}

template <typename T>
void DecimalMaker<T>::ReceiveEnd() {
  if (m_target != nullptr && m_digitSeen && !m_failed) *m_target = m_value;
}

template class DecimalMaker<unsigned int>;
template class DecimalMaker<unsigned long long>;

}  // namespace zln_detail

IntegerMaker& IntegerMaker::operator()(unsigned int& target) {
  m_target = &target;
  return *this;
}
IntegerMaker& IntegerMaker::operator()() {
  m_target = nullptr;
  return *this;
}

Uint64Maker& Uint64Maker::operator()(unsigned long long& target) {
  m_target = &target;
  return *this;
}
Uint64Maker& Uint64Maker::operator()() {
  m_target = nullptr;
  return *this;
}

// --- BufferFiller -----------------------------------------------------------------------------

BufferFiller& BufferFiller::operator()(Buffer& buffer, DataFilter& filter) {
  m_buffer = &buffer;
  m_filter = &filter;
  return *this;
}

void BufferFiller::Start() {
  if (m_buffer == nullptr) throw NullBufferFiller();
  m_buffer->Rewind();
}

void BufferFiller::Receive(ConstData data) {
  if (m_buffer == nullptr || m_filter == nullptr) throw NullBufferFiller();
  (*m_filter)(data, *m_buffer);
}

void BufferFiller::ReceiveEnd() {
  m_buffer = nullptr;
  m_filter = nullptr;
}
