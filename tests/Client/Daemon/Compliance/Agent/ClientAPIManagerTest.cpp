#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Daemon/Compliance/Agent/ClientAPIManager.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "tests/Client/Daemon/Compliance/ComplianceTestSupport.h"

namespace {

using compliance_test::ComplianceRoot;
using compliance_test::RawClient;

constexpr char kSiteURL[] = "http://relay.test:52311/cgi-bin/zlngather.exe/compliancesite";

std::string Document(std::string const& children) {
  return "<?xml version=\"1.0\"?>\n<ZLNClientComplianceDocument Version=\"1.0\">" + children + "</ZLNClientComplianceDocument>\n";
}

std::string Item(std::string const& designator, std::string const& expression, std::string const& description = "",
                 std::string const& comment = "") {
  return "<ComplianceItem><Designator>" + designator + "</Designator><Expression>" + expression +
         "</Expression><Description>" + description + "</Description><Comment>" + comment +
         "</Comment><QuickEval>x</QuickEval></ComplianceItem>";
}

// The manager over a thread on the root's socket, a site folder with its compliance documents,
// and services that the test steers.
class ClientAPIManagerTest : public ::testing::Test {
 protected:
  ClientAPIManagerTest() : m_manager(new ClientAPIThread(200, m_root.Socket())) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_manager.Thread()->Listening() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    m_client = std::make_unique<RawClient>(m_root.Socket());
    m_site = m_root.Root() + "/sites/compliancesite";
    std::filesystem::create_directories(m_site + "/__Compliance");
    ClientAPIServices services;
    services.findSiteFolder = [this](std::string const& url) -> std::optional<std::string> {
      if (url != kSiteURL || !m_siteSubscribed) return std::nullopt;
      return m_site;
    };
    services.setGatherAllPending = [this] { m_gatherPending = true; };
    services.gatherAllPending = [this] { return m_gatherPending; };
    services.restartEvaluation = [this](bool idle) { m_restarts.push_back(idle); };
    services.changeCount = [this] { return m_changeCount; };
    services.filesMissing = [this] { return m_filesMissing; };
    services.balanceCpu = [this] { ++m_balances; };
    services.evaluate = [this](std::string const& url, std::string const& expression) {
      EXPECT_EQ(url, kSiteURL);
      if (m_onEvaluate) m_onEvaluate();
      if (expression == "cannot evaluate now") throw CannotEvaluateNow();
      return EvaluateComplianceExpression(expression, nullptr);
    };
    m_manager.SetServices(services);
  }

  void WriteDocument(std::string const& name, std::string const& bytes) {
    compliance_test::WriteFile(m_site + "/__Compliance/" + name, bytes);
  }
  void Open(std::string const& doc, std::uint32_t flags = 0, std::string const& url = kSiteURL) {
    ASSERT_TRUE(m_client->Send(CreateComplianceRequestOpen(url, doc, flags)));
    std::optional<ClientComplianceResponse> const answer = m_client->Receive();
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->type, kClientComplianceTypeOpen);
  }
  ClientComplianceResponse Progress() {
    EXPECT_TRUE(m_client->Send(CreateComplianceRequestProgress()));
    std::optional<ClientComplianceResponse> answer = m_client->Receive();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(ClientComplianceResponse(kClientComplianceTypeClose));
  }
  void Pass(TimeInterval slice = ClientAPIManager::kLoopSlice) { m_manager.DoWork(slice); }
  // The error of the request after the passes.
  std::int32_t ErrorOf(std::string const& doc, std::uint32_t flags = 0, std::string const& url = kSiteURL) {
    Open(doc, flags, url);
    Pass();
    Pass();
    ClientComplianceResponse const answer = Progress();
    EXPECT_EQ(answer.progressState, 2u);
    EXPECT_FALSE(m_manager.HasWork());
    return answer.progressError;
  }

  ComplianceRoot m_root;
  ClientAPIManager m_manager;
  std::unique_ptr<RawClient> m_client;
  std::string m_site;
  bool m_siteSubscribed = true;
  bool m_gatherPending = false;
  std::vector<bool> m_restarts;
  std::uint32_t m_changeCount = 7;
  bool m_filesMissing = false;
  int m_balances = 0;
  std::function<void()> m_onEvaluate;
};

TEST_F(ClientAPIManagerTest, ARootWithoutChildrenCompletesAtTheFirstPassWithNoItems) {
  WriteDocument("doc.xml", Document(""));
  Open("doc.xml");
  EXPECT_TRUE(m_manager.HasWork());
  Pass();
  EXPECT_TRUE(m_manager.HasWork());
  EXPECT_EQ(Progress().progressState, 3u);
  Pass();
  EXPECT_FALSE(m_manager.HasWork());
  ClientComplianceResponse const complete = Progress();
  EXPECT_EQ(complete.type, kClientComplianceTypeProgress);
  EXPECT_EQ(complete.progressState, 1u);
  EXPECT_EQ(complete.progressError, 0);
  EXPECT_EQ(complete.progressPercent, 0u);
  EXPECT_TRUE(complete.items.empty());
  EXPECT_TRUE(m_restarts.empty());
  EXPECT_FALSE(m_gatherPending);
}

TEST_F(ClientAPIManagerTest, EveryValueOfAnItemIsOneResultAndSyntaxErrorsAreErrorItems) {
  WriteDocument("doc.xml", Document("<Other><ComplianceItem>no</ComplianceItem></Other>" +
                                    Item("D1", "(1;2;3)", "three", "c&amp;d") + "<Skipped></Skipped>" +
                                    Item("D2", "((", "broken") + Item("D3", "(1;2) whose (it > 5)") +
                                    "<ComplianceItem><Expression>\"only\"</Expression><Designator>a</Designator>"
                                    "<Designator>b</Designator></ComplianceItem>"));
  Open("doc.xml");
  Pass();
  Pass();
  ClientComplianceResponse const complete = Progress();
  ASSERT_EQ(complete.progressState, 1u);
  ASSERT_EQ(complete.items.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    ClientComplianceResponseItem const& item = complete.items[i];
    EXPECT_EQ(item.designator, "D1");
    EXPECT_EQ(item.result, std::to_string(i + 1));
    EXPECT_EQ(item.resultType, "integer");
    EXPECT_EQ(item.evaluationTime, complete.items[0].evaluationTime);
    EXPECT_EQ(item.description, "three");
    EXPECT_EQ(item.comment, "c&d");
  }
  EXPECT_EQ(complete.items[3].designator, "D2");
  EXPECT_EQ(complete.items[3].result.rfind("Error: ", 0), 0u) << complete.items[3].result;
  EXPECT_GT(complete.items[3].result.size(), std::string("Error: ").size());
  EXPECT_EQ(complete.items[3].resultType, "<error>");
  EXPECT_EQ(complete.items[3].evaluationTime, "0");
  EXPECT_EQ(complete.items[3].description, "broken");
  // No values, no item; of two designators the later.
  EXPECT_EQ(complete.items[4], (ClientComplianceResponseItem{"b", "only", "string", complete.items[4].evaluationTime, "", ""}));
  // The processor share is balanced once before the items and once before each of the root's six
  // children.
  EXPECT_EQ(m_balances, 7);
}

TEST_F(ClientAPIManagerTest, GatherAndEvaluationComeFirstAndProgressRisesToTheItems) {
  WriteDocument("doc.xml", Document(Item("a", "1") + Item("b", "2") + "<Other></Other>" + Item("c", "3") + Item("d", "4")));
  std::size_t evaluated = 0;
  m_onEvaluate = [&evaluated] { ++evaluated; };
  Open("doc.xml", 3);
  Pass();
  EXPECT_TRUE(m_gatherPending);
  EXPECT_EQ(m_restarts, std::vector<bool>{false});
  EXPECT_TRUE(m_manager.IsProcessingRequestFast());
  EXPECT_EQ(Progress().progressPercent, 0u);
  Pass();
  EXPECT_EQ(Progress().progressPercent, 0u);
  m_gatherPending = false;
  Pass();
  EXPECT_EQ(Progress().progressPercent, 20u);
  Pass();
  EXPECT_EQ(Progress().progressPercent, 20u);
  m_manager.SetEvaluationComplete();
  // A slice that is over at once: the evaluation wait ends, no item is taken yet.
  Pass(TimeInterval(-1));
  EXPECT_EQ(Progress().progressPercent, 60u);
  EXPECT_EQ(evaluated, 0u);
  Pass();
  EXPECT_EQ(evaluated, 4u);
  ClientComplianceResponse const complete = Progress();
  EXPECT_EQ(complete.progressState, 1u);
  EXPECT_EQ(complete.items.size(), 4u);
  EXPECT_FALSE(m_manager.IsProcessingRequestFast());
}

TEST_F(ClientAPIManagerTest, ProgressCountsTheItemsAboveTheBaseAndStopsAt99) {
  WriteDocument("doc.xml", Document(Item("a", "1") + Item("b", "2") + Item("c", "3")));
  Open("doc.xml", 2);
  Pass();
  m_manager.SetEvaluationComplete();
  Pass(TimeInterval(-1));
  EXPECT_EQ(Progress().progressPercent, 40u);
  // One item per pass: each item takes longer than the slice.
  m_onEvaluate = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  std::vector<std::uint32_t> percents;
  for (int i = 0; i < 3 && m_manager.HasWork(); ++i) {
    Pass(TimeInterval::FromMilliseconds(50));
    ClientComplianceResponse const answer = Progress();
    percents.push_back(answer.progressState == 1 ? 100 : answer.progressPercent);
  }
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{60, 80, 100}));
}

TEST_F(ClientAPIManagerTest, IdleSpeedIsAskedWithFlagFour) {
  WriteDocument("doc.xml", Document(""));
  Open("doc.xml", 6);
  Pass();
  EXPECT_EQ(m_restarts, std::vector<bool>{true});
  EXPECT_TRUE(m_manager.HasWork());
  EXPECT_FALSE(m_manager.IsProcessingRequestFast());
}

struct ActionCase {
  char const* doc;
  std::uint32_t id;
};

void PrintTo(ActionCase const& c, std::ostream* os) { *os << '"' << c.doc << '"'; }

class ActionIdTest : public ClientAPIManagerTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionIdTest, TheDigitsGoToTheActionStepAndTheRequestCompletesWithoutItems) {
  Open(GetParam().doc, 8, "no site needed");
  Pass();
  EXPECT_TRUE(m_manager.HasWork());
  if (GetParam().id != 0) {
    Pass();
    EXPECT_EQ(Progress().progressPercent, 50u);
  }
  EXPECT_EQ(m_manager.GetPendingActionID(), GetParam().id);
  EXPECT_EQ(m_manager.GetPendingActionID(), 0u);
  Pass();
  EXPECT_FALSE(m_manager.HasWork());
  ClientComplianceResponse const complete = Progress();
  EXPECT_EQ(complete.progressState, 1u);
  EXPECT_TRUE(complete.items.empty());
}

INSTANTIATE_TEST_SUITE_P(Docs, ActionIdTest,
                         ::testing::Values(ActionCase{"12 34", 1234}, ActionCase{"\t7", 7}, ActionCase{"12a", 0},
                                           ActionCase{"4294967295", 4294967295u}, ActionCase{"4294967296", 0},
                                           ActionCase{"", 0}));

struct FailureCase {
  char const* name;
  std::string doc;
  // Written into the compliance folder under `file`; nothing when empty.
  std::string file;
  std::string bytes;
  std::int32_t error;
};

void PrintTo(FailureCase const& c, std::ostream* os) { *os << c.name; }

class RequestFailureTest : public ClientAPIManagerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RequestFailureTest, EndsTheRequestWithItsCode) {
  if (!GetParam().file.empty()) WriteDocument(GetParam().file, GetParam().bytes);
  EXPECT_EQ(ErrorOf(GetParam().doc), GetParam().error);
  // Every later Progress answers the same error.
  EXPECT_EQ(Progress().progressError, GetParam().error);
}

// A document the XML reader refuses: its elements nest deeper than the reader allows.
std::string NestedTooDeep() {
  std::string text = "<ZLNClientComplianceDocument>";
  for (int i = 0; i < 20000; ++i) text += "<a>";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RequestFailureTest,
    ::testing::Values(FailureCase{"MissingDocument", "doc.xml", "", "", -14},
                      FailureCase{"ParentName", "../doc.xml", "doc.xml", Document(""), -14},
                      FailureCase{"TwoComponents", "sub/doc.xml", "sub/doc.xml", Document(""), -14},
                      FailureCase{"Dot", ".", "", "", -14}, FailureCase{"Empty", "", "", "", -14},
                      FailureCase{"NoRoot", "doc.xml", "doc.xml", "just text", -11},
                      FailureCase{"OtherRoot", "doc.xml", "doc.xml", "<ZLNClientComplianceRequest></ZLNClientComplianceRequest>", -12},
                      FailureCase{"ElementLeftOpen", "doc.xml", "doc.xml", "<ZLNClientComplianceDocument><ComplianceItem>", -10},
                      FailureCase{"NestedPastTheReadersBound", "doc.xml", "doc.xml", NestedTooDeep(), -10}),
    [](::testing::TestParamInfo<FailureCase> const& info) { return std::string(info.param.name); });

// A document of 16 MiB is read; one byte more and the request fails as a document that cannot be
// read, before the reader sees it.
TEST_F(ClientAPIManagerTest, ADocumentOverSixteenMebibytesIsNotRead) {
  constexpr std::size_t kBound = std::size_t(16) << 20;
  std::string document = Document("");
  document.resize(kBound, ' ');
  WriteDocument("doc.xml", document);
  Open("doc.xml");
  Pass();
  Pass();
  EXPECT_EQ(Progress().progressError, 0);
  document.push_back(' ');
  WriteDocument("big.xml", document);
  EXPECT_EQ(ErrorOf("big.xml"), -11);
}

TEST_F(ClientAPIManagerTest, ADocumentReachedThroughALinkIsNotOpened) {
  std::string const outside = m_root.Root() + "/outside.xml";
  compliance_test::WriteFile(outside, Document(Item("a", "1")));
  ASSERT_EQ(::symlink(outside.c_str(), (m_site + "/__Compliance/doc.xml").c_str()), 0);
  EXPECT_EQ(ErrorOf("doc.xml"), -14);
  // Nor a compliance folder that is a link.
  std::filesystem::remove_all(m_site + "/__Compliance");
  std::filesystem::create_directories(m_root.Root() + "/other");
  compliance_test::WriteFile(m_root.Root() + "/other/doc.xml", Document(""));
  ASSERT_EQ(::symlink((m_root.Root() + "/other").c_str(), (m_site + "/__Compliance").c_str()), 0);
  EXPECT_EQ(ErrorOf("doc.xml"), -14);
}

TEST_F(ClientAPIManagerTest, AnUnknownSiteFailsWithMinusThirteen) {
  WriteDocument("doc.xml", Document(""));
  EXPECT_EQ(ErrorOf("doc.xml", 0, "http://other/site"), -13);
}

TEST_F(ClientAPIManagerTest, ContentThatChangesBetweenPassesFailsWithMinusTwentyTwo) {
  WriteDocument("doc.xml", Document(Item("a", "1")));
  Open("doc.xml");
  Pass();
  Pass(TimeInterval(-1));
  EXPECT_EQ(Progress().progressState, 3u);
  ++m_changeCount;
  Pass();
  EXPECT_EQ(Progress().progressError, -22);
  EXPECT_FALSE(m_manager.HasWork());
}

TEST_F(ClientAPIManagerTest, MissingFilesOrAnExpressionThatCannotBeEvaluatedNowFailWithMinusTwentyTwo) {
  WriteDocument("doc.xml", Document(Item("a", "1")));
  m_filesMissing = true;
  EXPECT_EQ(ErrorOf("doc.xml"), -22);
  m_filesMissing = false;
  WriteDocument("now.xml", Document(Item("a", "cannot evaluate now")));
  EXPECT_EQ(ErrorOf("now.xml"), -22);
}

TEST_F(ClientAPIManagerTest, ASiteThatGoesAwayFailsWithMinusThirteen) {
  WriteDocument("doc.xml", Document(Item("a", "1")));
  Open("doc.xml");
  Pass();
  m_siteSubscribed = false;
  Pass();
  EXPECT_EQ(Progress().progressError, -13);
}

TEST_F(ClientAPIManagerTest, ACloseAbandonsTheRequest) {
  WriteDocument("doc.xml", Document(Item("a", "1")));
  Open("doc.xml", 1);
  Pass();
  ASSERT_TRUE(m_client->Send(CreateComplianceRequestClose()));
  ASSERT_TRUE(m_client->Receive().has_value());
  Pass();
  EXPECT_FALSE(m_manager.HasWork());
  EXPECT_EQ(m_manager.GetPendingActionID(), 0u);
}

TEST(ClientAPIManagerServicesTest, WithoutServicesAnOpenFailsWithMinusTwentyOne) {
  ComplianceRoot root;
  ClientAPIManager manager(new ClientAPIThread(200, root.Socket()));
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!manager.Thread()->Listening() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  RawClient client(root.Socket());
  ASSERT_TRUE(client.Send(CreateComplianceRequestOpen(kSiteURL, "doc.xml", 0)));
  ASSERT_TRUE(client.Receive().has_value());
  manager.DoWork(ClientAPIManager::kLoopSlice);
  ASSERT_TRUE(client.Send(CreateComplianceRequestProgress()));
  std::optional<ClientComplianceResponse> const answer = client.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->progressError, -21);
}

TEST(ClientAPIManagerServicesTest, WithoutAThreadNothingHappens) {
  ClientAPIManager manager(nullptr);
  EXPECT_FALSE(manager.HasWork());
  EXPECT_GE(manager.DoWork(ClientAPIManager::kLoopSlice).Microseconds(), 0);
  manager.Pause();
  manager.UpdatePollingIntervalMilliseconds();
  EXPECT_EQ(manager.Thread(), nullptr);
}

struct ExpressionCase {
  char const* expression;
  bool ok;
  std::vector<std::string> values;
  char const* type;
};

void PrintTo(ExpressionCase const& c, std::ostream* os) { *os << c.expression; }

class EvaluateExpressionTest : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(EvaluateExpressionTest, GivesEveryValueAndItsType) {
  ComplianceItemValues const values = EvaluateComplianceExpression(GetParam().expression, nullptr);
  EXPECT_EQ(values.ok, GetParam().ok) << values.message;
  EXPECT_EQ(values.values, GetParam().values);
  EXPECT_EQ(values.typeName, GetParam().type);
  EXPECT_EQ(values.message.empty(), GetParam().ok) << values.message;
}

INSTANTIATE_TEST_SUITE_P(Expressions, EvaluateExpressionTest,
                         ::testing::Values(ExpressionCase{"(1;2;3)", true, {"1", "2", "3"}, "integer"},
                                           ExpressionCase{"\"a\" & \"b\"", true, {"ab"}, "string"},
                                           ExpressionCase{"(1;2) whose (it > 5)", true, {}, "integer"},
                                           ExpressionCase{"(1; 2 / 0; 3)", false, {"1"}, "integer"},
                                           ExpressionCase{"((", false, {}, ""}));

}  // namespace
