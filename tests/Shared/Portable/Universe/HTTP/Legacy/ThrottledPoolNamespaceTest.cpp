// The pool's throttling seen by real clients: curl from a network namespace joined to the
// test's own by a veth pair (an address that is not loopback) and curl over loopback. Skipped
// where the system refuses namespaces or veth pairs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"
#include "tests/support/LegacyHttpHost.h"
#include "tests/support/NetworkNamespace.h"

namespace throttled_pool_test {

// True when the command exits with 0. Its output is dropped, so a refusal by the system shows up
// as false and nothing more.
bool Quiet(std::string const& command) {
  std::string output;
  return legacy_test::RunTool(command, output) == 0;
}

class ThrottledPool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps runs side by side apart: pid 12345 gives id 2345, the links "zlg2345" and "zlg2345p"
    // and the subnet numbers 205 (200 + 5) and 117. As ids stay below 5000, different ids give
    // different subnets, and the names stay within Linux's 15 characters.
    int const id = static_cast<int>(::getpid() % 5000);
    m_link = "zlg" + std::to_string(id);
    m_peer = m_link + "p";
    std::string const subnet = "10." + std::to_string(200 + id % 20) + "." + std::to_string(id / 20 % 250) + ".";
    m_server = subnet + "1";
    m_holder = test_support::NamespaceHolder();
    if (m_holder < 0) GTEST_SKIP() << "the system gives this process no network namespace";
    m_in = "nsenter -t " + std::to_string(m_holder) + " -n ";
    // The order matters: a device loses its addresses when it changes namespace, so the peer's end
    // is moved first and set up from inside. A /30 has room for two hosts, 1 for the server and 2
    // for the client.
    if (!Quiet("ip link add " + m_link + " type veth peer name " + m_peer) ||
        !Quiet("ip link set " + m_peer + " netns " + std::to_string(m_holder)) ||
        !Quiet("ip addr add " + m_server + "/30 dev " + m_link) || !Quiet("ip link set " + m_link + " up") ||
        !Quiet(m_in + "ip addr add " + subnet + "2/30 dev " + m_peer) || !Quiet(m_in + "ip link set " + m_peer + " up")) {
      m_in.clear();
      GTEST_SKIP() << "the system refuses a veth pair into the namespace";
    }
    m_folder = m_temporary.Path();
    std::ofstream(m_folder + "/file.bin", std::ios::binary) << std::string(5000, 'n');
  }
  void TearDown() override {
    // Runs after a skipped SetUp too, where the link may not exist; the failure is ignored.
    // Deleting one end of a veth pair removes the other.
    if (!m_link.empty()) Quiet("ip link del " + m_link);
    // The check is vital: kill with -1 would signal every process this one may signal.
    if (m_holder > 0) {
      ::kill(m_holder, SIGKILL);
      ::waitpid(m_holder, nullptr, 0);
    }
  }
  // Seconds the download took and the bytes it got, "-1" on failure.
  std::string Download(std::string const& prefix, std::string const& address, int port, std::string const& headers) {
    std::string output;
    std::string const command = prefix + "curl -s -o /dev/null -w '%{size_download} %{time_total}' " + headers +
                                " http://" + address + ":" + std::to_string(port) + "/file.bin";
    if (legacy_test::RunTool(command, output) != 0) return "-1";
    return output;
  }
  // Takes the part after the blank: "5000 2.9" gives 2.9. In "-1" no blank is found, npos + 1
  // wraps to 0 and the whole text gives -1.
  static double Seconds(std::string const& measured) {
    return std::atof(measured.substr(measured.find(' ') + 1).c_str());
  }

  legacy_test::TemporaryFolder m_temporary;
  pid_t m_holder = -1;
  std::string m_link, m_peer, m_server, m_in, m_folder;
};

TEST_F(ThrottledPool, TheServerShareSlowsAnOutsideClientButNotALoopbackOne) {
  zn::HTTPServerConfiguration configuration;
  // A share of 1 KiB a second: after the first 2,048 bytes, 2,952 remain, which take about 2.9 s.
  configuration.ThrottleKBPS = 1;
  configuration.UseKeepAlive = false;
  legacy_host::Host host(configuration, "0.0.0.0");
  ASSERT_TRUE(host.Listening());
  std::string const file = m_folder + "/file.bin";
  host.Start([file](std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool) {
    SendFileAnsweringRangeErrors(pool, request, FileLocation(UTF8Ref(file)), false, false, false);
  });
  std::string const outside = Download(m_in, m_server, host.Port(), "");
  std::string const loopback = Download("", "127.0.0.1", host.Port(), "");
  host.Stop();
  // The blank belongs to the comparison: it ends the number, so exactly 5,000 bytes must have
  // arrived.
  ASSERT_EQ(outside.substr(0, 5), "5000 ") << outside;
  ASSERT_EQ(loopback.substr(0, 5), "5000 ") << loopback;
  // The first burst (2,048 bytes) goes at once; the rest waits for a share of 1,024 bytes a second.
  EXPECT_GE(Seconds(outside), 2.0) << outside;
  EXPECT_LT(Seconds(loopback), 1.5) << loopback;
}

TEST_F(ThrottledPool, AClientsGroupLimitPacesItsDownload) {
  zn::HTTPServerConfiguration configuration;
  configuration.UseKeepAlive = false;
  legacy_host::Host host(configuration, m_server);
  ASSERT_TRUE(host.Listening());
  std::string const file = m_folder + "/file.bin";
  host.Start([file](std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool) {
    SendFileAnsweringRangeErrors(pool, request, FileLocation(UTF8Ref(file)), false, false, false);
  });
  // Paced from its first byte, the file would take 5,000 / 2,000 = 2.5 s; the floor of 1.2 s
  // leaves room for an opening burst.
  std::string const paced = Download(m_in, m_server, host.Port(),
                                     "-H 'x-zln-download-bytespersecond: 2000' -H 'x-zln-download-throttlegroup: IPAddress'");
  // The same client without the fields: the limit must not stay with its address.
  std::string const free = Download(m_in, m_server, host.Port(), "");
  host.Stop();
  ASSERT_EQ(paced.substr(0, 5), "5000 ") << paced;
  EXPECT_GE(Seconds(paced), 1.2) << paced;
  EXPECT_LT(Seconds(free), 1.0) << free;
}

}  // namespace throttled_pool_test
