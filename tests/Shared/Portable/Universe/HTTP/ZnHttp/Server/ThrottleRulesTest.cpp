// The arithmetic of download throttling, the throttle groups, the loopback rule and the
// session's output buffer.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace throttle_rules_test {

using server_test::ServerRun;

// One row of the calculation. A zero means the limit is absent: no rate asked, no group, no server
// share, and in `allowed` no throttling at all.
struct AllowanceCase {
  std::uint64_t rate;
  std::uint64_t members;
  std::uint64_t share;
  std::uint64_t allowed;
};
// GoogleTest finds this through the type's namespace and prints the inputs when a case fails; the
// expected value is in the failed comparison anyway.
void PrintTo(AllowanceCase const& c, std::ostream* os) {
  *os << "rate " << c.rate << " members " << c.members << " share " << c.share;
}

class Allowance : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(Allowance, SharesTheRateInTheGroupUnderTheServerShare) {
  EXPECT_EQ(zn::ThrottleAllowance(GetParam().rate, GetParam().members, GetParam().share), GetParam().allowed);
}

// The rate is divided by the members, rounded down but never below 1, and then capped by the
// share: 9 over 4 gives 2, 3 over 4 gives 1, and 1000 over 2 gives 500, which a share of 400 cuts
// to 400. Without a rate the members do not matter and the share stands whole.
INSTANTIATE_TEST_SUITE_P(Cases, Allowance,
                         ::testing::Values(AllowanceCase{0, 0, 0, 0}, AllowanceCase{0, 3, 25600, 25600},
                                           AllowanceCase{10000, 0, 0, 10000}, AllowanceCase{1000, 2, 0, 500},
                                           AllowanceCase{1000, 1, 0, 1000}, AllowanceCase{3, 4, 0, 1},
                                           AllowanceCase{4, 4, 0, 1}, AllowanceCase{9, 4, 0, 2},
                                           AllowanceCase{10000, 0, 25600, 10000},
                                           AllowanceCase{100000, 0, 25600, 25600},
                                           AllowanceCase{1000, 2, 400, 400}));

TEST(ThrottleGroups, CountMembersWithoutRegardToCaseAndForgetEmptyGroups) {
  zn::HttpServer::ThrottleGroupsCounts groups;
  EXPECT_EQ(groups.Count("site"), 0u);
  groups.RemoveFromGroup("site");  // no entry: nothing happens
  EXPECT_EQ(groups.GroupCount(), 0u);
  groups.AddToGroup("Site");
  groups.AddToGroup("SITE");
  // The second group shows that removals touch only the named one: the entry count falls from 2 to
  // 1, not to 0.
  groups.AddToGroup("other");
  EXPECT_EQ(groups.Count("site"), 2u);
  EXPECT_EQ(groups.Count("other"), 1u);
  EXPECT_EQ(groups.GroupCount(), 2u);
  groups.RemoveFromGroup("sItE");
  EXPECT_EQ(groups.Count("Site"), 1u);
  groups.RemoveFromGroup("site");
  EXPECT_EQ(groups.Count("site"), 0u);
  EXPECT_EQ(groups.GroupCount(), 1u) << "the empty group's entry is gone";
}

TEST(SessionThrottleLimit, SharesThrottleKBPSAmongTheActiveConnections) {
  ServerRun run;
  // Built directly and never bound or started, since only its arithmetic and its counters are
  // needed.
  run.server = std::make_unique<zn::HttpServer>(run.pool, SharedSslContext(), run.configuration, 0, run.registry);
  EXPECT_EQ(run.server->SessionThrottleLimit(), 0u) << "no server throttle";
  // The server sees this change without being rebuilt, because it reads the run's own
  // configuration object.
  run.configuration.ThrottleKBPS = 100;
  auto& active = run.server->Metrics().activeConnections;
  // 100 * 1024 bytes. No active connection counts the same as one, so there is no division by
  // zero.
  EXPECT_EQ(run.server->SessionThrottleLimit(), 102400u);
  active.Increment();
  EXPECT_EQ(run.server->SessionThrottleLimit(), 102400u);
  active.Increment();
  EXPECT_EQ(run.server->SessionThrottleLimit(), 51200u);
  active.Increment();
  active.Increment();
  EXPECT_EQ(run.server->SessionThrottleLimit(), 25600u);
  run.configuration.ThrottleKBPS = 1;
  // With the four from before this makes 2004 connections, and 1024 / 2004 rounds down to 0, which
  // the limit raises to 1.
  for (int i = 0; i < 2000; ++i) active.Increment();
  EXPECT_EQ(run.server->SessionThrottleLimit(), 1u) << "at least one byte a second";
  // Takes back all 2004 increments, so the gauge ends at zero.
  for (int i = 0; i < 2004; ++i) active.Decrement();
}

struct LoopbackCase {
  char const* address;
  bool loopback;
};
void PrintTo(LoopbackCase const& c, std::ostream* os) { *os << c.address; }

class Loopback : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(Loopback, CoversTheLocalAddressesOnly) {
  EXPECT_EQ(zn::IsLoopback(boost::asio::ip::make_address(GetParam().address)), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Loopback,
                         ::testing::Values(LoopbackCase{"127.0.0.1", true}, LoopbackCase{"127.255.0.9", true},
                                           LoopbackCase{"0.0.0.0", true}, LoopbackCase{"::", true},
                                           LoopbackCase{"::1", true}, LoopbackCase{"::ffff:127.0.0.5", true},
                                           LoopbackCase{"::ffff:10.0.0.5", false}, LoopbackCase{"10.0.0.1", false},
                                           LoopbackCase{"128.0.0.1", false}, LoopbackCase{"fe80::1", false},
                                           LoopbackCase{"::2", false}));

TEST(ElasticOutputBuffer, HoldsEightKilobytesInlineAndAPooledBlockForLargeBodies) {
  ServerRun run;
  run.server = std::make_unique<zn::HttpServer>(run.pool, SharedSslContext(), run.configuration, 0, run.registry);
  zn::ElasticOutputBuffer buffer;
  EXPECT_EQ(buffer.max_size(), 8192u);
  buffer.prepare(8000);
  buffer.commit(8000);
  // 8000 + 193 is one byte over the 8192 inline bytes; the buffer throws and keeps its content.
  EXPECT_THROW(buffer.prepare(193), std::length_error);
  // Leaves 7900 bytes, with 100 free before them and 192 behind. The 292 asked for next fit only
  // if both gaps are joined.
  buffer.consume(100);
  EXPECT_EQ(buffer.size(), 7900u);
  // Room is made by moving the content to the front.
  auto room = buffer.prepare(292);
  EXPECT_EQ(room.size(), 292u);
  buffer.commit(292);
  EXPECT_EQ(buffer.size(), 8192u);
  buffer.consume(8192);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.free_space(), 8192u) << "an emptied buffer starts again at its front";
  buffer.clear();
  buffer.ReserveHint(8192, run.server.get());
  EXPECT_FALSE(buffer.IsPooled()) << "a body that fits inline needs no block";
  // One byte over the inline size asks for a block, but without a server there is no pool to take
  // it from, so the buffer stays inline.
  buffer.ReserveHint(8193, nullptr);
  EXPECT_FALSE(buffer.IsPooled());
  buffer.ReserveHint(8193, run.server.get());
  EXPECT_TRUE(buffer.IsPooled());
  EXPECT_EQ(buffer.max_size(), 65536u);
  // Fills the block to its last byte, which shows that the reported maximum can really be used.
  buffer.prepare(65536);
  buffer.commit(65536);
  EXPECT_EQ(buffer.size(), 65536u);
  // Unlike clear, this also lets go of the block, and the inline limit applies again.
  buffer.Reset();
  EXPECT_FALSE(buffer.IsPooled());
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.max_size(), 8192u);
}

TEST(BufferSlab, ABlockGivenBackAfterItsThreadEndedIsSafe) {
  ServerRun run;
  run.server = std::make_unique<zn::HttpServer>(run.pool, SharedSslContext(), run.configuration, 0, run.registry);
  zn::BufferSlabBase::Buffer kept;
  // The join makes sure the thread that acquired the block has ended before the block is given
  // back from this one.
  std::thread([&] { kept = run.server->AcquirePooledBuffer(); }).join();
  ASSERT_NE(kept.slab, nullptr);
  kept.Dispose();  // the slab lived on for it and goes now (the sanitizer checks both)
  // Dispose also empties the handle, so it no longer refers to the block.
  EXPECT_FALSE(kept);
}

}  // namespace throttle_rules_test
