// The relay request sender against the stand-in relay over HTTPS: the exchange files, the tracker
// each payload goes to, the answer handed to the receiving side, and the lines of every failure.

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraRelaySender.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/support/Relay/TestRelay.h"

namespace kintra_relay_sender_test {

using kintra_test::KintraFixture;

test_relay::TestRelay& SharedRelay() {
  static test_relay::TestRelay relay;
  return relay;
}

std::string Record(KintraMessagePayload const& payload, bool site) { return KintraRecordBytes(payload, site); }
KintraMessagePayload Read(std::string const& bytes, bool site) { return ReadKintraRecord(bytes, site); }

class RelayTransport : public KintraSenderEnvironment {
 public:
  explicit RelayTransport(std::string folder) : folder(std::move(folder)) {}
  KintraTransportSettings ReadTransportSettings() override {
    ++reads;
    KintraTransportSettings settings;
    settings.credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
    X509_STORE_add_cert(settings.credentials.trustedCertificates.Get(),
                        SharedRelay().PKI().Root().certificate.Get());
    settings.credentials.authenticationRequired = true;
    settings.credentials.useClientAuthentication = true;
    return settings;
  }
  FileLocation WorkFolder() override { return FileLocation(UTF8Ref(folder)); }
  KintraPostResult Post(URL const& url, FileLocation const& request, FileLocation const& response,
                        AuthenticationHandler& auth) override {
    urls.push_back(std::string(AsStringView(url.UText())));
    requestNames.push_back(std::filesystem::path(std::string(AsStringView(request.Path()))).filename().string());
    responseNames.push_back(std::filesystem::path(std::string(AsStringView(response.Path()))).filename().string());
    requestExisted.push_back(std::filesystem::exists(std::string(AsStringView(request.Path()))));
    KintraPostResult const result = PostKintraRecord(url, request, response, auth, [] { return false; });
    responseExisted.push_back(std::filesystem::exists(std::string(AsStringView(response.Path()))));
    return result;
  }

  std::string folder;
  int reads = 0;
  std::vector<std::string> urls;
  std::vector<std::string> requestNames;
  std::vector<std::string> responseNames;
  std::vector<bool> requestExisted;
  std::vector<bool> responseExisted;
};

class KintraRelaySender : public KintraFixture {
 protected:
  void SetUp() override {
    KintraFixture::SetUp();
    transport = std::make_unique<RelayTransport>(folder);
    SharedRelay().Trackers().ClearScripts();
    sender.Bind(transport.get(), &receiver);
    sender.initialize("127.0.0.1", SharedRelay().Address().httpsPort, "file-request-tracker", "site-request-tracker");
    posted = SharedRelay().Trackers().Posts().size();
  }

  std::vector<test_relay::TrackerPost> NewPosts() const {
    std::vector<test_relay::TrackerPost> posts = SharedRelay().Trackers().Posts();
    posts.erase(posts.begin(), posts.begin() + static_cast<std::ptrdiff_t>(posted));
    return posts;
  }
  bool FolderEmpty() const { return std::filesystem::is_empty(folder + "/") || OnlyDebugFile(); }
  bool OnlyDebugFile() const {
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("kintra.log", 0) != 0) return false;
    }
    return true;
  }

  std::unique_ptr<RelayTransport> transport;
  KintraClientHTTPRequestSender sender;
  std::size_t posted = 0;
};

TEST_F(KintraRelaySender, TheFirstExchangeUsesSequenceOneAndLeavesNoFile) {
  KintraMessagePayload const answer = KintraMessagePayload::CreateDownloadFromRelay("ab12");
  SharedRelay().Trackers().Script("/file-request-tracker", Record(answer, false));
  sender.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  ASSERT_EQ(transport->requestNames.size(), 1u);
  EXPECT_EQ(transport->requestNames[0], "kt_message_request_1");
  EXPECT_EQ(transport->responseNames[0], "kt_message_response_1");
  EXPECT_TRUE(transport->requestExisted[0]);
  EXPECT_TRUE(transport->responseExisted[0]);
  EXPECT_TRUE(OnlyDebugFile());
  sender.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  EXPECT_EQ(transport->requestNames.back(), "kt_message_request_2");
  sender.initialize("127.0.0.1", SharedRelay().Address().httpsPort, "file-request-tracker", "site-request-tracker");
  sender.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  EXPECT_EQ(transport->requestNames.back(), "kt_message_request_1");
  EXPECT_EQ(transport->reads, 2);
}

TEST_F(KintraRelaySender, TheScriptedAnswerReachesTheReceivingSide) {
  KintraClientTuple holder;
  holder.clientId = 31;
  holder.address = "10.0.0.31";
  holder.priority = 4;
  KintraMessagePayload const answer = KintraMessagePayload::CreateFileAvailable(0, "ab12", 0, {holder});
  SharedRelay().Trackers().Script("/file-request-tracker", Record(answer, false));
  KintraMessagePayload const ask = KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100);
  sender.SendRequest(ask);
  ASSERT_EQ(receiver.lines.size(), 1u);
  EXPECT_EQ(receiver.lines[0], "Kintra: Successfully sent U-ASK-1 message to the relay 127.0.0.1. ");
  EXPECT_EQ(receiver.answers[0].ToString(), answer.ToString());
  ASSERT_EQ(receiver.answers[0].clients.size(), 1u);
  EXPECT_EQ(receiver.answers[0].clients[0].address, "10.0.0.31");
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/file-request-tracker");
  EXPECT_EQ(posts[0].contentType, "application/octet-stream");
  EXPECT_EQ(posts[0].body, Record(ask, false));
  // The post carries the agent's relay request lines.
  std::vector<test_relay::RecordedRequest> const requests = SharedRelay().Requests();
  test_relay::RecordedRequest const* recorded = nullptr;
  for (auto const& request : requests) {
    if (request.target == "/file-request-tracker") recorded = &request;
  }
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->Header("x-zelnor-itclient"), "1");
  EXPECT_EQ(recorded->Header("cache-control"), "no-cache");
  EXPECT_NE(recorded->Header("user-agent").find("ZLNClient"), std::string::npos);
  EXPECT_EQ(transport->urls[0], "https://127.0.0.1:" + std::to_string(SharedRelay().Address().httpsPort) +
                                    "/file-request-tracker");
}

TEST_F(KintraRelaySender, ASitePayloadGoesToTheSiteTrackerInItsSiteForm) {
  KintraMessagePayload const answer = KintraMessagePayload::CreateSameVersionResponse("cd34");
  SharedRelay().Trackers().Script("/site-request-tracker", Record(answer, true));
  KintraMessagePayload const ask = KintraMessagePayload::CreateGatherSite(kKintraAsk, 7, "cd34", 100, 3, ManyVersion{1, 2});
  sender.SendRequest(ask);
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/site-request-tracker");
  EXPECT_EQ(Read(posts[0].body, true).ToString(), ask.ToString());
  ASSERT_EQ(receiver.answers.size(), 1u);
  EXPECT_EQ(receiver.answers[0].messageType, kKintraSameVersion);
  EXPECT_EQ(receiver.answers[0].payloadType, kKintraGatherSite);
}

TEST_F(KintraRelaySender, A404WritesTheNotOkLineAndCallsNothing) {
  sender.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  EXPECT_TRUE(receiver.lines.empty());
  EXPECT_EQ(DebugCount("Kintra: Error: NOT OK HTTP response to U-ASK-1 message sent to the relay 127.0.0.1. "
                       "Status: <404> - Reason: <General transport failure.>"),
            1);
  EXPECT_TRUE(OnlyDebugFile());
}

TEST_F(KintraRelaySender, AnUnreadableAnswerIsCaughtAndCallsNothing) {
  SharedRelay().Trackers().Script("/file-request-tracker", std::string("\x06\x00\x00", 3));
  sender.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraNotAvailable, 7, "ab12", 100));
  EXPECT_TRUE(receiver.lines.empty());
  EXPECT_EQ(DebugCount("Error: Exception caught sending U-FNA-5 message to the relay 127.0.0.1. Exception content: "
                       "<NoMoreData>"),
            1);
  EXPECT_TRUE(OnlyDebugFile());
}

TEST_F(KintraRelaySender, AnAnswerLongerThanAnyRelayAnswerIsRefused) {
  std::string const answer = Record(KintraMessagePayload::CreateDownloadFromRelay("ab12"), false);
  SharedRelay().Trackers().Script("/file-request-tracker", answer + std::string(kKintraMaxRelayAnswerBytes, '\0'));
  sender.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  EXPECT_TRUE(receiver.lines.empty());
  EXPECT_TRUE(DebugHas("Kintra: Error: Transport error sending U-ASK-1 message to the relay 127.0.0.1. Status: <"));
  EXPECT_TRUE(OnlyDebugFile());
}

TEST_F(KintraRelaySender, ARelayThatDoesNotAnswerIsATransportError) {
  KintraClientHTTPRequestSender closed;
  closed.Bind(transport.get(), &receiver);
  closed.initialize("127.0.0.1", 1, "file-request-tracker", "site-request-tracker");
  closed.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  EXPECT_TRUE(receiver.lines.empty());
  EXPECT_TRUE(DebugHas("Kintra: Error: Transport error sending U-ASK-1 message to the relay 127.0.0.1. Status: <"));
  EXPECT_FALSE(DebugHas("Kintra: Error: Transport error sending U-ASK-1 message to the relay 127.0.0.1. Status: <0>"));
  EXPECT_TRUE(OnlyDebugFile());
}

TEST_F(KintraRelaySender, AnUninitialisedSenderOnlySaysSo) {
  KintraClientHTTPRequestSender unset;
  unset.initialize("127.0.0.1", 1, "f", "s");
  EXPECT_FALSE(unset.IsInitialized());
  unset.SendRequest(KintraMessagePayload::CreateDownloadFile(kKintraAsk, 7, "ab12", 100));
  EXPECT_EQ(DebugCount("Kintra: Error: KintraClientHTTPRequestSender not initialized."), 1);
  EXPECT_TRUE(transport->urls.empty());
}

class KintraRelayRequests : public KintraRelaySender {
 protected:
  void SetUp() override {
    KintraRelaySender::SetUp();
    configuration.Bind(&environment, &queue, transport.get(), &receiver);
    configuration.relayRequestSender.initialize("127.0.0.1", SharedRelay().Address().httpsPort,
                                                "file-request-tracker", "site-request-tracker");
    configuration.SetListenerActive(true);
    configuration.multicastDisabled = true;
    configuration.computerId = 7;
    configuration.priority = 100;
  }
  KintraCommunicationHandler handler{configuration};
};

TEST_F(KintraRelayRequests, ASiteVersionMakesASitePayloadAndMinusOneAFilePayload) {
  handler.SendKintraMessage("cd34", kKintraAsk, Eligibility, false, 0, ManyVersion{2});
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].path, "/site-request-tracker");
  KintraMessagePayload const site = Read(posts[0].body, true);
  EXPECT_EQ(site.payloadType, kKintraGatherSite);
  EXPECT_EQ(site.siteVersion, 0);
  EXPECT_EQ(site.deploymentId, 0u);
  EXPECT_EQ(posts[1].path, "/file-request-tracker");
  KintraMessagePayload const file = Read(posts[1].body, false);
  EXPECT_EQ(file.hash, "ab12");
  EXPECT_EQ(file.priority, 100u);
  EXPECT_EQ(file.computerId, 7u);
  EXPECT_EQ(DebugCount("Kintra: Sending message " + file.ToString() + "."), 1);
}

TEST_F(KintraRelayRequests, AnAnnouncementCarriesThisAgentAsItsOneClient) {
  handler.SendKintraMessage("ab12", kKintraAvailable, Available, false, -1, ManyVersion());
  handler.SendKintraMessage("cd34", kKintraAvailable, Available, true, 5, ManyVersion{1, 3});
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 2u);
  KintraMessagePayload const file = Read(posts[0].body, false);
  EXPECT_EQ(file.messageType, kKintraAvailable);
  ASSERT_EQ(file.clients.size(), 1u);
  EXPECT_EQ(file.clients[0].clientId, 7u);
  EXPECT_EQ(file.clients[0].priority, 100u);
  EXPECT_EQ(file.clients[0].address, "");
  KintraMessagePayload const site = Read(posts[1].body, true);
  ASSERT_EQ(site.clients.size(), 1u);
  EXPECT_EQ(site.priority, 0u);
  EXPECT_EQ(site.clients[0].priority, 0u);
  EXPECT_EQ(site.clients[0].siteVersion, 5);
  EXPECT_EQ(site.clients[0].siteManyVersion[1], 3u);
}

TEST_F(KintraRelayRequests, APassiveAgentSendsOnlyAsksWithPriorityZero) {
  configuration.passive = true;
  handler.SendKintraMessage("ab12", kKintraAvailable, Eligibility, false, -1, ManyVersion());
  handler.SendKintraMessage("ab12", kKintraNotAvailable, Eligibility, false, -1, ManyVersion());
  handler.SendKintraMessage("ab12", kKintraAsk, Downloading, false, -1, ManyVersion());
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 1u);
  KintraMessagePayload const ask = Read(posts[0].body, false);
  EXPECT_EQ(ask.messageType, kKintraAsk);
  EXPECT_EQ(ask.priority, 0u);
}

TEST_F(KintraRelayRequests, FileNotAvailableGoesOnlyToARelay) {
  handler.SendFileNotAvailableMessage("ab12");
  configuration.multicastDisabled = false;
  handler.SendFileNotAvailableMessage("ef56");
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 1u);
  KintraMessagePayload const gone = Read(posts[0].body, false);
  EXPECT_EQ(gone.messageType, kKintraNotAvailable);
  EXPECT_EQ(gone.hash, "ab12");
  EXPECT_FALSE(DebugHas("Kintra: Sending peer message"));
}

TEST_F(KintraRelayRequests, NothingGoesOutWithoutAListener) {
  configuration.SetListenerActive(false);
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  handler.SendFileNotAvailableMessage("ab12");
  EXPECT_TRUE(NewPosts().empty());
  handler.SendKintraHTTPRequest(KintraMessagePayload::CreateFileList(kKintraAvailable, 7, 100, {"ab12"}));
  ASSERT_EQ(NewPosts().size(), 1u);
  EXPECT_EQ(Read(NewPosts()[0].body, false).fileHashes, (std::vector<std::string>{"ab12"}));
}

}  // namespace kintra_relay_sender_test

namespace kintra_relay_cache_test {

using kintra_relay_sender_test::KintraRelayRequests;
using kintra_relay_sender_test::SharedRelay;

class KintraRelayCache : public KintraRelayRequests {
 protected:
  void SetUp() override {
    KintraRelayRequests::SetUp();
    configuration.enabled = true;
    configuration.cacheFolder = FileLocation(UTF8Ref(folder));
    cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  }
  KintraDownloadCache cache{configuration};
};

TEST_F(KintraRelayCache, AFailedPeerIsReportedToTheRelayWithItsId) {
  cache.AskPeersForTarget(cache.MakeRequest("ab12", 10, 1), 1);
  cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) {
    target.AddPeerAddress(31, "10.77.0.5", 4);
    target.AddPeerAddress(32, "10.77.0.6", 9);
  });
  std::size_t const before = NewPosts().size();
  cache.RemovePeerFromList("https://10.77.0.6:52311/ab12", "ab12");
  cache.RemovePeerFromList("https://10.77.0.9:52311/ab12", "ab12");
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), before + 1);
  KintraMessagePayload const record = kintra_relay_sender_test::Read(posts.back().body, false);
  EXPECT_EQ(record.messageType, kKintraNotAvailable);
  EXPECT_EQ(record.computerId, 32u);
  EXPECT_EQ(record.priority, 9u);
  EXPECT_EQ(record.hash, "ab12");
  EXPECT_EQ(posts.back().path, "/file-request-tracker");
}

TEST_F(KintraRelayCache, AnEmptyPeerCacheSendsNothing) {
  cache.SendCacheInfo();
  EXPECT_TRUE(NewPosts().empty());
  EXPECT_FALSE(DebugHas("Kintra: Sending message U-FAV-4 for cached files."));
}

TEST_F(KintraRelayCache, TheCachedHashesGoToTheRelay) {
  std::ofstream(folder + "/ab12") << "x";
  std::ofstream(folder + "/cd34") << "y";
  std::filesystem::create_directory(folder + "/ef56");
  std::filesystem::create_symlink(folder + "/ab12", folder + "/0a0b");
  cache.SendCacheInfo();
  std::vector<test_relay::TrackerPost> const posts = NewPosts();
  ASSERT_EQ(posts.size(), 1u);
  KintraMessagePayload const record = kintra_relay_sender_test::Read(posts[0].body, false);
  EXPECT_EQ(record.messageType, kKintraAvailable);
  EXPECT_EQ(record.fileHashes, (std::vector<std::string>{"ab12", "cd34"}));
  EXPECT_EQ(record.computerId, 7u);
  EXPECT_EQ(DebugCount("Kintra: Sending message U-FAV-4 for cached files."), 1);
  configuration.passive = true;
  cache.SendCacheInfo();
  EXPECT_EQ(kintra_relay_sender_test::Read(NewPosts().back().body, false).messageType, kKintraNotAvailable);
}

}  // namespace kintra_relay_cache_test
