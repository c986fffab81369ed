// The gather cache against an injected clock, with the site datagrams it sends caught on
// loopback: a site's negotiation in both modes, the peer gather URL, failed peer gathers,
// completion, a new negotiation and a site recorded again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Kintra/KintraGatherCache.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Kintra/KintraWire.h"

namespace kintra_gather_cache_test {

using kintra_peers::KintraAddress;


// The one key under which nearly every test records its site. The site URL below carries a port
// and slashes, so its escaped form in a peer gather URL differs visibly from the plain text.
std::string const kHash = "0123456789abcdef0123456789abcdef01234567";
std::string const kSite = "http://relay.example:52311/cgi-bin/bfgather.exe/actionsite";

// Every offer is taken: this agent holds no version of the site.
bool HoldsNothing(URL const&, std::int32_t, ConstManyVersionRef) { return false; }

// Texts() hands over the datagrams caught since its last call and forgets them, so a bare Texts()
// in a test discards what the set-up sent, and an empty result means nothing was sent since.
class KintraGather : public kintra_test::KintraLoopbackFixture {
 protected:
  void SetUp() override {
    KintraLoopbackFixture::SetUp();
    configuration.gatherEnabled = true;
  }
  // A poll, not a plain query: the first call records the site and asks for it, and later calls
  // move the negotiation on when its time is up. The version and the list {1, 2} turn up in the
  // ask as "5,1;2".
  bool SiteAvailable(std::int32_t version = 5) { return PeerSiteAvailable(cache, kHash, kSite, version, ManyVersion{1, 2}); }
  KintraTargetRequestStatus Phase() {
    KintraTargetRequestStatus phase{};
    EXPECT_TRUE(cache.WithSite(kHash, [&](KintraGatherTargetRequest& site) { phase = site.status; }));
    return phase;
  }
  // Writes the offers straight into the record, so no datagram is needed, and sets the status
  // itself. The site must already be recorded, hence the SiteAvailable() call before it in each
  // test. Client ids count up from 31, and the default version 6 is above the 5 that
  // SiteAvailable() asks with.
  void Offer(std::vector<char const*> const& addresses, std::int32_t version = 6) {
    ASSERT_TRUE(cache.WithSite(kHash, [&](KintraGatherTargetRequest& site) {
      site.status = KintraTargetRequestStatus::Available;
      std::uint64_t id = 31;
      for (char const* address : addresses)
        EXPECT_TRUE(site.AddPeerAddress(id++, address, 4, version, ManyVersion{}, HoldsNothing)) << address;
    }));
  }
  std::size_t PeerCount() {
    std::size_t count = 0;
    cache.WithSite(kHash, [&](KintraGatherTargetRequest& site) { count = site.peers.size(); });
    return count;
  }

  // Built before SetUp() turns gathering on, which works because the cache follows later changes
  // to the configuration; tests rely on this when they switch settings midway.
  KintraGatherCache cache{configuration};
};

TEST_F(KintraGather, ASiteNobodyAnswersIsGatheredFromTheRelay) {
  EXPECT_TRUE(cache.NeedsPeerProcessing(kHash));
  EXPECT_FALSE(cache.IsPeerProcessingGather(kHash));
  EXPECT_FALSE(SiteAvailable());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:" + kHash + ",100,7,3,5,1;2,9,"}));
  EXPECT_EQ(DebugCount("Kintra: Asking for site " + kSite + " with hash " + kHash), 1);
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::PeerProcessing);
  EXPECT_TRUE(cache.IsPeerProcessingGather(kHash));
  // One short of the 30 that end the wait for offers, so the phase must not have moved yet.
  Advance(29);
  EXPECT_FALSE(SiteAvailable());
  EXPECT_EQ(Phase(), Eligibility);
  Advance(1);
  // The poll that finds the wait over only changes the phase and still answers false; it takes one
  // more poll to get true.
  EXPECT_FALSE(SiteAvailable());
  EXPECT_EQ(Phase(), Downloading);
  EXPECT_TRUE(SiteAvailable());
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::RelayDownload);
  EXPECT_TRUE(Texts().empty()) << "no second ask";
  // A marker value: when there is no peer to gather from, the call must leave the caller's URL
  // alone.
  std::string url = "unchanged";
  NullOr<KintraAddress> peer;
  EXPECT_FALSE(cache.GetGatherURLAndPeerAddress(kHash, url, peer));
  EXPECT_EQ(url, "unchanged");
}

// This agent's own gather is announced again each send-download time-out, so that the waiting
// peers do not give up on it; asking whether the site needs peers does it.
TEST_F(KintraGather, AnOwnGatherIsAnnouncedAgainAfterTheSendDownloadTimeout) {
  // Three polls around the 30 wait bring the site to its own download, and the ask is then
  // discarded so that only announcements are counted.
  EXPECT_FALSE(SiteAvailable());
  Advance(30);
  EXPECT_FALSE(SiteAvailable());
  EXPECT_TRUE(SiteAvailable());
  Texts();
  Advance(119);
  EXPECT_FALSE(cache.NeedsPeerProcessing(kHash));
  EXPECT_TRUE(Texts().empty());
  Advance(1);
  EXPECT_FALSE(cache.NeedsPeerProcessing(kHash));
  // The announcement has -1 and an empty list where the ask had 5 and 1;2.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3:" + kHash + ",100,7,3,-1,,9,"}));
  // Both calls share one clock: the announcement just made through NeedsPeerProcessing() leaves
  // nothing due here until another 120 have passed.
  EXPECT_FALSE(cache.PeerUpdateGatherStatus(kHash)) << "the clock restarted";
  Advance(120);
  EXPECT_TRUE(cache.PeerUpdateGatherStatus(kHash));
  EXPECT_EQ(Texts().size(), 1u);
}

TEST_F(KintraGather, InRelayModeSilenceMeansWaitingAndThenAskingAgain) {
  configuration.multicastDisabled = true;
  EXPECT_FALSE(SiteAvailable());
  Advance(30);
  EXPECT_FALSE(SiteAvailable());
  EXPECT_EQ(Phase(), WaitingRemote);
  // The second wait is 300, tested at 299 and then at 300. Its end leads back to Eligibility
  // rather than to a download, so no poll in this mode answers true without an offer.
  Advance(299);
  EXPECT_FALSE(SiteAvailable());
  EXPECT_EQ(Phase(), WaitingRemote);
  Advance(1);
  EXPECT_FALSE(SiteAvailable());
  EXPECT_EQ(Phase(), Eligibility);
  EXPECT_TRUE(Texts().empty()) << "relay mode sends no datagram";
}

TEST_F(KintraGather, ASiteAPeerOffersIsGatheredFromThatPeer) {
  configuration.listenPort = 52311;
  EXPECT_FALSE(SiteAvailable());
  Offer({"10.77.0.5"});
  EXPECT_TRUE(SiteAvailable());
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::PeerDownload);
  // Still true while downloading from a peer, unlike for a download from the relay, where the same
  // call answers false.
  EXPECT_TRUE(cache.NeedsPeerProcessing(kHash));
  std::string url;
  NullOr<KintraAddress> peer;
  ASSERT_TRUE(cache.GetGatherURLAndPeerAddress(kHash, url, peer));
  ASSERT_FALSE(peer.IsNull());
  EXPECT_EQ(peer->clientId, 31u);
  EXPECT_EQ(url, "https://10.77.0.5:52311/site?url=http%3a%2f%2frelay.example%3a52311%2fcgi-bin%2fbfgather.exe%2factionsite");
  EXPECT_FALSE(cache.GetGatherURLAndPeerAddress("", url, peer));
  // The relay's word that the site is current makes it available without a peer to offer.
  cache.WithSite(kHash, [](KintraGatherTargetRequest& site) { site.ClearPeerAddressList(); });
  url = "unchanged";
  EXPECT_FALSE(cache.GetGatherURLAndPeerAddress(kHash, url, peer));
  EXPECT_EQ(url, "unchanged");
  // A refusal treats its two outputs differently: the peer filled in by the earlier success is
  // reset to null, while the URL stays as it was.
  EXPECT_TRUE(peer.IsNull());
  // The peer is put back first, so that the refusal below comes from the failed status and not
  // from an empty peer list.
  Offer({"10.77.0.5"});
  cache.SetSiteJobStatus(kHash, KintraJobStatus::Failed);
  EXPECT_FALSE(cache.GetGatherURLAndPeerAddress(kHash, url, peer)) << "peers are not offered for a failed site";
}

// The authority is what the gather URL must contain, with port and any IPv6 brackets; the host is
// what the URL reader must return, without either.
struct GatherURLCase {
  char const* address;
  char const* siteUrl;
  char const* authority;
  char const* host;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(GatherURLCase const& c, std::ostream* os) { *os << c.address << " " << c.siteUrl; }

class KintraGatherURLs : public testing::TestWithParam<GatherURLCase> {};

// The site URL comes back whole from the query, whatever it holds; the host is one the URL
// reader finds.
TEST_P(KintraGatherURLs, TheSiteURLIsOneQueryValue) {
  KintraAddress peer;
  peer.address = TextToIPAddress(ConstData(std::string_view(GetParam().address)));
  std::string const url = KintraPeerGatherURL(peer, 52311, GetParam().siteUrl);
  std::string const prefix = std::string("https://") + GetParam().authority + "/site?url=";
  // An assertion rather than an expectation, because the substr() below only makes sense once the
  // prefix is known to be there.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  std::string const query = url.substr(prefix.size());
  // Left bare, an & from "x=1&y=2" would end the value early and a # would cut off the query. The
  // percent sign is not in the list, since the escapes themselves need it.
  EXPECT_EQ(query.find_first_of("&#?=+/: "), std::string::npos) << query;
  // Decoding once must give the exact site URL. For "100%25 done+" this means the existing %25 has
  // to travel as %2525, or it would come back as a lone percent sign.
  EXPECT_EQ(PercentDecode(ConstData(std::string_view(query))), GetParam().siteUrl);
  URL const parsed(UTF8Ref(url));
  URLInfo const info(parsed);
  EXPECT_EQ(AsStringView(info.UnbracketedHost()), GetParam().host);
}

// The cases cover query delimiters, a site URL that already holds an escape, a space and a plus,
// and IPv6 addresses without and with a zone, which need brackets in the authority.
INSTANTIATE_TEST_SUITE_P(
    Sites, KintraGatherURLs,
    testing::Values(
        GatherURLCase{"10.77.0.5", "http://relay:52311/cgi-bin/a?x=1&y=2#z", "10.77.0.5:52311", "10.77.0.5"},
        GatherURLCase{"10.77.0.5", "http://relay/100%25 done+", "10.77.0.5:52311", "10.77.0.5"},
        GatherURLCase{"fd00::5", "http://relay/s", "[fd00::5]:52311", "fd00::5"},
        GatherURLCase{"fe80::1%veth0", "http://relay/s", "[fe80::1%veth0]:52311", "fe80::1%veth0"}));

TEST_F(KintraGather, TheFifthFailedPeerGatherFallsBackOnTheRelay) {
  EXPECT_FALSE(cache.KintraNeedsRetry(kHash)) << "an unknown site";
  EXPECT_FALSE(SiteAvailable());
  // Each call counts one failure: calls 1 to 4 allow another try and log their number, and the
  // fifth answers false.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(cache.KintraNeedsRetry(kHash)) << i;
    EXPECT_EQ(DebugCount("Kintra: gather from peer failed " + std::to_string(i) + " times. Retry limit is set to 4."), 1);
  }
  EXPECT_FALSE(cache.KintraNeedsRetry(kHash));
  EXPECT_EQ(DebugCount("Kintra: reached the retry limit of 4 for Kintra gather; falling back on Relay."), 1);
  // Recorded again, the count starts afresh.
  cache.AddKintraSite(kHash, kSite, 5, ManyVersion{});
  EXPECT_TRUE(cache.KintraNeedsRetry(kHash));
}

TEST_F(KintraGather, AFailedPeerIsDroppedUnlessItIsTheLast) {
  EXPECT_FALSE(SiteAvailable());
  Offer({"10.77.0.5", "fe80::1%veth0"});
  // Neither a text without a usable host nor a hash that is not recorded may touch the list.
  cache.RemovePeerFromList("not a url", kHash);
  cache.RemovePeerFromList("https://10.77.0.5:52311/site?url=x", "ffff");
  EXPECT_EQ(PeerCount(), 2u);
  // The peer is matched by the host of the failed URL, so the bracketed form has to match the
  // address that was offered without brackets.
  cache.RemovePeerFromList("https://[fe80::1%veth0]:52311/site?url=x", kHash);
  EXPECT_EQ(PeerCount(), 1u);
  cache.RemovePeerFromList("https://10.77.0.5:52311/site?url=x", kHash);
  EXPECT_EQ(PeerCount(), 1u);
}

TEST_F(KintraGather, ASiteRecordedAgainKeepsItsPeersOnlyWhenItHasSome) {
  EXPECT_FALSE(SiteAvailable());
  Offer({"10.77.0.5"}, 9);
  // Recording again replaces the version and list and restarts the negotiation, taking the status
  // from Available back to Eligibility. The peer and its best version 9 survive, although the new
  // site version is 7.
  cache.AddKintraSite(kHash, kSite, 7, ManyVersion{3});
  cache.WithSite(kHash, [](KintraGatherTargetRequest& site) {
    EXPECT_EQ(site.peers.size(), 1u);
    EXPECT_EQ(site.bestVersion, 9);
    EXPECT_EQ(site.status, Eligibility);
    EXPECT_EQ(site.siteVersion, 7);
    EXPECT_EQ(site.siteManyVersion[0], 3u);
    EXPECT_EQ(site.jobStatus, KintraJobStatus::PeerProcessing);
    // Its peers gone, a best version is forgotten when it is recorded again.
    site.peers.clear();
  });
  cache.AddKintraSite(kHash, kSite, 7, ManyVersion{3});
  cache.WithSite(kHash, [](KintraGatherTargetRequest& site) { EXPECT_EQ(site.bestVersion, -1); });
}

TEST_F(KintraGather, ACompletedGatherIsOfferedAndTheNextStartsANewNegotiation) {
  EXPECT_FALSE(SiteAvailable());
  Offer({"10.77.0.5"});
  EXPECT_TRUE(SiteAvailable());
  Texts();
  TimeMark since;
  cache.WithSite(kHash, [&](KintraGatherTargetRequest& site) {
    site.status = Downloading;
    since = site.since;
  });
  // Moves the clock so that a completion which restarted the site's time would show up in the
  // comparison of since below.
  Advance(5);
  cache.PeerGatherSiteComplete(kHash, 6, ManyVersion{1, 3});
  cache.WithSite(kHash, [&](KintraGatherTargetRequest& site) {
    EXPECT_EQ(site.status, Available);
    EXPECT_EQ(site.since, since);
    EXPECT_EQ(site.siteVersion, 6);
    EXPECT_EQ(site.siteManyVersion[1], 3u);
  });
  // A completed site is announced even if it was never recorded, but an empty hash sends nothing,
  // so three completions give two datagrams.
  cache.PeerGatherSiteComplete("feed", 2, ManyVersion{});
  cache.PeerGatherSiteComplete("", 2, ManyVersion{});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4:" + kHash + ",100,7,3,6,1;3,9,", "4:feed,100,7,3,2,,9,"}));
  cache.PrepareForNextPeerGather(kHash);
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::NotKintra);
  EXPECT_EQ(PeerCount(), 0u);
  // With the old state gone, the next poll asks at once, now with version 6. The list is 1;2 again
  // because SiteAvailable() passes it anew.
  EXPECT_FALSE(SiteAvailable(6));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:" + kHash + ",100,7,3,6,1;2,9,"}));
}

TEST_F(KintraGather, WithGatheringOffTheCacheAnswersNo) {
  EXPECT_FALSE(SiteAvailable());
  Texts();
  configuration.gatherEnabled = false;
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::NotKintra);
  EXPECT_FALSE(cache.NeedsPeerProcessing(kHash));
  EXPECT_FALSE(cache.IsPeerProcessingGather(kHash));
  // While gathering is off these three calls do nothing: no datagram goes out and the record
  // stays, so switching it on again finds the site in PeerProcessing as before.
  cache.PeerGatherSiteComplete(kHash, 6, ManyVersion{});
  cache.PrepareForNextPeerGather(kHash);
  cache.RemoveKintraSite(kHash);
  EXPECT_TRUE(cache.HasSite(kHash));
  EXPECT_TRUE(Texts().empty());
  configuration.gatherEnabled = true;
  EXPECT_EQ(cache.IsKintraSite(kHash), KintraJobStatus::PeerProcessing);
  cache.RemoveKintraSite(kHash);
  EXPECT_FALSE(cache.HasSite(kHash));
}

TEST_F(KintraGather, ASiteOutsideTheMapIsGatheredAsUsual) {
  EXPECT_FALSE(cache.PeerUpdateGatherStatus(kHash));
  EXPECT_TRUE(cache.GatherPeerStatus(kHash));
  // Asking does not create a record; the site has to be recorded first, as PeerSiteAvailable()
  // does.
  cache.AskPeersForSite(kHash, kSite);
  EXPECT_TRUE(Texts().empty()) << "a site not recorded is not asked for";
  EXPECT_FALSE(cache.HasSite(kHash));
}

}  // namespace kintra_gather_cache_test
