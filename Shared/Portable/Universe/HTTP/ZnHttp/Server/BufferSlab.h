#pragma once
// Per-thread slabs of fixed-size output blocks: a block is taken and given back on one thread
// without a lock; a slab that has none free hands out heap blocks, freed when given back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace zn {

class BufferSlabBase {
 public:
  // A block handed out: by its slab, or from the heap when slab is null.
  struct Buffer {
    void* data = nullptr;
    std::size_t size = 0;
    BufferSlabBase* slab = nullptr;
    // Gives the block back to its slab, or frees a heap block; the handle is then empty.
    void Dispose();
    explicit operator bool() const { return data != nullptr; }
  };

  virtual ~BufferSlabBase() = default;
  virtual void release(void* block) = 0;
};

template <std::size_t BlockSize>
class BufferSlab final : public BufferSlabBase {
  static_assert(BlockSize >= sizeof(void*), "a free block holds the link to the next");

 public:
  // count zero-filled blocks, all free, the first at the head of the free list.
  explicit BufferSlab(std::size_t count)
      : m_count(count), m_blocks(static_cast<unsigned char*>(std::calloc(count == 0 ? 1 : count, BlockSize))) {
    if (m_blocks == nullptr) throw std::bad_alloc();
    for (std::size_t i = count; i > 0; --i) Push(m_blocks.get() + (i - 1) * BlockSize);
  }

  Buffer acquire() {
    if (m_free != nullptr) {
      unsigned char* const block = m_free;
      std::memcpy(&m_free, block, sizeof m_free);
      std::memset(block, 0, sizeof m_free);
      --m_freeCount;
      return Buffer{block, BlockSize, this};
    }
    void* const block = std::calloc(1, BlockSize);
    if (block == nullptr) throw std::bad_alloc();
    return Buffer{block, BlockSize, nullptr};
  }

  void release(void* block) override { Push(static_cast<unsigned char*>(block)); }

  std::size_t Count() const { return m_count; }
  std::size_t FreeCount() const { return m_freeCount; }
  bool Owns(void const* block) const {
    auto const* const p = static_cast<unsigned char const*>(block);
    return p >= m_blocks.get() && p < m_blocks.get() + m_count * BlockSize;
  }

 private:
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  void Push(unsigned char* block) {
    std::memcpy(block, &m_free, sizeof m_free);
    m_free = block;
    ++m_freeCount;
  }

  std::size_t m_count;
  std::unique_ptr<unsigned char, Free> m_blocks;
  unsigned char* m_free = nullptr;
  std::size_t m_freeCount = 0;
};

inline void BufferSlabBase::Buffer::Dispose() {
  if (data == nullptr) return;
  if (slab != nullptr) {
    slab->release(data);
  } else {
    std::free(data);
  }
  data = nullptr;
  size = 0;
  slab = nullptr;
}

// The server's output blocks: 64 KiB.
inline constexpr std::size_t kPooledBufferSize = 65536;
using PooledBufferSlab = BufferSlab<kPooledBufferSize>;

}  // namespace zn
