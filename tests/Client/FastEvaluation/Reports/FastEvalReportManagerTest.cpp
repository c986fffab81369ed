// Query reports: their answer lines, encryption choices, carbon copies and what counts as posted.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/FastEvaluation/Reports/FastEvalReportManager.h"
#include "Client/FastEvaluation/Reports/FastEvalFileRetryLog.h"
#include "Files/FileUtilities.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Crypto/Envelope/EnvelopeService.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "tests/Client/Reports/ReportFixture.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace fast_eval_report_test {

namespace fs = std::filesystem;

std::string Contents(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordingPoster : public ReportPoster {
 public:
  std::string ReportUrl() override { return "http://relay.test/cgi-bin/zlnserver/post"; }
  ReportPostOutcome Post(std::string const& url, std::string const& bodyPath, std::function<bool()> const&) override {
    urls.push_back(url);
    bodies.push_back(Contents(bodyPath));
    if (onPost) onPost();
    return outcome;
  }
  ReportPostOutcome outcome{true, false, "Success", "1"};
  std::vector<std::string> urls;
  std::vector<std::string> bodies;
  std::function<void()> onPost;
};

class Environment : public FastEvalReportEnvironment {
 public:
  bool StopRequested() override { return stop || (stopAfter >= 0 && stopChecks++ >= stopAfter); }
  bool HasRestartCommand() override { return restart || (restartAfter >= 0 && restartChecks++ >= restartAfter); }
  void LogMessage(std::string const& text) override { lines.push_back(text); }
  void LogDebugMessage(std::string const& text) override { debug.push_back(text); }
  std::size_t Count(std::string const& text) const { return std::count(lines.begin(), lines.end(), text); }
  bool stop = false;
  bool restart = false;
  // Turns true from the check of this number on (counted from 0); -1 never.
  int stopAfter = -1;
  int restartAfter = -1;
  int stopChecks = 0;
  int restartChecks = 0;
  std::vector<std::string> lines;
  std::vector<std::string> debug;
};

QuestionAnswer Answer(std::vector<std::pair<bool, std::string>> results) {
  QuestionAnswer answer;
  answer.results = std::move(results);
  return answer;
}

AutoX509 RSACertificate() {
  AutoEVP_PKEY const key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  AutoX509_NAME const name = zln_test::Name({{NID_commonName, "Encryption"}});
  return zln_test::Certificate(name.Get(), name.Get(), key.Get(), key.Get(), 9, {}, nullptr);
}

AutoX509 ECCertificate() {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509_NAME const name = zln_test::Name({{NID_commonName, "Not for envelopes"}});
  return zln_test::Certificate(name.Get(), name.Get(), key.Get(), key.Get(), 10, {}, nullptr);
}

class FastEvalReportTest : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    zln_test::ReportFolder::SetUp();
    InstallPKCS7EnvelopeService();
    FastEvalReportManager::The().ResetForTesting();
    data.computerId = 4242;
    data.reportUrl = "http://relay.test/cgi-bin/zlnserver/post";
    data.reportDate = kDate;
    data.encryption = FastEvalReportData::none;
    query.id = 7;
    query.answers = {Answer({{false, "a"}})};
  }
  void TearDown() override {
    InstallEnvelopeService(nullptr);
    zln_test::ReportFolder::TearDown();
  }
  bool Send() { return FastEvalReportManager::The().SendChanges(query, data, poster, environment); }

  FastEvalReportData data;
  FastQuery query;
  RecordingPoster poster;
  Environment environment;
};

TEST_F(FastEvalReportTest, AnswersBecomeLinesByTheirNumberOfResults) {
  query.answers = {Answer({}), Answer({{false, "v"}}), Answer({{true, "bad"}}),
                   Answer({{false, "first"}, {true, "second failed"}}), Answer({{false, ""}})};
  ASSERT_TRUE(Send());
  ASSERT_EQ(poster.bodies.size(), 1u);
  std::string const& body = poster.bodies[0];
  std::string const lines =
      "1i: string\r\n1: \r\n"
      "2i: string\r\n2: v\r\n"
      "3e: bad\r\n"
      "4m: \r\n4i: string\r\n4m: first\r\n4me: second failed\r\n"
      "5i: string\r\n5: \r\n";
  EXPECT_NE(body.find(lines), std::string::npos) << body;
  EXPECT_EQ(body.substr(body.size() - 5), "===\r\n");
  EXPECT_EQ(poster.urls[0], data.reportUrl);
  EXPECT_EQ(environment.Count("Zelnor Query Report of query with id 7 posted successfully"), 1u);
}

TEST_F(FastEvalReportTest, OnlyAStatusOfOneIsAPostedReport) {
  struct Case {
    ReportPostOutcome outcome;
    bool posted;
  } const cases[] = {
      {{true, false, "Success", "1"}, true},
      {{true, false, "Success", ""}, false},
      {{true, false, "Success", "0"}, false},
      {{true, false, "Success", "11"}, false},
      {{false, false, "Connection refused", "1"}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.outcome.status + "/" + c.outcome.transportText);
    poster.outcome = c.outcome;
    EXPECT_EQ(Send(), c.posted);
  }
  EXPECT_EQ(environment.Count("QueryReportManager: Error posting report to: '" + data.reportUrl +
                              "' (Connection refused)"),
            1u);
}

TEST_F(FastEvalReportTest, NothingIsPostedWithoutAnswersOrWithARestartOrStopPending) {
  query.answers.clear();
  EXPECT_FALSE(Send());
  query.answers = {Answer({{false, "a"}})};
  environment.restart = true;
  EXPECT_FALSE(Send());
  environment.restart = false;
  environment.stop = true;
  EXPECT_FALSE(Send());
  data.reportUrl.clear();
  environment.stop = false;
  EXPECT_FALSE(Send());
  EXPECT_TRUE(poster.bodies.empty());
}

TEST_F(FastEvalReportTest, AStopOrRestartAtAnyCheckAbortsWithoutPosting) {
  for (bool const restart : {false, true}) {
    for (int after = 0; after < 4; ++after) {
      SCOPED_TRACE((restart ? "restart after " : "stop after ") + std::to_string(after));
      Environment checking;
      (restart ? checking.restartAfter : checking.stopAfter) = after;
      EXPECT_FALSE(FastEvalReportManager::The().SendChanges(query, data, poster, checking));
    }
  }
  EXPECT_TRUE(poster.bodies.empty());
  // With the checks passing, the same query is posted.
  EXPECT_TRUE(Send());
}

TEST_F(FastEvalReportTest, AFailedPostDuringAStopSaysSo) {
  std::string const line = "QueryReportManager: Report failure after post (shutdown in progress).";
  poster.outcome.status = "0";
  EXPECT_FALSE(Send());
  EXPECT_EQ(std::count(environment.debug.begin(), environment.debug.end(), line), 0);
  poster.onPost = [this] { environment.stop = true; };
  EXPECT_FALSE(Send());
  EXPECT_EQ(std::count(environment.debug.begin(), environment.debug.end(), line), 1);
}

TEST_F(FastEvalReportTest, TheEncryptedCopyIsTheWholeFile) {
  std::string const folder = m_root + "/copies";
  for (std::size_t const size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}}) {
    SCOPED_TRACE(size);
    std::string const source = m_root + "/source";
    std::string bytes(size, 'x');
    if (size > 0) bytes.back() = 'z';
    std::ofstream(source, std::ios::binary) << bytes;
    FastEvalReportManager::CarbonCopyEncryptedReport(source, folder, static_cast<std::uint32_t>(size), FileRetryLog());
    EXPECT_EQ(Contents(folder + "/" + FastEvalReportManager::CarbonCopyName(static_cast<std::uint32_t>(size), "_fe.enc")),
              bytes);
  }
}

// The file the first retry pause creates; empty for none.
std::string g_createOnPause;
int CreateOnPause(std::uint32_t) {
  if (!g_createOnPause.empty()) std::ofstream(g_createOnPause, std::ios::binary) << "late";
  return 0;
}

TEST_F(FastEvalReportTest, RetriedCopiesAreLoggedAsTheQueryManagersDebugLines) {
  struct Case {
    char const* name;
    bool appears;
    char const* outcome;
  } const cases[] = {
      {"the source appears after the first attempt", true, "Retry warning, attempt 2 succeeded"},
      {"the source never appears", false, "Retry error, attempt 9 failed"},
  };
  FileRetry::SleepFunction const previous = FileRetry::SetSleep(&CreateOnPause);
  std::string const folder = m_root + "/retried";
  std::uint32_t id = 300;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string const source = m_root + "/late-" + std::to_string(id);
    std::string const target = folder + "/" + FastEvalReportManager::CarbonCopyName(id, "_fe.enc");
    g_createOnPause = c.appears ? source : std::string();
    Environment environment;
    FastEvalReportManager::CarbonCopyEncryptedReport(source, folder, id, FastEvalFileRetryLog(environment));
    std::string const expected =
        "QueryReportManager: " + std::string(c.outcome) + " for CopyFile (" +
        std::string(AsStringView(FileLocation(UTF8Ref(source)).GetDisplayPath().Ref())) + " ," +
        std::string(AsStringView(FileLocation(UTF8Ref(target)).GetDisplayPath().Ref())) + ")";
    EXPECT_EQ(environment.debug, std::vector<std::string>{expected});
    EXPECT_EQ(fs::exists(target), c.appears);
    if (c.appears) EXPECT_EQ(Contents(target), "late");
    ++id;
  }
  g_createOnPause.clear();
  FileRetry::SetSleep(previous);
}

TEST_F(FastEvalReportTest, AnExistingEncryptedCopyIsKeptWithoutRetrying) {
  std::string const folder = m_root + "/fresh";
  std::string const source = m_root + "/posted";
  std::ofstream(source, std::ios::binary) << "new";
  std::string const target = folder + "/" + FastEvalReportManager::CarbonCopyName(310, "_fe.enc");
  Environment environment;
  errno = 0;
  FastEvalReportManager::CarbonCopyEncryptedReport(source, folder, 310, FastEvalFileRetryLog(environment));
  EXPECT_EQ(Contents(target), "new");
  std::ofstream(source, std::ios::binary | std::ios::trunc) << "newer";
  FastEvalReportManager::CarbonCopyEncryptedReport(source, folder, 310, FastEvalFileRetryLog(environment));
  EXPECT_EQ(Contents(target), "new");
  EXPECT_TRUE(environment.debug.empty());
}

TEST_F(FastEvalReportTest, OneLocationIsLoggedWithoutASecond) {
  Environment environment;
  FastEvalFileRetryLog const log(environment);
  FileLocation const only(UTF8Ref(m_root + "/only"));
  log.LogRetrySuccess(UTF8Ref("DeleteFile"), &only, nullptr, 3);
  log.LogRetryFailure(UTF8Ref("DeleteFile"), &only, nullptr, 9);
  std::string const shown(AsStringView(only.GetDisplayPath().Ref()));
  EXPECT_EQ(environment.debug,
            (std::vector<std::string>{"QueryReportManager: Retry warning, attempt 3 succeeded for DeleteFile (" + shown + ")",
                                      "QueryReportManager: Retry error, attempt 9 failed for DeleteFile (" + shown + ")"}));
  EXPECT_TRUE(environment.lines.empty());
}

TEST_F(FastEvalReportTest, EncryptionRequiredRefusesToSendInTheClear) {
  data.encryption = FastEvalReportData::required;
  data.encryptionCompatible = false;
  EXPECT_FALSE(Send());
  data.encryptionCompatible = true;
  EXPECT_FALSE(Send());
  EXPECT_EQ(environment.Count("QueryReportManager Encryption: encryption required and no certificate; report not sent"),
            1u);
  EXPECT_TRUE(poster.bodies.empty());
}

TEST_F(FastEvalReportTest, OptionalEncryptionWithoutACertificateSendsInTheClearAndSaysSoOnce) {
  data.encryption = FastEvalReportData::optional;
  data.encryptionCompatible = true;
  EXPECT_TRUE(Send());
  EXPECT_TRUE(Send());
  EXPECT_EQ(environment.Count(
                "QueryReportManager Encryption: optional encryption with no certificate; reports in cleartext"),
            1u);
  ASSERT_EQ(poster.bodies.size(), 2u);
  EXPECT_NE(poster.bodies[1].find("1i: string\r\n1: a\r\n"), std::string::npos);
}

TEST_F(FastEvalReportTest, ACryptographicFailureLeadsToExactlyOneResendInTheClear) {
  AutoX509 const unusable = ECCertificate();
  data.encryption = FastEvalReportData::optional;
  data.encryptionCompatible = true;
  data.encryptionCertificate = unusable.Get();
  EXPECT_TRUE(Send()) << ::testing::PrintToString(environment.lines);
  ASSERT_EQ(poster.bodies.size(), 1u);
  EXPECT_NE(poster.bodies[0].find("1i: string\r\n1: a\r\n"), std::string::npos);
  EXPECT_EQ(std::count_if(environment.lines.begin(), environment.lines.end(),
                          [](std::string const& line) {
                            return line.rfind("QueryReportManager: Openssl error while building report: ", 0) == 0;
                          }),
            1);
  // The next report tries encryption again.
  EXPECT_TRUE(Send());
  EXPECT_EQ(poster.bodies.size(), 2u);
  // Required encryption never falls back.
  data.encryption = FastEvalReportData::required;
  EXPECT_FALSE(Send());
  EXPECT_EQ(poster.bodies.size(), 2u);
}

TEST_F(FastEvalReportTest, CarbonCopiesAreNamedByTheQueryIdInHexadecimal) {
  AutoX509 const certificate = RSACertificate();
  std::string const folder = m_root + "/copies";
  data.carbonCopyFolder = folder;
  data.encryption = FastEvalReportData::required;
  data.encryptionCompatible = true;
  data.encryptionCertificate = certificate.Get();
  query.id = 255;
  EXPECT_EQ(FastEvalReportManager::CarbonCopyName(255, "_fe.txt"), "000000ff_fe.txt");
  ASSERT_TRUE(Send()) << ::testing::PrintToString(environment.lines);
  std::string const text = ReadFile(folder + "/000000ff_fe.txt");
  std::string const encrypted = ReadFile(folder + "/000000ff_fe.enc");
  EXPECT_NE(text.find("1i: string\r\n1: a\r\n"), std::string::npos);
  EXPECT_EQ(encrypted, poster.bodies[0]);
  EXPECT_EQ(encrypted.find("1: a"), std::string::npos);
  query.answers = {Answer({{false, "b"}})};
  ASSERT_TRUE(Send());
  // The plain copy is replaced, the encrypted one kept.
  EXPECT_NE(ReadFile(folder + "/000000ff_fe.txt").find("1: b\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(folder + "/000000ff_fe.enc"), encrypted);
  EXPECT_EQ(environment.Count("QueryReportManager Encryption: reports encrypted"), 1u);
  EXPECT_NE(poster.bodies[1], encrypted);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace fast_eval_report_test
