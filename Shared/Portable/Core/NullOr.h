#pragma once
// Optional values and references. NullOr keeps its value in a heap copy (also for small
// types), so a NullOr of any type has the size of one pointer and its value never moves while
// it is held. NullOrRef and NullOrConstRef point at a value somebody else owns.
//
// Each type has a process-wide empty instance, Null(), made on first use under the one-time
// initialisation of a function-local static.

#include <type_traits>
#include <utility>

#include "Core/AutoPtr.h"

template <typename T>
class NullOr {
 public:
  using value_type = T;

  NullOr() = default;
  // A heap copy of the value, or of a T built from it (a view for a string type, for example).
  template <typename U>
  requires(std::is_constructible_v<T, U const&> && !std::is_same_v<std::remove_cvref_t<U>, NullOr>)
      NullOr(U const& value)
      : m_value(new T(value)) {}  // NOLINT: a value is an optional value
  // A T built from the other's value, when it has one.
  template <typename U>
  requires(std::is_constructible_v<T, U const&> &&
           !std::is_same_v<U, T>) explicit NullOr(NullOr<U> const& other)
      : m_value(other.IsNull() ? nullptr : new T(*other)) {}
  NullOr(NullOr const& other) : m_value(other.IsNull() ? nullptr : new T(*other)) {}
  NullOr(NullOr&& other) noexcept : m_value(other.m_value.release()) {}

  // The copy is made before the old value goes, so a failed copy leaves this value as it was.
  NullOr& operator=(NullOr const& other) {
    if (&other != this) {
      AutoPtr<T> copy(other.IsNull() ? nullptr : new T(*other));
      m_value = copy;
    }
    return *this;
  }
  NullOr& operator=(NullOr&& other) noexcept {
    if (&other != this) m_value = other.m_value;
    return *this;
  }

  static NullOr const& Null() {
    static NullOr const empty;
    return empty;
  }

  bool IsNull() const noexcept { return !m_value; }
  // The value; null when there is none.
  T* Get() noexcept { return m_value.get(); }
  T const* Get() const noexcept { return m_value.get(); }
  // Only for a NullOr that holds a value.
  T& operator*() noexcept { return *m_value; }
  T const& operator*() const noexcept { return *m_value; }
  T* operator->() noexcept { return m_value.get(); }
  T const* operator->() const noexcept { return m_value.get(); }

  // Two empty ones are equal; an empty one equals no value.
  friend bool operator==(NullOr const& a, NullOr const& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    return *a == *b;
  }

 private:
  AutoPtr<T> m_value;
};

template <typename T>
class NullOrRef {
 public:
  NullOrRef() noexcept = default;
  NullOrRef(T& value) noexcept : m_p(&value) {}  // NOLINT: a reference is an optional reference

  static NullOrRef const& Null() {
    static NullOrRef const empty;
    return empty;
  }

  bool IsNull() const noexcept { return m_p == nullptr; }
  T* Get() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  T* operator->() const noexcept { return m_p; }

 private:
  T* m_p = nullptr;
};

template <typename T>
class NullOrConstRef {
 public:
  NullOrConstRef() noexcept = default;
  NullOrConstRef(T const& value) noexcept : m_p(&value) {}                  // NOLINT
  NullOrConstRef(NullOrRef<T> const& other) noexcept : m_p(other.Get()) {}  // NOLINT
  // A temporary would be gone before the reference is read.
  NullOrConstRef(T&&) = delete;

  static NullOrConstRef const& Null() {
    static NullOrConstRef const empty;
    return empty;
  }

  bool IsNull() const noexcept { return m_p == nullptr; }
  T const* Get() const noexcept { return m_p; }
  T const& operator*() const noexcept { return *m_p; }
  T const* operator->() const noexcept { return m_p; }

 private:
  T const* m_p = nullptr;
};
