// One registration attempt against the stand-in relay's registration program: the request it
// sends, the identification headers, what each kind of reply changes, the TLS attempt with its
// clear-text fallback, and the relay-chain log.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Crypto/Keys/Keys.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"
#include "tests/support/Relay/RegistrationRoutes.h"

namespace register_once_test {

using MacintoshPlatform::OptionsManager;
using test_relay::RecordedRequest;
using test_relay::RegistrationRouteSettings;
using test_relay::RegistrationRoutes;

// Runs whole registration attempts against a relay that this process serves, then compares the
// recorded request, the options, the log, the relay-chain file and the port calls with what is
// expected. Registering builds a RegistrationManager around fake clocks, ports and identity
// answers; a test sets options and answers, shapes the next reply with Reply, calls Attempt and
// inspects the results. The route set returned here is static, created on first use and shared by
// the tests, so SetUp has to reset it and clear its requests. Table-driven classes derive from the
// same fixture.
RegistrationRoutes& Registrar() {
  static RegistrationRoutes routes(auth_test::Relay());
  return routes;
}

// Time stands still for the manager: local is read once, when the fixture is built, and monotonic
// stays at 1000. A server time worked out from these clocks therefore does not drift while a test
// runs, and the tests can compare it for equality.
class Clocks : public RegistrationClocks {
 public:
  Instant LocalNow() const override { return local; }
  std::int64_t MonotonicMilliseconds() const override { return monotonic; }
  Instant local = Instant::Now();
  std::int64_t monotonic = 1000;
};

// Records the seconds it is asked to set and reports success without touching the machine's clock.
// An empty list therefore means that the manager did not ask, not that setting the clock failed.
class Setter : public SystemClockSetter {
 public:
  bool SetSystemClock(std::int64_t seconds) override {
    sets.push_back(seconds);
    return true;
  }
  std::vector<std::int64_t> sets;
};

// Every port a reply tells, recording what it was told.
class RecordingPorts : public ReportRefreshPort,
                       public RegistrationSuccessPort,
                       public PeerInterfacePort,
                       public PersistentConnectionPort {
 public:
  void SetRefreshPending() override { ++fullRefreshes; }
  void SetPartialRefresh(std::uint32_t from) override { partialFrom.push_back(from); }
  void NotifyRegistrationSuccess() override { ++successes; }
  void SetIfIndexFromSocket(std::string const& address) override { addresses.push_back(address); }
  void PreparePersistentConnection() override { ++prepared; }
  void ClosePersistentConnection() override { ++closed; }
  int fullRefreshes = 0;
  std::vector<std::uint32_t> partialFrom;
  int successes = 0;
  std::vector<std::string> addresses;
  int prepared = 0;
  int closed = 0;
};

// Answers the expressions that contain a key with the given result; fails every other one.
class FakeIdentity : public RegistrationIdentitySource {
 public:
  // The question is recorded before it is matched, so asked also holds those that get no answer.
  // Answers are tried in the order they were added and the first key found inside the expression
  // wins; the keys should therefore not occur in each other's expressions.
  Evaluated Evaluate(std::string_view expression) override {
    asked.emplace_back(expression);
    for (auto const& [key, result] : answers) {
      if (expression.find(key) != std::string_view::npos) return result;
    }
    return Evaluated();
  }
  std::string DirectoryDeviceId() override { return deviceId; }
  std::string DirectoryDistinguishedName() override { return distinguishedName; }

  std::vector<std::pair<std::string, Evaluated>> answers;
  std::vector<std::string> asked;
  std::string deviceId;
  std::string distinguishedName;
};

// Fragments of the manager's questions, matched as plain substrings. If the wording of a question
// changes, FakeIdentity no longer finds the key and that question fails, which shows up as a
// missing or default header or pair.
constexpr char kIpv4[] = "of ipv4 interfaces";
constexpr char kIpv6[] = "of ipv6 interfaces";
constexpr char kMacs[] = "concatenation \"_\"";
constexpr char kInfo[] = "info of client";
constexpr char kVirtual[] = "virtual of hardware";

std::string Adapters(int count, char const* flag) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "00:11:22:33:44:0" + std::to_string(i) + "_10.0." + std::to_string(i) + ".0/24_10.0." + std::to_string(i) +
            ".5_" + flag + ",";
  }
  return text;
}

std::vector<std::string> Keys(RecordedRequest const& request) {
  std::vector<std::string> keys;
  for (auto const& [key, value] : RegistrationRoutes::QueryPairs(request.target)) keys.push_back(key);
  return keys;
}

std::vector<std::string> Values(RecordedRequest const& request, std::string const& key) {
  std::vector<std::string> values;
  for (auto const& [name, value] : RegistrationRoutes::QueryPairs(request.target)) {
    if (name == key) values.push_back(value);
  }
  return values;
}

// The marker text separates a key that was not sent from one sent with an empty value. Of a
// repeated key this gives the first value; Values gives them all.
std::string Value(RecordedRequest const& request, std::string const& key) {
  std::vector<std::string> const values = Values(request, key);
  return values.empty() ? std::string("<none>") : values.front();
}

// Joins the contents of the .txt files in the relay-chain folder, in whatever order the directory
// lists them. A folder that cannot be opened gives an empty text, so tests can use an empty result
// to show that no line was written.
std::string RelayChainFileText() {
  std::string const folder(AsStringView(StoragePath::GetRelayChainLocation().Path()));
  std::string all;
  DIR* const dir = ::opendir(folder.c_str());
  if (dir == nullptr) return all;
  while (dirent* const entry = ::readdir(dir)) {
    std::string const name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") all += exchange_test::ReadFile(folder + "/" + name);
  }
  ::closedir(dir);
  return all;
}

int CountLines(std::string const& text) { return int(std::count(text.begin(), text.end(), '\n')); }

class Registering : public exchange_test::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    UseRegistrationStorage();
    // The routes outlive each test: without this, the settings and recorded requests of the
    // previous test could still be there.
    Registrar().Reset();
    Registrar().ClearRequests();
    // A relay below the authentication level: no key exchange after a registration unless a
    // test asks for one.
    Registrar().Configure([](RegistrationRouteSettings& s) { s.relayVersion = "8.5.594.0"; });
    OptionsManager::SetConfiguration(false, "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort));
    m_control.SetBypassSleep(true);
    MakeManager();
  }
  void TearDown() override {
    m_manager.reset();
    AgentFixture::TearDown();
  }

  // The services hold plain pointers into this fixture, and one RecordingPorts object stands
  // behind four of the reply ports. Resetting first ends the old manager before a new one is built
  // on the same members.
  void MakeManager() {
    m_manager.reset();
    RegistrationManagerServices services;
    services.clocks = &m_clocks;
    services.clockSetter = &m_setter;
    services.control = &m_control;
    services.computerName = "desk-12";
    services.ports = RegistrationReplyPorts{&m_ports, &m_ports, &m_ports, &m_ports, &m_identity};
    services.actionSiteUrl = [] { return auth_test::Relay().HttpsBase() + "/cgi-bin/gather"; };
    m_manager = std::make_unique<RegistrationManager>(services);
  }

  std::string HttpsUrl() const { return auth_test::Relay().HttpsBase() + test_relay::kRegistrationPath; }
  std::string HttpUrl() const { return auth_test::Relay().HttpBase() + test_relay::kRegistrationPath; }

  // Runs one attempt and copies the flags out of the arguments whether it succeeded or not, so a
  // test can check them after a failure. A url left out means the relay's HTTPS address; an empty
  // string is passed on as an empty URL, which is a case of its own. A hop limit of 0 is what the
  // manager gets when a test sets none.
  bool Attempt(std::uint16_t minimumHops = 0, std::uint16_t maximumHops = 0, std::optional<std::string> url = {}) {
    RegisterArguments arguments{false, URL(UTF8Ref(url ? *url : HttpsUrl())), false, false, false, minimumHops,
                                maximumHops, nullptr, m_auth};
    bool const result = m_manager->Register(arguments);
    m_rejected = arguments.relayRejected;
    m_forwardFailed = arguments.forwardFailed;
    m_badResponse = arguments.badResponse;
    return result;
  }

  // With no request recorded this returns an empty record. A check that a header was not sent
  // therefore has meaning only once the attempt itself has been asserted.
  RecordedRequest LastRegistration() const {
    std::vector<RecordedRequest> const requests = Registrar().Requests();
    return requests.empty() ? RecordedRequest() : requests.back();
  }

  // A change stays in force for later replies too and touches just the fields it sets. That is why
  // a test that made the relay refuse puts status back to an empty string before it expects a
  // success.
  void Reply(std::function<void(RegistrationRouteSettings&)> const& change) { Registrar().Configure(change); }

  Clocks m_clocks;
  Setter m_setter;
  ControlManager m_control;
  RecordingPorts m_ports;
  FakeIdentity m_identity;
  // Declared after the objects it points to: members are destroyed in reverse order, so the
  // manager would still go first if TearDown did not run.
  std::unique_ptr<RegistrationManager> m_manager;
  bool m_rejected = false;
  bool m_forwardFailed = false;
  bool m_badResponse = false;
};

TEST_F(Registering, AFirstRequestAsksInTheRelaysOrderAndTheReplyIsApplied) {
  // The stored count is the number sent, and it is raised afterwards: 6 goes out as SequenceNumber
  // and 7 is stored.
  OptionsManager::SetRegistrationCount(6);
  ASSERT_TRUE(Attempt()) << Logged();
  RecordedRequest const request = LastRegistration();
  EXPECT_TRUE(request.tls);
  EXPECT_EQ(Keys(request), (std::vector<std::string>{"RequestType", "ClientVersion", "Body", "SequenceNumber",
                                                     "MinRelayVersion", "CanHandleMVPings", "Root"}));
  EXPECT_EQ(Value(request, "RequestType"), "RegisterMe");
  EXPECT_EQ(Value(request, "ClientVersion"), "11.0.7.61");
  EXPECT_EQ(Value(request, "Body"), "0");
  EXPECT_EQ(Value(request, "SequenceNumber"), "6");
  EXPECT_EQ(Value(request, "MinRelayVersion"), "7.1.1.0");
  EXPECT_EQ(Value(request, "CanHandleMVPings"), "1");
  // The authority is sent percent-encoded, its colon too.
  EXPECT_EQ(Value(request, "Root"), "https://127.0.0.1%3A" + std::to_string(auth_test::Relay().Address().httpsPort));
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 7u);
  EXPECT_FALSE(request.HasHeader("x-zelnor-itclient-register-signature"));
  EXPECT_EQ(request.Header("x-zelnor-itclient-relay-chain"), "1");
  // The address the connection has on this side, as the system names it (the engine's sockets
  // may be dual-stack).
  std::string const address = request.Header("x-zln-persistent-address");
  EXPECT_TRUE(address == "127.0.0.1" || address == "::ffff:127.0.0.1") << address;
  EXPECT_EQ(request.Header("x-zelnor-itclient-register-hardware-type"), "0");
  // FakeIdentity has no answers here, so every evaluation fails. The address list header is still
  // sent and the hardware type falls back to 0, while the information and directory headers are
  // left out.
  EXPECT_TRUE(request.HasHeader("x-zelnor-itclient-register-mac-list"));
  EXPECT_FALSE(request.HasHeader("x-zelnor-itclient-register-hardware-info"));
  EXPECT_FALSE(request.HasHeader("x-zelnor-itclient-register-ad-id"));
  std::vector<std::string> order;
  for (auto const& [name, value] : request.headers) {
    if (name.rfind("x-zelnor-itclient-", 0) == 0 || name.rfind("x-zln-persistent", 0) == 0) order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"x-zelnor-itclient-register-mac-list",
                                             "x-zelnor-itclient-register-hardware-type",
                                             "x-zelnor-itclient-relay-chain", "x-zln-persistent-address"}));

  // From here on, what the reply changed. No id was stored, as the Body of 0 shows, so the id 100
  // counts as a change and schedules the client reset checked below.
  EXPECT_EQ(OptionsManager::ComputerId(), 100u);
  EXPECT_EQ(OptionsManager::ListenPort(), 52311u);
  EXPECT_EQ(OptionsManager::GetServerId(), 1u);
  EXPECT_EQ(OptionsManager::GetServerName(), "stand-in server");
  EXPECT_EQ(OptionsManager::GetRegistrationServerVersionString(), "11.0.7.61");
  EXPECT_EQ(OptionsManager::GetRelayVersionString(), "8.5.594.0");
  EXPECT_EQ(OptionsManager::RelayControlServer(), "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort) + "/");
  EXPECT_TRUE(HasLogged("Scheduling client reset; Computer id changed to 100")) << Logged();
  EXPECT_TRUE(HasLogged("RegisterOnce: Attempting secure registration with '")) << Logged();
  EXPECT_TRUE(HasLogged("Registration Server version 11.0.7.61 , Relay version 8.5.594.0")) << Logged();
  EXPECT_TRUE(HasLogged("Relay does not require authentication.")) << Logged();
  EXPECT_TRUE(HasLogged("Registered with url '")) << Logged();
  EXPECT_EQ(DebugLogged(" authentication used"), 1);
  EXPECT_EQ(DebugLogged("Attempt to register with "), 1);
  EXPECT_EQ(DebugLogged("Adding client identification headers to the registration request"), 1);
  EXPECT_TRUE(m_control.GetClientResetPending());
  EXPECT_FALSE(m_control.IsUnregistered());
  EXPECT_EQ(m_ports.successes, 1);
  EXPECT_EQ(m_ports.addresses, std::vector<std::string>{address});
  EXPECT_EQ(m_ports.fullRefreshes, 0);
}

TEST_F(Registering, TheControlServerHeaderNamesTheRelayBeingSelected) {
  // The leading true asks for the control server header; Attempt passes false there. The request
  // goes to the URL in the arguments, so the broken relay address stored further down changes the
  // header and not where the request is sent.
  RegisterArguments arguments{true, URL(UTF8Ref(HttpsUrl())), false, false, false, 0, 0, nullptr, m_auth};
  ASSERT_TRUE(m_manager->RegisterOnce(arguments)) << Logged();
  EXPECT_EQ(LastRegistration().Header("__relay_control_server1"),
            "https://127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort));
  // A relay address holding a line break would add request lines: the header is left out.
  OptionsManager::SetConfiguration(false, std::string("127.0.0.1:1\r\nx-injected: 1"));
  ASSERT_TRUE(m_manager->RegisterOnce(arguments)) << Logged();
  EXPECT_FALSE(LastRegistration().HasHeader("__relay_control_server1"));
  EXPECT_FALSE(LastRegistration().HasHeader("x-injected"));
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_FALSE(LastRegistration().HasHeader("__relay_control_server1"));
}

TEST_F(Registering, AStoredIdIsSentAndKeptWithoutAReset) {
  OptionsManager::SetComputerId(77);
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(Value(LastRegistration(), "Body"), "77");
  EXPECT_EQ(OptionsManager::ComputerId(), 77u);
  EXPECT_FALSE(HasLogged("Computer id changed"));
  EXPECT_FALSE(m_control.GetClientResetPending());
  // Without a client certificate there is nothing to sign with.
  EXPECT_FALSE(LastRegistration().HasHeader("x-zelnor-itclient-register-signature"));
}

struct HopsCase {
  std::uint16_t minimum;
  std::uint16_t maximum;
  char const* minimumSent;
  char const* maximumSent;
};

void PrintTo(HopsCase const& c, std::ostream* out) { *out << c.minimum << " to " << c.maximum; }

class Hops : public Registering, public ::testing::WithParamInterface<HopsCase> {};

// 0 and 255 lie just outside the range and leave the key out, while 1 and 254 are its ends and are
// sent. The two limits are not compared with each other: a minimum of 254 with a maximum of 1 goes
// out as given.
TEST_P(Hops, AreSentOnlyFromOneTo254) {
  ASSERT_TRUE(Attempt(GetParam().minimum, GetParam().maximum)) << Logged();
  EXPECT_EQ(Value(LastRegistration(), "MinHops"), GetParam().minimumSent);
  EXPECT_EQ(Value(LastRegistration(), "MaxHops"), GetParam().maximumSent);
}

INSTANTIATE_TEST_SUITE_P(Limits, Hops,
                         ::testing::Values(HopsCase{0, 255, "<none>", "<none>"}, HopsCase{1, 254, "1", "254"},
                                           HopsCase{255, 0, "<none>", "<none>"}, HopsCase{254, 1, "254", "1"}));

TEST_F(Registering, TheUrlMonikerSettingEscapesTheDotsOfTheVersions) {
  Store("_ZLNClient_Comm_UseUrlMoniker", "1");
  ASSERT_TRUE(Attempt()) << Logged();
  std::string const target = LastRegistration().target;
  EXPECT_NE(target.find("ClientVersion=11%2E0%2E7%2E61&"), std::string::npos) << target;
  EXPECT_NE(target.find("MinRelayVersion=7%2E1%2E1%2E0&"), std::string::npos) << target;
  // The root's authority keeps its dots escaped as well; its scheme does not change.
  EXPECT_NE(target.find("Root=https://127%2E0%2E0%2E1"), std::string::npos) << target;
}

struct EncryptionCase {
  char const* setting;
  char const* minimum;
};

void PrintTo(EncryptionCase const& c, std::ostream* out) { *out << c.setting; }

class ReportEncryption : public Registering, public ::testing::WithParamInterface<EncryptionCase> {};

TEST_P(ReportEncryption, AsksForARelayThatCanTakeEncryptedReports) {
  Store("_ZLNClient_Report_Encryption", GetParam().setting);
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(Value(LastRegistration(), "MinRelayVersion"), GetParam().minimum);
}

INSTANTIATE_TEST_SUITE_P(Settings, ReportEncryption,
                         ::testing::Values(EncryptionCase{"Required", "7.1.1.0"}, EncryptionCase{"OPTIONAL", "7.1.1.0"},
                                           EncryptionCase{"none", "6.0.0.0"}));

struct AdapterCase {
  char const* what;
  int ipv4;
  bool wake;
  std::size_t sent;
};

void PrintTo(AdapterCase const& c, std::ostream* out) { *out << c.what; }

class AdapterPairs : public Registering, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterPairs, AtMostFivePerFamilyEachWithTheWakeFlag) {
  AdapterCase const& c = GetParam();
  if (c.wake) Store("_ZLNClient_Comm_WakeOnLanForwardingEnable", "1");
  char const* const flag = c.wake ? "1" : "0";
  // The entries end in commas, so a plain split at commas would leave an empty piece after the
  // last; it must not become a pair of its own, and with no adapters no pair is expected.
  m_identity.answers.push_back({kIpv4, {Adapters(c.ipv4, flag), true}});
  m_identity.answers.push_back({kIpv6, {"00:11:22:33:44:55^fe80::1/64_" + std::string(flag) + ",", true}});
  ASSERT_TRUE(Attempt()) << Logged();
  std::vector<std::string> const pairs = Values(LastRegistration(), "AdapterInfo");
  ASSERT_EQ(pairs.size(), c.sent);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i], "00%3A11%3A22%3A33%3A44%3A0" + std::to_string(i) + "_10.0." + std::to_string(i) + ".0%2F24_10.0." +
                            std::to_string(i) + ".5_" + flag);
  }
  EXPECT_EQ(Values(LastRegistration(), "AdapterIpv6"),
            std::vector<std::string>{"00%3A11%3A22%3A33%3A44%3A55%5Efe80%3A%3A1%2F64_" + std::string(flag)});
  std::vector<std::string> const keys = Keys(LastRegistration());
  EXPECT_EQ(keys.back(), "AdapterIpv6");
  // The expressions carry the flag the entries end with.
  ASSERT_FALSE(m_identity.asked.empty());
  EXPECT_NE(m_identity.asked.front().find(std::string("\"_") + flag + ",\""), std::string::npos) << m_identity.asked.front();
}

INSTANTIATE_TEST_SUITE_P(Counts, AdapterPairs,
                         ::testing::Values(AdapterCase{"seven adapters", 7, true, 5}, AdapterCase{"five", 5, false, 5},
                                           AdapterCase{"one", 1, false, 1}, AdapterCase{"none", 0, true, 0}));

TEST_F(Registering, AFailedAdapterEvaluationSendsNothingForItsFamily) {
  // The text holds two usable entries, but the evaluation is marked as failed, so the text is not
  // used. The other family is judged by its own result and is still sent.
  m_identity.answers.push_back({kIpv4, {Adapters(2, "0"), false}});
  m_identity.answers.push_back({kIpv6, {"00:11:22:33:44:55^fe80::1/64_0,", true}});
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_TRUE(Values(LastRegistration(), "AdapterInfo").empty());
  EXPECT_EQ(Values(LastRegistration(), "AdapterIpv6").size(), 1u);
}

TEST_F(Registering, TheIdentificationHeadersAreEncodedAndTheVirtualFlagWantsExactlyTrue) {
  m_identity.answers.push_back({kMacs, {"00:11:22:33:44:55_66:77:88:99:aa:bb", true}});
  // Spelled with a capital, this gives hardware type 1; the same word in lower case, set further
  // down, gives 0.
  m_identity.answers.push_back({kVirtual, {"True", true}});
  m_identity.deviceId = "device 1";
  m_identity.distinguishedName = "CN=desk-12,DC=example";
  ASSERT_TRUE(Attempt()) << Logged();
  RecordedRequest const request = LastRegistration();
  EXPECT_EQ(request.Header("x-zelnor-itclient-register-mac-list"), "00%3A11%3A22%3A33%3A44%3A55_66%3A77%3A88%3A99%3Aaa%3Abb");
  EXPECT_EQ(request.Header("x-zelnor-itclient-register-hardware-type"), "1");
  EXPECT_EQ(request.Header("x-zelnor-itclient-register-ad-id"), "device%201");

  // The virtual answer was added last, so back() reaches it. Clearing the device id below makes
  // the ad-id header fall back to the distinguished name, which was already set during the first
  // attempt but gave way to the device id.
  m_identity.answers.back().second.text = "true";
  m_identity.deviceId.clear();
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(LastRegistration().Header("x-zelnor-itclient-register-hardware-type"), "0");
  EXPECT_EQ(LastRegistration().Header("x-zelnor-itclient-register-ad-id"), "CN%3Ddesk-12%2CDC%3Dexample");
}

// Opens the envelope with the key; empty when it does not open.
std::string OpenEnvelope(std::string const& base64, X509* certificate, EVP_PKEY* key) {
  std::vector<unsigned char> const der = Base64Decode(ConstData(std::string_view(base64)));
  // d2i_PKCS7 moves the pointer it is given past the bytes it read, so it gets a separate cursor.
  unsigned char const* cursor = der.data();
  PKCS7* const envelope = d2i_PKCS7(nullptr, &cursor, long(der.size()));
  if (envelope == nullptr) return std::string();
  BIO* const out = BIO_new(BIO_s_mem());
  std::string text;
  if (PKCS7_decrypt(envelope, key, certificate, out, 0) == 1) {
    char* data = nullptr;
    // The BIO lends its buffer and keeps owning it, so the text has to be copied before BIO_free.
    long const length = BIO_get_mem_data(out, &data);
    text.assign(data, std::size_t(length));
  }
  BIO_free(out);
  PKCS7_free(envelope);
  return text;
}

TEST_F(Registering, TheClientInformationIsSealedForTheClientAuthorityOnlyWhenClearTextIsAllowed) {
  m_identity.answers.push_back({kInfo, {"client 11.0.7.61 on desk-12", true}});
  // Without the authority's certificate nothing is sent.
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_FALSE(LastRegistration().HasHeader("x-zelnor-itclient-register-hardware-info"));

  site_pki::Party const authority =
      site_pki::Issue({"client authority", {}, ""}, nullptr, 91, true, {},
                      AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048))));
  std::string const folder(AsStringView(OptionsManager::KeyStorageLocation().Path()));
  ::mkdir(folder.c_str(), 0700);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the next attempt starts.
  std::ofstream(folder + "/__ClientCACertificate.crt") << auth_test::PEM(authority.Get());
  ASSERT_TRUE(Attempt()) << Logged();
  std::string const sealed = LastRegistration().Header("x-zelnor-itclient-register-hardware-info");
  ASSERT_FALSE(sealed.empty());
  std::string decoded;
  // Undoes the percent-encoding before the base64 is read: at %2B the two digits give the value
  // 0x2B, a plus sign, and the index skips them. The bound on i + 2 keeps substr from taking fewer
  // than two digits at the end.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    if (sealed[i] == '%' && i + 2 < sealed.size()) {
      decoded += char(std::stoi(sealed.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += sealed[i];
    }
  }
  EXPECT_EQ(OpenEnvelope(decoded, authority.Get(), authority.key.Get()), "client 11.0.7.61 on desk-12");

  // A deployment with a minimum relay level never registers in clear text: the text goes as it is.
  m_control.SetMinimumSupportedRelay("9.0.0.0");
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(LastRegistration().Header("x-zelnor-itclient-register-hardware-info"), "client%2011.0.7.61%20on%20desk-12");
}

TEST_F(Registering, WithAStoredIdAndACertificateTheMacListIsSigned) {
  // A relay at the authentication level: the first registration obtains a certificate.
  Reply([](RegistrationRouteSettings& s) { s.relayVersion = "11.0.7.61"; });
  ASSERT_TRUE(Attempt()) << Logged();
  ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate()) << Logged();
  ASSERT_NE(OptionsManager::ComputerId(), 0u);
  m_identity.answers.push_back({kMacs, {"00:11:22:33:44:55", true}});
  ASSERT_TRUE(Attempt()) << Logged();
  std::string const hex = LastRegistration().Header("x-zelnor-itclient-register-signature");
  ASSERT_FALSE(hex.empty());
  ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  std::vector<unsigned char> signature;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) signature.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
  ClientAuthenticationCredentials const credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  // Borrowed from the certificate, not owned: credentials has to stay alive as long as the key is
  // used, and the key is not freed here.
  EVP_PKEY* const publicKey = X509_get0_pubkey(credentials.certificate.Get());
  // The signature covers the address list as evaluated, with its colons, and not the
  // percent-encoded form in the header. The second check changes the last digit, 55 to 56, and
  // must throw, which shows that the first did depend on the text.
  EXPECT_NO_THROW(VerifySignedHash(ConstData(std::string_view("00:11:22:33:44:55")),
                                   ConstData(signature.data(), signature.data() + signature.size()), EVP_sha256(),
                                   publicKey));
  EXPECT_ANY_THROW(VerifySignedHash(ConstData(std::string_view("00:11:22:33:44:56")),
                                    ConstData(signature.data(), signature.data() + signature.size()), EVP_sha256(),
                                    publicKey));
}

// status, body and computerId shape the reply, and the rest is what must follow from it. storedId
// is the id afterwards, where 55 was stored before: 55 means it was kept, 0 that it was dropped
// and 5 that the reply replaced it. An empty logged skips the check of that message.
struct ReplyCase {
  char const* what;
  char const* status;
  char const* body;
  char const* computerId;
  bool result;
  bool rejected;
  bool forwardFailed;
  bool badResponse;
  std::uint64_t storedId;
  bool reset;
  char const* logged;
};

void PrintTo(ReplyCase const& c, std::ostream* out) { *out << c.what; }

class Replies : public Registering, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, SetTheirFlagAndStoreNothingOfARejectedReply) {
  ReplyCase const& c = GetParam();
  OptionsManager::SetComputerId(55);
  OptionsManager::SetListenPort(40000, "");
  Reply([&](RegistrationRouteSettings& s) {
    s.status = c.status;
    s.body = c.body;
    s.computerIdHeader = c.computerId;
    // Both texts have to be cut: the server header splits at the semicolon into the id 7 and a
    // name without its trailing blanks, and the version ends at its first blank, giving 9.5.1.2.
    s.server = "7;name   ";
    s.serverVersion = "9.5.1.2 extra";
  });
  EXPECT_EQ(Attempt(), c.result) << Logged();
  EXPECT_EQ(m_rejected, c.rejected);
  EXPECT_EQ(m_forwardFailed, c.forwardFailed);
  EXPECT_EQ(m_badResponse, c.badResponse);
  EXPECT_EQ(OptionsManager::ComputerId(), c.storedId);
  EXPECT_EQ(m_control.GetClientResetPending(), c.reset);
  if (*c.logged != '\0') {
    EXPECT_TRUE(HasLogged(c.logged)) << Logged();
  }
  if (!c.result) {
    EXPECT_EQ(OptionsManager::ListenPort(), 40000u);
    // 0 and the empty version are what the options hold before a reply is accepted, so these parts
    // of the refused one were not stored.
    EXPECT_EQ(OptionsManager::GetServerId(), 0u);
    EXPECT_EQ(OptionsManager::GetRegistrationServerVersionString(), "");
    EXPECT_EQ(m_ports.successes, 0);
    EXPECT_TRUE(HasLogged("Response: ")) << Logged();
    EXPECT_NE(RelayChainFileText().find(" - F - s:1(server)"), std::string::npos) << RelayChainFileText();
  } else {
    EXPECT_EQ(OptionsManager::GetServerId(), 7u);
    EXPECT_EQ(OptionsManager::GetServerName(), "name");
    EXPECT_EQ(OptionsManager::GetRegistrationServerVersionString(), "9.5.1.2");
    EXPECT_EQ(m_ports.successes, 1);
    EXPECT_NE(RelayChainFileText().find(" - S - s:1(server)"), std::string::npos) << RelayChainFileText();
  }
}

// The rows depend on details of the text. A body marker is found in the middle of the body but in
// its exact case: error: in lower case is no marker, and that reply succeeds. The status word is
// accepted in lower case. In the id header the third field is the port: 5,,0 has port 0 and 5,0
// has no third field, so both are bad, while 5,0,52311 replaces the id 55 by 5. The two signature
// rows drop the id to 0 and schedule a reset.
INSTANTIATE_TEST_SUITE_P(
    Table, Replies,
    ::testing::Values(
        ReplyCase{"unknown request type", "", "Error: unknown request type", "", false, true, false, false, 55, false,
                  "RegisterOnce: Attempt to register with RegisterMe60 string led to error.  Assuming pre-6.0 relay and "
                  "rejecting."},
        ReplyCase{"different deployment", "", "x Error: Different Deployment x", "", false, true, false, false, 55,
                  false, "RegisterOnce: Response indicates relay is part of a different deployment."},
        ReplyCase{"relay rejects", "relayrejectclient", "no", "", false, true, false, false, 55, false,
                  "RegisterOnce: Server rejects client."},
        ReplyCase{"forward failed", "", "Error: (ForwardRegisterMe)", "", false, false, true, false, 55, false, ""},
        ReplyCase{"signature wanted without certificate", "Client Signature Required", "no", "", false, false, false,
                  false, 0, true, "RegisterOnce: Server expects a signature."},
        ReplyCase{"signature did not verify", "Invalid Registration Signature", "no", "", false, false, false, false, 0,
                  true, "RegisterOnce: Server failed to verify the signature. Resetting computer ID"},
        ReplyCase{"port 0", "", "no", "5,,0", false, false, false, true, 55, false, "RegisterOnce: Bad response format"},
        ReplyCase{"no second comma", "", "no", "5,0", false, false, false, true, 55, false,
                  "RegisterOnce: Bad response format"},
        ReplyCase{"a marker in another case", "", "error: unknown request type", "{id},0,52311", true, false, false,
                  false, 55, false, "Registered"},
        ReplyCase{"a new id", "", "ok", "5,0,52311", true, false, false, false, 5, true,
                  "Scheduling client reset; Computer id changed to 5"}));

TEST_F(Registering, AnInvalidSequenceNumberAsksToBeInvalidatedUntilASuccess) {
  OptionsManager::SetComputerId(55);
  OptionsManager::SetRegistrationCount(9);
  Reply([](RegistrationRouteSettings& s) { s.status = "Invalid Sequence Number"; });
  EXPECT_FALSE(Attempt());
  EXPECT_TRUE(HasLogged("RegisterOnce: Server requests invalidation of my computer id.")) << Logged();
  EXPECT_TRUE(m_manager->GetInvalidateAndRegisterMe());
  EXPECT_EQ(OptionsManager::ComputerId(), 55u);
  Reply([](RegistrationRouteSettings& s) { s.status = ""; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(Value(LastRegistration(), "RequestType"), "InvalidateAndReRegisterMe");
  // The invalidating request starts the sequence again: whatever count was stored, 1 is sent and 2
  // is kept for the request after it.
  EXPECT_EQ(Value(LastRegistration(), "SequenceNumber"), "1");
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 2u);
  EXPECT_FALSE(m_manager->GetInvalidateAndRegisterMe());
  ASSERT_TRUE(Attempt()) << Logged();
  // The server's version is now stored: it takes the newer request type.
  EXPECT_EQ(Value(LastRegistration(), "RequestType"), "RegisterMe60");
  EXPECT_EQ(Value(LastRegistration(), "SequenceNumber"), "2");
}

TEST_F(Registering, WithoutAStoredIdTheInvalidationIsDropped) {
  OptionsManager::SetComputerId(55);
  Reply([](RegistrationRouteSettings& s) { s.status = "Invalid Sequence Number"; });
  EXPECT_FALSE(Attempt());
  // The refusal above has already asked for an invalidation. With the id gone there is nothing to
  // invalidate, so the next request is an ordinary first one.
  OptionsManager::SetComputerId(0);
  Reply([](RegistrationRouteSettings& s) { s.status = ""; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(Value(LastRegistration(), "RequestType"), "RegisterMe");
  EXPECT_EQ(Value(LastRegistration(), "Body"), "0");
}

TEST_F(Registering, TheReportBookkeepingStoresTheNextSequenceAndAsksAFullRefresh) {
  OptionsManager::SetReportSequenceNumber(30);
  // The fourth and fifth fields carry the report bookkeeping: with 1 and 40 the next number, 41,
  // replaces the stored 30 and one full refresh is asked.
  Reply([](RegistrationRouteSettings& s) { s.computerIdHeader = "{id},0,52311,1,40"; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(OptionsManager::GetReportSequenceNumber(), 41u);
  EXPECT_EQ(m_ports.fullRefreshes, 1);
  // With 2 in the fourth field the 90 is ignored: the stored number stays 41 and the count of
  // refreshes stays 1.
  Reply([](RegistrationRouteSettings& s) { s.computerIdHeader = "{id},0,52311,2,90"; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(OptionsManager::GetReportSequenceNumber(), 41u);
  EXPECT_EQ(m_ports.fullRefreshes, 1);
  EXPECT_TRUE(m_ports.partialFrom.empty());
}

TEST_F(Registering, AForcedRefreshAsksAGatherAndAFullReport) {
  // The two values differ in case, TRUE and True, and both are taken as set. The one refresh
  // command leads to a pending gather as well as one full report.
  Reply([](RegistrationRouteSettings& s) { s.headers = {{"x-zln-command-forcerefresh", "TRUE"}, {"x-zelnor-authenticating", "True"}}; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_TRUE(m_control.GetGatherAllPending());
  EXPECT_EQ(m_ports.fullRefreshes, 1);
  EXPECT_TRUE(OptionsManager::GetAuthenticationRequired());
  EXPECT_TRUE(HasLogged("Relay requires client authentication.")) << Logged();
  EXPECT_TRUE(HasLogged("RegisterOnce: Server has detected a possible rollback")) << Logged();
}

struct PersistentCase {
  char const* code;
  int prepared;
  int closed;
  char const* logged;
};

void PrintTo(PersistentCase const& c, std::ostream* out) { *out << '"' << c.code << '"'; }

class PersistentConnections : public Registering, public ::testing::WithParamInterface<PersistentCase> {};

TEST_P(PersistentConnections, AreAnnouncedAndPreparedOrClosedByTheRelaysCode) {
  Store("_ZLNClient_PersistentConnection_Enabled", "1");
  Store("_ZLNClient_PersistentConnection_SubnetCidrOverride", "10.1.0.0/16");
  Reply([&](RegistrationRouteSettings& s) { s.headers = {{"x-zln-persistent-connection", GetParam().code}}; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(LastRegistration().Header("x-zln-persistent-connection"), "1");
  EXPECT_EQ(LastRegistration().Header("x-zln-persistent-subnet"), "10.1.0.0/16");
  EXPECT_EQ(m_ports.prepared, GetParam().prepared);
  EXPECT_EQ(m_ports.closed, GetParam().closed);
  EXPECT_TRUE(HasLogged(GetParam().logged)) << Logged();
}

// Code 0 has the connection prepared. 3 and the unreadable x both have it closed, so a code that
// is not understood ends up on the closing side.
INSTANTIATE_TEST_SUITE_P(
    Codes, PersistentConnections,
    ::testing::Values(PersistentCase{"0", 1, 0, "RegisterOnce: Client is entitled to open a persistent connection."},
                      PersistentCase{"3", 0, 1, "It will be served by other clients in this subnet."},
                      PersistentCase{"x", 0, 1, "It is connected to the root server or to the local relay"}));

TEST_F(Registering, WithoutPersistentConnectionsNoneIsAskedOrTouched) {
  // The relay offers code 0, which would prepare a connection if the setting were on. The counters
  // do not go below 0, so a sum of 0 means that neither port was called.
  Reply([](RegistrationRouteSettings& s) { s.headers = {{"x-zln-persistent-connection", "0"}}; });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_FALSE(LastRegistration().HasHeader("x-zln-persistent-connection"));
  EXPECT_EQ(m_ports.prepared + m_ports.closed, 0);
}

TEST_F(Registering, ATlsFailureFallsBackToClearTextWhenTheDeploymentAllowsIt) {
  // The plain HTTP port is given as the address: the TLS attempt made there first fails, and the
  // clear-text one follows.
  ASSERT_TRUE(Attempt(0, 0, HttpUrl())) << Logged();
  EXPECT_TRUE(HasLogged("RegisterOnce: Relay does not support secure registration.")) << Logged();
  EXPECT_TRUE(HasLogged("RegisterOnce: Registration backing off from SSL, attempting in clear text")) << Logged();
  ASSERT_EQ(Registrar().Requests().size(), 1u);
  EXPECT_FALSE(LastRegistration().tls);
  EXPECT_NE(RelayChainFileText().find(" - S - "), std::string::npos);
}

TEST_F(Registering, ATlsFailureUnderAMinimumRelayLevelRejectsTheRelay) {
  // The same address as in the fallback test; the minimum relay level alone turns the outcome from
  // a second attempt into a rejection. No request reaches the relay, and no relay-chain line is
  // written, unlike for a failed transfer.
  m_control.SetMinimumSupportedRelay("9.0.0.0");
  EXPECT_FALSE(Attempt(0, 0, HttpUrl())) << Logged();
  EXPECT_TRUE(m_rejected);
  EXPECT_TRUE(Registrar().Requests().empty());
  EXPECT_TRUE(HasLogged("does not allow clear text registration.")) << Logged();
  EXPECT_FALSE(HasLogged("backing off from SSL"));
  EXPECT_EQ(RelayChainFileText(), "");
}

TEST_F(Registering, AFailedTransferIsLoggedAndRecorded) {
  // The HTTPS port is the right one, but the registration program is not at this path. That counts
  // as a failed transfer: it is logged and leaves one F line, but does not mark the relay as
  // rejected.
  EXPECT_FALSE(Attempt(0, 0, auth_test::Relay().HttpsBase() + "/cgi-bin/none.exe")) << Logged();
  EXPECT_TRUE(HasLogged("RegisterOnce: GetURL failed - ")) << Logged();
  EXPECT_NE(RelayChainFileText().find(" - F - GetURL failed"), std::string::npos) << RelayChainFileText();
  EXPECT_EQ(CountLines(RelayChainFileText()), 1);
  EXPECT_FALSE(m_rejected);
}

TEST_F(Registering, AnEmptyUrlSendsNothingAndCountsNothing) {
  OptionsManager::SetRegistrationCount(4);
  // An empty string, not an omitted argument, for which Attempt would fill in the relay's address.
  // The sequence number must not be used up by an attempt that sends nothing.
  EXPECT_FALSE(Attempt(0, 0, std::string()));
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 4u);
  EXPECT_TRUE(Registrar().Requests().empty());
}

TEST_F(Registering, EveryAttemptLeavesOneRelayChainLineAndTheDateMovesTheServerTime) {
  Reply([](RegistrationRouteSettings& s) {
    s.date = "Sat, 19 Dec 2026 10:00:00 GMT";
    s.relayNumber = 3;
  });
  ASSERT_TRUE(Attempt()) << Logged();
  Reply([](RegistrationRouteSettings& s) { s.status = "RelayRejectClient"; });
  EXPECT_FALSE(Attempt());
  std::string const lines = RelayChainFileText();
  EXPECT_EQ(CountLines(lines), 2) << lines;
  EXPECT_NE(lines.find(" - S - s:1(server) - r:3(relay)"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" - F - s:1(server)"), std::string::npos) << lines;
  // The clocks given to the manager do not advance, so the apparent server time can be compared
  // for equality with the Date header, even after the refused reply.
  EXPECT_EQ(m_manager->GetApparentServerDate(),
            Instant(TimeObject(DateRecord{19, Month::December, 2026}, TimeOfDay{10, 0, 0}, TimeZone(0))));
}

// Which trust the agent holds when a synchronising registration arrives.
enum class HeldTrust { AgentsStore, None };

// trust is what the agent holds before the attempt, https which address it is given and sets
// whether the clock setter must be called. Just the row with both the store and HTTPS expects a
// call; each of the others lacks one of the two.
struct ClockCase {
  char const* name;
  HeldTrust trust;
  bool https;
  bool sets;
};

void PrintTo(ClockCase const& c, std::ostream* out) { *out << c.name; }

class ClockSetting : public Registering, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockSetting, OnlyAReplyFromAVerifiedRelaySetsTheMachinesClock) {
  ClockCase const& c = GetParam();
  // The agent's store from its masthead holds the built-in root the relay's hierarchy grows from.
  if (c.trust == HeldTrust::AgentsStore) ASSERT_TRUE(ClientAuthentication::PrepareTrustedCerts(m_masthead));
  ASSERT_EQ(ClientAuthentication::TrustedCertificates() != nullptr, c.trust == HeldTrust::AgentsStore);
  Reply([](RegistrationRouteSettings& s) { s.date = "Sat, 19 Dec 2026 10:00:00 GMT"; });
  // Has to come before the attempt: it is what makes the next reply's date count for the machine's
  // clock.
  m_manager->SyncToServerTime();
  ASSERT_TRUE(Attempt(0, 0, c.https ? HttpsUrl() : HttpUrl())) << Logged();
  EXPECT_EQ(LastRegistration().tls, c.https);
  Instant const date(TimeObject(DateRecord{19, Month::December, 2026}, TimeOfDay{10, 0, 0}, TimeZone(0)));
  std::vector<std::int64_t> const expected =
      c.sets ? std::vector<std::int64_t>{date.Microseconds() / TimeInterval::kMicrosecondsPerSecond}
             : std::vector<std::int64_t>{};
  EXPECT_EQ(m_setter.sets, expected);
  EXPECT_TRUE(HasLogged("Set time from registration server time")) << Logged();
  // The message above is logged in each row, also when the clock is left alone; the debug line
  // tells the two outcomes apart, and the empty list shows that the setter was not even asked.
  EXPECT_EQ(DebugLogged("Failed to set time"), c.sets ? 0 : 1);
  // Whichever way the reply came, the apparent server time moves to it.
  EXPECT_EQ(m_manager->GetApparentServerDate(), date);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClockSetting,
    ::testing::Values(ClockCase{"HttpsFromTheRelaysHierarchy", HeldTrust::AgentsStore, true, true},
                      // The relay is accepted (its authentication is not required) but not vouched for.
                      ClockCase{"HttpsWithoutATrustStore", HeldTrust::None, true, false},
                      // The TLS attempt on the plain port fails and the clear-text reply follows.
                      ClockCase{"ClearTextFallback", HeldTrust::AgentsStore, false, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Registering, WithoutASyncCommandEvenAVerifiedReplyLeavesTheClock) {
  ASSERT_TRUE(ClientAuthentication::PrepareTrustedCerts(m_masthead));
  Reply([](RegistrationRouteSettings& s) { s.date = "Sat, 19 Dec 2026 10:00:00 GMT"; });
  // Same store, date and address as the row that sets the clock; what is missing is
  // SyncToServerTime.
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_TRUE(m_setter.sets.empty());
  EXPECT_FALSE(HasLogged("Set time from registration server time"));
}

// Restores the request engine's watchdog when a test is done with it.
class WatchdogGrace {
 public:
  // The old grace is saved in the initialiser, before the new one replaces it. Restoring in the
  // destructor also covers a test that an ASSERT leaves early.
  explicit WatchdogGrace(HttpWatchdogGrace const& grace) : m_saved(GetHttpWatchdogGrace()) {
    SetHttpWatchdogGrace(grace);
  }
  ~WatchdogGrace() { SetHttpWatchdogGrace(m_saved); }
  WatchdogGrace(WatchdogGrace const&) = delete;
  WatchdogGrace& operator=(WatchdogGrace const&) = delete;

 private:
  HttpWatchdogGrace m_saved;
};

TEST_F(Registering, ARelayThatTakesTheRequestAndNeverAnswersStopsTheAgentWithReason31) {
  // The watch shuts a connection down one second after the last progress (its socket time-out is
  // the download's 60 s) and then gives the worker no time at all: the silent exchange is taken
  // for a hung one at once, as it would be after the agent's minutes.
  WatchdogGrace const grace(HttpWatchdogGrace{TimeInterval::FromSeconds(-59), TimeInterval::FromSeconds(0)});
  Reply([](RegistrationRouteSettings& s) { s.hang = true; });
  EXPECT_FALSE(Attempt()) << Logged();
  EXPECT_TRUE(m_control.GetStopRequest());
  EXPECT_EQ(m_control.GetStopReason(), 31u);
  // One recorded request: a hung exchange is not treated as a TLS failure, so no clear-text
  // attempt follows although the deployment would allow one.
  ASSERT_EQ(Registrar().Requests().size(), 1u);
  EXPECT_TRUE(HasLogged("RegisterOnce: GetURL failed - Socket hung error.")) << Logged();
  EXPECT_FALSE(HasLogged("backing off from SSL"));
  EXPECT_NE(RelayChainFileText().find(" - F - GetURL failed"), std::string::npos) << RelayChainFileText();
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
  EXPECT_FALSE(m_rejected);
}

TEST_F(Registering, AHeaderEndingInDateDoesNotMoveTheServerTime) {
  Reply([](RegistrationRouteSettings& s) {
    s.date = "Sat, 19 Dec 2026 10:00:00 GMT";
    s.headers = {{"x-lastupdate", "0"}};
  });
  ASSERT_TRUE(Attempt()) << Logged();
  EXPECT_EQ(m_manager->GetApparentServerDate(),
            Instant(TimeObject(DateRecord{19, Month::December, 2026}, TimeOfDay{10, 0, 0}, TimeZone(0))));
}

TEST_F(Registering, ALongBodyIsLoggedOnlyInPart) {
  Reply([](RegistrationRouteSettings& s) {
    s.status = "RelayRejectClient";
    // The refusal is what gets the body logged. END stands after 5000 other bytes, so it would
    // appear in the log only if the body was not cut.
    s.body = std::string(5000, 'b') + "\r\nEND";
  });
  EXPECT_FALSE(Attempt());
  std::string const logged = Logged();
  std::size_t const at = logged.find("Response: ");
  ASSERT_NE(at, std::string::npos);
  std::size_t const end = logged.find('\n', at);
  EXPECT_EQ(end - at, std::string("Response: ").size() + RegistrationManager::kMaximumLoggedBodyBytes);
  EXPECT_EQ(logged.find("END"), std::string::npos);
}

TEST_F(Registering, ABodyOverTheBoundFailsTheTransfer) {
  // One byte more than the bound. The reply is not set to refuse anything, so the unchanged id of
  // 0 shows that the size alone kept it from being applied.
  Reply([](RegistrationRouteSettings& s) { s.body = std::string(RegistrationManager::kMaximumReplyBodyBytes + 1, 'x'); });
  EXPECT_FALSE(Attempt());
  EXPECT_TRUE(HasLogged("RegisterOnce: GetURL failed - ")) << Logged();
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
}

TEST_F(Registering, ResponseLinesBecomeOneLine) {
  Reply([](RegistrationRouteSettings& s) {
    s.status = "RelayRejectClient";
    s.body = "one\r\ntwo\nthree";
  });
  EXPECT_FALSE(Attempt());
  // CR and LF are replaced one by one: the CR LF after one leaves two blanks and the bare LF after
  // two leaves a single one.
  EXPECT_TRUE(HasLogged("Response: one  two three")) << Logged();
}

// setting names the option to switch on, or is empty to leave both off; the two answers say which
// local service exists, and asked is the number of requests expected.
struct ParentCase {
  char const* what;
  char const* setting;
  char const* relayAnswer;
  char const* modhubAnswer;
  int asked;
};

void PrintTo(ParentCase const& c, std::ostream* out) { *out << c.what; }

class ParentConnection : public Registering, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(ParentConnection, IsOpenedThroughALocalServiceForTheNewId) {
  ParentCase const& c = GetParam();
  std::vector<std::string> targets;
  std::mutex mutex;
  auth_test::Relay().AddRoute("/OpenPersistentConnection", [&](RecordedRequest const& request) {
    // The handler runs while the test is still inside Attempt, on another thread, so the list is
    // guarded both here and where the test reads it.
    std::lock_guard const lock(mutex);
    targets.push_back(request.target);
    return test_relay::RouteReply{200, {}, "ok", false};
  });
  if (*c.setting != '\0') Store(c.setting, "1");
  // The local service is asked over TLS with the relay verified: the agent holds a certificate
  // and the roots from the key exchange of this registration.
  Reply([](RegistrationRouteSettings& s) { s.relayVersion = "11.0.7.61"; });
  m_identity.answers.push_back({"exists relay service", {c.relayAnswer, true}});
  m_identity.answers.push_back({"exists modhub service", {c.modhubAnswer, true}});
  m_identity.answers.push_back({"exists main gather service", {"False", true}});
  ASSERT_TRUE(Attempt()) << Logged();
  std::lock_guard const lock(mutex);
  // Nothing waits between the attempt and this check, so the request has to be made before Attempt
  // returns.
  ASSERT_EQ(int(targets.size()), c.asked) << exchange_test::ReadFile(LogFile());
  if (c.asked == 1) {
    EXPECT_EQ(targets.front(), "/OpenPersistentConnection?computer-id=100");
    EXPECT_EQ(DebugLogged("RegisterOnce: OpenPersistentConnection request sent. Status: "), 1);
  }
  // Follows the setting alone: the row without a local service logs it too, though no request is
  // sent.
  EXPECT_EQ(DebugLogged("RegisterOnce: PersistentConnection_OpenParent enabled"), *c.setting != '\0' ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Services, ParentConnection,
    ::testing::Values(ParentCase{"a local relay", "_ZLNRelay_PersistentConnection_OpenParent", "True", "False", 1},
                      ParentCase{"a local modhub", "_ZLNModhub_PersistentConnection_OpenParent", "False", "True", 1},
                      ParentCase{"no local service", "_ZLNRelay_PersistentConnection_OpenParent", "False", "False", 0},
                      ParentCase{"the setting off", "", "True", "True", 0}));

TEST_F(Registering, TheParentConnectionUrlTakesThePortOfTheRelaySelectionAddress) {
  OptionsManager::SetConfiguration(false, std::string("relay.example:52311"));
  std::string const url = RegistrationManager::OpenParentConnectionUrl(42);
  EXPECT_EQ(url.substr(0, 8), "https://");
  EXPECT_NE(url.find(":52311/OpenPersistentConnection?computer-id=42"), std::string::npos) << url;
}

}  // namespace register_once_test
