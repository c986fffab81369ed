// Target requests: the weighted choice of a peer and the order of peer sets, finding and
// removing peers, accepting site offers by version, whether a file fits the peer cache, and
// the time-out of each phase against an injected clock.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Kintra/KintraTargetRequest.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace kintra_target_request_test {

using kintra_peers::KintraAddress;

using kintra_test::KintraFixture;

TimeMark const kStart{5'000'000'000};

KintraAddressSet Peers(std::vector<std::pair<char const*, std::uint32_t>> const& entries) {
  KintraDownloadTargetRequest request("ab", 1, 1, KintraSpaceLimits{0, 0, {}}, kStart);
  std::uint64_t id = 1;
  for (auto const& [address, weight] : entries) EXPECT_TRUE(request.AddPeerAddress(id++, address, weight)) << address;
  return request.peers;
}

std::string Text(KintraAddress const& peer) {
  return std::string(IPAddressToText(peer.address, false, Compressed, 0, true).Content().AsStringView());
}

TEST(KintraPeerChoice, OneOrTwoWeightlessPeersGiveTheFirstInAddressOrder) {
  NullOr<KintraAddress> const only = KintraTargetRequest::GetPeerAddress(Peers({{"10.0.0.9", 0}}));
  ASSERT_FALSE(only.IsNull());
  EXPECT_EQ(Text(*only), "10.0.0.9");
  for (int i = 0; i < 50; ++i) {
    NullOr<KintraAddress> const first = KintraTargetRequest::GetPeerAddress(Peers({{"10.0.0.9", 0}, {"10.0.0.3", 0}}));
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(Text(*first), "10.0.0.3");
  }
  EXPECT_TRUE(KintraTargetRequest::GetPeerAddress(KintraAddressSet()).IsNull());
}

TEST(KintraPeerChoice, OnlyTheFirstFifteenOfTwentyEqualPeersAreChosenEachAboutEqually) {
  std::vector<std::pair<std::string, std::uint32_t>> texts;
  KintraDownloadTargetRequest request("ab", 1, 1, KintraSpaceLimits{0, 0, {}}, kStart);
  // Inserted in reverse so that only the set's order can put them first.
  for (int i = 20; i >= 1; --i) ASSERT_TRUE(request.AddPeerAddress(i, "10.0.0." + std::to_string(i), 7));
  std::map<std::string, int> chosen;
  for (int draw = 0; draw < 10000; ++draw) ++chosen[Text(*KintraTargetRequest::GetPeerAddress(request.peers))];
  ASSERT_EQ(chosen.size(), 15u);
  for (int i = 1; i <= 15; ++i) {
    int const count = chosen["10.0.0." + std::to_string(i)];
    // 10,000 / 15 = 667 on average; a fair draw stays well within these bounds.
    EXPECT_GT(count, 480) << i;
    EXPECT_LT(count, 860) << i;
  }
}

TEST(KintraPeerChoice, AWeightedDrawFollowsTheWeights) {
  KintraAddressSet const peers = Peers({{"10.0.0.1", 1}, {"10.0.0.2", 3}, {"10.0.0.3", 0}});
  std::map<std::string, int> chosen;
  for (int draw = 0; draw < 8000; ++draw) ++chosen[Text(*KintraTargetRequest::GetPeerAddress(peers))];
  EXPECT_EQ(chosen.count("10.0.0.3"), 0u);
  EXPECT_GT(chosen["10.0.0.2"], 5600);
  EXPECT_LT(chosen["10.0.0.2"], 6400);
}

TEST(KintraPeerChoice, WeightsBeyondThirtyTwoBitsKeepTheirShares) {
  KintraAddressSet const peers = Peers({{"10.0.0.1", 0xFFFFFFFFu}, {"10.0.0.2", 0xFFFFFFFFu}});
  std::map<std::string, int> chosen;
  for (int draw = 0; draw < 2000; ++draw) ++chosen[Text(*KintraTargetRequest::GetPeerAddress(peers))];
  EXPECT_GT(chosen["10.0.0.2"], 800);
  EXPECT_GT(chosen["10.0.0.1"], 800);
}

TEST(KintraPeerSet, IPv4SortsFirstAndASecondOfferKeepsTheFirstEntry) {
  KintraDownloadTargetRequest request("ab", 1, 1, KintraSpaceLimits{0, 0, {}}, kStart);
  EXPECT_TRUE(request.AddPeerAddress(1, "fe80::1%eth0", 5));
  EXPECT_TRUE(request.AddPeerAddress(2, "::1", 5));
  EXPECT_TRUE(request.AddPeerAddress(3, "192.168.1.1", 5));
  EXPECT_TRUE(request.AddPeerAddress(4, "10.0.0.2", 6));
  EXPECT_TRUE(request.AddPeerAddress(9, "10.0.0.2", 99));
  EXPECT_TRUE(request.AddPeerAddress(5, "fe80::1%eth1", 5));
  EXPECT_FALSE(request.AddPeerAddress(6, "10.0.0.300", 5));
  EXPECT_FALSE(request.AddPeerAddress(6, "", 5));
  std::vector<std::string> order;
  for (KintraAddress const& peer : request.peers) order.push_back(Text(peer));
  EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.2", "192.168.1.1", "::1", "fe80::1%eth0", "fe80::1%eth1"}));
  NullOr<KintraAddress> const kept = KintraTargetRequest::FindPeerAddress("10.0.0.2", request.peers);
  ASSERT_FALSE(kept.IsNull());
  EXPECT_EQ(kept->clientId, 4u);
  EXPECT_EQ(kept->weight, 6u);
  EXPECT_EQ(KintraTargetRequest::FindPeerAddress("fe80::1%eth1", request.peers)->clientId, 5u);
  EXPECT_TRUE(KintraTargetRequest::FindPeerAddress("fe80::1", request.peers).IsNull());
  EXPECT_TRUE(KintraTargetRequest::FindPeerAddress("10.0.0.3", request.peers).IsNull());
  EXPECT_TRUE(KintraTargetRequest::FindPeerAddress("no address", request.peers).IsNull());
}

TEST(KintraPeerSet, TheLastPeerIsNeverRemoved) {
  KintraDownloadTargetRequest request("ab", 1, 1, KintraSpaceLimits{0, 0, {}}, kStart);
  ASSERT_TRUE(request.AddPeerAddress(1, "10.0.0.1", 5));
  request.RemovePeerAddress("10.0.0.1");
  EXPECT_EQ(request.peers.size(), 1u);
  ASSERT_TRUE(request.AddPeerAddress(2, "10.0.0.2", 5));
  request.RemovePeerAddress("10.0.0.7");
  request.RemovePeerAddress("not an address");
  EXPECT_EQ(request.peers.size(), 2u);
  request.RemovePeerAddress("10.0.0.1");
  ASSERT_EQ(request.peers.size(), 1u);
  EXPECT_EQ(request.peers.begin()->clientId, 2u);
}

TEST(KintraDownloadRequest, AMadeRequestAsksWithItsActionAndNoPeers) {
  KintraDownloadTargetRequest request("ab12", 300, 42, KintraSpaceLimits{0, 0, {}}, kStart);
  EXPECT_EQ(request.target, "ab12");
  EXPECT_EQ(request.status, Eligibility);
  EXPECT_EQ(request.since, kStart);
  EXPECT_FALSE(request.relayAvailable);
  EXPECT_EQ(request.size, 300u);
  EXPECT_TRUE(request.HasActions());
  EXPECT_EQ(request.actions, (std::set<std::uint64_t>{42}));
  request.AddAction(7);
  request.RemoveAction(42);
  EXPECT_EQ(request.actions, (std::set<std::uint64_t>{7}));
  request.RemoveAction(7);
  EXPECT_FALSE(request.HasActions());
  EXPECT_TRUE(request.peers.empty());
}

struct FitCase {
  char const* name;
  std::uint64_t size;
  std::uint32_t limitMB;
  std::uint32_t minimumFreeMB;
  // -1: the reader is absent; -2: it throws.
  std::int64_t free;
  bool fits;
};
void PrintTo(FitCase const& c, std::ostream* os) { *os << c.name; }

class KintraFit : public testing::TestWithParam<FitCase> {};

TEST_P(KintraFit, SizeLimitAndFreeSpaceDecide) {
  FitCase const& c = GetParam();
  KintraSpaceLimits limits{c.limitMB, c.minimumFreeMB, {}};
  int reads = 0;
  if (c.free == -2) {
    limits.freeSpace = [&]() -> std::uint64_t {
      ++reads;
      throw std::runtime_error("no volume");
    };
  } else if (c.free >= 0) {
    limits.freeSpace = [&] {
      ++reads;
      return static_cast<std::uint64_t>(c.free);
    };
  }
  EXPECT_EQ(KintraFileFits(c.size, limits), c.fits);
  KintraDownloadTargetRequest const request("ab", c.size, 1, limits, kStart);
  EXPECT_EQ(request.fitsInCache, c.fits);
  if (c.limitMB == 0 && c.minimumFreeMB == 0) { EXPECT_EQ(reads, 0) << "no free-space query without limits"; }
}

constexpr std::uint64_t kMB = 1048576;
INSTANTIATE_TEST_SUITE_P(
    Limits, KintraFit,
    testing::Values(FitCase{"NoLimitsEverythingFits", UINT64_MAX, 0, 0, 0, true},
                    FitCase{"JustOverTheCacheLimit", 2147483649ull, 2048, 20, 1ll << 50, false},
                    FitCase{"ExactlyTheCacheLimit", 2147483648ull, 2048, 20, 1ll << 50, true},
                    FitCase{"FreeSpaceMustExceedSizeAndReserve", 100, 2048, 20, 20 * kMB + 100, false},
                    FitCase{"OneByteMoreFreeFits", 100, 2048, 20, 20 * kMB + 101, true},
                    FitCase{"ZeroLimitWithReserveOnlyEmptyFiles", 1, 0, 20, 1ll << 50, false},
                    FitCase{"ZeroLimitWithReserveEmptyFileFits", 0, 0, 20, 1ll << 50, true},
                    FitCase{"UnreadableFreeSpaceLeavesTheSizeLimit", 100, 2048, 20, -2, true},
                    FitCase{"UnreadableFreeSpaceStillLimitsSize", 2147483649ull, 2048, 20, -2, false},
                    FitCase{"WithoutAFreeSpaceReaderTheSizeLimitDecides", 100, 2048, 20, -1, true},
                    FitCase{"LargestLimitAndReserveAgainstFreeSpace", 0xFFFFFFFFull * kMB, 0xFFFFFFFFu, 0xFFFFFFFFu,
                            static_cast<std::int64_t>(2 * 0xFFFFFFFFull * kMB), false}),
    [](testing::TestParamInfo<FitCase> const& info) { return std::string(info.param.name); });


struct TimeoutCase {
  KintraTargetRequestStatus status;
  bool relayMode;
  std::int64_t seconds;
  char const* line;
};
void PrintTo(TimeoutCase const& c, std::ostream* os) { *os << c.status << (c.relayMode ? " relay" : ""); }

class KintraPhaseTimeout : public KintraFixture, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(KintraPhaseTimeout, RunsOutAtItsLimitAndSaysSo) {
  TimeoutCase const& c = GetParam();
  configuration.responseTimeout = 30;
  configuration.waitingRemoteTimeout = 300;
  configuration.sendDownloadTimeout = 120;
  configuration.multicastDisabled = c.relayMode;
  KintraDownloadTargetRequest request("ab", 1, 1, KintraSpaceLimits{0, 0, {}}, kStart);
  request.status = c.status;
  TimeMark const due = kStart + TimeInterval::FromSeconds(c.seconds);
  EXPECT_FALSE(request.CheckRequestStatusTimeout(configuration, due - TimeInterval(1)));
  EXPECT_TRUE(DebugLines().empty());
  EXPECT_TRUE(request.CheckRequestStatusTimeout(configuration, due));
  EXPECT_EQ(request.status, c.status) << "asking changes nothing";
  EXPECT_EQ(request.since, kStart);
  EXPECT_EQ(DebugCount(c.line), 1);
  EXPECT_EQ(DebugLines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, KintraPhaseTimeout,
    testing::Values(
        TimeoutCase{Downloading, false, 120,
                    "Kintra: timeout reached while downloading file. Timeout is set to 120 seconds."},
        TimeoutCase{WaitingRemote, false, 300,
                    "Kintra: timeout reached while waiting for file availability on remote peer. Timeout is set to 300 "
                    "seconds."},
        TimeoutCase{Eligibility, false, 30,
                    "Kintra: timeout reached waiting for response from peers during eligibility phase. Timeout is set "
                    "to 30 seconds."},
        TimeoutCase{Available, false, 30,
                    "Kintra: timeout reached waiting for response from peers during eligibility phase. Timeout is set "
                    "to 30 seconds."},
        TimeoutCase{Eligibility, true, 30,
                    "Kintra: timeout reached waiting for KintraDownloadCommand from relay during eligibility phase. "
                    "Timeout is set to 30 seconds."}));

// A stand-in for the site store: the held version dominates when it is higher.
struct HeldSite {
  bool held = false;
  std::int32_t version = 0;
  int asked = 0;
  KintraHeldSiteDominates Answer() {
    return [this](URL const&, std::int32_t offered, ConstManyVersionRef) {
      ++asked;
      return held && version > offered;
    };
  }
};

KintraGatherTargetRequest SiteRequest() {
  return KintraGatherTargetRequest("cd34", URL(UTF8Ref("http://relay.example:52311/cgi-bin/zngather/actionsite")),
                                   3, ManyVersion{1, 2}, KintraJobStatus::PeerProcessing, kStart);
}

TEST(KintraSiteOffers, PlainVersionsKeepOnlyTheBestOffers) {
  HeldSite none;
  KintraGatherTargetRequest request = SiteRequest();
  EXPECT_EQ(request.bestVersion, -1);
  EXPECT_EQ(request.siteVersion, 3);
  EXPECT_TRUE(request.siteManyVersion == ConstManyVersionRef(ManyVersion{1, 2}));
  EXPECT_TRUE(request.AddPeerAddress(1, "10.0.0.1", 5, 8, ManyVersion{}, none.Answer()));
  EXPECT_FALSE(request.AddPeerAddress(2, "10.0.0.2", 5, 7, ManyVersion{}, none.Answer()));
  EXPECT_TRUE(request.AddPeerAddress(3, "10.0.0.3", 5, 8, ManyVersion{}, none.Answer()));
  EXPECT_EQ(request.peers.size(), 2u);
  EXPECT_FALSE(request.AddPeerAddress(4, "bad", 5, 9, ManyVersion{}, none.Answer()));
  EXPECT_EQ(request.bestVersion, 8);
  EXPECT_TRUE(request.AddPeerAddress(4, "10.0.0.4", 5, 9, ManyVersion{}, none.Answer()));
  ASSERT_EQ(request.peers.size(), 1u);
  EXPECT_EQ(request.peers.begin()->clientId, 4u);
  EXPECT_EQ(request.bestVersion, 9);
  KintraGatherAddresses const copy = request.GetPeerAddressSet();
  request.ClearPeerAddressList();
  EXPECT_EQ(copy.peers.size(), 1u);
  EXPECT_EQ(copy.bestVersion, 9);
  EXPECT_TRUE(request.peers.empty());
  EXPECT_EQ(request.bestVersion, -1);
}

TEST(KintraSiteOffers, ManyVersionsCompareWithoutTrailingZeros) {
  HeldSite none;
  KintraGatherTargetRequest request = SiteRequest();
  EXPECT_TRUE(request.AddPeerAddress(1, "10.0.0.1", 5, 0, ManyVersion{1, 2}, none.Answer()));
  EXPECT_TRUE(request.bestManyVersion == ConstManyVersionRef(ManyVersion{1, 2}));
  EXPECT_TRUE(request.AddPeerAddress(2, "10.0.0.2", 5, 0, ManyVersion{1, 2, 0}, none.Answer()));
  EXPECT_EQ(request.peers.size(), 2u);
  EXPECT_FALSE(request.AddPeerAddress(3, "10.0.0.3", 5, 0, ManyVersion{1, 1, 9}, none.Answer()));
  EXPECT_TRUE(request.AddPeerAddress(4, "10.0.0.4", 5, 0, ManyVersion{1, 2, 1}, none.Answer()));
  ASSERT_EQ(request.peers.size(), 1u);
  EXPECT_EQ(request.peers.begin()->clientId, 4u);
  EXPECT_TRUE(request.bestManyVersion == ConstManyVersionRef(ManyVersion{1, 2, 1}));
}

TEST(KintraSiteOffers, TheFirstOfferForAHigherHeldSiteIsRefused) {
  HeldSite held{true, 10};
  KintraGatherTargetRequest request = SiteRequest();
  EXPECT_FALSE(request.AddPeerAddress(1, "10.0.0.1", 5, 9, ManyVersion{}, held.Answer()));
  EXPECT_TRUE(request.peers.empty());
  EXPECT_TRUE(request.AddPeerAddress(1, "10.0.0.1", 5, 10, ManyVersion{}, held.Answer()));
  // With a peer known the held copy is not asked again.
  int const asked = held.asked;
  EXPECT_TRUE(request.AddPeerAddress(2, "10.0.0.2", 5, 10, ManyVersion{}, held.Answer()));
  EXPECT_EQ(held.asked, asked);
}

TEST(KintraSiteOffers, ASiteTheStoreDoesNotHoldDominatesNothing) {
  URL const url(UTF8Ref("http://relay.example:52311/cgi-bin/zngather/notheld"));
  EXPECT_FALSE(SiteStoreHeldSiteDominates(url, -1, ManyVersion{}));
  EXPECT_FALSE(SiteStoreHeldSiteDominates(url, 5, ManyVersion{1}));
}

class KintraHeldSites : public zln_test::SiteStoreFolder {};

TEST_F(KintraHeldSites, AHeldSiteDominatesLowerOffers) {
  URL const plain(UTF8Ref("http://relay.example:52311/cgi-bin/zngather/plain"));
  URL const many(UTF8Ref("http://relay.example:52311/cgi-bin/zngather/many"));
  Site* const plainSite = Site::CreateSite(SiteType(), plain, "plain", "");
  Site* const manySite = Site::CreateSite(SiteType(), many, "many", "");
  ASSERT_NE(plainSite, nullptr);
  ASSERT_NE(manySite, nullptr);
  plainSite->SetVersionInfo(10, ManyVersion{});
  manySite->SetVersionInfo(0, ManyVersion{1, 2});
  EXPECT_TRUE(SiteStoreHeldSiteDominates(plain, 9, ManyVersion{}));
  EXPECT_FALSE(SiteStoreHeldSiteDominates(plain, 10, ManyVersion{}));
  EXPECT_TRUE(SiteStoreHeldSiteDominates(plain, -1, ManyVersion{}));
  plainSite->SetVersionInfo(1, ManyVersion{});
  EXPECT_TRUE(SiteStoreHeldSiteDominates(plain, 0, ManyVersion{}));
  EXPECT_FALSE(SiteStoreHeldSiteDominates(plain, 1, ManyVersion{}));
  plainSite->SetVersionInfo(10, ManyVersion{});
  EXPECT_TRUE(SiteStoreHeldSiteDominates(many, 0, ManyVersion{1, 1}));
  EXPECT_FALSE(SiteStoreHeldSiteDominates(many, 0, ManyVersion{1, 2}));
  EXPECT_FALSE(SiteStoreHeldSiteDominates(many, 0, ManyVersion{1, 3}));
  // The gather refuses the first offer below the held copy.
  KintraGatherTargetRequest request("cd34", plain, 10, ManyVersion{}, KintraJobStatus::PeerProcessing, kStart);
  EXPECT_FALSE(request.AddPeerAddress(1, "10.0.0.1", 5, 9, ManyVersion{}));
  EXPECT_TRUE(request.AddPeerAddress(1, "10.0.0.1", 5, 11, ManyVersion{}));
}

TEST(KintraSiteOffers, ManyVersionsArePaddedAndCut) {
  std::vector<std::uint32_t> longer(200, 3);
  ManyVersion const padded = PaddedManyVersion(ConstManyVersionRef(longer.data(), longer.data() + longer.size()));
  EXPECT_EQ(padded[127], 3u);
  ManyVersion const shorter = PaddedManyVersion(ManyVersionOfSize<2>{4, 5});
  EXPECT_EQ(shorter[0], 4u);
  EXPECT_EQ(shorter[1], 5u);
  EXPECT_EQ(shorter[2], 0u);
}

}  // namespace kintra_target_request_test
