#pragma once
// An array whose elements never move once placed, so that their addresses may be kept: the
// first elements live inside the object, the rest in heap chunks that double in size.

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "Core/Bytes.h"

class ExtensibleArrayBase {
 public:
  static constexpr unsigned kChunkCount = 24;
  // Offsets are kept in 32 bits; no element may reach this many bytes from the start.
  static constexpr std::uint64_t kByteLimit = std::uint64_t(1) << 31;

  // The inline storage becomes chunk 0; its size must be a non-zero multiple of the element
  // size, and the array holds at most that size times (2^24 - 1) bytes.
  ExtensibleArrayBase(std::uint32_t elementSize, Data inlineStorage);
  ~ExtensibleArrayBase();
  ExtensibleArrayBase(ExtensibleArrayBase const&) = delete;
  ExtensibleArrayBase& operator=(ExtensibleArrayBase const&) = delete;

  // The storage of a new last element. Throws RequiredValueWouldOverflow, and changes nothing,
  // when the element would end at 2^31 bytes or beyond or would need a 25th chunk.
  void* Allocate(std::uint32_t elementSize);
  // Releases the last element when given its address; any other address is ignored.
  void Release(void const* element);
  // Releases the last n elements, keeping the chunks that twice the remaining size needs.
  void Release(std::uint32_t n);
  void ReleaseAll();

  std::uint32_t Count() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

 protected:
  unsigned char* Address(std::uint32_t index) const;
  unsigned char* ChunkStart(unsigned chunk) const { return m_chunks[chunk]; }
  // Gives back the slot of a last element whose construction failed; no chunk is freed.
  void Retract() { --m_count; }

 private:
  struct Place {
    unsigned chunk;
    std::uint32_t offset;
  };
  Place Locate(std::uint32_t byteOffset) const;
  void FreeChunksFrom(unsigned first);

  std::uint32_t m_elementSize;
  std::uint32_t m_inlineSize;
  std::uint32_t m_count = 0;
  unsigned char* m_chunks[kChunkCount] = {};
};

template <typename T, std::uint32_t N>
class ExtensibleArray : public ExtensibleArrayBase {
  static_assert(N > 0, "the inline storage is the unit of every chunk");
  static_assert(std::uint64_t(sizeof(T)) * N < kByteLimit, "inline storage too large");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "heap chunks are only aligned as operator new aligns");

 public:
  ExtensibleArray() : ExtensibleArrayBase(sizeof(T), Data(m_storage, m_storage + sizeof m_storage)) {}
  ~ExtensibleArray() { DestroyLast(Count()); }

  // Constructs a new last element in place; when its constructor throws, the array is as before.
  template <typename... Args>
  T& Add(Args&&... args) {
    void* const place = Allocate(sizeof(T));
    try {
      return *::new (place) T(std::forward<Args>(args)...);
    } catch (...) {
      Retract();
      throw;
    }
  }

  T& operator[](std::uint32_t index) { return *std::launder(reinterpret_cast<T*>(Slot(index))); }
  T const& operator[](std::uint32_t index) const {
    return *std::launder(reinterpret_cast<T const*>(Slot(index)));
  }
  T& Last() { return (*this)[Count() - 1]; }

  // Destroys the last n elements, newest first.
  void Release(std::uint32_t n) {
    DestroyLast(n);
    ExtensibleArrayBase::Release(n);
  }
  // Destroys the element when it is the last one; otherwise does nothing.
  void Release(T const* element) {
    if (!IsEmpty() && element == &Last()) Release(std::uint32_t(1));
  }
  void ReleaseAll() {
    DestroyLast(Count());
    ExtensibleArrayBase::ReleaseAll();
  }

 private:
  // Address's arithmetic in elements, with the inline count known to the compiler: the division
  // becomes a multiplication and the call goes, which matters to walks over every element.
  // Chunk s holds the elements from N * (2^s - 1) up to N * (2^(s+1) - 1).
  unsigned char* Slot(std::uint32_t index) const {
    assert(index < Count());
    auto const chunk = static_cast<unsigned>(std::bit_width(index / N + 1) - 1);
    std::uint32_t const first = N * ((std::uint32_t(1) << chunk) - 1);
    return ChunkStart(chunk) + std::size_t(index - first) * sizeof(T);
  }

  void DestroyLast(std::uint32_t n) {
    assert(n <= Count());
    for (std::uint32_t i = Count(); i > Count() - n; --i) (*this)[i - 1].~T();
  }

  alignas(T) unsigned char m_storage[sizeof(T) * N];
};
