#pragma once
// Room for a socket address of either IP family, read through the member that its family names.

#include <netinet/in.h>
#include <sys/socket.h>

union UnifiedSockAddr {
  sockaddr generic;
  sockaddr_in v4;
  sockaddr_in6 v6;
};
