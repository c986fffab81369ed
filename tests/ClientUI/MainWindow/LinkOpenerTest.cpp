#include "ClientUI/MainWindow/LinkOpener.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Files/SystemRoot.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace {

using zln_test::TemporaryFolder;

std::string ReadWhole(std::string const& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The opener under the system root is a script that writes its arguments, its open descriptors
// and what its standard input and output are.
TEST(SystemLinkOpenerTest, TheOpenerGetsTheLinkAndNoneOfTheUIsDescriptors) {
  TemporaryFolder folder;
  std::string const previous = SystemRoot::Path();
  std::string const root = folder.PathOf("root");
  std::filesystem::create_directories(root + "/usr/bin");
  std::string const record = folder.PathOf("record");
  std::string const script = root + "/usr/bin/xdg-open";
  std::ofstream(script) << "#!/usr/bin/python3\n"
                           "import os, sys\n"
                           "fds = sorted(int(n) for n in os.listdir('/proc/self/fd'))\n"
                           "std = [os.readlink('/proc/self/fd/%d' % n) for n in (0, 1, 2)]\n"
                           "with open('"
                        << record << ".tmp', 'w') as out:\n"
                           "    out.write(repr(sys.argv[1:]) + '\\n' + repr(fds) + '\\n' + repr(std) + '\\n')\n"
                           "os.rename('"
                        << record << ".tmp', '" << record << "')\n";
  ::chmod(script.c_str(), 0755);
  SystemRoot::Reset(root);
  // Descriptors of the UI's that are not marked close-on-exec: 57, and 3, the lowest the opener
  // must not get (what the test process holds there is put aside meanwhile).
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  int const held = ::dup2(pipe[0], 57);
  ASSERT_EQ(held, 57);
  int const aside = ::fcntl(3, F_DUPFD_CLOEXEC, 100);
  int const asideFlags = aside < 0 ? 0 : ::fcntl(3, F_GETFD);
  ASSERT_EQ(::dup2(pipe[1], 3), 3);
  SystemLinkOpener().OpenLink("https://example.invalid/a b;$(x)");
  if (aside >= 0) {
    ::dup2(aside, 3);
    ::fcntl(3, F_SETFD, asideFlags);
    ::close(aside);
  } else {
    ::close(3);
  }
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SystemRoot::Reset(previous.empty() ? "/" : previous);
  ::close(pipe[0]);
  ::close(pipe[1]);
  ::close(held);
  std::string const text = ReadWhole(record);
  EXPECT_EQ(text.substr(0, text.find('\n')), "['https://example.invalid/a b;$(x)']") << text;
  // 0 to 2 and the one the listing itself reads with: nothing of the UI's, 57 or any other.
  EXPECT_EQ(text.find("[0, 1, 2, 3]\n"), text.find('\n') + 1) << text;
  EXPECT_EQ(text.find(" 57"), std::string::npos) << text;
  EXPECT_NE(text.find("['/dev/null', '/dev/null', '/dev/null']"), std::string::npos) << text;
}

TEST(SystemLinkOpenerTest, AMissingOpenerLeavesNoChildBehind) {
  TemporaryFolder folder;
  std::string const previous = SystemRoot::Path();
  SystemRoot::Reset(folder.PathOf("empty"));
  SystemLinkOpener().OpenLink("https://example.invalid/");
  SystemRoot::Reset(previous.empty() ? "/" : previous);
  // The intermediate process was reaped by the call: no child of ours has ended unreaped (the
  // web views' processes of other tests run on).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  siginfo_t info{};
  errno = 0;
  int const waited = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
  // No child at all, or none that ended.
  EXPECT_TRUE((waited == -1 && errno == ECHILD) || (waited == 0 && info.si_pid == 0)) << waited << " " << info.si_pid;
}

}  // namespace
