#include "Processes/FileDescriptors/FileDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The open descriptors as the kernel lists them, read with getdents64 into a buffer on the
// stack: opendir would allocate, which a forked child of a threaded process must not.
// Returns false when the listing cannot be had (no /proc), so the caller falls back to a loop.
bool MarkListedDescriptors(unsigned int low, unsigned int last) {
  int const dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir == -1) return false;
  alignas(8) char buffer[4096];
  for (;;) {
    long const got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(dir);
      return false;
    }
    if (got == 0) break;
    for (long offset = 0; offset < got;) {
      auto const* entry = reinterpret_cast<struct dirent64 const*>(buffer + offset);
      offset += entry->d_reclen;
      char const* name = entry->d_name;
      if (!IsDecimalDigit(*name)) continue;
      unsigned long number = 0;
      for (; IsDecimalDigit(*name) && number <= UINT_MAX; ++name)
        number = number * 10 + unsigned(*name - '0');
      if (*name != '\0' || number < low || number > last || int(number) == dir) continue;
      fcntl(int(number), F_SETFD, FD_CLOEXEC);
    }
  }
  close(dir);
  return true;
}

}  // namespace

int HighestFileDescriptor() { return getdtablesize(); }

void CloseFileDescriptors(int low, int high, int const* /*keep*/, unsigned long /*keepCount*/) {
  if (low < 0) low = 0;
  if (high <= low) return;
  // The table can be as large as a million entries; one call marks the whole range, where a
  // loop of fcntl calls over every number would cost a million system calls per child.
  unsigned int const last = high >= HighestFileDescriptor() ? ~0U : unsigned(high - 1);
  if (syscall(SYS_close_range, unsigned(low), last, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (MarkListedDescriptors(unsigned(low), last)) return;
  for (int fd = high - 1; fd >= low; --fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}
