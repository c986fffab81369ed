// A forwarder and a sleeping machine's neighbour in two network namespaces joined by a veth pair
// in 10.77.0.0/24: the forwarder (.7, which also holds the relay's address .1) takes the relay's
// request and broadcasts into its subnet; the receiver (.9) counts what arrives.

#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"
#include "tests/support/NetworkNamespace.h"

namespace forwarding_namespaces_test {

using namespace listener_test_support;

constexpr unsigned kBoundSeconds = 20;
constexpr std::uint16_t kPort = 52366;
constexpr MACAddress kFirst = 0x0a0b0c000001;

bool WaitByte(int descriptor, int milliseconds) {
  pollfd p{descriptor, POLLIN, 0};
  char byte = 0;
  return ::poll(&p, 1, milliseconds) == 1 && ::read(descriptor, &byte, 1) == 1;
}

// The receiver: its own namespace, the far end of the veth pair, a socket on the port. It counts
// the magic packets until three came, then sends a request of its own to the forwarder (which must
// ignore it) and listens on for a while. Its text: empty when all was as expected.
std::string Receive(int ready, int go) {
  if (::unshare(CLONE_NEWNET) != 0) return "the receiver got no namespace";
  if (::write(ready, "u", 1) != 1 || !WaitByte(go, 5000)) return "the veth end did not arrive";
  if (std::system("ip link set lo up && ip addr add 10.77.0.9/24 dev zlnwol1 && ip link set zlnwol1 up") != 0)
    return "the receiver's address could not be set";
  int const s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kPort);
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return "the receiver could not bind";
  if (::write(ready, "r", 1) != 1) return "the forwarder is gone";
  std::string problems;
  int packets = 0;
  bool asked = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 50) == 1) {
      std::uint8_t buffer[600];
      ssize_t const got = ::recv(s, buffer, sizeof buffer, 0);
      if (got >= 5 && std::string(reinterpret_cast<char*>(buffer), 5) == "ZLNWo") {
        if (got != 112) problems += "a magic packet of " + std::to_string(got) + " bytes; ";
        MACAddress const expected = kFirst + packets;
        Bytes const standard(buffer + 6, buffer + 108);
        Bytes const sent = MakeMagicPacketDatagram(expected, {});
        if (standard != Bytes(sent.begin() + 6, sent.begin() + 108)) problems += "not the magic packet of the address; ";
        ++packets;
      }
    }
    if (packets == 3 && !asked) {
      asked = true;
      sockaddr_in forwarder{};
      forwarder.sin_family = AF_INET;
      forwarder.sin_port = htons(kPort);
      ::inet_pton(AF_INET, "10.77.0.7", &forwarder.sin_addr);
      Bytes const request = WolfRequestBytes(70, {10, 77, 0, 0}, 24, {0x0a0b0c0000f1, 0x0a0b0c0000f2});
      ::sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&forwarder), sizeof forwarder);
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    }
  }
  if (packets != 3) problems += std::to_string(packets) + " magic packets arrived instead of 3; ";
  return problems;
}

std::string Forward() {
  int ready[2];
  int go[2];
  int result[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(result) != 0) return "no pipes";
  pid_t const receiver = ::fork();
  if (receiver == 0) {
    std::string const text = Receive(ready[1], go[0]);
    ssize_t const written = ::write(result[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(result[1]);
  std::string problems;
  if (!WaitByte(ready[0], 5000)) problems = "the receiver did not start";
  std::string const move = "ip link set zlnwol1 netns " + std::to_string(receiver);
  if (problems.empty() && std::system(move.c_str()) != 0) problems = "the veth end could not be moved";
  if (problems.empty() && (::write(go[1], "g", 1) != 1 || !WaitByte(ready[0], 5000)))
    problems = "the receiver is not listening";
  if (problems.empty() && !test_support::AwaitLinkUp("zlnwol0", 5000)) problems = "the link to the receiver did not come up";
  if (problems.empty()) {
    RecordingIO io;
    ITListener listener(io);
    ClientWOLForwardingParameters p;
    p.forwardingEnabled = true;
    p.debugLogging = true;
    p.adapterAddress = TextToIPAddress(ConstData(std::string_view("10.77.0.7")));
    p.subnetAddress = TextToIPAddress(ConstData(std::string_view("10.77.0.0")));
    p.subnetMask = TextToIPAddress(ConstData(std::string_view("255.255.255.0")));
    p.relayAddresses = {TextToIPAddress(ConstData(std::string_view("10.77.0.1")))};
    if (!listener.ListenTo(kPort, p, IPV4ThenIPV6, Instant::Now())) return "the forwarder could not listen";
    Sender const relay(false, "10.77.0.1");
    if (!relay.Bound()) return "the relay's address could not be bound";
    relay.Send(WolfRequestBytes(1, {10, 77, 0, 0}, 24, {kFirst, kFirst + 1, kFirst + 2}), kPort, "10.77.0.7");
    auto const start = std::chrono::steady_clock::now();
    bool repeated = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4000)) {
      listener.GetPendingMessage(Instant::Now());
      if (!repeated && listener.WakeOnLan().EntryCount() == 3 && listener.WakeOnLan().PendingCount() == 0) {
        repeated = true;
        relay.Send(WolfRequestBytes(1, {10, 77, 0, 0}, 24, {0x0a0b0c0000e1}), kPort, "10.77.0.7");
        relay.Send(WolfRequestBytes(2, {192, 168, 5, 0}, 24, {0x0a0b0c0000e2}), kPort, "10.77.0.7");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (listener.WakeOnLan().EntryCount() != 3)
      problems += std::to_string(listener.WakeOnLan().EntryCount()) + " table entries instead of 3; ";
    if (io.Logged("Recv wolf packet(ignore sender 10.77.0.9 is not the registered relay).") != 1)
      problems += "the request from .9 was not refused as from another sender; ";
  }
  std::string received;
  char buffer[1024];
  for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) received.append(buffer, got);
  int status = 0;
  ::waitpid(receiver, &status, 0);
  return problems + received;
}

TEST(WolForwardingAcrossNamespaces, TheRelaysRequestWakesEachAddressOnceInTheOwnSubnet) {
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
      "ip link set lo up && ip link add zlnwol0 type veth peer name zlnwol1 && ip addr add 10.77.0.7/24 dev zlnwol0 && "
      "ip addr add 10.77.0.1/24 dev zlnwol0 && ip link set zlnwol0 up",
      kBoundSeconds, [] { return Forward(); });
  if (run.refused) GTEST_SKIP() << "the system gives this process no network namespace with a veth pair";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
}

}  // namespace forwarding_namespaces_test
