#pragma once
// An owning pointer whose copy deep-copies the pointee, so a value that holds one copies like a
// value.

#include <memory>

template <typename T>
class DuplicatingPtr {
 public:
  DuplicatingPtr() = default;
  explicit DuplicatingPtr(T* owned) : m_value(owned) {}
  DuplicatingPtr(DuplicatingPtr const& other) : m_value(other.m_value ? new T(*other.m_value) : nullptr) {}
  DuplicatingPtr(DuplicatingPtr&& other) noexcept = default;
  // The copy is made before the old pointee goes, so a failed copy changes nothing.
  DuplicatingPtr& operator=(DuplicatingPtr const& other) {
    if (this != &other) m_value.reset(other.m_value ? new T(*other.m_value) : nullptr);
    return *this;
  }
  DuplicatingPtr& operator=(DuplicatingPtr&& other) noexcept = default;

  // Destroys the pointee and leaves the pointer empty.
  void Reset() { m_value.reset(); }

  T* Get() const { return m_value.get(); }
  T& operator*() const { return *m_value; }
  T* operator->() const { return m_value.get(); }
  explicit operator bool() const { return m_value != nullptr; }

 private:
  std::unique_ptr<T> m_value;
};
