// Power save as start-up wires it: the control manager's periods over the agent's managers, the
// power supplies of the system root and the kernel's routes and interfaces.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WirePowerSave.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace wire_power_save_test {

using MacintoshPlatform::OptionsManager;

constexpr std::uint64_t kMinute = 60'000;

// Sleeps nothing and counts what it was asked to sleep.
class CountingSleeper : public ControlSleeper {
 public:
  void Sleep(std::uint32_t milliseconds, int) override { slept += milliseconds; }
  std::uint64_t slept = 0;
};

// The exit status of `body` run in a child process; 100 when the child did not exit.
int InChild(std::function<int()> const& body) {
  pid_t const child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 100;
  return WEXITSTATUS(status);
}

class PowerSaveWiring : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    OptionsManager::ResetForTesting();
    Store("_ZLNClient_Resource_PowerSaveEnable", "1");
    for (int index = 0; index < 6; ++index)
      Store(("_ZLNClient_Resource_PowerSaveTimeout" + std::to_string(index)).c_str(), std::to_string(index + 1));
    // Start-up makes the report manager before the service loop runs.
    ReportManager::Install(&m_reports);
    ControlManagerServices services;
    services.sleeper = &m_sleeper;
    Control().SetServices(services);
    // The relay was selected a year's interval ago, so that no selection is due.
    Store("_ZLNClient_RelaySelect_IntervalSeconds", "31536000");
    Control().InitIPAddressList();
    Control().RelaySelected(URLInfo(UTF8Ref("http://relay.example:52311/cgi-bin/gather.exe?id=1")));
  }
  void TearDown() override {
    Control().SetPowerSaveServices(nullptr);
    Control().SetServices(ControlManagerServices());
    ReportManager::Install(nullptr);
    OptionsManager::ResetForTesting();
    SiteStoreFolder::TearDown();
  }
  static ControlManager& Control() { return ControlManager::The(); }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
    OptionsManager::RefreshRealtimeControls();
  }
  // A power supply of the system root, as the kernel lists it.
  void Supply(std::string const& name, std::vector<std::pair<std::string, std::string>> const& attributes) {
    std::string const folder = m_root + "/sys/devices/platform/" + name + "/power_supply/" + name;
    std::filesystem::create_directories(folder);
    for (auto const& [attribute, value] : attributes) std::ofstream(folder + "/" + attribute) << value << "\n";
    std::filesystem::create_directories(m_root + "/sys/class/power_supply");
    std::filesystem::create_directory_symlink("../../devices/platform/" + name + "/power_supply/" + name,
                                              m_root + "/sys/class/power_supply/" + name);
  }
  bool Enter() { return Control().EnterPowerSaveMode(m_auth); }
  // The timeout the second of two evaluations picks, the first having seen the power level.
  std::uint64_t SettledTimeout(bool reachable) {
    Control().EvaluatePowerSaveTimeout(reachable);
    return Control().EvaluatePowerSaveTimeout(reachable);
  }

  AgentWiringObjects m_objects;
  ReportManager m_reports{ReportServices()};
  CountingSleeper m_sleeper;
  AuthenticationHandler m_auth;
};

TEST_F(PowerSaveWiring, BeforeTheInstallTheAgentNeverSleepsAfterItAnIdleAgentDoes) {
  SettledTimeout(true);
  EXPECT_FALSE(Enter());
  EXPECT_FALSE(Control().GetNetworkState());
  EXPECT_EQ(m_sleeper.slept, 0u);

  InstallAgentPowerSaveServices(m_objects);
  bool const reachable = Control().GetNetworkState();
  SettledTimeout(reachable);
  // Nothing waits in the agent's managers: the period runs its whole timeout, by the network.
  EXPECT_TRUE(Enter());
  EXPECT_EQ(m_sleeper.slept, (reachable ? 1 : 4) * kMinute);
}

struct BatteryCase {
  char const* name;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> supplies;
  std::uint64_t minutes;
};
void PrintTo(BatteryCase const& c, std::ostream* out) { *out << c.name; }

class PowerSaveBatteries : public PowerSaveWiring, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(PowerSaveBatteries, ChooseTheTimeoutByTheirCharge) {
  for (auto const& [name, attributes] : GetParam().supplies) Supply(name, attributes);
  InstallAgentPowerSaveServices(m_objects);
  EXPECT_EQ(SettledTimeout(true), GetParam().minutes * kMinute);
  EXPECT_EQ(SettledTimeout(false), (GetParam().minutes + 3) * kMinute);
}

// The timeouts are 1 to 6 minutes: external power and a full battery take the first, a normal
// charge the second, a low one the third.
INSTANTIATE_TEST_SUITE_P(
    Supplies, PowerSaveBatteries,
    ::testing::Values(
        BatteryCase{"no supplies", {}, 1},
        BatteryCase{"mains online", {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "20"}}}}, 1},
        BatteryCase{"battery at 80 %", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "80"}}}}, 1},
        BatteryCase{"battery at 50 %", {{"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}}, 2},
        BatteryCase{"battery at 20 %", {{"BAT0", {{"type", "Battery"}, {"capacity", "20"}}}}, 3}));

TEST_F(PowerSaveWiring, AFreshNetworkNamespaceIsUnreachable) {
  InstallAgentPowerSaveServices(m_objects);
  int const status = InChild([] {
    if (::unshare(CLONE_NEWNET) != 0) return 2;
    return ControlManager::The().GetNetworkState() ? 1 : 0;
  });
  if (status == 2) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(status, 0);
}

TEST_F(PowerSaveWiring, APendingReportKeepsAReachableAgentAwake) {
  InstallAgentPowerSaveServices(m_objects);
  if (!Control().GetNetworkState()) GTEST_SKIP() << "the network is not reachable here";
  SettledTimeout(true);
  // In a child, so that the report stays unsent in this process.
  EXPECT_EQ(InChild([this] {
              m_reports.SetReportPending();
              return Enter() ? 1 : 0;
            }),
            0);
  EXPECT_TRUE(Enter());
}

}  // namespace wire_power_save_test
