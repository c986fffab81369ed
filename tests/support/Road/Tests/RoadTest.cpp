// The agent's whole road on one machine, as the main command runs it: the stand-in relay with
// the sites of examples/sites and the agent program under a fixture root. The relay's view (the
// registration, the files it served, the reports and their results) and the agent's (its
// stores, the files its action wrote, its client log) are checked once the last step is seen.
// Every wait is bounded; the agent still running at the end is killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Settings/Storage/AgentVersion.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "tests/TestRoot.h"
#include "tests/support/Relay/CertificateRoutes.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"
#include "tests/support/Road/RoadSteps.h"

namespace road_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the analysis and the action read of this machine: its architecture, and the name its
// release description gives.
std::string Architecture() {
  struct utsname names {};
  return ::uname(&names) == 0 ? names.machine : "";
}
std::string OperatingSystemName() {
  std::string const text = "\n" + ReadAll("/etc/os-release");
  std::size_t const at = text.find("\nNAME=");
  if (at == std::string::npos) return "";
  std::size_t const start = at + 6;
  std::string value = text.substr(start, text.find('\n', start) - start);
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

bool Contains(std::vector<std::string> const& list, std::string const& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "Road.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = fs::canonical(pattern).string();
    road::RoadContent content;
    content.agentRoot = m_root;
    m_relay = std::make_unique<road::RoadRelay>(content);
    m_agent = std::make_unique<road::RoadAgent>(ZLN_AGENT_UNDER_TEST, m_root);
    m_relay->PrepareRoot(m_root);
    m_agent->WriteSettings(road::Merged(m_relay->AgentSettings(), road::QuickRoadSettings()));
  }
  void TearDown() override {
    m_agent.reset();
    m_relay.reset();
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
  }

  // Every step, or the first one missing when the limit passed or the agent ended.
  std::vector<std::string> Walk(std::chrono::seconds limit) {
    road::RoadSteps steps(*m_relay, *m_agent);
    m_agent->Start({{"ZLN_MACHINE_ROOT", "/"}});
    auto const deadline = Clock::now() + limit;
    while (!steps.Finished() && m_agent->Running() && Clock::now() < deadline) {
      steps.Advance();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    steps.Advance();
    EXPECT_TRUE(steps.Finished()) << "the road stopped before \"" << steps.Pending() << "\"\n"
                                  << m_agent->ClientLog();
    return steps.Lines();
  }

  std::string m_root;
  std::unique_ptr<road::RoadRelay> m_relay;
  std::unique_ptr<road::RoadAgent> m_agent;
};

TEST_F(Road, FromRegistrationToTheReportWithTheRelaysAndTheAgentsViews) {
  std::vector<std::string> const lines = Walk(std::chrono::seconds(150));
  ASSERT_FALSE(HasFailure());
  // One line a step, each naming what happened.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "registered as computer id 100");
  EXPECT_TRUE(Contains(lines, "gathered site actionsite version 1, 2 files"));
  EXPECT_TRUE(Contains(lines, "gathered site CustomSite_Demo version 1, 1 files"));
  EXPECT_TRUE(Contains(lines, "action 12 (Run the demonstration tool): completed with exit code 0"));
  EXPECT_TRUE(Contains(lines, "the relay reads action 12 (Run the demonstration tool) as Completed"));
  auto const report = std::find_if(lines.begin(), lines.end(),
                                   [](std::string const& line) { return line.rfind("report posted (", 0) == 0; });
  ASSERT_NE(report, lines.end());
  EXPECT_NE(report->find(", its signature verified by the relay"), std::string::npos) << *report;

  // The relay's view: the registration it received and answered with the computer id ...
  std::vector<test_relay::RecordedRequest> const registrations = m_relay->Registrations();
  ASSERT_FALSE(registrations.empty());
  EXPECT_NE(registrations.front().target.find("RequestType=RegisterMe&"), std::string::npos);
  EXPECT_NE(registrations.front().target.find("Body=0&"), std::string::npos);
  // ... the files it served: both sites, the action's availability and its download ...
  std::vector<std::string> const served = m_relay->ServedPaths();
  for (std::string const& path : {"/archives/actionsite/__fullsite1", "/archives/customsite_demo/__fullsite1",
                                  "/mirror/12/0", "/mirror/12/1"})
    EXPECT_TRUE(Contains(served, path)) << path;
  // ... the key exchange it answered over TLS on its one port, issuing the client certificate
  // for the computer id ...
  std::vector<std::string> const issued = m_relay->Certificates().Issued();
  ASSERT_EQ(issued.size(), 1u);
  bool exchanged = false;
  for (test_relay::RecordedRequest const& request : m_relay->Relay().Requests())
    if (request.target.rfind("/key-exchange?", 0) == 0) exchanged = exchanged || request.tls;
  EXPECT_TRUE(exchanged);
  // ... and the reports, each signed with that certificate: the analysis's values of this
  // machine, the custom site's messages.
  std::vector<road::RoadReport> const reports = m_relay->Reports();
  ASSERT_GE(reports.size(), 2u);
  for (road::RoadReport const& report : reports)
    EXPECT_TRUE(report.signatureVerified) << report.signatureProblem << "\n" << report.body.substr(0, 300);
  std::string all;
  for (road::RoadReport const& report : reports) all += report.text;
  EXPECT_NE(all.find("SiteType: Questions\r\nSiteSubType: ActionResults\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\r\n3: " + Architecture() + "\r\n"), std::string::npos) << all;
  // The agent knows its own version from its bundle description.
  EXPECT_NE(all.find(std::string("\r\n10: ") + kAgentClientVersion + "\r\n"), std::string::npos) << all;
  // "This computer runs Linux" became relevant, "This computer runs Windows" did not.
  EXPECT_NE(all.find("\r\n+101\r\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("+102\r\n"), std::string::npos) << all;
  std::size_t results = 0;
  for (road::RoadReport const& report : reports) results = std::max(results, report.results.size());
  EXPECT_GE(results, 8u);
  // The action's state as the relay received it: run once, no longer relevant, exit code 0.
  EXPECT_EQ(road::ActionStatus(reports, 12), "Completed") << all;
  std::size_t const state = all.rfind("\r\n12: :");
  ASSERT_NE(state, std::string::npos) << all;
  std::string const stateLine = all.substr(state + 2, all.find("\r\n", state + 2) - state - 2);
  for (std::string const part : {":fac=1:", ":ac=1:", ":ec=0:", ":s=Executed:", ":relevant=False:"})
    EXPECT_NE(stateLine.find(part), std::string::npos) << part << " in " << stateLine;

  // The agent's view: its stores, what its action wrote (under its root), its client log.
  EXPECT_TRUE(fs::is_regular_file(m_agent->Data("/__ZLNData/SiteData.db")));
  std::string const history = ReadAll(m_agent->Data("/__ZLNData/__Global/ActionHistory.db"));
  EXPECT_NE(history.find("Run the demonstration tool"), std::string::npos);
  EXPECT_EQ(ReadAll(m_root + "/var/opt/zln-demo/status.txt"),
            "The demonstration action ran on " + OperatingSystemName() + ".\n");
  EXPECT_NE(
      ReadAll(m_agent->Data("/__ZLNData/actionsite/zln-demo-tool.txt")).find("The demonstration tool ran."),
      std::string::npos);
  // The setting the action set, in the agent's settings store.
  std::string const settings = ReadAll(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  std::size_t const setting = settings.find("<key>ZLNDemoApplied</key>");
  ASSERT_NE(setting, std::string::npos) << settings;
  EXPECT_NE(settings.find("<string>yes</string>", setting), std::string::npos);
  std::string const log = m_agent->ClientLog();
  for (std::string const& line :
       {"Registered with url 'https://127.0.0.1:", "Completed automatic client authentication key exchange.",
        "Successful Synchronization with site 'actionsite' (version 1)",
        "Adding custom site (CustomSite_Demo)",
        "Successful Synchronization with site 'CustomSite_Demo' (version 1)",
        "Relevant - This computer runs Linux (corvane:101)",
        "Command succeeded (Prefetch download manager collected file) prefetch zln-demo.sh",
        "Command succeeded (Exit Code=0) wait /bin/sh __Download/zln-demo.sh (action:12)",
        "ActionLogMessage: (action:12) ending action",
        "Not Relevant - Run the demonstration tool (corvane:12)", "Report posted successfully"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The action ran once.
  std::string const started = "ActionLogMessage: (action:12) starting action";
  EXPECT_EQ(log.find(started), log.rfind(started)) << log;

  // SIGTERM ends the agent at once: no secure request waits on a time-out (a minute by default).
  // The bound leaves a sanitized agent on a loaded machine the seconds its shut-down takes there.
  auto const stopping = Clock::now();
  EXPECT_EQ(m_agent->Stop(SIGTERM, std::chrono::seconds(20)), 0);
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(10));
  EXPECT_NE(m_agent->ClientLog().find("Client shutdown (Service manager stop request)"), std::string::npos);
}

// A content folder of its own: an action site with one action naming a download, and the
// downloads folder.
class RoadContentFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "RoadContent.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    fs::create_directories(m_folder + "/sites/actionsite");
    fs::create_directories(m_folder + "/downloads");
    std::ofstream(m_folder + "/downloads/tool.bin", std::ios::binary) << "tool bytes";
    std::ofstream(m_folder + "/downloads/other.bin", std::ios::binary) << "other bytes";
    m_content.sitesFolder = m_folder + "/sites";
    m_content.downloadsFolder = m_folder + "/downloads";
    m_content.agentRoot = "/agent/root";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  void Action(std::string const& text) {
    std::ofstream(m_folder + "/sites/actionsite/Actions.vkf", std::ios::binary) << text;
  }
  static std::string Mirror(road::RoadRelay& relay, std::string const& path) {
    test_relay::RecordedRequest request;
    request.method = "GET";
    request.target = path;
    test_relay::DownloadReply const reply = relay.Relay().Downloads().Answer(request);
    return reply.status == 200 ? reply.body : "<" + std::to_string(reply.status) + ">";
  }

  std::string m_folder;
  road::RoadContent m_content;
};

TEST_F(RoadContentFolder, NamesAreFilledInAndEachActionsDownloadsAreOnTheMirrorInTheirOrder) {
  Action(
      "Content-Type: multipart/related; boundary=\"a\"\r\nX-Corvane-Id: 5\r\nSubject: s\r\n\r\n"
      "prefetch other.bin sha1:{{sha1 other.bin}} size:{{size other.bin}} {{url other.bin}}\r\n"
      "prefetch tool.bin sha256:{{sha256 tool.bin}} {{url tool.bin}}\r\nroot {{root}}\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\nX-Corvane-Id: 6\r\nSubject: t\r\n\r\nnothing\r\n");
  road::RoadRelay relay(m_content);
  ASSERT_EQ(relay.Downloads().size(), 2u);
  road::RoadDownload const& other = relay.Downloads()[0];
  EXPECT_EQ(other.name, "other.bin");
  EXPECT_EQ(other.sha1Hex, "ccc54cc15249df3ec90bd48997e5dcada11e8fbf");
  EXPECT_EQ(other.url, relay.Relay().HttpBase() + "/downloads/other.bin");
  std::string const served = relay.ActionSite().entries.at(0).bytes;
  EXPECT_NE(served.find("sha1:" + other.sha1Hex + " size:11 " + other.url + "\r\n"), std::string::npos)
      << served;
  EXPECT_NE(served.find("sha256:" + relay.Downloads()[1].sha256Hex + " "), std::string::npos) << served;
  EXPECT_NE(served.find("root /agent/root\r\n"), std::string::npos) << served;
  EXPECT_EQ(served.find("{{"), std::string::npos) << served;
  // Action 5's downloads by their order in its script, both actions whole on the relay.
  EXPECT_EQ(Mirror(relay, "/mirror/5/0"), "1");
  EXPECT_EQ(Mirror(relay, "/mirror/5/1"), "other bytes");
  EXPECT_EQ(Mirror(relay, "/mirror/5/2"), "tool bytes");
  EXPECT_EQ(Mirror(relay, "/mirror/5/3"), "<404>");
  EXPECT_EQ(Mirror(relay, "/mirror/6/0"), "1");
  EXPECT_EQ(Mirror(relay, "/mirror/6/1"), "<404>");
  EXPECT_EQ(Mirror(relay, "/mirror/sha256/" + relay.Downloads()[1].sha256Hex), "tool bytes");
  // Where the agent finds the mirror.
  EXPECT_EQ(relay.AgentSettings().at("Client").at("__PathToDownloadRelayUrl"), "mirror");
  EXPECT_GT(relay.AgentListenPort(), 0);
}

// The report as the agent signs it: the system's signed message around the text.
std::string SignedReport(std::string const& text, test_relay::Identity const& signer) {
  std::string message;
  StringAppender out;
  out(message);
  PKCS7Signer writer;
  StartReceiveAndEnd(writer(out, signer.certificate.Get(), signer.key.Get(), "sha256", nullptr),
                     ConstData(std::string_view(text)));
  return message;
}

struct SignatureCase {
  char const* name;
  // Which certificate signs, which the relay issued, what happens to the signed bytes.
  enum Signer { Issued, NotIssued, UnderForeignRoot } signer;
  bool listed;
  bool changeContent;
  bool verified;
};

TEST_F(RoadContentFolder, TheRelayBelievesOnlyAReportSignedByAClientCertificateItIssued) {
  Action("X-Corvane-Id: 1\r\n");
  road::RoadRelay relay(m_content);
  test_relay::Identity const& authority = relay.ClientAuthority();
  test_relay::Identity const issued = test_relay::RelayPKI::MakeClientCertificate(authority, 100, 9001);
  test_relay::Identity const other = test_relay::RelayPKI::MakeClientCertificate(authority, 100, 9002);
  test_relay::Identity const foreign =
      test_relay::RelayPKI::MakeClientCertificate(relay.Relay().PKI().ForeignRoot(), 100, 9003);
  x509_st* const root = relay.Relay().PKI().Root().certificate.Get();
  std::string const text = "ResultsMessageVersion: 1.4\r\nComputerID: 100\r\n\r\n===\r\n\r\n3: x86_64\r\n+101\r\n===\r\n";
  for (SignatureCase const& c : {SignatureCase{"issued", SignatureCase::Issued, true, false, true},
                                 SignatureCase{"issued, one byte changed", SignatureCase::Issued, true, true, false},
                                 SignatureCase{"issued, but not listed", SignatureCase::Issued, false, false, false},
                                 SignatureCase{"not issued", SignatureCase::NotIssued, true, false, false},
                                 SignatureCase{"under the foreign root", SignatureCase::UnderForeignRoot, true, false,
                                               false}}) {
    SCOPED_TRACE(c.name);
    test_relay::Identity const& signer = c.signer == SignatureCase::Issued      ? issued
                                         : c.signer == SignatureCase::NotIssued ? other
                                                                                : foreign;
    std::string body = SignedReport(text, signer);
    if (c.changeContent) body[body.find("x86_64")] = 'y';
    std::vector<std::string> known{test_relay::CertificatePEM(other.certificate.Get())};
    if (c.listed) known = {test_relay::CertificatePEM(issued.certificate.Get()),
                           test_relay::CertificatePEM(foreign.certificate.Get())};
    road::RoadReport const report = road::ReadReport(body, known, authority.certificate.Get(), root);
    EXPECT_EQ(report.signatureVerified, c.verified) << report.signatureProblem;
    EXPECT_EQ(report.signatureProblem.empty(), c.verified) << report.signatureProblem;
    // Only a verified report gives its text and results.
    EXPECT_EQ(report.text, c.verified ? text : "");
    EXPECT_EQ(report.results, c.verified ? std::vector<std::string>{"3: x86_64"} : std::vector<std::string>{});
  }
  // A relay that issued nothing believes no signature; an unsigned report is read as unsigned,
  // anything else not at all.
  road::RoadReport const none = road::ReadReport(SignedReport(text, issued), {}, authority.certificate.Get(), root);
  EXPECT_FALSE(none.signatureVerified);
  EXPECT_EQ(none.text, "");
  road::RoadReport const plain =
      road::ReadReport(text, {test_relay::CertificatePEM(issued.certificate.Get())}, authority.certificate.Get(), root);
  EXPECT_FALSE(plain.signatureVerified);
  EXPECT_EQ(plain.text, text);
  EXPECT_NE(plain.signatureProblem.find("not signed"), std::string::npos);
  road::RoadReport const other_form = road::ReadReport("##SE001" + text, {}, authority.certificate.Get(), root);
  EXPECT_FALSE(other_form.signatureVerified);
  EXPECT_EQ(other_form.text, "");
  // The relay's key exchange records what it issues.
  EXPECT_EQ(relay.Certificates().Issued(), std::vector<std::string>{});
}

TEST(RoadReports, TheRelayReadsAnActionsStateFromTheLatestReportThatCarriesIt) {
  auto const report = [](std::vector<std::string> results) {
    road::RoadReport read;
    read.results = std::move(results);
    return read;
  };
  std::string const waiting = "12: :pending=1:id=12:constrained=1:constraint=0:fac=0:ac=0:act=0:notexpired=True:relevant=True:";
  std::string const running = "12: :pending=1:id=12:constrained=0:fac=1:ac=1:act=1:notexpired=True:relevant=True:";
  std::string const done = "12: :pending=0:id=12:constrained=0:fac=1:ac=1:act=0:ec=0:notexpired=True:relevant=False:";
  std::string const failed = "12: :pending=1:id=12:constrained=0:fac=1:ac=1:act=0:ec=1:notexpired=True:relevant=True:";
  EXPECT_EQ(road::ActionStatus({report({"3: x86_64", done})}, 12), "Completed");
  EXPECT_EQ(road::ActionStatus({report({running})}, 12), "Running");
  EXPECT_EQ(road::ActionStatus({report({failed})}, 12), "Failed");
  // The latest report that tells of the action decides; others are passed over.
  EXPECT_EQ(road::ActionStatus({report({done}), report({running})}, 12), "Running");
  EXPECT_EQ(road::ActionStatus({report({running}), report({done}), report({"3: x86_64"})}, 12), "Completed");
  EXPECT_NE(road::ActionStatus({report({waiting})}, 12), "Completed");
  // Another action's state, no state, or a text that does not read says nothing.
  EXPECT_EQ(road::ActionStatus({report({done})}, 1), "");
  EXPECT_EQ(road::ActionStatus({report({"112: :fac=1:relevant=False:"})}, 12), "");
  EXPECT_EQ(road::ActionStatus({report({"12: Completed"})}, 12), "");
  EXPECT_EQ(road::ActionStatus({report({"12: :fac=x:relevant=False:"})}, 12), "");
  EXPECT_EQ(road::ActionStatus({}, 12), "");
}

TEST_F(RoadContentFolder, ANameTheRelayDoesNotKnowIsAnError) {
  for (std::string const& name : {"{{sha1 missing.bin}}", "{{relays}}", "{{url tool.bin }}"}) {
    Action("X-Corvane-Id: 1\r\n" + name + "\r\n");
    try {
      road::RoadRelay relay(m_content);
      ADD_FAILURE() << name << " was taken";
    } catch (std::runtime_error const& error) {
      EXPECT_NE(std::string(error.what()).find("names \"" + name + "\""), std::string::npos) << error.what();
    }
  }
  // Without the agent's root, "{{root}}" is not known either.
  m_content.agentRoot.clear();
  Action("{{root}}\r\n");
  EXPECT_THROW(road::RoadRelay relay(m_content), std::runtime_error);
}

TEST_F(RoadContentFolder, WithoutAnActionSiteThereIsNoRoad) {
  fs::remove_all(m_folder + "/sites/actionsite");
  fs::create_directories(m_folder + "/sites/Other");
  std::ofstream(m_folder + "/sites/Other/a.vkf") << "a";
  EXPECT_THROW(road::RoadRelay relay(m_content), std::runtime_error);
}

// The main command's program: a road that cannot go on ends with status 1 and names the step.
TEST(RoadDemo, AFailedRoadNamesItsStepAndEndsWithStatusOne) {
  zln_test::TestRoot const demoRoot("RoadDemo");
  ASSERT_FALSE(demoRoot.Path().empty());
  std::string const& pattern = demoRoot.Path();
  std::string const root = pattern + "/root";
  std::string const command = std::string("'") + ZLN_ROAD_DEMO + "' '" + root +
                              "' --agent /bin/false --limit 20 >'" + pattern + "/out' 2>&1";
  int const status = std::system(command.c_str());
  std::string const out = ReadAll(pattern + "/out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
  EXPECT_NE(out.find("FAILED at the step \"registration\": the agent ended with status 1"), std::string::npos)
      << out;
  // Usage errors are told apart.
  int const usage =
      std::system((std::string("'") + ZLN_ROAD_DEMO + "' relative/root >/dev/null 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2) << usage;
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
}

}  // namespace
}  // namespace road_test
