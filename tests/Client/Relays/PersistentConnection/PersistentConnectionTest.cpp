// The persistent relay connection against the stand-in relay's persistent endpoint: the opening
// delay and the UDP ping that makes it unneeded, frames split by TCP, heartbeats, retries, the
// relay's end of the stream, the settings it is configured from, and the datagrams it forwards.

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

namespace persistent_connection_test {

using namespace listener_test_support;
using MacintoshPlatform::OptionsManager;
using namespace std::chrono_literals;

class RecordingLog : public PersistentConnectionLog {
 public:
  void ITListenerLog(std::string const& text, bool debug) override {
    std::lock_guard const lock(mutex);
    lines.emplace_back(text, debug);
  }
  int Logged(std::string const& text, bool debug = false) const {
    std::lock_guard const lock(mutex);
    int count = 0;
    for (auto const& [line, flag] : lines)
      if (line.find(text) != std::string::npos && flag == debug) ++count;
    return count;
  }
  std::string All() const {
    std::lock_guard const lock(mutex);
    std::string all;
    for (auto const& [line, flag] : lines) all += (flag ? "[debug] " : "") + line + "\n";
    return all;
  }
  mutable std::mutex mutex;
  std::vector<std::pair<std::string, bool>> lines;
};

std::string Text(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

class Persistent : public exchange_test::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    auth_test::Relay().Persistent().SetHeartbeatFrequency("");
    auth_test::Relay().Persistent().SetRefused(false);
    m_base = auth_test::Relay().Persistent().Connections();
    PersistentConnectionServices services;
    services.clock = [this] { return m_start + TimeInterval::FromSeconds(m_seconds.load()); };
    services.stop = [] { return false; };
    m_manager = std::make_unique<PersistentConnectionManager>(services);
    m_manager->SetLog(&m_log);
    m_manager->SetData(Data());
    ListenerServices listening;
    listening.persistent = m_manager.get();
    m_listener = std::make_unique<ITListener>(m_io, listening);
    m_listenPort = FreePort();
    ASSERT_TRUE(m_listener->ListenTo(m_listenPort, {}, IPV4ThenIPV6, Instant()));
  }
  void TearDown() override {
    m_listener.reset();
    m_manager.reset();
    AgentFixture::TearDown();
  }

  PersistentConnectionData Data() const {
    PersistentConnectionData data;
    data.enabled = true;
    data.relayHost = "127.0.0.1";
    data.relayPort = auth_test::Relay().Address().httpsPort;
    data.computerId = 4711;
    data.retryLimit = 2;
    data.retryIntervalSeconds = 180;
    data.listenPort = m_listenPort;
    data.subnet = TextToIPSubnet(ConstData(std::string_view("127.0.0.0/8")));
    return data;
  }
  void Change(std::function<void(PersistentConnectionData&)> const& change) {
    PersistentConnectionData data = m_manager->Data();
    change(data);
    m_manager->SetData(std::move(data));
  }

  void Advance(std::int64_t seconds) { m_seconds += seconds; }
  // One pass of the listener, which steps the connection first.
  void Pass() { m_listener->GetPendingMessage(Instant()); }
  bool PumpUntil(std::function<bool()> const& done) { return listener_test_support::PumpUntil(*m_listener, Instant(), done); }
  std::size_t Connections() const { return auth_test::Relay().Persistent().Connections() - m_base; }

  // Prepared, sixty seconds later connected.
  void Open() {
    m_manager->PreparePersistentConnection();
    Advance(PersistentConnectionManager::kOpeningDelaySeconds);
    Pass();
    ASSERT_EQ(m_manager->GetState(), PersistentConnectionManager::Open) << m_log.All();
    ASSERT_TRUE(auth_test::Relay().Persistent().WaitForConnections(m_base + 1, 10s));
  }

  Instant const m_start = Instant::Now();
  std::atomic<std::int64_t> m_seconds{0};
  std::size_t m_base = 0;
  std::uint16_t m_listenPort = 0;
  RecordingLog m_log;
  RecordingIO m_io;
  std::unique_ptr<PersistentConnectionManager> m_manager;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(Persistent, NothingConnectsForSixtySecondsAndAUDPPingInThatTimeEndsTheAttempt) {
  EXPECT_FALSE(m_manager->IsOpening());
  m_manager->PreparePersistentConnection();
  Advance(59);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Opening);
  EXPECT_TRUE(m_manager->IsOpening());
  EXPECT_FALSE(m_manager->IsOpen());
  m_manager->SetUDPReceived();
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Closed);
  EXPECT_EQ(m_log.Logged("OpenPersistentConnection: UDP received."), 1) << m_log.All();
  Advance(600);
  Pass();
  EXPECT_EQ(Connections(), 0u);
}

TEST_F(Persistent, AFrameSplitByTCPYieldsOneCommandAndTwoFramesInOneWriteYieldTwo) {
  Open();
  EXPECT_EQ(auth_test::Relay().Persistent().ComputerIds().back(), "4711");
  EXPECT_EQ(m_log.Logged("OpenPersistentConnection: socket opened successfully."), 1) << m_log.All();
  EXPECT_EQ(m_log.Logged("Establishing persistent connection", true), 1) << m_log.All();
  int const descriptor = m_manager->ConnectionSocket();
  ASSERT_NE(descriptor, -1);
  EXPECT_TRUE(m_manager->IsOpen());
  EXPECT_FALSE(m_manager->IsOpening());
  EXPECT_TRUE(m_manager->IsPersistentConnection(descriptor));
  EXPECT_FALSE(m_manager->IsPersistentConnection(descriptor + 1));
  EXPECT_FALSE(m_manager->IsPersistentConnection(-1));
  EXPECT_NE(std::find(g_vSocketsToUse.begin(), g_vSocketsToUse.end(), descriptor), g_vSocketsToUse.end());
  int keepAlive = 0;
  socklen_t length = sizeof keepAlive;
  ASSERT_EQ(::getsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length), 0);
  EXPECT_EQ(keepAlive, 1);
  struct Option {
    int level, name, value;
  } const options[] = {{IPPROTO_TCP, TCP_KEEPCNT, 10}, {IPPROTO_TCP, TCP_KEEPINTVL, 30}, {IPPROTO_TCP, TCP_KEEPIDLE, 14400}};
  for (Option const& option : options) {
    int value = 0;
    length = sizeof value;
    ASSERT_EQ(::getsockopt(descriptor, option.level, option.name, &value, &length), 0);
    EXPECT_EQ(value, option.value) << option.name;
  }
  EXPECT_EQ(m_log.Logged("PersistentConnection failed to set"), 0) << m_log.All();

  Bytes const frame = Header10(21, 9, 5);
  ASSERT_EQ(frame.size(), 21u);
  ASSERT_TRUE(auth_test::Relay().Persistent().Write(Text(Bytes(frame.begin(), frame.begin() + 12))));
  // The first piece is read on its own before the rest is sent.
  auto const until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    pollfd polled{descriptor, POLLIN, 0};
    if (::poll(&polled, 1, 10) > 0) break;
  }
  Pass();
  EXPECT_TRUE(m_io.commands.empty());
  ASSERT_TRUE(auth_test::Relay().Persistent().Write(Text(Bytes(frame.begin() + 12, frame.end()))));
  ASSERT_TRUE(PumpUntil([&] { return !m_io.commands.empty(); }));
  ASSERT_EQ(m_io.commands.size(), 1u);
  EXPECT_EQ(m_io.commands[0].sequence, 21u);
  EXPECT_EQ(m_io.commands[0].argument, 5u);

  Bytes two = Header10(22, 9, 6);
  Bytes const second = Header10(23, 9, 7);
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(auth_test::Relay().Persistent().Write(Text(two)));
  ASSERT_TRUE(PumpUntil([&] { return m_io.commands.size() == 3; }));
  EXPECT_EQ(m_io.commands[1].sequence, 22u);
  EXPECT_EQ(m_io.commands[2].sequence, 23u);
}

TEST_F(Persistent, MissingHeartbeatsRecycleTheConnectionAtTheFourthLateCheck) {
  auth_test::Relay().Persistent().SetHeartbeatFrequency("60");
  Open();
  EXPECT_EQ(m_manager->HeartbeatInterval(), 60u);
  Advance(64);
  Pass();
  EXPECT_EQ(m_manager->MissedHeartbeats(), 0u);
  for (int late = 1; late <= 3; ++late) {
    Advance(late == 1 ? 1 : 65);
    Pass();
    EXPECT_EQ(m_manager->MissedHeartbeats(), late);
    EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Open);
  }
  Advance(65);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::ReopenPending);
  EXPECT_EQ(m_log.Logged("PersistentConnection Heartbeat is not received three times in a row, recycling the "
                         "Persistent Connection."),
            1)
      << m_log.All();
  EXPECT_EQ(m_log.Logged("ClosePersistentConnection: close socket."), 1) << m_log.All();
  EXPECT_EQ(m_manager->ConnectionSocket(), -1);
  EXPECT_TRUE(auth_test::Relay().Persistent().WaitForClosedByAgent(2s));
}

TEST_F(Persistent, AHeartbeatStartsTheCountAfreshAndTakesItsInterval) {
  auth_test::Relay().Persistent().SetHeartbeatFrequency("60");
  Open();
  Advance(65);
  Pass();
  EXPECT_EQ(m_manager->MissedHeartbeats(), 1u);
  m_manager->ReceivedHeartbeat(120);
  EXPECT_EQ(m_log.Logged("Persistent heartbeat received.", true), 1) << m_log.All();
  EXPECT_EQ(m_manager->MissedHeartbeats(), 0u);
  EXPECT_EQ(m_manager->HeartbeatInterval(), 120u);
  Advance(124);
  Pass();
  EXPECT_EQ(m_manager->MissedHeartbeats(), 0u);
  Advance(1);
  Pass();
  EXPECT_EQ(m_manager->MissedHeartbeats(), 1u);
}

// Whether at least `count` bytes wait unread on the descriptor, within the bound.
bool UnreadWithin(int descriptor, int count, std::chrono::milliseconds bound) {
  auto const end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int unread = 0;
    if (::ioctl(descriptor, FIONREAD, &unread) == 0 && unread >= count) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
}

// An unfinished frame of a connection that was recycled does not prefix the next one's first.
TEST_F(Persistent, ARecycledConnectionStartsWithoutTheOldOnesUnfinishedFrame) {
  auth_test::Relay().Persistent().SetHeartbeatFrequency("60");
  Open();
  Bytes const frame = Header10(31, 9, 5);
  ASSERT_TRUE(auth_test::Relay().Persistent().Write(Text(Bytes(frame.begin(), frame.begin() + 9))));
  // The pass reads the unfinished frame once it has reached the agent's end.
  ASSERT_TRUE(UnreadWithin(m_manager->ConnectionSocket(), 9, 10s));
  Pass();
  for (int late = 0; late < 4; ++late) {
    Advance(65);
    Pass();
  }
  ASSERT_EQ(m_manager->GetState(), PersistentConnectionManager::ReopenPending);
  Advance(180);
  Pass();
  Advance(60);
  Pass();
  ASSERT_EQ(m_manager->GetState(), PersistentConnectionManager::Open) << m_log.All();
  ASSERT_TRUE(auth_test::Relay().Persistent().WaitForConnections(m_base + 2, 10s));
  ASSERT_TRUE(auth_test::Relay().Persistent().Write(Text(Header10(32, 9, 6))));
  ASSERT_TRUE(PumpUntil([&] { return !m_io.commands.empty(); }));
  EXPECT_EQ(m_io.commands.front().sequence, 32u);
}

TEST_F(Persistent, ANonNumericHeartbeatFrequencyLeavesCheckingOff) {
  auth_test::Relay().Persistent().SetHeartbeatFrequency("sixty");
  Open();
  EXPECT_EQ(m_manager->HeartbeatInterval(), 0u);
  for (int i = 0; i < 5; ++i) {
    Advance(10000);
    Pass();
  }
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Open);
  EXPECT_EQ(m_manager->MissedHeartbeats(), 0u);
}

TEST_F(Persistent, ARelayEndingTheStreamMovesTheConnectionToReopen) {
  Open();
  auth_test::Relay().Persistent().Close();
  ASSERT_TRUE(PumpUntil([&] { return m_manager->GetState() == PersistentConnectionManager::ReopenPending; }));
  EXPECT_EQ(m_manager->ConnectionSocket(), -1);
  // After the retry interval and the opening delay it connects again.
  Advance(180);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Opening);
  EXPECT_EQ(m_manager->RetryCount(), 1u);
  Advance(60);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Open) << m_log.All();
  EXPECT_TRUE(auth_test::Relay().Persistent().WaitForConnections(m_base + 2, 10s));
}

TEST_F(Persistent, WithTheRetryLimitZeroTheFirstFailureClosesForGood) {
  auth_test::Relay().Persistent().SetRefused(true);
  Change([](PersistentConnectionData& d) { d.retryLimit = 0; });
  m_manager->PreparePersistentConnection();
  Advance(60);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::ReopenPending);
  EXPECT_EQ(m_log.Logged("OpenPersistentConnection: open socket failed with error code 0. Http status code is 503"), 1)
      << m_log.All();
  EXPECT_EQ(m_log.Logged("EstablishPersistentConnection failed."), 1) << m_log.All();
  // The retry interval runs from the preparation.
  Advance(119);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::ReopenPending);
  Advance(1);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Closed);
  Advance(1000);
  Pass();
  EXPECT_EQ(Connections(), 1u);
}

TEST_F(Persistent, RetriesStopAtTheLimit) {
  auth_test::Relay().Persistent().SetRefused(true);
  m_manager->PreparePersistentConnection();
  for (int attempt = 0; attempt < 3; ++attempt) {
    Advance(60);
    Pass();
    ASSERT_EQ(m_manager->GetState(), PersistentConnectionManager::ReopenPending) << attempt;
    Advance(180);
    Pass();
  }
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Closed);
  EXPECT_EQ(m_manager->RetryCount(), 2u);
  EXPECT_EQ(Connections(), 3u);
}

TEST_F(Persistent, ACloseRequestEndsTheConnectionAtTheNextStep) {
  Open();
  int const descriptor = m_manager->ConnectionSocket();
  m_manager->ClosePersistentConnection();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::CloseRequested);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Closed);
  EXPECT_FALSE(m_manager->IsPersistentConnection(descriptor));
  EXPECT_FALSE(m_manager->IsOpen());
  EXPECT_TRUE(auth_test::Relay().Persistent().WaitForClosedByAgent(2s));
  m_manager->ClosePersistentConnection();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Closed);
}

TEST(PersistentDefaults, ANewManagerIsClosedDisabledAndHoldsNoSocket) {
  PersistentConnectionManager const manager;
  EXPECT_FALSE(manager.IsEnabled());
  EXPECT_EQ(manager.GetState(), PersistentConnectionManager::Closed);
  EXPECT_FALSE(manager.IsUDPListening());
  EXPECT_EQ(manager.HeartbeatInterval(), 0u);
  PersistentConnectionData const data = manager.Data();
  EXPECT_EQ(data.relayPort, 52311u);
  EXPECT_EQ(data.retryLimit, 4u);
  EXPECT_EQ(data.retryIntervalSeconds, 180u);
  EXPECT_FALSE(data.subnet.has_value());
}

TEST_F(Persistent, ADisabledConnectionDoesNothing) {
  m_manager->SetEnabled(false);
  m_manager->PreparePersistentConnection();
  Advance(600);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Opening);
  EXPECT_EQ(Connections(), 0u);
}

TEST_F(Persistent, TheListenersReconfigurationReopensAnOpenConnectionAndKeepsItsUDPSocket) {
  Open();
  std::uint16_t const port = FreePort();
  ASSERT_TRUE(m_listener->ListenTo(port, {}, IPV4ThenIPV6, Instant()));
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::ReopenPending);
  // The UDP socket in the list when the reset came was taken over and handed back.
  EXPECT_EQ(m_io.Logged("Setup Listener success: reusing existing socket."), 1);
  EXPECT_FALSE(m_manager->IsUDPListening());
  Sender const sender;
  ASSERT_TRUE(sender.Send(Header10(5, 9, 1), m_listenPort));
  EXPECT_TRUE(PumpUntil([&] { return m_io.commands.size() == 1; }));
}

TEST_F(Persistent, AResetKeepsAnOpeningConnectionOpeningAndClosesWhenDisabled) {
  m_manager->PreparePersistentConnection();
  m_manager->ResetPersistentConnection();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Opening);
  // The one UDP socket in the list is taken over for the listener's next set-up.
  EXPECT_TRUE(m_manager->IsUDPListening());
  EXPECT_TRUE(g_vSocketsToUse.empty());
  int const socket = m_manager->CopyPersistentUDPListener();
  EXPECT_NE(socket, -1);
  EXPECT_FALSE(m_manager->IsUDPListening());
  m_manager->CopyListenerToPersistentUDP(socket);
  EXPECT_TRUE(m_manager->IsUDPListening());
  m_manager->StopUDPListener();
  EXPECT_FALSE(m_manager->IsUDPListening());
  ASSERT_TRUE(m_listener->ListenTo(m_listenPort, {}, IPV4ThenIPV6, Instant()));
  m_manager->SetEnabled(false);
  m_manager->ResetPersistentConnection();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Closed);
  EXPECT_FALSE(m_manager->IsUDPListening());
  EXPECT_EQ(g_vSocketsToUse.size(), 1u);
}

// The main thread records heartbeats, pings and preparations while the IO manager thread runs the
// machine: every field is guarded (the sanitizer builds catch a race here).
TEST_F(Persistent, TheMainThreadChangesTheStateWhileTheIOThreadRunsIt) {
  auth_test::Relay().Persistent().SetHeartbeatFrequency("60");
  Open();
  std::atomic<bool> done{false};
  std::thread io([&] {
    while (!done) {
      Pass();
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 200; ++i) {
    m_manager->ReceivedHeartbeat(60 + i % 3);
    m_manager->SetUDPReceived();
    Advance(1);
    (void)m_manager->IsOpen();
    (void)m_manager->MissedHeartbeats();
    if (i % 50 == 0) m_manager->SetEnabled(true);
  }
  done = true;
  io.join();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Open);
  EXPECT_TRUE(m_manager->UDPReceived());
  m_manager->PreparePersistentConnection();
  EXPECT_FALSE(m_manager->UDPReceived());
}

// ---- settings ------------------------------------------------------------------------------------

TEST_F(Persistent, TheRelayIsTakenFromTheSelectedRelayOnlyWhenItsPortIsANumber) {
  Store("_ZLNClient_PersistentConnection_Enabled", "1");
  Store("_ZLNClient_PersistentConnection_RetryLimit", "7");
  Store("_ZLNClient_PersistentConnection_RetryIntervalSeconds", "30");
  struct Case {
    std::string selected;
    bool registered;
    std::string host;
    std::uint16_t port;
  } const cases[] = {
      {"127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort), true, "127.0.0.1",
       auth_test::Relay().Address().httpsPort},
      {"127.0.0.1:52311x", true, "", 52311},
      {"127.0.0.1:", true, "", 52311},
      {"127.0.0.1:99999", true, "", 52311},
      {"127.0.0.1", true, "", 52311},
      {"127.0.0.1:1:2", true, "", 52311},
      {"127.0.0.1:80", false, "", 52311},
  };
  for (Case const& c : cases) {
    OptionsManager::SetConfiguration(false, c.selected);
    m_manager->ConfigurePersistentConnection(c.registered);
    PersistentConnectionData const data = m_manager->Data();
    EXPECT_EQ(data.relayHost, c.host) << c.selected;
    EXPECT_EQ(data.relayPort, c.port) << c.selected;
    EXPECT_TRUE(data.enabled);
    EXPECT_EQ(data.retryLimit, 7u);
    EXPECT_EQ(data.retryIntervalSeconds, 30u);
  }
  // The client certificate goes with the connection when the agent holds one.
  OptionsManager::SetConfiguration(false, "127.0.0.1:52311");
  m_manager->ConfigurePersistentConnection(true);
  EXPECT_FALSE(m_manager->Data().credentials.useClientAuthentication);
  site_pki::Party const client = site_pki::Issue({"Client", {"ComputerID:4711"}, ""}, &auth_test::ClientCA(), 72, false, {});
  ClientAuthentication::SetClientKeyAndCert(client.key.Get(), client.Get(), auth_test::ClientCA().Get(), nullptr);
  m_manager->ConfigurePersistentConnection(true);
  EXPECT_TRUE(m_manager->Data().credentials.useClientAuthentication);
  EXPECT_FALSE(m_manager->Data().credentials.certificate.IsEmpty());
  // The last relay text had no usable port: the connection never opens.
  OptionsManager::SetConfiguration(false, "127.0.0.1:https");
  m_manager->ConfigurePersistentConnection(true);
  m_manager->PreparePersistentConnection();
  Advance(600);
  Pass();
  EXPECT_EQ(m_manager->GetState(), PersistentConnectionManager::Opening);
  EXPECT_EQ(Connections(), 0u);
}

TEST_F(Persistent, TheForwardingSubnetIsTheOneRegistrationGave) {
  OptionsManager::SetListenPort(52311, "00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1");
  m_manager->ConfigurePersistentConnection(false);
  ASSERT_TRUE(m_manager->Data().subnet.has_value());
  EXPECT_EQ(std::string(ConstData(IPSubnetToText(*m_manager->Data().subnet)).AsStringView()), "10.1.0.0/16");
  OptionsManager::SetListenPort(52311, "");
  m_manager->ConfigurePersistentConnection(false);
  EXPECT_FALSE(m_manager->Data().subnet.has_value());
}

TEST_F(Persistent, TheStartUpListenerSocketIsOpenedOnTheListenPortAndHandedToTheListener) {
  // At start-up the listener is made after the socket is opened.
  m_listener.reset();
  ListenerServices listening;
  listening.persistent = m_manager.get();
  std::uint16_t const port = FreePort();
  OptionsManager::SetListenPort(port, "");
  ASSERT_TRUE(m_manager->StartPersistentUDPListener());
  EXPECT_TRUE(m_manager->IsUDPListening());
  EXPECT_EQ(m_manager->Data().listenPort, port);
  // Opened again, the earlier socket is closed first.
  ASSERT_TRUE(m_manager->StartPersistentUDPListener());
  m_listener = std::make_unique<ITListener>(m_io, listening);
  ASSERT_TRUE(m_listener->ListenTo(port, {}, IPV4ThenIPV6, Instant()));
  EXPECT_EQ(m_io.Logged("Setup Listener success: reusing existing socket."), 1);
  EXPECT_FALSE(m_manager->IsUDPListening());
  Sender const sender;
  ASSERT_TRUE(sender.Send(Header10(8, 9, 1), port));
  EXPECT_TRUE(PumpUntil([&] { return m_io.commands.size() == 1; }));
  // The listener holds the port now: nothing opens.
  EXPECT_FALSE(m_manager->StartPersistentUDPListener());
  EXPECT_FALSE(m_manager->IsUDPListening());
}

// ---- forwarding ----------------------------------------------------------------------------------

class Receiver {
 public:
  explicit Receiver(std::uint16_t port) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Receiver() { ::close(m_socket); }
  bool Bound() const { return m_bound; }
  // One datagram within the time, or none.
  std::optional<Bytes> Take(int milliseconds) const {
    pollfd polled{m_socket, POLLIN, 0};
    if (::poll(&polled, 1, milliseconds) <= 0) return std::nullopt;
    Bytes bytes(2048);
    ssize_t const got = ::recv(m_socket, bytes.data(), bytes.size(), 0);
    if (got < 0) return std::nullopt;
    bytes.resize(std::size_t(got));
    return bytes;
  }

 private:
  int m_socket = -1;
  bool m_bound = false;
};

Bytes ForwardPayload(std::size_t size) {
  // The fixed 25 bytes hold the trailer, which the forward request lacks.
  Bytes frame = TextForm("ZLN13", 77, 24, "Word", size - 25 - 4 + 4);
  frame.resize(frame.size() - 4);
  return frame;
}

TEST_F(Persistent, AForwardRequestGoesOutAsADatagramEndingInDONEToTheAgentsSubnet) {
  Bytes const payload = ForwardPayload(100);
  ASSERT_EQ(payload.size(), 100u);
  std::uint16_t const port = FreePort();
  Change([&](PersistentConnectionData& d) { d.listenPort = port; });
  Receiver const receiver(port);
  ASSERT_TRUE(receiver.Bound());
  m_manager->ForwardMessage("127.0.0.2", 100, Text(payload));
  std::optional<Bytes> const received = receiver.Take(2000);
  ASSERT_TRUE(received.has_value()) << m_log.All();
  ASSERT_EQ(received->size(), 104u);
  EXPECT_EQ(Bytes(received->begin(), received->begin() + 100), payload);
  EXPECT_EQ(Text(Bytes(received->end() - 4, received->end())), "DONE");
  EXPECT_EQ(m_log.Logged("Sent UDP message to 127.0.0.2.", true), 1) << m_log.All();
}

TEST_F(Persistent, AForwardRequestOutsideTheSubnetOrWithoutANotificationIsDropped) {
  std::uint16_t const port = FreePort();
  Change([&](PersistentConnectionData& d) { d.listenPort = port; });
  Receiver const receiver(port);
  ASSERT_TRUE(receiver.Bound());
  Bytes const payload = ForwardPayload(100);
  struct Case {
    char const* what;
    std::string address;
    std::string payload;
    std::uint32_t length;
    char const* line;
  } const cases[] = {
      {"outside the subnet", "10.9.8.7", Text(payload), 100, "is outside the agent's own subnet"},
      {"just outside the subnet", "128.0.0.1", Text(payload), 100, "is outside the agent's own subnet"},
      {"another family", "::1", Text(payload), 100, "is outside the agent's own subnet"},
      {"not an address", "relay.example", Text(payload), 100, "is not an IP address"},
      {"empty address", "", Text(payload), 100, "is not an IP address"},
      {"no notification", "127.0.0.2", std::string(100, 'x'), 100, "its payload is no notification datagram"},
      {"cut by its length", "127.0.0.2", Text(payload), 99, "its payload is no notification datagram"},
      {"already ends in DONE", "127.0.0.2", Text(payload) + "DONE", 104, "its payload is no notification datagram"},
      {"a whole buffer leaves no room", "127.0.0.2", std::string(512, 'x'), 512, "its payload is no notification datagram"},
  };
  for (Case const& c : cases) {
    m_manager->ForwardMessage(c.address, c.length, c.payload);
    EXPECT_FALSE(receiver.Take(50).has_value()) << c.what;
    EXPECT_GE(m_log.Logged(c.line, true), 1) << c.what << "\n" << m_log.All();
  }
  // An IPv4 address written in its IPv6 form is the same address.
  m_manager->ForwardMessage("::ffff:127.0.0.2", 100, Text(payload));
  EXPECT_TRUE(receiver.Take(2000).has_value()) << m_log.All();
  Change([](PersistentConnectionData& d) { d.subnet.reset(); });
  m_manager->ForwardMessage("127.0.0.2", 100, Text(payload));
  EXPECT_FALSE(receiver.Take(50).has_value());
}

}  // namespace persistent_connection_test
