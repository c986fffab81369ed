#pragma once
// The order in which name resolution tries the two IP families. It lives beside the address
// values because the loopback address a caller should use depends on it, and name resolution
// builds on the addresses, not the other way round.

#include <cstdint>

enum ResolveHostAddressesOrderingMode : std::int32_t {
  IPV4ThenIPV6 = 0,
  IPV6ThenIPV4 = 1,
  OnlyIPV6 = 2,
  OnlyIPV4 = 3,
};
