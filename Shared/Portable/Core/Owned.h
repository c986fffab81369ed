#pragma once
// Owned: a handle of the operating system or of a library together with the disposer that
// releases it. The disposer is called with every handle the owner lets go of, empty ones
// included, and itself knows which values mean that there is nothing to release (a descriptor
// of -1, a null pointer): the rule lives in one place per kind of handle.
//
// The disposers of the library handles are declared with the code that uses them.

#include <utility>

struct addrinfo;

template <typename T, typename D>
class Owned {
 public:
  using Handle = T;

  Owned() noexcept(noexcept(D())) : m_handle(T()) {}
  explicit Owned(T handle, D disposer = D()) noexcept : m_handle(handle), m_disposer(std::move(disposer)) {}
  Owned(Owned&& other) noexcept : m_handle(other.Release()), m_disposer(std::move(other.m_disposer)) {}
  Owned(Owned const&) = delete;
  Owned& operator=(Owned const&) = delete;
  Owned& operator=(Owned&& other) noexcept {
    if (&other != this) {
      Dispose();
      m_handle = other.Release();
      m_disposer = std::move(other.m_disposer);
    }
    return *this;
  }
  ~Owned() { Dispose(); }

  T Get() const noexcept { return m_handle; }
  bool IsEmpty() const noexcept { return m_handle == T(); }

  // Gives the handle up without releasing it; the owner is left with the zero value.
  T Release() noexcept { return std::exchange(m_handle, T()); }
  // Releases the held handle, then holds the new one.
  void Reset(T handle = T()) noexcept {
    Dispose();
    m_handle = handle;
  }
  // Releases the held handle and gives the place for a call that returns a handle through a
  // pointer (getaddrinfo, for example).
  T* Receive() noexcept {
    Dispose();
    return &m_handle;
  }

 private:
  void Dispose() noexcept {
    m_disposer(m_handle);
    m_handle = T();
  }

  T m_handle;
  [[no_unique_address]] D m_disposer;
};

// Closes a descriptor. -1 is the failure value of open; 0 is the zero value of an empty owner
// and must never close the standard input by accident.
struct DisposeFDByClose {
  void operator()(int fd) const noexcept;
};

// Frees an address list of getaddrinfo.
struct DisposeAddrInfoByFree {
  void operator()(addrinfo* list) const noexcept;
};

// Frees a null-terminated vector of malloc-made strings: every string, then the vector.
struct DisposeArgvByFree {
  void operator()(char** argv) const noexcept;
};
