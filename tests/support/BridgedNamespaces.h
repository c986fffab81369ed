#pragma once
// A link-layer segment of network namespaces for tests that need several machines on one
// subnet: a bridge in the calling process's namespace (one the test made itself, see
// RunInNetworkNamespace in NetworkNamespace.h) with multicast snooping off and the address
// "{prefix}.1/24", and members, each a namespace of its own held by a child process and joined
// to the bridge by a veth pair, with the address "{prefix}.{10 + n}/24" and a default route
// through the bridge. A program runs inside a member through nsenter, which enters the
// namespace and then becomes the program (same process id), so the caller can signal it.
//
// Everything is undone when the object ends: the holders are killed, which removes their
// namespaces and the veth ends in them. A test that fails half way leaves nothing behind
// either, since the holders die with the process that made them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/NetworkNamespace.h"

extern char** environ;

namespace test_support {

class BridgedNamespaces {
 public:
  // `bridge` names the bridge and prefixes the links (at most 8 characters, so that the link
  // names stay within the system's 15); `prefix` is the subnet's first three numbers.
  BridgedNamespaces(std::string bridge, std::string prefix)
      : m_bridge(std::move(bridge)), m_prefix(std::move(prefix)) {}
  BridgedNamespaces(BridgedNamespaces const&) = delete;
  BridgedNamespaces& operator=(BridgedNamespaces const&) = delete;
  ~BridgedNamespaces() {
    for (pid_t holder : m_holders) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    if (m_up) Run("ip link del " + m_bridge + " 2>/dev/null");
  }

  // The bridge itself; false when the system refuses it.
  bool Up() {
    m_up =
        Run("ip link set lo up && ip link add " + m_bridge + " type bridge mcast_snooping 0 && ip addr add " +
            BridgeAddress() + "/24 dev " + m_bridge + " && ip link set " + m_bridge + " up");
    return m_up;
  }

  // A new member on the bridge; its index, or -1 when a step failed.
  int AddMember() {
    if (!m_up) return -1;
    int const index = int(m_holders.size());
    pid_t const holder = NamespaceHolder();
    if (holder == -1) return -1;
    m_holders.push_back(holder);
    std::string const outer = m_bridge + "a" + std::to_string(index);
    std::string const inner = Device(index);
    bool const linked =
        Run("ip link add " + outer + " type veth peer name " + inner + " && ip link set " + outer +
            " master " + m_bridge + " && ip link set " + outer + " up && ip link set " + inner + " netns " +
            std::to_string(holder)) &&
        Run(Enter(index) + " sh -c 'ip link set lo up && ip addr add " + Address(index) + "/24 dev " + inner +
            " && ip link set " + inner + " up && ip route add default via " + BridgeAddress() + "'");
    return linked && AwaitLinkUp(outer.c_str(), 5000) ? index : -1;
  }

  std::string BridgeAddress() const { return m_prefix + ".1"; }
  std::string Address(int index) const { return m_prefix + "." + std::to_string(10 + index); }
  std::string Device(int index) const { return m_bridge + "b" + std::to_string(index); }
  std::string const& Bridge() const { return m_bridge; }
  pid_t Holder(int index) const { return m_holders.at(std::size_t(index)); }
  // The words that run a command inside the member's namespace.
  std::string Enter(int index) const { return "nsenter -t " + std::to_string(Holder(index)) + " -n"; }

  // Starts the program inside the member with its standard input and output on the pipes
  // given (-1: the caller's own); the process id (the program's), or -1.
  pid_t Spawn(int index, std::vector<std::string> arguments, int input, int output) const {
    std::vector<std::string> all = {"/usr/bin/nsenter", "-t", std::to_string(Holder(index)), "-n", "--"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != -1) posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (output != -1) posix_spawn_file_actions_adddup2(&actions, output, 1);
    pid_t child = -1;
    int const spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
  }

  static bool Run(std::string const& command) { return std::system(command.c_str()) == 0; }

 private:
  std::string m_bridge;
  std::string m_prefix;
  bool m_up = false;
  std::vector<pid_t> m_holders;
};

}  // namespace test_support
