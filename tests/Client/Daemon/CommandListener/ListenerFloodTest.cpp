// A flood of command datagrams from a host that is not the relay costs a bounded number of
// commands, and the relay's own command after it still arrives.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"

namespace {

using namespace listener_test_support;

Instant const kFloodStart{1'800'000'000'000'000};

class ListenerFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    m_port = FreePort();
    ClientWOLForwardingParameters forwarding;
    forwarding.relayAddresses = {IPAddressUnified::IPv4(127, 0, 0, 1)};
    m_listener = std::make_unique<ITListener>(m_io);
    ASSERT_TRUE(m_listener->ListenTo(m_port, forwarding, OnlyIPV4, kFloodStart));
    m_listener->SetNonRelayCommandRate(60);
  }
  // Reads until a pass takes nothing new, at most five seconds.
  void Drain(Instant now) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t seen = m_io.commands.size() + m_io.lines.size();
    int quiet = 0;
    while (quiet < 20 && std::chrono::steady_clock::now() < deadline) {
      m_listener->GetPendingMessage(now);
      std::size_t const now_seen = m_io.commands.size() + m_io.lines.size();
      quiet = now_seen == seen ? quiet + 1 : 0;
      seen = now_seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  RecordingIO m_io;
  std::uint16_t m_port = 0;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(ListenerFlood, AHundredThousandDatagramsFromAnotherHostCostABurstAndTheRelaysCommandStillArrives) {
  Sender const flooder(false, "127.0.0.2");
  if (!flooder.Bound()) GTEST_SKIP() << "no second loopback address to send from";
  // Unique sequences and arguments: nothing here is a duplicate of anything else.
  constexpr std::uint32_t kFlood = 100'000;
  for (std::uint32_t i = 0; i < kFlood; ++i) {
    flooder.Send(Header11(i + 1, i % 2 == 0 ? 4 : 9, i, i * 7), m_port);
    if (i % 500 == 0) m_listener->GetPendingMessage(kFloodStart);
  }
  Drain(kFloodStart);
  // A burst of ten seconds' worth; the flood took less than a few seconds of refill.
  EXPECT_LE(m_io.commands.size(), 10u);
  EXPECT_GE(m_io.commands.size(), 1u);
  EXPECT_EQ(m_io.Logged("Commands from hosts other than the relay are limited to 60 a minute"), 1);
  // Through the IO-to-control queue the refreshes that got through wait as one.
  UIDataQueue queue;
  for (ControlCommand const& command : m_io.commands) {
    std::unique_ptr<UIData> item = std::make_unique<UICommandData>(static_cast<std::uint32_t>(command.id), command.argument,
                                                                    command.argument2, command.sequence, command.text);
    queue.WriteMessage(item);
  }
  UIDataList waiting;
  queue.ReadMessages(waiting);
  std::size_t refreshes = 0;
  for (auto const& item : waiting) refreshes += static_cast<UICommandData const&>(*item).commandID == 4;
  EXPECT_EQ(refreshes, 1u);

  // The relay's command after the flood: read at once.
  std::size_t const before = m_io.commands.size();
  Sender const relay(false, "127.0.0.1");
  ASSERT_TRUE(relay.Send(Header10(kFlood + 10, 12, 0), m_port));
  EXPECT_TRUE(PumpUntil(*m_listener, kFloodStart, [&] {
    return m_io.commands.size() > before && m_io.commands.back().id == ClientCommandID::ResendReport;
  }));
}

TEST_F(ListenerFlood, TheBoundRefillsWithTimeAndSparesTheRelayAndThePeers) {
  Sender const other(false, "127.0.0.2");
  if (!other.Bound()) GTEST_SKIP() << "no second loopback address to send from";
  Sender const relay(false, "127.0.0.1");
  std::uint32_t sequence = 1;
  std::uint32_t sentinels = 0;
  // Whether the datagram became a command: the relay's sentinel behind it tells when it was read.
  auto send = [&](Sender const& from, Bytes const& datagram, Instant now) {
    std::size_t const before = m_io.commands.size();
    EXPECT_TRUE(from.Send(datagram, m_port));
    std::uint32_t const n = sentinels++;
    EXPECT_TRUE(relay.Send(Sentinel(n), m_port));
    EXPECT_TRUE(PumpUntil(*m_listener, now, [&] {
      return !m_io.commands.empty() && m_io.commands.back().sequence == kSentinelSequence + n;
    }));
    return m_io.commands.size() - before == 2;
  };
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(send(other, Header10(sequence++, 12, 0), kFloodStart)) << i;
  EXPECT_FALSE(send(other, Header10(sequence++, 12, 0), kFloodStart));
  // The relay and a peer's own message pass while the bound holds.
  EXPECT_TRUE(send(relay, Header10(sequence++, 12, 0), kFloodStart));
  EXPECT_TRUE(send(other, TextForm("ZLNKT", sequence++, 29, "1", 4), kFloodStart));
  // The relay's peer-download command from another host counts as a command.
  EXPECT_FALSE(send(other, TextForm("ZLNKT", sequence++, 30, "1", 4), kFloodStart));
  // A second later one more; a minute later a whole burst again, no more.
  Instant const second = kFloodStart + TimeInterval::FromSeconds(1);
  EXPECT_TRUE(send(other, Header10(sequence++, 12, 0), second));
  EXPECT_FALSE(send(other, Header10(sequence++, 12, 0), second));
  Instant const minute = second + TimeInterval::FromSeconds(60);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(send(other, Header10(sequence++, 12, 0), minute)) << i;
  EXPECT_FALSE(send(other, Header10(sequence++, 12, 0), minute));
}

}  // namespace
