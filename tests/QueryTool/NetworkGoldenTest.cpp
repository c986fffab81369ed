// The routing and firewall phrases answer as their golden files say: the routes inside a network
// namespace made for the run (root only), the firewall over ufw files in the system root.

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

namespace network_golden_test {

namespace fs = std::filesystem;
using yoq_test::YoqPath;
using yoq_test::ReadAll;

// The path comes from where this source was compiled, so the run reads the golden files out of the
// source tree.
fs::path GoldenFolder() { return fs::path(__FILE__).parent_path() / "golden" / "network"; }

// Makes the missing parent folders first, since opening a stream does not create them.
void WriteAll(fs::path const& path, std::string const& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Turns the wait status into the plain exit code: a command that exits with 3 gives 3. One ended
// by a signal, or a shell that could not be started, gives -1.
int RunShell(std::string const& command) {
  int const status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NetworkGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqnetXXXXXX");
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that lives until
    // m_folder has copied it.
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directory(m_folder / "root");
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  // yoq over `golden`, its answers written to out.yoq, after `setup` in the same shell.
  int Yoq(fs::path const& golden, std::string const& setup = "true") const {
    // The && chain hands back the status of the first step that fails, so yoq does not run after a
    // failed setup. The relative out.yoq lands in m_folder because of the cd.
    return RunShell("cd '" + m_folder.string() + "' && " + setup + " && ZLN_ROOT='" + (m_folder / "root").string() +
               "' LC_ALL=C.UTF-8 '" + YoqPath().string() + "' '" + golden.string() + "' -o out.yoq >/dev/null 2>&1");
  }
  fs::path m_folder;
};

TEST_F(NetworkGoldenTest, RoutesOfANetworkNamespace) {
  // Being root is not enough in some containers, so a trial namespace is made as well.
  if (::geteuid() != 0 || RunShell("unshare -n true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "making a network namespace needs root";
  fs::path const golden = GoldenFolder() / "routes-netns.yoq";
  WriteAll(m_folder / "setup.sh",
           "set -e\n"
           "ip link add ve0 type veth peer name ve1\n"
           "ip link set ve0 up\n"
           "ip link set ve1 up\n"
           "ip addr add 10.1.2.3/8 dev ve0\n"
           "ip -6 addr add fd00::1/64 dev ve1 nodad\n"
           "ip route add default via 10.0.0.1\n"
           "ip route add blackhole 192.0.2.0/24\n"
           "ip -6 route add 2001:db8::/32 via fd00::fe dev ve1\n"
           "ZLN_ROOT=\"$1\" LC_ALL=C.UTF-8 \"$2\" \"$3\" -o out.yoq >/dev/null 2>&1\n");
  // The script receives the root, yoq and the golden file as $1, $2 and $3. A hung run is ended
  // after 60 seconds with a nonzero status.
  int const status = RunShell("cd '" + m_folder.string() + "' && timeout 60 unshare -n sh setup.sh '" +
                         (m_folder / "root").string() + "' '" + YoqPath().string() + "' '" + golden.string() + "'");
  ASSERT_EQ(status, 0);
  // The golden file is both the input and the expected output, so yoq must reproduce it byte for
  // byte.
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

TEST_F(NetworkGoldenTest, FirewallOfUfwFiles) {
  fs::path const root = m_folder / "root";
  WriteAll(root / "etc/ufw/ufw.conf", "ENABLED=yes\n");
  WriteAll(root / "etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\n");
  // The %20 keeps the space in the application name from splitting that tuple into an extra field.
  WriteAll(root / "etc/ufw/user.rules",
           "### tuple ### allow tcp 22 0.0.0.0/0 any 0.0.0.0/0 in\n"
           "### tuple ### allow any any 0.0.0.0/0 any 0.0.0.0/0 Web%20Server - in\n"
           "### tuple ### deny tcp 23 0.0.0.0/0 any 0.0.0.0/0 in\n");
  fs::path const golden = GoldenFolder() / "firewall-ufw.yoq";
  ASSERT_EQ(Yoq(golden), 0);
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), ReadAll(golden));
}

}  // namespace network_golden_test
