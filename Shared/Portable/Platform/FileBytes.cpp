#include "Platform/FileBytes.h"

#include <unistd.h>

#include <cerrno>

bool ReadAllBytes(int descriptor, std::size_t limit, std::vector<unsigned char>& bytes) {
  unsigned char piece[4096];
  for (;;) {
    ssize_t const count = ::read(descriptor, piece, sizeof piece);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    if (bytes.size() + std::size_t(count) > limit) {
      errno = EFBIG;
      return false;
    }
    bytes.insert(bytes.end(), piece, piece + count);
  }
}
