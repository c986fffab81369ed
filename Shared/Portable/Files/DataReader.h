#pragma once
// Pulling byte sources: a DataReader is asked for bytes into a buffer until it says it is
// finished. Files, bytes in memory, decompressors and decryptors are readers; the adapters here
// cut a reader to a section or let its user give bytes back. ReadReader pumps a whole reader
// into a push stream (Core/Streams/DataReceiver.h).
//
// A reader belongs to one thread. Adapters hold their underlying reader without owning it; it
// must outlive them. Failures of an underlying reader pass through every adapter unchanged.

#include <cstdint>
#include <string>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"

class DataReceiver;
class LineReceiver;

// A reader of outside data produced more bytes than its user allowed (a decompression bomb, a
// peer that does not stop).
class UntrustedByteLimitExceeded : public DebuggableException {};

class DataReader {
 public:
  virtual ~DataReader();
  // Back to the first byte.
  virtual void Reset() = 0;
  // True when no byte remains.
  virtual bool Finished() const = 0;
  virtual bool Unfinished() const;
  // Reads as many bytes as are available and fit into the buffer's room, possibly none, and
  // advances the buffer's cursor.
  virtual void operator>>(Buffer& buffer) = 0;
  // Fills the whole range; throws NoMoreData when the reader runs dry (or delivers nothing while
  // claiming to be unfinished) first. The bytes read until then stay in the range.
  virtual void operator>>(Data range);

  // The process-wide reader that is always finished.
  static DataReader& Empty();
};

// Always finished. Reading into a buffer reads nothing; filling a non-empty range throws
// NoMoreData. It has no state, so one instance serves every thread.
class EmptyDataReader : public DataReader {
 public:
  void Reset() override;
  bool Finished() const override;
  void operator>>(Buffer& buffer) override;
  void operator>>(Data range) override;
};

// Bytes in memory, not owned.
class ConstDataReader : public DataReader {
 public:
  explicit ConstDataReader(ConstData bytes) : m_remaining(bytes), m_first(bytes.begin()) {}

  void Reset() override;
  bool Finished() const override;
  void operator>>(Buffer& buffer) override;
  // Exactly the range's size; when fewer bytes remain, throws NoMoreData and consumes nothing.
  void operator>>(Data range) override;

  ConstData Remaining() const { return m_remaining; }

 private:
  ConstData m_remaining;
  unsigned char const* m_first;
};

// At most `length` bytes of another reader.
class SectionReader : public DataReader {
 public:
  using DataReader::operator>>;
  SectionReader() = default;
  SectionReader& operator()(DataReader& reader, unsigned long long length);

  // Resets the underlying reader too and restores the whole allowance.
  void Reset() override;
  // True when the allowance is used up, even when the underlying reader has more.
  bool Finished() const override;
  void operator>>(Buffer& buffer) override;

  unsigned long long Length() const { return m_length; }
  unsigned long long Allowance() const { return m_allowance; }

 private:
  unsigned long long m_length = 0;
  unsigned long long m_allowance = 0;
  DataReader* m_reader = nullptr;
};

// Lets its user give back bytes that were read too far (a parser that looked ahead); they are
// read again, in the order they were pushed back, before the underlying reader's.
class PushBackDataReader : public DataReader {
 public:
  static constexpr std::size_t kCapacity = 1024;

  explicit PushBackDataReader(DataReader& reader) : m_reader(&reader) {}
  PushBackDataReader(PushBackDataReader const&) = delete;
  PushBackDataReader& operator=(PushBackDataReader const&) = delete;

  // Appends to the bytes waiting; more than the free room throws PushBackBufferOverflow and
  // appends nothing.
  void PushBack(ConstData bytes);
  ConstData Pending() const { return m_pushedBack.Filled(); }

  // Resets the underlying reader and drops the waiting bytes.
  void Reset() override;
  bool Finished() const override;
  bool Unfinished() const override;
  void operator>>(Buffer& buffer) override;
  void operator>>(Data range) override;

 private:
  // Removes the first n waiting bytes.
  void Consume(std::uint64_t n);

  BufferOfSize<kCapacity> m_pushedBack;
  DataReader* m_reader;
};

// Start, the reader's bytes in chunks of 4,096, ReceiveEnd. A reader that claims to be
// unfinished but delivers nothing throws NoMoreData instead of spinning; the receiver then
// gets no ReceiveEnd.
void ReadReader(DataReader& reader, DataReceiver& receiver);
// The same split into lines.
void ReadReader(DataReader& reader, LineReceiver& receiver);
// All the bytes.
std::string ReadReader(DataReader& reader);
// All the bytes, taken as UTF-8 without checking.
AutoUString<UTF8> ReadUReader(DataReader& reader);
