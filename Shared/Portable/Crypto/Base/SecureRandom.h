#pragma once
// Random numbers that matter come from OpenSSL's cryptographically secure generator. A
// generator failure throws RAND_bytesFailed; no partial result is returned.

#include <cstdint>
#include <vector>

#include "Crypto/Base/OpenSSLError.h"

// Fills count bytes of the buffer.
void RandomBytes(unsigned char* buffer, std::int32_t count);

// Exactly count random bytes (empty for 0), however many.
std::vector<unsigned char> SecureRandomBytes(std::uint64_t count);

std::uint32_t SecureRandom32();
// A number in [0, n), scaled from 32 random bits in double precision (0 for n of 0 or 1).
std::uint32_t SecureRandom32(std::uint32_t n);

std::uint64_t SecureRandom64();
// A uniformly distributed number in [0, n], n included, without modulo bias; for the largest
// 64-bit value, any 64-bit number.
std::uint64_t SecureRandom64(std::uint64_t n);
