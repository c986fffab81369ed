#include "Core/Owned.h"

#include <netdb.h>
#include <unistd.h>

#include <cstdlib>

void DisposeFDByClose::operator()(int fd) const noexcept {
  if (fd != -1 && fd != 0) close(fd);
}

void DisposeAddrInfoByFree::operator()(addrinfo* list) const noexcept {
  if (list != nullptr) freeaddrinfo(list);
}

void DisposeArgvByFree::operator()(char** argv) const noexcept {
  if (argv == nullptr) return;
  for (char** p = argv; *p != nullptr; ++p) std::free(*p);
  std::free(argv);
}
