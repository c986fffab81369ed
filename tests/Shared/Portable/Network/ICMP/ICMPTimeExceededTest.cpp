// A probe with a hop limit of 1 through a router of the test's own: a child process moves into
// a network namespace of its own, links it to a second namespace (the router) by a veth pair,
// and sends an echo request beyond the router. Nothing leaves the machine, and both namespaces
// go away with the processes that hold them.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Network/ICMP/ICMPMessage.h"
#include "Network/ICMP/ICMPSockets.h"
#include "Network/ICMP/IP4Packet.h"

namespace {

constexpr int kNoNamespaces = 77;

[[noreturn]] void Fail(int code, char const* what) {
  std::fprintf(stderr, "time-exceeded probe: %s\n", what);
  std::fflush(stderr);
  ::_exit(code);
}

void Run(std::string const& command, int code) {
  if (std::system(command.c_str()) != 0) Fail(code, command.c_str());
}

// The probe's answer: 0 when the router's time-exceeded message came back quoting the probe.
int ReadTimeExceeded(SharingPtr<FamiliedSocket> const& socket, std::uint16_t identifier,
                     IPAddressUnified const& target) {
  std::vector<SharingPtr<FamiliedSocket>> const sockets{socket};
  for (int packets = 0; packets < 8; ++packets) {
    unsigned char room[1500];
    Buffer buffer(Data(room, sizeof room));
    UnifiedSockAddr sender{};
    if (!MacintoshPlatform::GetUsAnAnswer(sockets, buffer, TimeInterval::FromSeconds(2), sender)) return 10;
    IP4Packet packet;
    buffer.Filled() >> IP4PacketIgnoringLength{packet};
    ICMPMessage const message(packet.payload);
    if (message.type != ICMPTypes::kTimeExceeded) continue;
    if (!(IPAddressUnified(sender) == IPAddressUnified::IPv4(10, 99, 0, 2))) return 12;
    ICMPError error;
    message.body >> error;
    IP4Packet quoted;
    error.offending >> IP4PacketIgnoringLength{quoted};
    if (!(quoted.header.destination == target) || quoted.header.protocol != IPPROTO_ICMP) return 13;
    ICMPMessage request;
    quoted.payload >> ICMPMessageIgnoringChecksum{request};
    ICMPEcho echo;
    request.body >> echo;
    return request.type == ICMPTypes::kEchoRequest && echo.identifier == identifier &&
                   echo.sequence == (1 << 8)
               ? 0
               : 14;
  }
  return 15;
}

[[noreturn]] void ProbeThroughARouter() {
  if (::unshare(CLONE_NEWNET) != 0) Fail(kNoNamespaces, "no network namespace of our own");
  if (std::system("ip link set lo up && ip link add zlnprobe type veth peer name zlnrouter") != 0)
    Fail(kNoNamespaces, "no veth pair");
  int ready[2];
  if (::pipe(ready) != 0) Fail(2, "no pipe");
  pid_t const router = ::fork();
  if (router == 0) {
    char const byte = ::unshare(CLONE_NEWNET) == 0 ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  char byte = 0;
  if (router == -1 || ::read(ready[0], &byte, 1) != 1 || byte != 1)
    Fail(kNoNamespaces, "no router namespace");
  std::string const pid = std::to_string(router);
  int result = 3;
  try {
    Run("ip link set zlnrouter netns " + pid, 4);
    Run("nsenter -t " + pid +
            " -n sh -c 'ip link set lo up && ip addr add 10.99.0.2/24 dev zlnrouter && ip link set zlnrouter "
            "up"
            " && echo 1 > /proc/sys/net/ipv4/ip_forward && ip route add 10.98.0.0/24 via 10.99.0.1'",
        5);
    Run("ip addr add 10.99.0.1/24 dev zlnprobe && ip link set zlnprobe up && ip route add 10.98.0.0/24 via "
        "10.99.0.2",
        6);
    SharingPtr<FamiliedSocket> const socket(new FamiliedSocket(AF_INET));
    if (socket->Descriptor() == -1) Fail(7, "no raw ICMP socket");
    MacintoshPlatform::SetOutgoingTimeToLive(socket->Descriptor(), false, 1);
    IPAddressUnified const target = IPAddressUnified::IPv4(10, 98, 0, 5);
    std::uint16_t const identifier = MacintoshPlatform::ICMPProcessIdentifier();
    unsigned char echoBytes[8];
    Data(echoBytes, sizeof echoBytes) << ICMPEcho{identifier, 1 << 8, target.FamilyBytes()};
    unsigned char message[12];
    Data(message, sizeof message) << ICMPMessage(ICMPTypes::kEchoRequest, 0,
                                                 ConstData(echoBytes, sizeof echoBytes));
    // The link takes a moment to come up: a probe lost on the way is sent again.
    for (int attempt = 0; attempt < 3 && result != 0; ++attempt) {
      MacintoshPlatform::Send(socket->Descriptor(), target, ConstData(message, sizeof message), 0);
      result = ReadTimeExceeded(socket, identifier, target);
    }
  } catch (std::exception const& e) {
    std::fprintf(stderr, "time-exceeded probe: %s\n", e.what());
    result = 8;
  }
  ::kill(router, SIGKILL);
  ::waitpid(router, nullptr, 0);
  ::_exit(result);
}

TEST(ICMPTimeExceeded, ComesBackFromARouterQuotingTheProbe) {
  std::fflush(nullptr);
  pid_t const child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) ProbeThroughARouter();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespaces)
    GTEST_SKIP() << "the system gives this process no network namespaces";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the probe's message above";
}

}  // namespace
