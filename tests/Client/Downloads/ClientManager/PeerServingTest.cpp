// The road of a peer download: the download cache of peer sharing names a peer for one file of
// an action, whose job then fetches that file from the peer's file server (the counted file
// handler over a cache folder of its own, on loopback, with a certificate of the stand-in
// relay's hierarchy) and the other file from the relay; the client download manager proves both
// by their hashes and hands them over, and the statistics row of the peer's file names the peer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "tests/Client/Downloads/ClientManager/ClientManagerSupport.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace peer_serving_test {

namespace {

using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;
using Status = DownloadManager::Status;

constexpr std::uint64_t kAction = 61;
constexpr std::uint64_t kPeerId = 31;

class PeerServing : public client_manager_support::ClientManagerFolders {
 protected:
  void SetUp() override {
    client_manager_support::ClientManagerFolders::SetUp();
    activity.active.insert(kAction);
    peerFiles = server.folder + "/peer-cache";
    std::filesystem::create_directories(peerFiles);
    server.configuration.RootPath = peerFiles;
    server.Route(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(4));
    server.Start(true);
    ASSERT_FALSE(server.bindError) << server.bindError.message();
    std::string const root = m_root + "/peer-root.pem";
    // The peer sends its leaf alone: the signing certificate under the root is trusted beside it.
    WriteAll(root, test_relay::CertificatePEM(server_test::PKI().Root().certificate.Get()) +
                       test_relay::CertificatePEM(server_test::PKI().ServerSigning().certificate.Get()));
    HttpOverrideHttps(Location(root));

    environment.settings.enabled = true;
    configuration.Bind(&environment, &queue, nullptr, &receiver);
    // Datagrams go by broadcast to loopback only; the listen port is the peers' file port.
    kintra_test::BroadcastOverLoopback(configuration, server.Port());
    configuration.enabled = true;
    cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
    peerSource.SetCache(&cache);
  }
  void TearDown() override {
    client_manager_support::ClientManagerFolders::TearDown();
    server.Stop();
  }

  server_test::ServerRun server;
  std::string peerFiles;
  kintra_test::FakeEnvironment environment;
  kintra_test::RecordingQueue queue;
  kintra_test::RecordingReceiver receiver;
  KintraConfiguration configuration;
  KintraDownloadCache cache{configuration};
  KintraDownloadConfigFiles peerSource;
};

TEST_F(PeerServing, APeerFileComesFromThePeerAndTheOtherFromTheRelay) {
  std::string const fromPeer = SourceBytes(40000, 21);
  std::string const fromRelay = SourceBytes(30000, 22);
  std::string const peerHash = Sha256Hex(fromPeer);
  std::string const relayHash = Sha256Hex(fromRelay);
  WriteAll(peerFiles + "/" + peerHash, fromPeer);
  std::string const relayPath = relay.Downloads().AddHashFile("sha256", relayHash, fromRelay);

  DownloadList list;
  list.AddHashItem("http://origin.invalid/peer.pkg", std::to_string(fromPeer.size()), "sha256:" + peerHash,
                   "peer.pkg", true, false);
  list.AddHashItem("http://origin.invalid/relay.pkg", std::to_string(fromRelay.size()), "sha256:" + relayHash,
                   "relay.pkg", true, false);
  list.complete = true;

  std::vector<KintraRelevantDownload> const items{{peerHash, "sha256", fromPeer.size()},
                                                  {relayHash, "sha256", fromRelay.size()}};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, kAction, items)) << "the peers are asked first";
  ASSERT_TRUE(cache.WithTarget(peerHash, [](KintraDownloadTargetRequest& target) {
    target.status = Available;
    target.AddPeerAddress(kPeerId, "127.0.0.1", 4);
  }));
  std::string url;
  std::string peer;
  std::string subnet;
  ASSERT_TRUE(cache.GetDownloadURL(peerHash, url, peer, subnet));
  EXPECT_EQ(url, "https://127.0.0.1:" + std::to_string(server.Port()) + "/" + peerHash);
  EXPECT_FALSE(cache.GetDownloadURL(relayHash, url, peer, subnet)) << "no peer offers the other file";

  DownloadConfiguration configuration = Mirror(kAction);
  configuration.kintraSource = &peerSource;
  configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
  DownloadList jobList;
  ASSERT_EQ(manager.ProcessJobRequest(kAction, "site", list, jobList, configuration, true, false, 0, 0, 0, {}),
            Status::JobInProgress);
  FinishJob(kAction);
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/0"), "A") << ReadAll(JobFolder(kAction) + "/lastFailure") << " / "
                                                      << ReadAll(JobFolder(kAction) + "/failed");
  EXPECT_GE(relay.Downloads().Requests(relayPath).size(), 1u);
  EXPECT_TRUE(relay.Downloads().Requests(relay.Downloads().AddHashFile("sha256", peerHash, "unused")).empty())
      << "the peer's file is not asked of the relay";

  DownloadHashMismatchErrorInfo mismatch;
  std::uint32_t wait = 0, direct = 0;
  EXPECT_EQ(manager.ClientDownloadStatus(kAction, "site", list, wait, mismatch, false, 0, direct), Status::JobReady);
  EXPECT_TRUE(mismatch.Empty());
  std::string const action = m_root + "/action";
  ASSERT_TRUE(manager.MoveFiles(kAction, "site", Location(action)));
  EXPECT_TRUE(ReadAll(action + "/peer.pkg") == fromPeer);
  EXPECT_TRUE(ReadAll(action + "/relay.pkg") == fromRelay);

  std::lock_guard<std::mutex> hold(statistics.mutex);
  ASSERT_EQ(statistics.rows.size(), 2u);
  KintraPrefetchRow const* peerRow = nullptr;
  for (KintraPrefetchRow const& row : statistics.rows)
    if (row.hashValue == peerHash) peerRow = &row;
  ASSERT_NE(peerRow, nullptr);
  EXPECT_EQ(peerRow->peerId, kPeerId);
  EXPECT_EQ(peerRow->sourceHost, "127.0.0.1");
  EXPECT_EQ(peerRow->actionId, kAction);
  EXPECT_EQ(peerRow->size, fromPeer.size());
}

// A file a peer serves is read once after its transfer, by the manager's proof of its hash, not
// by the job that received it. A peer whose bytes are not the file's is refused by the job, which
// digested them as they came: they never reach the manager, the peer is dropped for the file,
// and no statistics row names it.
class PeerBytes : public PeerServing, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Served, PeerBytes, ::testing::Bool(),
                         [](auto const& info) { return info.param ? "the_files_bytes" : "other_bytes"; });

TEST_P(PeerBytes, AreReadOnceAndProvenOnlyByTheirHash) {
  bool const right = GetParam();
  std::string const bytes = SourceBytes(300000, 23);
  std::string const hash = Sha256Hex(bytes);
  WriteAll(peerFiles + "/" + hash, right ? bytes : SourceBytes(300000, 24));
  DownloadList list;
  list.AddHashItem("http://origin.invalid/peer.pkg", std::to_string(bytes.size()), "sha256:" + hash, "peer.pkg",
                   true, false);
  list.complete = true;
  std::string const work = list.GetDownloadFileInfo(0).GetDownloadWorkName();
  EXPECT_FALSE(PeerDownloadsAvailable(cache, kAction, {{hash, "sha256", bytes.size()}}));
  ASSERT_TRUE(cache.WithTarget(hash, [](KintraDownloadTargetRequest& target) {
    target.status = Available;
    target.AddPeerAddress(kPeerId, "127.0.0.1", 4);
  }));
  DownloadConfiguration configuration = Mirror(kAction);
  configuration.kintraSource = &peerSource;
  configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
  job_support::ReadCounter reads(JobFolder(kAction));
  DownloadList jobList;
  ASSERT_EQ(
      manager.ProcessJobRequest(kAction, "site", list, jobList, configuration, true, false, 0, 0, 0, {}),
      Status::JobInProgress);
  FinishJob(kAction, right);
  EXPECT_EQ(reads.Passes(work), 0) << "the job does not read the file it received";
  std::size_t peers = 0;
  std::size_t refused = 0;
  cache.WithTarget(hash, [&](KintraDownloadTargetRequest& target) {
    peers = target.peers.size();
    refused = target.refused.size();
  });
  if (right) {
    EXPECT_EQ(ReadAll(JobFolder(kAction) + "/0"), "A") << ReadAll(JobFolder(kAction) + "/lastFailure");
    DownloadHashMismatchErrorInfo mismatch;
    std::uint32_t wait = 0, direct = 0;
    EXPECT_EQ(manager.ClientDownloadStatus(kAction, "site", list, wait, mismatch, false, 0, direct),
              Status::JobReady);
    EXPECT_TRUE(mismatch.Empty());
    EXPECT_EQ(reads.Passes(work), 1) << "the file is read once";
    EXPECT_EQ(peers, 1u);
  } else {
    EXPECT_FALSE(std::filesystem::exists(JobFolder(kAction) + "/0")) << "the relay here holds no copy";
    EXPECT_FALSE(std::filesystem::exists(JobFolder(kAction) + "/" + work)) << "the liar's bytes are gone";
    EXPECT_EQ(peers, 0u);
    EXPECT_EQ(refused, 1u);
  }
  std::lock_guard<std::mutex> hold(statistics.mutex);
  ASSERT_EQ(statistics.rows.size(), right ? 1u : 0u);
  if (right) {
    EXPECT_EQ(statistics.rows[0].peerId, kPeerId);
  }
}

}  // namespace

}  // namespace peer_serving_test
