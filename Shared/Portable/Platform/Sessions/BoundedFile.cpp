#include "Platform/Sessions/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
  if (result == 0) content.resize(wanted < 65536 ? wanted : 65536);
  while (result == 0 && filled < wanted) {
    if (filled == content.size())
      content.resize(std::min(std::max<std::size_t>(content.size() * 2, 4096), wanted));
    ssize_t const n = read(fd, content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = errno;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  content.resize(result == 0 ? filled : 0);
  if (result == 0 && content.size() > limit) {
    content.clear();
    result = EFBIG;
  }
  return result;
}
