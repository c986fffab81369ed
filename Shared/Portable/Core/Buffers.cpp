#include "Core/Buffers.h"

#include <algorithm>
#include <cstring>

Buffer& operator<<(Buffer& buffer, ConstData bytes) {
  buffer.AdvanceTo((buffer.Room() << bytes).begin());
  return buffer;
}

Buffer& operator<<(Buffer& buffer, unsigned char byte) {
  if (buffer.Full()) throw DataOverflow();
  *buffer.Cursor() = byte;
  buffer.Advance(1);
  return buffer;
}

Buffer& operator<<(Buffer& buffer, ConstBuffer& input) {
  std::uint64_t const n = std::min(buffer.RoomLength(), input.RemainingLength());
  if (n != 0) std::memmove(buffer.Cursor(), input.Cursor(), n);
  buffer.Advance(n);
  input.Advance(n);
  return buffer;
}

ConstBuffer& operator>>(ConstBuffer& input, Buffer& buffer) {
  buffer << input;
  return input;
}

Buffer& operator<<(Buffer& buffer, ConstDataRopeReference rope) {
  buffer.AdvanceTo((buffer.Room() << rope).begin());
  return buffer;
}

void BufferMaster::ShiftOut(std::uint64_t n) {
  if (n == 0) return;
  if (n >= FilledLength()) {  // more than the precondition allows: nothing is left
    Rewind();
    return;
  }
  unsigned char* const start = Start();
  unsigned char const* from = start + n;
  std::uint64_t const rest = std::uint64_t(Cursor() - from);
  // Line makers and coders shift out after every line or block: the remainder is usually a few
  // bytes, for which a loop beats the call.
  if (rest <= 32) {
    for (std::uint64_t i = 0; i < rest; ++i) start[i] = from[i];
  } else {
    std::memmove(start, from, rest);
  }
  AdvanceTo(start + rest);
}

// --- ExpandableBufferBase ---------------------------------------------------------------------

ExpandableBufferBase::ExpandableBufferBase(Data storage)
    : BufferMaster(storage), m_storageBegin(storage.begin()), m_storageEnd(storage.end()) {}

ExpandableBufferBase::ExpandableBufferBase(Data storage, std::uint64_t minimum) : ExpandableBufferBase(storage) {
  if (storage.size() < minimum) {
    m_heapBegin = new unsigned char[minimum];
    m_heapEnd = m_heapBegin + minimum;
    m_storageBegin = m_heapBegin;
    m_storageEnd = m_heapEnd;
    Reset(m_heapBegin, m_heapEnd, m_heapBegin);
  }
}

ExpandableBufferBase::~ExpandableBufferBase() { delete[] m_heapBegin; }

void ExpandableBufferBase::ExpandTo(std::uint64_t capacity) {
  std::uint64_t const current = std::uint64_t(m_storageEnd - m_storageBegin);
  if (current >= capacity) return;
  std::uint64_t const size = std::max(capacity, 2 * current);
  auto* block = new unsigned char[size];  // a failure leaves everything as it was
  std::uint64_t const filled = FilledLength();
  if (filled != 0) std::memcpy(block, Start(), filled);
  delete[] m_heapBegin;  // storage inside the object or given by the caller is never freed
  m_heapBegin = m_storageBegin = block;
  m_heapEnd = m_storageEnd = block + size;
  Reset(block, block + size, block + filled);
}

ExpandableBufferBase& operator<<(ExpandableBufferBase& buffer, ConstData bytes) {
  buffer.EnsureRoom(bytes.size());
  static_cast<Buffer&>(buffer) << bytes;
  return buffer;
}

ExpandableBufferBase& operator<<(ExpandableBufferBase& buffer, unsigned char byte) {
  buffer.EnsureRoom(1);
  static_cast<Buffer&>(buffer) << byte;
  return buffer;
}

ExpandableBufferBase& operator<<(ExpandableBufferBase& buffer, ConstDataRopeReference rope) {
  buffer.EnsureRoom(rope.TotalLength());
  static_cast<Buffer&>(buffer) << rope;
  return buffer;
}

// --- DataFilter -------------------------------------------------------------------------------

DataFilter::~DataFilter() = default;

void DataFilter::operator()(ConstBuffer& input, Buffer& output) { output << input; }

bool DataFilter::Flushed() const { return true; }

void DataFilter::Flush(Buffer&) {}

void DataFilter::operator()(ConstData input, Data output) {
  if (input.empty() || output.empty()) return;
  ConstBuffer in(input);
  Buffer out(output);
  (*this)(in, out);
}

void DataFilter::operator()(ConstBuffer& input, Data output) {
  if (output.empty()) return;
  Buffer out(output);
  (*this)(input, out);
}

void DataFilter::operator()(ConstData input, Buffer& output) {
  if (input.empty()) return;
  ConstBuffer in(input);
  (*this)(in, output);
}
