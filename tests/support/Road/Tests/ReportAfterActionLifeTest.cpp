// The whole agent against the stand-in relay: an action changes what a retrieved property reads,
// and the report that follows carries the new value to the relay. The property reads a file;
// the relay first receives its old value, then the test lets the action become relevant, the
// action rewrites the file, and the next report posted after the action's end has the new one. The report's steps are read where an operator reads them: the client log (the
// action's end, then the post) and the debug log at timing detail (each stage's line, in order,
// and the upload's authentication line). Every wait is bounded; the agent still running at the
// end is stopped.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"

namespace road_life_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The most each wait of the run takes; a loaded machine reaches each step well within it.
constexpr int kLimitSeconds = 100;

// The action's own analysis (its id with bit 31 set): the agent samples it again as the action
// runs and ends, so its property reads what the action left.
constexpr char kAnalyses[] =
    "Content-Type: multipart/digest; boundary=\"zln-analyses\"\r\n"
    "Subject: The value an action changes\r\n"
    "\r\n"
    "--zln-analyses\r\n"
    "Content-Type: application/x-Zelnor-ItClient-Analysis\r\n"
    "X-Corvane-Id: 2147483660\r\n"
    "Subject: The value the action writes\r\n"
    "X-Relevant-When: true\r\n"
    "\r\n"
    "q1: line 1 of file \"{{root}}/var/opt/zln-life/value.txt\"\r\n"
    "\r\n"
    "--zln-analyses--\r\n";

// Relevant once the test has written its go file, until the action has run.
constexpr char kActions[] =
    "Content-Type: multipart/digest; boundary=\"zln-actions\"\r\n"
    "Subject: The action that changes the value\r\n"
    "\r\n"
    "--zln-actions\r\n"
    "Content-Type: multipart/related; type=\"application/x-zelnor-itclient-action\"; boundary=\"zln-action-12\"\r\n"
    "X-Corvane-Id: 12\r\n"
    "Subject: Change the value\r\n"
    "X-Relevant-When: exists file \"{{root}}/var/opt/zln-life/go.txt\" and not exists file "
    "\"{{root}}/var/opt/zln-life/done.txt\"\r\n"
    "\r\n"
    "--zln-action-12\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>Changes the value the analysis reads.</p>\r\n"
    "--zln-action-12\r\n"
    "Content-Type: application/x-zelnor-itclient-action\r\n"
    "\r\n"
    "Content-Type: application/x-corvane-windows-shell\r\n"
    "Site-Context: {{relay}}/sites/actionsite\r\n"
    "Corvane-Context: 12\r\n"
    "\r\n"
    "createfile until END_OF_VALUE\r\n"
    "after\r\n"
    "END_OF_VALUE\r\n"
    "delete \"/var/opt/zln-life/value.txt\"\r\n"
    "copy __createfile \"/var/opt/zln-life/value.txt\"\r\n"
    "createfile until END_OF_NOTE\r\n"
    "Changed.\r\n"
    "END_OF_NOTE\r\n"
    "copy __createfile \"/var/opt/zln-life/done.txt\"\r\n"
    "\r\n"
    "--zln-action-12--\r\n"
    "\r\n"
    "--zln-actions--\r\n";

std::string ReadAll(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The index of the first report that carries the line, from `from` on; the count when none does.
std::size_t ReportWith(std::vector<road::RoadReport> const& reports, std::string const& line, std::size_t from = 0) {
  for (std::size_t i = from; i < reports.size(); ++i)
    if (reports[i].text.find("\r\n" + line + "\r\n") != std::string::npos) return i;
  return reports.size();
}

class ReportAfterAction : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything lives in the build folder the test runs in.
    std::string pattern = (fs::current_path() / "ReportAfterAction.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = fs::canonical(pattern).string();
    m_root = m_folder + "/root";
    fs::create_directories(m_folder + "/sites/actionsite");
    fs::create_directories(m_folder + "/downloads");
    fs::create_directories(m_root + "/var/opt/zln-life");
    std::ofstream(m_root + "/var/opt/zln-life/value.txt") << "before\n";
    std::ofstream(m_folder + "/sites/actionsite/Analyses.vkf", std::ios::binary) << kAnalyses;
    std::ofstream(m_folder + "/sites/actionsite/Actions.vkf", std::ios::binary) << kActions;
    road::RoadContent content;
    content.sitesFolder = m_folder + "/sites";
    content.downloadsFolder = m_folder + "/downloads";
    content.agentRoot = m_root;
    m_relay = std::make_unique<road::RoadRelay>(content);
    m_agent = std::make_unique<road::RoadAgent>(ZLN_AGENT_UNDER_TEST, m_root);
    m_relay->PrepareRoot(m_root);
    road::SettingSections settings = road::Merged(m_relay->AgentSettings(), road::QuickRoadSettings());
    // The debug log at timing detail: every stage of a report writes its line.
    settings["Client"]["_ZLNClient_EMsg_Detail"] = "2000";
    settings["Client"]["_ZLNClient_EMsg_File"] = m_root + "/var/opt/zln-life/zln-debug.txt";
    m_agent->WriteSettings(settings);
  }
  void TearDown() override {
    if (m_agent && m_agent->Running()) m_agent->Stop(SIGTERM, std::chrono::seconds(20));
    m_agent.reset();
    m_relay.reset();
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_folder, ignored);
  }

  // Polls until the condition holds, the agent ends or the limit passes.
  bool WaitFor(std::function<bool()> const& reached, std::chrono::seconds limit) {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline && m_agent->Running()) {
      if (reached()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return reached();
  }

  // The debug log the agent writes, wherever under its root the setting placed it.
  std::string DebugLog() const {
    std::string found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
      if (!it->is_regular_file(error) || it->path().filename() != "zln-debug.txt") continue;
      found += ReadAll(it->path());
    }
    return found;
  }

  std::string m_folder;
  std::string m_root;
  std::unique_ptr<road::RoadRelay> m_relay;
  std::unique_ptr<road::RoadAgent> m_agent;
};

TEST_F(ReportAfterAction, CarriesThePropertyTheActionChangedToTheRelay) {
  m_agent->Start({{"ZLN_MACHINE_ROOT", "/"}});
  // The property's old value reaches the relay first.
  ASSERT_TRUE(WaitFor([&] { return ReportWith(m_relay->Reports(), "1: before") < m_relay->Reports().size(); },
                      std::chrono::seconds(kLimitSeconds)))
      << m_agent->ClientLog();
  std::size_t const before = ReportWith(m_relay->Reports(), "1: before");
  std::ofstream(m_root + "/var/opt/zln-life/go.txt") << "go\n";

  // The action runs, and a report after it carries the new value.
  ASSERT_TRUE(WaitFor([&] { return ReportWith(m_relay->Reports(), "1: after", before + 1) < m_relay->Reports().size(); },
                      std::chrono::seconds(kLimitSeconds)))
      << m_agent->ClientLog();
  std::vector<road::RoadReport> const reports = m_relay->Reports();
  std::size_t const after = ReportWith(reports, "1: after", before + 1);
  EXPECT_TRUE(reports[after].signatureVerified) << reports[after].signatureProblem;
  EXPECT_EQ(reports[after].text.find("\r\n1: before\r\n"), std::string::npos) << reports[after].text;
  EXPECT_TRUE(fs::exists(m_root + "/var/opt/zln-life/done.txt"));

  // The client log: the action ended, then the report went out.
  std::string const log = m_agent->ClientLog();
  std::size_t const ended = log.find("ActionLogMessage: (action:12) ending action");
  ASSERT_NE(ended, std::string::npos) << log;
  EXPECT_NE(log.find("Report posted successfully", ended), std::string::npos) << log;

  // The debug log: the last report's stages in their order, the properties evaluated between
  // the analyses and the end, and the upload's authentication line. The relay has the report
  // before the agent has logged its last stages, so the test waits for the one after the post.
  std::string debug;
  std::size_t upload = std::string::npos;
  EXPECT_TRUE(WaitFor(
      [&] {
        debug = DebugLog();
        upload = debug.rfind("DoUploadFile: ");
        return upload != std::string::npos && debug.find("ReportTimer AdvanceState ", upload) != std::string::npos;
      },
      std::chrono::seconds(kLimitSeconds)));
  ASSERT_NE(upload, std::string::npos) << debug.substr(0, 2000);
  EXPECT_NE(debug.find(" authentication used.", upload), std::string::npos);
  std::size_t const start = debug.rfind("ReportTimer PrepareForReport ", upload);
  ASSERT_NE(start, std::string::npos) << debug.substr(debug.size() > 4000 ? debug.size() - 4000 : 0);
  std::size_t at = start;
  for (std::string const stage :
       {"PrepareForReport", "EncryptionSetup", "ClearCaches", "CarbonCopySetup", "DeletedCorvanes",
        "ResampleActionAnalysis", "CorvaneStateChanges", "UnsubscribeSites", "AddChangedAnalysis", "AddAllAnalysis",
        "TimeToEvaluateProperty", "EvaluateProperties", "ReportEnd", "UploadReport", "AdvanceState"}) {
    std::size_t const next = debug.find("ReportTimer " + stage + " ", at);
    ASSERT_NE(next, std::string::npos) << stage << " after offset " << at << "\n" << debug.substr(start, 3000);
    at = next;
  }

  EXPECT_EQ(m_agent->Stop(SIGTERM, std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace road_life_test
