// Automatic selection among the deployment's relays of the relay list, by affiliation group and
// network distance, measured with the system's ICMP sockets on loopback (as root; skipped where
// they cannot be opened).

#include <gtest/gtest.h>

#include <fstream>

#include "Client/Relays/Candidates/RelayNames.h"
#include "Network/DNS/DNSReplyFromServiceURLs.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Relays/Selection/RelaySelectionSupport.h"

namespace relay_selection_test {
namespace {

// A affiliated with "grp", B unaffiliated, under the masthead name of the deployment's address.
void WriteRelayList(std::string const& folder) {
  std::string const a = UrlA();
  std::string const b = UrlB();
  std::vector<ServiceURL> const urls = {{UTF8Ref(a), 1, 0, UTF8Ref("grp")}, {UTF8Ref(b), 1, 0}};
  std::vector<unsigned char> storage(8192);
  Buffer out(Data(storage.data(), storage.size()));
  MakeDNSReplyFromServiceURLs(out, ConstData(std::string_view("ZLN127_0_0_1")), urls, 80, ConstData(std::string_view("")),
                              GetUTF8Encoding());
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/Relays.dat", std::ios::binary)
      .write(reinterpret_cast<char const*>(storage.data()), std::streamsize(out.FilledLength()));
}

bool RawSocketsOpen() {
  std::int32_t error = 0;
  int const descriptor = ICMPProbePort::System().Open(AF_INET, error);
  if (descriptor == -1) return false;
  ICMPProbePort::System().Close(descriptor);
  return true;
}

struct AutomaticCase {
  char const* name;
  // A's reply body; its forwarding failure counts a failed route.
  char const* bodyOfA;
  bool selectsA;
};

void PrintTo(AutomaticCase const& c, std::ostream* out) { *out << c.name; }

class Automatic : public Selecting, public ::testing::WithParamInterface<AutomaticCase> {
 protected:
  void SetUp() override {
    Selecting::SetUp();
    if (!RawSocketsOpen()) GTEST_SKIP() << "ICMP sockets cannot be opened here (not root)";
    // The system's sockets, pinging the relays on loopback.
    m_useSystemProbe = true;
    MakeSelector();
    WriteRelayList(m_folder.PathOf("site"));
    Store("__RelaySelect_Automatic", "1");
    Store("_ZLNClient_Register_Affiliation_SeekList", "grp;*");
    Store("_ZLNClient_Register_AttemptCount", "1");
    Store("_ZLNClient_Register_AutomaticRoutesToTryBeforeFailover", "1");
    Store("_ZLNClient_RelaySelect_FailoverRelay", UrlB());
  }
};

TEST_P(Automatic, TheAffiliatedGroupComesFirstAndAForwardingFailureGoesToFailover) {
  AutomaticCase const& c = GetParam();
  RoutesA().Configure([&c](test_relay::RegistrationRouteSettings& s) { s.body = c.bodyOfA; });
  Initialize();
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(DebugLogged("Initializing automatic selection with affiliations"), 1) << Logged();
  EXPECT_EQ(DebugLogged("Selection loop: host: 127_0_0_1. - Min distance: 0 - Max distance: 0."), 1);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(RequestsOf(RoutesB()), c.selectsA ? 0 : 1);
  EXPECT_EQ(DebugLogged("Finished (selected nearby relay)."), c.selectsA ? 1 : 0);
  EXPECT_EQ(DebugLogged("InnerRelaySelector::ATTEMPT_FAILOVER on relay: "), c.selectsA ? 0 : 1);
  EXPECT_EQ(m_control->GetAffiliatedTo(), c.selectsA ? "grp" : "");
  EXPECT_EQ(m_selector->SelectedHostSelectorEntry().port,
            c.selectsA ? auth_test::Relay().Address().httpsPort : RelayB().Address().httpsPort);
}

INSTANTIATE_TEST_SUITE_P(Relays, Automatic,
                         ::testing::Values(AutomaticCase{"AffiliatedRelayAnswers", "Registered", true},
                                           AutomaticCase{"AffiliatedRelayCannotForward", "Error: (ForwardRegisterMe)",
                                                         false}),
                         [](auto const& info) { return std::string(info.param.name); });

// With sockets that never answer no relay is near: each group ends without an attempt and the
// selection goes on to FAILOVER once the groups are used up.
TEST_F(Selecting, AutomaticSelectionWithoutAnswersMovesThroughTheGroupsToFailover) {
  WriteRelayList(m_folder.PathOf("site"));
  Store("__RelaySelect_Automatic", "1");
  Store("_ZLNClient_Register_Affiliation_SeekList", "grp;*");
  Store("_ZLNClient_Register_AttemptCount", "1");
  Store("_ZLNClient_RelaySelect_FailoverRelay", UrlB());
  Store("_ZLNClient_RelaySelect_MaximumTTLToPing", "2");
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_EQ(m_selector->Inner().State(), InnerRelaySelector::kAutomatic);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  EXPECT_EQ(RequestsOf(RoutesB()), 1);
  EXPECT_EQ(DebugLogged("Finished (selected nearby relay)."), 0);
  EXPECT_EQ(DebugLogged("Finished (selected failover)."), 1);
  EXPECT_FALSE(m_probe.sent.empty());
}

// A relay named by its host name is resolved while the host list is read; a stop request of the
// agent ends the reading before any name is resolved, and the group has no hosts.
class NamedRelay : public Selecting, public ::testing::WithParamInterface<bool> {
 protected:
  std::string DebugLogText() const {
    std::ifstream in(LogFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_P(NamedRelay, AStopRequestEndsTheHostListBeforeTheNameIsResolved) {
  bool const stop = GetParam();
  std::string const named = "https://localhost:" + std::to_string(ClosedPort());
  std::vector<ServiceURL> const urls = {{UTF8Ref(named), 1, 0}};
  std::vector<unsigned char> storage(8192);
  Buffer out(Data(storage.data(), storage.size()));
  MakeDNSReplyFromServiceURLs(out, ConstData(std::string_view("ZLN127_0_0_1")), urls, 80, ConstData(std::string_view("")),
                              GetUTF8Encoding());
  std::filesystem::create_directories(m_folder.PathOf("site"));
  std::ofstream(m_folder.PathOf("site") + "/Relays.dat", std::ios::binary)
      .write(reinterpret_cast<char const*>(storage.data()), std::streamsize(out.FilledLength()));
  Store("__RelaySelect_Automatic", "1");
  Store("_ZLNClient_Register_Affiliation_SeekList", "*");
  Store("_ZLNClient_Register_AttemptCount", "1");
  Store("_ZLNClient_RelaySelect_MaximumTTLToPing", "2");
  Store("_ZLNClient_RelaySelect_FailoverRelay", ClosedUrl());
  // The name resolves to nothing, without asking the system's resolver.
  int resolutions = 0;
  m_resolve = [&resolutions](UStringRef<UTF8> const&, ResolveHostAddressesOrderingMode) {
    ++resolutions;
    return std::vector<IPAddressUnified>();
  };
  MakeSelector();
  if (stop) m_control->SetStopRequest(15u);
  Initialize();
  Work();
  std::string const log = DebugLogText();
  EXPECT_EQ(DebugLogged("Initializing automatic selection with affiliations *"), 1) << log;
  // Running, the resolver is asked; stopping, it never is.
  EXPECT_EQ(resolutions, stop ? 0 : 1);
  EXPECT_EQ(DebugLogged("The hostname 'localhost' cannot be resolved"), stop ? 0 : 1) << log;
  EXPECT_EQ(DebugLogged("Empty host list."), stop ? 0 : 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Relays, NamedRelay, ::testing::Bool(),
                         [](auto const& info) { return std::string(info.param ? "Stopping" : "Running"); });

}  // namespace
}  // namespace relay_selection_test
