// The kernel's link and address dumps as rtnetlink replies, read for the network's reachability.
// The first byte picks the reader. A reply never yields more entries than messages it could hold,
// nor more than the bound; every interface kept has an index, and the rule over what was read
// holds without a default route never.

#include <linux/netlink.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "Inspectors/Mac/Network/NetworkReachability.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size == 0 || fuzz::OverCap(size, 64 * 1024)) return 0;
  std::string_view const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);
  std::size_t const messages = bytes.size() / sizeof(nlmsghdr);
  std::vector<NetlinkLink> links;
  std::vector<NetlinkAddress> addresses;
  bool done = false;
  if (data[0] % 2 == 0) {
    (void)ParseLinkDump(bytes, links, done);
    fuzz::Check(links.size() <= messages && links.size() <= kMaxNetlinkLinks, "more interfaces than messages");
    for (NetlinkLink const& link : links) fuzz::Check(link.index != 0, "an interface without an index");
    // Every interface on the addresses' side too, so that the rule looks at each.
    for (NetlinkLink const& link : links) addresses.push_back({link.index, (link.flags & 1) != 0, {10, 0, 0, 1}});
  } else {
    (void)ParseAddressDump(bytes, addresses, done);
    fuzz::Check(addresses.size() <= messages && addresses.size() <= kMaxNetlinkAddresses, "more addresses than messages");
    for (NetlinkAddress const& address : addresses) links.push_back({address.index, data[0] & 0x7Fu});
  }
  fuzz::Check(!IsNetworkReachable({}, links, addresses), "reachable without a default route");
  KernelRoute route;
  route.prefixLength = 0;
  (void)IsNetworkReachable({route}, links, addresses);
  return 0;
}
