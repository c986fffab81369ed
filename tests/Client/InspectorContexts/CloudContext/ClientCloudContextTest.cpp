// The cloud metadata fetch against a scripted loopback server standing in for the providers'
// metadata services: which requests go out with which headers, the fallbacks between providers
// and between Amazon's two request forms, the bounds, and the temporary file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/Ports/CloudControlPort.h"
#include "Client/InspectorContexts/CloudContext/ClientCloudContext.h"
#include "Client/InspectorContexts/CloudContext/CloudHeaderHandler.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "tests/Shared/Portable/Network/HTTP/Engine/ScriptedHttpServer.h"
#include "tests/TestRoot.h"

namespace client_cloud_context_test {

namespace fs = std::filesystem;
using zln_test::ScriptedHttpServer;
using zln_test::ScriptedReply;

class FakeControl : public CloudControlPort {
 public:
  bool GetCloudDataRefresh() const override { return refresh; }
  void ClearCloudDataRefresh() override {
    refresh = false;
    ++cleared;
  }
  bool StopRequested() const override { return stop; }

  bool refresh = true;
  // Set by the test's thread while a request runs on another.
  std::atomic<bool> stop = false;
  int cleared = 0;
};

ScriptedReply Reply(int status, std::string const& body = std::string()) {
  std::string const reason = status == 200   ? "OK"
                             : status == 201 ? "Created"
                             : status == 403 ? "Forbidden"
                                             : "Not Found";
  return ScriptedReply{{"HTTP/1.0 " + std::to_string(status) + " " + reason +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}};
}

std::string const kAwsDocument = R"({"instanceId":"i-0abc","region":"eu-west-1"})";
std::string const kAzureDocument = R"({"compute":{"vmId":"7c2f"}})";
std::string const kGoogleDocument = R"({"id":42,"zone":"projects/1/zones/europe-west4-a"})";

// The request line and the header lines of a recorded request.
std::string Head(zln_test::ReceivedRequest const& request) {
  return request.text.substr(0, request.text.find("\r\n\r\n") + 2);
}
std::string RequestLine(zln_test::ReceivedRequest const& request) {
  return request.text.substr(0, request.text.find("\r\n"));
}
bool HasLine(zln_test::ReceivedRequest const& request, std::string const& line) {
  return Head(request).find("\r\n" + line + "\r\n") != std::string::npos;
}

class ClientCloudContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-cloud-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_folder = folder;
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref((m_folder / "debug.log").string())));
  }
  void TearDown() override {
    EMsg::Configure(0, 0, FileLocation());
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  ClientCloudContext Context(ScriptedHttpServer const& server, std::uint32_t imdsConfig) {
    std::string const base = "http://127.0.0.1:" + std::to_string(server.Port());
    CloudMetadataSettings settings;
    settings.awsTokenURL = base + "/latest/api/token";
    settings.awsDocumentURL = base + "/latest/dynamic/instance-identity/document";
    settings.azureURL = base + "/metadata/instance?api-version=2023-07-01";
    settings.googleURL = base + "/computeMetadata/v1/instance/?recursive=true";
    settings.imdsConfig = imdsConfig;
    return ClientCloudContext(control, FileLocation(UTF8Ref(m_folder.string())), settings);
  }
  std::string DebugLog() const {
    std::ifstream in(m_folder / "debug.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Nothing is left in the folder but the debug log.
  void ExpectNoTemporaryFile() const {
    for (auto const& entry : fs::directory_iterator(m_folder))
      EXPECT_EQ(entry.path().filename(), "debug.log") << entry.path();
  }

  FakeControl control;
  fs::path m_folder;
};

TEST_F(ClientCloudContextTest, AMachineOnPremisesAsksNobody) {
  ScriptedHttpServer server({});
  for (CloudProviderName const candidate : {CloudProviders::kOnPremises, CloudProviders::kVMware,
                                            CloudProviders::kVirtualBox, CloudProviders::kNutanix}) {
    control.refresh = true;
    CloudInspectorData const data = Context(server, 0).GetCloudInspectorData(candidate);
    EXPECT_EQ(data.provider, candidate);
    EXPECT_EQ(data.document, "{}");
    EXPECT_FALSE(control.refresh);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ClientCloudContextTest, AnUnidentifiedMachineFindsAzureAfterAmazonFails) {
  ScriptedHttpServer server({Reply(404), Reply(404), Reply(200, kAzureDocument)});
  CloudInspectorData const data = Context(server, 0).GetCloudInspectorData(CloudProviders::kNotIdentified);
  EXPECT_EQ(data.provider, CloudProviders::kAzure);
  EXPECT_EQ(data.document, kAzureDocument);
  std::vector<zln_test::ReceivedRequest> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RequestLine(requests[0]).substr(0, 22), "PUT /latest/api/token ");
  EXPECT_TRUE(HasLine(requests[0], "X-aws-ec2-metadata-token-ttl-seconds: 3"));
  EXPECT_EQ(RequestLine(requests[1]).substr(0, 47), "GET /latest/dynamic/instance-identity/document ");
  EXPECT_EQ(Head(requests[1]).find("X-aws-ec2-metadata-token"), std::string::npos);
  EXPECT_EQ(RequestLine(requests[2]).substr(0, 48), "GET /metadata/instance?api-version=2023-07-01 HT");
  EXPECT_TRUE(HasLine(requests[2], "Metadata:true"));
  EXPECT_EQ(control.cleared, 1);
  ExpectNoTemporaryFile();
}

TEST_F(ClientCloudContextTest, ARefusedTokenFallsBackToTheTokenlessRequest) {
  ScriptedHttpServer server({Reply(403), Reply(200, kAwsDocument)});
  CloudInspectorData const data = Context(server, 0).GetCloudInspectorData(CloudProviders::kAmazon);
  EXPECT_EQ(data.provider, CloudProviders::kAmazon);
  EXPECT_EQ(data.document, kAwsDocument);
  std::vector<zln_test::ReceivedRequest> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Head(requests[1]).find("X-aws-ec2-metadata-token"), std::string::npos);
  std::string const log = DebugLog();
  EXPECT_NE(log.find("Using IMDSv2"), std::string::npos) << log;
  EXPECT_NE(log.find("Falling back to IMDSv1"), std::string::npos) << log;
}

TEST_F(ClientCloudContextTest, TokenOnlyWithoutATokenSendsNoTokenlessRequest) {
  // Amazon's token is refused; Azure and Google answer nothing.
  ScriptedHttpServer server({Reply(403), Reply(404), Reply(404)});
  CloudInspectorData const data = Context(server, 2).GetCloudInspectorData(CloudProviders::kAmazon);
  EXPECT_EQ(data.provider, CloudProviders::kUnrecognized);
  EXPECT_EQ(data.document, "{}");
  std::vector<zln_test::ReceivedRequest> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RequestLine(requests[0]).substr(0, 4), "PUT ");
  EXPECT_EQ(RequestLine(requests[1]).substr(0, 23), "GET /metadata/instance?");
  EXPECT_EQ(RequestLine(requests[2]).substr(0, 28), "GET /computeMetadata/v1/inst");
  EXPECT_TRUE(HasLine(requests[2], "Metadata-Flavor: Google"));
  std::string const log = DebugLog();
  EXPECT_NE(log.find("Unable to get IMDSv2 token; fallback to IMDSv1 is disabled."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Falling back to IMDSv1"), std::string::npos) << log;
  EXPECT_FALSE(control.refresh);
}

TEST_F(ClientCloudContextTest, ACreatedTokenCountsAndGoesWithTheDocumentRequest) {
  ScriptedHttpServer server({Reply(201, "AQAEAL-token_value=="), Reply(200, kAwsDocument)});
  CloudInspectorData const data = Context(server, 2).GetCloudInspectorData(CloudProviders::kAmazon);
  EXPECT_EQ(data.provider, CloudProviders::kAmazon);
  EXPECT_EQ(data.document, kAwsDocument);
  std::vector<zln_test::ReceivedRequest> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(HasLine(requests[1], "X-aws-ec2-metadata-token: AQAEAL-token_value=="));
  EXPECT_EQ(Head(requests[1]).find("ttl-seconds"), std::string::npos);
  EXPECT_EQ(DebugLog().find("AQAEAL"), std::string::npos);
  ExpectNoTemporaryFile();
}

TEST_F(ClientCloudContextTest, AFailedTokenedRequestFallsBackOnlyWhenAllowed) {
  {
    ScriptedHttpServer server({Reply(200, "tok"), Reply(404), Reply(200, kAwsDocument)});
    CloudInspectorData const data = Context(server, 0).GetCloudInspectorData(CloudProviders::kAmazon);
    EXPECT_EQ(data.provider, CloudProviders::kAmazon);
    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(Head(server.Requests()[2]).find("X-aws-ec2-metadata-token"), std::string::npos);
  }
  {
    ScriptedHttpServer server({Reply(200, "tok"), Reply(404), Reply(404), Reply(200, kGoogleDocument)});
    CloudInspectorData const data = Context(server, 2).GetCloudInspectorData(CloudProviders::kAmazon);
    EXPECT_EQ(data.provider, CloudProviders::kGoogle);
    EXPECT_EQ(data.document, kGoogleDocument);
    std::vector<zln_test::ReceivedRequest> const requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(HasLine(requests[1], "X-aws-ec2-metadata-token: tok"));
    EXPECT_EQ(RequestLine(requests[2]).substr(0, 23), "GET /metadata/instance?");
  }
  EXPECT_NE(DebugLog().find("Failed IMDSv2 request; fallback to IMDSv1 is disabled."), std::string::npos);
}

TEST_F(ClientCloudContextTest, TokenlessConfigurationAsksOnce) {
  ScriptedHttpServer server({Reply(200, kAwsDocument)});
  EXPECT_EQ(Context(server, 1).GetCloudInspectorData(CloudProviders::kAmazon).document, kAwsDocument);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]).substr(0, 4), "GET ");
  EXPECT_NE(DebugLog().find("Using IMDSv1"), std::string::npos);
}

TEST_F(ClientCloudContextTest, ATokenThatWouldAddHeaderLinesIsNoToken) {
  ScriptedHttpServer server({Reply(200, "tok\r\nX-Injected: 1"), Reply(200, kAwsDocument)});
  EXPECT_EQ(Context(server, 0).GetCloudInspectorData(CloudProviders::kAmazon).provider,
            CloudProviders::kAmazon);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(Head(server.Requests()[1]).find("X-Injected"), std::string::npos);
  EXPECT_EQ(Head(server.Requests()[1]).find("X-aws-ec2-metadata-token"), std::string::npos);
}

TEST_F(ClientCloudContextTest, AnOversizedDocumentIsAFailure) {
  std::string const huge(ClientCloudContext::kDocumentLimit + 1, 'x');
  ScriptedHttpServer server({Reply(200, huge), Reply(404), Reply(404)});
  CloudInspectorData const data = Context(server, 1).GetCloudInspectorData(CloudProviders::kAmazon);
  EXPECT_EQ(data.provider, CloudProviders::kUnrecognized);
  EXPECT_EQ(data.document, "{}");
  ExpectNoTemporaryFile();
}

TEST_F(ClientCloudContextTest, APlantedFileAtTheTemporaryNameIsReplaced) {
  fs::create_symlink(m_folder / "elsewhere", m_folder / "request.cloud");
  ScriptedHttpServer server({Reply(200, kAwsDocument)});
  EXPECT_EQ(Context(server, 1).GetCloudInspectorData(CloudProviders::kAmazon).document, kAwsDocument);
  EXPECT_FALSE(fs::exists(m_folder / "elsewhere"));
  ExpectNoTemporaryFile();
}

TEST_F(ClientCloudContextTest, AStopRequestEndsAStalledRequest) {
  ScriptedReply stalled{{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial"},
                        ScriptedReply::After::Stall};
  ScriptedHttpServer server({stalled, stalled, stalled});
  control.stop = true;
  auto const started = std::chrono::steady_clock::now();
  CloudInspectorData const data = Context(server, 1).GetCloudInspectorData(CloudProviders::kAmazon);
  EXPECT_EQ(data.provider, CloudProviders::kUnrecognized);
  EXPECT_EQ(data.document, "{}");
  // Well inside any time-out of the HTTP client: the stop, not a time-out, ended the requests.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ExpectNoTemporaryFile();
}

TEST_F(ClientCloudContextTest, TheReplyFileIsTheAgentsAloneWhileTheRequestRuns) {
  ScriptedReply stalled{{"HTTP/1.0 201 Created\r\nContent-Length: 100\r\n\r\nAQAE"},
                        ScriptedReply::After::Stall};
  ScriptedHttpServer server({stalled, stalled, stalled, stalled});
  ::umask(022);
  // The request runs off the main thread, where the debug log must stay silent.
  EMsg::Configure(0, 0, FileLocation());
  ClientCloudContext const context = Context(server, 2);
  std::future<CloudInspectorData> const answer =
      std::async(std::launch::async, [&] { return context.GetCloudInspectorData(CloudProviders::kAmazon); });
  fs::path const file = m_folder / "request.cloud";
  struct stat info {};
  bool seen = false;
  for (int tries = 0; tries < 1000 && !seen; ++tries) {
    seen = ::stat(file.c_str(), &info) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  control.stop = true;
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_TRUE(seen);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ExpectNoTemporaryFile();
}

TEST(CloudHeaderHandler, EachProviderAddsItsLines) {
  struct Case {
    CloudProviderName provider;
    char const* line;
  } const cases[] = {{CloudProviders::kAzure, "Metadata:true\r\n"},
                     {CloudProviders::kGoogle, "Metadata-Flavor: Google\r\n"},
                     {CloudProviders::kAmazon, nullptr}};
  for (Case const& c : cases) {
    CloudHeaderHandler handler(c.provider, nullptr);
    CopiedUString<UTF8> request;
    handler.ProcessRequestHeader(request);
    std::string const text(AsStringView(request.Ref()));
    if (c.line != nullptr) {
      EXPECT_EQ(text.substr(text.size() - std::string(c.line).size()), c.line);
    } else {
      EXPECT_EQ(text.find("Metadata"), std::string::npos);
    }
  }
  AWSHeaderHandler both(3, "T0K", nullptr);
  CopiedUString<UTF8> request;
  both.ProcessRequestHeader(request);
  std::string const text(AsStringView(request.Ref()));
  EXPECT_NE(text.find("X-aws-ec2-metadata-token-ttl-seconds: 3\r\nX-aws-ec2-metadata-token: T0K\r\n"),
            std::string::npos);
}

TEST(MetadataToken, OnlyPrintableTextWithinTheLimit) {
  EXPECT_TRUE(IsUsableMetadataToken("AQAE-x_y==", 16));
  EXPECT_FALSE(IsUsableMetadataToken("", 16));
  EXPECT_FALSE(IsUsableMetadataToken(std::string(17, 'a'), 16));
  EXPECT_TRUE(IsUsableMetadataToken(std::string(16, 'a'), 16));
  for (std::string const bad :
       std::vector<std::string>{"a b", "a\r\nb", "a\nb", std::string("a\0b", 3), "a\x7f", "\xc3\xa9"})
    EXPECT_FALSE(IsUsableMetadataToken(bad, 16)) << bad;
}

}  // namespace client_cloud_context_test
