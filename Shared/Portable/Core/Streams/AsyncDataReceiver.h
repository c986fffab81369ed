#pragma once
// A receiver that buffers a stream for a writer that drains it when it can (a socket that takes
// part of what it is offered). The buffer grows only to the size needed, and never beyond a
// maximum: a peer that stops reading must not make the process hold an unbounded stream.

#include <cstdint>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Streams/DataReceiver.h"

class AsyncDataWriter {
 public:
  virtual ~AsyncDataWriter();
  // Takes what it can from the buffer and advances the buffer's cursor by that much.
  virtual void Write(ConstBuffer& buffer) = 0;
};

class AsyncDataReceiver : public DataReceiver {
 public:
  static constexpr std::uint64_t kDefaultMaximumBuffered = std::uint64_t(64) << 20;

  explicit AsyncDataReceiver(AsyncDataWriter& writer,
                             std::uint64_t maximumBuffered = kDefaultMaximumBuffered);
  AsyncDataReceiver(AsyncDataReceiver const&) = delete;
  AsyncDataReceiver& operator=(AsyncDataReceiver const&) = delete;

  using DataReceiver::Receive;
  // Forgets the buffered bytes, keeping the storage.
  void Start() override;
  // Appends to the buffer; throws DataOverflow, buffering nothing, when the buffer would exceed
  // its maximum.
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // The number of buffered bytes not yet written.
  std::uint64_t BufferSize() const { return m_buffer.FilledLength(); }
  // Offers at most `maximum` bytes to the writer and removes from the buffer as many as it took;
  // answers that number.
  std::uint64_t WriteBuffer(std::uint64_t maximum);
  // Makes room for `n` more bytes; throws DataOverflow when the buffer would exceed its maximum.
  void ExpandToFit(std::uint64_t n);

 private:
  AsyncDataWriter* m_writer;
  std::uint64_t m_maximumBuffered;
  std::vector<unsigned char> m_storage;
  BufferMaster m_buffer;
};
