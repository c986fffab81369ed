#include "Crypto/Base/SecureRandom.h"

#include <openssl/rand.h>

#include <cstring>
#include <limits>

#include "Core/Overflow.h"

void RandomBytes(unsigned char* buffer, std::int32_t count) {
  if (RAND_bytes(buffer, count) != 1) throw RAND_bytesFailed();
}

std::vector<unsigned char> SecureRandomBytes(std::uint64_t count) {
  // The generator takes a signed 32-bit count; a larger request must not be cut silently.
  if (count > std::uint64_t(std::numeric_limits<std::int32_t>::max())) throw RequiredValueWouldOverflow();
  std::vector<unsigned char> bytes(count);
  RandomBytes(bytes.data(), static_cast<std::int32_t>(count));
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
  std::uint64_t const bucket = std::numeric_limits<std::uint64_t>::max() / (n + 1);
  for (;;) {
    std::uint64_t const drawn = SecureRandom64() / bucket;
    if (drawn < n + 1) return drawn;
  }
}
