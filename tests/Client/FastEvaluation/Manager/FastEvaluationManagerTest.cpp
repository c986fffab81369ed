// The query manager's worker pass over real "yoq -qc" children: notification, fetch of a
// signed query, issuer and duplicate checks, applicability, evaluation and report.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/Evaluation/TrackingLog.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/FastEvaluation/Manager/FastQueriesControl.h"
#include "Client/FastEvaluation/Manager/RelayQueryFetcher.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/Reports/ReportManager/ReportRelayPoster.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Core/ExceptionPL.h"
#include "Core/MainThread.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Reports/ReportFixture.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace fast_evaluation_manager_test {

namespace fs = std::filesystem;
using site_pki::Issue;
using site_pki::Party;

std::string FileText(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Configuration : public QueryConfigurationPort {
 public:
  std::vector<std::string> Administrators() override { return administrators; }
  bool HasRestartCommand() override { return false; }
  bool PowerSaving() override { return false; }
  std::vector<std::string> administrators;
};

class Fetcher : public QueryFetchPort {
 public:
  QueryFetchOutcome Fetch(std::string const& url, std::string const& destination, std::size_t maximumBytes,
                          std::function<bool()> const&) override {
    urls.push_back(url);
    if (during) during();
    std::ofstream(destination, std::ios::binary) << body.substr(0, maximumBytes);
    return outcome;
  }
  std::string body;
  QueryFetchOutcome outcome{true, false, "1", "Success"};
  std::vector<std::string> urls;
  std::function<void()> during;
};

class Poster : public ReportPoster {
 public:
  std::string ReportUrl() override { return "http://relay.test/post"; }
  ReportPostOutcome Post(std::string const&, std::string const& bodyPath, std::function<bool()> const&) override {
    bodies.push_back(FileText(bodyPath));
    if (refuse) return ReportPostOutcome{false, false, "refused", ""};
    return ReportPostOutcome{true, false, "Success", "1"};
  }
  std::vector<std::string> bodies;
  bool refuse = false;
};

class FakeActionSite : public ReportActionPort {
 public:
  void PrepareForReport() override {}
  std::optional<std::string> GetActionSiteFolder() override { return std::nullopt; }
  Site* GetActionSite() override { return site; }
  bool IsActiveAction() override { return false; }
  Site* site = nullptr;
};

class QueryManagerTest : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    zln_test::ReportFolder::SetUp();
    FastEvalReportManager::The().ResetForTesting();
    site_pki::SignAndAuthorize(masthead, root.Get(), {{&owner, {registrar.Get()}}});
    fs::path const yoq = fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "QueryTool" / "yoq";
    ASSERT_TRUE(fs::exists(yoq));
    manager.Exchange().SetProgram(yoq.string());
    manager.Exchange().SetOperatorMaxQueryTime(50, 50);
    manager.Exchange().SetYoqBudgetingValues(1, 500, 60);
    configuration.administrators = {"Helper", "__op_12"};
    FastEvaluationManagerData data;
    data.relayBaseUrl = "http://relay.test:52311";
    data.storageFolder = m_root;
    data.report.computerId = 4242;
    data.report.reportUrl = "http://relay.test:52311/post";
    data.report.encryption = FastEvalReportData::none;
    data.report.reportDate = kDate;
    data.actionSiteSignatures = &masthead;
    manager.Configure(data);
  }
  void TearDown() override {
    manager.Exchange().Reset();
    X509RevocationStore::The().Clear();
    zln_test::ReportFolder::TearDown();
  }

  std::string Query(std::uint32_t id, std::vector<std::string> const& questions,
                    std::vector<std::string> const& applicability = {}, std::string const& master = "1",
                    std::string const& issuer = "Ops") const {
    std::string entity = "Content-Type: multipart/digest; boundary=\"q\"\r\n";
    for (std::string const& relevance : applicability) entity += "x-applicable-when: " + relevance + "\r\n";
    entity += "query-issuer-name: " + issuer + "\r\nquery-issuer-ismo: " + master + "\r\nquery-id: " +
              std::to_string(id) + "\r\n\r\n";
    for (std::string const& question : questions) {
      entity += "--q\r\nContent-Type: application/x-zelnor-itclient-property-reference\r\n\r\n" + question + "\r\n";
    }
    entity += "--q--\r\n";
    std::string message;
    StringAppender out;
    out(message);
    AutoX509Stack extra = zln_test::StackOf({owner.Get(), registrar.Get()});
    PKCS7Signer writer;
    StartReceiveAndEnd(writer(out, queryOperator.Get(), queryOperator.key.Get(), "sha256", extra.Get()),
                       ConstData(std::string_view(entity)));
    return message;
  }

  void Notify(std::uint32_t queryId, std::uint32_t operatorId) {
    std::unique_ptr<UIData> item = std::make_unique<UICommandData>(0, queryId, operatorId, 0, std::string());
    fromIOManager.WriteMessage(item);
    EXPECT_EQ(manager.DoWork(), 0u);
  }

  std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    std::unique_ptr<UIData> item;
    while (log.ReadMessage(item)) {
      if (auto* line = dynamic_cast<UILogData*>(item.get())) lines.push_back(line->message);
    }
    return lines;
  }
  bool LoggedLine(std::string const& text) {
    std::vector<std::string> const lines = Logged();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  Party root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party registrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party owner = Issue({"Owner", {"GatherURL:http://relay.test/actionsite", "Sitename:ActionSite"}, "Org"}, &registrar, 3, true);
  Party queryOperator = Issue({"Operator", {"Type:Operator"}, ""}, &owner, 4, false);
  PKCS7SignatureSet masthead;
  UIDataQueue fromIOManager;
  UIDataQueue log;
  Configuration configuration;
  Fetcher fetcher;
  Poster poster;
  FastEvaluationManager manager{fromIOManager, log, "", true, configuration, fetcher, poster};
};

TEST_F(QueryManagerTest, ANotifiedQueryIsFetchedEvaluatedAndReported) {
  fetcher.body = Query(7, {"(1; 1/0)", "(1;2) whose (it > 5)"});
  Notify(7, 0);
  ASSERT_EQ(fetcher.urls, std::vector<std::string>{"http://relay.test:52311/retrieve-query-content?query-id=7"});
  ASSERT_EQ(poster.bodies.size(), 1u);
  EXPECT_NE(poster.bodies[0].find("1m: \r\n1i: string\r\n1m: 1\r\n1me: Singular expression refers to nonexistent "
                                  "object.\r\n2i: string\r\n2: \r\n"),
            std::string::npos)
      << poster.bodies[0];
  EXPECT_TRUE(LoggedLine("Query with id 7 completed the processing, but an error occurred"));
  EXPECT_FALSE(fs::exists(m_root + "/__query.tmp"));
  EXPECT_EQ(manager.BusyCount(), 0);
}

TEST_F(QueryManagerTest, QueriesAreOutstandingForTheControlManagerWhileAMessageIsProcessed) {
  FastQueriesControl control(&manager);
  FastQueriesControl none(nullptr);
  EXPECT_FALSE(control.HasOutstandingQueries());
  EXPECT_FALSE(none.HasOutstandingQueries());
  bool outstanding = false;
  fetcher.during = [&] { outstanding = control.HasOutstandingQueries(); };
  fetcher.body = Query(9, {"1"});
  Notify(9, 0);
  EXPECT_TRUE(outstanding);
  EXPECT_FALSE(control.HasOutstandingQueries());
}

TEST_F(QueryManagerTest, AFetchWithoutTheStatusHeaderOrTooLongIsNotRead) {
  struct Case {
    char const* name;
    QueryFetchOutcome outcome;
    std::size_t padding;
  } const cases[] = {
      {"no status", {true, false, "", "Success"}, 0},
      {"status 0", {true, false, "0", "Success"}, 0},
      {"hung", {true, true, "1", "Success"}, 0},
      {"transport failed", {false, false, "1", "refused"}, 0},
      {"over 16 MiB", {true, false, "1", "Success"}, FastEvaluationManager::kMaxQueryBytes},
  };
  std::uint32_t id = 20;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    fetcher.outcome = c.outcome;
    fetcher.body = Query(id, {"1"}) + std::string(c.padding, ' ');
    Notify(id, 0);
    EXPECT_TRUE(LoggedLine("Unable to retrieve query with id " + std::to_string(id)));
    ++id;
  }
  EXPECT_TRUE(poster.bodies.empty());
}

TEST_F(QueryManagerTest, OnlyMasterOperatorsAndAdministratorsAreAnswered) {
  struct Case {
    std::uint32_t operatorId;
    std::string master;
    std::string issuer;
    bool reported;
  } const cases[] = {
      {0, "1", "Anyone", true},  {12, "1", "Anyone", true}, {13, "1", "Anyone", false},
      {0, "0", "Helper", true}, {0, "0", "Stranger", false}, {0, "yes", "Stranger", false},
  };
  std::uint32_t id = 40;
  for (Case const& c : cases) {
    SCOPED_TRACE(id);
    fetcher.body = Query(id, {"1"}, {}, c.master, c.issuer);
    std::size_t const before = poster.bodies.size();
    Notify(id, c.operatorId);
    EXPECT_EQ(poster.bodies.size() - before, c.reported ? 1u : 0u);
    ++id;
  }
}

TEST_F(QueryManagerTest, ApplicabilityMustBeOneTrueValue) {
  struct Case {
    std::vector<std::string> applicability;
    bool reported;
    char const* log;
    char const* debug;
  } const cases[] = {
      {{"\"TRUE\""}, true, "Successfully completed processing query with id 60", nullptr},
      {{"true", "false"}, false, "Query with id 61 is not applicable",
       "Query id 61 is not relevant because the relevance condition does not evaluate to true"},
      {{"(true; true)"}, false, "Query with id 62 is not applicable because of an error in the applicability relevance",
       "Query id 62 is not relevant because the relevance condition returned 2 results"},
      {{"1/0"}, false, "Query with id 63 is not applicable because of an error in the applicability relevance",
       "Query id 63 is not relevant because the applicability relevance returned an error"},
      {{"\"trux\""}, false, "Query with id 64 is not applicable",
       "Query id 64 is not relevant because the relevance condition does not evaluate to true"},
      {{"\"truer\""}, false, "Query with id 65 is not applicable",
       "Query id 65 is not relevant because the relevance condition does not evaluate to true"},
  };
  std::uint32_t id = 60;
  for (Case const& c : cases) {
    SCOPED_TRACE(id);
    fetcher.body = Query(id, {"1"}, c.applicability);
    std::size_t const before = poster.bodies.size();
    Notify(id, 0);
    EXPECT_EQ(poster.bodies.size() - before, c.reported ? 1u : 0u);
    std::vector<std::string> const lines = Logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end());
    if (c.debug) EXPECT_NE(std::find(lines.begin(), lines.end(), c.debug), lines.end());
    ++id;
  }
}

TEST_F(QueryManagerTest, TheLastTenIdsAreProcessedOnce) {
  for (std::uint32_t id = 1; id <= 10; ++id) EXPECT_FALSE(manager.SkipDuplicateQuery(id));
  EXPECT_TRUE(manager.SkipDuplicateQuery(1));
  EXPECT_TRUE(manager.SkipDuplicateQuery(10));
  // The eleventh id takes the oldest slot.
  EXPECT_FALSE(manager.SkipDuplicateQuery(11));
  EXPECT_FALSE(manager.SkipDuplicateQuery(1));
  EXPECT_TRUE(manager.SkipDuplicateQuery(11));
  // An id never seen is not taken for the empty slots' zero.
  FastEvaluationManager fresh(fromIOManager, log, "", true, configuration, fetcher, poster);
  EXPECT_FALSE(fresh.SkipDuplicateQuery(0));
  EXPECT_TRUE(fresh.SkipDuplicateQuery(0));
}

// A relay change pauses the worker; a query it cut short while fetching it is served when the
// relay repeats the notification, not skipped as one already seen.
TEST_F(QueryManagerTest, AQueryCutShortByAPauseIsServedWhenTheRelayRepeatsIt) {
  fetcher.body = Query(7, {"1"});
  std::atomic<int> fetches{0};
  fetcher.during = [&] {
    bool const first = ++fetches == 1;
    if (first) manager.Pause(0);
    fetcher.outcome.transportSuccess = !first;
  };
  auto notify = [&] {
    std::unique_ptr<UIData> item = std::make_unique<UICommandData>(0, 7, 0, 0, std::string());
    fromIOManager.WriteMessage(item);
  };
  auto waitFor = [](auto const& condition) {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  };
  // The worker starts paused, as the agent's does until its relay is known.
  manager.Launch();
  struct Ends {
    FastEvaluationManager& manager;
    ~Ends() { manager.Shutdown(10); }
  } const ends{manager};
  ASSERT_TRUE(manager.Resume(10));
  notify();
  ASSERT_TRUE(waitFor([&] { return fetches.load() == 1 && manager.IsPaused(); }));
  ASSERT_TRUE(manager.Resume(10));
  notify();
  std::vector<std::string> lines;
  EXPECT_TRUE(waitFor([&] {
    for (std::string& line : Logged()) lines.push_back(std::move(line));
    return std::find(lines.begin(), lines.end(), "Successfully completed processing query with id 7") != lines.end() ||
           std::find(lines.begin(), lines.end(), "Skipping processing query id 7") != lines.end();
  }));
  ASSERT_TRUE(manager.Shutdown(10));
  EXPECT_EQ(fetches.load(), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Skipping processing query id 7"), 0);
  EXPECT_EQ(poster.bodies.size(), 1u);
}

TEST_F(QueryManagerTest, ADuplicateNotificationIsSkipped) {
  fetcher.body = Query(7, {"1"});
  Notify(7, 0);
  Notify(7, 0);
  EXPECT_EQ(fetcher.urls.size(), 1u);
  EXPECT_EQ(poster.bodies.size(), 1u);
  EXPECT_TRUE(LoggedLine("Skipping processing query id 7"));
}

TEST_F(QueryManagerTest, ClientContextQueriesAreSetAsideForTheMainThread) {
  FastQuery query;
  query.id = 80;
  query.issuerIsMasterOperator = "1";
  query.clientContext = "1";
  query.questions = {"1"};
  EXPECT_EQ(manager.ProcessQuery(query), FastEvaluationManager::handedToMainThread);
  ASSERT_EQ(manager.PendingClientQueries().size(), 1u);
  EXPECT_EQ(manager.PendingClientQueries()[0].questions, std::vector<std::string>{"1"});
}

// Each reading of the client-context clock is 30 ms after the last.
std::int64_t g_clientClock = 0;
TimeMark SteppingClock() {
  g_clientClock += 30'000;
  return TimeMark(g_clientClock);
}

class ClientQueryTest : public QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    actions.site = &MakeSite("ActionSite", "http://relay.test:52311/cgi-bin/actionsite");
    manager.SetActions(&actions);
  }
  void Hand(std::uint32_t id, std::vector<std::string> questions, std::vector<std::string> applicability = {}) {
    FastQuery query;
    query.id = id;
    query.issuerIsMasterOperator = "1";
    query.clientContext = "1";
    query.questions = std::move(questions);
    query.applicabilityRelevances = std::move(applicability);
    ASSERT_EQ(manager.ProcessQuery(query), FastEvaluationManager::handedToMainThread);
  }
  // Runs slices until no query is in progress; the number of slices it took.
  int RunToEnd(std::uint32_t slice) {
    int slices = 0;
    do {
      manager.DoClientQueryWork(slice);
      ++slices;
    } while (!manager.InProgressClientQueries().empty() && slices < 50);
    return slices;
  }
  static std::vector<std::pair<bool, std::string>> Results(FastQuery const& query) {
    std::vector<std::pair<bool, std::string>> all;
    for (QuestionAnswer const& answer : query.answers) {
      all.insert(all.end(), answer.results.begin(), answer.results.end());
      all.emplace_back(true, "|");
    }
    return all;
  }
  FakeActionSite actions;
};

TEST_F(ClientQueryTest, AQueryNeedingTwoSlicesResumesAtTheFirstUnevaluatedQuestion) {
  manager.SetClockForTesting(&SteppingClock);
  Hand(81, {"\"a\"", "\"b\"", "\"c\"", "\"d\"", "\"e\"", "\"f\""});
  manager.DoClientQueryWork(100);
  std::vector<FastQuery> const during = manager.InProgressClientQueries();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].clientState, FastQuery::evaluatingQuestions);
  ASSERT_FALSE(during[0].questions.empty());
  ASSERT_LT(during[0].questions.size(), 6u);
  EXPECT_EQ(during[0].questions.back(), "\"f\"");
  EXPECT_TRUE(manager.CompletedClientQueries().empty());
  RunToEnd(100);
  std::vector<FastQuery> const completed = manager.CompletedClientQueries();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].clientState, FastQuery::done);
  EXPECT_EQ(completed[0].questions.size(), 6u);
  std::vector<std::pair<bool, std::string>> const expected = {
      {false, "a"}, {true, "|"}, {false, "b"}, {true, "|"}, {false, "c"}, {true, "|"},
      {false, "d"}, {true, "|"}, {false, "e"}, {true, "|"}, {false, "f"}, {true, "|"}};
  EXPECT_EQ(Results(completed[0]), expected);

  // The worker's next pass reports it, in question order.
  EXPECT_EQ(manager.DoWork(), 100u);
  EXPECT_TRUE(manager.CompletedClientQueries().empty());
  ASSERT_EQ(poster.bodies.size(), 1u);
  std::string const& body = poster.bodies[0];
  EXPECT_NE(body.find("CorvaneContext: 81"), std::string::npos) << body;
  std::size_t const a = body.find("1: a\r\n"), f = body.find("6: f\r\n");
  EXPECT_NE(a, std::string::npos) << body;
  EXPECT_NE(f, std::string::npos) << body;
  EXPECT_LT(a, f);
}

TEST_F(ClientQueryTest, TheWorkerReportsEachCompletedQueryOnceAndLogsAFailedReport) {
  Hand(85, {"\"one\""});
  Hand(86, {"\"two\""});
  RunToEnd(1000);
  RunToEnd(1000);
  ASSERT_EQ(manager.CompletedClientQueries().size(), 2u);
  poster.refuse = true;
  Logged();
  EXPECT_EQ(manager.DoWork(), 100u);
  EXPECT_EQ(manager.BusyCount(), 0);
  EXPECT_TRUE(manager.CompletedClientQueries().empty());
  std::vector<std::string> const lines = Logged();
  for (char const* id : {"85", "86"}) {
    std::string const line = std::string("Query with id ") + id + " completed the processing, but an error occurred";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
  std::size_t const posts = poster.bodies.size();
  EXPECT_GE(posts, 2u);
  EXPECT_EQ(manager.DoWork(), 100u);
  EXPECT_EQ(poster.bodies.size(), posts);
}

TEST_F(ClientQueryTest, EachExpressionGetsItsOwnAnswer) {
  struct Case {
    char const* expression;
    std::vector<std::pair<bool, std::string>> results;
  } const cases[] = {
      {"\"x\"", {{false, "x"}}},
      {"(\"p\"; \"q\")", {{false, "p"}, {false, "q"}}},
      {"(\"p\"; \"q\") whose (it = \"z\")", {{false, ""}}},
      {"1/0", {{true, "Error: Singular expression refers to nonexistent object."}}},
      {"\"after\"", {{false, "after"}}},
      {"(1; 1/0)", {{false, "1"}, {true, "Error: Singular expression refers to nonexistent object."}}},
      {"\"a%25\" & \"%0d%0a\"", {{false, "a%25%0d%0a"}}},
      {"\"unparsed", {{true, "Error: A string constant had no ending quotation mark."}}},
  };
  std::vector<std::string> questions;
  for (Case const& c : cases) questions.push_back(c.expression);
  Hand(82, questions);
  EXPECT_EQ(RunToEnd(1000), 1);
  std::vector<FastQuery> const completed = manager.CompletedClientQueries();
  ASSERT_EQ(completed.size(), 1u);
  ASSERT_EQ(completed[0].answers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].expression);
    EXPECT_EQ(completed[0].answers[i].results, cases[i].results);
  }
}

TEST_F(ClientQueryTest, ApplicabilityDecidesWhetherTheQuestionsAreAsked) {
  struct Case {
    char const* name;
    std::vector<std::string> applicability;
    char const* log;
  } const cases[] = {
      {"true in capitals", {"\"TRUE\""}, nullptr},
      {"false", {"\"true\"", "\"no\""}, "Query with id 83 is not applicable"},
      {"two results", {"(\"true\"; \"true\")"}, "Query with id 83 is not applicable because of an error in the applicability relevance"},
      {"an error", {"1/0"}, "Query with id 83 is not applicable because of an error in the applicability relevance"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Logged();
    Hand(83, {"\"asked\""}, c.applicability);
    RunToEnd(1000);
    std::vector<FastQuery> const completed = manager.CompletedClientQueries();
    EXPECT_TRUE(manager.InProgressClientQueries().empty());
    if (c.log == nullptr) {
      ASSERT_EQ(completed.size(), 1u);
      ASSERT_EQ(completed[0].answers.size(), 1u);
      EXPECT_EQ(completed[0].answers[0].results, (std::vector<std::pair<bool, std::string>>{{false, "asked"}}));
      EXPECT_EQ(completed[0].applicabilityRelevances, c.applicability);
      manager.DoWork();
    } else {
      EXPECT_TRUE(completed.empty());
      EXPECT_TRUE(LoggedLine(c.log));
    }
  }
}

TEST_F(ClientQueryTest, WithoutAnActionSiteTheQueryAnswersTheFailure) {
  actions.site = nullptr;
  Hand(84, {"\"x\"", "\"y\""});
  RunToEnd(1000);
  std::vector<FastQuery> const completed = manager.CompletedClientQueries();
  ASSERT_EQ(completed.size(), 1u);
  std::string const text = "Query id 84 failed with error: there is no action site to evaluate the query on";
  ASSERT_EQ(completed[0].answers.size(), 1u);
  EXPECT_EQ(completed[0].answers[0].results, (std::vector<std::pair<bool, std::string>>{{true, text}}));
  EXPECT_TRUE(LoggedLine(text));
}

TEST_F(ClientQueryTest, NothingToDoUsesNoSlice) {
  manager.SetClockForTesting(&SteppingClock);
  EXPECT_EQ(manager.DoClientQueryWork(100), 30u);
  EXPECT_TRUE(manager.InProgressClientQueries().empty());
}

// Run in a process of its own: the process table's loop, once started, stays started for the
// process, and the tracking log keeps only the slowest evaluations it has seen, so earlier tests'
// evaluations would crowd these out.
class ClientQueryTimingTest : public ClientQueryTest {
 protected:
  void EvaluateTwice();
};

TEST_F(ClientQueryTimingTest, EvaluationsAreTimedAndRefreshTheStartedProcessTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The parent shows only the child's standard error: its failures are written there.
        ::testing::TestPartResultArray failures;
        {
          ::testing::ScopedFakeTestPartResultReporter const reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
          EvaluateTwice();
        }
        for (int i = 0; i < failures.size(); ++i)
          std::fprintf(stderr, "%s:%d: %s\n", failures.GetTestPartResult(i).file_name(),
                       failures.GetTestPartResult(i).line_number(), failures.GetTestPartResult(i).message());
        std::exit(failures.size() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every expression is timed under the query's label, applicability and questions apart; the
// process table is read again before the evaluation once start-up has started its loop, and
// marked for refresh by the evaluation itself.
void ClientQueryTimingTest::EvaluateTwice() {
  ProcessTable& table = ProcessTable::TheProcessTable();
  std::int64_t serverTime = 1'000'000;
  table.SetServerClock([&serverTime] { return Instant(serverTime += 1'000'000); });
  Hand(83, {"\"q\""}, {"true"});
  RunToEnd(1000);
  EXPECT_EQ(table.RefreshInstant(), Instant(0));
  EXPECT_FALSE(table.IsStale());

  UpdateClientProcessTable(true);
  Instant const started = table.RefreshInstant();
  Hand(84, {"\"q\""}, {"true"});
  RunToEnd(1000);
  EXPECT_GT(table.RefreshInstant(), started);
  EXPECT_TRUE(table.IsStale());
  table.SetServerClock([] { return Instant::Now(); });

  std::vector<std::string> descriptions;
  for (TrackingLogEntry const& entry : TrackingLog::The().Entries()) descriptions.push_back(entry.description);
  for (char const* expected :
       {"Applicability Evaluation of query 83:Zelnor Query in Client Context",
        "Question Evaluation of query 83:Zelnor Query in Client Context",
        "Question Evaluation of query 84:Zelnor Query in Client Context"})
    EXPECT_NE(std::find(descriptions.begin(), descriptions.end(), expected), descriptions.end()) << expected;
}

struct QuerySettingsCase {
  char const* name;
  std::vector<std::pair<char const*, char const*>> settings;
  unsigned long idleMs;
  std::uint32_t sleep, work, interrupt, master, other, encryption;
};
void PrintTo(QuerySettingsCase const& c, std::ostream* out) { *out << c.name; }

class QuerySettingsTest : public QueryManagerTest, public ::testing::WithParamInterface<QuerySettingsCase> {};

TEST_P(QuerySettingsTest, TheSettingsReachTheToolAndTheReport) {
  for (auto const& [name, value] : GetParam().settings) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
  MacintoshPlatform::OptionCache::The().MarkForReload();
  manager.ApplyQuerySettings();
  EXPECT_EQ(manager.Exchange().Child().ChildIdleTimeout(), GetParam().idleMs);
  EXPECT_EQ(manager.Exchange().SleepTime(), GetParam().sleep);
  EXPECT_EQ(manager.Exchange().WorkTime(), GetParam().work);
  EXPECT_EQ(manager.Exchange().InterruptInterval(), GetParam().interrupt);
  EXPECT_EQ(manager.Exchange().MaxQueryTime(true), GetParam().master);
  EXPECT_EQ(manager.Exchange().MaxQueryTime(false), GetParam().other);
  EXPECT_EQ(manager.Data().report.encryption, GetParam().encryption);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, QuerySettingsTest,
    ::testing::Values(QuerySettingsCase{"defaults", {}, 600000, 480, 10, 600, 60, 10, 1},
                      QuerySettingsCase{"set",
                                        {{"_ZLNClient_Query_IdleTimeout", "120"},
                                         {"_ZLNClient_Query_SleepTime", "7"},
                                         {"_ZLNClient_Query_WorkTime", "20"},
                                         {"_ZLNClient_Query_InterruptSeconds", "90"},
                                         {"_ZLNClient_Query_MOMaxQueryTime", "300"},
                                         {"_ZLNClient_Query_NMOMaxQueryTime", "30"},
                                         {"_ZLNClient_Report_Encryption", "required"}},
                                        120000, 7, 20, 90, 300, 30, 0},
                      QuerySettingsCase{"out of bounds",
                                        {{"_ZLNClient_Query_IdleTimeout", "5"},
                                         {"_ZLNClient_Query_WorkTime", "900"},
                                         {"_ZLNClient_Query_MOMaxQueryTime", "0"},
                                         {"_ZLNClient_Report_Encryption", "NONE"}},
                                        60000, 480, 500, 600, 1, 10, 2}));

TEST_F(QueryManagerTest, CompatibilitySetsTheThreeReportCapabilitiesTogether) {
  for (bool const compatible : {true, false}) {
    manager.SetFastEvalCompatible(compatible);
    EXPECT_EQ(manager.Data().report.encryptionCompatible, compatible);
    EXPECT_EQ(manager.Data().report.signingCompatible, compatible);
    EXPECT_EQ(manager.Data().report.strongestHashCompatible, compatible);
  }
}

TEST(QueryManagerInstance, InitMakesTheOneInstance) {
  EXPECT_FALSE(FastEvaluationManager::IsInitialized());
  try {
    FastEvaluationManager::The();
    ADD_FAILURE() << "no instance yet";
  } catch (ExceptionPL const& failure) {
    EXPECT_EQ(std::string(AsStringView(failure.uwhat())), "QueryManager not initialized yet");
  }
  UIDataQueue fromIOManager, log;
  Configuration configuration;
  Fetcher fetcher;
  Poster poster;
  FastEvaluationManager& made = FastEvaluationManager::Init(fromIOManager, log, "", true, configuration, fetcher, poster);
  EXPECT_TRUE(FastEvaluationManager::IsInitialized());
  EXPECT_EQ(&FastEvaluationManager::The(), &made);
  try {
    FastEvaluationManager::Init(fromIOManager, log, "", true, configuration, fetcher, poster);
    ADD_FAILURE() << "a second instance";
  } catch (ExceptionPL const& failure) {
    EXPECT_EQ(std::string(AsStringView(failure.uwhat())), "QueryManager already initialized");
  }
  FastEvaluationManager::Release();
  EXPECT_FALSE(FastEvaluationManager::IsInitialized());
}

TEST_F(QueryManagerTest, APausedOrStoppedWorkerTakesNoQuery) {
  fetcher.body = Query(90, {"1"});
  manager.Pause(0);
  std::unique_ptr<UIData> item = std::make_unique<UICommandData>(0, 90, 0, 0, std::string());
  fromIOManager.WriteMessage(item);
  manager.DoWork();
  EXPECT_TRUE(fetcher.urls.empty());
  EXPECT_TRUE(LoggedLine("Query processing interrupted by an high priority event. Yoq has been stopped"));
}

TEST_F(QueryManagerTest, UnexpectedItemsAreDropped) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>("not a command", false);
  fromIOManager.WriteMessage(item);
  manager.DoWork();
  EXPECT_TRUE(LoggedLine("The Query thread received an unexpected notification"));
}

}  // namespace fast_evaluation_manager_test

namespace fast_evaluation_manager_test {

// The production fetch and post against the stand-in relay.
class QueryOverRelayTest : public QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    relay.AddRoute("/retrieve-query-content", [this](test_relay::RecordedRequest const& request) {
      test_relay::RouteReply reply;
      reply.body = served;
      if (withStatus) reply.headers.push_back({"x-zelnor-itclient-status", "1"});
      targets.push_back(request.target);
      return reply;
    });
    FastEvaluationManagerData data;
    data.relayBaseUrl = relay.HttpBase();
    data.storageFolder = m_root;
    data.report.computerId = 4242;
    data.report.reportUrl = relay.HttpBase() + test_relay::kReportPath;
    data.report.encryption = FastEvalReportData::none;
    data.report.reportDate = kDate;
    data.actionSiteSignatures = &masthead;
    relayManager.Configure(data);
    relayManager.Exchange().SetProgram(YoqPath());
    relayManager.Exchange().SetOperatorMaxQueryTime(50, 50);
  }
  void TearDown() override {
    relayManager.Exchange().Reset();
    QueryManagerTest::TearDown();
  }
  static std::string YoqPath() {
    return (fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "QueryTool" / "yoq").string();
  }
  void NotifyRelayManager(std::uint32_t queryId) {
    std::unique_ptr<UIData> item = std::make_unique<UICommandData>(0, queryId, 0, 0, std::string());
    relayQueue.WriteMessage(item);
    EXPECT_EQ(relayManager.DoWork(), 0u);
  }

  test_relay::TestRelay relay;
  test_relay::ReportRoutes routes{relay};
  std::string served;
  bool withStatus = true;
  std::vector<std::string> targets;
  AuthenticationHandler auth{UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0,
                             false, false, IPV4ThenIPV6, UTF8Ref("")};
  RelayQueryFetcher relayFetcher{auth};
  // As the agent wires them: the handler carries what the main thread gave it.
  ReportRelayPoster relayPoster{auth, FastEvalReportManager::kContentType, ReportRelayPoster::Credentials::Handler};
  UIDataQueue relayQueue;
  FastEvaluationManager relayManager{relayQueue, log, "", true, configuration, relayFetcher, relayPoster};
};

TEST_F(QueryOverRelayTest, TheRelayServesTheQueryAndReceivesItsReport) {
  served = Query(7, {"(1; 1/0)"});
  NotifyRelayManager(7);
  EXPECT_EQ(targets, std::vector<std::string>{"/retrieve-query-content?query-id=7"});
  std::vector<test_relay::RecordedRequest> const posts = routes.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Header("content-type"), "application/x-zelnor-itclient-query");
  EXPECT_NE(posts[0].body.find("SiteName: Query\r\n"), std::string::npos);
  EXPECT_NE(posts[0].body.find("CorvaneContext: 7\r\n"), std::string::npos);
  EXPECT_NE(posts[0].body.find("1m: \r\n1i: string\r\n1m: 1\r\n1me: Singular expression refers to nonexistent object.\r\n"),
            std::string::npos)
      << posts[0].body;
}

// In the agent the manager fetches and reports on its own thread, which never reads the client
// credentials from their owner: it uses those its handler was given.
TEST_F(QueryOverRelayTest, TheManagersOwnThreadFetchesAndReportsTheQuery) {
  // The agent's service function claims the main thread before any worker runs.
  RequireMainThread();
  served = Query(9, {"1"});
  // The base URL as the settings facade builds it, with its "/".
  FastEvaluationManagerData data = relayManager.Data();
  data.relayBaseUrl = relay.HttpBase() + "/";
  relayManager.Configure(data);
  std::thread worker([this] { NotifyRelayManager(9); });
  worker.join();
  EXPECT_EQ(targets, std::vector<std::string>{"/retrieve-query-content?query-id=9"});
  EXPECT_EQ(routes.Posts().size(), 1u);
}

TEST_F(QueryOverRelayTest, AReplyWithoutTheStatusHeaderIsNoQuery) {
  served = Query(8, {"1"});
  withStatus = false;
  NotifyRelayManager(8);
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_TRUE(routes.Posts().empty());
  EXPECT_TRUE(LoggedLine("Unable to retrieve query with id 8"));
}

}  // namespace fast_evaluation_manager_test
