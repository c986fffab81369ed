// The receiving side against real download and gather caches, the replies caught on loopback
// (the loopback subnet is the chosen interface's): which datagrams are heard, the elections for
// files and sites, offers, announcements, the relay's replies and its two commands.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraGatherCache.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Kintra/KintraWire.h"

namespace kintra_receiving_test {


std::string const kFile = "ab12";
// 40 hex digits, the length of a SHA-1 digest, which IsKintraHash accepts.
std::string const kSiteHash = "0123456789abcdef0123456789abcdef01234567";
std::string const kSite = "http://relay.example:52311/cgi-bin/gather/shared";

// The sites this agent already holds, as the handler sees them. A test sets what is held and which
// checksum the parent agrees to, then looks at the checksums that were asked about.
class HeldSites : public KintraHeldSites {
 public:
  bool FindSite(std::string const& hash, KintraHeldSite& site) override {
    if (!holds || hash != kSiteHash) return false;
    site = held;
    return true;
  }
  bool ParentConfirms(KintraHeldSite const&, std::uint32_t crc) override {
    // The question is recorded before it is answered, so a refused confirmation can be counted
    // too.
    askedCrcs.push_back(crc);
    return parentCrc == crc;
  }
  bool holds = false;
  KintraHeldSite held;
  std::uint32_t parentCrc = 0;
  std::vector<std::uint32_t> askedCrcs;
};

// Tests call the handler as if a datagram or relay reply had arrived, then look at the target's
// phase and at the replies caught by Texts(). This agent has id 7, priority 100 and deployment 3,
// as its own replies show. Texts() hands over what was caught so far, so a second call shows only
// newer datagrams.
class KintraReceiving : public kintra_test::KintraLoopbackFixture {
 protected:
  void SetUp() override {
    // The base class prepares the configuration and folder first; the lines below then change what
    // these tests need.
    KintraLoopbackFixture::SetUp();
    configuration.gatherEnabled = true;
    configuration.cacheFolder = FileLocation(UTF8Ref(folder));
    configuration.interfaceSubnet = IPSubnetUnified(IPAddressUnified::IPv4(127, 0, 0, 0), 8);
    downloads.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  }
  // A file target in Eligibility, its ask already caught.
  void Asked(std::uint64_t size = 10) {
    // False is expected because no source is known yet. Creating the target sends an ask, which
    // Texts() then takes away so that later checks see only replies.
    EXPECT_FALSE(PeerDownloadsAvailable(downloads, 1, {{kFile, "sha256", size}}));
    Texts();
  }
  void SiteAsked() {
    EXPECT_FALSE(PeerSiteAvailable(gathers, kSiteHash, kSite, 5, ManyVersion{}));
    Texts();
  }
  KintraTargetRequestStatus FilePhase() {
    KintraTargetRequestStatus phase{};
    // If the target is missing, this check fails and the zero-initialised phase is returned, never
    // an unset value.
    EXPECT_TRUE(downloads.WithTarget(kFile, [&](KintraDownloadTargetRequest& t) { phase = t.status; }));
    return phase;
  }
  KintraTargetRequestStatus SitePhase() {
    KintraTargetRequestStatus phase{};
    EXPECT_TRUE(gathers.WithSite(kSiteHash, [&](KintraGatherTargetRequest& t) { phase = t.status; }));
    return phase;
  }
  void SetFilePhase(KintraTargetRequestStatus phase) {
    downloads.WithTarget(kFile, [&](KintraDownloadTargetRequest& t) { t.status = phase; });
  }
  std::size_t FilePeers() {
    // A missing target and a target without peers both give 0, so tests that need the target check
    // its phase as well.
    std::size_t n = 0;
    downloads.WithTarget(kFile, [&](KintraDownloadTargetRequest& t) { n = t.peers.size(); });
    return n;
  }
  void File(std::uint32_t kind, std::uint32_t priority, std::uint64_t id, std::uint32_t deployment = 3,
            std::string const& sender = "127.0.0.1") {
    // Builds the text as another agent would send it and passes it straight to the handler; only
    // the replies travel over a socket. The default deployment is this agent's own.
    handler.ReceivedCommand(sender, kind, BuildPeerFileText(kFile, priority, id, deployment));
  }
  void SiteDatagram(std::uint32_t kind, std::uint32_t priority, std::uint64_t id, std::int32_t version,
                    ManyVersion const& many = {}) {
    handler.ReceivedCommand("127.0.0.1", kind, BuildPeerSiteText(kSiteHash, priority, id, 3, version, many));
  }

  KintraDownloadCache downloads{configuration};
  KintraGatherCache gathers{configuration};
  HeldSites sites;
  // The handler is built from the three members above it. Members are constructed in the order
  // they are declared and destroyed in reverse, so it has to stay last.
  KintraCommunicationHandler handler{configuration, downloads, gathers, &sites};
};

TEST_F(KintraReceiving, OwnDatagramsAndOtherDeploymentsAreNotHeard) {
  Asked();
  File(4, 100, 7);
  EXPECT_FALSE(DebugHas("Kintra: Received peer command")) << "its own datagram";
  // Deployment 5 differs from this agent's 3, so the datagram is dropped. A 0 on either side
  // matches any deployment, as the two accepted offers below show.
  File(4, 100, 31, 5);
  EXPECT_FALSE(DebugHas("Kintra: Received peer command")) << "another deployment";
  EXPECT_EQ(FilePhase(), Eligibility);
  File(4, 100, 31, 0);
  EXPECT_EQ(DebugCount("Kintra: Received peer command 4"), 1) << "deployment 0 is heard";
  EXPECT_EQ(FilePhase(), Available);
  configuration.deploymentId = 0;
  File(4, 100, 32, 5);
  EXPECT_EQ(DebugCount("Kintra: Received peer command 4"), 2);
  EXPECT_EQ(FilePeers(), 1u) << "the same address keeps its first entry";
}

TEST_F(KintraReceiving, ADatagramFromOffTheLinkIsDropped) {
  Asked();
  File(4, 100, 31, 3, "10.99.0.5");
  // A sender text that is no address is dropped as well, before the offer can reach the target.
  File(4, 100, 31, 3, "not an address");
  EXPECT_FALSE(DebugHas("Kintra: Received peer command"));
  EXPECT_EQ(DebugCount("Kintra: Ignoring peer command 4 from 10.99.0.5, which is not on this agent's link."), 1);
  EXPECT_EQ(FilePhase(), Eligibility);
  std::string url;
  std::string peer;
  std::string subnet;
  EXPECT_FALSE(downloads.GetDownloadURL(kFile, url, peer, subnet));
  // A link-local IPv6 sender is on the link whatever subnet was chosen.
  EXPECT_TRUE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("fe80::5%lo")))));
  // fd00::5 is a unique local address, not link-local, and it lies outside the chosen subnet.
  EXPECT_FALSE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("fd00::5")))));
  // Link-local is fe80::/10 exactly: its last address is in, the site-local block after it out.
  EXPECT_TRUE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("febf::5")))));
  EXPECT_FALSE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("fec0::5")))));
  // In binary fe80::/10 begins 1111 1110 10. fec0 begins 1111 1110 11 and fe40 begins 1111 1110
  // 01, so the tenth and the ninth bit are each tested.
  EXPECT_FALSE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("fe40::5")))));
  EXPECT_TRUE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("127.9.9.9")))));
  // Without a chosen interface, the subnets of the interfaces that are up count.
  configuration.interfaceSubnet = NullOr<IPSubnetUnified>();
  EXPECT_TRUE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("127.0.0.1")))));
  // A documentation address no test machine gives an interface.
  EXPECT_FALSE(handler.SenderOnLink(TextToIPAddress(ConstData(std::string_view("203.0.113.77")))));
}

// A forged source cannot point this agent at its own server, at a multicast or broadcast address
// or at the subnet's network address: such a datagram is dropped before any reply or source.
TEST_F(KintraReceiving, ADatagramFromAnAddressNoPeerCanHaveIsDropped) {
  configuration.interfaceAddress = IPAddressUnified::IPv4(127, 0, 0, 9);
  Asked();
  for (char const* sender : {"127.0.0.9", "::ffff:127.0.0.9", "127.255.255.255", "127.0.0.0", "224.0.0.75",
                             "255.255.255.255", "0.0.0.0", "ff02::75"}) {
    SCOPED_TRACE(sender);
    IPAddressUnified const address = TextToIPAddress(ConstData(std::string_view(sender)));
    EXPECT_FALSE(handler.SenderIsPeerHost(address));
    // Each sender tries both effects: an ask with priority 200 would win the election and make the
    // target wait, and an offer would add a source.
    File(1, 200, 31, 3, sender);
    File(4, 100, 31, 3, sender);
  }
  EXPECT_FALSE(DebugHas("Kintra: Received peer command"));
  EXPECT_EQ(DebugCount("Kintra: Ignoring peer command 4 from 127.0.0.9, which is no other host's address."),
            1);
  EXPECT_TRUE(Texts().empty()) << "no reply went to a forged source";
  EXPECT_EQ(FilePhase(), Eligibility);
  EXPECT_EQ(FilePeers(), 0u);
  for (char const* host : {"127.0.0.1", "127.0.0.8", "127.255.255.254", "fe80::5%lo"}) {
    EXPECT_TRUE(handler.SenderIsPeerHost(TextToIPAddress(ConstData(std::string_view(host))))) << host;
  }
  File(4, 100, 31, 3, "127.0.0.8");
  EXPECT_EQ(FilePhase(), Available) << "another host of the link is heard";
}

// One election: the phase of this agent's target and the requester's priority and id go in;
// whether a reply is sent and the phase afterwards come out.
struct ElectionCase {
  char const* name;
  KintraTargetRequestStatus phase;
  std::uint32_t requesterPriority;
  std::uint64_t requesterId;
  bool passive;
  bool doesNotFit;
  bool replies;
  KintraTargetRequestStatus after;
};
void PrintTo(ElectionCase const& c, std::ostream* os) { *os << c.name; }

// KintraReceiving is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FileElections : public KintraReceiving, public testing::WithParamInterface<ElectionCase> {};

TEST_P(FileElections, TheWinnerRepliesKindThreeAndTheLoserWaits) {
  ElectionCase const c = GetParam();
  // The limit must be lowered before Asked creates the target: its 2 MB file then exceeds the 1 MB
  // cache limit.
  if (c.doesNotFit) {
    configuration.downloadConfiguration.useNoSpaceDownload = true;
    downloads.SetSpaceLimits([] { return KintraSpaceLimits{1, 0, {}}; });
  }
  Asked(c.doesNotFit ? 2 * 1048576 : 10);
  SetFilePhase(c.phase);
  // Passive is set only after the target exists, so it affects the election and not the ask.
  configuration.passive = c.passive;
  File(1, c.requesterPriority, c.requesterId);
  std::vector<std::string> const expected =
      c.replies ? std::vector<std::string>{"3:ab12,100,7,3,-1,,8,"} : std::vector<std::string>{};
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(FilePhase(), c.after);
}

// The higher priority wins, and on equal priorities the lower id: against this agent's 100 and 7,
// a requester with 100 and 5 wins while 100 and 9 loses. A winner replies and keeps its phase, a
// loser waits. A download under way is announced even to priority 200, but a passive agent or one
// without space stays silent. Without space it counts as 0, so a requester with 1 wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileElections,
    testing::Values(ElectionCase{"passive requester", Eligibility, 0, 31, false, false, true, Eligibility},
                    ElectionCase{"this agent passive", Eligibility, 100, 31, true, false, false, WaitingRemote},
                    ElectionCase{"higher requester", Eligibility, 200, 31, false, false, false, WaitingRemote},
                    ElectionCase{"equal, lower requester id", Eligibility, 100, 5, false, false, false, WaitingRemote},
                    ElectionCase{"equal, higher requester id", Eligibility, 100, 9, false, false, true, Eligibility},
                    ElectionCase{"lower requester", Eligibility, 50, 31, false, false, true, Eligibility},
                    ElectionCase{"already downloading", Downloading, 200, 31, false, false, true, Downloading},
                    ElectionCase{"passive and downloading", Downloading, 200, 31, true, false, false, Downloading},
                    ElectionCase{"no space counts as priority 0", Eligibility, 1, 31, false, true, false, WaitingRemote},
                    ElectionCase{"no space never replies", Downloading, 0, 31, false, true, false, Downloading},
                    ElectionCase{"already available", Available, 50, 31, false, false, false, Available}),
    [](testing::TestParamInfo<ElectionCase> const& info) {
      std::string name;
      // GoogleTest allows only letters, digits and underscores in these names, so "equal, higher
      // requester id" becomes "equal__higher_requester_id". The cast is needed because isalnum is
      // undefined for negative char values.
      for (char const* p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Only a peer with a lower id wins a tie; a request that carries this agent's own id (which
// the datagram path drops before) leaves it the winner.
TEST_F(KintraReceiving, ATieWithItsOwnIdIsWonByThisAgent) {
  Asked();
  // The request goes past ReceivedCommand, which would drop a datagram carrying id 7 before any
  // election took place.
  handler.ReceivedDownloadRequest(ReadPeerMessage(BuildPeerFileText(kFile, 100, 7, 3)), "127.0.0.1");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3:ab12,100,7,3,-1,,8,"}));
  EXPECT_EQ(FilePhase(), Eligibility);
}

TEST_F(KintraReceiving, AFileInTheCacheFolderIsOfferedWithoutAnEntry) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // ask arrives.
  std::ofstream(folder + "/" + kFile) << "held";
  File(1, 100, 31);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4:ab12,100,7,3,-1,,8,"}));
  // Answering from the folder must not create a target, since this agent wants nothing downloaded.
  EXPECT_FALSE(downloads.HasTarget(kFile));
}

TEST_F(KintraReceiving, OffersAddSourcesUnlessPassiveOrWhileDownloading) {
  Asked();
  // Priority 0 marks a passive peer, which cannot be downloaded from, so its offer changes neither
  // the phase nor the sources.
  File(4, 0, 31);
  EXPECT_EQ(FilePhase(), Eligibility) << "a passive peer is no source";
  EXPECT_EQ(FilePeers(), 0u);
  File(4, 40, 31);
  EXPECT_EQ(FilePhase(), Available);
  EXPECT_EQ(DebugCount("Kintra: File ab12 is available on peer 31 with priority 40."), 1);
  // The same offer from a known source is logged again; the first two counts show that logging
  // does not depend on the source being new.
  File(4, 40, 31);
  EXPECT_EQ(DebugCount("Kintra: File ab12 is available on peer 31 with priority 40."), 2) << "a repeated offer";
  SetFilePhase(Downloading);
  File(4, 40, 32);
  EXPECT_EQ(FilePhase(), Downloading);
  EXPECT_EQ(DebugCount("Kintra: File ab12 is available on peer 32 with priority 40."), 0);
}

TEST_F(KintraReceiving, AnotherPeersDownloadMakesThisOneWaitAgain) {
  Asked();
  // The clock moves before each announcement, so the start of the wait shows whether it was set
  // again or kept.
  Advance(10);
  File(3, 100, 31);
  EXPECT_EQ(FilePhase(), WaitingRemote);
  TimeMark since;
  downloads.WithTarget(kFile, [&](KintraDownloadTargetRequest& t) { since = t.since; });
  EXPECT_EQ(since, environment.now);
  Advance(10);
  File(3, 100, 31);
  downloads.WithTarget(kFile, [&](KintraDownloadTargetRequest& t) { EXPECT_EQ(t.since, environment.now); });
  EXPECT_EQ(DebugCount("Kintra: File ab12 is being downloaded by peer 31 with priority 100."), 2);
}

// A spoofed "I am downloading it" every minute, from a host with no credential, keeps this agent
// waiting only as often as a wait may start; the wait then runs out and the file comes from the
// relay. Lost elections count as waits too.
TEST_F(KintraReceiving, AnnouncementsOfARemoteDownloadRestartTheWaitABoundedNumberOfTimes) {
  Asked();
  // Each round starts a wait 60 seconds after the last one, well before it could run out. The log
  // line below shows the limit to be 3.
  for (std::uint16_t wait = 0; wait < kKintraMostWaitRestarts; ++wait) {
    Advance(60);
    File(3, 100, 31);
    ASSERT_EQ(FilePhase(), WaitingRemote) << "wait " << wait;
    downloads.WithTarget(kFile, [&](KintraDownloadTargetRequest& t) { EXPECT_EQ(t.since, environment.now); });
  }
  TimeMark const last = environment.now;
  Advance(60);
  // One announcement more than allowed: the target stays in WaitingRemote, but its start time must
  // not move, or the wait would never end.
  File(3, 100, 31);
  downloads.WithTarget(kFile,
                       [&](KintraDownloadTargetRequest& t) { EXPECT_EQ(t.since, last) << "not restarted"; });
  EXPECT_EQ(
      DebugCount("Kintra: File ab12 was awaited from peers 3 times; this announcement is not waited on."), 1);
  // With the 60 seconds above, 300 have passed since the last restart, which is where the wait
  // runs out. The first pass only moves the target to Downloading; the next one reports the job as
  // ready to download from the relay.
  Advance(240);
  EXPECT_FALSE(downloads.ActionPeerStatus(1)) << "the wait ran out in this pass";
  EXPECT_EQ(FilePhase(), Downloading);
  EXPECT_TRUE(Texts().empty()) << "no new ask once the waits are spent";
  EXPECT_TRUE(downloads.ActionPeerStatus(1));
  EXPECT_EQ(downloads.GetActionJobStatus(1), KintraJobStatus::RelayDownload);
}

TEST_F(KintraReceiving, ALostElectionCountsAsAWait) {
  Asked();
  downloads.WithTarget(kFile,
                       [](KintraDownloadTargetRequest& t) { t.waitRestarts = kKintraMostWaitRestarts - 1; });
  File(1, 200, 31);
  EXPECT_EQ(FilePhase(), WaitingRemote);
  SetFilePhase(Eligibility);
  // The requester outranks this agent, so no reply goes out, and with no waits left the phase
  // stays as it is. The target then runs into its normal answer timeout after 30 seconds.
  File(1, 200, 31);
  EXPECT_EQ(FilePhase(), Eligibility) << "no more waits once they are spent";
  EXPECT_TRUE(Texts().empty());
  Advance(30);
  EXPECT_FALSE(downloads.ActionPeerStatus(1));
  EXPECT_EQ(FilePhase(), Downloading);
}

// A peer refused for its bytes offers the file again: it is no source any more.
TEST_F(KintraReceiving, ARefusedPeersNewOfferIsNotTaken) {
  Asked();
  File(4, 40, 31);
  EXPECT_EQ(FilePhase(), Available);
  // The peer is found by the address in the URL its bytes came from. It was the only source, so
  // the target goes on to Downloading without one.
  downloads.RefusePeer("https://127.0.0.1:52311/" + kFile, kFile);
  EXPECT_EQ(FilePhase(), Downloading);
  // Put back to a phase in which an offer is normally taken, so that only the refusal can explain
  // why peer 31 is ignored. Peer 32 uses another address and is accepted.
  SetFilePhase(Eligibility);
  File(4, 40, 31);
  EXPECT_EQ(FilePhase(), Eligibility);
  EXPECT_EQ(FilePeers(), 0u);
  File(4, 40, 32, 3, "127.0.0.2");
  EXPECT_EQ(FilePhase(), Available) << "another peer is heard";
  EXPECT_EQ(FilePeers(), 1u);
}

TEST_F(KintraReceiving, TheRelaysRepliesMoveFilesAndSites) {
  Asked();
  SiteAsked();
  // Neither reply says where the file can be had, so both must leave the target in Eligibility.
  for (KintraMessageType const ignored : {kKintraNotAvailable, kKintraResponse}) {
    KintraMessagePayload reply = KintraMessagePayload::CreateDownloadFile(ignored, 0, kFile, 0);
    handler.ReceivedMessage("", reply);
  }
  EXPECT_EQ(FilePhase(), Eligibility);
  handler.ReceivedMessage("Kintra: Successfully sent U-ASK-1 message to the relay r. ",
                          KintraMessagePayload::CreateDownloadFromRelay(kFile));
  EXPECT_TRUE(DebugHas("Kintra: Successfully sent U-ASK-1 message to the relay r."));
  downloads.WithTarget(kFile, [](KintraDownloadTargetRequest& t) {
    // The relay having the file is only noted; the phase stays Eligibility so that a peer can
    // still offer it.
    EXPECT_TRUE(t.relayAvailable);
    EXPECT_EQ(t.status, Eligibility);
  });
  handler.ReceivedMessage("", KintraMessagePayload::CreateFileAvailable(
                                  0, kFile, 0, {{31, "10.77.0.5", 40, -1, {}}, {32, "peer.example", 40, -1, {}}}));
  EXPECT_EQ(FilePhase(), Available);
  EXPECT_EQ(FilePeers(), 1u);
  // For a site the same kind of reply starts the download at once, and the reply that the version
  // is unchanged makes the site available.
  handler.ReceivedMessage("", KintraMessagePayload::CreateGatherFromRelay(kSiteHash));
  EXPECT_EQ(SitePhase(), Downloading);
  handler.ReceivedMessage("", KintraMessagePayload::CreateSameVersionResponse(kSiteHash));
  EXPECT_EQ(SitePhase(), Available);
  handler.ReceivedMessage("", KintraMessagePayload::CreateGatherInProgress(kSiteHash));
  EXPECT_EQ(SitePhase(), Available) << "only a site still asked for waits";
}

// The relay's list of the peers holding a file may name this agent itself: it is no source.
TEST_F(KintraReceiving, ThisAgentInTheRelaysListIsNoPeer) {
  Asked();
  // Id 7 is this agent's own. The same list with id 31 is taken, so the id and not the address
  // decides.
  handler.ReceivedMessage("", KintraMessagePayload::CreateFileAvailable(0, kFile, 0, {{7, "10.77.0.9", 40, -1, {}}}));
  EXPECT_EQ(FilePeers(), 0u);
  EXPECT_EQ(FilePhase(), Eligibility);
  handler.ReceivedMessage("", KintraMessagePayload::CreateFileAvailable(0, kFile, 0, {{31, "10.77.0.5", 40, -1, {}}}));
  EXPECT_EQ(FilePeers(), 1u);
  EXPECT_EQ(FilePhase(), Available);
}

TEST_F(KintraReceiving, SiteElectionsAndOffers) {
  SiteAsked();
  SiteDatagram(1, 200, 31, 5);
  EXPECT_EQ(SitePhase(), WaitingRemote);
  EXPECT_TRUE(Texts().empty());
  gathers.WithSite(kSiteHash, [](KintraGatherTargetRequest& t) { t.status = Downloading; });
  SiteDatagram(1, 200, 31, 5);
  // The announcement of a running download names no version: -1 and an empty many-version, closed
  // by kind 9.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3:" + kSiteHash + ",100,7,3,-1,,9,"}));
  // Without an entry, a site held at a greater version is offered.
  gathers.RemoveKintraSite(kSiteHash);
  sites.holds = true;
  sites.held = {9, ManyVersion{}, kSite, false};
  SiteDatagram(1, 100, 31, 5);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4:" + kSiteHash + ",100,7,3,9,,9,"}));
  // The requester already has version 9. An equal version is nothing new to it, so no offer is
  // sent.
  SiteDatagram(1, 100, 31, 9);
  EXPECT_TRUE(Texts().empty()) << "not a greater version";
}

TEST_F(KintraReceiving, AnActionSiteIsOfferedOnlyWhenTheParentConfirmsItsVersion) {
  sites.holds = true;
  sites.held = {9, ManyVersion{2, 1}, kSite, true};
  // The checksum is taken without trailing zeroes, so two many-versions that differ only in those
  // give the same value.
  std::uint32_t const crc = CRC(WithoutTrailingZeroes(ManyVersion{2, 1}));
  // A parent with any other checksum holds back the offer, even though the held version 9 is
  // greater than the 5 asked for. The list of checksums shows that it was asked exactly once.
  sites.parentCrc = crc + 1;
  SiteDatagram(1, 100, 31, 5, ManyVersion{1});
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(sites.askedCrcs, std::vector<std::uint32_t>{crc});
  sites.parentCrc = crc;
  SiteDatagram(1, 100, 31, 5, ManyVersion{1});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4:" + kSiteHash + ",100,7,3,9,2;1,9,"}));
}

TEST_F(KintraReceiving, ASiteOfferFromAPeerIsRecorded) {
  SiteAsked();
  // The many-version travels as "1;2" and is logged as "1,2", so it has been read into components
  // on the way.
  SiteDatagram(4, 100, 31, 6, ManyVersion{1, 2});
  EXPECT_EQ(SitePhase(), Available);
  EXPECT_EQ(DebugCount("Kintra: Site " + kSite + " with version 6 and ManyVersion 1,2 is available on peer 31 with "
                                                 "priority 100."),
            1);
}

TEST_F(KintraReceiving, TheRelaysCommandsAskForWhatIsStillNegotiated) {
  handler.ReceivedKintraDownloadCommand(kFile);
  handler.ReceivedKintraSiteDownloadCommand(kSiteHash);
  EXPECT_TRUE(Texts().empty()) << "nothing is negotiated for them";
  for (std::string const& line : environment.clientLog) EXPECT_EQ(line.find("Ignoring"), std::string::npos) << line;
  // The relay's name is empty in this fixture, which leaves the gap before the full stop.
  EXPECT_EQ(DebugCount("Kintra: Received Gather-Command for " + kSiteHash + " from relay ."), 1);
  Asked();
  // The target is still being negotiated, so the relay's command makes this agent send its ask
  // again.
  handler.ReceivedKintraDownloadCommand(kFile);
  EXPECT_EQ(Texts().size(), 1u);
  SetFilePhase(Available);
  handler.ReceivedKintraDownloadCommand(kFile);
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(environment.Logged("Ignoring KintraDownloadCommand for file ab12: download source already known or "
                                 "file already downloaded."));
  EXPECT_TRUE(environment.Logged("KintraDownloadCommand received (hash=ab12)"));
  SiteAsked();
  handler.ReceivedKintraSiteDownloadCommand(kSiteHash);
  EXPECT_EQ(Texts().size(), 1u);
  // Once the site is available the command is only logged, as for the file above.
  gathers.WithSite(kSiteHash, [](KintraGatherTargetRequest& t) { t.status = Available; });
  handler.ReceivedKintraSiteDownloadCommand(kSiteHash);
  EXPECT_TRUE(environment.Logged("Ignoring Gather-Command for site " + kSiteHash + ":  site already downloaded."));
}

// The control manager hands the relay's commands on; a text that is no hash reaches nothing.
TEST_F(KintraReceiving, TheControlManagersPeerCommandsReachTheHandler) {
  Asked();
  SiteAsked();
  KintraPeerCommandsAdapter adapter(handler);
  // The calls go through the interface the control manager uses, so the adapter's overrides are
  // tested along with the handler.
  ControlPeerDownloads& port = adapter;
  // A path and an empty text both fail the hash test. The missing log line shows that the command
  // stopped before the handler, not inside it.
  port.ReceivedKintraDownloadCommand("../ab12");
  port.ReceivedKintraSiteDownloadCommand("");
  EXPECT_TRUE(Texts().empty());
  EXPECT_FALSE(environment.Logged("KintraDownloadCommand received (hash=../ab12)"));
  port.ReceivedKintraDownloadCommand(kFile);
  port.ReceivedKintraSiteDownloadCommand(kSiteHash);
  EXPECT_EQ(Texts().size(), 2u);
}

// The IO manager's command 29 as the relay commands hand it on: the sender's address as the
// text, the kind as the first argument, the datagram's text as the payload.
TEST_F(KintraReceiving, TheIOManagersPeerDatagramsReachTheHandler) {
  Asked();
  KintraDatagramCommands adapter(handler);
  IOManCommandPorts& port = adapter;
  std::string const text = BuildPeerFileText(kFile, 50, 31, 3);
  // The length is passed next to the text, as the port's signature asks. Priority 50 loses to this
  // agent's 100, so a reply of kind 3 must follow.
  port.ReceivedCommand("127.0.0.1", 1, std::uint32_t(text.size()), text);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3:ab12,100,7,3,-1,,8,"}));
  std::string const offer = BuildPeerFileText(kFile, 100, 31, 3);
  port.ReceivedCommand("127.0.0.1", 4, std::uint32_t(offer.size()), offer);
  EXPECT_EQ(FilePhase(), Available);
  EXPECT_EQ(FilePeers(), 1u);
  // The other commands are command polling's and the persistent connection's.
  port.LastPayloadReceived(offer);
  port.ForwardMessage("x", 1, offer);
  port.PreparePersistentConnection();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(FilePeers(), 1u);
}

TEST_F(KintraReceiving, UnreadableDatagramsAreLogged) {
  // The text ends in kind 8 and so counts as a file, but its priority cannot be read. That is the
  // case that gets logged.
  handler.ReceivedCommand("127.0.0.1", 4, "zz,notanumber,x,3,-1,,8,");
  EXPECT_EQ(DebugCount("Kintra: Failure reading the Peer message payload."), 1);
  // The fields are readable but kind 5 is neither 8 nor 9, so the datagram is passed over without
  // a second log line.
  handler.ReceivedCommand("127.0.0.1", 4, "ab12,1,2,3,-1,,5,");
  EXPECT_EQ(DebugCount("Kintra: Failure reading the Peer message payload."), 1) << "neither a file nor a site";
}

}  // namespace kintra_receiving_test
