// The Wi-Fi phrases over an interface list built by hand and a fixture root in which wlan0 is
// wireless and the wireless tool is a script.

#include "Inspectors/Mac/Network/Inspectors/WifiInspectors.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <memory>
#include <ostream>
#include <string>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "tests/Inspectors/Mac/Network/WifiFixture.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/Shared/Portable/Network/Interfaces/HandList.h"

namespace wifi_inspectors_test {

namespace {

using interface_list_test::HandList;

// The flags of ve0, ve1 and wlan0 alike, so no flag can tell the wireless interface from the
// others.
constexpr unsigned kEthernet = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;

// Built on the first call and then shared by all tests, which therefore must not alter it. The
// interface wlan0 has a link entry but no address, so its adapter has to be found from the link
// alone.
HandList& Machine() {
  static HandList list = [] {
    HandList made;
    made.Link("lo", {0, 0, 0, 0, 0, 0}, IFF_UP | IFF_LOOPBACK)
        .Link("ve0", {0x02, 0, 0, 0, 0, 0x01}, kEthernet)
        .Link("ve1", {0x02, 0, 0, 0, 0, 0x02}, kEthernet)
        .Link("wlan0", {0x02, 0, 0, 0, 0, 0x03}, kEthernet)
        .IPv4("lo", "127.0.0.1", "255.0.0.0", nullptr, IFF_UP | IFF_LOOPBACK)
        .IPv4("ve0", "10.1.2.3", "255.0.0.0", "10.255.255.255", kEthernet)
        .IPv6("ve1", "fd00::1", kEthernet);
    return made;
  }();
  return list;
}

SharingPtr<IFAddrList const> MachineList() { return Machine().List(); }

// An engine error becomes an answer that starts with "E: ", so a failing question shows up as a
// mismatch with its message instead of an exception that ends the test.
std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

// One row of the table below. The name becomes part of the gtest test name, so it must be unique
// and made of letters, digits or underscores.
struct Question {
  char const* name;
  char const* text;
  char const* answer;
};
// Found by gtest through the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class WifiQuestionsTest : public testing::TestWithParam<Question> {
 protected:
  // The factory is shared by the whole process. The earlier one is kept and put back in TearDown,
  // so later tests do not see this list.
  void SetUp() override { m_previous = SetNetworkListFactory(MachineList); }
  void TearDown() override { SetNetworkListFactory(m_previous); }

  wifi_fixture::Root m_root;
  NetworkListFactory m_previous = nullptr;
};

TEST_P(WifiQuestionsTest, Answers) { EXPECT_EQ(Evaluate(GetParam().text), GetParam().answer); }

// The two visible networks lie at the two ends of the strength scale: an rssi of -45 gives 100 and
// one of -101 gives 0. The first is also the current network, so its bssid and channel must agree
// in both places.
Question const kQuestions[] = {
    {"OnlyWirelessAdaptersHaveWifi",
     R"((exists wifi of adapter "ve0" of network, exists wifi of adapter "lo" of network, names of wifis of adapters of network))",
     "False, False, wlan0"},
    {"CurrentState", R"((ssid of it, encryption of it, secured of it, enabled of it) of wifi of adapter "wlan0" of network)",
     "home, WPA2-PSK, True, True"},
    {"VisibleNetworks",
     R"((ssid of it, channel number of it, channel band of it, signal strength of it) of visible networks of wifi of adapter "wlan0" of network)",
     "home, 36, 5GHz, 100|cafe, 6, 2.4GHz, 0"},
    {"VisibleNetworkDetails",
     R"((bssid of it, secured of it, ibss of it, rssi of it) of visible networks of wifi of adapter "wlan0" of network)",
     "02:00:00:00:00:aa, True, False, -45|02:00:00:00:00:bb, False, False, -101"},
    {"CurrentNetwork",
     R"((ssid of it, bssid of it, channel number of it, secured of it) of current network of wifi of adapter "wlan0" of network)",
     "home, 02:00:00:00:00:aa, 36, True"},
    {"NumberOfVisible", R"(number of visible networks of wifi of adapter "wlan0" of network)", "2"},
};

// The row's name replaces gtest's number, which gives names such as
// Wifi/WifiQuestionsTest.Answers/CurrentState.
INSTANTIATE_TEST_SUITE_P(Wifi, WifiQuestionsTest, testing::ValuesIn(kQuestions),
                         [](testing::TestParamInfo<Question> const& info) { return info.param.name; });

// Takes over the list and the root for tests written with TEST_F. These have no parameter, so they
// must not call GetParam.
class WifiUnitsTest : public WifiQuestionsTest {};

// A network without a signal or channel, and a 6 GHz one; the interface not associated.
TEST_F(WifiUnitsTest, MissingValuesAndUnassociated) {
  m_root.Write("scan.txt",
               "BSS 02:00:00:00:00:dd(on wlan0)\n\tSSID: quiet\n"
               "BSS 02:00:00:00:00:ee(on wlan0)\n\tSSID: six\n\tfreq: 5955\n\tsignal: -70.00 dBm\n"
               "BSS 02:00:00:00:00:ff(on wlan0)\n\tSSID: faint\n\tsignal: -199.00 dBm\n");
  m_root.Write("link.txt", "Not connected.\n");
  // Without a signal line the rssi does not exist, while the strength is still a number, 0.
  EXPECT_EQ(Evaluate(R"((exists rssi of it, signal strength of it, exists channel number of it, exists channel band of it) of visible networks whose (ssid of it = "quiet") of wifi of adapter "wlan0" of network)"),
            "False, 0, False, False");
  // A frequency of 5955 is channel 1 of the 6 GHz band, (5955 - 5950) / 5. The band reads Unknown,
  // which keeps it apart from channel 1 at 2.4 GHz.
  EXPECT_EQ(Evaluate(R"((channel number of it, channel band of it, rssi of it) of visible networks whose (ssid of it = "six") of wifi of adapter "wlan0" of network)"),
            "1, Unknown, -70");
  // The rssi is passed on as read, even at -199; only the strength stops at 0.
  EXPECT_EQ(Evaluate(R"((rssi of it, signal strength of it) of visible networks whose (ssid of it = "faint") of wifi of adapter "wlan0" of network)"),
            "-199, 0");
  // The wifi itself still exists when not associated. Its encryption is Unknown, which counts as
  // not secured, and only the ssid and the current network are absent.
  EXPECT_EQ(Evaluate(R"((encryption of it, secured of it, exists ssid of it, exists current network of it) of wifi of adapter "wlan0" of network)"),
            "Unknown, False, False, False");
}

// Each walk reads the last scan again: an answer kept from an earlier walk would be stale.
TEST_F(WifiUnitsTest, EveryWalkReadsTheScanAgain) {
  EXPECT_EQ(Evaluate(R"(number of visible networks of wifi of adapter "wlan0" of network)"), "2");
  m_root.Write("scan.txt", "BSS 02:00:00:00:00:dd(on wlan0)\n\tSSID: only\n");
  EXPECT_EQ(Evaluate(R"(number of visible networks of wifi of adapter "wlan0" of network)"), "1");
  // Two walks within one expression must both see the new scan, as must separate expressions.
  EXPECT_EQ(Evaluate(R"((number of visible networks of it, ssids of visible networks of it) of wifi of adapter "wlan0" of network)"),
            "1, only");
}

// Lets unique_ptr release an expression through the engine's own function, the counterpart of
// Create_New_Inspector_Expression, also when an ASSERT leaves the test early.
struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};

// No earlier answer about the networks seen counts as current: the scan may have changed.
TEST_F(WifiUnitsTest, AnAnswerAboutVisibleNetworksNeverSeemsUnchanged) {
  for (char const* text : {R"(bssids of visible networks of wifi of adapter "wlan0" of network)",
                           R"(ssids of visible networks of wifi of adapter "wlan0" of network)"}) {
    evaluation_test::BudgetContext const patient(1'000'000'000);
    // Declared after the context and before the expression, so the expression is destroyed first,
    // while both are still there.
    InspectorContextMaintainer const maintainer(&patient);
    std::unique_ptr<InspectorExpression, DeleteExpression> const expression(
        Create_New_Inspector_Expression(&patient));
    expression->AddText(ConstData(std::string_view(text)));
    expression->EndText();
    InspectionFingerprint fingerprint = InspectionFingerprint::Empty();
    // The evaluation fills the fingerprint that the next line judges. A value is required first,
    // since the check is meant for an answer that was really given.
    ASSERT_NE(expression->FirstValueWithFingerprint(fingerprint), nullptr) << text;
    // Nothing in the root has changed since the evaluation, and the answer must still not count as
    // unchanged.
    EXPECT_FALSE(expression->SeemsUnchanged(fingerprint)) << text;
  }
}

}  // namespace

}  // namespace wifi_inspectors_test
