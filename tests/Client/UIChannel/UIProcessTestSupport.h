#pragma once
// What the tests that start real UI processes share: a bounded wait, a tool run without a
// shell, a connection tried as another account, and a system account made for a suite and
// removed after it.

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ui_process_test_support {

template <typename Condition>
bool WithinLimit(std::chrono::milliseconds limit, Condition condition) {
  auto const end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline int RunTool(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t const child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the account can connect to the Unix socket at the path, asked in a child process run
// as that account: 0 refused for want of rights, 1 connected, 3 refused otherwise, 2 the account
// could not be taken.
inline int ConnectAs(uid_t user, std::string const& path) {
  pid_t const child = fork();
  if (child == 0) {
    if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
    int const connection = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    bool const connected = connect(connection, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
    _exit(connected ? 1 : (errno == EACCES ? 0 : 3));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A system account made for the suite and removed after it; empty skip text when it exists.
struct ThrowawayAccount {
  std::string skip;
  std::string user;
  uid_t uid = 0;

  void Create(std::string const& prefix) {
    if (geteuid() != 0) {
      skip = "starting a UI as another user needs root";
      return;
    }
    if (access("/usr/sbin/useradd", X_OK) != 0) {
      skip = "useradd is missing";
      return;
    }
    user = prefix + std::to_string(getpid() % 100000);
    if (RunTool({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", user}) != 0) {
      skip = "useradd could not add " + user;
      user.clear();
      return;
    }
    passwd const* entry = getpwnam(user.c_str());
    if (entry == nullptr) {
      skip = "the new account cannot be looked up";
      return;
    }
    uid = entry->pw_uid;
  }
  void Remove() {
    if (!user.empty() && uid != 0) RunTool({"/usr/sbin/userdel", user});
  }
};

}  // namespace ui_process_test_support
