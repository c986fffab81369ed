#pragma once
// The sole owner of one POSIX file descriptor (-1 when it holds none); destruction closes it.
// Passing a descriptor on hands the number over and leaves -1 behind.

#include <utility>

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  FileDescriptor(FileDescriptor const&) = delete;
  FileDescriptor& operator=(FileDescriptor const&) = delete;
  ~FileDescriptor() { Reset(); }

  int Get() const { return m_fd; }
  bool IsOpen() const { return m_fd != -1; }
  // Gives up ownership without closing.
  int Release() { return std::exchange(m_fd, -1); }
  // Closes what it holds and takes `fd`.
  void Reset(int fd = -1);
  void Swap(FileDescriptor& other) noexcept { std::swap(m_fd, other.m_fd); }

 private:
  int m_fd = -1;
};
