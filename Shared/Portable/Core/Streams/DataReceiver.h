#pragma once
// Byte streams: a producer calls Start(), then Receive with consecutive pieces of the stream,
// then ReceiveEnd(). Parsers, digests, encoders, splitters and writers are receivers that
// transform what they receive and pass it on to the next receiver.
//
// A receiver chain is assembled, used and torn down by one thread; no receiver locks. Receivers
// are reusable: a new Start() begins a new stream. Forwarding receivers hold a non-owning
// pointer to their target, set by their call operator; the target must outlive the stream, and
// a forwarding receiver must be bound before it is used. An exception from a target or a filter
// abandons the stream; the producer decides what follows.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Interruption.h"
#include "Core/StringFamily/UString.h"

// Anything that accepts bytes.
class DataWriter {
 public:
  virtual DataWriter& operator<<(ConstData data) = 0;
  virtual ~DataWriter();
};

class DataReceiver : public DataWriter {
 public:
  // Receive, answering the receiver so that writes can be chained.
  DataReceiver& operator<<(ConstData data) override;
  ~DataReceiver() override;
  virtual void Start() = 0;
  virtual void Receive(ConstData data) = 0;
  virtual void ReceiveEnd() = 0;

  // Receive of every piece, in order.
  void Receive(ConstDataRopeReference pieces);

  // The process-wide receiver that discards everything.
  static DataReceiver& Ignore();
};

class IgnoreDataReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;
};

namespace zln_detail {
// An object made before any code runs and never destroyed, so that it is a plain address and
// stays usable by the destructors of other static objects: the ignoring receivers.
template <typename T>
union NeverDestroyed {
  constexpr NeverDestroyed() : object() {}
  ~NeverDestroyed() {}
  T object;
};
extern constinit NeverDestroyed<IgnoreDataReceiver> gIgnoreData;
}  // namespace zln_detail

inline DataReceiver& DataReceiver::Ignore() { return zln_detail::gIgnoreData.object; }

// Start(), the piece or pieces, ReceiveEnd(); the forms with a filter pass the bytes through it
// on the way (DataFilterer).
void StartReceiveAndEnd(DataReceiver& receiver, ConstData data);
void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference pieces);
void StartReceiveAndEnd(DataReceiver& receiver, ConstData data, DataFilter& filter);
void StartReceiveAndEnd(DataReceiver& receiver, ConstDataRopeReference pieces, DataFilter& filter);

// The filtered bytes. The form for UTF-8 text is the strings library's (Strings/Transcoder.h).
std::string ApplyFilter(ConstData data, DataFilter& filter);

// ---------------------------------------------------------------------------------------------
// Forwarding and fan-out.

// Passes the bytes of a stream that its producer has already started into another stream.
class DataAppender : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataAppender& operator()(DataReceiver& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* m_target = nullptr;
};

// Writes several streams into one: the target is started and ended by the two calls below,
// and the streams in between pass only their bytes.
class DataConcatenator : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Binds the target and calls its Start().
  DataConcatenator& StartConcatenation(DataReceiver& target);
  // Calls the target's ReceiveEnd() and unbinds it.
  void EndConcatenation();
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* m_target = nullptr;
};

// Every operation goes to each target in order.
template <unsigned N>
class DataTee : public DataReceiver {
  static_assert(N >= 2);

 public:
  using DataReceiver::Receive;
  template <typename... Targets>
  requires(sizeof...(Targets) == N) explicit DataTee(Targets&... targets) : m_targets{&targets...} {}

  void Start() override {
    for (DataReceiver* target : m_targets) target->Start();
  }
  void Receive(ConstData data) override {
    for (DataReceiver* target : m_targets) target->Receive(data);
  }
  void ReceiveEnd() override {
    for (DataReceiver* target : m_targets) target->ReceiveEnd();
  }

 private:
  DataReceiver* m_targets[N];
};

class DataTee2 : public DataTee<2u> {
 public:
  DataTee2(DataReceiver& first, DataReceiver& second) : DataTee<2u>(first, second) {}
};

class DataTee3 : public DataTee<3u> {
 public:
  DataTee3(DataReceiver& first, DataReceiver& second, DataReceiver& third)
      : DataTee<3u>(first, second, third) {}
};

// Batches small writes into blocks of the buffer's size. A buffer that becomes exactly full is
// passed on only by the next Receive or by ReceiveEnd, which always passes what is buffered,
// also when that is nothing.
class DataBuffererBase : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Binds the target and empties the buffer.
  DataBuffererBase& operator()(DataReceiver& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 protected:
  explicit DataBuffererBase(Data storage) : m_buffer(storage) {}
  DataBuffererBase(DataBuffererBase const&) = delete;
  DataBuffererBase& operator=(DataBuffererBase const&) = delete;

 private:
  DataReceiver* m_target = nullptr;
  Buffer m_buffer;
};

template <unsigned N>
class DataBufferer : public DataBuffererBase {
 public:
  DataBufferer() : DataBuffererBase(Data(m_storage, m_storage + N)) {}

 private:
  unsigned char m_storage[N];
};

// Counts the bytes of a stream; the count saturates at the largest 64-bit value and then sets
// the overflow flag. Never throws.
class DataCounter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  std::uint64_t Count() const { return m_count; }
  bool Overflowed() const { return m_overflowed; }

 private:
  std::uint64_t m_count = 0;
  bool m_overflowed = false;
};

// Passes the stream through a DataFilter in blocks of at most 1024 output bytes; ReceiveEnd
// flushes the filter before ending the target.
class DataFilterer : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataFilterer& operator()(DataReceiver& target, DataFilter& filter);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* m_target = nullptr;
  DataFilter* m_filter = nullptr;
};

// Consults the stop token before every operation it forwards, so a StopRequest ends the stream
// before the target sees the operation.
class DataInterruptor : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataInterruptor& operator()(DataReceiver& target, Interruptor const& interruptor);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* m_target = nullptr;
  Interruptor const* m_interruptor = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Collectors. They keep the whole stream in memory: a producer of outside input bounds it.

// Start clears the string; the bytes are appended.
class StringReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  StringReceiver() = default;
  explicit StringReceiver(std::string& target) : m_target(&target) {}
  StringReceiver& operator()(std::string& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::string* m_target = nullptr;
};

// Appends the bytes; ReceiveEnd unbinds the string.
class StringAppender : public DataReceiver {
 public:
  using DataReceiver::Receive;
  StringAppender& operator()(std::string& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::string* m_target = nullptr;
};

// Appends the stream between "[" and "]" (the domain literal of a mail address); ReceiveEnd
// unbinds the string.
class StringDomainLiteralAppender : public DataReceiver {
 public:
  using DataReceiver::Receive;
  StringDomainLiteralAppender& operator()(std::string& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::string* m_target = nullptr;
};

class VectorAppender : public DataReceiver {
 public:
  using DataReceiver::Receive;
  VectorAppender& operator()(std::vector<unsigned char>& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::vector<unsigned char>* m_target = nullptr;
};

class VectorDomainLiteralAppender : public DataReceiver {
 public:
  using DataReceiver::Receive;
  VectorDomainLiteralAppender& operator()(std::vector<unsigned char>& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::vector<unsigned char>* m_target = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Decimal numbers. Spaces and tabs are skipped wherever they stand, also between digits; any
// other byte, or a value beyond the target's width, fails the parse. ReceiveEnd stores the
// value only when a target is bound, a digit was seen and the parse has not failed; otherwise
// the target keeps its value. Never throws.

namespace zln_detail {
template <typename T>
class DecimalMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  T Value() const { return m_value; }
  bool Failed() const { return m_failed; }
  // The stream was a number: a digit came and nothing failed.
  bool Valid() const { return m_digitSeen && !m_failed; }

 protected:
  T* m_target = nullptr;

 private:
  T m_value = 0;
  bool m_digitSeen = false;
  bool m_failed = false;
};
extern template class DecimalMaker<unsigned int>;
extern template class DecimalMaker<unsigned long long>;
}  // namespace zln_detail

class IntegerMaker : public zln_detail::DecimalMaker<unsigned int> {
 public:
  IntegerMaker& operator()(unsigned int& target);
  // Unbinds the target: the parse then stores nothing.
  IntegerMaker& operator()();
};

class Uint64Maker : public zln_detail::DecimalMaker<unsigned long long> {
 public:
  Uint64Maker& operator()(unsigned long long& target);
  Uint64Maker& operator()();
};

// ---------------------------------------------------------------------------------------------

// Received data while no buffer or filter is attached to a BufferFiller.
class NullBufferFiller : public DebuggableException {};

// Fills a buffer through a filter; what does not fit is dropped. Its owner attaches both before
// the stream starts; ReceiveEnd detaches them.
class BufferFiller : public DataReceiver {
 public:
  using DataReceiver::Receive;
  BufferFiller& operator()(Buffer& buffer, DataFilter& filter);
  // Rewinds the buffer; throws NullBufferFiller when none is attached.
  void Start() override;
  // One call of the filter; throws NullBufferFiller when not attached.
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  Buffer* m_buffer = nullptr;
  DataFilter* m_filter = nullptr;
};
