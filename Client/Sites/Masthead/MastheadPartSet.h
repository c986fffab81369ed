#pragma once
// Where the parts of a masthead's related body lie in the masthead file: for each part the
// byte range of its body, packed as the start offset in the low 32 bits and the end offset in
// the high 32 bits; zero when the part is absent.

#include <cstdint>

#include "Core/Range.h"

struct MastheadPartSet {
  std::uint64_t icon = 0;
  std::uint64_t description = 0;
  std::uint64_t operatorList = 0;
  std::uint64_t encryptionCertificate = 0;

  static constexpr std::uint64_t Pack(std::uint32_t start, std::uint32_t end) {
    return std::uint64_t(start) | (std::uint64_t(end) << 32);
  }
  static constexpr std::uint32_t Start(std::uint64_t part) { return std::uint32_t(part); }
  static constexpr std::uint32_t End(std::uint64_t part) { return std::uint32_t(part >> 32); }
  // Empty (start not below end) for an absent part.
  static constexpr Range<unsigned long long> Bytes(std::uint64_t part) {
    return Range<unsigned long long>(Start(part), End(part));
  }

  void Clear() { *this = MastheadPartSet(); }
};
