/*
 * Builds the list of sockets in two steps. First a table keyed by inode is filled, either from the
 * kernel's netlink dump or by parsing the text tables. Then ListSockets walks the numeric process
 * folders, reads each descriptor link and looks its inode up in that table. SocketIterator takes
 * one such list at Start and hands it out item by item. Two replaceable function pointers,
 * g_userId and g_read, are shared by the whole process and decide who may run the walk and how
 * bytes are read.
 */
#include "Inspectors/Mac/Network/SocketEnumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "Files/SystemRoot.h"

namespace {

// This is the real user id, not the effective one, so a set-user-id program started by an ordinary
// user is still refused.
uid_t RealUserId() { return ::getuid(); }

// Called without a null check: SetUserIdSource turns null into RealUserId, so the pointer can
// always be called.
std::atomic<MacintoshPlatform::UserIdSource> g_userId{&RealUserId};

// Leaves errno as read set it, because both reading loops look for EINTR after a negative result.
ssize_t SystemRead(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

// Both the table files and the netlink replies are read through this pointer, so a replacement
// must handle either kind of descriptor.
std::atomic<MacintoshPlatform::ReadFunction> g_read{&SystemRead};

// Whitespace-separated fields of a line, at most Count of them.
template <std::size_t Count>
std::size_t SplitFields(std::string_view line, std::array<std::string_view, Count>& fields) {
  // A result below Count means the line was short, and fields past Count are ignored.
  // ParseTableLine relies on this, since table lines carry more columns than it needs.
  std::size_t count = 0;
  std::size_t position = 0;
  while (count < Count) {
    position = line.find_first_not_of(" \t", position);
    if (position == std::string_view::npos) break;
    // The last field has no separator after it, so the search gives npos and the minimum turns
    // that into the line's end. The next search from there finds nothing and ends the loop.
    std::size_t const end = std::min(line.find_first_of(" \t", position), line.size());
    fields[count++] = line.substr(position, end - position);
    position = end;
  }
  return count;
}

// The whole text must be hexadecimal digits: a trailing character, or a number too large for T,
// gives false instead of a partial value.
template <typename T>
bool ParseHex(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:0FA0": the address as words in this machine's order, then the port.
bool ParseEndpoint(std::string_view text, bool ipv6, IPPortAddress& endpoint) {
  std::size_t const colon = text.find(':');
  std::size_t const hexLength = ipv6 ? 32 : 8;
  // Without a colon the search gives npos, which already fails the first test, so the subtraction
  // after it cannot wrap.
  if (colon != hexLength || text.size() - colon - 1 != 4) return false;
  if (!ParseHex(text.substr(colon + 1), endpoint.port)) return false;
  IPAddressUnified::Bytes bytes{};
  // Each group of 8 digits is one 32-bit word printed as a number, so copying its memory restores
  // the address bytes. On a little-endian machine "0100007F" becomes 0x0100007F, stored as 7F 00
  // 00 01, which is 127.0.0.1. IPv6 repeats this for four words.
  for (std::size_t word = 0; word < hexLength / 8; ++word) {
    std::uint32_t value = 0;
    if (!ParseHex(text.substr(word * 8, 8), value)) return false;
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  endpoint.address = ipv6 ? IPAddressUnified::IPv6(bytes)
                          : IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
  return true;
}

// Uses columns 1 (local), 2 (remote), 3 (state) and 9 (inode), counted from 0. On false, the
// socket and inode may be partly filled and must be discarded, as both callers do.
bool ParseTableLine(std::string_view line, bool ipv6, IPProtocolType protocol, std::uint64_t& inode,
                    MacintoshPlatform::TableSocket& socket) {
  std::array<std::string_view, 10> fields;
  if (SplitFields(line, fields) < fields.size()) return false;
  socket.protocol = protocol;
  if (!ParseEndpoint(fields[1], ipv6, socket.local) || !ParseEndpoint(fields[2], ipv6, socket.remote)) return false;
  if (!ParseHex(fields[3], socket.kernelState)) return false;
  // The inode is decimal, unlike the hexadecimal state and ports, so ParseHex would misread it.
  auto const [end, error] = std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), inode);
  return error == std::errc() && end == fields[9].data() + fields[9].size();
}

// Calls take(line) for every line of the file up to its bound; longer lines are dropped whole.
template <typename Take>
void SocketEnumerationForEachLine(std::string const& path, Take take) {
  // O_NOFOLLOW concerns only the last part of the path, so /proc/net being a link itself does no
  // harm.
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A missing table, such as tcp6 on a kernel without IPv6, simply yields no lines.
  if (fd < 0) return;
  std::string line;
  bool overlong = false;
  std::array<char, 65536> buffer;
  for (;;) {
    ssize_t const got = g_read.load()(fd, buffer.data(), buffer.size());
    // A signal may interrupt the read before any data arrives; without the retry the rest of the
    // table would be lost.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      std::size_t const newline = chunk.find('\n');
      std::string_view const piece = chunk.substr(0, newline);
      if (!overlong) {
        // The bound is tested before appending, so the held text stays within 512 bytes. With 500
        // bytes held and a piece of 20, the line is dropped and its remaining pieces are skipped
        // up to the next newline.
        if (line.size() + piece.size() > MacintoshPlatform::kLongestTableLine) {
          overlong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      // The line goes on in the next read, so what is held so far must be kept.
      if (newline == std::string_view::npos) break;
      if (!overlong) take(std::string_view(line));
      line.clear();
      overlong = false;
      chunk.remove_prefix(newline + 1);
    }
  }
  // Handles a last line that does not end in a newline.
  if (!overlong && !line.empty()) take(std::string_view(line));
  ::close(fd);
}

// The header flag lives outside the lambda so that it lasts from line to line. If an inode is
// already in the table, emplace keeps the earlier entry.
void AddTableFile(char const* absolutePath, bool ipv6, IPProtocolType protocol, MacintoshPlatform::SocketTable& table) {
  bool header = true;
  SocketEnumerationForEachLine(SystemRoot::ResolveMachine(absolutePath), [&](std::string_view line) {
    if (header) {
      header = false;
      return;
    }
    std::uint64_t inode = 0;
    MacintoshPlatform::TableSocket socket;
    if (ParseTableLine(line, ipv6, protocol, inode, socket) && inode != 0) table.emplace(inode, socket);
  });
}

// Numeric entries of a folder, ascending; nothing when it cannot be read (it may have gone).
std::vector<std::uint64_t> NumericEntries(std::string const& folder) {
  // Names that are not entirely digits, such as "self" or "..", are passed over. The sort is
  // needed because readdir promises no order, while ListSockets promises ascending ids.
  std::vector<std::uint64_t> numbers;
  std::unique_ptr<DIR, decltype(&::closedir)> const dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return numbers;
  while (dirent const* entry = ::readdir(dir.get())) {
    std::string_view const name(entry->d_name);
    std::uint64_t number = 0;
    auto const [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error == std::errc() && end == name.data() + name.size() && !name.empty()) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// --- The socket-diagnostics dump -------------------------------------------------------------

class NetlinkSocket {
 public:
  // The descriptor stays negative when the socket cannot be opened, which DumpOne checks before
  // use. The timeout applies to each receive, not to the dump as a whole.
  NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (m_fd < 0) return;
    // A kernel that stops answering must not hold the evaluation.
    timeval const timeout{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~NetlinkSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice.
  NetlinkSocket(NetlinkSocket const&) = delete;
  NetlinkSocket& operator=(NetlinkSocket const&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

// The words are already in network order, so they are copied without swapping. An IPv4 address
// occupies the first word alone.
IPAddressUnified DiagAddress(std::uint8_t family, std::uint32_t const (&words)[4]) {
  IPAddressUnified::Bytes bytes{};
  std::memcpy(bytes.data(), words, bytes.size());
  if (family == AF_INET) return IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
  return IPAddressUnified::IPv6(bytes);
}

// Sends one request for a family and protocol, then reads replies until the kernel marks the end.
// Each call opens its own socket, so leftovers of a failed dump cannot mix with the next. On false
// the table may already hold some entries.
bool DumpOne(std::uint8_t family, std::uint8_t protocol, MacintoshPlatform::SocketTable& table) {
  NetlinkSocket const link;
  if (link.Fd() < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = protocol;
  // Every state bit is set, so listening and closing sockets are reported as well as established
  // ones.
  message.request.idiag_states = ~0u;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(link.Fd(), &message, sizeof message, 0, reinterpret_cast<sockaddr const*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message))
    return false;
  IPProtocolType const type = protocol == IPPROTO_TCP ? kProtocolTCP : kProtocolUDP;
  // The buffer is read in place as nlmsghdr, so it needs that type's alignment.
  alignas(nlmsghdr) std::array<char, 32768> buffer;
  for (;;) {
    // A read of a datagram socket is a receive without flags.
    ssize_t const got = g_read.load()(link.Fd(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // A timeout, an error or an empty read means the end mark never came, so the dump is
    // incomplete.
    if (got <= 0) return false;
    int left = static_cast<int>(got);
    // NLMSG_OK checks each message's stated length against the bytes still unread.
    for (auto const* header = reinterpret_cast<nlmsghdr const*>(buffer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // A dump can span many datagrams, and this mark is the only successful way out of the outer
      // loop.
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) return false;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      // NLMSG_OK vouches for the message's stated length only; this makes sure that length covers
      // the structure copied next.
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
      inet_diag_msg diag;
      std::memcpy(&diag, NLMSG_DATA(header), sizeof diag);
      if (diag.idiag_inode == 0 || diag.idiag_family != family) continue;
      MacintoshPlatform::TableSocket socket;
      socket.protocol = type;
      socket.kernelState = diag.idiag_state;
      socket.local.address = DiagAddress(family, diag.id.idiag_src);
      // Ports arrive in network order: the bytes 0F A0 become 4000.
      socket.local.port = ntohs(diag.id.idiag_sport);
      socket.remote.address = DiagAddress(family, diag.id.idiag_dst);
      socket.remote.port = ntohs(diag.id.idiag_dport);
      table.emplace(diag.idiag_inode, socket);
    }
    // Bytes that form no whole message point to a cut or malformed reply, so the dump counts as
    // failed.
    if (left != 0) return false;
  }
}

}  // namespace

char const* inspector_socket::TypeName() { return "socket"; }

inspector_socket::inspector_socket(IPPortAddress const& local, NullOr<IPPortAddress> const& remote,
                                   IPProtocolType protocol, pid_t pid, std::uint32_t state,
                                   NullOr<std::uint64_t> const& roundTripMicroseconds)
    : m_local(local), m_remote(remote), m_protocol(protocol), m_pid(pid), m_state(state), m_rtt(roundTripMicroseconds) {
  // The state compared here is a SocketStateCode, so callers must translate first. The kernel's 10
  // for a listening socket would otherwise be taken for kStateLastAck and keep its zero peer.
  if (protocol != kProtocolTCP || state == kStateClosed || state == kStateListening) m_remote = NullOr<IPPortAddress>();
}

ConstData InsufficientPrivileges::Message() const {
  return "inspector has insufficient privileges"_cd;
}

namespace MacintoshPlatform {

// The array is indexed by the kernel's number, so its order must not change: 1 gives
// kStateEstablished, 10 gives kStateListening. Index 0 is a filler, and 12 or more is out of
// range.
std::uint32_t TranslateState(std::uint32_t kernelState) {
  static constexpr std::array<std::uint32_t, 12> kCodes = {
      kStateUnknown,     kStateEstablished, kStateSynSent,   kStateSynReceived, kStateFinWait1, kStateFinWait2,
      kStateTimeWait,    kStateClosed,      kStateCloseWait, kStateLastAck,     kStateListening, kStateClosing};
  return kernelState < kCodes.size() ? kCodes[kernelState] : kStateUnknown;
}

void AddTableText(std::string_view text, bool ipv6, IPProtocolType protocol, SocketTable& table) {
  bool header = true;
  while (!text.empty()) {
    std::size_t const newline = text.find('\n');
    std::string_view const line = text.substr(0, newline);
    // Without a final newline the rest is removed whole; npos + 1 would wrap to 0 and the loop
    // would never end.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (header) {
      header = false;
      continue;
    }
    if (line.size() > kLongestTableLine) continue;
    std::uint64_t inode = 0;
    TableSocket socket;
    if (ParseTableLine(line, ipv6, protocol, inode, socket) && inode != 0) table.emplace(inode, socket);
  }
}

std::uint64_t SocketInodeOfLink(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  // The length test also rejects "socket:[]", so at least one character remains between the
  // brackets. For "socket:[4021]" the part cut out is the 4 characters from position 8.
  if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix || link.back() != ']') return 0;
  std::string_view const digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  std::uint64_t inode = 0;
  auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
  return error == std::errc() && end == digits.data() + digits.size() ? inode : 0;
}

SocketTable ReadTextTables() {
  SocketTable table;
  AddTableFile("/proc/net/tcp", false, kProtocolTCP, table);
  AddTableFile("/proc/net/tcp6", true, kProtocolTCP, table);
  AddTableFile("/proc/net/udp", false, kProtocolUDP, table);
  AddTableFile("/proc/net/udp6", true, kProtocolUDP, table);
  return table;
}

// Stops at the first dump that fails, leaving the table with whatever came before, so a caller
// must discard it on false.
bool ReadDiagnosticTables(SocketTable& table) {
  return DumpOne(AF_INET, IPPROTO_TCP, table) && DumpOne(AF_INET6, IPPROTO_TCP, table) &&
         DumpOne(AF_INET, IPPROTO_UDP, table) && DumpOne(AF_INET6, IPPROTO_UDP, table);
}

UserIdSource SetUserIdSource(UserIdSource source) { return g_userId.exchange(source ? source : &RealUserId); }

ReadFunction SetReadFunction(ReadFunction read) { return g_read.exchange(read ? read : &SystemRead); }

// The tables are read before the descriptors, so a socket opened in between has no entry and is
// left out, and one closed in between is no longer found in any folder.
std::vector<inspector_socket> ListSockets() {
  if (g_userId.load()() != 0) throw InsufficientPrivileges();
  SocketTable table;
  std::string const proc = SystemRoot::ResolveMachine("/proc");
  // The dump answers for the kernel this process runs on: only when the root's process folder is
  // that kernel's own. A fixture root has text tables alone.
  struct stat ours {}, kernels {};
  // Equal device and inode numbers mean both paths lead to the same folder, however the root is
  // spelled.
  bool const kernelsOwn = ::stat(proc.c_str(), &ours) == 0 && ::stat("/proc", &kernels) == 0 &&
                          ours.st_dev == kernels.st_dev && ours.st_ino == kernels.st_ino;
  // The assignment replaces the table, which also clears entries left by a dump that failed
  // halfway.
  if (!kernelsOwn || !ReadDiagnosticTables(table)) table = ReadTextTables();
  std::vector<inspector_socket> sockets;
  for (std::uint64_t const pid : NumericEntries(proc)) {
    // Larger numbers would not survive the cast to pid_t below.
    if (pid > static_cast<std::uint64_t>(INT32_MAX)) continue;
    std::string const folder = proc + "/" + std::to_string(pid) + "/fd/";
    for (std::uint64_t const descriptor : NumericEntries(folder)) {
      // The link is read, never followed: its target is the kernel's name for the socket.
      std::array<char, 64> link;
      std::string const path = folder + std::to_string(descriptor);
      ssize_t const length = ::readlink(path.c_str(), link.data(), link.size());
      // readlink adds no terminator and cuts long targets silently, so a result that fills the
      // buffer may be incomplete. A socket link with a 20-digit inode needs only 29 characters.
      if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) continue;
      std::uint64_t const inode = SocketInodeOfLink(std::string_view(link.data(), static_cast<std::size_t>(length)));
      if (inode == 0) continue;
      auto const found = table.find(inode);
      // Sockets of other families, such as Unix-domain ones, have links of the same form but no
      // entry here.
      if (found == table.end()) continue;
      TableSocket const& socket = found->second;
      bool const tcp = socket.protocol == kProtocolTCP;
      NullOr<IPPortAddress> remote;
      if (tcp) remote = NullOr<IPPortAddress>(socket.remote);
      sockets.emplace_back(socket.local, remote, socket.protocol, static_cast<pid_t>(pid),
                           tcp ? TranslateState(socket.kernelState) : std::uint32_t{kStateUdp}, NullOr<std::uint64_t>());
    }
  }
  return sockets;
}

// If ListSockets throws, the list and position keep their former values, because the assignment is
// never reached.
void SocketIterator::Start() {
  m_sockets = ListSockets();
  m_position = 0;
}

// Before Start the list is empty, so this throws just as it does past the end.
inspector_socket SocketIterator::Next() {
  if (Finished()) throw NoSuchObject();
  return m_sockets[m_position++];
}

}  // namespace MacintoshPlatform
