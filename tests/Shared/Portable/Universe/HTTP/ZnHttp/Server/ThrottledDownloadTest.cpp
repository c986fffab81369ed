// Throttled file responses seen by a client outside the loopback: a network namespace joined to
// the test's own by a veth pair, the client run there with nsenter. Skipped where the system
// refuses namespaces or veth pairs.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"
#include "tests/support/NetworkNamespace.h"

namespace throttled_download_test {

using server_test::Client;
using server_test::RunTool;
using server_test::ServerRun;

using test_support::NamespaceHolder;

bool Quiet(std::string const& command) {
  std::string output;
  return RunTool(command, output) == 0;
}

class ThrottledDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    int const id = static_cast<int>(::getpid() % 5000);
    m_link = "zht" + std::to_string(id);
    m_peer = m_link + "p";
    std::string const subnet = "10." + std::to_string(180 + id % 20) + "." + std::to_string(id / 20 % 250) + ".";
    m_server = subnet + "1";
    m_client = subnet + "2";
    m_holder = NamespaceHolder();
    if (m_holder < 0) GTEST_SKIP() << "the system gives this process no network namespace";
    std::string const in = "nsenter -t " + std::to_string(m_holder) + " -n ";
    if (!Quiet("ip link add " + m_link + " type veth peer name " + m_peer) ||
        !Quiet("ip link set " + m_peer + " netns " + std::to_string(m_holder)) ||
        !Quiet("ip addr add " + m_server + "/30 dev " + m_link) || !Quiet("ip link set " + m_link + " up") ||
        !Quiet(in + "ip addr add " + m_client + "/30 dev " + m_peer) || !Quiet(in + "ip link set " + m_peer + " up") ||
        !Quiet(in + "ip link set lo up")) {
      GTEST_SKIP() << "the system refuses a veth pair into the namespace";
    }
    m_in = in;
    root = run.folder + "/root";
    ::mkdir(root.c_str(), 0755);
    run.configuration.RootPath = root;
    run.configuration.BindAddressList = m_server;
  }
  void TearDown() override {
    run.Stop();
    if (!m_link.empty()) Quiet("ip link del " + m_link);
    if (m_holder > 0) {
      ::kill(m_holder, SIGKILL);
      ::waitpid(m_holder, nullptr, 0);
    }
  }
  void Start() {
    run.Route(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(0));
    run.Start(false);
    ASSERT_FALSE(run.bindError) << run.bindError.message();
  }
  void File(std::string const& name, std::size_t size) { std::ofstream(root + "/" + name) << std::string(size, 'z'); }
  // Seconds the download took from the namespace, or -1.
  double Download(std::string const& name, std::string const& headers, std::size_t expected,
                  std::string const& address = "") {
    std::string output;
    std::string const host = address.empty() ? m_server : address;
    std::string const command = (address.empty() ? m_in : std::string()) + "curl -s -o /dev/null -w '%{size_download} %{time_total}' " +
                                headers + " http://" + host + ":" + std::to_string(run.Port()) + "/" + name;
    if (RunTool(command, output) != 0) return -1;
    std::size_t size = 0;
    double seconds = -1;
    std::istringstream(output) >> size >> seconds;
    return size == expected ? seconds : -1;
  }

  ServerRun run;
  std::string root;

 private:
  pid_t m_holder = -1;
  std::string m_link, m_peer, m_server, m_client, m_in;
};

TEST_F(ThrottledDownload, TheRequestedRateHolds) {
  // The head goes through the same budget: head and file fill four budgets, the first at once
  // and three a second apart. The small file leaves in the first block the server reads; the
  // large one takes six more blocks, each written under the same budget.
  File("small", 39000);
  File("large", 390000);
  Start();
  for (auto const& [name, size, rate] : {std::tuple<char const*, std::size_t, std::size_t>{"small", 39000, 10000},
                                         std::tuple<char const*, std::size_t, std::size_t>{"large", 390000, 100000}}) {
    double const seconds =
        Download(name, "-H 'x-zln-download-bytespersecond: " + std::to_string(rate) + "'", size);
    ASSERT_GT(seconds, 0) << name;
    EXPECT_NEAR(double(rate * 3) / seconds, double(rate), double(rate) / 5) << name << ": " << seconds << " s";
  }
}

TEST(LoopbackDownload, IsNeverThrottledWhateverItAsks) {
  ServerRun run;
  std::string const root = run.folder + "/root";
  ::mkdir(root.c_str(), 0755);
  run.configuration.RootPath = root;
  run.configuration.ThrottleKBPS = 1;
  std::ofstream(root + "/f") << std::string(39000, 'z');
  run.Route(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(0));
  run.Start(false);
  ASSERT_FALSE(run.bindError);
  std::string output;
  ASSERT_EQ(RunTool("curl -s -o /dev/null -w '%{size_download} %{time_total}' -H 'x-zln-download-bytespersecond: 1000' "
                    "http://127.0.0.1:" + std::to_string(run.Port()) + "/f",
                    output),
            0);
  std::size_t size = 0;
  double seconds = 0;
  std::istringstream(output) >> size >> seconds;
  EXPECT_EQ(size, 39000u);
  EXPECT_LT(seconds, 0.9) << "throttled to 1,000 bytes a second it would take 39 s";
}

TEST_F(ThrottledDownload, TheServerLimitIsSharedByTheActiveConnections) {
  run.configuration.ThrottleKBPS = 100;
  File("f", 3 * 25600 - 1000);
  File("g", 29000);
  Start();
  // Three idle connections and the download make four: 25,600 bytes a second each.
  std::vector<Client> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(Client::Tcp(run.Port(), run.configuration.BindAddressList.c_str()));
  for (int i = 0; i < 200 && run.Gauge() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(run.Gauge(), 3u);
  // Head and file fill three budgets: two waits.
  double const seconds = Download("f", "", 3 * 25600 - 1000);
  ASSERT_GT(seconds, 0);
  EXPECT_NEAR(2 * 25600 / seconds, 25600, 5120) << seconds << " s";
  // A request asking for less gets what it asks: three budgets of 10,000.
  double const asked = Download("g", "-H 'x-zln-download-bytespersecond: 10000'", 29000);
  EXPECT_NEAR(20000 / asked, 10000, 2000) << asked << " s";
}

// Whether the condition comes to hold within the bound.
bool HoldsWithin(std::function<bool()> const& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto const end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct GroupCase {
  char const* group;
};
void PrintTo(GroupCase const& c, std::ostream* os) { *os << c.group; }

class Groups : public ThrottledDownload, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(Groups, MembersShareTheRateAndTheSurvivorGetsItAllBack) {
  // With their heads the files take about 2,900 and 1,500 bytes.
  File("long", 2700);
  File("short", 1300);
  Start();
  std::string const headers =
      std::string("-H 'x-zln-download-bytespersecond: 1000' -H 'x-zln-download-throttlegroup: ") + GetParam().group + "'";
  double longSeconds = -1;
  std::thread first([&] { longSeconds = Download("long", headers, 2700); });
  // The second starts once the first is a member of the group.
  EXPECT_TRUE(HoldsWithin([&] { return run.server->ThrottleGroups().GroupCount() == 1; }));
  double const shortSeconds = Download("short", headers, 1300);
  first.join();
  // The short one: 500 and two refills of 500 while both are members, about 2 s.
  EXPECT_NEAR(shortSeconds, 2.0, 0.45);
  // The long one: 1000 alone, 500 twice shared, then 1000 alone again: about 3 s (2 s without
  // sharing, 4 s if the survivor stayed at 500).
  EXPECT_NEAR(longSeconds, 3.0, 0.45);
}

TEST_F(ThrottledDownload, GroupsOfOtherNamesShareNothingAndAGroupWithoutARateIsNoGroup) {
  File("long", 2700);
  File("short", 1300);
  Start();
  double longSeconds = -1;
  std::thread first([&] {
    longSeconds = Download("long", "-H 'x-zln-download-bytespersecond: 1000' -H 'x-zln-download-throttlegroup: a'", 2700);
  });
  EXPECT_TRUE(HoldsWithin([&] { return run.server->ThrottleGroups().Count("A") == 1; }));
  // The same address in another group, and the same group asked without a rate: no sharing.
  double const other = Download("short", "-H 'x-zln-download-bytespersecond: 1000' -H 'x-zln-download-throttlegroup: b'", 1300);
  EXPECT_TRUE(HoldsWithin([&] { return run.server->ThrottleGroups().Count("b") == 0; }))
      << "the member left with its response";
  double const unrated = Download("short", "-H 'x-zln-download-throttlegroup: a'", 1300);
  first.join();
  EXPECT_NEAR(other, 1.0, 0.45) << "1,000 bytes at once and the rest a second later";
  EXPECT_LT(unrated, 0.5) << "no rate: not throttled";
  EXPECT_NEAR(longSeconds, 2.0, 0.45) << "never shared";
  // The member leaves as its response ends on the server, which may be after the client has it.
  EXPECT_TRUE(HoldsWithin([&] { return run.server->ThrottleGroups().GroupCount() == 0; }));
}

TEST_F(ThrottledDownload, AMemberWhoseConnectionIsCutLeavesItsGroup) {
  File("long", 5000);
  Start();
  // Cut after a second of a five-second download: the response never ends, the connection does.
  EXPECT_LT(Download("long", "--max-time 1 -H 'x-zln-download-bytespersecond: 1000' -H 'x-zln-download-throttlegroup: a'",
                     5000),
            0);
  for (int i = 0; i < 600 && run.server->ThrottleGroups().GroupCount() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(run.server->ThrottleGroups().GroupCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, Groups, ::testing::Values(GroupCase{"site-a"}, GroupCase{"IPADDRESS"}));

}  // namespace throttled_download_test
