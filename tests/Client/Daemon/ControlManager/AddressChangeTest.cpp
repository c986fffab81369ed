#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Files/FileLocation.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"
#include "tests/support/NetworkNamespace.h"

namespace address_change_test {

using control_doubles::ControlFixture;
using MacintoshPlatform::OptionsManager;
using Reason = RegisterOrRelaySelectReason;

constexpr int kBoundSeconds = 20;

// What the machine's addresses do between the first look and the next, and what must follow.
struct ChangeCase {
  char const* name;
  // Shell commands run in the test's own network namespace after the first look.
  char const* change;
  // The adapter text the relay gave, "" for none.
  char const* adapter;
  bool delayOnIPChange, alwaysOnIPListChange, disableTrigger;
  bool need;
  Reason registration;
  bool delay;
  // The line that says the adapter's address is still there.
  bool adapterKept;
};
void PrintTo(ChangeCase const& c, std::ostream* out) { *out << c.name; }

class AddressChanges : public ControlFixture, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  void Store(char const* name, bool on) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(on ? "1" : "0"), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }

  // Runs in the child, in a network namespace of its own where the interface "zlnaddr" (one end
  // of a veth pair) holds 10.77.0.1/24; "" when everything held, else what did not.
  std::string Scenario(ChangeCase const& c) {
    control_doubles::FakeClock clock;
    m_services.clock = &clock;
    Control().SetServices(m_services);
    Store("_ZLNClient_RelaySelect_DelayOnIPChange", c.delayOnIPChange);
    Store("_ZLNClient_RelaySelect_AlwaysOnIPListChange", c.alwaysOnIPListChange);
    Store("_ZLNClient_RelaySelect_DisableIPChangeTrigger", c.disableTrigger);
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_RelaySelect_IntervalSeconds"),
                             UTF8Ref("31536000"), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
    OptionsManager::SetListenPort(52311, c.adapter);
    Instant const start = clock.now;
    Control().InitIPAddressList();
    Control().RelaySelected(URLInfo(UTF8Ref("http://relay.example:52311/")));
    Control().Registered();
    IPAddressUnified const first = TextToIPAddress(ConstData(std::string_view("10.77.0.1")));
    if (!Control().GetCurrentIPAddressList().Contains(first)) return "the first look missed 10.77.0.1";
    char const kKept[] = "IP contained in IP Address List: not triggering a new relay select.";
    int const keptBefore = DebugLogged(kKept);
    if (std::system(c.change) != 0) return std::string("the change failed: ") + c.change;
    IPAddressUnified const added = TextToIPAddress(ConstData(std::string_view("10.77.0.2")));
    bool select = false, delay = false;
    // Half a minute later the addresses are not looked at again.
    clock.now = start + TimeInterval::FromSeconds(30);
    if (Control().NeedToRegister(FileLocation(), select, delay)) return "due half a minute later";
    if (Control().GetCurrentIPAddressList().Contains(added)) return "looked again within the minute";
    clock.now = start + TimeInterval::FromSeconds(61);
    bool const need = Control().NeedToRegister(FileLocation(), select, delay);
    if (DebugLogged("IPList changed.") != 2) return "the list was not refreshed exactly once more";
    if (need != c.need) return "due: " + std::to_string(need);
    if (Control().GetRegistrationReason() != c.registration)
      return "registration reason " + std::to_string(static_cast<int>(Control().GetRegistrationReason()));
    if (Control().GetRelaySelectReason() != c.registration)
      return "selection reason " + std::to_string(static_cast<int>(Control().GetRelaySelectReason()));
    if (select != c.need) return "selection due: " + std::to_string(select);
    if (delay != c.delay) return "delay: " + std::to_string(delay);
    bool const kept = DebugLogged(kKept) == keptBefore + 1;
    if (kept != c.adapterKept) return "adapter line: " + std::to_string(kept);
    if (c.registration != Reason::NoReason && DebugLogged("Registration triggered IP address changed") != 1)
      return "the trigger was not logged";
    return "";
  }
};

TEST_P(AddressChanges, OnARealInterfaceTriggerWhatTheSettingsSay) {
  ChangeCase const& c = GetParam();
  m_services.interfaces = {};
  Control().SetServices(m_services);
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
      "ip link set lo up && ip link add zlnaddr type veth peer name zlnpeer && "
      "ip link set zlnpeer up && ip link set zlnaddr up && ip addr add 10.77.0.1/24 dev zlnaddr",
      kBoundSeconds, [this, &c] { return Scenario(c); });
  if (run.refused) GTEST_SKIP() << "the system gives this process no network namespace with a veth pair";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
}

constexpr char kAdapter[] = "00-11-22-33-44-55_10.77.0.0/24_10.77.0.1_1";
constexpr char kAdd[] = "ip addr add 10.77.0.2/24 dev zlnaddr";
constexpr char kMove[] = "ip addr add 10.77.0.2/24 dev zlnaddr && ip addr del 10.77.0.1/24 dev zlnaddr";

INSTANTIATE_TEST_SUITE_P(
    Table, AddressChanges,
    ::testing::Values(
        ChangeCase{"AddedWithDelay", kAdd, "", true, false, false, true, Reason::IPAddressChanged, true, false},
        ChangeCase{"AddedWithoutDelay", kAdd, "", false, false, false, true, Reason::IPAddressChanged, false, false},
        ChangeCase{"AdapterStillThere", kAdd, kAdapter, true, false, false, false, Reason::NoReason, false, true},
        ChangeCase{"AdapterStillThereAlwaysCounts", kAdd, kAdapter, true, true, false, true, Reason::IPAddressChanged,
                   true, false},
        ChangeCase{"AdapterGone", kMove, kAdapter, true, false, false, true, Reason::IPAddressChanged, true, false},
        ChangeCase{"TriggerDisabled", kAdd, "", true, false, true, false, Reason::NoReason, false, false}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace address_change_test
