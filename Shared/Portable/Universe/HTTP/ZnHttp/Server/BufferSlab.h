#pragma once
// Per-thread slabs of fixed-size output blocks; a slab that has none free hands out heap blocks,
// freed when given back. A block is normally given back on the thread that took it; one given
// back elsewhere (a session ended after its I/O thread) is safe too: the slab's lock is never
// contended in the normal case, and a slab whose thread has ended lives on until its last
// block is back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_free != nullptr) {
      unsigned char* const block = m_free;
      std::memcpy(&m_free, block, sizeof m_free);
      std::memset(block, 0, sizeof(void*));  // the free-list link the block held
      --m_freeCount;
      return Buffer{block, BlockSize, this};
    }
    lock.unlock();
    void* const block = std::calloc(1, BlockSize);
    if (block == nullptr) throw std::bad_alloc();
    return Buffer{block, BlockSize, nullptr};
  }

  void release(void* block) override {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      Push(static_cast<unsigned char*>(block));
      last = m_abandoned && m_freeCount == m_count;
    }
    if (last) delete this;
  }

  // The owner's end (its thread exits): the slab goes now when every block is back, else
  // with the last block given back. The slab must have been made with new.
  void Abandon() {
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_abandoned = true;
      done = m_freeCount == m_count;
    }
    if (done) delete this;
  }

  std::size_t Count() const { return m_count; }
  std::size_t FreeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freeCount;
  }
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

  mutable std::mutex m_mutex;
  bool m_abandoned = false;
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
