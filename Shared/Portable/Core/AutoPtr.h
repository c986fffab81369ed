#pragma once
// Sole owners: AutoPtr of one heap object, AutoArray of an array made by array allocation,
// SizedAutoArray of an array that knows its length (made by CreateArray), and PointerTo, the
// owning member and element of owned arrays of polymorphic objects.
//
// AutoPtr, AutoArray and SizedAutoArray hand their object over when copied: the source becomes
// null. Code throughout the system passes ownership by passing these owners by value, so the
// copy from a non-const lvalue must compile and must transfer; copies from const owners do not
// compile, because they could not leave the source null.

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class AutoPtr {
 public:
  using element_type = T;

  AutoPtr() noexcept = default;
  explicit AutoPtr(T* p) noexcept : m_p(p) {}
  AutoPtr(std::nullptr_t) noexcept {}
  AutoPtr(AutoPtr& other) noexcept : m_p(other.release()) {}
  AutoPtr(AutoPtr&& other) noexcept : m_p(other.release()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr(AutoPtr<U>& other) noexcept : m_p(other.release()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr(AutoPtr<U>&& other) noexcept : m_p(other.release()) {}
  ~AutoPtr() { delete m_p; }

  AutoPtr& operator=(AutoPtr& other) noexcept {
    reset(other.release());
    return *this;
  }
  AutoPtr& operator=(AutoPtr&& other) noexcept {
    reset(other.release());
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr& operator=(AutoPtr<U>& other) noexcept {
    reset(other.release());
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr& operator=(AutoPtr<U>&& other) noexcept {
    reset(other.release());
    return *this;
  }
  AutoPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  // Gives the object up without deleting it.
  T* release() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  // Holding the same pointer again must not delete it: callers re-set what they already hold.
  void reset(T* p = nullptr) noexcept {
    if (p != m_p) {
      T* old = m_p;
      m_p = p;
      delete old;
    }
  }
  void swap(AutoPtr& other) noexcept { std::swap(m_p, other.m_p); }

 private:
  T* m_p = nullptr;
};

template <typename T>
class AutoArray {
 public:
  using element_type = T;

  AutoArray() noexcept = default;
  explicit AutoArray(T* p) noexcept : m_p(p) {}
  AutoArray(std::nullptr_t) noexcept {}
  AutoArray(AutoArray& other) noexcept : m_p(other.release()) {}
  AutoArray(AutoArray&& other) noexcept : m_p(other.release()) {}
  ~AutoArray() { delete[] m_p; }

  AutoArray& operator=(AutoArray& other) noexcept {
    reset(other.release());
    return *this;
  }
  AutoArray& operator=(AutoArray&& other) noexcept {
    reset(other.release());
    return *this;
  }

  T* get() const noexcept { return m_p; }
  T& operator[](std::size_t i) const noexcept { return m_p[i]; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  T* release() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  // Array deletion destroys the elements from the last to the first.
  void reset(T* p = nullptr) noexcept {
    if (p != m_p) {
      T* old = m_p;
      m_p = p;
      delete[] old;
    }
  }
  void swap(AutoArray& other) noexcept { std::swap(m_p, other.m_p); }

 private:
  T* m_p = nullptr;
};

template <typename T>
class SizedAutoArray {
 public:
  using value_type = T;

  SizedAutoArray() noexcept = default;
  // Takes an array of count elements made by array allocation.
  SizedAutoArray(T* p, std::size_t count) noexcept : m_begin(p), m_end(p + count) {}
  SizedAutoArray(SizedAutoArray& other) noexcept : m_begin(other.m_begin), m_end(other.m_end) {
    other.Forget();
  }
  SizedAutoArray(SizedAutoArray&& other) noexcept : m_begin(other.m_begin), m_end(other.m_end) {
    other.Forget();
  }
  ~SizedAutoArray() { delete[] m_begin; }

  SizedAutoArray& operator=(SizedAutoArray& other) noexcept {
    Take(other);
    return *this;
  }
  SizedAutoArray& operator=(SizedAutoArray&& other) noexcept {
    Take(other);
    return *this;
  }

  T* begin() const noexcept { return m_begin; }
  T* end() const noexcept { return m_end; }
  T* get() const noexcept { return m_begin; }
  std::size_t size() const noexcept { return std::size_t(m_end - m_begin); }
  bool empty() const noexcept { return m_begin == m_end; }
  T& operator[](std::size_t i) const noexcept { return m_begin[i]; }

  // Gives the array up without freeing it; the caller takes it with its size.
  T* release() noexcept {
    T* p = m_begin;
    Forget();
    return p;
  }
  void reset() noexcept {
    T* old = m_begin;
    Forget();
    delete[] old;
  }
  void swap(SizedAutoArray& other) noexcept {
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
  }

 private:
  void Forget() noexcept { m_begin = m_end = nullptr; }
  void Take(SizedAutoArray& other) noexcept {
    if (&other == this) return;
    T* old = m_begin;
    m_begin = other.m_begin;
    m_end = other.m_end;
    other.Forget();
    delete[] old;
  }

  T* m_begin = nullptr;
  T* m_end = nullptr;
};

// An array of count default-initialised (for scalar types: uninitialised) elements. A count
// whose byte size cannot be represented is refused before anything is allocated.
template <typename T>
SizedAutoArray<T> CreateArray(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
  return SizedAutoArray<T>(new T[count], count);
}

// The owning member: deletes its object when destroyed. It is not copied; it moves.
template <typename T>
class PointerTo {
 public:
  PointerTo() noexcept = default;
  PointerTo(T* p) noexcept : m_p(p) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  PointerTo(AutoPtr<U>&& p) noexcept : m_p(p.release()) {}
  PointerTo(PointerTo&& other) noexcept : m_p(other.release()) {}
  PointerTo(PointerTo const&) = delete;
  PointerTo& operator=(PointerTo const&) = delete;
  PointerTo& operator=(PointerTo&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~PointerTo() { delete m_p; }

  T* get() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  T* release() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  void reset(T* p = nullptr) noexcept {
    if (p != m_p) {
      T* old = m_p;
      m_p = p;
      delete old;
    }
  }

 private:
  T* m_p = nullptr;
};
