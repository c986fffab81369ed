#pragma once
// Immortal: a process-wide object that is made on first use and never destroyed. Static
// registration objects unregister from their destructors at exit, in an order nobody controls;
// the lists they unregister from must still be there when the last of them goes.

#include <new>
#include <utility>

template <typename T>
class Immortal {
 public:
  template <typename... A>
  explicit Immortal(A&&... arguments) {
    ::new (static_cast<void*>(m_storage)) T(std::forward<A>(arguments)...);
  }
  // The object is left in place on purpose.
  ~Immortal() = default;
  Immortal(Immortal const&) = delete;
  Immortal& operator=(Immortal const&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
  T* operator->() { return &Get(); }
  T& operator*() { return Get(); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};
