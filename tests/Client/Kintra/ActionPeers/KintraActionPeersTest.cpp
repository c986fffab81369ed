// The action manager's peer questions answered by a real download cache against an injected
// clock, its peer datagrams caught on loopback: an action's pass from the ask to the relay, the
// answers for every job status, failures, retries and blocking, and the peer source of the jobs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Kintra/ActionPeers/KintraActionPeers.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URL.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Kintra/KintraWire.h"

namespace kintra_action_peers_test {


RelevantDownloadItem Item(std::string hash, std::string algorithm = "sha256", std::uint64_t size = 10) {
  RelevantDownloadItem item;
  item.url = "http://relay.invalid/" + hash;
  item.hash = std::move(hash);
  item.hash2 = std::move(algorithm);
  item.size = size;
  return item;
}

class ActionPeers : public kintra_test::KintraLoopbackFixture {
 protected:
  void SetUp() override {
    KintraLoopbackFixture::SetUp();
    cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  }
  bool Available(std::uint64_t id, std::vector<RelevantDownloadItem> const& items) {
    return port.PeerDownloadsAvailable(id, DownloadConfiguration(), items);
  }
  void Offer(std::string const& hash, char const* address) {
    ASSERT_TRUE(cache.WithTarget(hash, [&](KintraDownloadTargetRequest& target) {
      target.status = KintraTargetRequestStatus::Available;
      target.AddPeerAddress(31, address, 4);
    }));
  }

  KintraDownloadCache cache{configuration};
  KintraActionPeers peers{configuration, cache};
  KintraCachePort& port = peers;
};

// A new action is asked for by the file with a hash; the one whose second hash field names no
// algorithm can only come from the relay, so nobody answering ends in the relay's download.
TEST_F(ActionPeers, AnActionNobodyAnswersEndsWithTheRelay) {
  std::vector<RelevantDownloadItem> const items{Item("ab12"), Item("cd34", "")};
  EXPECT_TRUE(port.NeedsPeerProcessing(1));
  EXPECT_FALSE(port.HandlesAction(1));
  EXPECT_FALSE(Available(1, items));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:ab12,100,7,3,-1,,8,"}));
  EXPECT_FALSE(cache.HasTarget("cd34"));
  EXPECT_TRUE(port.HandlesAction(1));
  EXPECT_TRUE(port.PeerProcessingDownloads(1));
  EXPECT_FALSE(port.OnRemovalList(1)) << "still negotiated";
  EXPECT_EQ(port.PeerJobStatus(1), 1u);
  Advance(30);
  EXPECT_FALSE(Available(1, items));
  EXPECT_TRUE(Available(1, items));
  EXPECT_EQ(port.PeerJobStatus(1), kPeerRelayDownload);
  EXPECT_TRUE(port.OnRemovalList(1));
  EXPECT_FALSE(port.NeedsPeerProcessing(1)) << "the relay is asked now";
  EXPECT_TRUE(port.PeerProcessingDownloads(1));
}

TEST_F(ActionPeers, FilesThePeersOfferComeFromThem) {
  std::vector<RelevantDownloadItem> const items{Item("ab12")};
  EXPECT_FALSE(Available(1, items));
  Offer("ab12", "10.77.0.5");
  EXPECT_TRUE(Available(1, items));
  EXPECT_EQ(port.PeerJobStatus(1), 3u);
  EXPECT_TRUE(port.NeedsPeerProcessing(1));
}

struct StatusCase {
  std::uint32_t status;
  bool needsPeer;
  bool peerAction;
  bool peerDownloads;
  bool removalList;
};
void PrintTo(StatusCase const& c, std::ostream* os) { *os << "job status " << c.status; }

class ActionPeerStatuses : public ActionPeers, public testing::WithParamInterface<StatusCase> {};

TEST_P(ActionPeerStatuses, EachJobStatusAnswersTheManagersQuestions) {
  StatusCase const c = GetParam();
  cache.AddKintraAction(4);
  port.SetPeerJobStatus(4, c.status);
  EXPECT_EQ(port.PeerJobStatus(4), c.status);
  EXPECT_EQ(port.NeedsPeerProcessing(4), c.needsPeer);
  EXPECT_EQ(port.PeerProcessing(4), c.peerAction);
  EXPECT_EQ(port.PeerProcessingDownloads(4), c.peerDownloads);
  EXPECT_EQ(port.OnRemovalList(4), c.removalList);
  EXPECT_EQ(port.HandlesAction(4), c.status != 0);
  // A number that is no job status changes nothing.
  port.SetPeerJobStatus(4, 7);
  EXPECT_EQ(port.PeerJobStatus(4), c.status);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ActionPeerStatuses,
                         testing::Values(StatusCase{0, true, false, false, true},
                                         StatusCase{1, true, true, true, false},
                                         StatusCase{2, false, true, true, true},
                                         StatusCase{3, true, true, true, true},
                                         StatusCase{4, false, true, false, true},
                                         StatusCase{5, false, true, false, true},
                                         StatusCase{6, false, false, false, true}));

TEST_F(ActionPeers, ADisabledCacheHandlesNothing) {
  EXPECT_FALSE(Available(1, {Item("ab12")}));
  configuration.enabled = false;
  EXPECT_FALSE(port.NeedsPeerProcessing(1));
  EXPECT_FALSE(port.PeerProcessing(1));
  EXPECT_FALSE(port.PeerProcessingDownloads(1));
  EXPECT_FALSE(port.HandlesAction(1));
  EXPECT_TRUE(port.OnRemovalList(1));
  EXPECT_FALSE(port.KintraDownloadFailed(1));
  EXPECT_FALSE(port.PeerDownloadNeedsRetry(1));
}

TEST_F(ActionPeers, AFailedPeerDownloadFallsBackOnTheRelayOnlyWithAPeerSource) {
  EXPECT_FALSE(Available(1, {Item("ab12")}));
  EXPECT_FALSE(Available(2, {Item("cd34")}));
  Offer("cd34", "10.77.0.5");
  EXPECT_FALSE(port.KintraDownloadFailed(1)) << "no peer was the source";
  EXPECT_TRUE(port.KintraDownloadFailed(2));
  EXPECT_EQ(port.PeerJobStatus(2), 6u);
  EXPECT_FALSE(port.KintraDownloadFailed(2)) << "already failed";
  EXPECT_FALSE(port.KintraDownloadFailed(3)) << "unknown action";
}

TEST_F(ActionPeers, AHashMismatchIsRetriedUpToTheLimitThenTheFilesGo) {
  EXPECT_FALSE(Available(1, {Item("ab12")}));
  EXPECT_FALSE(Available(2, {Item("ab12")}));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(port.PeerDownloadNeedsRetry(1)) << i;
  EXPECT_FALSE(port.PeerDownloadNeedsRetry(1));
  port.SetPeerJobStatus(1, kPeerRelayFallback);
  port.LogRelayFallback(1);
  port.RemovePeerFiles(1);
  EXPECT_FALSE(cache.HasTarget("ab12")) << "removed although action 2 needs it";
  EXPECT_EQ(port.PeerJobStatus(1), kPeerRelayFallback);
  EXPECT_EQ(DebugCount("Kintra: Falling back on Relay for Action 1."), 1);
  EXPECT_EQ(DebugCount("Kintra: Action 1 reset in peer list."), 1);
}

TEST_F(ActionPeers, ABlockedDownloadMakesThisAgentAPassivePeer) {
  EXPECT_FALSE(Available(1, {Item("ab12")}));
  EXPECT_FALSE(port.IsPassive());
  EXPECT_TRUE(port.IsPeerClientActive());
  port.BlockPeerDownload(1);
  EXPECT_EQ(port.PeerJobStatus(1), 4u);
  EXPECT_FALSE(cache.HasTarget("ab12"));
  EXPECT_TRUE(port.IsPassive());
  EXPECT_FALSE(port.IsPeerClientActive());
  EXPECT_TRUE(port.JobSwitches().passive);
}

TEST_F(ActionPeers, TheSwitchesFollowTheConfiguration) {
  EXPECT_TRUE(port.IsListenerActive());
  configuration.SetListenerActive(false);
  EXPECT_FALSE(port.IsListenerActive());
  configuration.multicastDisabled = true;
  configuration.statisticsEnabled = true;
  PeerJobSwitches const on = port.JobSwitches();
  EXPECT_TRUE(on.enabled);
  EXPECT_TRUE(on.multicastDisabled);
  EXPECT_FALSE(on.passive);
  EXPECT_TRUE(on.statisticsEnabled);
  configuration.enabled = false;
  configuration.multicastDisabled = false;
  configuration.statisticsEnabled = false;
  PeerJobSwitches const off = port.JobSwitches();
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.multicastDisabled);
  EXPECT_FALSE(off.statisticsEnabled);
  EXPECT_FALSE(port.IsPeerClientActive());
}

// The jobs of peer actions take the configuration's peer source, which this adapter pointed at
// its cache.
TEST_F(ActionPeers, TheJobsPeerSourceReachesThisCache) {
  configuration.listenPort = 52311;
  KintraDownloadConfiguration* const source = port.PeerSource();
  ASSERT_EQ(source, &configuration.downloadConfiguration);
  EXPECT_FALSE(Available(1, {Item("ab12")}));
  Offer("ab12", "10.77.0.5");
  URL url(UTF8Ref("unchanged"));
  NullOr<kintra_peers::KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  ASSERT_TRUE(source->GetDownloadURL("ab12", url, peer, subnet, {}));
  EXPECT_EQ(AsStringView(url.UText()), "https://10.77.0.5:52311/ab12");
  ASSERT_FALSE(peer.IsNull());
  EXPECT_EQ(peer->clientId, 31u);
}

TEST_F(ActionPeers, AnnouncingOwnDownloadsGoesThroughTheCache) {
  std::vector<RelevantDownloadItem> const items{Item("ab12")};
  EXPECT_FALSE(Available(1, items));
  Advance(30);
  EXPECT_FALSE(Available(1, items));
  EXPECT_TRUE(Available(1, items));
  Texts();
  Advance(120);
  port.PeerUpdateDownloadStatus(1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3:ab12,100,7,3,-1,,8,"}));
}

}  // namespace kintra_action_peers_test
