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

namespace zln_detail {

struct DeleteObject {
  template <typename T>
  static void Free(T* p) noexcept {
    delete p;
  }
};

// Array deletion destroys the elements from the last to the first.
struct DeleteArray {
  template <typename T>
  static void Free(T* p) noexcept {
    delete[] p;
  }
};

// What every owner of a single pointer does; Deletion says how the object is freed. The owners
// differ only in how they may be copied and reached, so that stays with each of them.
template <typename T, typename Deletion>
class SoleOwner {
 public:
  SoleOwner(SoleOwner const&) = delete;
  SoleOwner& operator=(SoleOwner const&) = delete;

  T* get() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  // Gives the object up without freeing it.
  T* release() noexcept { return std::exchange(m_p, nullptr); }
  // Holding the same pointer again must not free it: callers re-set what they already hold.
  // The new pointer is held before the old object goes, so that what its destructor runs finds
  // the owner in its new state.
  void reset(T* p = nullptr) noexcept {
    if (p != m_p) Deletion::Free(std::exchange(m_p, p));
  }

 protected:
  SoleOwner() noexcept = default;
  explicit SoleOwner(T* p) noexcept : m_p(p) {}
  ~SoleOwner() { Deletion::Free(m_p); }

  void SwapWith(SoleOwner& other) noexcept { std::swap(m_p, other.m_p); }

 private:
  T* m_p = nullptr;
};

}  // namespace zln_detail

template <typename T>
class AutoPtr : public zln_detail::SoleOwner<T, zln_detail::DeleteObject> {
  using Owner = zln_detail::SoleOwner<T, zln_detail::DeleteObject>;

 public:
  using element_type = T;

  AutoPtr() noexcept = default;
  explicit AutoPtr(T* p) noexcept : Owner(p) {}
  AutoPtr(std::nullptr_t) noexcept {}
  AutoPtr(AutoPtr& other) noexcept : Owner(other.release()) {}
  AutoPtr(AutoPtr&& other) noexcept : Owner(other.release()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr(AutoPtr<U>& other) noexcept : Owner(other.release()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr(AutoPtr<U>&& other) noexcept : Owner(other.release()) {}

  AutoPtr& operator=(AutoPtr& other) noexcept { return Take(other); }
  AutoPtr& operator=(AutoPtr&& other) noexcept { return Take(other); }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr& operator=(AutoPtr<U>& other) noexcept {
    return Take(other);
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AutoPtr& operator=(AutoPtr<U>&& other) noexcept {
    return Take(other);
  }
  AutoPtr& operator=(std::nullptr_t) noexcept {
    this->reset();
    return *this;
  }

  T& operator*() const noexcept { return *this->get(); }
  T* operator->() const noexcept { return this->get(); }

  void swap(AutoPtr& other) noexcept { this->SwapWith(other); }

 private:
  template <typename U>
  AutoPtr& Take(AutoPtr<U>& other) noexcept {
    this->reset(other.release());
    return *this;
  }
};

template <typename T>
class AutoArray : public zln_detail::SoleOwner<T, zln_detail::DeleteArray> {
  using Owner = zln_detail::SoleOwner<T, zln_detail::DeleteArray>;

 public:
  using element_type = T;

  AutoArray() noexcept = default;
  explicit AutoArray(T* p) noexcept : Owner(p) {}
  AutoArray(std::nullptr_t) noexcept {}
  AutoArray(AutoArray& other) noexcept : Owner(other.release()) {}
  AutoArray(AutoArray&& other) noexcept : Owner(other.release()) {}

  AutoArray& operator=(AutoArray& other) noexcept {
    this->reset(other.release());
    return *this;
  }
  AutoArray& operator=(AutoArray&& other) noexcept { return *this = other; }

  T& operator[](std::size_t i) const noexcept { return this->get()[i]; }

  void swap(AutoArray& other) noexcept { this->SwapWith(other); }
};

// An AutoArray that also keeps where the array ends.
template <typename T>
class SizedAutoArray {
 public:
  using value_type = T;

  SizedAutoArray() noexcept = default;
  // Takes an array of count elements made by array allocation.
  SizedAutoArray(T* p, std::size_t count) noexcept : m_array(p), m_end(p + count) {}
  SizedAutoArray(SizedAutoArray& other) noexcept
      : m_array(other.m_array), m_end(std::exchange(other.m_end, nullptr)) {}
  SizedAutoArray(SizedAutoArray&& other) noexcept : SizedAutoArray(other) {}

  // Taking over through a temporary owner frees the old array only once this one holds the new
  // one, and leaves an assignment to itself unchanged.
  SizedAutoArray& operator=(SizedAutoArray& other) noexcept {
    SizedAutoArray taken(other);
    swap(taken);
    return *this;
  }
  SizedAutoArray& operator=(SizedAutoArray&& other) noexcept { return *this = other; }

  T* begin() const noexcept { return m_array.get(); }
  T* end() const noexcept { return m_end; }
  T* get() const noexcept { return m_array.get(); }
  std::size_t size() const noexcept { return std::size_t(m_end - begin()); }
  bool empty() const noexcept { return begin() == m_end; }
  T& operator[](std::size_t i) const noexcept { return m_array[i]; }

  // Gives the array up without freeing it; the caller takes it with its size.
  T* release() noexcept {
    m_end = nullptr;
    return m_array.release();
  }
  void reset() noexcept {
    m_end = nullptr;
    m_array.reset();
  }
  void swap(SizedAutoArray& other) noexcept {
    m_array.swap(other.m_array);
    std::swap(m_end, other.m_end);
  }

 private:
  AutoArray<T> m_array;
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
class PointerTo : public zln_detail::SoleOwner<T, zln_detail::DeleteObject> {
  using Owner = zln_detail::SoleOwner<T, zln_detail::DeleteObject>;

 public:
  PointerTo() noexcept = default;
  PointerTo(T* p) noexcept : Owner(p) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  PointerTo(AutoPtr<U>&& p) noexcept : Owner(p.release()) {}
  PointerTo(PointerTo&& other) noexcept : Owner(other.release()) {}
  PointerTo(PointerTo const&) = delete;
  PointerTo& operator=(PointerTo const&) = delete;
  PointerTo& operator=(PointerTo&& other) noexcept {
    this->reset(other.release());
    return *this;
  }

  T& operator*() const noexcept { return *this->get(); }
  T* operator->() const noexcept { return this->get(); }
};
