// The download step of an action about to start, over signed action messages read by the real
// content store, with a double of the download manager: actions without downloads, the spread
// start of a distributed action, the size limit, hash mismatches, disk limits in the pre-cache
// stage, the relay's availability answers on the pending list, the signature check that comes
// before the executing scan, the start-up purge of the download folders, and the delay product.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Downloads/DownloadList/KintraDownloadConfiguration.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Network/URL/URL.h"
#include "tests/Client/Actions/Manager/Manager/ReadinessFixture.h"

namespace action_downloads_test {

namespace {

using readiness::ActionSpec;
using readiness::DigestFile;
using readiness::Text;
using Options = MacintoshPlatform::OptionsManager;

constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::uint64_t kMiB = 1'048'576;

std::string const kDownloadScript =
    std::string("prefetch a.txt 3 http://relay.example/a.txt sha256:") + kAbc + "\r\nrun \"/usr/bin/true\"\r\n";

RelevantDownloadItem Item(std::string hash) {
  RelevantDownloadItem item;
  item.hash = std::move(hash);
  return item;
}

class Downloads : public readiness::ReadinessFolder {
 protected:
  void SetUp() override {
    ReadinessFolder::SetUp();
    Options::SetMirrorDownloadUrl("http://relay.example/mirror");
    downloads.need = {Item(kAbc)};
    downloads.size = 3;
  }

  std::string SignedFile(std::vector<ActionSpec> const& specs) const {
    std::vector<std::string> messages;
    for (ActionSpec const& spec : specs) messages.push_back(ActionText(spec));
    return Signed(DigestFile(messages));
  }
  void PublishSigned(std::vector<ActionSpec> const& specs) { Publish(SignedFile(specs)); }

  static ActionSpec Downloading(std::vector<std::string> fields = {}, std::string script = kDownloadScript) {
    ActionSpec spec;
    spec.fields = std::move(fields);
    spec.script = std::move(script);
    return spec;
  }
  Instant Deadline(std::uint64_t id) {
    NotationReference notation(LocationOf(id));
    return notation->Action().DistributionTime;
  }
};

TEST_F(Downloads, AnActionWithoutDownloadLinesStartsAtOnceWithoutASignatureCheck) {
  // Unsigned: a signature check would refuse it.
  PublishActions({Downloading({}, "run \"/usr/bin/true\"\r\n")});
  ActionData data;
  EXPECT_TRUE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 0);
  RelevantActionItem& item = ItemOf(100);
  EXPECT_FALSE(item.hasDownloadLines);
  EXPECT_FALSE(item.signatureVerified);
  EXPECT_TRUE(downloads.statusAsked.empty());
  EXPECT_EQ(ClientLog().find("signature"), std::string::npos);
}

TEST_F(Downloads, ReadyDownloadsLetTheActionStart) {
  // What other actions' downloads hold counts against the disk budget; the action's own do not.
  std::filesystem::path const root =
      std::filesystem::path(std::string(AsStringView(StoragePath::GetGlobalLocation().Path()))) / "__Download";
  std::filesystem::create_directories(root / "other" / "5");
  std::ofstream(root / "other" / "5" / "held") << std::string(1000, 'x');
  PublishSigned({Downloading()});
  downloads.requestStatus = 2;
  ActionData data;
  EXPECT_TRUE(Evaluate(100, data));
  EXPECT_TRUE(ItemOf(100).signatureVerified);
  EXPECT_EQ(downloads.requested, std::vector<std::uint64_t>{100});
  // Both stage limits, less what the other action holds.
  EXPECT_EQ(downloads.allowances, std::vector<std::uint64_t>{(250 + 2048) * kMiB - 1000});
  EXPECT_EQ(downloads.settingsHanded, 1);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Action signature verified for Downloads"), std::string::npos) << log;
  EXPECT_NE(log.find("Non-Distributed - DownloadsAvailable"), std::string::npos) << log;
  EXPECT_NE(log.find("JobReady - ok to start"), std::string::npos) << log;
}

// A scan that stopped at "collect prefetch items" (a file before it is still missing) has not
// seen the files after it: the action waits although nothing is left to fetch yet.
TEST_F(Downloads, AListCutShortAtCollectingPrefetchItemsIsNotDoneWhenNothingIsLeftToFetch) {
  std::string const script = std::string("begin prefetch block\r\nadd prefetch item name=a.txt size=3 sha256=") +
                             kAbc +
                             " url=http://relay.example/a.txt\r\ncollect prefetch items\r\nadd prefetch item "
                             "name=b.txt size=3 sha256=" +
                             kAbc + " url=http://relay.example/b.txt\r\nend prefetch block\r\nrun \"/usr/bin/true\"\r\n";
  PublishSigned({Downloading({}, script)});
  downloads.need.clear();
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 256 + 209);
  EXPECT_TRUE(downloads.requested.empty());
}

// Relevance-made (hash-addressed) downloads wait for a relay that can serve them: the item waits
// for the next registration, and the relay is not asked.
TEST_F(Downloads, RelevanceMadeDownloadsWaitForARelayThatServesThem) {
  std::string const script = std::string("begin prefetch block\r\nadd prefetch item {\"name=a.txt size=3 sha256=") +
                             kAbc + " url=http://relay.example/a.txt\"}\r\nend prefetch block\r\nrun \"/usr/bin/true\"\r\n";
  ActionSpec lines = Downloading();
  lines.id = 101;
  PublishSigned({Downloading({}, script), lines});
  registration.dynamicDownloads = false;
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_TRUE(ItemOf(100).awaitRegistration);
  EXPECT_EQ(data.ConstraintState(), 256 + 209);
  EXPECT_TRUE(downloads.availabilityAsked.empty());
  EXPECT_TRUE(downloads.requested.empty());
  // A script's own lines make ordinal downloads, which any relay serves.
  ActionData ordinal;
  Evaluate(101, ordinal);
  EXPECT_FALSE(ItemOf(101).awaitRegistration);
  EXPECT_EQ(downloads.availabilityAsked, std::vector<std::uint64_t>{101});
}

// The job's retry wait is read only with direct recovery, which needs the direct retries it
// hands out; otherwise the walk's re-test of the recorded status keeps the wait.
TEST_F(Downloads, TheRetryWaitIsReadOnlyWithDirectRecovery) {
  PublishSigned({Downloading()});
  downloads.need.clear();
  ActionData first;
  Evaluate(100, first);
  SetBoolean(BooleanOptionId::ZLNClient_Download_DirectRecovery, true);
  ItemOf(100).reparseDownloads = true;
  ActionData second;
  Evaluate(100, second);
  SetBoolean(BooleanOptionId::ZLNClient_Download_DirectRecovery, false);
  EXPECT_EQ(downloads.retryWaitIgnored, (std::vector<bool>{true, false}));
}

TEST_F(Downloads, FilesAllInPlaceNeedNoJob) {
  PublishSigned({Downloading()});
  downloads.need.clear();
  ActionData data;
  EXPECT_TRUE(Evaluate(100, data));
  EXPECT_TRUE(downloads.requested.empty());
  EXPECT_TRUE(downloads.availabilityAsked.empty());
}

// A job of an action the peer cache handles asks the peer source first; the job carries the
// switches of peer sharing, statistics only while sharing is enabled.
TEST_F(Downloads, APeerActionsJobGoesThroughThePeerSource) {
  struct NoPeers : KintraDownloadConfiguration {
    bool GetDownloadURL(std::string_view, URL&, NullOr<kintra_peers::KintraAddress>&, NullOr<IPSubnetUnified>&,
                        std::vector<kintra_peers::KintraAddress> const&) override {
      return false;
    }
    void RemovePeerFromList(URL const&, std::string_view) override {}
    void RefusePeer(URL const&, std::string_view) override {}
  } source;
  ActionSpec other = Downloading();
  other.id = 101;
  PublishSigned({Downloading(), other});
  downloads.requestStatus = 2;
  peers.switches = {true, true, false, true};
  peers.source = &source;
  ActionData peer;
  EXPECT_TRUE(Evaluate(100, peer));
  peers.switches = {false, false, true, true};
  peers.source = nullptr;
  ActionData relay;
  EXPECT_TRUE(Evaluate(101, relay));
  ASSERT_EQ(downloads.configurations.size(), 2u);
  DownloadConfiguration const& first = downloads.configurations[0];
  EXPECT_EQ(first.kintraSource, &source);
  EXPECT_EQ(std::vector<bool>(first.kintraSwitches, first.kintraSwitches + 4), (std::vector<bool>{true, true, false, true}));
  DownloadConfiguration const& second = downloads.configurations[1];
  EXPECT_EQ(second.kintraSource, nullptr);
  EXPECT_EQ(std::vector<bool>(second.kintraSwitches, second.kintraSwitches + 4),
            (std::vector<bool>{false, false, true, false}));
}

TEST_F(Downloads, APeerClientFetchesAHeaderedActionsDownloadsBeforeItStarts) {
  peers.clientActive = true;
  ActionSpec spec = Downloading();
  PublishSigned({spec});
  LocationOf(100).SetActionContent70(true);
  auto headers = HeadersOf(100);
  downloads.requestStatus = 4;
  ActionData waiting;
  EXPECT_FALSE(Evaluate(100, waiting, headers.get()));
  // Stopped at the prefetch: one request, nothing registered with the peer cache.
  EXPECT_EQ(downloads.requested.size(), 1u);
  EXPECT_TRUE(cache.added.empty());

  downloads.requestStatus = 2;
  ActionData ready;
  EXPECT_TRUE(Evaluate(100, ready, headers.get()));
  ASSERT_FALSE(cache.added.empty());
  EXPECT_EQ(cache.added[0].actionId, 100u);
  EXPECT_EQ(cache.added[0].disposition, 1);
}

TEST_F(Downloads, ASubmittedRequestWaitsWithItsStatusTracked) {
  PublishSigned({Downloading()});
  downloads.requestStatus = 4;
  downloads.fetchUrls = {"http://relay.example/a.txt"};
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 256 + 209);
  TestConstraint const& record = ItemOf(100).constraint;
  EXPECT_EQ(record.code, 209u);
  EXPECT_TRUE(record.trackStatus);
  EXPECT_EQ(record.downloadStatus, 4u);
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0]->Type(), 38u);
  EXPECT_TRUE(Logged("Download url: 'http://relay.example/a.txt'"));
  // While the job stays in progress the action is passed over.
  downloads.jobStatus = 4;
  EXPECT_TRUE(Unchanged(100));
  downloads.jobStatus = 2;
  EXPECT_FALSE(Unchanged(100));
}

TEST_F(Downloads, ADistributedActionWaitsForItsDrawnDelay) {
  PublishSigned({Downloading({"action-distribution-period: 10"})});
  registration.date = Instant(1'000'000'000'000'000);
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  Instant const deadline = Deadline(100);
  std::int64_t const delay = (deadline - registration.date).Microseconds();
  EXPECT_GE(delay, 0);
  EXPECT_LE(delay, 600'000'000);
  EXPECT_EQ(delay % 1'000'000, 0);
  EXPECT_TRUE(Logged("Action temporal distribution - delay for " + std::to_string(delay / 1'000'000) + " seconds."));

  // Before the deadline: 208 with the deadline in the record.
  ActionData early;
  EXPECT_FALSE(Evaluate(100, early));
  EXPECT_EQ(early.ConstraintState(), 256 + 208);
  EXPECT_EQ(ItemOf(100).constraint.notBefore, deadline);
  EXPECT_TRUE(Unchanged(100));
  registration.date = deadline;
  EXPECT_FALSE(Unchanged(100));

  // At the deadline, with the downloads still available, the action goes on.
  downloads.requestStatus = 2;
  ActionData due;
  EXPECT_TRUE(Evaluate(100, due));
  EXPECT_TRUE(Logged("Distributed - DownloadsAvailable"));
}

TEST_F(Downloads, DownloadsGoneBeforeTheDeadlineClearItAndANewDelayIsDrawnLater) {
  PublishSigned({Downloading({"action-distribution-period: 10"})});
  registration.date = Instant(1'000'000'000'000'000);
  ActionData first;
  EXPECT_FALSE(Evaluate(100, first));
  ASSERT_NE(Deadline(100), Instant(0));
  registration.date = Deadline(100) + TimeInterval(1);
  downloads.available = false;
  ActionData gone;
  EXPECT_FALSE(Evaluate(100, gone));
  EXPECT_EQ(gone.ConstraintState(), 256 + 208);
  EXPECT_EQ(Deadline(100), Instant(0));
  EXPECT_EQ(ItemOf(100).constraint.notBefore, Instant(0));
  EXPECT_TRUE(ItemOf(100).constraint.waitForDownloads);
  // The relay is not asked again inside its wait.
  EXPECT_TRUE(Unchanged(100));

  // Once they are announced the action leaves the pending list and draws a new delay.
  downloads.available = true;
  PendingList::RemoveFromList(100);
  ActionData again;
  EXPECT_FALSE(Evaluate(100, again));
  EXPECT_GE(Deadline(100), registration.date);
}

TEST_F(Downloads, ADownloadOverTheSizeLimitWaitsForTheLimitToChange) {
  ASSERT_FALSE(ControlManager::The().IsPreferredRelay());
  SetNumeric("_ZLNClient_Download_SizeLimitMB", 1);
  PublishSigned({Downloading()});
  downloads.size = 2 * kMiB;
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 256 + 241);
  EXPECT_EQ(data.downloadSize, 2 * kMiB);
  {
    NotationReference notation(LocationOf(100));
    EXPECT_EQ(notation->ActualDownloadSize(), 2 * kMiB);
  }
  TestConstraint const& record = ItemOf(100).constraint;
  EXPECT_EQ(record.code, 241u);
  EXPECT_EQ(Text(record.siteText), "1");
  EXPECT_TRUE(Logged("JobSizeLimited - try again when Download Limit changes"));
  EXPECT_TRUE(Unchanged(100));
  SetNumeric("_ZLNClient_Download_SizeLimitMB", 3);
  EXPECT_FALSE(Unchanged(100));
}

TEST_F(Downloads, AFailedJobFailsTheActionUnlessAPeerDownloadFailed) {
  PublishSigned({Downloading()});
  downloads.clientStatus = 3;
  ActionData failed;
  EXPECT_THROW(Evaluate(100, failed), DownloadJobFailed);
  EXPECT_EQ(downloads.cancelled.size(), 1u);
  EXPECT_TRUE(Logged("JobFailed - cancel and fail action"));

  peers.downloadFailed = true;
  ActionData fallback;
  EXPECT_FALSE(Evaluate(100, fallback));
  EXPECT_EQ(fallback.ConstraintState(), 256 + 209);
  EXPECT_EQ(peers.fellBack, std::vector<std::uint64_t>{100});
  EXPECT_EQ(downloads.clearedFailures, std::vector<std::uint64_t>{100});
  EXPECT_EQ(downloads.cancelled.size(), 1u);
  EXPECT_TRUE(peers.peerStatusesSet.empty());
}

TEST_F(Downloads, AHashMismatchInAPeerDownloadFallsBackOnTheRelay) {
  PublishSigned({Downloading()});
  downloads.clientStatus = 9;
  peers.peerProcessing = true;
  SetBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, false);
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 256 + 209);
  EXPECT_TRUE(Logged("JobHashMismatch in peer action - fallback on relay"));
  EXPECT_EQ(peers.peerStatusesSet, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{100, 5}}));
  EXPECT_EQ(peers.fellBack, std::vector<std::uint64_t>{100});
  EXPECT_TRUE(downloads.cancelled.empty());
}

TEST_F(Downloads, AHashMismatchFailsTheActionUnlessRetriesAreOn) {
  PublishSigned({Downloading()});
  downloads.clientStatus = 9;
  SetBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, false);
  ActionData failed;
  EXPECT_THROW(Evaluate(100, failed), DownloadJobHashMismatch);
  EXPECT_EQ(downloads.cancelled.size(), 1u);
  EXPECT_TRUE(Logged("JobHashMismatch - cancel and fail action"));
  EXPECT_TRUE(Logged("Download attempt failed due to hash mismatch. Calculated Hash for file 1:c0ffee"));
  EXPECT_EQ(failed.ConstraintState(), 0);

  SetBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, true);
  ActionData waiting;
  EXPECT_FALSE(Evaluate(100, waiting));
  EXPECT_EQ(waiting.ConstraintState(), 256 + 236);
  EXPECT_TRUE(Logged("JobHashMismatch - try again in 10 minutes"));
  EXPECT_TRUE(ItemOf(100).constraint.isSet);
  EXPECT_TRUE(Unchanged(100));
  readiness::ClockShift() = 11 * 60'000'000LL;
  EXPECT_FALSE(Unchanged(100));
}

TEST_F(Downloads, ADiskLimitedJobIsBypassedInThePreCacheStageOnly) {
  PublishSigned({Downloading()});
  downloads.clientStatus = 7;
  ActionData bypassed;
  EXPECT_TRUE(Evaluate(100, bypassed, nullptr, false, true));
  EXPECT_TRUE(Logged("Bypassing JobDiskLimited due to pre-cache setting"));
  EXPECT_EQ(downloads.clearedFailures, std::vector<std::uint64_t>{100});

  ActionData limited;
  EXPECT_FALSE(Evaluate(100, limited));
  EXPECT_EQ(limited.ConstraintState(), 256 + 231);
  EXPECT_TRUE(Logged("JobDiskLimited - try again in 10 minutes"));
}

TEST_F(Downloads, AChangedByteFailsTheSignatureBeforeThePlugInRuns) {
  // The plug-in's command line is substituted into the local character set.
  RelevanceSubstitution::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientVkfToUTF8);
  struct Cleared {
    ~Cleared() { RelevanceSubstitution::ClearTranscodeFunctions(); }
  } const cleared;
  std::string const marker = m_root + "/plug-in-ran";
  std::string const plugIn = m_root + "/plugin.sh";
  {
    std::ofstream(plugIn) << "#!/bin/sh\necho ran > \"$1\"\n";
  }
  ::chmod(plugIn.c_str(), 0755);
  std::string const script = "begin prefetch block\nexecute prefetch plug-in " + plugIn + " {\"" + marker +
                             "\"}\nadd prefetch item name=a.txt size=3 sha256=" + kAbc +
                             " url=http://relay.example/a.txt\nend prefetch block\n// note\n";
  std::string bytes = SignedFile({Downloading({}, script)});
  std::size_t const note = bytes.find("// note");
  ASSERT_NE(note, std::string::npos);
  bytes[note + 3] = 'N';
  Publish(bytes);
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_TRUE(Logged("action failed signature verification for Downloads"));
  // The refusal is the notation's error state, not a download wait.
  EXPECT_EQ(data.ConstraintState(), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(scan.pointed, 0);
  NotationReference notation(LocationOf(100));
  EXPECT_EQ(notation->Action().Status, 222);
  EXPECT_NE(notation->Action().StateFlags & ActionState::kWaiting, 0);
  EXPECT_TRUE(notation->Flag(kMessageFailed));
  EXPECT_EQ(reports.pending, 1);

  // The same file unchanged runs the plug-in in the executing scan.
  ActionSpec intact = Downloading({}, script);
  intact.id = 101;
  Publish(SignedFile({intact}), "good.fxf");
  ActionData good;
  Evaluate(101, good);
  EXPECT_TRUE(ItemOf(101).signatureVerified);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(scan.pointed, 1);
}

// ---- The relay's availability answers

class Availability : public Downloads {
 protected:
  std::vector<RelevantDownloadItem> items{Item(kAbc)};
  std::vector<RelevantDownloadItem> none;
  DownloadConfiguration configuration;
};

TEST_F(Availability, AnUnavailableAnswerPutsTheActionOnTheListAndItWaitsItsInterval) {
  downloads.available = false;
  downloads.unavailableStatus = 4;
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  ASSERT_NE(PendingList::Head(), nullptr);
  EXPECT_EQ(PendingList::Head()->status, 4u);
  EXPECT_EQ(PendingList::Head()->interval.Microseconds(), 600'000'000);
  EXPECT_EQ(manager.DownloadStatus(7), 4u);
  EXPECT_EQ(manager.DownloadStatus(8), 5u);
  // Inside the window the relay is not asked again.
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  EXPECT_EQ(downloads.availabilityAsked.size(), 1u);
  // No download items left: the action leaves the list.
  EXPECT_TRUE(manager.DownloadsAvailable(7, configuration, none));
  EXPECT_EQ(PendingList::Head(), nullptr);
}

TEST_F(Availability, APingMakesTheNextPassAskInsideTheWindow) {
  downloads.available = false;
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  Instant const firstSince = PendingList::Head()->since;
  manager.ReceivedDownloadPing(7);
  downloads.jobOpen = false;
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  EXPECT_EQ(downloads.availabilityAsked.size(), 1u) << "no job may start: not asked";
  downloads.jobOpen = true;
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  EXPECT_EQ(downloads.availabilityAsked.size(), 2u);
  EXPECT_GE(PendingList::Head()->since, firstSince);
  EXPECT_EQ(PendingList::Head()->interval.Microseconds(), 600'000'000);
  EXPECT_FALSE(PendingList::Head()->pinged);
}

TEST_F(Availability, ANonTimerTriggerAsksAtOnceAndKeepsSinceAndInterval) {
  downloads.available = false;
  Instant const since = Instant::Now() - TimeInterval(300'000'000);
  PendingList::Add(7, since, TimeInterval(1'200'000'000), items, 4);
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  EXPECT_TRUE(downloads.availabilityAsked.empty());
  manager.NonTimerTriggerPendingDownloads();
  EXPECT_FALSE(manager.DownloadsAvailable(7, configuration, items));
  EXPECT_EQ(downloads.availabilityAsked.size(), 1u);
  EXPECT_EQ(PendingList::Head()->since, since);
  EXPECT_EQ(PendingList::Head()->interval.Microseconds(), 1'200'000'000);
  // An available answer asks nothing more of the list.
  downloads.available = true;
  manager.NonTimerTriggerPendingDownloads();
  EXPECT_TRUE(manager.DownloadsAvailable(7, configuration, items));
}

TEST_F(Availability, NoItemsAreAvailableWithoutAsking) {
  EXPECT_TRUE(manager.DownloadsAvailable(7, configuration, none));
  EXPECT_TRUE(downloads.availabilityAsked.empty());
  EXPECT_EQ(PendingList::Head(), nullptr);
}

TEST_F(Availability, APeerAnswersForTheRelayUnlessItsJobIsDone) {
  peers.needsPeer = true;
  downloads.available = false;
  std::uint32_t status = 5;
  // Without the listener the peers cannot answer.
  EXPECT_FALSE(manager.AllDownloadsAvailable(7, configuration, items, status));
  peers.listenerActive = true;
  EXPECT_FALSE(manager.AllDownloadsAvailable(7, configuration, items, status));
  peers.peerAvailable = true;
  EXPECT_TRUE(manager.AllDownloadsAvailable(7, configuration, items, status));
  EXPECT_TRUE(downloads.availabilityAsked.empty());
  // A peer job that is ready sends the action back to the relay, off the pending list.
  peers.peerJobStatus = 2;
  PendingList::Add(7, Instant::Now(), TimeInterval(600'000'000), items, 4);
  EXPECT_FALSE(manager.AllDownloadsAvailable(7, configuration, items, status));
  EXPECT_EQ(downloads.availabilityAsked, std::vector<std::uint64_t>{7});
  EXPECT_EQ(PendingList::Head(), nullptr);
}

TEST_F(Availability, WithoutADownloadManagerNothingIsAvailable) {
  manager.SetServices({&queue, nullptr, &control, &registration, &reports, &peers, &cache, &offers, &scan});
  std::uint32_t status = 5;
  EXPECT_FALSE(manager.AllDownloadsAvailable(7, configuration, items, status));
}

TEST_F(Availability, WholeActionAndItemizedQuestions) {
  RelevantDownloadItem whole = Item("");
  whole.byAction = true;
  std::vector<RelevantDownloadItem> wholeAction{whole};
  EXPECT_TRUE(manager.DownloadsAvailable(7, configuration, wholeAction));
  EXPECT_EQ(downloads.itemized, 0);
  EXPECT_TRUE(manager.DownloadsAvailable(8, configuration, items));
  EXPECT_EQ(downloads.itemized, 1);
}

// ---- The start-up purge

class PreCachePurge : public Downloads {
 protected:
  std::filesystem::path Root() const {
    return std::filesystem::path(std::string(AsStringView(StoragePath::GetGlobalLocation().Path()))) / "__Download";
  }
  static void Touch(std::filesystem::path const& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
};

TEST_F(PreCachePurge, KeepsTheFoldersOfRelevantActionsAndNeverFollowsALink) {
  PublishActions({ActionSpec{}});
  ItemOf(100);
  std::filesystem::path const root = Root();
  std::filesystem::path const outside = m_root + "/outside";
  Touch(outside / "precious");
  Touch(root / "site" / "100" / "a.txt");
  Touch(root / "site" / "200" / "b.txt");
  Touch(root / "site" / "loose");
  Touch(root / "top-level-file");
  std::filesystem::create_directory_symlink(outside, root / "site" / "300");
  std::filesystem::create_directory_symlink(outside, root / "linked-site");
  manager.PurgeNonRelevantPreCacheDownloads();
  EXPECT_TRUE(std::filesystem::exists(root / "site" / "100" / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(root / "site" / "200"));
  EXPECT_FALSE(std::filesystem::exists(root / "site" / "loose"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root / "site" / "300")));
  EXPECT_TRUE(std::filesystem::exists(outside / "precious"));
  EXPECT_TRUE(std::filesystem::exists(root / "top-level-file"));

  SetBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageEnabled, false);
  manager.PurgeNonRelevantPreCacheDownloads();
  EXPECT_FALSE(std::filesystem::exists(root / "site" / "100"));
  EXPECT_TRUE(std::filesystem::exists(outside / "precious"));
}

// ---- The delay product

TEST(DistributionDelay, IsTheShareOfThePeriodInWholeSecondsForEveryPeriod) {
  EXPECT_EQ(DistributionDelaySeconds(10, 0), 0u);
  EXPECT_EQ(DistributionDelaySeconds(10, 0xFFFFFFFFu), 600u);
  EXPECT_EQ(DistributionDelaySeconds(10, 0x7FFFFFFFu), 299u);
  // Above about 71 million minutes the product no longer fits 64 bits.
  std::uint32_t const period = 0xFFFFFFFFu;
  EXPECT_EQ(DistributionDelaySeconds(period, 0xFFFFFFFFu), std::uint64_t(period) * 60u);
  EXPECT_EQ(DistributionDelaySeconds(period, 0x80000000u), 60ull << 31);
  EXPECT_EQ(DistributionDelaySeconds(80'000'000, 0xFFFFFFFEu), 4'799'999'998u);
}

}  // namespace

}  // namespace action_downloads_test
