#pragma once
// What the relay-selection suites share: two stand-in relays on loopback (A, the program's relay
// of the client-authentication support, and B, one of its own), their registration programs, a
// clock for the retry timers, sleeps that are counted instead of slept, ICMP sockets that never
// answer, and a registration manager and relay selector over a control manager of the test's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Core/RetryTimer.h"
#include "tests/Client/Relays/Candidates/RelaySelectTestSupport.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"
#include "tests/support/Relay/RegistrationRoutes.h"

namespace relay_selection_test {

test_relay::RegistrationRoutes& RoutesA();
test_relay::TestRelay& RelayB();
test_relay::RegistrationRoutes& RoutesB();
// "https://127.0.0.1:{port}" of each relay, and of a loopback port nothing listens on.
std::string UrlA();
std::string UrlB();
std::string ClosedUrl();
std::uint16_t ClosedPort();

class TestClock : public RetryTimer::Environment {
 public:
  Instant Now() const override { return now; }
  std::uint32_t Random32() const override { return 0; }
  Instant now = Instant::Now();
};

class RegistrationClockDouble : public RegistrationClocks {
 public:
  Instant LocalNow() const override { return local; }
  std::int64_t MonotonicMilliseconds() const override { return 1000; }
  Instant local = Instant::Now();
};

// Every slice is recorded instead of slept; a stop can be requested at a given slice (counted
// from 1), and a test can act at each.
class CountedSleeps : public ControlSleeper {
 public:
  void Sleep(std::uint32_t milliseconds, int) override {
    slices.push_back(milliseconds);
    if (onSlice) onSlice(slices.size());
    if (stopAtSlice != 0 && slices.size() == stopAtSlice && control != nullptr) control->SetStopRequest(15u);
    // A loop that never ends by itself is stopped: the two-minute sleep is 480 slices.
    if (slices.size() >= kMostSlices && control != nullptr) control->SetStopRequest(15u);
  }
  static constexpr std::size_t kMostSlices = 5000;
  std::vector<std::uint32_t> slices;
  std::size_t stopAtSlice = 0;
  std::function<void(std::size_t)> onSlice;
  ControlManager* control = nullptr;
};

int Count(std::string const& text, std::string const& part);
void Answer(test_relay::RegistrationRoutes& routes, char const* status);

class NoClockSetter : public SystemClockSetter {
 public:
  bool SetSystemClock(std::int64_t) override { return false; }
};

class Selecting : public exchange_test::AgentFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new selector (as after a restart), with the selected entry the control manager saved.
  void MakeSelector();
  URL Deployment() const { return URL(UTF8Ref(UrlA() + "/cgi-bin/gather")); }
  void Initialize(bool tryCurrentRelayFirst = false, bool delayed = false);
  // One DoWork; its finished flag is kept.
  bool Work();

  int RequestsOf(test_relay::RegistrationRoutes const& routes) const { return int(routes.Requests().size()); }

  TestClock m_clock;
  RegistrationClockDouble m_registrationClocks;
  NoClockSetter m_setter;
  CountedSleeps m_sleeps;
  CountingProbe m_probe;
  std::unique_ptr<ControlManager> m_control;
  std::unique_ptr<RegistrationManager> m_manager;
  std::unique_ptr<RelaySelector> m_selector;
  std::function<Instant(Instant)> m_ipChanged;
  bool m_finished = false;
  // The system's ICMP sockets instead of the silent double.
  bool m_useSystemProbe = false;
  LocalServiceEvaluation* m_localServices = nullptr;
  RelayInfoPort* m_relayInfo = nullptr;
  // The resolution of relays named in the relay list; empty: the system's.
  HostNameResolver m_resolve;
};

}  // namespace relay_selection_test
