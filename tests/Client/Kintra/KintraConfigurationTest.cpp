// The peer-sharing configuration: when it takes part, what a configuration run reads and says,
// the relay address it accepts, the excluded subnets, the pacing of multicast sends and the
// Kintra log with its size limit.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <thread>

#include "Network/Address/IPAddressText.h"
#include "tests/Client/Kintra/KintraDoubles.h"

namespace kintra_configuration_test {

using kintra_test::KintraFixture;

// Checks the configuration object against a fake environment that supplies settings, clock and
// client log. A typical test edits environment.settings, calls InitPeerCache and then
// ConfigurePeerCache, and reads the resulting public fields and log lines; later edits take effect
// through ReconfigurePeerCache. Other tests skip the full run and call one step directly, such as
// splitting the relay address, joining the multicast group, pacing a send or writing a log line.
// Expected log texts are compared whole, so changing a message's wording in the configuration
// breaks these tests.
class KintraConfigurationRuns : public KintraFixture {};

TEST_F(KintraConfigurationRuns, DisabledChangesNothing) {
  environment.settings.enabled = false;
  // Values unlike the defaults, so that the later checks for priority 5 and computer id 0 show the
  // settings were never copied.
  environment.settings.priority = 900;
  environment.settings.computerId = 42;
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  configuration.ReconfigurePeerCache();
  EXPECT_FALSE(configuration.enabled);
  EXPECT_FALSE(configuration.IsPeerClientActive());
  EXPECT_EQ(configuration.priority, 5u);
  EXPECT_EQ(configuration.computerId, 0u);
  EXPECT_EQ(environment.refreshes, 0);
  EXPECT_TRUE(environment.clientLog.empty());
}

TEST_F(KintraConfigurationRuns, APassiveAgentIsNoActivePeerClient) {
  environment.settings.passive = true;
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_TRUE(configuration.enabled);
  EXPECT_FALSE(configuration.IsPeerClientActive());
  // Editing the settings changes nothing by itself; the reconfigure run below reads them again,
  // without another InitPeerCache.
  environment.settings.passive = false;
  configuration.ReconfigurePeerCache();
  EXPECT_TRUE(configuration.IsPeerClientActive());
}

TEST_F(KintraConfigurationRuns, ServerSideServicesSwitchKintraOff) {
  environment.localServices = true;
  // InitPeerCache alone makes this decision, so no configure run is needed before enabled turns
  // false.
  configuration.InitPeerCache();
  EXPECT_FALSE(configuration.enabled);
  EXPECT_TRUE(environment.Logged("Kintra: a Relay is installed on this client, disabling kintra."));
}

TEST_F(KintraConfigurationRuns, AFullRunReadsTheSettingsAndSaysSo) {
  environment.settings.priority = 250;
  environment.settings.computerId = 4242;
  environment.settings.listenPort = 40000;
  environment.settings.responseTimeoutSeconds = 45;
  environment.settings.multicastIntervalMilliseconds = 20;
  environment.settings.gatherEnabled = true;
  environment.settings.excludedSubnetList = "10.9.0.0/16";
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  // The fake's RefreshPeerControls returns false, and the run still goes on to read all the
  // settings.
  EXPECT_EQ(environment.refreshes, 1);
  EXPECT_EQ(configuration.priority, 250u);
  EXPECT_EQ(configuration.computerId, 4242u);
  EXPECT_EQ(configuration.listenPort, 40000u);
  EXPECT_EQ(configuration.multicastInterval, 20u);
  // 77 is what the fake's LoadDeploymentId returns; the deployment id is not one of the settings.
  EXPECT_EQ(configuration.deploymentId, 77u);
  EXPECT_TRUE(environment.Logged("Kintra: configure kintra: Enabled: True; MulticastDisabled: False; GatherEnabled: "
                                 "True; StatisticsEnabled: True; IsPassive: False; Priority: 250; Timeout: 45"));
  EXPECT_TRUE(environment.Logged("Kintra: Excluded Subnet List: 10.9.0.0/16"));
  // The line reaches the debug file as well as the client log, and only once in a run.
  EXPECT_EQ(DebugCount("Kintra: Excluded Subnet List: 10.9.0.0/16"), 1);
}

TEST_F(KintraConfigurationRuns, TheNoSpaceDownloadFlagFollowsItsSetting) {
  EXPECT_FALSE(configuration.downloadConfiguration.useNoSpaceDownload);
  environment.settings.useNoSpaceDownload = true;
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_TRUE(configuration.downloadConfiguration.useNoSpaceDownload);
  // The flag has to be cleared again too, so a run must assign the setting rather than only switch
  // the flag on.
  environment.settings.useNoSpaceDownload = false;
  configuration.ReconfigurePeerCache();
  EXPECT_FALSE(configuration.downloadConfiguration.useNoSpaceDownload);
}

TEST_F(KintraConfigurationRuns, AnUnreadableMastheadLeavesDeploymentZero) {
  environment.deploymentId.reset();
  // Starts from 9 so that the 0 expected below shows a failed load overwrites an older id instead
  // of keeping it.
  configuration.UpdateDeploymentId(9);
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_EQ(configuration.deploymentId, 0u);
  EXPECT_TRUE(environment.Logged("Kintra: Unable to retrieve Deployment ID. Continuing without it."));
}

TEST_F(KintraConfigurationRuns, StatisticsNeedARelayThatRecordsThem) {
  environment.statsCompatible = false;
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_FALSE(configuration.statisticsEnabled);
  EXPECT_TRUE(environment.Logged(
      "Kintra: Registration Server version is lower than 11.0.6, Kintra statistics have been disabled."));
}

TEST_F(KintraConfigurationRuns, ARepeatedBroadcastSetUpListsEachAddressOnce) {
  environment.settings.useBroadcast = true;
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  // A copy, because the second run works on the same member. The addresses come from the machine's
  // own interfaces, so the test compares two runs instead of naming addresses, and skips where
  // there are none.
  std::vector<IPAddressUnified> const first = configuration.broadcastAddresses;
  if (first.empty()) GTEST_SKIP() << "this machine has no broadcast-capable interface up";
  configuration.ConfigurePeerCache();
  EXPECT_TRUE(configuration.broadcastAddresses == first) << configuration.broadcastAddresses.size() << " addresses";
}

// One pair of time-outs in seconds; taken tells whether the configuration accepts the pair or
// keeps its defaults.
struct TimeoutCase {
  std::uint32_t waitingRemote;
  std::uint32_t sendDownload;
  bool taken;
};
// GoogleTest finds this by argument lookup and prints the pair in a failure instead of the raw
// bytes of the struct.
void PrintTo(TimeoutCase const& c, std::ostream* os) { *os << c.waitingRemote << " with " << c.sendDownload; }

class KintraTimeouts : public KintraFixture, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(KintraTimeouts, WaitingRemoteMustExceedTwiceSendDownload) {
  environment.settings.waitingRemoteTimeoutSeconds = GetParam().waitingRemote;
  environment.settings.sendDownloadTimeoutSeconds = GetParam().sendDownload;
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  // The pair is accepted or refused as a whole; on refusal both fields keep their defaults of 300
  // and 120. The comparison is strict: 300 against 2 x 150 is refused and 301 is taken, 3600
  // against 2 x 1800 is refused and 3600 against 2 x 1799 = 3598 is taken. For the first pair only
  // the 120 shows the refusal, as 300 is also the default.
  EXPECT_EQ(configuration.waitingRemoteTimeout, GetParam().taken ? GetParam().waitingRemote : 300u);
  EXPECT_EQ(configuration.sendDownloadTimeout, GetParam().taken ? GetParam().sendDownload : 120u);
  EXPECT_EQ(environment.Logged("Kintra: WaitingRemote and SendDownloadTimeout set to invalid values: ignoring."),
            !GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(Pairs, KintraTimeouts,
                         testing::Values(TimeoutCase{300, 150, false}, TimeoutCase{301, 150, true},
                                         TimeoutCase{3600, 1800, false}, TimeoutCase{3600, 1799, true}));

// host and port are compared only for an accepted text, and line only for a refused one.
struct RelayCase {
  char const* text;
  bool accepted;
  std::string host;
  std::uint32_t port;
  std::string line;
};
void PrintTo(RelayCase const& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class KintraRelayAddress : public KintraFixture, public testing::WithParamInterface<RelayCase> {};

TEST_P(KintraRelayAddress, IsSplitAtTheLastColon) {
  RelayCase const& c = GetParam();
  // Marker values: a refused text must leave both fields exactly as they were, not emptied or half
  // written.
  configuration.relayHost = "before";
  configuration.relayPort = 1;
  EXPECT_EQ(configuration.SetupRelayHostname(c.text), c.accepted);
  EXPECT_EQ(configuration.relayHost, c.accepted ? c.host : "before");
  EXPECT_EQ(configuration.relayPort, c.accepted ? c.port : 1u);
  if (!c.accepted) {
    EXPECT_TRUE(environment.Logged(c.line)) << (environment.clientLog.empty() ? "" : environment.clientLog.back());
  }
}

std::string NotSet(std::string const& text) {
  return "Kintra: Relay address and port are not correctly set; this is what the address and port string looks "
         "like: \"" + text + "\".";
}
// The code tells the two port failures apart: 1 where the port is empty or not a number, 2 for
// 70000, which is above the largest port, 65535.
std::string BadPort(int code, std::string const& text) {
  return "Kintra: Invalid relay port value (ReadNumeralResult value = " + std::to_string(code) +
         "); this is what the address and port string looks like: \"" + text + "\".";
}

// Blanks around host and port are dropped. "2001:db8::5:8080" splits at its last colon into
// 2001:db8::5 and 8080, since what is left is an IPv6 address; "relay.example:1:52311" leaves
// "relay.example:1", which is neither a name nor an address, and is refused. Brackets are accepted
// around an IPv6 address but not around a name.
INSTANTIATE_TEST_SUITE_P(
    Texts, KintraRelayAddress,
    testing::Values(
        RelayCase{"relay.example:52311", true, "relay.example", 52311, ""},
        RelayCase{" relay.example : 443 ", true, "relay.example", 443, ""},
        RelayCase{"[fe80::1]:52311", true, "fe80::1", 52311, ""},
        RelayCase{"2001:db8::5:8080", true, "2001:db8::5", 8080, ""},
        RelayCase{"", false, "", 0,
                  "Kintra: Relay address and port are not correctly set; the OptionsManager returned an empty string."},
        RelayCase{"relay.example", false, "", 0, NotSet("relay.example")},
        RelayCase{"relay.example:1:52311", false, "", 0, NotSet("relay.example:1:52311")},
        RelayCase{"[relay]:52311", false, "", 0, NotSet("[relay]:52311")},
        RelayCase{":52311", false, "", 0, NotSet(":52311")},
        RelayCase{"relay.example:port", false, "", 0, BadPort(1, "relay.example:port")},
        RelayCase{"relay.example:", false, "", 0, BadPort(1, "relay.example:")},
        RelayCase{"relay.example:70000", false, "", 0, BadPort(2, "relay.example:70000")}));

class KintraRelayMode : public KintraFixture {};

TEST_F(KintraRelayMode, WithoutAListenerFallsBackToMulticast) {
  // Asks for relay mode with a valid relay address but never activates the listener. That alone
  // keeps multicast on, and no cache report is sent.
  environment.settings.disableMulticast = true;
  environment.settings.relayAddrPort = "relay.example:52311";
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_FALSE(configuration.multicastDisabled);
  EXPECT_EQ(environment.cacheReports, 0);
  EXPECT_TRUE(environment.Logged("Kintra: Client is running unregistered, enabling multicast until next register."));
}

TEST_F(KintraRelayMode, WithAListenerAndARelayReportsTheCache) {
  environment.settings.disableMulticast = true;
  environment.settings.relayAddrPort = "relay.example:8443";
  // Has to come before the configure run, which decides between relay mode and multicast from the
  // listener's state at that moment.
  configuration.SetListenerActive(true);
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_TRUE(configuration.multicastDisabled);
  EXPECT_EQ(configuration.relayHost, "relay.example");
  EXPECT_EQ(configuration.relayPort, 8443u);
  EXPECT_EQ(environment.cacheReports, 1);
  // A relay text without a port is refused, so the next run goes back to multicast. The report
  // count stays at 1 because only entering relay mode sends one.
  environment.settings.relayAddrPort = "relay.example";
  configuration.ReconfigurePeerCache();
  EXPECT_FALSE(configuration.multicastDisabled);
  EXPECT_EQ(environment.cacheReports, 1);
}

TEST_F(KintraRelayMode, GatherInMulticastModeStillTakesTheRelayHost) {
  // Gathering needs the relay host as well, so the address is parsed although multicast stays on.
  // The cache report belongs to relay mode and is not sent.
  environment.settings.gatherEnabled = true;
  environment.settings.relayAddrPort = "gather.example:52311";
  configuration.SetListenerActive(true);
  configuration.InitPeerCache();
  configuration.ConfigurePeerCache();
  EXPECT_FALSE(configuration.multicastDisabled);
  EXPECT_EQ(configuration.relayHost, "gather.example");
  EXPECT_EQ(environment.cacheReports, 0);
}

class KintraExcludedSubnets : public KintraFixture {
 protected:
  // The caller owns the descriptor and closes it.
  int UdpSocket() {
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(fd, -1);
    return fd;
  }
};

struct ExcludedCase {
  char const* list;
  bool disables;
};
void PrintTo(ExcludedCase const& c, std::ostream* os) { *os << '"' << c.list << '"'; }

class KintraExcludedList : public KintraExcludedSubnets, public testing::WithParamInterface<ExcludedCase> {};

TEST_P(KintraExcludedList, SwitchesOffOnlyOnTheSameSubnetText) {
  configuration.enabled = true;
  configuration.excludedSubnetList = GetParam().list;
  configuration.interfaceSubnet = IPSubnetUnified(TextToIPAddress(ConstData(std::string_view("10.1.2.0"))), 24);
  int const fd = UdpSocket();
  // The exclusion check is part of this call and takes effect even though no listener has been
  // activated.
  configuration.JoinMulticastGroupIfNeeded(fd);
  ::close(fd);
  EXPECT_EQ(!configuration.enabled, GetParam().disables);
  EXPECT_EQ(DebugCount("Kintra: this client is connected to a subnet in the excluded subnet list. Kintra will be "
                       "disabled."),
            GetParam().disables ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, KintraExcludedList,
                         testing::Values(ExcludedCase{"10.1.2.0/24", true}, ExcludedCase{"10.1.2.0/24   ", true},
                                         ExcludedCase{"192.168.0.0/16;10.1.2.0/24 \t;", true},
                                         ExcludedCase{"10.0.0.0/8", false}, ExcludedCase{" 10.1.2.0/24", false},
                                         ExcludedCase{"10.1.2.0/25", false}));

TEST_F(KintraExcludedSubnets, AnAddressNoInterfaceHoldsLeavesTheDefaultInterface) {
  // Before any registration the system's default interface sends.
  EXPECT_EQ(configuration.Interface().index, 0u);
  EXPECT_TRUE(configuration.Interface().address == IPAddressUnified());
  configuration.enabled = true;
  // The first entry covers every IPv4 address, yet it must not disable anything here: without a
  // known interface there is no subnet text to compare.
  configuration.excludedSubnetList = "0.0.0.0/0;127.0.0.0/8;192.0.2.0/24";
  for (char const* address : {"192.0.2.77", "127.0.0.1", "not an address", ""}) {
    configuration.interfaceIndex = 5;
    configuration.SetIfIndexFromSocket(address);
    EXPECT_EQ(configuration.interfaceIndex, 0u) << address;
    EXPECT_TRUE(configuration.Interface().subnet.IsNull()) << address;
  }
  int const fd = UdpSocket();
  configuration.JoinMulticastGroupIfNeeded(fd);
  ::close(fd);
  EXPECT_TRUE(configuration.enabled);
}

TEST_F(KintraExcludedSubnets, AClosedSocketSaysItCannotBeReused) {
  // A descriptor of -1 means there is no socket and is passed over silently. A descriptor that was
  // closed is a real error, and its errno value goes into the log line.
  configuration.JoinMulticastGroupIfNeeded(-1);
  EXPECT_TRUE(environment.clientLog.empty());
  int const fd = UdpSocket();
  ::close(fd);
  configuration.JoinMulticastGroupIfNeeded(fd);
  EXPECT_TRUE(environment.Logged("Kintra: cannot reuse any existing socket: " + std::to_string(EBADF)));
}

TEST_F(KintraExcludedSubnets, AnInactiveListenerJoinsNoGroup) {
  int const fd = UdpSocket();
  configuration.JoinMulticastGroupIfNeeded(fd);
  configuration.SetListenerActive(true);
  // With the listener now active, broadcast mode is the second reason to join no group; neither
  // call may log anything.
  configuration.useBroadcast = true;
  configuration.JoinMulticastGroupIfNeeded(fd);
  ::close(fd);
  EXPECT_TRUE(environment.clientLog.empty());
}

class KintraPacing : public KintraFixture {};

TEST_F(KintraPacing, FourSendsAfterAQuietMinute) {
  // After a quiet minute the first send goes at once, and the next ones keep gaps of 100, 50 and
  // then 30 milliseconds, the last being the interval set here. The loop lets 10 milliseconds pass
  // after each send, so the sleeps are 100 - 10 = 90, 50 - 10 = 40 and 30 - 10 = 20.
  configuration.multicastInterval = 30;
  std::vector<std::int64_t> sent;
  for (int i = 0; i < 4; ++i) {
    configuration.SlowdownMulticastMessages();
    // Read after the call, when the fake Sleep has already moved the clock on, so this is the
    // moment of the send itself.
    sent.push_back(environment.now.Microseconds());
    environment.now = environment.now + TimeInterval::FromMilliseconds(10);
  }
  EXPECT_EQ(environment.sleeps, (std::vector<std::int64_t>{90, 40, 20}));
  EXPECT_EQ(sent[1] - sent[0], 100000);
  EXPECT_EQ(sent[2] - sent[1], 50000);
  EXPECT_EQ(sent[3] - sent[2], 30000);
  EXPECT_EQ(environment.sleptOnMain, (std::vector<bool>{true, true, true}));
  // Another quiet minute starts over without waiting.
  environment.now = environment.now + TimeInterval::FromSeconds(61);
  // The first call does not sleep. The second follows with no time passed and so sleeps the full
  // 100, which makes four sleeps in all.
  configuration.SlowdownMulticastMessages();
  configuration.SlowdownMulticastMessages();
  EXPECT_EQ(environment.sleeps.back(), 100);
  EXPECT_EQ(environment.sleeps.size(), 4u);
}

TEST_F(KintraPacing, ASendLaterThanTheGapDoesNotWait) {
  configuration.SlowdownMulticastMessages();
  // Exactly the first gap, and 50 below is exactly the second: a gap that has just been reached
  // needs no sleep.
  environment.now = environment.now + TimeInterval::FromMilliseconds(100);
  configuration.SlowdownMulticastMessages();
  environment.now = environment.now + TimeInterval::FromMilliseconds(50);
  configuration.SlowdownMulticastMessages();
  EXPECT_TRUE(environment.sleeps.empty());
}

TEST_F(KintraPacing, AnotherThreadSleepsPlainly) {
  configuration.SlowdownMulticastMessages();
  // Joined before the check because the fake's vectors have no lock. This is the second send, so
  // it has to sleep, and the flag says it did not do so on the main thread.
  std::thread([&] { configuration.SlowdownMulticastMessages(); }).join();
  EXPECT_EQ(environment.sleptOnMain, (std::vector<bool>{false}));
}

class KintraLogLines : public KintraFixture {};

TEST_F(KintraLogLines, MaxLogSizeZeroStopsDebugLinesOnly) {
  configuration.log.LogMessage("Kintra: first");
  // The same path with size 0: nothing more goes to the debug file, while LogMessage still writes
  // to the client log. LogDebugMessage writes to the debug file alone, so "third" appears nowhere.
  configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(debugFile)), 0);
  configuration.log.LogMessage("Kintra: second");
  KintraLog::LogDebugMessage("Kintra: third");
  EXPECT_EQ(environment.clientLog, (std::vector<std::string>{"Kintra: first", "Kintra: second"}));
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Kintra: first"}));
}

TEST_F(KintraLogLines, ADebugLineIsTimestampedAndEndsInABlank) {
  KintraLog::LogDebugMessage("Kintra: line");
  std::ifstream in(debugFile);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // A 31-character timestamp, a blank, the 12 characters of "Kintra: line" and the closing blank
  // make 45. DebugLines in the fixture cuts at the same width, so a changed timestamp format
  // breaks every test that reads the file.
  EXPECT_EQ(line.size(), 31u + 1 + 12 + 1);
  EXPECT_EQ(line.substr(32), "Kintra: line ");
  EXPECT_EQ(line[3], ',');
}

TEST_F(KintraLogLines, APathWithoutAParentFolderKeepsThePreviousOne) {
  configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(folder + "/missing/kintra.log")), 100);
  EXPECT_EQ(std::string(AsStringView(KintraLog::DebugOutPath().Path())), debugFile);
  // The size is taken even though the path was refused; the two arguments are judged separately.
  EXPECT_EQ(KintraLog::MaxLogSize(), 100u);
  // Here the parent exists but is a file, not a folder. The empty location further down is refused
  // in the same way, and none of the three refusals writes to the client log.
  configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(debugFile + "/under-a-file")), 200);
  EXPECT_EQ(std::string(AsStringView(KintraLog::DebugOutPath().Path())), debugFile);
  configuration.log.SetDebugLogOut(FileLocation(), 1 << 20);
  EXPECT_EQ(std::string(AsStringView(KintraLog::DebugOutPath().Path())), debugFile);
  EXPECT_TRUE(environment.clientLog.empty());
}

TEST_F(KintraLogLines, TheDebugFileRotatesPastItsLimit) {
  configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(debugFile)), 60);
  // The line takes 31 + 1 + 51 + 1 = 84 characters before its line end, over the limit of 60, yet
  // it is written whole. The file moves to the ".0" name before the next line is stored, which
  // therefore stands alone in a new file.
  KintraLog::LogDebugMessage("Kintra: one line that takes the file past its limit");
  KintraLog::LogDebugMessage("Kintra: next");
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Kintra: next"}));
  EXPECT_TRUE(std::filesystem::exists(debugFile + ".0"));
}

TEST_F(KintraLogLines, ALineFromAnotherThreadIsQueuedForTheMainThread) {
  // Off the main thread the client log must not be written directly, so the line goes into the
  // queue with its own time. The debug file gets it at once, from the calling thread.
  std::thread([&] { configuration.log.LogMessage("Kintra: from the IO thread"); }).join();
  EXPECT_TRUE(environment.clientLog.empty());
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0]->Type(), 22u);
  EXPECT_EQ(queue.items[0]->text, "Kintra: from the IO thread");
  EXPECT_GT(queue.items[0]->when.Microseconds(), 0);
  EXPECT_EQ(DebugCount("Kintra: from the IO thread"), 1);
}

}  // namespace kintra_configuration_test
