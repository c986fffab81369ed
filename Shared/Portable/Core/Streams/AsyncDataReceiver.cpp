#include "Core/Streams/AsyncDataReceiver.h"

#include "Core/Overflow.h"

AsyncDataWriter::~AsyncDataWriter() = default;

AsyncDataReceiver::AsyncDataReceiver(AsyncDataWriter& writer, std::uint64_t maximumBuffered)
    : m_writer(&writer), m_maximumBuffered(maximumBuffered) {}

void AsyncDataReceiver::Start() { m_buffer.Rewind(); }

void AsyncDataReceiver::Receive(ConstData data) {
  ExpandToFit(data.size());
  m_buffer << data;
}

void AsyncDataReceiver::ReceiveEnd() {}

void AsyncDataReceiver::ExpandToFit(std::uint64_t n) {
  if (m_buffer.RoomLength() >= n) return;
  std::uint64_t const buffered = m_buffer.FilledLength();
  if (!CanAdd(buffered, n) || buffered + n > m_maximumBuffered) throw DataOverflow();
  m_storage.resize(buffered + n);
  m_buffer = BufferMaster(Data(m_storage.data(), m_storage.size()));
  m_buffer.Advance(buffered);
}

std::uint64_t AsyncDataReceiver::WriteBuffer(std::uint64_t maximum) {
  ConstBuffer offered(m_buffer.Filled().First(maximum));
  m_writer->Write(offered);
  std::uint64_t const taken = offered.ConsumedLength();
  m_buffer.ShiftOut(taken);
  return taken;
}
