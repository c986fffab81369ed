/*
 * Checks which connections are ended to make room when a server is at its limit, using plain ids
 * and address strings instead of sockets. The ledger plays the server: it asks for a decision
 * against its own count of active connections, then attaches the callback that would end the new
 * one. That callback only records the id, so an ended connection stays in the count until a test
 * lowers it. The order of admissions and idle changes matters, because it decides who has waited
 * longest.
 */
#include "Universe/HTTP/ZnHttp/Server/ConnectionShares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zn::ConnectionShares;

// Admits connections and records which of them were ended to make room.
struct Ledger {
  explicit Ledger(std::uint64_t limit) : shares(limit) {}
  // The decision is made on the count before this connection is added. A refusal leaves both the
  // count and the entries' callbacks as they were and returns kNone.
  ConnectionShares::Id Admit(std::string const& address) {
    ConnectionShares::Decision const decision = shares.Admit(address, active);
    if (decision.verdict != ConnectionShares::Verdict::admit) return ConnectionShares::kNone;
    ++active;
    ConnectionShares::Id const id = decision.id;
    // The id is captured by value, as the callback runs during a later admission.
    shares.Attach(id, [this, id] { evicted.push_back(id); });
    return id;
  }
  ConnectionShares shares;
  std::uint64_t active = 0;
  std::vector<ConnectionShares::Id> evicted;
};

TEST(ConnectionShares, BelowTheLimitEveryoneIsAdmittedAndNobodyGivesWay) {
  Ledger ledger(3);
  for (int i = 0; i < 3; ++i) EXPECT_NE(ledger.Admit("10.0.0.1"), ConnectionShares::kNone);
  EXPECT_TRUE(ledger.evicted.empty());
}

TEST(ConnectionShares, AtTheLimitTheHostHoldingMostGivesWayItsLongestIdleFirst) {
  Ledger ledger(4);
  ConnectionShares::Id const other = ledger.Admit("10.0.0.2");
  ConnectionShares::Id const first = ledger.Admit("10.0.0.9");
  ConnectionShares::Id const second = ledger.Admit("10.0.0.9");
  ConnectionShares::Id const third = ledger.Admit("10.0.0.9");
  // The first was busy and idle again later: the second has waited longest.
  ledger.shares.SetIdle(first, false);
  // Turning idle again puts the first behind the others, so the order of waiting is now other,
  // second, third, first.
  ledger.shares.SetIdle(first, true);
  EXPECT_NE(ledger.Admit("10.0.0.3"), ConnectionShares::kNone);
  EXPECT_EQ(ledger.evicted, (std::vector<ConnectionShares::Id>{second}));
  EXPECT_NE(ledger.Admit("10.0.0.4"), ConnectionShares::kNone);
  EXPECT_EQ(ledger.evicted.back(), third);
  // Now every host holds one: the one idle longest of all goes.
  EXPECT_NE(ledger.Admit("10.0.0.5"), ConnectionShares::kNone);
  // Waiting time decides only between hosts that hold equally many; until here the host with three
  // went before the older one.
  EXPECT_EQ(ledger.evicted.back(), other);
  EXPECT_NE(ledger.Admit("10.0.0.6"), ConnectionShares::kNone);
  EXPECT_EQ(ledger.evicted.back(), first);
}

TEST(ConnectionShares, ProvenBusyAndLocalConnectionsNeverGiveWay) {
  Ledger ledger(3);
  ConnectionShares::Id const proven = ledger.Admit("10.0.0.1");
  ConnectionShares::Id const busy = ledger.Admit("10.0.0.1");
  // The empty address stands for a local connection: it takes one of the three places but is not
  // chosen to give way.
  ledger.Admit("");
  ledger.shares.SetProven(proven);
  ledger.shares.SetIdle(busy, false);
  EXPECT_FALSE(ledger.shares.CanAdmit(ledger.active));
  EXPECT_EQ(ledger.Admit("10.0.0.2"), ConnectionShares::kNone);
  EXPECT_TRUE(ledger.evicted.empty());
  // Idle again, the busy one can give way.
  ledger.shares.SetIdle(busy, true);
  EXPECT_TRUE(ledger.shares.CanAdmit(ledger.active));
  EXPECT_NE(ledger.Admit("10.0.0.2"), ConnectionShares::kNone);
  EXPECT_EQ(ledger.evicted, (std::vector<ConnectionShares::Id>{busy}));
}

TEST(ConnectionShares, ClosingConnectionsCountUntilGoneAndTwiceTheLimitIsTheMost) {
  Ledger ledger(2);
  ledger.Admit("10.0.0.1");
  ledger.Admit("10.0.0.1");
  // The given-way connections stay counted (they close later): two more at most.
  EXPECT_NE(ledger.Admit("10.0.0.2"), ConnectionShares::kNone);
  EXPECT_NE(ledger.Admit("10.0.0.3"), ConnectionShares::kNone);
  // With a limit of 2, four are now counted: two ended and two that took their places.
  EXPECT_FALSE(ledger.shares.CanAdmit(ledger.active));
  EXPECT_EQ(ledger.Admit("10.0.0.4"), ConnectionShares::kNone);
  EXPECT_EQ(ledger.evicted.size(), 2u);
  // One of them gone: room again.
  --ledger.active;
  EXPECT_TRUE(ledger.shares.CanAdmit(ledger.active));
}

TEST(ConnectionShares, AnEntryNotYetAttachedOrRemovedIsNeverEnded) {
  ConnectionShares shares(1);
  ConnectionShares::Decision const first = shares.Admit("10.0.0.1", 0);
  ASSERT_EQ(first.verdict, ConnectionShares::Verdict::admit);
  // Without an attached callback there is no way to end the first entry, so the second is refused.
  EXPECT_EQ(shares.Admit("10.0.0.2", 1).verdict, ConnectionShares::Verdict::refuse);
  shares.Remove(first.id);
  EXPECT_EQ(shares.Size(), 0u);
}

}  // namespace
