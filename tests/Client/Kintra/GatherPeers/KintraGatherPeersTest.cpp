// The gather manager's peer questions answered by a real gather cache against an injected
// clock, its site datagrams caught on loopback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Kintra/GatherPeers/KintraGatherPeers.h"
#include "Client/Kintra/KintraGatherCache.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Kintra/KintraWire.h"

namespace kintra_gather_peers_test {


// Drives a gather peers object through its GatherPeerCache interface and checks both its answers
// and the state left in the cache behind it. Ready repeats one fixed question, and Offer plays the
// answering peers by writing addresses straight into the cached site. Because a Ready call can
// itself send the ask or move the site on a step, the number and order of these calls are part of
// what the tests check.
std::string const kHash = "0123456789abcdef0123456789abcdef01234567";
std::string const kSite = "http://relay.example:52311/cgi-bin/gather/a?b=1&c=2";

bool HoldsNothing(URL const&, std::int32_t, ConstManyVersionRef) { return false; }

class GatherPeers : public kintra_test::KintraLoopbackFixture {
 protected:
  void SetUp() override {
    KintraLoopbackFixture::SetUp();
    configuration.gatherEnabled = true;
  }
  bool Ready() { return port.PeerSiteAvailable(kHash, kSite, 5, "1,2"); }
  // Needs an earlier Ready call, since WithSite returns false for a site the cache does not hold.
  // The ASSERT leaves only this helper, not the calling test. Ids count up from 31 in list order.
  void Offer(std::vector<char const*> const& addresses) {
    ASSERT_TRUE(cache.WithSite(kHash, [&](KintraGatherTargetRequest& site) {
      site.status = KintraTargetRequestStatus::Available;
      std::uint64_t id = 31;
      for (char const* address : addresses) EXPECT_TRUE(site.AddPeerAddress(id++, address, 4, 6, {}, HoldsNothing));
    }));
  }

  // Must stay above peers and port: members are initialised in declaration order, and each of
  // those is bound to the one before it.
  KintraGatherCache cache{configuration};
  KintraGatherPeers peers{configuration, cache};
  GatherPeerCache& port = peers;
};

TEST_F(GatherPeers, ASiteNobodyAnswersIsGatheredFromTheRelay) {
  EXPECT_TRUE(port.NeedsPeerProcessing(kHash));
  EXPECT_FALSE(port.IsKintraSite(kHash));
  EXPECT_FALSE(Ready());
  // Kind 1 asks: hash, priority 100, computer 7, deployment 3, version 5. The list "1,2" travels
  // as "1;2" because commas separate the fields.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:" + kHash + ",100,7,3,5,1;2,9,"}));
  EXPECT_TRUE(port.IsKintraSite(kHash));
  EXPECT_TRUE(port.NeedsPeerProcessing(kHash));
  Advance(30);
  // At 30 seconds this call only ends the wait for answers; the next one reports the site ready.
  EXPECT_FALSE(Ready());
  EXPECT_TRUE(Ready());
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::RelayDownload);
  EXPECT_TRUE(port.NeedsPeerProcessing(kHash)) << "this agent gathers it for the peers";
  std::string url;
  KintraAddress peer;
  EXPECT_FALSE(port.GetGatherURLAndPeerAddress(kHash, url, peer));
}

TEST_F(GatherPeers, AnOfferedSiteIsGatheredFromThePeer) {
  configuration.listenPort = 52311;
  EXPECT_FALSE(Ready());
  Offer({"fe80::1%veth0"});
  EXPECT_TRUE(Ready());
  std::string url;
  KintraAddress peer;
  ASSERT_TRUE(port.GetGatherURLAndPeerAddress(kHash, url, peer));
  EXPECT_EQ(peer.id, 31u);
  EXPECT_EQ(peer.address, "fe80::1%veth0");
  EXPECT_EQ(url, "https://[fe80::1%veth0]:52311/site?url=http%3a%2f%2frelay.example%3a52311%2fcgi-bin%2fgather%2fa%3fb%3d1%26c%3d2");
}

TEST_F(GatherPeers, AnAgentThatIsNoActivePeerClientGathersFromItsRelay) {
  configuration.passive = true;
  EXPECT_TRUE(Ready());
  EXPECT_FALSE(cache.HasSite(kHash));
  EXPECT_TRUE(Texts().empty());
}

TEST_F(GatherPeers, ACompletedGatherIsOfferedAndTheNextStartsAfresh) {
  EXPECT_FALSE(Ready());
  Texts();
  port.PeerGatherSiteComplete(kHash, 6, "1,3");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4:" + kHash + ",100,7,3,6,1;3,9,"}));
  port.PrepareForNextPeerGather(kHash);
  EXPECT_FALSE(port.IsKintraSite(kHash));
  EXPECT_TRUE(cache.HasSite(kHash));
  port.RemoveSite(kHash);
  EXPECT_FALSE(cache.HasSite(kHash));
}

TEST_F(GatherPeers, FailedPeersAreDroppedAndCountedUntilThePeersAreGivenUp) {
  configuration.listenPort = 52311;
  EXPECT_FALSE(Ready());
  Offer({"10.77.0.5", "10.77.0.6"});
  EXPECT_TRUE(Ready());
  port.RemovePeerFromList("https://10.77.0.6:52311/site?url=x", kHash);
  std::string url;
  KintraAddress peer;
  // Asking repeatedly would expose a removed peer that is still picked now and then.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(port.GetGatherURLAndPeerAddress(kHash, url, peer));
    EXPECT_EQ(peer.address, "10.77.0.5");
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(port.KintraNeedsRetry(kHash)) << i;
  EXPECT_FALSE(port.KintraNeedsRetry(kHash));
  // The value 9 is ignored and the status stays as it was, while 6 is taken as Failed and ends the
  // peer URLs.
  port.SetJobStatus(kHash, 9);
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::PeerDownload) << "no job status";
  port.SetJobStatus(kHash, 6);
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::Failed);
  EXPECT_FALSE(port.GetGatherURLAndPeerAddress(kHash, url, peer));
}

TEST_F(GatherPeers, AVersionBeyondTheSignedRangeIsTheLargestOne) {
  // 4294967295 is capped at 2147483647. Wrapped to a signed value it would become -1, which file
  // requests carry in that field.
  EXPECT_FALSE(port.PeerSiteAvailable(kHash, kSite, 4294967295u, ""));
  cache.WithSite(kHash, [](KintraGatherTargetRequest& site) { EXPECT_EQ(site.siteVersion, 2147483647); });
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:" + kHash + ",100,7,3,2147483647,,9,"}));
}

}  // namespace kintra_gather_peers_test
