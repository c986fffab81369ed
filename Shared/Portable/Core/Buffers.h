#pragma once
// Cursors and buffers: ConstBuffer and Buffer consume or fill a byte range from the
// front; BufferMaster hands its filled part on and shifts it out; BufferOfSize and
// ExpandableBuffer keep their storage inside the object (the latter moving to the heap when
// asked for more); the typed ranges and cursors; ArrayBuilder; and DataFilter, the interface of
// every byte transformer (base64, hexadecimal, URL coding, case mapping, zlib).
//
// Moves between cursors and appends of ranges cut to what fits without error. Only appending a
// single element to a full buffer throws (DataOverflow).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/Bytes.h"

// A read cursor: from start to cursor the bytes have been consumed; from cursor to end they are
// still to be read.
class ConstBuffer {
 public:
  ConstBuffer() = default;
  explicit ConstBuffer(ConstData range) : m_cursor(range.begin()), m_end(range.end()), m_start(range.begin()) {}

  unsigned char const* Cursor() const { return m_cursor; }
  unsigned char const* End() const { return m_end; }
  unsigned char const* Start() const { return m_start; }

  // The bytes still to be read, and those already consumed.
  ConstData Remaining() const { return ConstData(m_cursor, m_end); }
  ConstData Consumed() const { return ConstData(m_start, m_cursor); }
  std::uint64_t RemainingLength() const { return m_end > m_cursor ? std::uint64_t(m_end - m_cursor) : 0; }
  std::uint64_t ConsumedLength() const { return std::uint64_t(m_cursor - m_start); }
  bool AtEnd() const { return !(m_end > m_cursor); }
  bool empty() const { return AtEnd(); }

  // Consumes up to n bytes (cut to what remains).
  void Advance(std::uint64_t n) { m_cursor += std::min(n, RemainingLength()); }
  // Consumes everything up to the given position, which must lie between cursor and end.
  void AdvanceTo(unsigned char const* position) { m_cursor = position; }
  // Reads one byte; throws ConstDataTooSmall at the end.
  unsigned char ReadByte() {
    if (AtEnd()) throw ConstDataTooSmall();
    return *m_cursor++;
  }

 private:
  unsigned char const* m_cursor = nullptr;
  unsigned char const* m_end = nullptr;
  unsigned char const* m_start = nullptr;
};

// A write cursor: from start to cursor the storage is filled, from cursor to end it is room.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Data storage) : m_cursor(storage.begin()), m_end(storage.end()), m_start(storage.begin()) {}

  unsigned char* Cursor() const { return m_cursor; }
  unsigned char* End() const { return m_end; }
  unsigned char* Start() const { return m_start; }

  ConstData Filled() const { return ConstData(m_start, m_cursor); }
  Data Room() const { return Data(m_cursor, m_end); }
  std::uint64_t FilledLength() const { return std::uint64_t(m_cursor - m_start); }
  std::uint64_t RoomLength() const { return m_end > m_cursor ? std::uint64_t(m_end - m_cursor) : 0; }
  std::uint64_t Capacity() const { return m_end > m_start ? std::uint64_t(m_end - m_start) : 0; }
  bool Full() const { return !(m_end > m_cursor); }

  // Sets the cursor back to the start: nothing is filled.
  void Rewind() { m_cursor = m_start; }
  // Marks up to n more bytes of room as filled (after writing them through Room()).
  void Advance(std::uint64_t n) { m_cursor += std::min(n, RoomLength()); }
  // Marks everything up to the given position filled; it must lie between start and end.
  void AdvanceTo(unsigned char* position) { m_cursor = position; }

 protected:
  void Reset(unsigned char* start, unsigned char* end, unsigned char* cursor) {
    m_start = start;
    m_end = end;
    m_cursor = cursor;
  }

 private:
  unsigned char* m_cursor = nullptr;
  unsigned char* m_end = nullptr;
  unsigned char* m_start = nullptr;
};

// Appends as much of the range as fits; the excess is dropped without error.
Buffer& operator<<(Buffer& buffer, ConstData bytes);
// Appends one byte; throws DataOverflow when the cursor has reached the end.
Buffer& operator<<(Buffer& buffer, unsigned char byte);
// Moves as many bytes as the room and the input allow (they may overlap); advances both.
Buffer& operator<<(Buffer& buffer, ConstBuffer& input);
ConstBuffer& operator>>(ConstBuffer& input, Buffer& buffer);
// Copies the pieces in order, cut to the room; advances the cursor.
Buffer& operator<<(Buffer& buffer, ConstDataRopeReference rope);

// The endian readers and writers on cursors: they throw as their range forms do
// (ConstDataTooSmall, DataTooSmall), leaving the cursor where it was.
template <typename T, unsigned N>
ConstBuffer& operator>>(ConstBuffer& input, BigEndianRef<T, N> ref) {
  input.Advance((input.Remaining() >> ref).begin() - input.Cursor());
  return input;
}
template <typename T, unsigned N>
ConstBuffer& operator>>(ConstBuffer& input, LittleEndianRef<T, N> ref) {
  input.Advance((input.Remaining() >> ref).begin() - input.Cursor());
  return input;
}
template <typename T, unsigned N>
Buffer& operator<<(Buffer& buffer, BigEndianRef<T, N> ref) {
  buffer.AdvanceTo((buffer.Room() << ref).begin());
  return buffer;
}
template <typename T, unsigned N>
Buffer& operator<<(Buffer& buffer, LittleEndianRef<T, N> ref) {
  buffer.AdvanceTo((buffer.Room() << ref).begin());
  return buffer;
}

// A Buffer whose filled part its owner hands on and shifts out.
class BufferMaster : public Buffer {
 public:
  using Buffer::Buffer;

  // Removes the first n filled bytes: the filled bytes after them move to the start and the
  // cursor follows. n must not exceed the filled count; 0 does nothing.
  void ShiftOut(std::uint64_t n);
};

// A Buffer over N bytes of storage inside the object.
template <std::size_t N>
class BufferOfSize : public BufferMaster {
 public:
  BufferOfSize() : BufferMaster(Data(m_storage, m_storage + N)) {}
  BufferOfSize(BufferOfSize const&) = delete;
  BufferOfSize& operator=(BufferOfSize const&) = delete;

 private:
  unsigned char m_storage[N];
};

// A Buffer that starts on storage inside the object (or given by the caller) and moves to a
// heap block when asked for more. Destroying it frees the heap block, never the initial storage.
class ExpandableBufferBase : public BufferMaster {
 public:
  // Uses the given storage; no heap block.
  explicit ExpandableBufferBase(Data storage);
  // As above, but when the storage is shorter than the minimum, starts on a heap block of the
  // minimum size instead.
  ExpandableBufferBase(Data storage, std::uint64_t minimum);
  ~ExpandableBufferBase();
  ExpandableBufferBase(ExpandableBufferBase const&) = delete;
  ExpandableBufferBase& operator=(ExpandableBufferBase const&) = delete;

  // Makes the capacity at least c: when it is smaller, moves the filled bytes to a heap block of
  // the larger of c and twice the capacity. Callers ask for the total they need. An allocation
  // failure propagates and leaves the storage and content as they were.
  void ExpandTo(std::uint64_t capacity);
  // Makes room for at least n more bytes after the filled ones.
  void EnsureRoom(std::uint64_t n) { ExpandTo(FilledLength() + n); }
  bool OnHeap() const { return m_heapBegin != nullptr; }

 private:
  unsigned char* m_heapBegin = nullptr;
  unsigned char* m_heapEnd = nullptr;
  unsigned char* m_storageBegin = nullptr;
  unsigned char* m_storageEnd = nullptr;
};

// Appending to an expandable buffer through these overloads grows it instead of cutting.
// (Passed as a plain Buffer&, it cuts like any Buffer.)
ExpandableBufferBase& operator<<(ExpandableBufferBase& buffer, ConstData bytes);
ExpandableBufferBase& operator<<(ExpandableBufferBase& buffer, unsigned char byte);
ExpandableBufferBase& operator<<(ExpandableBufferBase& buffer, ConstDataRopeReference rope);

template <std::size_t N>
class ExpandableBuffer : public ExpandableBufferBase {
 public:
  ExpandableBuffer() : ExpandableBufferBase(Data(m_inline, m_inline + N)) {}
  explicit ExpandableBuffer(std::uint64_t minimum) : ExpandableBufferBase(Data(m_inline, m_inline + N), minimum) {}

 private:
  unsigned char m_inline[N];
};

// ---------------------------------------------------------------------------------------------
// Typed ranges and cursors.

template <typename T>
class ConstArrayOf {
 public:
  using value_type = T;
  constexpr ConstArrayOf() = default;
  constexpr ConstArrayOf(T const* begin, T const* end) : m_begin(begin), m_end(end) {}
  constexpr ConstArrayOf(T const* begin, std::size_t count) : m_begin(begin), m_end(begin + count) {}
  ConstArrayOf(std::vector<T> const& v) : m_begin(v.data()), m_end(v.data() + v.size()) {}  // NOLINT
  template <std::size_t N>
  constexpr ConstArrayOf(T const (&a)[N]) : m_begin(a), m_end(a + N) {}  // NOLINT

  T const* begin() const { return m_begin; }
  T const* end() const { return m_end > m_begin ? m_end : m_begin; }
  std::uint64_t size() const { return m_end > m_begin ? std::uint64_t(m_end - m_begin) : 0; }
  bool empty() const { return !(m_end > m_begin); }
  T const& operator[](std::uint64_t i) const { return m_begin[i]; }

 private:
  T const* m_begin = nullptr;
  T const* m_end = nullptr;
};

template <typename T>
class ArrayOf {
 public:
  using value_type = T;
  constexpr ArrayOf() = default;
  constexpr ArrayOf(T* begin, T* end) : m_begin(begin), m_end(end) {}
  constexpr ArrayOf(T* begin, std::size_t count) : m_begin(begin), m_end(begin + count) {}
  template <std::size_t N>
  constexpr ArrayOf(T (&a)[N]) : m_begin(a), m_end(a + N) {}  // NOLINT

  operator ConstArrayOf<T>() const { return ConstArrayOf<T>(m_begin, m_end); }  // NOLINT

  T* begin() const { return m_begin; }
  T* end() const { return m_end > m_begin ? m_end : m_begin; }
  std::uint64_t size() const { return m_end > m_begin ? std::uint64_t(m_end - m_begin) : 0; }
  bool empty() const { return !(m_end > m_begin); }
  T& operator[](std::uint64_t i) const { return m_begin[i]; }

 private:
  T* m_begin = nullptr;
  T* m_end = nullptr;
};

// A typed read cursor: the whole array it was made from, then the cursor and the end.
template <typename T>
class ConstBufferOf {
 public:
  ConstBufferOf() = default;
  explicit ConstBufferOf(ConstArrayOf<T> whole) : m_whole(whole), m_cursor(whole.begin()), m_end(whole.end()) {}

  ConstArrayOf<T> Whole() const { return m_whole; }
  ConstArrayOf<T> Remaining() const { return ConstArrayOf<T>(m_cursor, m_end); }
  ConstArrayOf<T> Consumed() const { return ConstArrayOf<T>(m_whole.begin(), m_cursor); }
  T const* Cursor() const { return m_cursor; }
  std::uint64_t RemainingCount() const { return m_end > m_cursor ? std::uint64_t(m_end - m_cursor) : 0; }
  bool AtEnd() const { return !(m_end > m_cursor); }
  void Advance(std::uint64_t n) { m_cursor += std::min(n, RemainingCount()); }

 private:
  ConstArrayOf<T> m_whole;
  T const* m_cursor = nullptr;
  T const* m_end = nullptr;
};

// A typed write cursor: its storage and the count of elements already filled.
template <typename T>
class BufferOf {
 public:
  BufferOf() = default;
  explicit BufferOf(ArrayOf<T> storage) : m_begin(storage.begin()), m_end(storage.end()) {}

  ArrayOf<T> Filled() const { return ArrayOf<T>(m_begin, m_begin + m_count); }
  ArrayOf<T> Room() const { return ArrayOf<T>(m_begin + m_count, m_end); }
  std::uint32_t Count() const { return m_count; }
  std::uint64_t RoomCount() const { return std::uint64_t(m_end - m_begin) - m_count; }
  bool Full() const { return RoomCount() == 0; }
  void Rewind() { m_count = 0; }

  // Appends one element; throws DataOverflow when full.
  BufferOf& operator<<(T const& element) {
    if (Full()) throw DataOverflow();
    m_begin[m_count++] = element;
    return *this;
  }

  // Moves as many elements as room and input allow; advances the input.
  BufferOf& operator<<(ConstBufferOf<T>& input) {
    auto const n = static_cast<std::uint32_t>(std::min(RoomCount(), input.RemainingCount()));
    std::copy(input.Cursor(), input.Cursor() + n, m_begin + m_count);
    m_count += n;
    input.Advance(n);
    return *this;
  }

 private:
  T* m_begin = nullptr;
  T* m_end = nullptr;
  std::uint32_t m_count = 0;
};

// A growable owned array: begin, the end of the filled elements and the end of the capacity.
template <typename T>
class ArrayBuilder {
 public:
  using value_type = T;
  ArrayBuilder() = default;
  ~ArrayBuilder() { Free(); }
  ArrayBuilder(ArrayBuilder const&) = delete;
  ArrayBuilder& operator=(ArrayBuilder const&) = delete;
  ArrayBuilder(ArrayBuilder&& other) noexcept
      : m_begin(std::exchange(other.m_begin, nullptr)),
        m_filled(std::exchange(other.m_filled, nullptr)),
        m_capacity(std::exchange(other.m_capacity, nullptr)) {}
  ArrayBuilder& operator=(ArrayBuilder&& other) noexcept {
    if (this != &other) {
      Free();
      m_begin = std::exchange(other.m_begin, nullptr);
      m_filled = std::exchange(other.m_filled, nullptr);
      m_capacity = std::exchange(other.m_capacity, nullptr);
    }
    return *this;
  }

  T* begin() const { return m_begin; }
  T* end() const { return m_filled; }
  T* data() const { return m_begin; }
  std::uint64_t size() const { return std::uint64_t(m_filled - m_begin); }
  std::uint64_t capacity() const { return std::uint64_t(m_capacity - m_begin); }
  bool empty() const { return m_filled == m_begin; }
  T& operator[](std::uint64_t i) const { return m_begin[i]; }
  ArrayOf<T> Elements() const { return ArrayOf<T>(m_begin, m_filled); }
  operator ConstArrayOf<T>() const { return ConstArrayOf<T>(m_begin, m_filled); }  // NOLINT

  // Makes the capacity at least n elements (exactly n when it grows).
  void reserve(std::uint64_t n) {
    if (capacity() >= n) return;
    Regrow(n, ConstArrayOf<T>());
  }

  // Appends copies of the elements, first growing to the larger of the total and twice the
  // capacity when they do not fit. The elements may lie in this array.
  void append(ConstArrayOf<T> elements) {
    std::uint64_t const total = size() + elements.size();
    if (total > capacity()) {
      Regrow(std::max(total, 2 * capacity()), elements);
      return;
    }
    std::uninitialized_copy(elements.begin(), elements.end(), m_filled);
    m_filled += elements.size();
  }
  void append(T const& element) { append(ConstArrayOf<T>(&element, &element + 1)); }
  void push_back(T const& element) { append(element); }

  // Destroys the elements; keeps the capacity.
  void clear() {
    std::destroy(m_begin, m_filled);
    m_filled = m_begin;
  }

 private:
  // Moves to a block of n elements, copying `extra` after the elements first so that a failure
  // (or an `extra` inside the old block) leaves everything as it was.
  void Regrow(std::uint64_t n, ConstArrayOf<T> extra) {
    std::allocator<T> allocator;
    T* block = allocator.allocate(n);
    std::uint64_t const count = size();
    try {
      std::uninitialized_copy(extra.begin(), extra.end(), block + count);
    } catch (...) {
      allocator.deallocate(block, n);
      throw;
    }
    if constexpr (std::is_nothrow_move_constructible_v<T>) {
      std::uninitialized_move(m_begin, m_filled, block);
    } else {
      try {
        std::uninitialized_copy(m_begin, m_filled, block);
      } catch (...) {
        std::destroy(block + count, block + count + extra.size());
        allocator.deallocate(block, n);
        throw;
      }
    }
    Free();
    m_begin = block;
    m_filled = block + count + extra.size();
    m_capacity = block + n;
  }

  void Free() {
    if (m_begin == nullptr) return;
    std::destroy(m_begin, m_filled);
    std::allocator<T>().deallocate(m_begin, capacity());
    m_begin = m_filled = m_capacity = nullptr;
  }

  T* m_begin = nullptr;
  T* m_filled = nullptr;
  T* m_capacity = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The interface of a byte transformer. A derived class that overrides operator() hides the
// convenience overloads; it should say `using DataFilter::operator();`.

class DataFilter {
 public:
  virtual ~DataFilter();
  // Consumes from the input and produces into the output as far as both allow. The base class
  // moves the bytes unchanged, as many as fit.
  virtual void operator()(ConstBuffer& input, Buffer& output);
  // True when no output is held back (base class: always).
  virtual bool Flushed() const;
  // Writes the output held back (base class: nothing).
  virtual void Flush(Buffer& output);

  // Conveniences that wrap each plain range into a cursor and call the virtual operator() once.
  // They do nothing when a plain input is empty or a plain output has no room; what was
  // consumed and produced is visible only through the arguments passed as cursors.
  void operator()(ConstData input, Data output);
  void operator()(ConstBuffer& input, Data output);
  void operator()(ConstData input, Buffer& output);
};
