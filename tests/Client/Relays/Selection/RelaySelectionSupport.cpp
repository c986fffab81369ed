/*
 * Builds and takes down the state that the relay-selection tests run on. The relays, their routes
 * and the closed port are function statics that outlive a single test, so SetUp resets the routes
 * and forgets recorded requests before it creates the test's own objects. The control manager
 * comes first, then the registration manager, then the selector that uses both. MakeSelector may
 * be called again in the middle of a test to swap the selector; after that Initialize must come
 * before Work.
 */
#include "tests/Client/Relays/Selection/RelaySelectionSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Storage/StoragePath.h"

namespace relay_selection_test {

using MacintoshPlatform::OptionsManager;

test_relay::RegistrationRoutes& RoutesA() {
  static test_relay::RegistrationRoutes routes(auth_test::Relay());
  return routes;
}

test_relay::TestRelay& RelayB() {
  // Kept to the end of the program, like the relay A of the support.
  static test_relay::TestRelay* const relay = new test_relay::TestRelay();
  return *relay;
}

test_relay::RegistrationRoutes& RoutesB() {
  static test_relay::RegistrationRoutes routes(RelayB());
  return routes;
}

std::string UrlA() { return "https://127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort); }
std::string UrlB() { return "https://127.0.0.1:" + std::to_string(RelayB().Address().httpsPort); }

// The system picks a free port, and closing the socket leaves nothing of this program listening
// there. The number is kept for the whole run, so stored settings and expected log texts agree.
std::uint16_t ClosedPort() {
  static std::uint16_t const port = [] {
    int const s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
  }();
  return port;
}

// Matches do not overlap: "aa" is found twice in "aaaa". The part must not be empty, or the search
// would not advance.
int Count(std::string const& text, std::string const& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Changes only the status; the version and ids chosen in SetUp stay as they are.
void Answer(test_relay::RegistrationRoutes& routes, char const* status) {
  routes.Configure([status](test_relay::RegistrationRouteSettings& s) { s.status = status; });
}

std::string ClosedUrl() { return "https://127.0.0.1:" + std::to_string(ClosedPort()); }

void Selecting::SetUp() {
  AgentFixture::SetUp();
  UseRegistrationStorage();
  for (test_relay::RegistrationRoutes* routes : {&RoutesA(), &RoutesB()}) {
    routes->Reset();
    routes->ClearRequests();
    // Below the authentication level: no key exchange after a registration.
    routes->Configure([](test_relay::RegistrationRouteSettings& s) { s.relayVersion = "8.5.594.0"; });
  }
  RoutesB().Configure([](test_relay::RegistrationRouteSettings& s) { s.firstComputerId = 200; });
  m_control = std::make_unique<ControlManager>();
  m_sleeps.control = m_control.get();
  RegistrationManagerServices services;
  services.clocks = &m_registrationClocks;
  services.clockSetter = &m_setter;
  services.control = m_control.get();
  services.computerName = "desk-12";
  m_manager = std::make_unique<RegistrationManager>(services);
  MakeSelector();
}

// The selector holds plain pointers to both managers, and the registration manager to the control
// manager, so each goes before what it uses.
void Selecting::TearDown() {
  m_selector.reset();
  m_manager.reset();
  m_control.reset();
  AgentFixture::TearDown();
}

void Selecting::MakeSelector() {
  m_selector.reset();
  RelaySelectionServices services;
  services.registration = m_manager.get();
  services.control = m_control.get();
  services.clock = &m_clock;
  services.hostSelector.probe = m_useSystemProbe ? nullptr : &m_probe;
  services.localServices = m_localServices;
  services.relayInfo = m_relayInfo;
  services.resolve = m_resolve;
  // The callback is looked up at each call, so a test may set it after the selector was made.
  // Without one the answer is time zero.
  services.ipChanged = [this](Instant now) { return m_ipChanged ? m_ipChanged(now) : Instant(0); };
  m_selector = std::make_unique<RelaySelector>(services);
  ControlManagerServices control;
  control.sleeper = &m_sleeps;
  control.relaySelection = m_selector.get();
  m_control->SetServices(control);
  HostSelectorEntry saved;
  URL const deployment = Deployment();
  if (m_control->LoadSelectedRelay(saved, URLInfo(deployment))) m_selector->SetSelectedHostSelectorEntry(saved);
}

void Selecting::Initialize(bool tryCurrentRelayFirst, bool delayed) {
  m_selector->Initialize(Deployment(), FileLocation(UTF8Ref(m_folder.PathOf("site"))), tryCurrentRelayFirst, delayed);
}

bool Selecting::Work() { return m_selector->DoWork(m_finished, nullptr); }

}  // namespace relay_selection_test
