#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Daemon/Compliance/API/ComplianceAPI.h"
#include "tests/Client/Daemon/Compliance/ComplianceTestSupport.h"

namespace {

using compliance_test::ComplianceRoot;
using compliance_test::Probe;
using compliance_test::RunningThread;

std::string const kProbe = ZLN_COMPLIANCE_PROBE;
std::string const kSharedProbe = ZLN_COMPLIANCE_SHARED_PROBE;

// Every line the probe prints for the commands, up to its end.
std::vector<std::string> RunProbe(ComplianceRoot const& root, std::vector<std::string> const& args,
                             std::string const& program = kProbe) {
  Probe probe(program, root.Root(), args);
  std::vector<std::string> lines;
  for (std::string line = probe.Line(); line != "end" && line != "timeout"; line = probe.Line()) lines.push_back(line);
  EXPECT_EQ(probe.Wait(), 0);
  return lines;
}

using Lines = std::vector<std::string>;

struct ScheduleCase {
  std::uint32_t first;
  std::uint32_t total;
  std::vector<std::uint32_t> waits;
};

void PrintTo(ScheduleCase const& c, std::ostream* os) { *os << c.first << " within " << c.total; }

class WaitScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(WaitScheduleTest, WaitsDoubleAndAreCutToTheTotal) {
  EXPECT_EQ(compliance_client::WaitSchedule(GetParam().first, GetParam().total), GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(Schedules, WaitScheduleTest,
                         ::testing::Values(ScheduleCase{1000, 10000, {1000, 2000, 4000, 3000}},
                                           ScheduleCase{100, 300, {100, 200}}, ScheduleCase{100, 250, {100, 150}},
                                           ScheduleCase{1000, 1000, {1000}}, ScheduleCase{1000, 0, {}}));

TEST(ComplianceClientTest, BeforeAnOpenNothingIsHeld) {
  ComplianceRoot root;
  EXPECT_EQ(RunProbe(root, {"progress", "count", "value", "0", "close"}),
            (Lines{"progress 2 -999 -6", "count -8", "value -8 -|-|-|-|-|-", "close -6"}));
}

struct OpenCase {
  char const* name;
  // What the root lacks or holds.
  std::function<void(ComplianceRoot&)> prepare;
  bool listening;
  std::string open;
};

void PrintTo(OpenCase const& c, std::ostream* os) { *os << c.name; }

class OpenRefusedTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenRefusedTest, AnOpenThatFailsHoldsNoRun) {
  ComplianceRoot root;
  GetParam().prepare(root);
  std::optional<RunningThread> thread;
  if (GetParam().listening) thread.emplace(root);
  EXPECT_EQ(RunProbe(root, {"open", "http://site", "doc.xml", "0", "progress", "close"}),
            (Lines{GetParam().open, "progress 2 -999 -6", "close -6"}));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, OpenRefusedTest,
    ::testing::Values(
        OpenCase{"NoVersionFile", [](ComplianceRoot& r) { r.Uninstall(); }, true, "open -21"},
        OpenCase{"VersionBelowTheLowest", [](ComplianceRoot& r) { r.Install("8.2.376.9"); }, true, "open -9"},
        OpenCase{"OlderMajorVersion", [](ComplianceRoot& r) { r.Install("7.9.999.0"); }, true, "open -9"},
        OpenCase{"VersionFileNoPropertyList",
                 [](ComplianceRoot& r) { compliance_test::WriteFile(r.VersionFile(), "not a list"); }, true, "open -21"},
        OpenCase{"VersionFileWithoutVersion",
                 [](ComplianceRoot& r) {
                   compliance_test::WriteFile(r.VersionFile(), "<plist version=\"1.0\"><dict><key>Other</key><string>9</string></dict></plist>");
                 },
                 true, "open -21"},
        OpenCase{"AgentNotRunning", [](ComplianceRoot& r) { r.SetRunning(false); }, true, "open -2"},
        OpenCase{"NothingListens", [](ComplianceRoot&) {}, false, "open -2"}),
    [](::testing::TestParamInfo<OpenCase> const& info) { return std::string(info.param.name); });

TEST(ComplianceClientTest, NewerVersionsServe) {
  for (char const* version : {"8.2.377.0", "8.2.377.1", "8.3.0.0", "10.0.0.0"}) {
    ComplianceRoot root;
    root.Install(version);
    RunningThread thread(root);
    EXPECT_EQ(RunProbe(root, {"open", "u", "d", "0", "close"}), (Lines{"open 0", "close 0"})) << version;
  }
}

TEST(ComplianceClientTest, ASecondOpenInTheSameProcessKeepsTheFirstRun) {
  ComplianceRoot root;
  RunningThread thread(root);
  EXPECT_EQ(RunProbe(root, {"open", "u", "d", "0", "open", "u", "d", "0", "progress", "close", "close"}),
            (Lines{"open 0", "open -15", "progress 3 0 -999", "close 0", "close -6"}));
}

TEST(ComplianceClientTest, AnotherProcessWaitsUntilTheRunIsClosed) {
  ComplianceRoot root;
  RunningThread thread(root);
  Probe first(kProbe, root.Root(), {"open", "u", "d", "0", "wait", "close"});
  ASSERT_EQ(first.Line(), "open 0");
  ASSERT_EQ(first.Line(), "waiting");
  EXPECT_EQ(RunProbe(root, {"open", "u", "d", "0", "progress"}), (Lines{"open -6", "progress 2 -999 -6"}));
  first.Continue();
  EXPECT_EQ(first.Line(), "close 0");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(RunProbe(root, {"open", "u", "d", "0", "close"}), (Lines{"open 0", "close 0"}));
}

TEST(ComplianceClientTest, AServerThatNeverAnswersGivesMinusThreeAndHoldsNoRun) {
  ComplianceRoot root;
  // Accepts connections through its backlog, never reads or answers.
  int const listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, root.Socket().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  EXPECT_EQ(RunProbe(root, {"schedule", "100", "300", "open", "u", "d", "0", "progress"}),
            (Lines{"open -3", "progress 2 -999 -6"}));
  ::close(listener);
}

TEST(ComplianceClientTest, CloseReleasesTheRunWhenTheAgentDoesNotAnswer) {
  ComplianceRoot root;
  RunningThread thread(root);
  Probe probe(kProbe, root.Root(), {"schedule", "100", "300", "open", "u", "d", "0", "wait", "progress", "close", "progress"});
  ASSERT_EQ(probe.Line(), "open 0");
  ASSERT_EQ(probe.Line(), "waiting");
  thread->Pause();
  // The pause is read at the thread's next look.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  probe.Continue();
  EXPECT_EQ(probe.Line(), "progress 2 -999 -3");
  EXPECT_EQ(probe.Line(), "close -3");
  EXPECT_EQ(probe.Line(), "progress 2 -999 -6");
  EXPECT_EQ(probe.Wait(), 0);
  thread->Resume();
  // Once the thread sees the connection gone, the run is free again.
  EXPECT_EQ(RunProbe(root, {"open", "u", "d", "0", "close"}), (Lines{"open 0", "close 0"}));
}

TEST(ComplianceClientTest, AnAgentThatWentAwayGivesASendFailureAndCloseStillReleases) {
  ComplianceRoot root;
  std::optional<RunningThread> thread(std::in_place, root);
  Probe probe(kProbe, root.Root(), {"schedule", "100", "300", "open", "u", "d", "0", "wait", "progress", "close", "progress"});
  ASSERT_EQ(probe.Line(), "open 0");
  ASSERT_EQ(probe.Line(), "waiting");
  thread.reset();
  probe.Continue();
  EXPECT_EQ(probe.Line(), "progress 2 -999 -17");
  EXPECT_EQ(probe.Line(), "close -17");
  EXPECT_EQ(probe.Line(), "progress 2 -999 -6");
  EXPECT_EQ(probe.Wait(), 0);
}

TEST(ComplianceClientTest, ARequestTheAgentCannotReadIsRefused) {
  ComplianceRoot root;
  RunningThread thread(root);
  // A document name the agent reads, with flags that are no number: the raw request shows the
  // refusal the exported Open would return.
  compliance_test::RawClient raw(root.Socket());
  ASSERT_TRUE(raw.SendBytes(ClientComplianceFrame(
      "<ZLNClientComplianceRequest><RequestType>Open</RequestType><RequestFlags>12a</RequestFlags></ZLNClientComplianceRequest>")));
  std::optional<ClientComplianceResponse> const answer = raw.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, kClientComplianceTypeProgress);
  EXPECT_EQ(answer->progressState, 2u);
  EXPECT_EQ(answer->progressError, -10);
  ClientComplianceRequest untaken;
  EXPECT_FALSE(thread->GetNewRequest(untaken));
}

TEST(ComplianceClientTest, ACompleteResultIsReadItemByItemAndCopied) {
  ComplianceRoot root;
  RunningThread thread(root);
  std::string const copy = root.Root() + "/copy.xml";
  Probe probe(kProbe, root.Root(),
              {"copy", copy, "open", "u", "d", "0", "wait", "progress", "progress", "count", "value", "0", "value", "1",
               "value", "2", "copy", copy, "close", "count"});
  ASSERT_EQ(probe.Line(), "copy failed");
  ASSERT_EQ(probe.Line(), "open 0");
  ASSERT_EQ(probe.Line(), "waiting");
  ClientComplianceRequest open;
  ASSERT_TRUE(thread->GetNewRequest(open));
  EXPECT_EQ(open.type, kClientComplianceTypeOpen);
  ClientComplianceResponse complete(kClientComplianceTypeProgress);
  complete.progressState = 1;
  complete.Add("D", "caf\xC3\xA9", "string", "15", "desc", "");
  complete.Add("D", "2", "integer", "15", "desc", "note");
  thread->SetCompleteResponse(complete);
  probe.Continue();
  EXPECT_EQ(probe.Line(), "progress 1 -999 -999");
  // Complete: answered again without asking the agent.
  EXPECT_EQ(probe.Line(), "progress 1 -999 -999");
  EXPECT_EQ(probe.Line(), "count 2");
  EXPECT_EQ(probe.Line(), "value 0 D|caf\xC3\xA9|string|15|desc|");
  EXPECT_EQ(probe.Line(), "value 0 D|2|integer|15|desc|note");
  EXPECT_EQ(probe.Line(), "value -20 -|-|-|-|-|-");
  EXPECT_EQ(probe.Line(), "copy ok");
  EXPECT_EQ(probe.Line(), "close 0");
  EXPECT_EQ(probe.Line(), "count -8");
  EXPECT_EQ(probe.Wait(), 0);
  std::ifstream in(copy, std::ios::binary);
  std::string const copied{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(ClientComplianceResponseRead(copied).items, complete.items);
}

TEST(ComplianceClientTest, TheSharedLibraryServesTheSameRun) {
  ComplianceRoot root;
  RunningThread thread(root);
  EXPECT_EQ(RunProbe(root, {"progress", "open", "u", "d", "0", "open", "u", "d", "0", "progress", "close"}, kSharedProbe),
            (Lines{"progress 2 -999 -6", "open 0", "open -15", "progress 3 0 -999", "close 0"}));
  root.SetRunning(false);
  EXPECT_EQ(RunProbe(root, {"open", "u", "d", "0"}, kSharedProbe), (Lines{"open -2"}));
}

}  // namespace
