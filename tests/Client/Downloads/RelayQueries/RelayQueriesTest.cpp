#include "Client/Downloads/RelayQueries/RelayQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/RelayQueries/Formats/DownloadMirrorUtils.h"
#include "Client/Downloads/RelayQueries/RelayQueryControl.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Network/Address/IPAddressText.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"
#include "tests/TestRoot.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/RelayQueryRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace relay_queries_test {
namespace {

using Status = DownloadManager::Status;

test_relay::TestRelay& Relay() {
  static test_relay::TestRelay* const relay = new test_relay::TestRelay();
  return *relay;
}

std::string RelayAddress() { return "127.0.0.1:" + std::to_string(Relay().Address().httpPort); }
std::string Mirror() { return Relay().HttpBase() + "/mirror"; }
std::string GatherUrl() { return Relay().HttpBase() + "/cgi-bin/znenterprise/ZLNGatherMirror.exe?url=http://SiteAZ/az"; }

IPAddressUnified Address(char const* text) {
  return TextToIPAddress(ConstData(reinterpret_cast<unsigned char const*>(text),
                                   reinterpret_cast<unsigned char const*>(text) + std::char_traits<char>::length(text)));
}

class FakeControl final : public RelayQueryControl {
 public:
  bool IsUnregistered() const override { return unregistered; }
  IPAddressUnified ConnectedAddress() const override { return address; }
  ClientAuthenticationCredentials ClientCredentials() const override { return ClientAuthenticationCredentials(); }
  bool StopRequested() const override { return stop; }
  void StopForFatalCommunicationError() override { ++fatalStops; }

  bool unregistered = false;
  IPAddressUnified address = Address("192.0.2.9");
  bool stop = false;
  int fatalStops = 0;
};

// The storage folder is fixed at its first use in the program.
std::string const& StorageFolder() {
  // One folder for the whole program, removed when it ends.
  static zln_test::TestRoot const root("relay-queries");
  static std::string const folder = [] {
    std::string const& path = root.Path();
    if (path.empty()) throw std::runtime_error("no temporary folder");
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(path)));
    std::filesystem::create_directories(std::string(AsStringView(StoragePath::GetDataLocation().Path())));
    return path;
  }();
  return folder;
}

class RelayQueriesTest : public zln_test::LocalServicesFolder<> {
 protected:
  void SetUp() override {
    LocalServicesFolder::SetUp();
    StorageFolder();
    EMsg::Configure(1000, 1 << 22, FileLocation(UTF8Ref(LogFile())));
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    std::filesystem::create_directories(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    m_routes = std::make_unique<test_relay::RelayQueryRoutes>(Relay());
    m_routes->Configure([](test_relay::RelayQuerySettings& settings) { settings.gatherUrl = GatherUrl(); });
    MakeQueries(Mirror());
  }
  void TearDown() override {
    m_queries.reset();
    m_routes.reset();
    Log::SetEnvironment(nullptr);
    m_log.reset();
    LocalServicesFolder::TearDown();
  }

  void MakeQueries(std::string const& mirror) {
    RelayQueryUrls urls;
    urls.downloadMirror = [mirror] { return mirror; };
    urls.downloadRequest = [mirror] { return mirror.empty() ? std::string() : Relay().HttpBase() + "/DownloadRequest"; };
    urls.dynamicDownloadMirror = [] { return Relay().HttpBase() + "/dynamic"; };
    m_queries = std::make_unique<RelayQueries>(m_control, std::move(urls));
  }

  bool Logged(std::string const& text) const {
    return std::any_of(m_log->debug.begin(), m_log->debug.end(),
                       [&](std::string const& line) { return line.find(text) != std::string::npos; });
  }
  std::string AllLogged() const {
    std::string all;
    for (std::string const& line : m_log->debug) all += line + "\n";
    return all;
  }
  // The temporary reply files of the exchanges left in the data folder.
  int LeftOverFiles() const {
    int count = 0;
    for (auto const& entry :
         std::filesystem::directory_iterator(std::string(AsStringView(StoragePath::GetDataLocation().Path())))) {
      std::string const name = entry.path().filename().string();
      if (name.rfind("__itc", 0) == 0 || name.rfind("__ida", 0) == 0) ++count;
    }
    return count;
  }

  FakeControl m_control;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  std::unique_ptr<test_relay::RelayQueryRoutes> m_routes;
  std::unique_ptr<RelayQueries> m_queries;
};

// ---- whole-action availability --------------------------------------------------------------

TEST_F(RelayQueriesTest, AOneByteAnswerMeansTheDownloadsAreThere) {
  m_routes->MarkAvailable(42, true);
  Status status = Status::JobOpen;
  EXPECT_TRUE(m_queries->DownloadsAvailable(42, Mirror(), status));
  EXPECT_EQ(status, Status::JobOpen);
  EXPECT_TRUE(Logged("DownloadsAvailable: checking for '" + Mirror() + "/42/0'"));
  EXPECT_TRUE(Logged("DownloadsAvailable: true (action id 42)"));
  EXPECT_EQ(DebugLogged("DownloadAvailable(true)"), 1);
  EXPECT_EQ(m_routes->AvailabilityChecks(42).size(), 1u);
  EXPECT_EQ(LeftOverFiles(), 0);
}

TEST_F(RelayQueriesTest, ATwoByteAnswerMeansTheyAreNotAndLeavesTheStatus) {
  m_routes->MarkAvailable(43, false);
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->DownloadsAvailable(43, Mirror(), status));
  EXPECT_EQ(status, Status::JobOpen);
  EXPECT_TRUE(Logged("DownloadsAvailable: false (action id 43)"));
  EXPECT_FALSE(Logged("no space"));
  EXPECT_EQ(DebugLogged("DownloadAvailable(false)"), 1);
  EXPECT_EQ(LeftOverFiles(), 0);
}

TEST_F(RelayQueriesTest, A507AnswerMeansTheRelayHasNoRoom) {
  m_routes->MarkNoSpace(44);
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->DownloadsAvailable(44, Mirror(), status));
  EXPECT_EQ(status, Status::ActiveDownloadsNoSpace);
  EXPECT_TRUE(Logged("DownloadsAvailable: false (action id 44); no space in the relay active downloads folder"));
}

TEST_F(RelayQueriesTest, AMissingFileOrNoMirrorIsNotAvailable) {
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->DownloadsAvailable(45, Mirror(), status));
  EXPECT_EQ(status, Status::JobOpen);
  EXPECT_FALSE(m_queries->DownloadsAvailable(46, "", status));
  EXPECT_TRUE(m_routes->AvailabilityChecks(46).empty());
}

// ---- the source decision -------------------------------------------------------------------

struct DecisionCase {
  char const* name;
  bool allDirect;
  bool recovery;
  bool directOnFail;
  std::uint32_t directRetries;
  bool mirror;
  bool available;
  bool unregistered;
  // Expected.
  bool answer;
  bool mirrorSet;
  bool recoverySet;
  bool downloadDirect;
  std::uint32_t retriesAfter;
  bool asked;
};
void PrintTo(DecisionCase const& c, std::ostream* out) { *out << c.name; }

class SourceDecision : public RelayQueriesTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(SourceDecision, TurnsTheAnswerIntoSources) {
  DecisionCase const& c = GetParam();
  // Each case its own action, since the relay keeps its files for the program.
  static std::uint64_t next = 300;
  std::uint64_t const action = ++next;
  m_routes->MarkAvailable(action, c.available);
  if (!c.mirror) MakeQueries("");
  Store("_ZLNClient_Download_DirectRecovery", c.recovery ? "1" : "0");
  Store("_ZLNClient_Download_DirectOnFail", c.directOnFail ? "1" : "0");
  m_control.unregistered = c.unregistered;
  DownloadConfiguration configuration;
  configuration.downloadDirect = c.allDirect;
  configuration.directRetries = c.directRetries;
  configuration.SetMirrorUrl("http://old/mirror", 1);
  std::vector<RelevantDownloadItem> const items{{"http://origin.example/a.pkg", "", "", 1, "a.pkg", true, 0}};
  Status status = Status::JobOpen;
  EXPECT_EQ(m_queries->DownloadsAvailable(action, configuration, items, status), c.answer);
  if (c.mirrorSet) {
    EXPECT_EQ(configuration.mirrorUrl, Mirror());
    EXPECT_EQ(configuration.mirrorActionId, action);
  } else if (c.allDirect || c.downloadDirect) {
    EXPECT_EQ(configuration.mirrorUrl, "");
    EXPECT_EQ(configuration.mirrorActionId, 0u);
  }
  if (c.recoverySet) {
    EXPECT_EQ(configuration.recoveryUrl, Mirror());
    EXPECT_EQ(configuration.recoveryActionId, action);
  } else {
    EXPECT_EQ(configuration.recoveryUrl, "");
  }
  EXPECT_EQ(configuration.downloadDirect, c.downloadDirect);
  EXPECT_EQ(configuration.directRetries, c.retriesAfter);
  EXPECT_EQ(m_routes->AvailabilityChecks(action).size(), c.asked ? 1u : 0u);
  EXPECT_EQ(DebugLogged("client is unregistered"), c.unregistered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceDecision,
    ::testing::Values(
        // name, allDirect, recovery, onFail, retries, mirror, available, unregistered,
        //   answer, mirrorSet, recoverySet, downloadDirect, retriesAfter, asked
        DecisionCase{"AllDirectRecoveringRelayHasThem", true, true, false, 2, true, true, false, true, false, true, true,
                     2, true},
        DecisionCase{"AllDirectRecoveringRelayLacksThem", true, true, false, 2, true, false, false, false, false, false,
                     true, 2, true},
        DecisionCase{"AllDirectWithoutRecovery", true, false, false, 2, true, true, false, true, false, false, true, 2,
                     false},
        DecisionCase{"AllDirectRecoveringUnregistered", true, true, false, 2, true, true, true, false, false, false,
                     true, 2, false},
        DecisionCase{"RelayHasThem", false, false, true, 0, true, true, false, true, true, false, false, 0, true},
        DecisionCase{"RelayHasThemInRecovery", false, true, false, 3, true, true, false, true, true, true, false, 3,
                     true},
        DecisionCase{"NoMirrorDirectOnFailWithRecovery", false, true, true, 0, false, true, false, true, false, false,
                     true, 6, false},
        DecisionCase{"NoMirrorDirectOnFailWithoutRecovery", false, false, true, 0, false, true, false, true, false,
                     false, true, 0, false},
        DecisionCase{"NoMirrorNoDirectOnFail", false, true, false, 0, false, true, false, false, false, false, false, 0,
                     false},
        DecisionCase{"NotAvailableEvenWithDirectOnFail", false, true, true, 0, true, false, false, false, false, false,
                     false, 0, true},
        DecisionCase{"UnregisteredGoesDirectOnFail", false, false, true, 0, true, true, true, true, false, false, true,
                     0, false},
        DecisionCase{"UnregisteredWithoutDirectOnFail", false, false, false, 0, true, true, true, false, false, false,
                     false, 0, false}));

// ---- the direct-download subnets -----------------------------------------------------------

struct SubnetCase {
  char const* name;
  char const* list;
  char const* address;
  bool matches;
};
void PrintTo(SubnetCase const& c, std::ostream* out) { *out << c.name; }

class DirectSubnets : public RelayQueriesTest, public ::testing::WithParamInterface<SubnetCase> {};

TEST_P(DirectSubnets, HoldTheAddressStrictlyInside) {
  Store("_ZLNClient_Download_Direct_SubnetList", GetParam().list);
  m_control.address = Address(GetParam().address);
  EXPECT_EQ(m_queries->CheckDownloadDirectSubnetList(7), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectSubnets,
    ::testing::Values(SubnetCase{"Inside", "10.0.0.0/8", "10.1.2.3", true},
                      SubnetCase{"NetworkAddress", "10.0.0.0/8", "10.0.0.0", false},
                      SubnetCase{"BroadcastAddress", "10.0.0.0/8", "10.255.255.255", false},
                      SubnetCase{"Outside", "10.0.0.0/8", "11.0.0.1", false},
                      SubnetCase{"HostRoute", "10.1.2.3/32", "10.1.2.3", false},
                      SubnetCase{"MappedAddress", "10.0.0.0/8", "::ffff:10.1.2.3", true},
                      SubnetCase{"SecondItem", "192.0.2.0/24 ; 10.0.0.0/8", "10.9.9.9", true},
                      SubnetCase{"OtherFamily", "2001:db8::/32", "10.1.2.3", false},
                      SubnetCase{"SixInside", "2001:db8::/32", "2001:db8::5", true}));

TEST_F(RelayQueriesTest, AnItemThatIsNoSubnetIsLoggedAndSkipped) {
  Store("_ZLNClient_Download_Direct_SubnetList", "x;192.168.0.0/16");
  m_control.address = Address("192.168.5.5");
  EXPECT_TRUE(m_queries->CheckDownloadDirectSubnetList(7));
  EXPECT_EQ(DebugLogged("Check Direct Download Subnet List: Error reading subnet x, wrong format "), 1);
  EXPECT_EQ(DebugLogged("the connected address 192.168.5.5 belongs to the subnet range 192.168.0.0/16 "), 1);
  Store("_ZLNClient_Download_Direct_SubnetList", "x");
  EXPECT_FALSE(m_queries->CheckDownloadDirectSubnetList(7));
  EXPECT_EQ(DebugLogged("does not belong to any of the subnet ranges in the list "), 1);
}

TEST_F(RelayQueriesTest, AnUnregisteredAgentOrAnEmptyListAllowsDirectDownloads) {
  m_control.address = Address("11.0.0.1");
  EXPECT_TRUE(m_queries->CheckDownloadDirectSubnetList(7));
  Store("_ZLNClient_Download_Direct_SubnetList", "10.0.0.0/8");
  EXPECT_FALSE(m_queries->CheckDownloadDirectSubnetList(7));
  m_control.unregistered = true;
  EXPECT_TRUE(m_queries->CheckDownloadDirectSubnetList(7));
  EXPECT_EQ(DebugLogged("Check Direct Download Subnet List"), 1);
}

TEST_F(RelayQueriesTest, DirectDownloadsNeedTheSubnetAndEveryItem) {
  Store("_ZLNClient_Download_Direct_SubnetList", "10.0.0.0/8");
  m_control.address = Address("10.1.1.1");
  DownloadConfiguration configuration;
  configuration.downloadDirect = true;
  std::vector<RelevantDownloadItem> items{{"http://a.example/1", "", "", 1, "1", true, 0},
                                          {"http://b.example/2", "", "", 1, "2", true, 1}};
  EXPECT_TRUE(m_queries->AllUrlCanDownloadDirect(8, configuration, items));
  EXPECT_TRUE(configuration.subnetAllowsDirect);
  EXPECT_EQ(DebugLogged("All Url can DownloadDirect"), 1);
  EXPECT_FALSE(m_queries->AllUrlCanDownloadDirect(8, configuration, {}));
  items.push_back({"ftp://c.example/3", "", "", 1, "3", true, 2});
  EXPECT_FALSE(m_queries->AllUrlCanDownloadDirect(8, configuration, items));
  m_control.address = Address("11.1.1.1");
  EXPECT_FALSE(m_queries->AllUrlCanDownloadDirect(8, configuration, {items[0]}));
  EXPECT_FALSE(configuration.subnetAllowsDirect);
}

// ---- relay identity and lineage -------------------------------------------------------------

TEST_F(RelayQueriesTest, ARelayServingTheGatherUrlInAnotherCaseIsValid) {
  std::string upper = GatherUrl();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
  EXPECT_TRUE(m_queries->GetRelayInfo(RelayAddress(), URLInfo(UTF8Ref(upper))));
  // The scheme as the gather URL spells it.
  EXPECT_TRUE(Logged("GetRelayInfo: checking 'HTTP://" + RelayAddress() +
                     "/cgi-bin/znenterprise/clientregister.exe?RequestType=Version'"))
      << AllLogged();
  EXPECT_TRUE(Logged("GetRelayInfo: Valid Relay"));
  // The relay's plain port refuses the TLS attempt; the question is asked again in the clear.
  EXPECT_TRUE(Logged("GetRelayInfo: backing off from SSL, attempting in clear text"));
  ASSERT_EQ(m_routes->RegistrationQueries().size(), 1u);
  EXPECT_FALSE(m_routes->RegistrationQueries()[0].tls);
  EXPECT_NE(m_routes->RegistrationQueries()[0].Header("user-agent").find("Zelnor ZLNClient"), std::string::npos);
  EXPECT_EQ(LeftOverFiles(), 0);
}

struct IdentityCase {
  char const* name;
  std::optional<std::string> status;
  std::optional<std::string> gatherUrl;
  char const* logged;
};
void PrintTo(IdentityCase const& c, std::ostream* out) { *out << c.name; }

class RelayIdentity : public RelayQueriesTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(RelayIdentity, IsRefusedWithItsReason) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.status = GetParam().status;
    settings.gatherUrl = GetParam().gatherUrl ? std::optional<std::string>(*GetParam().gatherUrl) : std::nullopt;
    if (settings.gatherUrl && *settings.gatherUrl == "@") settings.gatherUrl = GatherUrl() + "x";
  });
  EXPECT_FALSE(m_queries->GetRelayInfo(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))));
  EXPECT_TRUE(Logged(GetParam().logged)) << AllLogged();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayIdentity,
    ::testing::Values(IdentityCase{"NoGatherUrl", "1", std::nullopt, "GetRelayInfo: Old Relay without control - Not Supported"},
                      IdentityCase{"EmptyGatherUrl", "1", "", "GetRelayInfo: Old Relay without control - Not Supported"},
                      IdentityCase{"OtherGatherUrl", "1", "@", "GetRelayInfo: Mismatched gather url"},
                      IdentityCase{"NoStatus", std::nullopt, "@", "GetRelayInfo: GetURL failed"}));

TEST_F(RelayQueriesTest, AStatusNamedInsideAnotherHeadersValueIsNoStatus) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.status.reset();
    settings.headers = {{"x-note", "x-zelnor-itclient-status: 1"}};
  });
  EXPECT_FALSE(m_queries->GetRelayInfo(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))));
  EXPECT_TRUE(Logged("GetRelayInfo: GetURL failed"));
}

TEST_F(RelayQueriesTest, AReplyBodyOverAMebibyteFailsTheQuestion) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) { settings.body = std::string(1 << 20, 'b'); });
  EXPECT_TRUE(m_queries->GetRelayInfo(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))));
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) { settings.body += "b"; });
  EXPECT_FALSE(m_queries->GetRelayInfo(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))));
  EXPECT_TRUE(Logged("GetRelayInfo: GetURL failed"));
  EXPECT_EQ(LeftOverFiles(), 0);
}

TEST_F(RelayQueriesTest, NoAddressOrNoRelayIsNoValidRelay) {
  EXPECT_FALSE(m_queries->GetRelayInfo("", URLInfo(UTF8Ref(GatherUrl()))));
  EXPECT_TRUE(m_log->debug.empty() || !Logged("GetRelayInfo: checking"));
  EXPECT_FALSE(m_queries->GetRelayInfo("127.0.0.1:1", URLInfo(UTF8Ref(GatherUrl()))));
  EXPECT_TRUE(Logged("GetRelayInfo: GetURL failed"));
  EXPECT_EQ(m_control.fatalStops, 0);
}

struct ComputerIdCase {
  char const* name;
  std::optional<std::string> header;
  std::uint64_t id;
  char const* logged;
};
void PrintTo(ComputerIdCase const& c, std::ostream* out) { *out << c.name; }

class RelayComputerId : public RelayQueriesTest, public ::testing::WithParamInterface<ComputerIdCase> {};

TEST_P(RelayComputerId, IsReadAsADecimalNumber) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) { settings.computerId = GetParam().header; });
  EXPECT_EQ(m_queries->GetIdOfRelay(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))), GetParam().id);
  EXPECT_TRUE(Logged(GetParam().logged)) << AllLogged();
  ASSERT_EQ(m_routes->RegistrationQueries().size(), 1u);
  EXPECT_EQ(m_routes->RegistrationQueries()[0].target,
            "/cgi-bin/znenterprise/clientregister.exe?RequestType=GetComputerID");
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayComputerId,
                         ::testing::Values(ComputerIdCase{"SpacesSkipped", "12 34", 1234, "GetIdOfRelay: id = 12 34"},
                                           ComputerIdCase{"NotANumber", "12a", 0, "GetIdOfRelay: id = 12a"},
                                           ComputerIdCase{"Missing", std::nullopt, 0,
                                                          "GetIdOfRelay: Missing computer id header"}));

TEST_F(RelayQueriesTest, AComputerIdNeedsAnAddressAndAnAnswer) {
  EXPECT_EQ(m_queries->GetIdOfRelay("", URLInfo(UTF8Ref(GatherUrl()))), 0u);
  EXPECT_TRUE(Logged("GetIdOfRelay: Empty address"));
  EXPECT_EQ(m_queries->GetIdOfRelay("127.0.0.1:1", URLInfo(UTF8Ref(GatherUrl()))), 0u);
  EXPECT_TRUE(Logged("GetIdOfRelay: GetURL failed"));
}

struct LineageCase {
  char const* name;
  std::optional<std::string> header;
  bool answer;
  char const* logged;
};
void PrintTo(LineageCase const& c, std::ostream* out) { *out << c.name; }

class Lineage : public RelayQueriesTest, public ::testing::WithParamInterface<LineageCase> {};

TEST_P(Lineage, IsTrueOnlyForTheWordFalse) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) { settings.isDescendant = GetParam().header; });
  EXPECT_EQ(m_queries->IsDescendant(77, URLInfo(UTF8Ref(GatherUrl()))), GetParam().answer);
  EXPECT_TRUE(Logged(GetParam().logged)) << AllLogged();
  EXPECT_TRUE(Logged("IsDescendant: checking '" + Relay().HttpBase() +
                     "/cgi-bin/znenterprise/clientregister.exe?RequestType=IsDescendant&ComputerID=77'"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lineage,
                         ::testing::Values(LineageCase{"FalseInCapitals", "FALSE", true, "IsDescendant: returning true"},
                                           LineageCase{"True", "true", false, "IsDescendant: returning false"},
                                           LineageCase{"Missing", std::nullopt, false,
                                                       "IsDescendant: Missing descendant header"}));

TEST_F(RelayQueriesTest, RelaySelectionsPortAsksWithTheGatherUrlItLastChecked) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.computerId = "4321";
    settings.isDescendant = "false";
  });
  RelayInfoPort& port = *m_queries;
  ASSERT_TRUE(port.GetRelayInfo(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))));
  EXPECT_EQ(port.GetIdOfRelay(RelayAddress()), 4321u);
  EXPECT_TRUE(port.IsDescendant(4321));
  std::vector<test_relay::RecordedRequest> const asked = m_routes->RegistrationQueries();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].target, "/cgi-bin/znenterprise/clientregister.exe?RequestType=IsDescendant&ComputerID=4321");
}

TEST_F(RelayQueriesTest, ARelayThatNeverAnswersStopsTheAgent) {
  // The watch shuts the silent connection down a second after it was opened and gives the worker
  // no time after that: the exchange counts as hung at once, as it would after minutes.
  HttpWatchdogGrace const saved = GetHttpWatchdogGrace();
  SetHttpWatchdogGrace(HttpWatchdogGrace{TimeInterval::FromSeconds(-59), TimeInterval::FromSeconds(0)});
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) { settings.hang = true; });
  EXPECT_EQ(m_queries->GetIdOfRelay(RelayAddress(), URLInfo(UTF8Ref(GatherUrl()))), 0u);
  SetHttpWatchdogGrace(saved);
  EXPECT_EQ(m_control.fatalStops, 1);
  EXPECT_TRUE(Logged("GetIdOfRelay: GetURL failed"));
}

// ---- action expiry ---------------------------------------------------------------------------

TEST_F(RelayQueriesTest, AnExpiredActionIsToldToTheRelay) {
  m_routes->AcceptExpiry(50);
  EXPECT_TRUE(m_queries->NotifyActionExpiration(50));
  EXPECT_EQ(m_routes->Expiries(50).size(), 1u);
  EXPECT_TRUE(Logged("NotifyActionExpiration: Notification sent for action id 50"));
  EXPECT_EQ(LeftOverFiles(), 0);
}

TEST_F(RelayQueriesTest, AFailedExpiryNoticeIsLoggedAndStillCountsAsAttempted) {
  EXPECT_TRUE(m_queries->NotifyActionExpiration(51));
  EXPECT_EQ(m_routes->Expiries(51).size(), 1u);
  EXPECT_TRUE(Logged("NotifyActionExpiration: Transport failed for URL '" + Mirror() + "/51/expired' ; error: '"))
      << AllLogged();
  MakeQueries("");
  EXPECT_FALSE(m_queries->NotifyActionExpiration(52));
  EXPECT_TRUE(m_routes->Expiries(52).empty());
}

// ---- itemized availability -------------------------------------------------------------------

std::string Sha1Of(char c) { return std::string(40, c); }

RelevantDownloadItem HashItem(char c, char const* algorithm = "sha1") {
  return RelevantDownloadItem{std::string("http://origin.example/") + c, std::string(algorithm == std::string("sha1") ? 40 : 64, c),
                              algorithm, 10, std::string(1, c), false, 0};
}

RelevantDownloadItem OrdinalItem(std::uint32_t ordinal, char const* hash = "null") {
  return RelevantDownloadItem{"http://origin.example/o" + std::to_string(ordinal), hash, "sha1", 5, "o", true, ordinal};
}

TEST_F(RelayQueriesTest, ItemsAllAvailableStartTheActionFromTheDynamicMirror) {
  std::vector<RelevantDownloadItem> items{HashItem('a'), HashItem('b', "sha256"), OrdinalItem(2)};
  DownloadConfiguration configuration;
  Status status = Status::JobOpen;
  EXPECT_TRUE(m_queries->ItemizedDownloadsAvailable(60, configuration, items, status));
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(configuration.mirrorUrl, Relay().HttpBase() + "/dynamic");
  EXPECT_EQ(configuration.mirrorActionId, 60u);
  EXPECT_TRUE(Logged("ItemizedDownloadsAvailable: true (action id 60)"));
  std::vector<DownloadRequestTarget> const asked = m_routes->LastTargets();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(asked[0].IsDynamic());
  EXPECT_EQ(asked[1].GetHashes().at(0).GetAlgorithmName(), "sha256");
  EXPECT_TRUE(asked[2].IsIndexed());
  EXPECT_TRUE(asked[2].GetHashes().empty());
  EXPECT_EQ(*asked[2].GetIndex(), 2u);
  EXPECT_EQ(LeftOverFiles(), 0);
}

TEST_F(RelayQueriesTest, AvailableItemsAreRemovedWhenOthersAreMissing) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.word = [](DownloadRequestTarget const& target) {
      return target.IsIndexed() ? std::string("NotAvailable") : std::string("Available");
    };
  });
  std::vector<RelevantDownloadItem> items{HashItem('a'), HashItem('b'), OrdinalItem(3)};
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(61, Relay().HttpBase() + "/DownloadRequest", items, status));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].byAction);
  EXPECT_EQ(status, Status::JobOpen);
  EXPECT_TRUE(Logged("ItemizedDownloadsAvailable: false (action id 61)"));
  EXPECT_EQ(DebugLogged("ItemizedDownloadsAvailable: aid=61,index=null,sha1=" + Sha1Of('a')), 1);
  // Below a detail of 1000 the targets are not written.
  EMsg::Configure(999, 1 << 22, FileLocation(UTF8Ref(LogFile())));
  std::vector<RelevantDownloadItem> again{HashItem('a'), OrdinalItem(3)};
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(61, Relay().HttpBase() + "/DownloadRequest", again, status));
  EXPECT_EQ(again.size(), 1u);
  EXPECT_EQ(DebugLogged("ItemizedDownloadsAvailable: aid=61,index=null,sha1=" + Sha1Of('a')), 1);
}

TEST_F(RelayQueriesTest, NoRoomAtTheRelaySetsTheStatus) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.word = [](DownloadRequestTarget const& target) {
      return target.GetHashes().at(0).AsHexString() == Sha1Of('b') ? std::string("ActiveDownloadsNoSpace")
                                                                    : std::string("Available");
    };
  });
  std::vector<RelevantDownloadItem> items{HashItem('a'), HashItem('b'), HashItem('c')};
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(62, Relay().HttpBase() + "/DownloadRequest", items, status));
  EXPECT_EQ(status, Status::ActiveDownloadsNoSpace);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "b");
  EXPECT_TRUE(Logged("ItemizedDownloadsAvailable: false (action id 62); no space in the relay active downloads folder"));
}

TEST_F(RelayQueriesTest, InProcessIsNotAvailable) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.word = [](DownloadRequestTarget const&) { return std::string("InProcess"); };
  });
  std::vector<RelevantDownloadItem> items{HashItem('a')};
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(63, Relay().HttpBase() + "/DownloadRequest", items, status));
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(status, Status::JobOpen);
}

TEST_F(RelayQueriesTest, ARefusedOrUnreadableReplyLeavesTheListAndStatus) {
  std::vector<RelevantDownloadItem> const original{HashItem('a'), HashItem('b')};
  for (int round = 0; round < 4; ++round) {
    m_routes->Configure([round](test_relay::RelayQuerySettings& settings) {
      settings.downloadRequestStatus = round == 0 ? 404 : 200;
      if (round == 1) settings.rawReply = "0\nnot an answer\n";
      // Nine lines for two targets: more than the relay may send.
      if (round == 2) settings.rawReply = "0\n" + std::string(9, '\n');
      if (round == 3) settings.rawReply = "0\naid=1,index=0,hash=null,status=Available" + std::string(70 * 1024, 'x');
    });
    std::vector<RelevantDownloadItem> items = original;
    Status status = Status::JobOpen;
    EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(64, Relay().HttpBase() + "/DownloadRequest", items, status))
        << round;
    EXPECT_EQ(items.size(), 2u) << round;
    EXPECT_EQ(status, Status::JobOpen) << round;
  }
  EXPECT_EQ(LeftOverFiles(), 0);
}

TEST_F(RelayQueriesTest, OneFileAnsweredTwiceDoesNotStandForAnother) {
  std::string const line = "aid=null,index=null,hash=" + Sha1Of('a') + ",status=Available\n";
  m_routes->Configure([&line](test_relay::RelayQuerySettings& settings) { settings.rawReply = "0\n" + line + line; });
  std::vector<RelevantDownloadItem> items{HashItem('a'), HashItem('b')};
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(65, Relay().HttpBase() + "/DownloadRequest", items, status));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "b");
}

TEST_F(RelayQueriesTest, AnOrdinalAnswerStandsOnlyForItsOwnActionAndIndex) {
  m_routes->Configure([](test_relay::RelayQuerySettings& settings) {
    settings.rawReply = "0\naid=99,index=0,hash=null,status=Available\naid=66,index=1,hash=null,status=Available\n";
  });
  std::vector<RelevantDownloadItem> items{OrdinalItem(0), OrdinalItem(1)};
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(66, Relay().HttpBase() + "/DownloadRequest", items, status));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].count, 0u);
}

TEST_F(RelayQueriesTest, TargetsCarryTheLow32BitsOfTheActionId) {
  std::vector<RelevantDownloadItem> items{OrdinalItem(0, Sha1Of('c').c_str())};
  Status status = Status::JobOpen;
  EXPECT_TRUE(m_queries->ItemizedDownloadsAvailable((std::uint64_t(1) << 32) + 5,
                                                    Relay().HttpBase() + "/DownloadRequest", items, status));
  std::vector<DownloadRequestTarget> const asked = m_routes->LastTargets();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(*asked[0].GetActionId(), 5u);
  EXPECT_EQ(asked[0].GetHashes().at(0).AsHexString(), Sha1Of('c'));
  EXPECT_EQ(*asked[0].GetSize(), 5u);
  EXPECT_EQ(AsStringView(asked[0].GetURL()->UText()), "http://origin.example/o0");
}

TEST_F(RelayQueriesTest, ItemsThatCannotBeTargetsAreAnError) {
  std::vector<std::vector<RelevantDownloadItem>> const lists{
      {HashItem('a'), RelevantDownloadItem{"http://o/x", "null", "sha1", 1, "x", false, 0}},
      {RelevantDownloadItem{"http://o/x", "ab", "md4", 1, "x", false, 0}},
      {RelevantDownloadItem{"http://o/x", "zz", "sha1", 1, "x", false, 0}}};
  for (std::vector<RelevantDownloadItem> items : lists) {
    Status status = Status::JobOpen;
    try {
      m_queries->ItemizedDownloadsAvailable(67, Relay().HttpBase() + "/DownloadRequest", items, status);
      ADD_FAILURE() << "no error";
    } catch (ErrorPreparingDownloadRequestPostFile const& error) {
      EXPECT_STREQ(error.what(), "Error preparing itemized download request.");
    }
  }
  EXPECT_TRUE(m_routes->DownloadRequests().empty());
}

TEST_F(RelayQueriesTest, TheItemizedDecisionFallsBackLikeTheWholeActionOne) {
  Store("_ZLNClient_Download_DirectOnFail", "1");
  MakeQueries("");
  std::vector<RelevantDownloadItem> items{HashItem('a')};
  DownloadConfiguration configuration;
  Status status = Status::JobOpen;
  EXPECT_TRUE(m_queries->ItemizedDownloadsAvailable(68, configuration, items, status));
  EXPECT_TRUE(configuration.downloadDirect);
  EXPECT_TRUE(m_routes->DownloadRequests().empty());
  EXPECT_EQ(DebugLogged("DownloadDirectOnFail enabled"), 1);
}

TEST_F(RelayQueriesTest, AStopRequestEndsTheItemizedPost) {
  m_control.stop = true;
  std::vector<RelevantDownloadItem> items{HashItem('a')};
  Status status = Status::JobOpen;
  EXPECT_FALSE(m_queries->ItemizedDownloadsAvailable(69, Relay().HttpBase() + "/DownloadRequest", items, status));
  EXPECT_EQ(items.size(), 1u);
}

TEST(EnterpriseServiceNames, EndWithADotUnlessTheDomainHasOne) {
  EXPECT_EQ(ZelnorEnterpriseNameComponent(), "_ZelnorEnterprise._tcp.");
  EXPECT_EQ(ZelnorEnterpriseServiceName("relay1", "example.com"), "relay1._ZelnorEnterprise._tcp.example.com.");
  EXPECT_EQ(ZelnorEnterpriseServiceName("relay1", "example.com."), "relay1._ZelnorEnterprise._tcp.example.com.");
  EXPECT_EQ(ZelnorEnterpriseServiceName("relay1", ""), "relay1._ZelnorEnterprise._tcp.");
  EXPECT_EQ(DomainForZelnorEnterpriseMachineNames("local"), "_ZelnorEnterprise._tcp.local.");
}

}  // namespace
}  // namespace relay_queries_test
