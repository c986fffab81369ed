#pragma once
// Reading a whole file into memory through a descriptor the caller opened.

#include <cstddef>
#include <vector>

// Reads to the end in pieces of 4096 bytes. False, with errno set, when a read fails or the
// file holds more than `limit` bytes (EFBIG).
bool ReadAllBytes(int descriptor, std::size_t limit, std::vector<unsigned char>& bytes);
