#include "Platform/Sessions/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Reads into `room` until it is full or the file has ended. Returns 0 or the read's errno value;
// `ended` is set when a read found the end of the file.
int ReadInto(int fd, char* room, std::size_t size, std::size_t& filled, bool& ended) {
  while (filled < size) {
    ssize_t const n = read(fd, room + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) {
      ended = true;
      return 0;
    }
    filled += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int ReadBoundedFile(int folder, char const* name, std::size_t limit, BeyondLimit beyond,
                    std::string& content) {
  content.clear();
  int const fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat status;
  int result = 0;
  if (fstat(fd, &status) != 0)
    result = errno;
  else if (!S_ISREG(status.st_mode))
    result = EINVAL;
  // One byte beyond the limit tells a file that is too large from one that fits exactly.
  std::size_t const wanted = beyond == BeyondLimit::Refuse ? limit + 1 : limit;
  std::size_t filled = 0;
  bool ended = false;
  // Most files read here (those of a process above all, read for every process at every scan)
  // are a few hundred bytes: they are read on the stack first, so that each costs no freshly
  // zero-filled string of the largest size expected. Only a file that fills this buffer goes on
  // into a string grown as it is read.
  char first[4096];
  if (result == 0) result = ReadInto(fd, first, std::min(sizeof first, wanted), filled, ended);
  if (result == 0) content.assign(first, filled);
  while (result == 0 && !ended && filled < wanted) {
    content.resize(std::min(std::max<std::size_t>(content.size() * 2, 65536), wanted));
    result = ReadInto(fd, content.data(), content.size(), filled, ended);
  }
  close(fd);
  content.resize(result == 0 ? filled : 0);
  if (result == 0 && content.size() > limit) {
    content.clear();
    result = EFBIG;
  }
  return result;
}
