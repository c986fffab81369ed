#pragma once
// The machine's fully qualified host name, as name resolution gives it.

#include <cstddef>

// Reads the host name, resolves it with getaddrinfo asking for the canonical name, and hands
// that name with its terminating zero to the caller in a buffer from the caller's allocation
// function. False when an argument is null, the host name cannot be read, the name does not
// resolve, it has no canonical name, or the allocation fails.
bool GetDnsDomainName(char** name, void* (*allocate)(std::size_t));
