// The socket phrases through the built yoq, over the sockets of a fresh network namespace that a
// helper process fills, and refused to an unprivileged user. Both need the superuser; they skip
// where the test runs without it or the system makes no namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

namespace socket_golden_test {

namespace fs = std::filesystem;
using yoq_test::YoqPath;
using yoq_test::ReadAll;

constexpr int kCannotIsolate = 77;

fs::path GoldenFolder() { return fs::path(__FILE__).parent_path() / "golden" / "network"; }

// Waits at most 30 seconds for the process; a hung one is killed and fails the test.
int WaitBounded(pid_t pid) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A socket moved to the descriptor asked for.
// The descriptor moved to 100 or above, the original closed, so that no copy of a socket stays
// behind wherever the process's lowest free descriptors happened to be.
int Lift(int fd) {
  if (fd < 0) return fd;
  int const lifted = ::fcntl(fd, F_DUPFD, 100);
  ::close(fd);
  return lifted;
}

bool Place(int made, int wanted) {
  if (made < 0) return false;
  if (made == wanted) return true;
  bool const placed = ::dup2(made, wanted) == wanted;
  ::close(made);
  return placed;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool Bind(int fd, std::uint16_t port) {
  sockaddr_in const address = Loopback(port);
  return ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
}

[[noreturn]] void RunYoq(fs::path const& folder, fs::path const& input) {
  if (::chdir(folder.c_str()) != 0) ::_exit(2);
  ::setenv("ZLN_ROOT", (folder / "root").c_str(), 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  int const out = ::open("out.yoq", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int const err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0 || ::dup2(out, 1) != 1 || ::dup2(err, 2) != 2) ::_exit(2);
  std::string const program = YoqPath().string();
  ::execl(program.c_str(), program.c_str(), "-timelimit", "20", input.c_str(), static_cast<char*>(nullptr));
  ::_exit(2);
}

// In a new network namespace with lo up: a listener on 4000 (fd 3), UDP on 5000 (fd 4), a
// client from 4001 connected to the listener (fd 5) and the accepted socket (fd 6); then yoq
// answers the input from a child that holds none of them.
[[noreturn]] void HelperInNamespace(fs::path const& folder, fs::path const& input) {
  if (::unshare(CLONE_NEWNET) != 0) ::_exit(kCannotIsolate);
  int const control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0) ::_exit(kCannotIsolate);
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) ::_exit(kCannotIsolate);
  ::close(control);
  // Made above the four descriptors first, so that none lands on a place still to be filled.
  int const listener = Lift(::socket(AF_INET, SOCK_STREAM, 0));
  int const udp = Lift(::socket(AF_INET, SOCK_DGRAM, 0));
  int const client = Lift(::socket(AF_INET, SOCK_STREAM, 0));
  int const reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (!Bind(listener, 4000) || ::listen(listener, 4) != 0 || !Bind(udp, 5000) || !Bind(client, 4001)) ::_exit(3);
  sockaddr_in const server = Loopback(4000);
  if (::connect(client, reinterpret_cast<sockaddr const*>(&server), sizeof server) != 0) ::_exit(3);
  int const accepted = Lift(::accept(listener, nullptr, nullptr));
  if (!Place(listener, 3) || !Place(udp, 4) || !Place(client, 5) || !Place(accepted, 6)) ::_exit(3);
  pid_t const asker = ::fork();
  if (asker < 0) ::_exit(3);
  if (asker == 0) {
    for (int fd = 3; fd <= 6; ++fd) ::close(fd);
    RunYoq(folder, input);
  }
  int status = 0;
  ::waitpid(asker, &status, 0);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
}

class SocketGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "other processes' sockets are readable only by the superuser";
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqsocketsXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    // The root's process folder is the kernel's own, seen from the namespace of whoever reads it.
    fs::create_directory(m_folder / "root");
    fs::create_directory_symlink("/proc", m_folder / "root" / "proc");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!m_folder.empty()) fs::remove_all(m_folder, ignored);
  }

  fs::path m_folder;
};

TEST_F(SocketGoldenTest, ANamespacesSocketsAnswerAsTheirGoldenFileSays) {
  fs::path const golden = GoldenFolder() / "sockets.yoq";
  pid_t const helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) HelperInNamespace(m_folder, golden);
  int const status = WaitBounded(helper);
  if (status == kCannotIsolate) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(status, 0) << ReadAll(m_folder / "err.txt");
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

TEST_F(SocketGoldenTest, AnUnprivilegedUserIsRefused) {
  fs::path const golden = GoldenFolder() / "unprivileged.yoq";
  // The tool keeps its data in the root's data folder, which this user must be able to write.
  fs::create_directories(m_folder / "root" / "var" / "lib");
  fs::permissions(m_folder, fs::perms::all);
  fs::permissions(m_folder / "root" / "var" / "lib", fs::perms::all);
  pid_t const asker = ::fork();
  ASSERT_GE(asker, 0);
  if (asker == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCannotIsolate);
    RunYoq(m_folder, golden);
  }
  int const status = WaitBounded(asker);
  if (status == kCannotIsolate) GTEST_SKIP() << "cannot become user 65534";
  EXPECT_EQ(status, 0) << ReadAll(m_folder / "err.txt");
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

}  // namespace socket_golden_test
