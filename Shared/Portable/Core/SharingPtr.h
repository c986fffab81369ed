#pragma once
// Shared ownership across threads. SharingLink is the count: a heap block holding an atomic
// count of the links that share it. SharingPtr pairs an object with a link; the holder whose
// release brings the count to zero deletes the object and frees the block.
//
// A SharingPtr that points to nothing holds no block, so that empty pointers (defaults, misses
// of a lookup, the source of a move) cost no allocation; every other link owns or shares a
// block. The object itself is not guarded: classes shared across threads guard their own state.
//
// The count is one atomic word rather than a word under a mutex: every change is a single
// read-modify-write, which is all the count needs, and a shared text body is copied and
// released once per slice that a scan of it cuts, so a lock per change would cost more than the
// scan. The copies and releases are inline for the same reason.
//
// MakeSharing places the object in the count's own block: one allocation instead of two, for
// the many small objects made and shared at once (every node of a JSON tree). The count's top
// bit marks such a block, so that the last release destroys the object in place and frees the
// block once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/AutoPtr.h"

template <typename T>
class SharingPtr;
template <typename T, typename... Arguments>
SharingPtr<T> MakeSharing(Arguments&&... arguments);

class SharingLink {
 public:
  // A fresh block with count 1. Throws std::bad_alloc.
  SharingLink() : m_block(new std::atomic<std::uint64_t>(1)) {}
  // No block: the link of a pointer to nothing. Copies of it have none either; it is alone.
  struct Empty {};
  explicit SharingLink(Empty) noexcept : m_block(nullptr) {}
  // Shares the block: its count rises by one. A copy only needs the block to stay alive, which
  // the link it copies guarantees, so the increment needs no ordering of its own.
  SharingLink(SharingLink const& other) noexcept : m_block(other.m_block) {
    if (m_block != nullptr) m_block->fetch_add(1, std::memory_order_relaxed);
  }
  SharingLink& operator=(SharingLink const& other) {
    SharingLink copy(other);
    swap(copy);
    return *this;
  }
  ~SharingLink() { Release(); }

  // A maker of many copies (a scan cutting one slice after another) may add the counts of a batch
  // of future copies in one step and then make each copy without touching the count. The tag
  // marks a copy whose count was added before; the maker gives back what it did not use.
  struct Prepaid {};
  SharingLink(SharingLink const& other, Prepaid) noexcept : m_block(other.m_block) {}
  // Counts `shares` more links at once, as the copy constructor counts one.
  void AddShares(std::uint64_t shares) const noexcept { m_block->fetch_add(shares, std::memory_order_relaxed); }
  // Gives back shares added and not used. The caller's own link still counts, so this is never
  // the last release.
  void DropShares(std::uint64_t shares) const noexcept {
    if (shares != 0) m_block->fetch_sub(shares, std::memory_order_acq_rel);
  }

  // How many links share the block: a snapshot, stale at once where other threads hold links,
  // exact where the caller holds them all (tests that every counted share comes back). A link
  // without a block (empty, or after Release) counts only itself.
  std::uint64_t Count() const noexcept {
    return m_block == nullptr ? 1 : m_block->load(std::memory_order_relaxed) & kCountBits;
  }

  // Exchanges the blocks without locking: neither link may be copied meanwhile on another thread.
  void swap(SharingLink& other) noexcept { std::swap(m_block, other.m_block); }

  // Whether this is the only link of its block. A true answer stays true while the caller
  // keeps the link to itself, since nobody else can copy it; a false one may be stale at once.
  // The read acquires what the other links' holders did before they left, so a lone holder may
  // then change or free what they shared.
  bool Alone() const {
    return m_block == nullptr || (m_block->load(std::memory_order_acquire) & kCountBits) == 1;
  }

  // Leaves the block: lowers its count and, when this was the last link, calls dispose (when
  // given) with the object and then frees the block; an object placed in the block (MakeSharing)
  // is ended by destroy instead, which must not free its memory. Returns whether this was the
  // last link.
  // The decrement and its test are one atomic step, so of two links released at the same moment
  // exactly one is the last; it releases this holder's use of the object and acquires the
  // others', so the last one disposes of an object nobody touches any more. Afterwards the
  // link has no block; it may only be destroyed or assigned.
  bool Release(void (*dispose)(void const*) = nullptr, void const* object = nullptr,
               void (*destroy)(void const*) = nullptr) noexcept {
    if (m_block == nullptr) return false;
    std::uint64_t const before = m_block->fetch_sub(1, std::memory_order_acq_rel);
    bool const last = (before & kCountBits) == 1;
    if (last) {
      // Nobody else can reach the block any more: its count was the only way in.
      if ((before & kObjectInBlock) != 0) {
        destroy(object);
        m_block->~atomic();
        ::operator delete(static_cast<void*>(m_block));
      } else {
        if (dispose != nullptr) dispose(object);
        delete m_block;
      }
    }
    m_block = nullptr;
    return last;
  }

 private:
  template <typename T, typename... Arguments>
  friend SharingPtr<T> MakeSharing(Arguments&&... arguments);

  // Marks a block made by MakeSharing; no count of links comes near it.
  static constexpr std::uint64_t kObjectInBlock = std::uint64_t(1) << 63;
  static constexpr std::uint64_t kCountBits = kObjectInBlock - 1;

  // Adopts a block whose count was set to 1 with kObjectInBlock.
  struct InBlock {};
  SharingLink(std::atomic<std::uint64_t>* block, InBlock) noexcept : m_block(block) {}

  std::atomic<std::uint64_t>* m_block;
};

template <typename T>
class SharingPtr {
 public:
  using element_type = T;

  // Nothing shared, and no block.
  SharingPtr() noexcept : m_p(nullptr), m_link(SharingLink::Empty{}) {}
  // Takes the object with a fresh link (none for a null pointer). When the link cannot be made,
  // the object is deleted.
  explicit SharingPtr(T* p) : SharingPtr(AutoPtr<T>(p)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharingPtr(AutoPtr<U> p) : m_p(nullptr), m_link(LinkFor(p.get())) {  // NOLINT: hands the object over
    m_p = p.release();
  }
  SharingPtr(SharingPtr const& other) noexcept : m_p(other.m_p), m_link(other.m_link) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharingPtr(SharingPtr<U> const& other) noexcept : m_p(other.m_p), m_link(other.m_link) {}  // NOLINT
  // Takes the other's object and link without touching the count; the other is left empty.
  SharingPtr(SharingPtr&& other) noexcept : m_p(other.m_p), m_link(SharingLink::Empty{}) {
    other.m_p = nullptr;
    m_link.swap(other.m_link);
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharingPtr(SharingPtr<U>&& other) noexcept : m_p(other.m_p), m_link(SharingLink::Empty{}) {  // NOLINT
    other.m_p = nullptr;
    m_link.swap(other.m_link);
  }
  ~SharingPtr() { m_link.Release(&Delete, m_p, &Destroy); }

  // Copy and swap: the temporary leaves with the old object and link, and releases them.
  SharingPtr& operator=(SharingPtr const& other) {
    SharingPtr copy(other);
    swap(copy);
    return *this;
  }
  // Also right for a move from itself: the temporary takes the object and the swap returns it.
  SharingPtr& operator=(SharingPtr&& other) noexcept {
    SharingPtr moved(std::move(other));
    swap(moved);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharingPtr& operator=(AutoPtr<U> p) {
    SharingPtr fresh(p);
    swap(fresh);
    return *this;
  }

  T* get() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  // Whether no other holder shares the object.
  bool Alone() const { return m_link.Alone(); }

  // Shares a new object (fresh link), releasing the old one; the current object again changes
  // nothing, since deleting it would leave this holder dangling.
  void reset(T* p = nullptr) {
    if (p == m_p) return;
    SharingPtr fresh(p);
    swap(fresh);
  }

  void swap(SharingPtr& other) noexcept {
    std::swap(m_p, other.m_p);
    m_link.swap(other.m_link);
  }

 private:
  template <typename U>
  friend class SharingPtr;

  template <typename U, typename... Arguments>
  friend SharingPtr<U> MakeSharing(Arguments&&... arguments);

  // Takes an object placed in its link's block.
  SharingPtr(T* p, SharingLink&& link) noexcept : m_p(p), m_link(SharingLink::Empty{}) { m_link.swap(link); }

  static void Delete(void const* p) noexcept { delete static_cast<T const*>(p); }
  // Through a virtual destructor where T has one, as delete would.
  static void Destroy(void const* p) noexcept { static_cast<T const*>(p)->~T(); }
  static SharingLink LinkFor(void const* p) {
    return p != nullptr ? SharingLink() : SharingLink(SharingLink::Empty{});
  }

  T* m_p;
  SharingLink m_link;
};

template <typename T, typename U>
bool operator==(SharingPtr<T> const& a, SharingPtr<U> const& b) {
  return a.get() == b.get();
}

// A new T made from the arguments, in one allocation with its count. Throws what allocation or
// T's constructor throws, and then leaves nothing behind.
template <typename T, typename... Arguments>
SharingPtr<T> MakeSharing(Arguments&&... arguments) {
  using Count = std::atomic<std::uint64_t>;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "MakeSharing needs no over-aligned type");
  constexpr std::size_t offset = (sizeof(Count) + alignof(T) - 1) / alignof(T) * alignof(T);
  void* const memory = ::operator new(offset + sizeof(T));
  T* object;
  try {
    object = ::new (static_cast<void*>(static_cast<unsigned char*>(memory) + offset))
        T(std::forward<Arguments>(arguments)...);
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
  auto* const count = ::new (memory) Count(1 | SharingLink::kObjectInBlock);
  return SharingPtr<T>(object, SharingLink(count, SharingLink::InBlock{}));
}
