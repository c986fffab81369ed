#include "Platform/Sessions/HostName.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool GetDnsDomainName(char** name, void* (*allocate)(std::size_t)) {
  if (name == nullptr || allocate == nullptr) return false;
  char host[1024];
  if (gethostname(host, sizeof host) != 0) return false;
  host[sizeof host - 1] = 0;

  // getaddrinfo rather than gethostbyname: it is safe on any thread and knows both families.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool done = false;
  if (found->ai_canonname != nullptr) {
    std::size_t const length = std::strlen(found->ai_canonname);
    auto* const copy = static_cast<char*>(allocate(length + 1));
    if (copy != nullptr) {
      std::memcpy(copy, found->ai_canonname, length + 1);
      *name = copy;
      done = true;
    }
  }
  freeaddrinfo(found);
  return done;
}
