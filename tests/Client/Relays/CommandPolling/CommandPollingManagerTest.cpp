// Command polling against the stand-in relay's command polls: the request, what each kind of
// reply line raises or suppresses, the push notifications and the bounds of the reply.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Scripts/Messages/ActionDigest.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/CommandPolling/CommandPollingManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"
#include "tests/support/Relay/CommandRoutes.h"
#include "tests/support/Relay/RegistrationRoutes.h"

namespace command_polling_test {

using MacintoshPlatform::OptionsManager;
using test_relay::CommandRoutes;
using test_relay::RecordedRequest;

CommandRoutes& Commands() {
  static CommandRoutes routes(auth_test::Relay());
  return routes;
}

class RecordingListener : public CommandPollListenerLog {
 public:
  void ITListenerLog(std::string const& text, bool debug) override { lines.emplace_back(text, debug); }
  std::vector<std::pair<std::string, bool>> lines;
};

class RecordingScanner : public ScannerNotificationPort {
 public:
  void ForwardScannerNotification(std::string const& payload, std::uint32_t source) override {
    forwarded.emplace_back(payload, source);
  }
  std::vector<std::pair<std::string, std::uint32_t>> forwarded;
};

struct Raised {
  std::uint32_t id;
  std::uint32_t argument;
  std::uint32_t argument2;
  bool operator==(Raised const&) const = default;
};

void PrintTo(Raised const& r, std::ostream* out) { *out << "{" << r.id << ", " << r.argument << ", " << r.argument2 << "}"; }

constexpr char kSiteA[] = "http://relay.example:52311/cgi-bin/bfgather.exe/sitea";
constexpr char kSiteB[] = "http://relay.example:52311/cgi-bin/bfgather.exe/siteb";

class Polling : public exchange_test::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    UseRegistrationStorage();
    ASSERT_TRUE(StoragePath::Create());
    Commands().SetLines({});
    Commands().ClearRequests();
    OptionsManager::SetConfiguration(false, "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort));
    URL registration;
    OptionsManager::GetRegistrationUrl(registration);
    OptionsManager::SetComputerId(4711);
    m_manager = std::make_unique<CommandPollingManager>(Services());
  }
  void TearDown() override {
    m_manager.reset();
    Site::DestroyAll();
    SiteMapHolder::ReleaseAll();
    AgentFixture::TearDown();
  }

  CommandPollingServices Services() {
    CommandPollingServices services;
    services.ioManager = &m_listener;
    services.scanner = &m_scanner;
    services.auth = &m_auth;
    services.stop = [] { return false; };
    return services;
  }

  void Poll(std::vector<std::string> const& lines, bool acceptRefresh = true) {
    Commands().SetLines(lines);
    m_manager->PollForCommands(m_auth, acceptRefresh);
  }

  std::vector<Raised> Drain() {
    std::vector<Raised> raised;
    for (int guard = 0; guard < 100; ++guard) {
      ControlCommand const command = m_manager->GetPendingCommand();
      if (command.id == ClientCommandID::None) break;
      EXPECT_EQ(command.sequence, 0u);
      EXPECT_TRUE(command.text.empty());
      raised.push_back(Raised{static_cast<std::uint32_t>(command.id), command.argument, command.argument2});
    }
    return raised;
  }

  static Site* Subscribe(char const* url, std::string const& name, std::uint32_t version) {
    Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), name, "");
    EXPECT_NE(site, nullptr);
    if (site != nullptr) site->SetVersionInfo(version, ManyVersion{});
    return site;
  }

  int CountLogged(std::string const& text) const {
    std::string const all = Logged();
    int count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }

  RecordedRequest LastPoll() const {
    std::vector<RecordedRequest> const requests = Commands().Requests();
    return requests.empty() ? RecordedRequest() : requests.back();
  }

  RecordingListener m_listener;
  RecordingScanner m_scanner;
  std::unique_ptr<CommandPollingManager> m_manager;
};

TEST_F(Polling, TheRequestAsksTheLastRegistrationRelayWithTheClientCertificate) {
  auth_test::Relay().AskForClientCertificates();
  site_pki::Party const client = site_pki::Issue({"Client", {"ComputerID:4711"}, ""}, &auth_test::ClientCA(), 71, false, {});
  ClientAuthentication::SetClientKeyAndCert(client.key.Get(), client.Get(), auth_test::ClientCA().Get(), nullptr);
  Store("_ZLNClient_Comm_ForceHttpsOnRelay", "1");
  Poll({});
  RecordedRequest const request = LastPoll();
  EXPECT_EQ(request.target, std::string(test_relay::kRegistrationPath) +
                                "?RequestType=FetchCommands&ComputerID=4711&CanHandleMVPings=1&LastPayloadHash=");
  EXPECT_TRUE(request.tls);
  EXPECT_EQ(request.peerCertificate, auth_test::PEM(client.Get()));
  EXPECT_EQ(CountLogged("PollForCommands: Requesting commands"), 1) << Logged();
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 0"), 1) << Logged();
  // The reply file is gone.
  for (auto const& entry : std::filesystem::directory_iterator(std::string(AsStringView(StoragePath::GetDataLocation().Path()))))
    EXPECT_EQ(entry.path().filename().string().rfind("__itc", 0), std::string::npos) << entry.path();
}

TEST_F(Polling, AFailedTransferIsLoggedAndChangesNothing) {
  Poll({"x-zln-command-register: 5"});
  Commands().SetStatus(503);
  m_manager->PollForCommands(m_auth, true);
  EXPECT_EQ(CountLogged("PollForCommands: GetURL failed"), 1) << Logged();
  EXPECT_EQ(CountLogged("PollForCommands: commands to process"), 1) << Logged();
  EXPECT_EQ(Drain(), (std::vector<Raised>{{7, 0, 0}}));
}

TEST_F(Polling, ARegisterSequenceRaisesOneCommandAndNeverAgain) {
  Poll({"x-zln-command-register: 5"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{7, 0, 0}}));
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 0"), 1) << "a register command is not counted";
  Poll({"x-zln-command-register: 5"});
  EXPECT_TRUE(Drain().empty());
  // Sequence 6 came by UDP first.
  m_manager->NewMessageArrived(7, 6, 0);
  Poll({"x-zln-command-register: 6"});
  EXPECT_TRUE(Drain().empty());
  // Two lines in one body: the first counts; a name inside a longer word is found.
  Poll({"xx-zln-command-register: 8", "x-zln-command-register: 6"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{7, 0, 0}}));
}

TEST_F(Polling, AWaitingPolledCommandIsCancelledWhenItArrivesByAnotherChannel) {
  Poll({"x-zln-command-register: 5", "x-zln-command-forcerefresh: 3", "x-zln-command-resendreport: 4 1 1"});
  m_manager->NewMessageArrived(7, 5, 0);
  m_manager->NewMessageArrived(14, 3, 2);
  m_manager->NewMessageArrived(12, 4, 1, 1);
  m_manager->NewMessageArrived(9, 1, 1);
  EXPECT_TRUE(Drain().empty());
  // And the sequences it brought are remembered.
  Poll({"x-zln-command-register: 5", "x-zln-command-forcerefresh: 3", "x-zln-command-resendreport: 4 1 1"});
  EXPECT_TRUE(Drain().empty());
}

TEST_F(Polling, AForceRefreshCarriesItsArgumentAndAManyVersionLineMakesItTheManyVersionForm) {
  Poll({"x-zln-command-forcerefresh: 7 3"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{4, 3, 0}}));
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 1"), 1) << Logged();
  Poll({"x-zln-command-forcerefresh: 8 4", "x-zln-command-hasiteversion: http://not.subscribed/x 1 5"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{14, 4, 0}}));
  // Not a number after the blank: argument 0.
  Poll({"x-zln-command-forcerefresh: 9 x"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{4, 0, 0}}));
  Poll({"x-zln-command-forcerefresh: x 2"});
  EXPECT_TRUE(Drain().empty());
}

TEST_F(Polling, APollThatDoesNotAcceptRefreshesLeavesTheRefreshForTheNextRegularPoll) {
  Poll({"x-zln-command-forcerefresh: 7 3"}, false);
  EXPECT_TRUE(Drain().empty());
  Poll({"x-zln-command-forcerefresh: 7 3"}, true);
  EXPECT_EQ(Drain(), (std::vector<Raised>{{4, 3, 0}}));
}

TEST_F(Polling, AResendCarriesBothArgumentsAndARepeatedOneEndsThePoll) {
  Subscribe(kSiteA, "sitea", 1);
  Poll({"x-zln-command-resendreport: 9 1 2"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{12, 1, 2}}));
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 1"), 1) << Logged();
  // The same sequence: the site-version and push lines of the reply are not looked at, and no
  // count is logged.
  Poll({"x-zln-command-resendreport: 9 5 5", std::string("x-zln-command-siteversion: ") + kSiteA + " 2",
        "x-zln-command-pushnotification: Other hello"});
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(m_listener.lines.empty());
  EXPECT_EQ(CountLogged("PollForCommands: commands to process"), 1) << Logged();
  // Missing arguments: the resend is ignored, the rest of the reply read.
  Poll({"x-zln-command-resendreport: 10 1", std::string("x-zln-command-siteversion: ") + kSiteA + " 2"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{9, 2, GatherManager::URLChecksum(*Site::m_list)}}));
  // Sequence 0 or no blank ends the poll too.
  for (char const* value : {"0 1 2", "11"}) {
    Poll({std::string("x-zln-command-resendreport: ") + value, std::string("x-zln-command-siteversion: ") + kSiteA + " 3"});
    EXPECT_TRUE(Drain().empty()) << value;
  }
}

TEST_F(Polling, SiteVersionsQueueOneCommandPerSiteWithTheNewestVersion) {
  Site* const a = Subscribe(kSiteA, "sitea", 1);
  Subscribe(kSiteB, "siteb", 1);
  // The site's URL matches without regard to case.
  Poll({"x-zln-command-siteversion: HTTP://RELAY.EXAMPLE:52311/cgi-bin/bfgather.exe/sitea 5"});
  Poll({"x-zln-command-siteversion: HTTP://RELAY.EXAMPLE:52311/cgi-bin/bfgather.exe/sitea 6",
        std::string("x-zln-command-siteversion: ") + kSiteB + " 1",
        "x-zln-command-siteversion: http://not.subscribed/x 4",
        std::string("x-zln-command-siteversion: ") + kSiteB + " 0",
        std::string("x-zln-command-siteversion: ") + kSiteB + " 12345678901"});
  EXPECT_EQ(m_manager->GatherQueue().size(), 1u);
  EXPECT_EQ(Drain(), (std::vector<Raised>{{9, 6, GatherManager::URLChecksum(*a)}}));
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 1"), 1) << Logged();
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 0"), 1) << Logged();
}

TEST_F(Polling, AManyVersionLineComparesTheChecksumOfTheSitesManyVersion) {
  Site* const a = Subscribe(kSiteA, "sitea", 1);
  ManyVersion const many{3, 4};
  a->SetVersionInfo(1, many);
  std::uint32_t const current = CRC(WithoutTrailingZeroes(many));
  Poll({std::string("x-zln-command-hasiteversion: ") + kSiteA + " 1 " + std::to_string(current)});
  EXPECT_TRUE(Drain().empty());
  Poll({std::string("x-zln-command-hasiteversion: ") + kSiteA + " 1 " + std::to_string(current + 1)});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{16, current + 1, GatherManager::URLChecksum(*a)}}));
}

TEST_F(Polling, ACommandWhoseSiteWasUnsubscribedBeforeTheLoopTookItYieldsNothing) {
  Site* const a = Subscribe(kSiteA, "sitea", 1);
  Subscribe(kSiteB, "siteb", 1);
  Poll({std::string("x-zln-command-siteversion: ") + kSiteA + " 5", std::string("x-zln-command-siteversion: ") + kSiteB + " 5"});
  Site::DeleteSite(a);
  EXPECT_EQ(m_manager->GetPendingCommand().id, ClientCommandID::None);
  EXPECT_EQ(m_manager->GetPendingCommand().id, ClientCommandID::GatherHash);
  EXPECT_EQ(m_manager->GetPendingCommand().id, ClientCommandID::None);
}

TEST_F(Polling, PushNotificationsArePassedOnAndTheNextPollSendsTheLastPayloadsDigest) {
  Poll({"x-zln-command-pushnotification: ScannerCommand {\"scan\":1}", "x-zln-command-pushnotification: Other hello"});
  EXPECT_EQ(m_scanner.forwarded, (std::vector<std::pair<std::string, std::uint32_t>>{{"{\"scan\":1}", 0}}));
  EXPECT_EQ(m_listener.lines, (std::vector<std::pair<std::string, bool>>{{"ScannerCommand received: {\"scan\":1}", false},
                                                                        {"Other received: hello", false}}));
  Poll({});
  std::string const digest(AsStringView(GetDataSHA256(UTF8Ref("hello")).Ref()));
  EXPECT_EQ(LastPoll().target.substr(LastPoll().target.find("LastPayloadHash=")), "LastPayloadHash=" + digest);
  // Only the last payload of a reply counts, and an empty one leaves the digest as it was.
  Poll({"x-zln-command-pushnotification: Other more", "x-zln-command-pushnotification: Word"});
  Poll({});
  EXPECT_EQ(LastPoll().target.substr(LastPoll().target.find("LastPayloadHash=")), "LastPayloadHash=" + digest);
  EXPECT_EQ(m_listener.lines.back(), (std::pair<std::string, bool>{"Word received: ", false}));
  // A payload that came by UDP on the IO manager's thread.
  std::thread([&] { m_manager->LastPayloadReceived("by udp"); }).join();
  Poll({});
  std::string const udp(AsStringView(GetDataSHA256(UTF8Ref("by udp")).Ref()));
  EXPECT_NE(LastPoll().target.find("LastPayloadHash=" + udp), std::string::npos) << LastPoll().target;
}

TEST_F(Polling, WithoutAnIOManagerPushNotificationsWaitForALaterPoll) {
  CommandPollingServices services = Services();
  services.ioManager = nullptr;
  m_manager->SetServices(services);
  Poll({"x-zln-command-pushnotification: ScannerCommand one"});
  EXPECT_EQ(m_manager->WaitingPushNotifications(), 1u);
  EXPECT_TRUE(m_scanner.forwarded.empty());
  EXPECT_EQ(m_manager->LastPayloadDigest(), "");
  m_manager->SetServices(Services());
  Poll({});
  EXPECT_EQ(m_scanner.forwarded, (std::vector<std::pair<std::string, std::uint32_t>>{{"one", 0}}));
  EXPECT_EQ(m_manager->WaitingPushNotifications(), 0u);
}

TEST_F(Polling, ABodyOfTheLargestSizeIsNotReadAndOneByteLessIs) {
  std::string const line = "x-zln-command-register: 5\r\n";
  std::string body = line + std::string(CommandPollingManager::kLargestReadBody - line.size(), ' ');
  ASSERT_EQ(body.size(), 1048575u);
  Commands().SetBody(body);
  m_manager->PollForCommands(m_auth, true);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(CountLogged("PollForCommands: commands to process: 0"), 1) << Logged();
  body.pop_back();
  Commands().SetBody(body);
  m_manager->PollForCommands(m_auth, true);
  EXPECT_EQ(Drain(), (std::vector<Raised>{{7, 0, 0}}));
}

TEST_F(Polling, TheControlManagersPollTakesRefreshesWithTheServicesHandlerOrItsOwn) {
  ControlCommandPolling& port = *m_manager;
  Commands().SetLines({"x-zln-command-forcerefresh: 7 3"});
  port.PollForCommands(true);
  EXPECT_EQ(Drain(), (std::vector<Raised>{{4, 3, 0}}));
  CommandPollingServices services = Services();
  services.auth = nullptr;
  m_manager->SetServices(services);
  Commands().SetLines({"x-zln-command-forcerefresh: 8 4"});
  port.PollForCommands(false);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(Commands().Requests().size(), 2u);
}

// Its own suite: the stop request stays set for the rest of the program.
class PollingStop : public Polling {};

TEST_F(PollingStop, WithoutAStopTestOfItsOwnAPollEndsOnTheControlManagersStopRequest) {
  CommandPollingServices services = Services();
  services.stop = nullptr;
  m_manager->SetServices(services);
  Poll({"x-zln-command-register: 5"});
  EXPECT_EQ(Drain(), (std::vector<Raised>{{7, 0, 0}}));
  EXPECT_FALSE(CommandPollingManager::GetStop());
  ControlManager::The().SetStopRequest(StopReason(15));
  EXPECT_TRUE(CommandPollingManager::GetStop());
  Poll({"x-zln-command-register: 6"});
  EXPECT_EQ(CountLogged("PollForCommands: GetURL failed"), 1) << Logged();
  EXPECT_TRUE(Drain().empty());
}

}  // namespace command_polling_test
