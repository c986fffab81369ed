// Command polling and the persistent connection behind the IO manager: relay datagrams that
// reach the listener end up in the managers, and their log lines in the IO manager's queue.

#include <gtest/gtest.h>

#include <chrono>

#include "Client/Actions/Scripts/Messages/ActionDigest.h"
#include "Client/Relays/IOManagerPorts/RelayCommandPorts.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace relay_command_ports_test {

using namespace ioman_test_support;
using namespace listener_test_support;
using namespace std::chrono_literals;

class RelayCommandPortsTest : public ::testing::Test {
 protected:
  RelayCommandPortsTest() {
    UIMainArguments arguments;
    arguments.uiFolder = m_root.Path();
    arguments.uiCacheFolder = m_root.Path() + "/__UICache";
    arguments.userSettingsLocation = m_root.Path() + "/UserSettings.db";
    arguments.uiEnableMode = "NONE";
    IOManServices services;
    services.commands = &m_ports;
    services.clock = [] { return FakeNow(); };
    services.startThread = false;
    m_io = std::make_unique<IOMan>(m_queues.Refs(), arguments, services);
    m_log.emplace(*m_io);
    m_persistent.SetLog(&*m_log);
    m_ports.SetLog(&*m_log);
    m_polling.SetServices(CommandPollingServices{&*m_log, nullptr, nullptr, [] { return false; }});
    ListenerServices listening;
    listening.persistent = &m_persistent;
    m_listener = std::make_unique<ITListener>(*m_io, listening);
    m_port = FreePort();
    PersistentConnectionData data;
    data.enabled = true;
    data.relayHost = "127.0.0.1";
    data.listenPort = m_forwardPort;
    data.subnet = TextToIPSubnet(ConstData(std::string_view("127.0.0.0/8")));
    m_persistent.SetData(data);
  }
  ~RelayCommandPortsTest() override {
    m_listener.reset();
    m_io.reset();
  }

  // Sends the datagram and then command 22, and reads until 22 arrived.
  void Deliver(Bytes const& datagram) {
    Sender const sender;
    ASSERT_TRUE(sender.Send(datagram, m_port));
    ASSERT_TRUE(sender.Send(TextDatagram(m_sequence++, 22, "end", ""), m_port));
    ASSERT_TRUE(PumpUntil(*m_listener, FakeNow(), [&] { return m_queues.toCtrl.HasWakeFromDeepSleepCommand(); }));
    m_queues.toCtrl.SetWakeFromDeepSleepCommand(false);
  }

  SessionRoot m_root;
  QueueSet m_queues;
  CommandPollingManager m_polling;
  PersistentConnectionManager m_persistent;
  std::unique_ptr<IOMan> m_io;
  std::optional<IOManRelayListenerLog> m_log;
  RelayCommandPorts m_ports{m_polling, m_persistent};
  std::unique_ptr<ITListener> m_listener;
  std::uint16_t m_port = 0;
  std::uint16_t const m_forwardPort = FreePort();
  std::uint32_t m_sequence = 1000;
};

TEST_F(RelayCommandPortsTest, PushForwardOpenAndPeerCommandsReachTheirOwners) {
  ASSERT_TRUE(m_listener->ListenTo(m_port, {}, IPV4ThenIPV6, FakeNow()));
  DrainCommands(m_queues.toCtrl);

  Deliver(TextDatagram(1, 24, "Other", "pushed"));
  EXPECT_EQ(m_polling.LastPayloadDigest(), std::string(AsStringView(GetDataSHA256(UTF8Ref("pushed")).Ref())));

  Deliver(TextDatagram(2, 28, "", ""));
  EXPECT_EQ(m_persistent.GetState(), PersistentConnectionManager::Opening);

  int const receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_forwardPort);
  ::inet_pton(AF_INET, "127.0.0.3", &address.sin_addr);
  ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Bytes forwarded = TextDatagram(77, 9, "site", "");
  forwarded.resize(forwarded.size() - 4);
  Deliver(TextDatagram(3, 26, "127.0.0.3", std::string(forwarded.begin(), forwarded.end())));
  pollfd polled{receiver, POLLIN, 0};
  ASSERT_EQ(::poll(&polled, 1, 2000), 1);
  Bytes got(600);
  ssize_t const size = ::recv(receiver, got.data(), got.size(), 0);
  ::close(receiver);
  ASSERT_EQ(size, static_cast<ssize_t>(forwarded.size() + 4));
  got.resize(std::size_t(size));
  forwarded.insert(forwarded.end(), {'D', 'O', 'N', 'E'});
  EXPECT_EQ(got, forwarded);

  Deliver(TextDatagram(4, 29, "peer", ""));
  std::vector<std::string> const items = DrainCommands(m_queues.toCtrl);
  std::string all;
  for (std::string const& item : items) all += item + "\n";
  EXPECT_NE(all.find("Other received: pushed"), std::string::npos) << all;
  EXPECT_NE(all.find("Sent UDP message to 127.0.0.3."), std::string::npos) << all;
  EXPECT_NE(all.find("Command 29 dropped: peer sharing does not run in this process."), std::string::npos) << all;
  m_listener->Shutdown();
}

}  // namespace relay_command_ports_test
