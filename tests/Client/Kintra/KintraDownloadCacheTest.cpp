// The download cache against an injected clock, with the peer datagrams it sends caught on
// loopback (broadcast mode with the loopback address as the only broadcast address): preparing
// and resolving actions, shared targets, retries and failures, peer URLs and announcements.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Kintra/KintraDownloadCache.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Kintra/KintraWire.h"

namespace kintra_download_cache_test {

using kintra_peers::KintraAddress;

using kintra_test::Check;

// Runs the download cache through the life of an action and of the files, or targets, it shares
// with other actions. PeerDownloadsAvailable registers the files and asks the peers; later calls
// to it or to ActionPeerStatus move the targets on as time and answers allow, and settle the
// action as a peer or relay download once no file is pending. The tests play the peers by editing
// a target inside WithTarget. Texts yields the datagrams sent since it was last called, so a bare
// Texts() discards the earlier ones.
KintraRelevantDownload Item(std::string hash, std::uint64_t size = 10, std::string algorithm = "sha256") {
  return KintraRelevantDownload{std::move(hash), std::move(algorithm), size};
}

class KintraCache : public kintra_test::KintraLoopbackFixture {
 protected:
  void SetUp() override {
    KintraLoopbackFixture::SetUp();
    // Fixed limits keep the results independent of the machine. The cache takes a function and
    // calls it while it prepares a download, which is how a later test makes the preparation fail.
    cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  }
  // An unknown hash fails the test but does not stop it; the caller then gets the zero status.
  KintraTargetRequestStatus Status(std::string const& hash) {
    KintraTargetRequestStatus status{};
    EXPECT_TRUE(cache.WithTarget(hash, [&](KintraDownloadTargetRequest& target) { status = target.status; })) << hash;
    return status;
  }

  KintraDownloadCache cache{configuration};
};

TEST_F(KintraCache, DownloadsWithoutAHashComeFromTheRelay) {
  // Three ways to have no usable hash: the word "null", an empty text, and a hash whose algorithm
  // is missing.
  std::vector<KintraRelevantDownload> const items{Item("null"), Item(""), Item("ab12", 5, "")};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerProcessing);
  // Counts files, not bytes: the three items have sizes 10, 10 and 5.
  EXPECT_EQ(cache.GetPeerFilesSize(1), 3u);
  // Even with nothing to ask, the first call only registers the action; the answer comes with the
  // second.
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::RelayDownload);
  EXPECT_TRUE(Texts().empty()) << "nothing to ask the peers for";
}

TEST_F(KintraCache, NoDownloadsAtAllArePeerDownloads) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {}));
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, {}));
  // With an empty list no file needs the relay, so the action settles as a peer download.
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerDownload);
}

TEST_F(KintraCache, NobodyAnswersSoThisAgentDownloadsAfterTheResponseTimeout) {
  std::vector<KintraRelevantDownload> const items{Item("ab12")};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  // Kind 1 asks: hash, priority 100, computer 7, deployment 3. A file has no version, so that
  // field holds -1 and the list after it is empty.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:ab12,100,7,3,-1,,8,"}));
  EXPECT_EQ(DebugCount("Kintra: Asking for file ab12"), 1);
  Advance(29);
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(Status("ab12"), Eligibility);
  Advance(1);
  // At 30 seconds the silent peers are given up and the target turns to Downloading, but the
  // action is still processing in this call. The next call finds no target pending and settles it,
  // so callers have to keep asking.
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(Status("ab12"), Downloading);
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerProcessing);
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::RelayDownload);
  EXPECT_TRUE(Texts().empty()) << "no second ask";
}

TEST_F(KintraCache, AFileAPeerOffersMakesAPeerDownload) {
  std::vector<KintraRelevantDownload> const items{Item("ab12"), Item("cd34")};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  for (char const* hash : {"ab12", "cd34"}) {
    ASSERT_TRUE(cache.WithTarget(hash, [](KintraDownloadTargetRequest& target) {
      // Stands in for a peer's answer: the status and a source address are both set, as the cache
      // would need them to build a URL.
      target.status = Available;
      target.AddPeerAddress(31, "10.77.0.5", 4);
    }));
  }
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerDownload);
  EXPECT_EQ(cache.GetKintraAvailableFiles(1, false), (std::vector<std::string>{"ab12", "cd34"}));
}

// With a response time-out of 100 seconds the fetcher's silence would be judged only after 320
// seconds: the waiting-remote time-out comes first.
TEST_F(KintraCache, AWaitingFileIsAskedForAgainAfterTheWaitingRemoteTimeout) {
  configuration.responseTimeout = 100;
  std::vector<KintraRelevantDownload> const items{Item("ab12")};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(Texts().size(), 1u);
  TimeMark const start = environment.now;
  ASSERT_TRUE(cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) {
    target.status = WaitingRemote;
    target.since = start;
  }));
  // One second short of the limit; the wait ends at exactly 300 seconds, and the file then goes
  // through a fresh ask.
  Advance(299);
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("ab12"), WaitingRemote);
  Advance(1);
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("ab12"), Eligibility);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:ab12,100,7,3,-1,,8,"}));
}

// The peer fetching the file says "Downloading" again each time its send-download time-out (120
// seconds) runs out, which renews the waiting target's since; past that plus twice the response
// time-out (30 seconds) without a word it is gone, and the file is asked for again long before
// the waiting-remote time-out (300 seconds).
TEST_F(KintraCache, AFileWhoseFetcherFellSilentIsAskedForAgain) {
  std::vector<KintraRelevantDownload> const items{Item("ab12")};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(Texts().size(), 1u);
  auto const heard = [&] {
    ASSERT_TRUE(cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) {
      target.status = WaitingRemote;
      target.since = environment.now;
    }));
  };
  heard();
  Advance(120);
  // Renews since at 120 seconds. Without it, the check at 299 seconds in total would already be
  // far past the 180 allowed.
  heard();  // the fetcher's announcement
  Advance(179);
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("ab12"), WaitingRemote);
  EXPECT_TRUE(Texts().empty());
  // Now 180 seconds since the last word: 120 + 2 x 30. Measured from the renewed since, the
  // 300-second limit is not due, so the new ask can only come from the silence rule.
  Advance(1);
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("ab12"), Eligibility);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:ab12,100,7,3,-1,,8,"}));
  EXPECT_EQ(DebugCount("Kintra: no word for 180 seconds from the peer fetching the file: asking the peers again."), 1);
}

// In relay mode the relay says who fetches: silence from peers is no sign.
TEST_F(KintraCache, InRelayModeOnlyTheWaitingRemoteTimeoutEndsTheWait) {
  // Built directly, outside the cache, so that FetcherSilent can be asked about chosen moments
  // without moving the clock.
  KintraDownloadTargetRequest target("ab12", 10, 1, KintraSpaceLimits{0, 0, {}}, environment.now);
  target.status = WaitingRemote;
  target.since = environment.now;
  configuration.multicastDisabled = true;
  EXPECT_FALSE(target.FetcherSilent(configuration, environment.now + TimeInterval::FromSeconds(299)));
  configuration.multicastDisabled = false;
  EXPECT_TRUE(target.FetcherSilent(configuration, environment.now + TimeInterval::FromSeconds(180)));
  EXPECT_FALSE(target.FetcherSilent(configuration, environment.now + TimeInterval::FromSeconds(179)));
  // Only a target waiting for another peer has a fetcher that can fall silent; in another status
  // the elapsed time does not count.
  target.status = Eligibility;
  EXPECT_FALSE(target.FetcherSilent(configuration, environment.now + TimeInterval::FromSeconds(299)));
}

TEST_F(KintraCache, TwoActionsShareOneTarget) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 2, {Item("ab12")}));
  EXPECT_EQ(Texts().size(), 1u) << "one ask for one file";
  std::set<std::uint64_t> actions;
  // A target is found by its hash and keeps the set of actions that want it. Deleting an action
  // takes it out of that set, and the target goes when the set is empty, so after the first
  // deletion below it must still be there.
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) { actions = target.actions; });
  EXPECT_EQ(actions, (std::set<std::uint64_t>{1, 2}));
  cache.DeleteActionFromCache(1);
  EXPECT_TRUE(cache.HasTarget("ab12"));
  EXPECT_EQ(cache.IsKintraAction(1), KintraJobStatus::NotKintra);
  EXPECT_EQ(DebugCount("Kintra: Action 1 removed from peer list."), 1);
  cache.DeleteActionFromCache(2);
  EXPECT_FALSE(cache.HasTarget("ab12"));
}

TEST_F(KintraCache, RemovingAllActionFilesDropsASharedTarget) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 2, {Item("ab12"), Item("ef56")}));
  // Unlike DeleteActionFromCache, this drops the action's targets even where another action shares
  // them: ab12 goes although action 2 wants it, and ef56 stays because action 1 never did. The
  // record of action 1 survives with its file list.
  cache.RemoveAllActionFiles(1);
  EXPECT_FALSE(cache.HasTarget("ab12"));
  EXPECT_TRUE(cache.HasTarget("ef56"));
  EXPECT_EQ(cache.Action(1)->requestedFiles.size(), 1u) << "the action keeps its list";
  EXPECT_EQ(DebugCount("Kintra: Action 1 reset in peer list."), 1);
}

TEST_F(KintraCache, ChangedDownloadsAreAskedForAgain) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  Advance(30);
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::RelayDownload);
  EXPECT_FALSE(RelevantFilesToDownloadChanged(cache, 1, {Item("ab12")}));
  EXPECT_TRUE(RelevantFilesToDownloadChanged(cache, 1, {Item("cd34")}));
  // An added item counts as a change even when it has no hash and would not be asked of the peers.
  EXPECT_TRUE(RelevantFilesToDownloadChanged(cache, 1, {Item("ab12"), Item("null")}));
  // The changed list makes the call start over: the old target is dropped, the new file is
  // registered and the settled action goes back to processing.
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("cd34")}));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerProcessing);
  EXPECT_FALSE(cache.HasTarget("ab12"));
  EXPECT_TRUE(cache.HasTarget("cd34"));
}

TEST_F(KintraCache, AFailedOrFallenBackActionIsNotAskedForAgain) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  // The result tells whether the action may still be tried from the relay after a peer failure.
  // With no peer source there is nothing to fall back from, so it is false, and the action is
  // marked Failed either way.
  EXPECT_FALSE(cache.KintraDownloadFailed(1)) << "no peer source was known";
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::Failed);
  EXPECT_FALSE(cache.KintraDownloadFailed(1));
  Texts();
  // A changed list would normally start over, but Failed is final for the action: no target is
  // made and nothing is sent.
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("cd34")}));
  EXPECT_FALSE(cache.HasTarget("cd34"));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::Failed);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(KintraCache, AFailureWithAPeerSourceMayStillComeFromTheRelay) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12"), Item("cd34")}));
  // One of the two files with a peer source is enough for a true result. Action 2 below is unknown
  // to the cache and gives false.
  cache.WithTarget("cd34", [](KintraDownloadTargetRequest& target) { target.status = Available; });
  EXPECT_TRUE(cache.KintraDownloadFailed(1));
  EXPECT_FALSE(cache.KintraDownloadFailed(2));
}

TEST_F(KintraCache, AnAbsentActionHasNoFiles) {
  // Nothing is pending for an action that is not there, so the answer is true; callers cannot take
  // it as proof that the action exists.
  EXPECT_TRUE(cache.ActionPeerStatus(99));
  EXPECT_EQ(cache.GetPeerFilesSize(99), 0u);
  // Must not create the action as a side effect, which the null result below confirms.
  cache.AddActionNoHashFiles(99);
  EXPECT_TRUE(cache.Action(99).IsNull());
  EXPECT_TRUE(cache.GetKintraAvailableFiles(99, true).empty());
}

TEST_F(KintraCache, AFailureWhilePreparingADownloadIsReportedAsSuch) {
  // Whatever the preparation throws has to reach the caller as the one exception type it knows,
  // with a fixed text instead of "no settings". The file being prepared must leave no target
  // behind.
  cache.SetSpaceLimits([]() -> KintraSpaceLimits { throw std::runtime_error("no settings"); });
  try {
    PeerDownloadsAvailable(cache, 1, {Item("null"), Item("ab12")});
    ADD_FAILURE() << "no exception";
  } catch (ErrorPreparingDownloadRequestPostFile const& e) {
    EXPECT_STREQ(e.what(), "Error preparing itemized download request.");
  }
  EXPECT_FALSE(cache.HasTarget("ab12"));
}

TEST_F(KintraCache, RetriesFollowTheRetryLimit) {
  EXPECT_FALSE(cache.KintraNeedsRetry(1));
  cache.AddKintraAction(1);
  // Each true answer uses up one retry. After six the answer is false and the counter stays at 6,
  // so asking further does not push it past the limit.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(cache.KintraNeedsRetry(1)) << i;
  EXPECT_FALSE(cache.KintraNeedsRetry(1));
  EXPECT_EQ(cache.Action(1)->peerRetries, 6u);
}

TEST_F(KintraCache, ABlockedDownloadMakesThisAgentPassive) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  // Passive belongs to the whole configuration, not to this action: one blocked download stops the
  // agent from being an active peer client for others as well.
  cache.SetKintraDownloadBlocked(1);
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::Blocked);
  EXPECT_FALSE(cache.HasTarget("ab12"));
  EXPECT_TRUE(configuration.passive);
}

TEST_F(KintraCache, ACompletedFileIsOfferedAsKindFour) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  Texts();
  TimeMark since;
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) { since = target.since; });
  Advance(5);
  cache.PeerDownloadFileComplete("ab12");
  EXPECT_EQ(Status("ab12"), Available);
  // Five seconds have passed, yet since is unchanged: completing a file alters its status but not
  // the start of its clock.
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) { EXPECT_EQ(target.since, since); });
  // An empty hash is ignored, so the one text below comes from ab12 alone.
  cache.PeerDownloadFileComplete("");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4:ab12,100,7,3,-1,,8,"}));
}

TEST_F(KintraCache, ADisabledCacheAnswersAsIfEmpty) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  Texts();
  configuration.enabled = false;
  EXPECT_EQ(cache.IsKintraAction(1), KintraJobStatus::NotKintra);
  // Reads the stored status and does not look at enabled, unlike IsKintraAction above, which
  // reports NotKintra for the same action.
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerProcessing);
  EXPECT_FALSE(cache.NeedsPeerProcessing(1));
  EXPECT_FALSE(cache.IsPeerProcessingAction(1));
  EXPECT_FALSE(cache.IsPeerProcessingDownloads(1));
  EXPECT_TRUE(cache.IsPeerRemoveList(1));
  EXPECT_FALSE(cache.KintraNeedsRetry(1));
  EXPECT_FALSE(cache.KintraDownloadFailed(1));
  EXPECT_EQ(cache.PeerUpdateDownloadStatus(1), 0u);
  cache.PeerDownloadFileComplete("ab12");
  // Does nothing while disabled. The target and its status stay as they were, and the announcement
  // of the file just above is not sent either.
  cache.DeleteActionFromCache(1);
  EXPECT_TRUE(cache.HasTarget("ab12"));
  EXPECT_EQ(Status("ab12"), Eligibility);
  EXPECT_TRUE(Texts().empty());
}

// The answers expected from the cache's four yes-or-no questions for one job status.
struct QuestionCase {
  KintraJobStatus status;
  bool needsPeerProcessing;
  bool processingAction;
  bool processingDownloads;
  bool removeList;
};
void PrintTo(QuestionCase const& c, std::ostream* os) { *os << static_cast<int>(c.status); }

class KintraCacheQuestions : public KintraCache, public testing::WithParamInterface<QuestionCase> {};

TEST_P(KintraCacheQuestions, EachJobStatusAnswers) {
  QuestionCase const& c = GetParam();
  // NotKintra is the answer for an action the cache does not hold, so that case is made by adding
  // nothing.
  if (c.status != KintraJobStatus::NotKintra) {
    cache.AddKintraAction(1);
    cache.SetActionJobStatus(1, c.status);
  }
  EXPECT_EQ(cache.IsKintraAction(1), c.status);
  EXPECT_EQ(cache.NeedsPeerProcessing(1), c.needsPeerProcessing);
  EXPECT_EQ(cache.IsPeerProcessingAction(1), c.processingAction);
  EXPECT_EQ(cache.IsPeerProcessingDownloads(1), c.processingDownloads);
  EXPECT_EQ(cache.IsPeerRemoveList(1), c.removeList);
}

// Only PeerProcessing keeps an action off the remove list. An unknown action still needs peer
// processing, since nobody has asked for it yet, while relay, blocked, fallen-back and failed
// actions no longer do.
INSTANTIATE_TEST_SUITE_P(Statuses, KintraCacheQuestions,
                         testing::Values(QuestionCase{KintraJobStatus::NotKintra, true, false, false, true},
                                         QuestionCase{KintraJobStatus::PeerProcessing, true, true, true, false},
                                         QuestionCase{KintraJobStatus::RelayDownload, false, true, true, true},
                                         QuestionCase{KintraJobStatus::PeerDownload, true, true, true, true},
                                         QuestionCase{KintraJobStatus::Blocked, false, true, false, true},
                                         QuestionCase{KintraJobStatus::RelayFallback, false, true, false, true},
                                         QuestionCase{KintraJobStatus::Failed, false, false, false, true}));

TEST_F(KintraCache, ARelayDownloadReannouncesItsDownloadsAfterTheSendDownloadTimeout) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  Advance(30);
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  Texts();
  EXPECT_EQ(cache.PeerUpdateDownloadStatus(1), 0u);
  Advance(120);
  // This question also sends the announcement that is due: kind 3 for the file being downloaded.
  // The answer itself stays false for a relay download.
  EXPECT_FALSE(cache.NeedsPeerProcessing(1));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3:ab12,100,7,3,-1,,8,"}));
  // Announcing renewed the target's clock, so nothing is due for another 120 seconds.
  EXPECT_EQ(cache.PeerUpdateDownloadStatus(1), 0u) << "the clock restarted";
  Advance(120);
  configuration.downloadConfiguration.useNoSpaceDownload = true;
  cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  // The result is the number of files announced in this call.
  EXPECT_EQ(cache.PeerUpdateDownloadStatus(1), 1u);
  configuration.multicastDisabled = true;
  Advance(120);
  EXPECT_EQ(cache.PeerUpdateDownloadStatus(1), 0u) << "relay mode announces nothing";
}

TEST_F(KintraCache, AFileThatDoesNotFitIsAskedForPassivelyWithNoSpaceDownload) {
  configuration.downloadConfiguration.useNoSpaceDownload = true;
  cache.SetSpaceLimits([] { return KintraSpaceLimits{1, 0, {}}; });
  // With the limit at 1, the file of 2 x 1048576 bytes does not fit and the one of 100 bytes does.
  // The large file is still asked for, but with priority 0 in place of the agent's 100.
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12", 2 * 1048576), Item("cd34", 100)}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1:ab12,0,7,3,-1,,8,", "1:cd34,100,7,3,-1,,8,"}));
}

// A peer address as offered, the URL built from it, and the host expected both as the returned
// peer and when the URL is parsed again.
struct URLCase {
  char const* address;
  char const* url;
  char const* peer;
};
void PrintTo(URLCase const& c, std::ostream* os) { *os << c.address; }

class KintraPeerURLs : public KintraCache, public testing::WithParamInterface<URLCase> {};

TEST_P(KintraPeerURLs, ThePeerURLNamesAHostTheURLReaderFinds) {
  configuration.listenPort = 52311;
  configuration.interfaceSubnet = IPSubnetUnified(TextToIPAddress(ConstData(std::string_view("10.77.0.0"))), 24);
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  std::string url = "unchanged";
  std::string peer = "x";
  std::string subnet;
  // A false result leaves the caller's URL alone but still fills in the subnet, which comes from
  // the configuration and not from a peer.
  EXPECT_FALSE(cache.GetDownloadURL("ab12", url, peer, subnet)) << "no peer offers it yet";
  EXPECT_EQ(url, "unchanged");
  EXPECT_EQ(subnet, "10.77.0.0/24");
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) {
    target.status = Available;
    EXPECT_TRUE(target.AddPeerAddress(31, GetParam().address, 4));
  });
  ASSERT_TRUE(cache.GetDownloadURL("ab12", url, peer, subnet));
  EXPECT_EQ(url, GetParam().url);
  EXPECT_EQ(peer, GetParam().peer);
  EXPECT_EQ(DebugCount(std::string("Kintra: Download peer URL ") + GetParam().url), 1);
  // Parses the URL again, because the "%" of a zone and the colons of an IPv6 address are easily
  // misread as an escape or a port.
  URL const parsed(UTF8Ref(url));
  URLInfo const info(parsed);
  EXPECT_EQ(AsStringView(info.UnbracketedHost()), GetParam().peer);
  EXPECT_FALSE(cache.GetDownloadURL("", url, peer, subnet));
  EXPECT_FALSE(cache.GetDownloadURL("ef56", url, peer, subnet));
}

// IPv6 hosts get brackets so that the port can be told from the address. The zone is kept for
// fe80::1, a link-local address that needs an interface, and dropped for fd00::5, which is not
// link-local.
INSTANTIATE_TEST_SUITE_P(
    Hosts, KintraPeerURLs,
    testing::Values(URLCase{"10.77.0.5", "https://10.77.0.5:52311/ab12", "10.77.0.5"},
                    URLCase{"fe80::1%veth0", "https://[fe80::1%veth0]:52311/ab12", "fe80::1%veth0"},
                    URLCase{"fd00::5", "https://[fd00::5]:52311/ab12", "fd00::5"},
                    URLCase{"fd00::5%veth0", "https://[fd00::5]:52311/ab12", "fd00::5"},
                    URLCase{"fe80::1", "https://[fe80::1]:52311/ab12", "fe80::1"}));

TEST_F(KintraCache, DownloadJobsReachTheCacheThroughTheConfigurationsPeerSource) {
  configuration.listenPort = 52311;
  configuration.interfaceSubnet = IPSubnetUnified(TextToIPAddress(ConstData(std::string_view("10.77.0.0"))), 24);
  KintraDownloadConfigFiles adapter;
  KintraDownloadConfiguration& source = adapter;
  URL url(UTF8Ref("unchanged"));
  NullOr<KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  // Until SetCache is called the adapter has to answer without a cache: no URL here, and the
  // removal below does nothing.
  EXPECT_FALSE(source.GetDownloadURL("ab12", url, peer, subnet, {})) << "no cache yet";
  source.RemovePeerFromList(URL(UTF8Ref("https://10.77.0.5:52311/ab12")), "ab12");
  adapter.SetCache(&cache);
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  EXPECT_FALSE(source.GetDownloadURL("ab12", url, peer, subnet, {}));
  EXPECT_TRUE(peer.IsNull());
  cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) {
    target.status = Available;
    target.AddPeerAddress(31, "10.77.0.5", 4);
    target.AddPeerAddress(32, "10.77.0.6", 4);
  });
  // Leaves one peer, so that the URL and client id checked next do not depend on which peer is
  // picked.
  source.RemovePeerFromList(URL(UTF8Ref("https://10.77.0.6:52311/ab12")), "ab12");
  ASSERT_TRUE(source.GetDownloadURL("ab12", url, peer, subnet, {}));
  EXPECT_EQ(AsStringView(url.UText()), "https://10.77.0.5:52311/ab12");
  ASSERT_FALSE(peer.IsNull());
  EXPECT_EQ(peer->clientId, 31u);
  EXPECT_EQ(peer->weight, 4u);
  ASSERT_FALSE(subnet.IsNull());
  EXPECT_EQ(IPSubnetToText(*subnet).Content().AsStringView(), "10.77.0.0/24");
}

// The peers that refused a download for being busy are passed over while another offers the
// file, and asked again once every offering peer has refused.
TEST_F(KintraCache, PeersThatWereBusyArePassedOverWhileAnotherOffersTheFile) {
  configuration.listenPort = 52311;
  KintraDownloadConfigFiles adapter;
  adapter.SetCache(&cache);
  KintraDownloadConfiguration& source = adapter;
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  std::vector<KintraAddress> offering;
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) {
    target.status = Available;
    target.AddPeerAddress(31, "10.77.0.5", 4);
    target.AddPeerAddress(32, "10.77.0.6", 4);
    target.AddPeerAddress(33, "10.77.0.7", 4);
    // Copied out because the target is meant to be used inside the callback only. The entries
    // later serve as the busy lists.
    offering.assign(target.peers.begin(), target.peers.end());
  });
  ASSERT_EQ(offering.size(), 3u);
  // The client ids chosen in 60 asks with these peers named busy.
  auto chosen = [&](std::vector<KintraAddress> const& busy) {
    std::set<std::uint64_t> ids;
    // Enough asks to see every possible choice: if three peers are picked evenly, one of them
    // stays unseen with a chance of (2/3)^60, about 3 in 100 billion.
    for (int ask = 0; ask < 60; ++ask) {
      URL url(UTF8Ref("unchanged"));
      NullOr<KintraAddress> peer;
      NullOr<IPSubnetUnified> subnet;
      if (!source.GetDownloadURL("ab12", url, peer, subnet, busy) || peer.IsNull()) {
        // No offering peer has id 0, so a failed ask shows up in the set and breaks the
        // comparison.
        ids.insert(0);
        continue;
      }
      ids.insert(peer->clientId);
      // The ids and addresses run in step, so the URL must name the same peer as the id: 31 - 26 =
      // 5 gives 10.77.0.5.
      EXPECT_EQ(AsStringView(url.UText()), "https://10.77.0." + std::to_string(peer->clientId - 26) + ":52311/ab12");
    }
    return ids;
  };
  // A busy entry is known by its address alone, whatever id and weight it carries.
  KintraAddress named = offering[0];
  named.clientId = 99;
  named.weight = 0;
  EXPECT_EQ(chosen({}), (std::set<std::uint64_t>{31, 32, 33}));
  EXPECT_EQ(chosen({named}), (std::set<std::uint64_t>{32, 33}));
  EXPECT_EQ(chosen({offering[0], offering[2]}), std::set<std::uint64_t>{32});
  EXPECT_EQ(chosen(offering), (std::set<std::uint64_t>{31, 32, 33})) << "all were busy: any is asked again";
  NullOr<KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  std::string url;
  // A busy list does not supply sources: the peers in it are used only to pass over those the file
  // already has.
  EXPECT_FALSE(cache.GetDownloadURL("ef56", url, peer, subnet, offering)) << "a file nobody offers";
}

TEST_F(KintraCache, AFailedPeerIsDroppedUnlessItIsTheLast) {
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12")}));
  cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) {
    target.AddPeerAddress(31, "10.77.0.5", 4);
    target.AddPeerAddress(32, "fe80::1%veth0", 4);
  });
  // The URL carries the host in brackets while the target stores the plain address, so the two
  // must be brought to the same form before they are compared.
  cache.RemovePeerFromList("https://[fe80::1%veth0]:52311/ab12", "ab12");
  // A text that is no URL, and below it a hash without a target, are ignored without touching the
  // peers of ab12.
  cache.RemovePeerFromList("not a url", "ab12");
  cache.RemovePeerFromList("https://10.77.0.5:52311/ab12", "ef56");
  std::size_t peers = 0;
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) { peers = target.peers.size(); });
  EXPECT_EQ(peers, 1u);
  // Removing the last peer has no effect, so the count stays at 1. RefusePeer is the call that
  // does take the last one away.
  cache.RemovePeerFromList("https://10.77.0.5:52311/ab12", "ab12");
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) { peers = target.peers.size(); });
  EXPECT_EQ(peers, 1u);
}

// A peer that lied or failed its handshake is dropped even when it is the last; a file left
// without peers is fetched by this agent from its relay, and the action counts it as such.
TEST_F(KintraCache, ARefusedPeerIsDroppedEvenWhenItIsTheLast) {
  configuration.listenPort = 52311;
  KintraDownloadConfigFiles adapter;
  adapter.SetCache(&cache);
  KintraDownloadConfiguration& source = adapter;
  std::vector<KintraRelevantDownload> const items{Item("ab12")};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) {
    target.status = Available;
    target.AddPeerAddress(31, "10.77.0.5", 4);
    target.AddPeerAddress(32, "10.77.0.6", 4);
  });
  EXPECT_TRUE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::PeerDownload);
  // One peer is left after this, so the file stays Available and further URLs name 10.77.0.5.
  source.RefusePeer(URL(UTF8Ref("https://10.77.0.6:52311/ab12")), "ab12");
  URL url(UTF8Ref("unchanged"));
  NullOr<KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  ASSERT_TRUE(source.GetDownloadURL("ab12", url, peer, subnet, {}));
  EXPECT_EQ(AsStringView(url.UText()), "https://10.77.0.5:52311/ab12");
  EXPECT_EQ(Status("ab12"), Available);
  // With no source left, the target turns to Downloading within this call, without waiting for a
  // time-out or asking the peers again.
  cache.RefusePeer("https://10.77.0.5:52311/ab12", "ab12");
  EXPECT_FALSE(source.GetDownloadURL("ab12", url, peer, subnet, {})) << "the last peer is gone too";
  EXPECT_EQ(Status("ab12"), Downloading);
  EXPECT_EQ(
      DebugCount("Kintra: Peer 10.77.0.5 refused as a source of file ab12. No other peer offers it: it comes "
                 "from the relay."),
      1);
  // Starts as true so that the check below fails if the callback does not run or the address is
  // accepted again.
  bool taken = true;
  cache.WithTarget("ab12", [&](KintraDownloadTargetRequest& target) {
    taken = target.AddPeerAddress(31, "10.77.0.5", 4);
  });
  EXPECT_FALSE(taken) << "a refused peer's offer is refused";
  cache.RefusePeer("not a url", "ab12");
  cache.RefusePeer("https://10.77.0.5:52311/ef56", "ef56");
  // The action was already settled as a peer download. This call looks at its targets again and
  // changes it to a relay download, which the earlier status alone would not show.
  EXPECT_TRUE(cache.ActionPeerStatus(1));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::RelayDownload);
  EXPECT_TRUE(cache.KintraDownloadFailed(1)) << "a job that failed after the refusal may come from the relay";
}

TEST_F(KintraCache, CacheInfoIsForTheRelayOnly) {
  // The unnamed stream closes at the end of the statement, so the folder does hold a file to
  // report. The fixture is in multicast mode, and there nothing is sent.
  std::ofstream(folder + "/ab12") << "x";
  cache.SendCacheInfo();
  EXPECT_FALSE(DebugHas("Kintra: Sending message"));
}

TEST_F(KintraCache, RelayFallbackIsLogged) {
  cache.LogRelayFallback(12);
  EXPECT_EQ(DebugCount("Kintra: Falling back on Relay for Action 12."), 1);
}

}  // namespace kintra_download_cache_test

namespace kintra_download_cache_test {

TEST_F(KintraCache, InRelayModeTheRelayDecidesAndSilenceMeansWaiting) {
  configuration.multicastDisabled = true;
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item("ab12"), Item("cd34")}));
  // Stands in for the relay's command to download the file.
  cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) { target.relayAvailable = true; });
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("ab12"), Downloading);
  // The flag is used up by the step to Downloading, so one command starts one download and cannot
  // start another later.
  cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) { EXPECT_FALSE(target.relayAvailable); });
  EXPECT_EQ(Status("cd34"), Eligibility);
  // Silence means the opposite of what it does in multicast mode: after 30 seconds cd34 waits for
  // another agent instead of being downloaded here.
  Advance(30);
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("cd34"), WaitingRemote);
  EXPECT_EQ(DebugCount("Kintra: timeout reached waiting for KintraDownloadCommand from relay during eligibility "
                       "phase. Timeout is set to 30 seconds."),
            1);
  // A command that comes after the time-out still counts and takes the target from WaitingRemote
  // to Downloading.
  cache.WithTarget("cd34", [](KintraDownloadTargetRequest& target) { target.relayAvailable = true; });
  EXPECT_FALSE(cache.ActionPeerStatus(1));
  EXPECT_EQ(Status("cd34"), Downloading);
  // Both files are now Downloading, so this further call settles the action as a relay download.
  EXPECT_TRUE(cache.ActionPeerStatus(1));
  EXPECT_EQ(cache.GetActionJobStatus(1), KintraJobStatus::RelayDownload);
}

}  // namespace kintra_download_cache_test
