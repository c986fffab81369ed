// Real probes: a child process moves into a network namespace of its own ("agent"), linked by
// veth pairs directly to a "near" namespace and through a "router" namespace to a "far" one.
// Nothing leaves the machine, and the namespaces go away with the processes that hold them.
//
//   agent 10.97.3.1 --- 10.97.3.2 near
//   agent 10.97.1.1 --- 10.97.1.2 router 10.97.2.1 --- 10.97.2.2 far
//
// The router forwards 10.97.5.0/24 to far, which does not forward and drops it silently, and
// has no route for 10.97.6.0/24, which it reports unreachable.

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

#include "Network/Sockets/SocketErrors.h"
#include "tests/Client/Relays/Candidates/RelaySelectTestSupport.h"
#include "tests/support/NetworkNamespace.h"

namespace {

constexpr int kNoNamespaces = 77;

[[noreturn]] void Stop(int code, std::string const& what) {
  std::fprintf(stderr, "relay distance probe: %s\n", what.c_str());
  std::fflush(stderr);
  ::_exit(code);
}

void Shell(std::string const& command, int code) {
  if (std::system(command.c_str()) != 0) Stop(code, command);
}

using test_support::NamespaceHolder;

std::string In(pid_t holder, std::string const& commands) {
  return "nsenter -t " + std::to_string(holder) + " -n sh -c '" + commands + "'";
}

int SelectInNamespaces(pid_t router, pid_t far, pid_t near) {
  std::string const r = std::to_string(router);
  std::string const f = std::to_string(far);
  std::string const n = std::to_string(near);
  Shell("ip link set lo up && ip link add zlnr type veth peer name zlnr0 && ip link set zlnr0 netns " + r +
            " && ip link add zlnn type veth peer name zlnn0 && ip link set zlnn0 netns " + n,
        kNoNamespaces);
  Shell(In(router,
           "ip link set lo up && ip addr add 10.97.1.2/24 dev zlnr0 && ip link set zlnr0 up"
           " && ip link add zlnf type veth peer name zlnf0 && ip link set zlnf0 netns " +
               f +
               " && ip addr add 10.97.2.1/24 dev zlnf && ip link set zlnf up"
               " && echo 1 > /proc/sys/net/ipv4/ip_forward && echo 0 > /proc/sys/net/ipv4/icmp_ratelimit"
               " && ip route add 10.97.5.0/24 via 10.97.2.2"),
        4);
  Shell(In(far, "ip link set lo up && ip addr add 10.97.2.2/24 dev zlnf0 && ip link set zlnf0 up"
                " && ip route add default via 10.97.2.1"),
        5);
  Shell(In(near, "ip link set lo up && ip addr add 10.97.3.2/24 dev zlnn0 && ip link set zlnn0 up"), 6);
  Shell("ip addr add 10.97.1.1/24 dev zlnr && ip link set zlnr up && ip addr add 10.97.3.1/24 dev zlnn"
        " && ip link set zlnn up && ip route add 10.97.0.0/16 via 10.97.1.2",
        7);

  std::vector<std::string> log;
  HostSelector selector({Host("10.97.2.2"), Host("10.97.3.2"), Host("10.97.5.5"), Host("10.97.6.5")}, 20,
                        TimeInterval(0), HostSelectorEntry(), false, TimeInterval::FromMilliseconds(150),
                        HostSelectorServices{nullptr, nullptr, [&](std::string_view line) { log.emplace_back(line); }});
  selector.SetupListeningSockets(OnlyIPV4);
  std::vector<HostSelectorEntry> handed;
  try {
    for (int i = 0; i < 8; ++i) handed.push_back(selector.SelectHost());
  } catch (NoMoreHosts const&) {
  }
  std::string order;
  for (HostSelectorEntry const& host : handed)
    order += AddressString(host.address) + " " + std::to_string(host.knownHops) + "-" + std::to_string(host.distance) + "; ";
  auto const fail = [&](int code, std::string const& what) {
    for (std::string const& line : log) std::fprintf(stderr, "  %s\n", line.c_str());
    Stop(code, what + ", handed out: " + order);
  };
  if (handed.size() != 3) fail(10, "not three hosts");
  if (AddressString(handed[0].address) != "10.97.3.2" || handed[0].distance != 0) fail(11, "near is not first");
  HostSelectorEntry const& farHost = handed[1];
  if (AddressString(farHost.address) != "10.97.2.2") fail(12, "far is not second");
  if (farHost.knownHops != 1 || farHost.distance != 1) fail(13, "far is not at distance 1");
  if (AddressString(farHost.gatewayAddresses[0]) != "10.97.1.2") fail(14, "the router is not far's gateway 1");
  if (AddressString(handed[2].address) != "10.97.5.5" || handed[2].distance != 255) fail(15, "the silent host is not last");
  return 0;
}

[[noreturn]] void Probe() {
  if (::unshare(CLONE_NEWNET) != 0) Stop(kNoNamespaces, "no network namespace of our own");
  std::vector<pid_t> holders;
  for (int i = 0; i < 3; ++i) {
    pid_t const holder = NamespaceHolder();
    if (holder == -1) {
      for (pid_t const h : holders) ::kill(h, SIGKILL);
      Stop(kNoNamespaces, "no namespaces for the router and the hosts");
    }
    holders.push_back(holder);
  }
  int result = 3;
  try {
    result = SelectInNamespaces(holders[0], holders[1], holders[2]);
  } catch (SocketError const& e) {
    std::fprintf(stderr, "relay distance probe: no raw ICMP socket (%s)\n", e.what());
    result = kNoNamespaces;
  } catch (std::exception const& e) {
    std::fprintf(stderr, "relay distance probe: %s\n", e.what());
    result = 8;
  }
  for (pid_t const holder : holders) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  std::fflush(nullptr);
  ::_exit(result);
}

TEST(HostSelectorNetwork, HandsOutTheNearHostFirstAndNeverAnUnreachableOne) {
  std::fflush(nullptr);
  pid_t const child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) Probe();
  // The probe's own bound: its sweeps end at TTL 19, each within a fraction of a second.
  int status = 0;
  for (int waited = 0; waited < 600; ++waited) {
    if (::waitpid(child, &status, WNOHANG) == child) break;
    ::usleep(100 * 1000);
    if (waited == 599) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the probe did not end within a minute";
    }
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespaces)
    GTEST_SKIP() << "the system gives this process no network namespaces, veth pairs or raw sockets";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the probe's message above";
}

}  // namespace
