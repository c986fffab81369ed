#include "Processes/FileDescriptor.h"

#include <unistd.h>

void FileDescriptor::Reset(int fd) {
  // close is not repeated on EINTR: on Linux the descriptor is released whatever close answers,
  // and a second close could hit a number another thread has just been given.
  if (m_fd != -1) ::close(m_fd);
  m_fd = fd;
}
