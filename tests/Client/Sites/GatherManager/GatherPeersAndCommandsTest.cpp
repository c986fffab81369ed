// Gathering from peers, the gather commands that name sites by URL checksum and version, the
// mailbox site's creation, and the steps after a complete pass.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/Client/Sites/GatherManager/GatherManagerDoubles.h"

namespace gather_peers_test {

using namespace gather_manager_doubles;
using Code = TransportStatus::TransportStatusCode;
using MacintoshPlatform::OptionsManager;

class GatherPeers : public GatherManagerFixture {};

// The peer route needs both entries: the hash in `known` and a URL in `peerURLs`. The id 42 and
// the client credentials asserted below come from the Peers and Registration doubles, not from the
// site.
TEST_F(GatherPeers, APeerSiteIsGatheredFromThePeerWithItsOwnCredentials) {
  Site* const site = Scheduled("shared", Instant());
  std::string const hash = GatherManager::URLHash(*site);
  EXPECT_EQ(hash.size(), 40u);
  m_peers.known.insert(hash);
  m_peers.peerURLs[hash] = "http://127.0.0.9:52311/peer/shared";
  m_sync.outcomes["shared"].push_back({TransportStatus::Success(), 5});
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 1u);
  GatherSyncRequest const& request = m_sync.calls[0].request;
  EXPECT_TRUE(request.fromPeer);
  EXPECT_EQ(request.gatherURL, "http://127.0.0.9:52311/peer/shared");
  ASSERT_TRUE(request.peer.has_value());
  EXPECT_EQ(request.peer->id, 42u);
  EXPECT_TRUE(m_sync.calls[0].clientCredentials);
  EXPECT_NE(DebugLog().find("Gather peer URL http://127.0.0.9:52311/peer/shared"), std::string::npos);
  // The scripted version 5 travels through the site's record: ScriptedSync stores it as version
  // and as many version, and the pass reports both to the peer cache as "5 5".
  EXPECT_EQ(m_peers.completed, std::vector<std::string>{hash + " 5 5"});
  EXPECT_EQ(m_peers.prepared, std::vector<std::string>{hash});
}

// Guards against state leaking from one site to the next within a pass: after a peer gather, the
// second site must go back to its own URL with `fromPeer` false.
TEST_F(GatherPeers, EachSiteIsAskedAboutOnItsOwn) {
  Site* const first = Scheduled("a-peer", Instant());
  Site* const second = Scheduled("b-relay", Instant());
  std::string const hash = GatherManager::URLHash(*first);
  m_peers.known.insert(hash);
  m_peers.peerURLs[hash] = "http://127.0.0.9/peer/a";
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 2u);
  EXPECT_TRUE(m_sync.calls[0].request.fromPeer);
  EXPECT_FALSE(m_sync.calls[1].request.fromPeer);
  EXPECT_EQ(m_sync.calls[1].request.gatherURL, "http://relay.example:52311/cgi-bin/gather/b-relay");
  // One question for each site, in the order of gathering.
  EXPECT_EQ(m_peers.asked, (std::vector<std::string>{hash, GatherManager::URLHash(*second)}));
  EXPECT_EQ(m_peers.completed.size(), 1u) << "only the peer's site is reported back";
}

TEST_F(GatherPeers, APeerBusyWith503IsAskedAgainAfterAMinute) {
  Site* const site = Scheduled("shared", Instant());
  std::string const hash = GatherManager::URLHash(*site);
  m_peers.known.insert(hash);
  m_peers.peerURLs[hash] = "http://127.0.0.9/peer/shared";
  // One failure is scripted, so the second sync finds an empty queue and succeeds.
  m_sync.outcomes["shared"].push_back({Failure(Code::ServerNotAvailable, 503)});
  Pass(true);
  EXPECT_EQ(site->NextRetryTime(), At(kTen, 60));
  EXPECT_TRUE(m_peers.removedPeers.empty()) << "the same peer list";
  EXPECT_EQ(site->Statistics().failuresCount, 0u) << "a peer's failure is not counted";
  EXPECT_EQ(m_control.forcedRequests, 0);
  // The clock stands exactly on the retry time, 10:01:00, which shows that the limit itself counts
  // as due.
  m_clock.now = At(kTen, 60);
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 2u);
  EXPECT_TRUE(m_sync.calls[1].request.fromPeer);
}

TEST_F(GatherPeers, AnyOtherPeerFailureDropsThePeerAndRetries) {
  Site* const site = Scheduled("shared", Instant());
  std::string const hash = GatherManager::URLHash(*site);
  m_peers.known.insert(hash);
  m_peers.peerURLs[hash] = "http://127.0.0.9/peer/shared";
  // Two failures are needed because the Peers double keeps the URL after a removal, so the second
  // pass asks the same peer again.
  m_sync.outcomes["shared"] = {{Failure(Code::ObjectNotFound, 404)}, {Failure(Code::ObjectNotFound, 404)}};
  Pass(true);
  EXPECT_EQ(m_peers.removedPeers, std::vector<std::string>{hash});
  EXPECT_EQ(m_peers.removedPeerURLs, std::vector<std::string>{"http://127.0.0.9/peer/shared"});
  EXPECT_EQ(m_peers.jobStatus[hash], 6u);
  EXPECT_EQ(m_control.forcedRequests, 1);
  EXPECT_EQ(site->Statistics().lastScheduled, Instant()) << "marked";
  // The retry time is the current instant, not a minute later, so the next pass can gather the
  // site without moving the clock.
  EXPECT_EQ(site->NextRetryTime(), kTen);

  // Emptied so that the check after the second pass proves no status was set in it. With
  // `needsRetry` true the job status is left alone, but another gather is still requested.
  m_peers.jobStatus.clear();
  m_peers.needsRetry = true;
  Pass(true);
  EXPECT_TRUE(m_peers.jobStatus.empty());
  EXPECT_EQ(m_control.forcedRequests, 2);
}

// The hash is known but has no peer URL, so the request goes to the relay. The same 503 then
// counts as a failure of the site, unlike one from a peer, while the delay of 60 seconds is the
// same.
TEST_F(GatherPeers, AFailedRelayGatherOfAPeerSiteKeepsItsPeers) {
  Site* const site = Scheduled("shared", Instant());
  std::string const hash = GatherManager::URLHash(*site);
  m_peers.known.insert(hash);
  m_sync.outcomes["shared"].push_back({Failure(Code::ServerNotAvailable, 503)});
  Pass(true);
  EXPECT_FALSE(m_sync.calls.at(0).request.fromPeer);
  EXPECT_TRUE(m_peers.removedPeers.empty());
  EXPECT_EQ(site->NextRetryTime(), At(kTen, 60));
  EXPECT_EQ(site->Statistics().failuresCount, 1u);
}

// A site is held back when the cache says it needs peer processing and no peer has it available.
// The mailbox site is in `held` too, yet it is ready, because it is exempt from the question.
TEST_F(GatherPeers, ASiteHeldBackByThePeerCacheWaitsAndAsksForARetry) {
  Site* const site = Scheduled("held", kTen);
  Site* const mailbox = Scheduled("mailboxsite", Instant(), 3600, MailboxType());
  // Gathered last at 10:00, so it is not due and stays out of the list of synchronised sites.
  m_actions.actionSite = Scheduled("action", kTen, 3600, ActionType());
  std::string const hash = GatherManager::URLHash(*site);
  m_peers.held.insert(hash);
  m_peers.held.insert(GatherManager::URLHash(*mailbox));
  EXPECT_FALSE(GatherManager::The().ReadyToGather(*site));
  EXPECT_TRUE(GatherManager::The().ReadyToGather(*mailbox));
  m_peers.available.insert(hash);
  EXPECT_TRUE(GatherManager::The().ReadyToGather(*site));
  ASSERT_EQ(m_peers.availabilityAsked.size(), 2u) << "a mailbox site is not asked about";
  std::string const asked = "http://relay.example:52311/cgi-bin/gather/held " + std::to_string(site->Version()) + " ";
  // Searching backwards from position 0 tests for a prefix. The rest of the entry is the many
  // version's text, which is only shown if the check fails.
  EXPECT_EQ(m_peers.availabilityAsked[1].rfind(asked, 0), 0u) << m_peers.availabilityAsked[1];
  m_peers.available.clear();

  // Makes the held site due, so that only the peer cache can keep it out of the pass. Leaving it
  // out must lead to a request for another pass.
  site->Statistics().lastScheduled = Instant();
  Pass(true);
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"mailboxsite"});
  EXPECT_EQ(m_control.forcedRequests, 1);
  EXPECT_EQ(site->NextRetryTime(), kTen);
}

TEST_F(GatherPeers, WithoutAPeerCacheEverySiteComesFromTheRelay) {
  // Replaces the services installed by SetUp with a set whose peer cache is null. Both the
  // readiness check and the pass have to cope with that.
  InstallServices(nullptr, false);
  Site* const site = Scheduled("plain", Instant());
  EXPECT_TRUE(GatherManager::The().ReadyToGather(*site));
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 1u);
  EXPECT_FALSE(m_sync.calls[0].request.fromPeer);
}

class GatherCommands : public GatherManagerFixture {};

// The command carries a version: 12 equals what the site has, so nothing is gathered and
// `upToDate` is set; 13 differs, so the site is marked and a pass runs at once. The action site
// and other sites are reported through separate flags.
TEST_F(GatherCommands, MatchingSitesAreFoundByTheirURLChecksumAndComparedByVersion) {
  Site* const action = Scheduled("action", kTen, 3600, ActionType());
  m_actions.actionSite = action;
  Site* const content = Scheduled("content", kTen);
  action->SetVersionInfo(12, ManyVersion());
  content->SetVersionInfo(4, ManyVersion());
  // Failed gathers keep the pending version, which a success clears.
  m_sync.outcomes["action"].push_back({Failure(Code::ServerNotAvailable)});
  EXPECT_NE(GatherManager::URLChecksum(*action), GatherManager::URLChecksum(*content));

  bool actionMarked = false, otherMarked = false, upToDate = false;
  EXPECT_FALSE(GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, upToDate, 12, false,
                                                        GatherManager::URLChecksum(*action), m_auth, m_tracker));
  EXPECT_TRUE(upToDate);
  EXPECT_FALSE(actionMarked || otherMarked);
  EXPECT_TRUE(m_sync.calls.empty());

  // The flags are cleared by hand between calls, so that a value left from the previous command
  // cannot satisfy the next check.
  upToDate = false;
  EXPECT_TRUE(GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, upToDate, 13, false,
                                                       GatherManager::URLChecksum(*action), m_auth, m_tracker));
  EXPECT_TRUE(actionMarked);
  EXPECT_FALSE(otherMarked);
  EXPECT_FALSE(upToDate);
  EXPECT_EQ(action->PendingGatherVersion(), 13u);
  EXPECT_FALSE(action->PendingGatherVersionIsDigest());
  // The content site was gathered last at 10:00 and is not due, so a forced pass leaves it alone.
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"action"}) << "a forced pass of the marked site";

  actionMarked = false;
  EXPECT_TRUE(GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, upToDate, 5, false,
                                                       GatherManager::URLChecksum(*content), m_auth, m_tracker));
  EXPECT_TRUE(otherMarked);
  EXPECT_FALSE(actionMarked);

  // A checksum that belongs to neither site marks nothing, and the command answers false.
  EXPECT_FALSE(GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, upToDate, 5, false, 0x1234,
                                                        m_auth, m_tracker));
}

// With the many flag set, the number in the command is compared with CRC(many), here of {3, 1}.
// Sending 3, the site's plain version, therefore counts as a difference and starts a gather.
TEST_F(GatherCommands, AManyVersionIsComparedByItsChecksum) {
  Site* const site = Scheduled("many", kTen);
  ManyVersion many;
  many[0] = 3;
  many[1] = 1;
  site->SetVersionInfo(3, many);
  // The failure keeps the pending version in the site, so that its digest flag can be checked at
  // the end.
  m_sync.outcomes["many"].push_back({Failure(Code::ServerNotAvailable)});
  std::uint32_t const crc = CRC(many);
  bool actionMarked = false, otherMarked = false, upToDate = false;
  EXPECT_FALSE(GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, upToDate, crc, true,
                                                        GatherManager::URLChecksum(*site), m_auth, m_tracker));
  EXPECT_TRUE(upToDate);
  upToDate = false;
  EXPECT_TRUE(GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, upToDate, 3, true,
                                                       GatherManager::URLChecksum(*site), m_auth, m_tracker));
  EXPECT_FALSE(upToDate) << "the plain version is not what a many-version command compares";
  EXPECT_TRUE(site->PendingGatherVersionIsDigest());
}

TEST_F(GatherCommands, WouldGatherAnswersWithoutGathering) {
  Site* const site = Scheduled("asked", kTen);
  ManyVersion many;
  many[0] = 8;
  many[1] = 2;
  site->SetVersionInfo(8, many);
  std::uint32_t const checksum = GatherManager::URLChecksum(*site);
  // Each case pairs a command with the expected answer for a site at version 8 and many version
  // {8, 2}. 8 matches only as a plain version and CRC(many) only as a digest. `text` is the site's
  // own version in the form the command used, "8" or "8,2", and it is filled in whichever way the
  // answer goes.
  struct Case {
    std::uint32_t version;
    bool many;
    bool would, upToDate;
    char const* text;
  } const cases[] = {{8, false, false, true, "8"},
                     {9, false, true, false, "8"},
                     {CRC(many), true, false, true, "8,2"},
                     {8, true, true, false, "8,2"}};
  for (Case const& c : cases) {
    bool upToDate = false;
    std::string name, version;
    EXPECT_EQ(GatherManager::The().WouldGatherMatchingSites(upToDate, name, version, c.version, c.many, checksum),
              c.would)
        << c.version;
    EXPECT_EQ(upToDate, c.upToDate) << c.version;
    EXPECT_EQ(name, "asked");
    EXPECT_EQ(version, c.text);
  }
  bool upToDate = false;
  // The checksum matches no site, so the name must come back as it went in.
  std::string name = "untouched", version;
  EXPECT_FALSE(GatherManager::The().WouldGatherMatchingSites(upToDate, name, version, 8, false, checksum + 1));
  EXPECT_EQ(name, "untouched");
  EXPECT_TRUE(m_sync.calls.empty());
}

// No site here is due, as all were gathered at 10:00, so the sites synchronised are those each
// command marked. The list of calls is cleared after each command to keep them apart.
TEST_F(GatherCommands, TheMarkingCommandsChooseTheirSites) {
  Site* const action = Scheduled("action", kTen, 3600, ActionType());
  m_actions.actionSite = action;
  Scheduled("operator", kTen, 3600, OperatorType("op"));
  Scheduled("content", kTen);
  Scheduled("mailboxsite", kTen, 3600, MailboxType());
  GatherManager::The().GatherAction(m_auth, m_tracker);
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"action"});
  m_sync.calls.clear();
  GatherManager::The().GatherOpSites(m_auth, m_tracker);
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"operator"});
  m_sync.calls.clear();
  // This command only marks the site, whereas the others run their own pass, so the test has to
  // start one.
  GatherManager::The().MarkMailboxToGather();
  GatherManager::The().AutomaticGather(true, m_auth, m_tracker);
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"mailboxsite"});
  m_sync.calls.clear();
  GatherManager::The().GatherAll(m_auth, m_tracker);
  // The order is not that of creation: the action site comes first, then the mailbox site, then
  // the rest by name.
  EXPECT_EQ(m_sync.Sites(), (std::vector<std::string>{"action", "mailboxsite", "content", "operator"}));
}

TEST_F(GatherCommands, CreateMailboxSubscribesOnceTheServerSupportsIt) {
  // While the server lacks support, no subscription is even attempted.
  m_registration.mailboxCompatible = false;
  GatherManager::The().CreateMailbox();
  EXPECT_TRUE(m_mailbox.mastheads.empty());

  m_registration.mailboxCompatible = true;
  MacintoshPlatform::OptionsManager::SetComputerId(4711);
  GatherManager::The().CreateMailbox();
  ASSERT_EQ(m_mailbox.mastheads.size(), 1u);
  EXPECT_EQ(m_mailbox.mastheads[0], std::string(AsStringView(MacintoshPlatform::ActionMasthead().Path())));
  EXPECT_EQ(m_mailbox.computerIds[0], 4711u);
  EXPECT_EQ(ClientLogged("Created mailboxsite and marking to gather"), 1);
  EXPECT_EQ(m_control.mailboxRequests, 1);

  // A refusal and an exception end alike: the error is logged, the exception does not leave
  // CreateMailbox, and no mailbox gather is requested, so the count stays at 1.
  m_mailbox.addSucceeds = false;
  GatherManager::The().CreateMailbox();
  EXPECT_EQ(ClientLogged("Error creating mailboxsite"), 1);
  m_mailbox.addThrows = true;
  GatherManager::The().CreateMailbox();
  EXPECT_EQ(ClientLogged("Error creating mailboxsite"), 2);
  EXPECT_EQ(m_control.mailboxRequests, 1);

  Scheduled("mailboxsite", kTen, 3600, MailboxType());
  GatherManager::The().CreateMailbox();
  // The three entries are the success, the refusal and the exception above. Once a site of the
  // mailbox type exists, the subscription is not called again.
  EXPECT_EQ(m_mailbox.mastheads.size(), 3u) << "no second mailbox site";
}

// With empty services the pass must throw instead of using null pointers. The site is due, so
// there is work the pass could have started.
TEST_F(GatherCommands, APassWithoutServicesIsRefused) {
  GatherManager::SetServices({});
  Scheduled("a", Instant());
  EXPECT_THROW(Pass(true), NoGatherManagerServices);
}

// Builds the metadata file that the manager reads from the mailbox site's folder once a pass has
// ended.
class GatherFinalSteps : public GatherManagerFixture {
 protected:
  void WriteMetadata(Site const& mailbox, std::string const& text) const {
    gather_test::WriteAll(gather_test::PathOf(mailbox.SiteFolder()) + "/__metadata", text);
  }
  // The name is pasted into the JSON without escaping, so it must not contain quotes or
  // backslashes.
  static std::string Metadata(std::string const& name) {
    std::string const group =
        R"({"directoryType":"Manual","displayName":"g","distinguishedName":"g","commonName":"g","id":"1","samAccountName":"g"})";
    return R"({"directoryType":"EntraID","displayName":")" + name +
           R"(","distinguishedName":"d","commonName":"c","id":"i","samAccountName":"s","managedBy":{"directoryType":"",)"
           R"("displayName":"u","distinguishedName":"","commonName":"","id":"","samAccountName":"","userPrincipalName":"",)"
           R"("memberOf":[],"department":"","officeLocation":"","city":"","state":"","country":""},"memberOf":[)" +
           group + "]}";
  }
};

TEST_F(GatherFinalSteps, TheMailboxSitesMetadataIsTakenUpAfterAPass) {
  m_actions.actionSite = Scheduled("action", kTen, 3600, ActionType());
  Site* const mailbox = Scheduled("mailboxsite", kTen, 3600, MailboxType());
  Scheduled("content", kTen);
  WriteMetadata(*mailbox, Metadata("host-1"));
  // Nothing is due and the pass is not forced, which shows that the final steps do not depend on a
  // site having been gathered.
  Pass(false);
  EXPECT_EQ(ComputerMetadata::The().displayName, "host-1");
  // The text "EntraID" in the file is taken up as the number 2.
  EXPECT_EQ(ComputerMetadata::The().directoryType, 2u);
  EXPECT_EQ(m_actions.tagged, (std::vector<std::string>{"action", "content"}))
      << "every other site has its tags processed";
}

TEST_F(GatherFinalSteps, BadMetadataIsLoggedAndTheRestOfThePassStillHappens) {
  m_actions.actionSite = Scheduled("action", kTen, 3600, ActionType());
  Site* const mailbox = Scheduled("mailboxsite", kTen, 3600, MailboxType());
  Site* const content = Scheduled("content", Instant());
  Site* const held = Scheduled("held", Instant());
  // This site is due but held back by the peer cache, which accounts for the one forced request
  // expected below.
  m_peers.held.insert(GatherManager::URLHash(*held));
  content->SetActionAfterGather(1);
  // Valid JSON, but with nearly all the fields missing, so the reading fails on content and not on
  // syntax.
  WriteMetadata(*mailbox, "{\"directoryType\":\"Manual\"}");
  Pass(true);
  EXPECT_EQ(ClientLogged("The computer metadata of the mailbox site could not be read: "), 1);
  EXPECT_EQ(m_evaluation.restarts, 1);
  EXPECT_EQ(m_control.forcedRequests, 1);
  // The action set on the content site is used up by the pass: one restart is counted and the
  // value returns to 0, so a later pass would not repeat it.
  EXPECT_EQ(content->ActionAfterGather(), 0u);
  EXPECT_EQ(GatherManager::The().LastGatherCheck(), kTen);
}

}  // namespace gather_peers_test
