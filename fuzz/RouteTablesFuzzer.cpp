// The kernel's route tables as text (/proc/net/route, /proc/net/ipv6_route) and as rtnetlink
// replies. The first byte picks the reader. Every route kept has a prefix within its family and
// becomes a listed route; a reply never yields more routes than messages it could hold.

#include <linux/netlink.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "Inspectors/Mac/Network/RoutingTable.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size == 0 || fuzz::OverCap(size, 64 * 1024)) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  std::vector<KernelRoute> routes;
  switch (data[0] % 3) {
    case 0: routes = ParseProcNetRoute(text); break;
    case 1: routes = ParseProcNetIPv6Route(text); break;
    default: {
      bool done = false;
      (void)ParseRouteDump(text, routes, done);
      fuzz::Check(routes.size() <= text.size() / sizeof(nlmsghdr), "more routes than messages");
    }
  }
  for (KernelRoute const& route : routes)
    fuzz::Check(route.prefixLength <= (route.ipv6 ? 128u : 32u), "a prefix longer than its family");
  MacRoutingTable table;
  table.InitFromEntries(routes, data[0] & 0x80, 1'700'000'000);
  fuzz::Check(table.RouteCount(kAllRoutesIndex) ==
                  table.RouteCount(kIPv4RoutesIndex) + table.RouteCount(kIPv6RoutesIndex),
              "a listed route in neither family");
  for (std::uint32_t i = 0; i < table.RouteCount(kAllRoutesIndex); ++i)
    (void)MacRoute::FlagMeanings(table.GetAt(i, kAllRoutesIndex).flags, i % 2);
  return 0;
}
