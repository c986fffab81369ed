// The kernel's socket tables as text and the descriptor links that name sockets, both read from
// a root another party may have filled. The first byte picks the table's kind. Every socket read
// has the address kind of its table, and a link's inode prints back as the link it came from.

#include <string>

#include "Inspectors/Mac/Network/SocketEnumeration.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  std::string_view const text = input.RestText();
  bool const ipv6 = (choice & 1u) != 0;
  IPProtocolType const protocol = (choice & 2u) != 0 ? kProtocolUDP : kProtocolTCP;
  MacintoshPlatform::SocketTable table;
  MacintoshPlatform::AddTableText(text, ipv6, protocol, table);
  for (auto const& [inode, socket] : table) {
    fuzz::Check(inode != 0, "a socket without an inode was kept");
    fuzz::Check(socket.local.address.IsIPv6() == ipv6 && socket.remote.address.IsIPv6() == ipv6,
                "an address has the kind of the other table");
    fuzz::Check(socket.protocol == protocol, "a socket has the protocol of the other table");
  }
  std::uint64_t const inode = MacintoshPlatform::SocketInodeOfLink(text);
  if (inode != 0)
    fuzz::Check(text == "socket:[" + std::to_string(inode) + "]" || text.substr(8, 1) == "0",
                "a link's inode does not print back as the link (leading zeros aside)");
  return 0;
}
