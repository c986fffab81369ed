#pragma once
// A bridge with network namespaces on it, for tests of several agents on one subnet. It is made
// in the calling process's own namespace, which a test makes first (RunInNetworkNamespace), so
// that nothing of it touches the machine's links: the bridge carries "{subnet}.1/24" and has
// multicast snooping off, so that every member hears the others' multicast; each member is a
// namespace of its own, held by a child process, joined to the bridge by a veth pair whose end
// in the member ("eth0") carries "{subnet}.{member + 2}/24", with loopback up, the multicast
// range routed to eth0 and a default route through the bridge (so that a member answers an
// address off the subnet the test adds on the bridge's side). Programs started in a member end
// with the thread that started them. The destructor kills the programs and the holders; the
// members' links go with their namespaces.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/NetworkNamespace.h"

extern char** environ;

namespace test_support {

class NamespaceBridge {
 public:
  // `name` at most 11 characters (the members' links add "v" and the member's number);
  // `subnet` the first three numbers of an IPv4 /24, such as "10.79.0".
  NamespaceBridge(std::string name, std::string subnet) : m_name(std::move(name)), m_subnet(std::move(subnet)) {
    if (Shell("ip link set lo up && ip link add " + m_name + " type bridge mcast_snooping 0 && ip addr add " + BridgeAddress() + "/24 dev " +
              m_name + " && ip link set " + m_name + " up") != 0) {
      m_failure = "the bridge " + m_name + " could not be made";
    }
  }
  ~NamespaceBridge() {
    for (pid_t const program : m_programs) Reap(program);
    for (pid_t const holder : m_holders) Reap(holder);
    if (m_failure.empty()) Shell("ip link del " + m_name + " 2>/dev/null");
  }
  NamespaceBridge(NamespaceBridge const&) = delete;
  NamespaceBridge& operator=(NamespaceBridge const&) = delete;

  // Empty while everything asked of the bridge was made; otherwise what was not.
  std::string const& Failure() const { return m_failure; }
  std::string BridgeAddress() const { return m_subnet + ".1"; }
  std::string MemberAddress(int member) const { return m_subnet + "." + std::to_string(member + 2); }
  pid_t Holder(int member) const { return m_holders.at(static_cast<std::size_t>(member)); }

  // Adds a member whose link carries traffic within `boundMs`; its number, or -1 (Failure()
  // says why).
  int AddMember(int boundMs = 5000) {
    if (!m_failure.empty()) return -1;
    int const member = static_cast<int>(m_holders.size());
    pid_t const holder = NamespaceHolder();
    if (holder == -1) {
      m_failure = "the system gives no network namespace for member " + std::to_string(member);
      return -1;
    }
    m_holders.push_back(holder);
    std::string const link = m_name + "v" + std::to_string(member);
    if (Shell("ip link add " + link + " type veth peer name eth0 netns " + std::to_string(holder) + " && ip link set " +
              link + " master " + m_name + " && ip link set " + link + " up") != 0 ||
        RunIn(member, "ip link set lo up && ip addr add " + MemberAddress(member) +
                          "/24 dev eth0 && ip link set eth0 up && ip route add 224.0.0.0/4 dev eth0 && "
                          "ip route add default via " + BridgeAddress()) != 0) {
      m_failure = "the link of member " + std::to_string(member) + " could not be made";
      return -1;
    }
    if (!AwaitLinkUp(link.c_str(), boundMs)) {
      m_failure = "the link of member " + std::to_string(member) + " did not come up";
      return -1;
    }
    return member;
  }

  // Runs the shell command in the member's namespace; its exit status.
  int RunIn(int member, std::string const& command) const {
    return Shell("nsenter -t " + std::to_string(Holder(member)) + " -n sh -c '" + command + "'");
  }

  // Starts the program (argv[0] a path) in the member's namespace with exactly the given
  // environment, its output appended to `output`; its process id, or -1.
  pid_t Start(int member, std::vector<std::string> argv, std::vector<std::string> environment,
              std::string const& output) {
    std::string const space = "/proc/" + std::to_string(Holder(member)) + "/ns/net";
    std::vector<char*> arguments;
    for (std::string& word : argv) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    std::vector<char*> variables;
    for (std::string& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);
    pid_t const parent = ::getpid();
    pid_t const child = ::fork();
    if (child == 0) {
      // Only calls that are safe between fork and exec: the relay's threads run in the parent.
      int const ns = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(125);
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(125);
      int const sink = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (sink < 0) ::_exit(125);
      ::dup2(sink, STDOUT_FILENO);
      ::dup2(sink, STDERR_FILENO);
      ::close_range(3, ~0U, 0);
      ::execve(arguments[0], arguments.data(), variables.data());
      ::_exit(127);
    }
    if (child > 0) m_programs.push_back(child);
    return child;
  }

  // Starts the program in the member's namespace through nsenter, which enters it and then
  // becomes the program (same process id), with its standard input and output on the
  // descriptors given (-1: the caller's own) and the caller's environment; the process id, or
  // -1. The caller waits for it and ends it.
  pid_t Spawn(int member, std::vector<std::string> const& argv, int input, int output) const {
    std::vector<std::string> all = {"/usr/bin/nsenter", "-t", std::to_string(Holder(member)), "-n", "--"};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> arguments;
    for (std::string& word : all) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != -1) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output != -1) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    pid_t child = -1;
    int const spawned = ::posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
  }

  // Runs a shell command in the test's own namespace; its exit status.
  static int Shell(std::string const& command) {
    int const status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Whether a started program has ended; its exit status in `status` (-1 when a signal ended it).
  bool Ended(pid_t program, int& status) {
    int raw = 0;
    if (::waitpid(program, &raw, WNOHANG) != program) return false;
    std::erase(m_programs, program);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
  }
  // Sends the signal to a started program and waits at most `boundMs` for its end; its exit
  // status, or -1 when it did not end in time (it is then killed).
  int Stop(pid_t program, int signal, int boundMs) {
    ::kill(program, signal);
    int status = -1;
    for (int waited = 0; waited < boundMs; waited += 10) {
      if (Ended(program, status)) return status;
      ::usleep(10000);
    }
    Reap(program);
    std::erase(m_programs, program);
    return -1;
  }

 private:
  static void Reap(pid_t process) {
    ::kill(process, SIGKILL);
    ::waitpid(process, nullptr, 0);
  }

  std::string m_name;
  std::string m_subnet;
  std::string m_failure;
  std::vector<pid_t> m_holders;
  std::vector<pid_t> m_programs;
};

}  // namespace test_support
