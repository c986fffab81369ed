#include "Crypto/Base/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <limits>

void RandomBytes(unsigned char* buffer, std::int32_t count) {
  if (RAND_bytes(buffer, count) != 1) throw RAND_bytesFailed();
}

std::vector<unsigned char> SecureRandomBytes(std::uint64_t count) {
  std::vector<unsigned char> bytes(count);
  // The generator takes a signed 32-bit count: a larger request is filled in pieces, never cut.
  constexpr std::uint64_t kLargestPiece = std::uint64_t(std::numeric_limits<std::int32_t>::max());
  std::uint64_t done = 0;
  do {
    std::uint64_t const piece = std::min(count - done, kLargestPiece);
    RandomBytes(bytes.data() + done, static_cast<std::int32_t>(piece));
    done += piece;
  } while (done < count);
  return bytes;
}

namespace {

// Random bytes read as an unsigned number in host byte order.
template <typename T>
T RandomValue() {
  unsigned char bytes[sizeof(T)];
  RandomBytes(bytes, sizeof bytes);
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

std::uint32_t SecureRandom32() { return RandomValue<std::uint32_t>(); }

std::uint32_t SecureRandom32(std::uint32_t n) {
  double const fraction = double(SecureRandom32()) * (1.0 / 4294967296.0);
  return static_cast<std::uint32_t>(double(n) * fraction);
}

std::uint64_t SecureRandom64() { return RandomValue<std::uint64_t>(); }

std::uint64_t SecureRandom64(std::uint64_t n) {
  // Every 64-bit value is in range: n + 1 would wrap to 0 and the bucket below divide by zero.
  if (n == std::numeric_limits<std::uint64_t>::max()) return SecureRandom64();
  std::uint64_t const bucket = std::numeric_limits<std::uint64_t>::max() / (n + 1);
  for (;;) {
    std::uint64_t const drawn = SecureRandom64() / bucket;
    if (drawn < n + 1) return drawn;
  }
}
