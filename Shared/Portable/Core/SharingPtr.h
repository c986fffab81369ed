#pragma once
// Shared ownership across threads. SharingLink is the count: a heap block holding a
// MutexGuarded count of the links that share it. SharingPtr pairs an object with a link; the
// holder whose release brings the count to zero deletes the object and frees the block.
//
// Every link owns or shares a block, also one whose SharingPtr points to nothing, so copying
// never has to ask whether there is a count. The object itself is not guarded: classes shared
// across threads guard their own state.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Core/AutoPtr.h"

template <typename T>
class MutexGuarded;

class SharingLink {
 public:
  // A fresh block with count 1. Throws std::bad_alloc or MacintoshPlatform::MutexError.
  SharingLink();
  // Shares the block: its count rises by one under the block's mutex.
  SharingLink(SharingLink const& other);
  SharingLink& operator=(SharingLink const& other);
  ~SharingLink();

  // Exchanges the blocks without locking: neither link may be copied meanwhile on another thread.
  void swap(SharingLink& other) noexcept { std::swap(m_block, other.m_block); }

  // Whether this is the only link of its block. A true answer stays true while the caller
  // keeps the link to itself, since nobody else can copy it; a false one may be stale at once.
  bool Alone() const;

  // Leaves the block: lowers its count and, when this was the last link, calls dispose (when
  // given) with the object and then frees the block. Returns whether this was the last link.
  // The decrement and its test are one step under the mutex, so of two links released at the
  // same moment exactly one is the last. Afterwards the link has no block; it may only be
  // destroyed or assigned. A failure of the mutex here ends the process.
  bool Release(void (*dispose)(void const*) = nullptr, void const* object = nullptr) noexcept;

 private:
  MutexGuarded<std::uint64_t>* m_block;
};

template <typename T>
class SharingPtr {
 public:
  using element_type = T;

  // Nothing shared, with a link of its own.
  SharingPtr() : m_p(nullptr) {}
  // Takes the object with a fresh link. When the link cannot be made, the object is deleted.
  explicit SharingPtr(T* p) : SharingPtr(AutoPtr<T>(p)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharingPtr(AutoPtr<U> p) : m_p(nullptr) {  // NOLINT: hands the object over
    m_p = p.release();
  }
  SharingPtr(SharingPtr const& other) : m_p(other.m_p), m_link(other.m_link) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharingPtr(SharingPtr<U> const& other) : m_p(other.m_p), m_link(other.m_link) {}  // NOLINT
  ~SharingPtr() { m_link.Release(&Delete, m_p); }

  // Copy and swap: the temporary leaves with the old object and link, and releases them.
  SharingPtr& operator=(SharingPtr const& other) {
    SharingPtr copy(other);
    swap(copy);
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

  static void Delete(void const* p) noexcept { delete static_cast<T const*>(p); }

  T* m_p;
  SharingLink m_link;
};

template <typename T, typename U>
bool operator==(SharingPtr<T> const& a, SharingPtr<U> const& b) {
  return a.get() == b.get();
}
