#pragma once
// The bounds put on an archive from a relay. Whatever the archive claims, extraction reads and
// writes no more than these allow; an archive that needs more is refused as malformed, and the
// gather then fetches the site file by file, so a tight bound costs a slower gather at worst.

#include <cstdint>

struct ArchiveLimits {
  // Records read, those read past included.
  std::uint64_t maxRecords = 1000000;
  // Expanded bytes allowed per compressed byte of the archive file...
  std::uint64_t maxExpansionRatio = 250;
  // ...but never fewer than this, so that small archives of highly compressible files pass.
  std::uint64_t minExpandedBytes = std::uint64_t(64) << 20;

  // The most bytes the expanded stream of an archive file of this length may hold.
  std::uint64_t ExpandedAllowance(std::uint64_t archiveLength) const {
    std::uint64_t const byRatio =
        maxExpansionRatio != 0 && archiveLength > UINT64_MAX / maxExpansionRatio ? UINT64_MAX : archiveLength * maxExpansionRatio;
    return byRatio > minExpandedBytes ? byRatio : minExpandedBytes;
  }
};
