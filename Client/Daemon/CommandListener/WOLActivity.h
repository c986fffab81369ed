#pragma once
// Wake-on-LAN forwarding. The relay cannot reach a remote subnet's broadcast address, so it asks
// a forwarder in that subnet (a "ZLN12" request) to wake hardware addresses; the forwarder keeps
// them in a table and broadcasts one "ZLNWol" magic packet for each into its own subnet, at a
// bounded rate. Forwarders hear each other's packets, so that a machine is woken once, and the
// one with the higher address holds back for a minute when both sent. Runs on the IO manager
// thread inside the command listener.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/ListenConfig.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/Address/MACAddress.h"

inline constexpr std::uint32_t kMaxWolTableEntries = 1023;
inline constexpr TimeInterval kWolInactivityLimit = TimeInterval::FromSeconds(300);
inline constexpr TimeInterval kWolHoldBack = TimeInterval::FromSeconds(60);

struct MACWOLItem {
  MACAddress address = 0;
  bool pending = false;
  bool sent = false;
};

// The sending budget: at most `rate` packets in a burst, then `decrement` more each interval.
// The interval is decrement / rate seconds, so that the steady output never exceeds the rate.
// A deliberate departure: an interval of 1 / rate seconds with a decrement of rate / 10 would
// let a forwarder set to 100 packets a second broadcast 1,000 a second into its subnet (rate²/10
// for every rate above 10); below and at 10 both forms give the same interval.
class RateLimiter {
 public:
  void Set(std::uint32_t packetsPerSecond, Instant now);

  std::uint32_t sentCount = 0;
  std::uint32_t decrement = 1;
  std::uint32_t rate = 10;
  TimeInterval interval = TimeInterval::FromMilliseconds(100);
  Instant lastActivity;
  bool holdBack = false;
};

// The forwarding's debug lines: "UDPMessage {local time}: {text}", the text cut at 256 bytes.
class WOLActivityLogger {
 public:
  using Sink = std::function<void(std::string const&)>;

  WOLActivityLogger() = default;
  WOLActivityLogger(WOLActivityLogger const&) = delete;
  WOLActivityLogger& operator=(WOLActivityLogger const&) = delete;
  virtual ~WOLActivityLogger() = default;

  virtual void Log(Instant now, std::string const& text);
  // Appends " {address}", ", pending", ", sent" and ".".
  virtual void Log(Instant now, std::string const& text, MACWOLItem const& item);

  bool enabled = false;
  Sink sink;
};

struct BroadcastCommand {
  MACAddress address = 0;
  IPAddressUnified broadcastAddress;
  std::array<std::uint8_t, 8> password{};
};

// A magic packet could not be sent; the text names the step and the error number the cause.
class BroadcastWOLError : public DebuggableException {
 public:
  BroadcastWOLError(char const* message, int error) : m_message(message), m_error(error) {}
  char const* what() const noexcept override { return m_message; }
  int Error() const { return m_error; }

 private:
  char const* m_message;
  int m_error;
};

// Sends one "ZLNWol" datagram to the broadcast address and port; throws BroadcastWOLError.
void BroadcastWOLMessage(std::uint16_t port, BroadcastCommand const& command);

class WOLActivity {
 public:
  // Applies the parameters; an unchanged configuration keeps the table and its state. With
  // forwarding off the table is freed.
  void Initialize(ClientWOLForwardingParameters const& parameters, bool loggerEnabled, Instant now);
  bool Active() const { return m_table.has_value(); }

  // A "ZLN12" request whose target subnet the listener already built.
  void ProcessWolfPacket(Instant now, std::uint32_t commandID, IPSubnetUnified const& target, std::uint32_t count,
                         MACAddress const* addresses, WOLActivityLogger& logger);
  // A "ZLNWol" datagram from the sender.
  void ProcessMagicPacket(Instant now, IPAddressUnified const& sender, MACAddress address, WOLActivityLogger& logger);
  // The first part of a sending step: the clock set back, the inactivity clean-up, and whether
  // a rate interval has passed since the previous step (then the budget is refilled and the
  // walk starts again from the first entry).
  bool BeginSendingStep(Instant now, WOLActivityLogger& logger);
  // The next address to send now; false when nothing may be sent.
  bool MoreWork(Instant now, WOLActivityLogger& logger, BroadcastCommand& command);

  std::uint32_t Capacity() const { return m_capacity; }
  std::uint32_t EntryCount() const { return m_table ? static_cast<std::uint32_t>(m_table->size()) : 0; }
  std::uint32_t PendingCount() const { return m_pendingCount; }
  IPAddressUnified const& BroadcastAddress() const { return m_broadcast; }
  RateLimiter const& Limiter() const { return m_limiter; }

 private:
  MACWOLItem* Find(MACAddress address);
  // An entry only another forwarder's packet made: neither pending nor sent by this one.
  MACWOLItem* HeardOnly();
  void Append(MACAddress address, bool pending);

  ClientWOLForwardingParameters m_parameters;
  IPAddressUnified m_broadcast;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_pendingCount = 0;
  std::optional<std::vector<MACWOLItem>> m_table;
  RateLimiter m_limiter;
  std::size_t m_cursor = 0;
  std::optional<Instant> m_lastStep;
};
