// The directory exchange against the stand-in relay: what the request says about the directory
// held, what the reply's headers leave behind, and how each failure ends.

#include <gtest/gtest.h>

#include <regex>

#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/DirectoryHeaderHandler.h"
#include "Client/Sites/Gather/SiteRelevance.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace directory_exchange_test {

using gather_test::GatherFixture;
using gather_test::Relay;
using Code = TransportStatus::TransportStatusCode;

constexpr char kEmptySHA1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

class RecordingControl : public GatherControl {
 public:
  void SetStopRequest(std::uint32_t reason) override { reasons.push_back(reason); }
  std::vector<std::uint32_t> reasons;
};

class DirectoryExchangeFixture : public GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    Gather::SetServices({nullptr, nullptr, &m_control, nullptr});
    Relay().ClearFaults();
  }
  void TearDown() override {
    Relay().ClearFaults();
    GatherFixture::TearDown();
  }

  // A site published under a name of the test's own, with two versions.
  test_relay::PublishedSite const& Publish(std::string const& name,
                                           test_relay::SiteKind kind = test_relay::SiteKind::Enterprise,
                                           std::uint32_t operatorNumber = 0) {
    test_relay::SiteSpec spec;
    spec.name = name;
    spec.kind = kind;
    spec.operatorNumber = operatorNumber;
    spec.versions = {{1, {{"a.fxf", "alpha\r\n"}, {"b.txt", "beta"}}},
                     {2, {{"a.fxf", "alpha, again\r\n"}, {"c.bin", std::string("\0\1\2", 3)}}}};
    return Relay().AddSite(spec);
  }
  DirectoryRequest Request(test_relay::PublishedSite const& site) const {
    DirectoryRequest request;
    request.gatherURL = site.gatherURL;
    request.masthead = FileLocation(UTF8Ref(site.mastheadFile));
    return request;
  }
  // The last request the relay saw.
  static test_relay::RecordedRequest LastRequest() {
    std::vector<test_relay::RecordedRequest> const all = Relay().Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? test_relay::RecordedRequest() : all.back();
  }
  static bool Exists(FileLocation const& location) { return std::filesystem::exists(gather_test::PathOf(location)); }

  RecordingControl m_control;
  AuthenticationHandler m_auth;
};

TEST_F(DirectoryExchangeFixture, ANeverGatheredSiteAsksForEverythingAndGetsTheVerifiedList) {
  test_relay::PublishedSite const& published = Publish("Exchange First");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  DirectoryExchange exchange;
  Relay().ClearRequests();
  TransportStatus const status = gather.ExchangeDirectory(Request(published), m_auth, exchange);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());

  test_relay::RecordedRequest const sent = LastRequest();
  EXPECT_EQ(sent.Header("x_zelnor_directory"), "signed");
  EXPECT_EQ(sent.Header("pragma"), "no-cache");
  EXPECT_EQ(sent.Header("cache-control"), "no-cache");
  EXPECT_EQ(sent.Header("x_zelnor_client_site_version"), "0");
  EXPECT_FALSE(sent.HasHeader("x_zelnor_client_site_many_version"));
  EXPECT_FALSE(sent.HasHeader("x_zelnor_client_valid"));
  std::regex const query(published.gatherPath +
                         "\\?Time=[0-9]{2}[A-Z][a-z]{2}[0-9]{2}:[0-9]{2}:[0-9]{2}&rand=[0-9a-f]{8}&ManyVersionSha1=" +
                         kEmptySHA1);
  EXPECT_TRUE(std::regex_match(sent.target, query)) << sent.target;

  EXPECT_FALSE(exchange.currentRead);
  EXPECT_FALSE(exchange.clientValid);
  EXPECT_FALSE(exchange.unchanged);
  EXPECT_EQ(exchange.fresh.size(), published.entries.size());
  EXPECT_EQ(exchange.fresh.version, 2u);
  EXPECT_EQ(exchange.transformedURL, exchange.requestURL);
  EXPECT_TRUE(exchange.useHeaders);
  EXPECT_EQ(exchange.fileBase, Relay().HttpBase() + published.fileBase);
  EXPECT_EQ(gather.FileBase(), exchange.fileBase);
  EXPECT_EQ(exchange.fullSiteURL, Relay().HttpBase() + published.fullSitePath);
  EXPECT_EQ(exchange.fullSiteSize, published.fullSite.size());
  EXPECT_TRUE(site->HasServerDirectoryDate());
  EXPECT_LT((Instant::Now() - site->ServerDirectoryDate()).Microseconds(), 600'000'000);
  EXPECT_TRUE(Exists(StoragePath::SiteFileListNew(site->DataFolder())));
  EXPECT_EQ(site->SiteFlagsTag() & 3u, 3u);
}

TEST_F(DirectoryExchangeFixture, TheExchangeRunsOverTLSToo) {
  test_relay::PublishedSite const& published = Publish("Exchange Secure");
  Site* const site = MakeSite(published.name, published.gatherURL);
  ClientAuthenticationCredentials& credentials = m_auth.Credentials();
  credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
  X509_STORE_add_cert(credentials.trustedCertificates.Get(), Relay().PKI().Root().certificate.Get());
  credentials.authenticationRequired = true;
  credentials.useClientAuthentication = true;
  Gather gather(*site);
  DirectoryExchange exchange;
  DirectoryRequest request = Request(published);
  request.gatherURL = Relay().HttpsBase() + published.gatherPath;
  TransportStatus const status = gather.ExchangeDirectory(request, m_auth, exchange);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_TRUE(LastRequest().tls);
  EXPECT_EQ(exchange.fresh.size(), published.entries.size());
  EXPECT_EQ(exchange.fileBase, Relay().HttpsBase() + published.fileBase);
}

TEST_F(DirectoryExchangeFixture, AHeldCurrentDirectoryIsConfirmedWithoutANewOne) {
  test_relay::PublishedSite const& published = Publish("Exchange Again");
  Site* const site = MakeSite(published.name, published.gatherURL);
  WriteFileList(*site, published.list);
  site->SetVersionInfo(2, TextToManyVersion(ConstData(std::string_view("2"))));
  Gather gather(*site);
  DirectoryExchange exchange;
  TransportStatus const status = gather.ExchangeDirectory(Request(published), m_auth, exchange);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  test_relay::RecordedRequest const sent = LastRequest();
  EXPECT_EQ(sent.Header("x_zelnor_client_valid"), "true");
  EXPECT_EQ(sent.Header("x_zelnor_client_site_version"), "2");
  EXPECT_EQ(sent.Header("x_zelnor_client_site_many_version"), "2");
  EXPECT_EQ(sent.target.substr(sent.target.size() - 40), ManyVersionToSHA1(TextToManyVersion(ConstData(std::string_view("2")))));
  EXPECT_TRUE(exchange.clientValid);
  EXPECT_TRUE(exchange.unchanged);
  EXPECT_EQ(exchange.fresh.size(), published.entries.size());
  EXPECT_FALSE(Exists(StoragePath::SiteFileListNew(site->DataFolder())));
}

TEST_F(DirectoryExchangeFixture, AHeldDirectoryOfAnotherVersionIsNotClaimedValid) {
  test_relay::PublishedSite const& published = Publish("Exchange Stale");
  Site* const site = MakeSite(published.name, published.gatherURL);
  WriteFileList(*site, published.list);
  site->SetVersionInfo(1, TextToManyVersion(ConstData(std::string_view("1"))));
  Gather gather(*site);
  DirectoryExchange exchange;
  ASSERT_TRUE(gather.ExchangeDirectory(Request(published), m_auth, exchange).GetSuccess());
  EXPECT_TRUE(exchange.currentRead);
  EXPECT_FALSE(exchange.clientValid);
  EXPECT_FALSE(LastRequest().HasHeader("x_zelnor_client_valid"));
  EXPECT_FALSE(exchange.unchanged);
  EXPECT_EQ(exchange.fresh.size(), published.entries.size());
}

TEST_F(DirectoryExchangeFixture, AnEmptyReplyWithoutAValidClaimIsNoDirectory) {
  test_relay::SiteSpec spec;
  spec.name = "Exchange Empty";
  spec.versions = {{1, {{"empty.fxf", ""}}}};
  test_relay::PublishedSite const& published = Relay().AddSite(spec);
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  DirectoryExchange exchange;
  DirectoryRequest request = Request(published);
  // The empty file's address answers with a length of 0.
  request.gatherURL = Relay().HttpBase() + published.fileBase + published.entries[0].haurlName;
  TransportStatus const status = gather.ExchangeDirectory(request, m_auth, exchange);
  EXPECT_EQ(status.m_code, Code::ObjectNotComplete);
  EXPECT_EQ(AsStringView(status.TransportStatusHelperText()), request.gatherURL);
}

TEST_F(DirectoryExchangeFixture, TheQueryJoinsAnExistingQueryAndTheOldFormUsesOnlyQuestionMarks) {
  test_relay::PublishedSite const& published = Publish("Exchange Query");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  DirectoryExchange mirrored;
  DirectoryRequest request = Request(published);
  request.gatherURL = published.mirrorURL;
  ASSERT_TRUE(gather.ExchangeDirectory(request, m_auth, mirrored).GetSuccess());
  EXPECT_NE(mirrored.requestURL.find(published.gatherURL + "&Time="), std::string::npos) << mirrored.requestURL;

  DirectoryExchange old;
  request = Request(published);
  request.oldServer = true;
  gather.ExchangeDirectory(request, m_auth, old);
  std::string const target = LastRequest().target;
  EXPECT_NE(target.find("?Time="), std::string::npos) << target;
  EXPECT_NE(target.find("?rand="), std::string::npos) << target;
  EXPECT_NE(target.find(std::string("?ManyVersionSha1=") + kEmptySHA1), std::string::npos) << target;
  EXPECT_EQ(target.find('&'), std::string::npos) << target;
}

TEST_F(DirectoryExchangeFixture, EachRefusalEndsWithItsOwnStatus) {
  test_relay::PublishedSite const& published = Publish("Exchange Refused");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  X509RevocationStore::The().Clear();
  AutoX509_CRL const revocations = Relay().PKI().RevocationList(
      test_relay::SiteKind::Enterprise,
      {ASN1_INTEGER_get(X509_get0_serialNumber(published.revokedOwner.certificate.Get()))});
  AutoX509Stack const issuer =
      zln_test::StackOf({Relay().PKI().Registrar(test_relay::SiteKind::Enterprise).certificate.Get()});
  X509RevocationStore::The().Add(revocations.Get(), issuer.Get());
  struct Case {
    test_relay::FaultKind fault;
    Code code;
    std::string text;
  };
  Case const cases[] = {
      {test_relay::FaultKind::MalformedDate, Code::ObjectNotFound, "Missing or incorrectly formatted server date."},
      {test_relay::FaultKind::ForeignSignature, Code::AuthenticityNotVerified, ""},
      {test_relay::FaultKind::RevokedSignature, Code::SignerRevoked, ""},
      {test_relay::FaultKind::NotFound, Code::GeneralTransportFailure, ""},
  };
  for (Case const& c : cases) {
    Relay().SetFault(published.gatherPath, {c.fault});
    DirectoryExchange exchange;
    TransportStatus const status = gather.ExchangeDirectory(Request(published), m_auth, exchange);
    EXPECT_EQ(status.m_code, c.code) << AsStringView(status.GetText().Ref());
    if (!c.text.empty()) { EXPECT_EQ(AsStringView(status.TransportStatusHelperText()), c.text); }
  }
  X509RevocationStore::The().Clear();
  EXPECT_TRUE(m_control.reasons.empty());
}

TEST_F(DirectoryExchangeFixture, ANeverGatheredOperatorSiteTheRelayLacksIsAwaited) {
  test_relay::PublishedSite const& published = Publish("Exchange Awaited", test_relay::SiteKind::Action, 0);
  struct Case {
    char const* name;
    SiteType type;
    std::uint32_t version;
    bool fromPeer;
    bool awaited;
  };
  Case const cases[] = {{"op-new", SiteType(true, 12, "op", "", false), 0, false, true},
                        {"box-new", SiteType(std::string_view(cSiteIsMailboxSite)), 0, false, true},
                        {"custom-new", SiteType(true, 0, "", "tag", false), 0, false, true},
                        {"op-old", SiteType(true, 12, "op", "", false), 3, false, false},
                        {"op-peer", SiteType(true, 12, "op", "", false), 0, true, false},
                        {"content-new", SiteType(), 0, false, false}};
  Relay().SetFault(published.gatherPath, {test_relay::FaultKind::NotFound});
  for (Case const& c : cases) {
    Site* const site = MakeSite(c.name, published.gatherURL + "/" + c.name, c.type);
    if (c.version != 0) site->SetVersionInfo(c.version, ManyVersion());
    Gather gather(*site);
    DirectoryExchange exchange;
    DirectoryRequest request = Request(published);
    request.fromPeer = c.fromPeer;
    TransportStatus const status = gather.ExchangeDirectory(request, m_auth, exchange);
    EXPECT_EQ(status.GetSuccess(), c.awaited) << c.name;
    EXPECT_EQ(exchange.notYetAvailable, c.awaited) << c.name;
    if (c.awaited) { EXPECT_EQ(AsStringView(status.TransportStatusHelperText()), exchange.requestURL) << c.name; }
    EXPECT_EQ(ClientLogged("Site '" + std::string(c.name) +
                           "' is not yet available on selected relay.  Awaiting notification of availability."),
              c.awaited ? 1 : 0)
        << c.name;
  }
}

// The engine reports a hung connection only after minutes; a double reports it at once.
class HungTransport : public GatherTransport {
 public:
  TransportStatus GetURLDirectory(URL const&, FileLocation const&, HeaderHandler&, AuthenticationHandler&) override {
    return TransportStatus(Code::SocketHung);
  }
  TransportStatus GetURL(URL const&, FileLocation const&, unsigned long long&, HeaderHandler&,
                         AuthenticationHandler&) override {
    return TransportStatus(Code::SocketHung);
  }
};

TEST_F(DirectoryExchangeFixture, AHungConnectionAsksTheAgentToStop) {
  test_relay::PublishedSite const& published = Publish("Exchange Hung");
  Site* const site = MakeSite(published.name, published.gatherURL);
  HungTransport hung;
  Gather::SetServices({nullptr, nullptr, &m_control, nullptr, &hung});
  Gather gather(*site);
  DirectoryExchange exchange;
  TransportStatus const status = gather.ExchangeDirectory(Request(published), m_auth, exchange);
  EXPECT_EQ(status.m_code, Code::SocketHung) << AsStringView(status.GetText().Ref());
  EXPECT_EQ(m_control.reasons, std::vector<std::uint32_t>{kStopReasonFatalCommunicationError});
  // Other failures ask for nothing.
  Gather::SetServices({nullptr, nullptr, &m_control, nullptr, nullptr});
  Relay().SetFault(published.gatherPath, {test_relay::FaultKind::NotFound});
  EXPECT_FALSE(gather.ExchangeDirectory(Request(published), m_auth, exchange).GetSuccess());
  EXPECT_EQ(m_control.reasons.size(), 1u);
}

// A reply whose length the transport could not read but that carries a directory.
class LengthlessTransport : public GatherTransport {
 public:
  explicit LengthlessTransport(std::string body) : m_body(std::move(body)) {}
  TransportStatus GetURLDirectory(URL const&, FileLocation const& destination, HeaderHandler& handler,
                                  AuthenticationHandler&) override {
    gather_test::WriteAll(gather_test::PathOf(destination), m_body);
    handler.lengthUnknown = true;
    handler.contentLength = 0;
    return TransportStatus::Success();
  }
  TransportStatus GetURL(URL const&, FileLocation const&, unsigned long long&, HeaderHandler&,
                         AuthenticationHandler&) override {
    return TransportStatus(Code::ObjectNotFound);
  }

 private:
  std::string m_body;
};

TEST_F(DirectoryExchangeFixture, OnlyAnEmptyReplyConfirmsTheHeldDirectory) {
  test_relay::PublishedSite const& published = Publish("Exchange Lengthless");
  Site* const site = MakeSite(published.name, published.gatherURL);
  WriteFileList(*site, published.list);
  site->SetVersionInfo(2, TextToManyVersion(ConstData(std::string_view("2"))));
  Gather gather(*site);
  struct Case {
    std::string body;
    bool unchanged;
  };
  Case const cases[] = {{published.list, false}, {"", true}};
  for (Case const& c : cases) {
    LengthlessTransport transport(c.body);
    Gather::SetServices({nullptr, nullptr, &m_control, nullptr, &transport});
    DirectoryExchange exchange;
    ASSERT_TRUE(gather.ExchangeDirectory(Request(published), m_auth, exchange).GetSuccess());
    EXPECT_TRUE(exchange.clientValid);
    EXPECT_EQ(exchange.unchanged, c.unchanged);
    EXPECT_EQ(Exists(StoragePath::SiteFileListNew(site->DataFolder())), !c.unchanged);
    EXPECT_EQ(exchange.fresh.size(), published.entries.size());
  }
}

TEST(DirectoryHeaders, TheRequestSaysWhatIsHeldInOrder) {
  struct Case {
    std::uint32_t version;
    bool valid;
    std::string many;
    std::string lines;
  };
  Case const cases[] = {
      {0, false, "", "x_zelnor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                     "x_zelnor_client_site_version: 0\r\n"},
      {4'294'967'295u, false, "", "x_zelnor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"},
      {7, true, "7,0,3", "x_zelnor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                         "x_zelnor_client_site_version: 7\r\nx_zelnor_client_site_many_version: 7,0,3\r\n"
                         "x_zelnor_client_valid: true\r\n"},
  };
  for (Case const& c : cases) {
    DirectoryHeaderHandler handler(c.version, c.valid, nullptr, UTF8Ref("Zelnor ZLNClient"), c.many);
    CopiedUString<UTF8> request;
    handler.ProcessRequestHeader(request);
    std::string const text(AsStringView(request.Ref()));
    ASSERT_GE(text.size(), c.lines.size());
    EXPECT_EQ(text.substr(text.size() - c.lines.size()), c.lines) << text;
    EXPECT_NE(text.find("Zelnor ZLNClient"), std::string::npos) << text;
  }
}

TEST(DirectoryHeaders, RepliesAreReadAtLineStartsOnly) {
  DirectoryHeaderHandler handler(0, false, nullptr, UTF8Ref("Zelnor ZLNClient"), "");
  handler.fileBase = "kept";
  std::string const block =
      "http/1.1 200 ok\r\n"
      "x-other: x-zlngather-diffsite-url: /not/this\r\n"
      "x-zlngather-fullsite-url: \t/full/site?q=1\r\n"
      "x-zlngather-fullsite-size: 12ab\r\n"
      "x-zlngather-diffsite-url:/diff\r\n"
      "x-zelnor-directory-server-date: mon, 14 dec 2026 10:00:00 +0000";
  handler.ProcessResponseHeader(UTF8Ref(block));
  EXPECT_EQ(handler.fullSiteURL, "/full/site?q=1");
  EXPECT_EQ(handler.fullSiteSize, 12u);
  EXPECT_EQ(handler.diffURL, "/diff");
  EXPECT_EQ(handler.directoryDate, "mon, 14 dec 2026 10:00:00 +0000");
  EXPECT_EQ(handler.fileBase, "kept");

  DirectoryHeaderHandler huge(0, false, nullptr, UTF8Ref("Zelnor ZLNClient"), "");
  huge.ProcessResponseHeader(UTF8Ref("x-zlngather-fullsite-size: 99999999999999999999999\r\n"
                                     "x-zln-http-local-addr: " + std::string(20000, 'a')));
  EXPECT_EQ(huge.fullSiteSize, ~std::uint64_t(0));
  for (auto const& [value, size] : {std::pair<char const*, std::uint64_t>{"1024", 1024}, {"0", 0}, {"909x", 909},
                                    {"x9", 0}, {"18446744073709551615", ~std::uint64_t(0)}}) {
    DirectoryHeaderHandler sized(0, false, nullptr, UTF8Ref("Zelnor ZLNClient"), "");
    sized.fullSiteSize = 5;
    sized.ProcessResponseHeader(UTF8Ref(std::string("x-zlngather-fullsite-size: ") + value));
    EXPECT_EQ(sized.fullSiteSize, size) << value;
  }
  EXPECT_EQ(huge.fileBase.size(), DirectoryHeaderHandler::kMaxValueLength);
}

TEST(DirectoryHeaders, HeaderPathsAreRebuiltOnTheRequestsHost) {
  std::string const request = "http://127.0.0.1:5200/sites/x?Time=1&rand=2";
  EXPECT_EQ(DirectoryHeaderHandler::MergeHostWithPath(request, "https://other:9/p/f?q"), "http://127.0.0.1:5200/p/f");
  EXPECT_EQ(DirectoryHeaderHandler::MergeHostWithPath(request, "/files/x/"), "http://127.0.0.1:5200/files/x/");
  EXPECT_EQ(DirectoryHeaderHandler::MergeHostWithPath(request, ""), "");
}

}  // namespace directory_exchange_test
