// The order in which the host selector hands hosts out when nobody answers its pings: by
// priority, by weight within a priority, the last selected relay first among equals, and the
// TTLs its sweeps use on the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Network/Sockets/SocketErrors.h"
#include "tests/Client/Relays/Candidates/RelaySelectTestSupport.h"

namespace {

class Order : public testing::Test {
 protected:
  std::unique_ptr<HostSelector> Make(std::vector<HostSelectorEntry> hosts, std::uint8_t maximumTTL = 2,
                                     HostSelectorEntry const& last = HostSelectorEntry(), bool minimal = true) {
    auto selector = std::make_unique<HostSelector>(std::move(hosts), maximumTTL, TimeInterval(0), last, minimal,
                                                   TimeInterval(0),
                                                   HostSelectorServices{&m_probe, nullptr, [](std::string_view) {}});
    selector->SetupListeningSockets(OnlyIPV4);
    return selector;
  }

  std::vector<std::string> All(HostSelector& selector) {
    std::vector<std::string> order;
    for (;;) {
      try {
        order.push_back(AddressString(selector.SelectHost().address));
      } catch (NoMoreHosts const&) {
        return order;
      }
      if (order.size() > 64) ADD_FAILURE() << "no end of hosts";
    }
  }

  CountingProbe m_probe;
};

TEST_F(Order, ABetterPriorityIsHandedOutFirstInRandomOrder) {
  std::set<std::string> firsts;
  for (int run = 0; run < 64; ++run) {
    auto selector = Make({Host("10.0.0.20", 20), Host("10.0.0.1", 10), Host("10.0.0.2", 10)});
    std::vector<std::string> const order = All(*selector);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[2], "10.0.0.20");
    firsts.insert(order[0]);
  }
  EXPECT_EQ(firsts, (std::set<std::string>{"10.0.0.1", "10.0.0.2"}));
}

TEST_F(Order, WeightsDrawTheFirstHostInProportion) {
  int heavyFirst = 0;
  constexpr int kRuns = 10000;
  for (int run = 0; run < kRuns; ++run) {
    auto selector = Make({Host("10.0.0.2", 10, 10), Host("10.0.0.1", 10, 90)}, 1);
    if (AddressString(selector->SelectHost().address) == "10.0.0.1") ++heavyFirst;
  }
  EXPECT_NEAR(heavyFirst, kRuns * 0.9, kRuns * 0.02);
}

TEST_F(Order, WeightlessHostsComeAfterWeightedOnes) {
  for (int run = 0; run < 32; ++run) {
    auto selector = Make({Host("10.0.0.1", 10, 0), Host("10.0.0.2", 10, 0), Host("10.0.0.3", 10, 5)});
    EXPECT_EQ(AddressString(selector->SelectHost().address), "10.0.0.3");
  }
}

TEST_F(Order, TheLastSelectedComesFirstInAGroupOfUnchangedSizeAndWeight) {
  HostSelectorEntry last = Host("10.0.0.2", 10, 1);
  last.priorityGroupSize = 3;
  last.priorityGroupWeight = 1 + 50 + 50;
  for (int run = 0; run < 32; ++run) {
    auto selector = Make({Host("10.0.0.1", 10, 50), Host("10.0.0.2", 10, 1), Host("10.0.0.3", 10, 50)}, 2, last);
    EXPECT_EQ(AddressString(selector->SelectHost().address), "10.0.0.2");
  }
  // Another port is another relay; a group that changed size keeps no favourite.
  int lastFirst = 0;
  HostSelectorEntry otherPort = last;
  otherPort.port = 80;
  HostSelectorEntry bigger = last;
  bigger.priorityGroupSize = 4;
  for (HostSelectorEntry const& notIt : {otherPort, bigger})
    for (int run = 0; run < 32; ++run) {
      auto selector = Make({Host("10.0.0.1", 10, 50), Host("10.0.0.2", 10, 1), Host("10.0.0.3", 10, 50)}, 2, notIt);
      if (AddressString(selector->SelectHost().address) == "10.0.0.2") ++lastFirst;
    }
  EXPECT_LT(lastFirst, 8);
}

TEST_F(Order, AnEmptyListHasNoHostAtOnce) {
  auto selector = Make({});
  EXPECT_THROW(selector->SelectHost(), NoMoreHosts);
  EXPECT_TRUE(m_probe.sent.empty());
}

TEST_F(Order, NoSocketThatOpensIsASocketError) {
  m_probe.refuse = true;
  std::vector<std::string> log;
  HostSelector selector({Host("10.0.0.1")}, 20, TimeInterval(0), HostSelectorEntry(), false, TimeInterval(0),
                        HostSelectorServices{&m_probe, nullptr, [&](std::string_view line) { log.emplace_back(line); }});
  try {
    selector.SetupListeningSockets(IPV4ThenIPV6);
    FAIL() << "sockets opened";
  } catch (SocketError const& e) {
    EXPECT_EQ(e.Code(), EACCES);
  }
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "SetupListeningSockets: can't create socket for family 2, error number = " + std::to_string(EACCES));
}

TEST_F(Order, SweepsRiseToOneBelowTheMaximumTTL) {
  auto selector = Make({Host("10.0.0.1")}, 20, HostSelectorEntry(), false);
  EXPECT_EQ(AddressString(selector->SelectHost().address), "10.0.0.1");
  std::vector<std::uint8_t> ttls;
  for (SentPing const& ping : m_probe.sent)
    if (ttls.empty() || ttls.back() != ping.ttl) ttls.push_back(ping.ttl);
  EXPECT_EQ(ttls, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 19}));
  // Three sweeps up to TTL 3, two up to 7, one from 8 on.
  EXPECT_EQ(std::count_if(m_probe.sent.begin(), m_probe.sent.end(), [](SentPing const& p) { return p.ttl == 2; }), 3);
  EXPECT_EQ(std::count_if(m_probe.sent.begin(), m_probe.sent.end(), [](SentPing const& p) { return p.ttl == 5; }), 2);
  EXPECT_EQ(std::count_if(m_probe.sent.begin(), m_probe.sent.end(), [](SentPing const& p) { return p.ttl == 12; }), 1);
  EXPECT_EQ(selector->Hosts()[0].distance, 255);
}

TEST_F(Order, APingCarriesTheSelectorsIdentifierTheTTLAndTheTarget) {
  auto selector = Make({Host("10.0.0.7")}, 2);
  selector->SelectHost();
  ASSERT_FALSE(m_probe.sent.empty());
  std::vector<unsigned char> const& message = m_probe.sent.front().message;
  ASSERT_EQ(message.size(), 12u);
  EXPECT_EQ(message[0], 8);
  EXPECT_EQ(message[1], 0);
  EXPECT_EQ((message[4] << 8) | message[5], selector->Identifier());
  EXPECT_EQ(message[6], 1);  // the TTL in the sequence number's high byte
  EXPECT_EQ(message[7], 0);
  EXPECT_EQ(std::vector<unsigned char>(message.begin() + 8, message.end()), (std::vector<unsigned char>{10, 0, 0, 7}));
}

TEST_F(Order, TheDistanceOfTheLastSelectedIsVisitedOnTheWay) {
  HostSelectorEntry last = Host("10.0.0.9");
  last.distance = 11;
  auto selector = Make({Host("10.0.0.1")}, 20, last, false);
  selector->SelectHost();
  std::vector<std::uint8_t> ttls;
  for (SentPing const& ping : m_probe.sent)
    if (ttls.empty() || ttls.back() != ping.ttl) ttls.push_back(ping.ttl);
  EXPECT_EQ(ttls, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 19}));
  // Four sweeps at the TTL that reaches the last selected relay.
  EXPECT_EQ(std::count_if(m_probe.sent.begin(), m_probe.sent.end(), [](SentPing const& p) { return p.ttl == 12; }), 4);
}

TEST_F(Order, AnEchoReplySettlesTheOrderAndUnreachableHostsAreSkipped) {
  auto selector = Make({Host("10.0.0.1"), Host("10.0.0.2"), Host("10.0.0.3")}, 3);
  std::uint16_t const id = selector->Identifier();
  // Answers to the first sweep: 10.0.0.3 replies to its TTL 1 ping, a router reports 10.0.0.2
  // unreachable.
  m_probe.answers.emplace_back(IP("10.0.0.3"), Packet4(1, 64, "10.0.0.3", "10.5.0.1",
                                                       Message(0, 0, EchoBody(id, 1 << 8, AddressBytes("10.0.0.3")))));
  m_probe.answers.emplace_back(IP("10.9.0.1"), Packet4(1, 64, "10.9.0.1", "10.5.0.1",
                                                       Message(3, 1, Error(Quoted4("10.0.0.2", 8, id, 1 << 8)))));
  EXPECT_EQ(All(*selector), (std::vector<std::string>{"10.0.0.3", "10.0.0.1"}));
}

}  // namespace
