/*
 * Shares the work of waking a subnet's hosts among several forwarders, using one table of hardware
 * addresses. ProcessWolfPacket enters requested addresses as pending, and ProcessMagicPacket takes
 * the pending mark off when another forwarder is heard waking the same host. BeginSendingStep
 * opens a step when the interval has passed, and MoreWork then gives out one broadcast per call
 * until it returns false; BroadcastWOLMessage puts such a command on the network. Own and heard
 * packets raise the same sentCount, which each step lowers, so the rate limit takes in what the
 * other forwarders send.
 */
#include "Client/Daemon/CommandListener/WOLActivity.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Client/Daemon/CommandListener/ListenerDatagrams.h"
#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Network/Address/UnifiedSockAddr.h"

namespace {

constexpr std::size_t kLoggedTextLimit = 256;

// The zone is the one in force at the time of the call, not looked up for the given instant.
std::string LocalTimeOfDay(Instant when) {
  TimeObject const local(when, NowLocalTime().zone);
  return std::string(ConstData(TimeOfDayToText(local.time)).AsStringView());
}

// Closes the descriptor when the send is done, whatever happened.
struct OwnedSocket {
  int descriptor;
  ~OwnedSocket() {
    if (descriptor != -1) ::close(descriptor);
  }
};

}  // namespace

// Chooses decrement and interval so that their quotient is the rate: 25 a second gives 2 every 80
// ms, and 1 a second gives 1 every second. The lower clamp also keeps a rate of 0 from dividing by
// zero.
void RateLimiter::Set(std::uint32_t packetsPerSecond, Instant now) {
  rate = std::clamp<std::uint32_t>(packetsPerSecond, 1, kMaxWolPacketsPerSecond);
  decrement = rate >= 10 ? rate / 10 : 1;
  interval = TimeInterval(std::int64_t(TimeInterval::kMicrosecondsPerSecond) * decrement / rate);
  lastActivity = now;
  holdBack = false;
  sentCount = 0;
}

void WOLActivityLogger::Log(Instant now, std::string const& text) {
  if (!enabled || !sink) return;
  sink("UDPMessage " + LocalTimeOfDay(now) + ": " + text.substr(0, kLoggedTextLimit));
}

void WOLActivityLogger::Log(Instant now, std::string const& text, MACWOLItem const& item) {
  if (!enabled || !sink) return;
  // Only the text is cut, so the address and the flags added below survive a long one.
  std::string line = text.substr(0, kLoggedTextLimit);
  line += ' ';
  auto const mac = MACAddressToText(item.address);
  line += ConstData(mac).AsStringView();
  if (item.pending) line += ", pending";
  if (item.sent) line += ", sent";
  line += '.';
  sink("UDPMessage " + LocalTimeOfDay(now) + ": " + line);
}

// Opens a socket for one datagram and throws BroadcastWOLError with errno on failure. The
// exception is built before OwnedSocket closes the descriptor, so the close cannot change the
// reported error.
void BroadcastWOLMessage(std::uint16_t port, BroadcastCommand const& command) {
  UnifiedSockAddr target{};
  socklen_t length = 0;
  auto const& bytes = command.broadcastAddress.AddressBytes();
  if (command.broadcastAddress.IsIPv4()) {
    target.v4.sin_family = AF_INET;
    target.v4.sin_port = htons(port);
    // An IPv4 address sits in the last 4 of the 16 address bytes.
    std::memcpy(&target.v4.sin_addr, bytes.data() + 12, 4);
    length = sizeof target.v4;
  } else {
    target.v6.sin6_family = AF_INET6;
    target.v6.sin6_port = htons(port);
    std::memcpy(&target.v6.sin6_addr, bytes.data(), 16);
    length = sizeof target.v6;
  }
  OwnedSocket const socket{::socket(target.generic.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (socket.descriptor == -1) throw BroadcastWOLError("BroadcastWOLMessage: cannot create socket", errno);
  int const on = 1;
  // Without this option the system refuses to send to an IPv4 broadcast address.
  if (::setsockopt(socket.descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    throw BroadcastWOLError("BroadcastWOLMessage: cannot set broadcast option", errno);
  std::vector<std::uint8_t> const datagram = MakeMagicPacketDatagram(command.address, command.password);
  if (::sendto(socket.descriptor, datagram.data(), datagram.size(), 0, &target.generic, length) !=
      static_cast<ssize_t>(datagram.size()))
    throw BroadcastWOLError("BroadcastWOLMessage: cannot send message", errno);
}

void WOLActivity::Initialize(ClientWOLForwardingParameters const& parameters, bool loggerEnabled, Instant now) {
  ClientWOLForwardingParameters const& old = m_parameters;
  // Equal settings return early and so keep the table and the limiter's counts. The presence of
  // the table stands for the old forwarding flag. A change in relayAddresses alone is not noticed
  // here, and the stored copy then keeps the earlier ones.
  if (parameters.packetsPerSecond == old.packetsPerSecond && parameters.adapterAddress == old.adapterAddress &&
      parameters.password == old.password && parameters.forwardingEnabled == m_table.has_value() &&
      parameters.subnetAddress == old.subnetAddress && parameters.subnetMask == old.subnetMask &&
      parameters.debugLogging == loggerEnabled)
    return;
  m_parameters = parameters;
  m_limiter.Set(parameters.packetsPerSecond, now);
  m_broadcast = parameters.subnetAddress.createBroadcastAddress(parameters.subnetMask, 2, 1);
  m_capacity = std::min(parameters.subnetMask.BroadcastAddressCountOfThisMask(), kMaxWolTableEntries);
  m_pendingCount = 0;
  m_cursor = 0;
  // With no last step on record, the next BeginSendingStep opens one at once.
  m_lastStep.reset();
  if (parameters.forwardingEnabled) {
    m_table.emplace();
    m_table->reserve(m_capacity);
  } else {
    m_table.reset();
  }
}

MACWOLItem* WOLActivity::Find(MACAddress address) {
  for (MACWOLItem& item : *m_table)
    if (item.address == address) return &item;
  return nullptr;
}

// Finds an entry that may be overwritten. Besides addresses first heard from others, this matches
// a request whose pending mark another forwarder's packet removed before this agent sent anything.
MACWOLItem* WOLActivity::HeardOnly() {
  for (MACWOLItem& item : *m_table)
    if (!item.pending && !item.sent) return &item;
  return nullptr;
}

// Callers check the capacity first. m_pendingCount must equal the number of pending entries, since
// MoreWork stops when it is 0.
void WOLActivity::Append(MACAddress address, bool pending) {
  m_table->push_back(MACWOLItem{address, pending, false});
  if (pending) ++m_pendingCount;
}

void WOLActivity::ProcessWolfPacket(Instant now, std::uint32_t commandID, IPSubnetUnified const& target,
                                    std::uint32_t count, MACAddress const* addresses, WOLActivityLogger& logger) {
  if (!m_table) return;
  // The count bound also keeps the loop inside the 20 slots of a WolfRequest.
  if (commandID != static_cast<std::uint32_t>(ClientCommandID::WakeOnLanForward) || count > kMaxWolfAddresses) return;
  if (!(target.Address() == m_parameters.subnetAddress) || !(target.Mask() == m_parameters.subnetMask)) return;
  // Restarts the inactivity timer, and with it a hold-back in progress, which is measured from the
  // same instant.
  m_limiter.lastActivity = now;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A known address is not queued again, even if it was already sent; it can be requested anew
    // once the inactivity cleanup has emptied the table. This also absorbs duplicates within one
    // request.
    if (MACWOLItem const* const item = Find(addresses[i])) {
      logger.Log(now, "Recv wolf packet(already in table)", *item);
    } else if (m_table->size() < m_capacity) {
      Append(addresses[i], true);
      logger.Log(now, "Recv wolf packet(add)", m_table->back());
    } else if (MACWOLItem* const heard = HeardOnly()) {
      // Entries that only another forwarder's packet made (any host of the subnet can send one)
      // give way to the relay's request, so that made-up packets cannot fill the table against it.
      *heard = MACWOLItem{addresses[i], true, false};
      ++m_pendingCount;
      logger.Log(now, "Recv wolf packet(add in place of an entry only heard)", *heard);
    } else {
      logger.Log(now, "Recv wolf packet(ignore table full).");
    }
  }
}

void WOLActivity::ProcessMagicPacket(Instant now, IPAddressUnified const& sender, MACAddress address,
                                     WOLActivityLogger& logger) {
  if (!m_table) return;
  if (!(sender.maskThisAddress(m_parameters.subnetMask, false) == m_parameters.subnetAddress)) {
    logger.Log(now, "Recv magic packet(ignore subnet mismatch).");
    return;
  }
  // An own broadcast can come back to this host. MoreWork has already counted it, so counting it
  // here would use up the rate twice.
  if (sender == m_parameters.adapterAddress) {
    logger.Log(now, "Recv magic packet(ignore self).");
    return;
  }
  ++m_limiter.sentCount;
  m_limiter.lastActivity = now;
  if (MACWOLItem* const item = Find(address)) {
    // Another forwarder has woken this host, so this agent need not send.
    if (item->pending) {
      item->pending = false;
      --m_pendingCount;
      logger.Log(now, "Recv magic packet(became not pending)", *item);
    }
    if (item->sent) {
      if (sender < m_parameters.adapterAddress) {
        m_limiter.holdBack = true;
        logger.Log(now, "Recv magic packet(from lower IP so delay)", *item);
      } else {
        logger.Log(now, "Recv magic packet(from higher IP)", *item);
      }
    }
    return;
  }
  if (m_table->size() < m_capacity) {
    Append(address, false);
    logger.Log(now, "Recv magic packet(add not pending)", m_table->back());
  } else {
    logger.Log(now, "Recv magic packet(ignore table full).");
  }
}

bool WOLActivity::BeginSendingStep(Instant now, WOLActivityLogger& logger) {
  if (!m_table) return false;
  // If the clock was set back, the timer restarts from now; otherwise the cleanup and the
  // hold-back would wait until the old time came round again.
  if (now < m_limiter.lastActivity) m_limiter.lastActivity = now;
  if (!m_table->empty() && now - m_limiter.lastActivity > kWolInactivityLimit) {
    m_table->clear();
    m_pendingCount = 0;
    m_limiter.holdBack = false;
    m_limiter.sentCount = 0;
    m_limiter.lastActivity = now;
    logger.Log(now, "Inactivity timer cleanup.");
  }
  // On the first call, or after the clock went back, the last step is placed one interval ago so
  // that this one runs.
  if (!m_lastStep || now < *m_lastStep) m_lastStep = now - m_limiter.interval;
  if (now - *m_lastStep < m_limiter.interval) return false;
  m_lastStep = now;
  // The minimum keeps the unsigned count from wrapping below 0. A late call still takes off a
  // single decrement, so a pause does not build up extra sends.
  m_limiter.sentCount -= std::min(m_limiter.sentCount, m_limiter.decrement);
  m_cursor = 0;
  return true;
}

bool WOLActivity::MoreWork(Instant now, WOLActivityLogger& logger, BroadcastCommand& command) {
  if (!m_table || m_cursor >= m_table->size() || m_pendingCount == 0) return false;
  if (m_limiter.holdBack) {
    // A request or a packet heard meanwhile moves lastActivity and so lengthens the wait.
    if (now - m_limiter.lastActivity < kWolHoldBack) return false;
    m_limiter.holdBack = false;
  }
  for (; m_cursor < m_table->size(); ++m_cursor) {
    // From a count of 0 a rate of 10 lets ten packets out in one step, and after that one for each
    // 100 ms step.
    if (m_limiter.sentCount >= m_limiter.rate) return false;
    MACWOLItem& item = (*m_table)[m_cursor];
    if (!item.pending) continue;
    // The entry changes before the caller broadcasts, so a failed send does not make it pending
    // again. The cursor stays on it, and the next call passes over it because it is no longer
    // pending.
    item.pending = false;
    --m_pendingCount;
    item.sent = true;
    ++m_limiter.sentCount;
    m_limiter.lastActivity = now;
    logger.Log(now, "Send magic packet", item);
    command.address = item.address;
    command.broadcastAddress = m_broadcast;
    command.password = m_parameters.password;
    return true;
  }
  return false;
}
