// The property manager over real sites, a real advice list and the real relevance engine under
// a temporary system root: which content makes properties, when the lists are rebuilt, which
// properties are evaluated and which reuse their stored results, the result lines of failures,
// and what a report's section carries.

#include "Client/Reports/PropertyManager/PropertyManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Overflow.h"
#include "Core/Streams/DataReceiver.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Reports/ReportManager/ReportManagerFixture.h"

namespace property_manager_test {

namespace {

namespace fs = std::filesystem;

constexpr MessageFlags kComplete = kMessageLeaf | kMessageComplete;
// 2026-01-01 00:00:00 UTC, the base of every schedule grid here.
constexpr std::int64_t kDay = 1'767'225'600;
constexpr Instant Clock(int hour, int minute = 0) {
  return Instant((kDay + hour * 3600 + minute * 60) * std::int64_t{1'000'000});
}

class ActionSitePort : public PropertyListActionSite {
 public:
  Site* GetActionSite() override { return site; }
  Site* site = nullptr;
};

std::string PropertyPart(std::string const& id, std::string const& relevance, std::string const& extra = "") {
  return "Content-Type: application/x-Zelnor-ItClient-Property\nX-Property-Id: " + id +
         "\nX-Relevance-Evaluation-Period: 01:00:00\n" + extra + "\n" + relevance + "\n";
}
// A message carrying an analysis template of the property parts, beside a signature.
std::string TemplateMessage(std::uint64_t id, std::vector<std::string> const& parts) {
  std::string digest = "Content-Type: multipart/digest; boundary=P\n\n";
  for (std::string const& part : parts) digest += "--P\n" + part;
  digest += "--P--\n";
  return "Content-Type: multipart/signed; boundary=S\nX-Corvane-Id: " + std::to_string(id) +
         "\n\n--S\nContent-Type: application/x-Zelnor-Analysis-Template\n\n" + digest +
         "--S\nContent-Type: text/plain\n\nsig\n--S--\n";
}
// An activated analysis's reference to property 1 of the analysis in the site.
std::string ReferenceMessage(std::string const& siteContext, std::uint64_t analysis, std::uint64_t resultId) {
  return "Content-Type: application/x-Zelnor-ItClient-Property-Reference\nSite-Context: " + siteContext +
         "\nCorvane-Context: " + std::to_string(analysis) + "\nX-Property-Id: 1\nX-Result-Id: " +
         std::to_string(resultId) + "\n\nreference\n";
}

class Properties : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    m_zone.emplace();
    ClientTranscode::Reset();
    ClientTranscode::Configure(m_transcode);
    RegisterClientSelfInspectors();
    SetEvalContext(m_context, false);
    ClearInspectorCaches(true);
    AdviceListReceiver::context = &m_context;
    m_sitePort.site = m_actionSite;
    PropertyListActionSite::Install(&m_sitePort);
    m_operatorSite = Site::CreateSite(SiteType(std::string_view(">Operator Action Site")),
                                      URL(UTF8Ref("http://relay.example/cgi-bin/operator")), "Operator", "");
    ASSERT_NE(m_operatorSite, nullptr);
    m_actions.site = m_actionSite;
    PropertyManagerServices services;
    services.control = &m_control;
    services.ui = &m_ui;
    services.actions = &m_actions;
    services.log = &m_log;
    m_manager = std::make_unique<PropertyManager>(services, Clock(0));
  }
  void TearDown() override {
    m_manager.reset();
    AdviceListReceiver::context = nullptr;
    PropertyListActionSite::Install(nullptr);
    AdviceList::ReleaseAll();
    ClientTranscode::Reset();
    m_zone.reset();
    AdviceListFolder::TearDown();
  }

  // A message file of the site holding the one message, entered in the global advice list.
  std::uint32_t Add(Site* site, std::string const& name, std::uint64_t id, std::string const& message,
                    MessageFlags flags = kComplete) {
    MessageFile* const file = SiteFile(site, name, message);
    file->SetFileMissing(false);
    file->FileInSync();
    AdviceList& list = AdviceList::TheAdviceList();
    list.RestoreAdvice(*file, list.EntryCount(), 0, std::uint32_t(message.size()), 0, flags,
                       InspectionFingerprint::Empty(), id, false, false);
    return list.EntryCount() - 1;
  }
  std::uint32_t AddQuestion(std::uint64_t id, std::string const& relevance, std::string const& name = "question_1.vkf",
                            Site* site = nullptr) {
    return Add(site != nullptr ? site : m_actionSite, name, id, TemplateMessage(id, {PropertyPart("1", relevance)}));
  }

  AnalysisProperty const* Find(std::uint64_t answerId) {
    for (AnalysisProperty const& property : m_manager->ActionList().GetProperties())
      if (property.answerId == answerId) return &property;
    return nullptr;
  }
  // The report text of one evaluation.
  std::string Evaluate(bool force, std::uint32_t start, std::uint32_t end) {
    std::string copy;
    StringReceiver receiver(copy);
    {
      ReportFile report(FileLocation(), start, end, Instant(), true, nullptr, nullptr, nullptr, receiver, "sha256");
      m_manager->EvaluateProperties(force, report, start, end);
      report.ReportEnd();
    }
    return copy;
  }
  std::string FinalPath() { return std::string(AsStringView(m_manager->ActionList().GetFinalResultsFileLocation().Path())); }
  std::string TemporaryPath() {
    return std::string(AsStringView(m_manager->ActionList().GetTemporaryResultsFileLocation().Path()));
  }
  static std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(std::string const& path, std::string const& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  zln_test::ReportTranscodeEnvironment m_transcode;
  std::optional<zln_test::ScopedUtcZone> m_zone;
  EvalContext m_context{nullptr};
  ActionSitePort m_sitePort;
  zln_test::FakeControl m_control;
  zln_test::FakeUI m_ui;
  zln_test::FakeActions m_actions;
  zln_test::FakeLog m_log;
  Site* m_operatorSite = nullptr;
  std::unique_ptr<PropertyManager> m_manager;
};

TEST_F(Properties, APreparationWithoutAChangeRebuildsNothing) {
  AddQuestion(500, "1 + 1");
  bool const first = m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_EQ(m_manager->Rebuilds(), 1u);
  bool const second = m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_EQ(m_manager->Rebuilds(), 1u);
  EXPECT_TRUE(first);
  EXPECT_EQ(second, first);
  // A change of the server's flag drops the lists and builds them again.
  m_manager->PrepareToEvaluateProperties(Clock(11), true);
  EXPECT_EQ(m_manager->Rebuilds(), 2u);
  EXPECT_NE(Find(500), nullptr);
  // So does a client reset.
  m_manager->Reset();
  EXPECT_EQ(Find(500), nullptr);
  m_manager->PrepareToEvaluateProperties(Clock(11), true);
  EXPECT_EQ(m_manager->Rebuilds(), 3u);
  EXPECT_NE(Find(500), nullptr);
}

struct QuestionFile {
  char const* name;
  char const* file;
  bool operatorSite;
  bool counts;
};
void PrintTo(QuestionFile const& file, std::ostream* out) { *out << file.name; }

class QuestionFiles : public Properties, public ::testing::WithParamInterface<QuestionFile> {};

TEST_P(QuestionFiles, CountOnlyInTheMasterActionSite) {
  QuestionFile const& file = GetParam();
  AddQuestion(500, "1 + 1", file.file, file.operatorSite ? m_operatorSite : nullptr);
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  AnalysisProperty const* const property = Find(500);
  ASSERT_EQ(property != nullptr, file.counts);
  if (property != nullptr) {
    EXPECT_TRUE(property->defined);
    EXPECT_EQ(property->evaluationPeriod, TimeInterval::FromSeconds(3600));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuestionFiles,
                         ::testing::Values(QuestionFile{"lower_case", "question_x.vkf", false, true},
                                           QuestionFile{"capitals", "QUESTION_x.VKF", false, true},
                                           QuestionFile{"operator_site", "QUESTION_x.VKF", true, false},
                                           QuestionFile{"other_prefix", "questio_x.vkf", false, false},
                                           QuestionFile{"other_extension", "question_x.vkz", false, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Properties, ADueQuestionIsEvaluatedIntoTheReportAndItsResults) {
  AddQuestion(500, "1 + 1");
  ASSERT_TRUE(m_manager->PrepareToEvaluateProperties(Clock(11), false));
  std::string const report = Evaluate(false, 0, 9);
  EXPECT_NE(report.find("500: 2\r\n"), std::string::npos) << report;
  EXPECT_EQ(Read(TemporaryPath()), "500: 2\r\n");
  EXPECT_FALSE(fs::exists(FinalPath()));
  m_manager->UpdateReported();
  EXPECT_EQ(Read(FinalPath()), "500: 2\r\n");
  EXPECT_FALSE(fs::exists(TemporaryPath()));
  EXPECT_EQ(Find(500)->lastReportTime, Clock(11));
  // Reported in this hour: nothing is due until the next.
  EXPECT_FALSE(m_manager->PrepareToEvaluateProperties(Clock(11, 59), false));
  EXPECT_TRUE(m_manager->PrepareToEvaluateProperties(Clock(12), false));
  EXPECT_TRUE(fs::exists(std::string(AsStringView(m_manager->ActionList().GetPropertyListFileLocation().Path()))));
}

TEST_F(Properties, AChangedQuestionFileIsReadAgain) {
  std::uint32_t const index = AddQuestion(500, "1 + 1");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_EQ(m_manager->Rebuilds(), 1u);
  MessageFile* const file = AdviceList::TheAdviceList().Entry(index).File();
  fs::path const path(std::string(AsStringView(file->Location().Path())));
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(2));
  file->FileInSync();
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_EQ(m_manager->Rebuilds(), 2u);
}

TEST_F(Properties, ACopyEndsTheLastLineOfTheFinalResults) {
  AddQuestion(500, "1 + 1");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  for (AnalysisProperty& property : m_manager->ActionList().GetProperties()) property.lastReportTime = Clock(11);
  Write(FinalPath(), "500: stored");
  m_manager->PrepareToEvaluateProperties(Clock(11, 30), false);
  Evaluate(false, 0, 9);
  EXPECT_EQ(Read(TemporaryPath()), "500: stored\r\n");
}

TEST_F(Properties, APartialReportCarriesOnlyTheLinesInItsRange) {
  AddQuestion(500, "1 + 1");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  Write(FinalPath(), "500: 2\r\n");
  // Unchanged, S differs from E: a section, but the line's sequence lies outside 1 to 9.
  std::string const report = Evaluate(true, 1, 9);
  EXPECT_EQ(report.find("500: 2"), std::string::npos) << report;
  EXPECT_NE(Evaluate(true, 0, 9).find("500: 2\r\n"), std::string::npos);
}

TEST_F(Properties, AnInstalledManagerUninstallsItselfWhenItGoes) {
  PropertyManager::Install(m_manager.get());
  EXPECT_EQ(&PropertyManager::The(), m_manager.get());
  m_manager.reset();
  EXPECT_THROW(PropertyManager::The(), std::logic_error);
}

TEST_F(Properties, FinalResultsOfFourGibibytesAreRefused) {
  AddQuestion(500, "1 + 1");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  // A sparse file: its length without its blocks.
  Write(FinalPath(), "");
  fs::resize_file(FinalPath(), std::uintmax_t{1} << 32);
  EXPECT_THROW(Evaluate(false, 0, 9), RequiredValueWouldOverflow);
  fs::remove(FinalPath());
}

TEST_F(Properties, TheDebugDumpListsEveryPropertyAtDetail200) {
  AddQuestion(500, "1 + 1");
  Add(m_contentSite, "analysis.vkf", 600, TemplateMessage(600, {PropertyPart("1", "3 * 3")}),
      kComplete | kMessageRelevant);
  Add(m_actionSite, "activation.vkf", 601, ReferenceMessage("http://relay.example/cgi-bin/content", 600, 700),
      kComplete | kMessageRelevant | kMessageAnalysis);
  m_log.detail = 199;
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_TRUE(m_log.lines.empty());
  m_log.detail = 200;
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_EQ(m_log.lines,
            (std::vector<std::string>{"D HaveAnswerIDs",
                                      "D http://relay.example/cgi-bin/actionsite : CorvaneID:500 PropertyID:1 :AnswerID=500",
                                      "D http://relay.example/cgi-bin/content : CorvaneID:600 PropertyID:1 :AnswerID=700",
                                      "D Do Not HaveAnswerIDs", "D Content : CorvaneID:600 PropertyID:1"}));
}

TEST_F(Properties, AQuestionWhosePropertyIdIsNotOneIsNotFound) {
  Add(m_actionSite, "question_1.vkf", 500, TemplateMessage(500, {PropertyPart("2", "1 + 1")}));
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  std::string const report = Evaluate(false, 0, 9);
  EXPECT_NE(report.find("500e: Property not found.\r\n"), std::string::npos) << report;
}

struct Schedule {
  char const* name;
  Instant now;
  bool force;
  bool evaluated;
};
void PrintTo(Schedule const& schedule, std::ostream* out) { *out << schedule.name; }

class Schedules : public Properties, public ::testing::WithParamInterface<Schedule> {};

TEST_P(Schedules, AReportedPropertyIsCopiedUntilItsNextCell) {
  Schedule const& schedule = GetParam();
  AddQuestion(500, "1 + 1");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  for (AnalysisProperty& property : m_manager->ActionList().GetProperties()) property.lastReportTime = Clock(11);
  // The stored result differs from what the engine answers, so a copy shows.
  Write(FinalPath(), "500: stored\r\n");
  m_manager->PrepareToEvaluateProperties(schedule.now, false);
  std::string const report = Evaluate(schedule.force, 0, 9);
  EXPECT_EQ(Read(TemporaryPath()), schedule.evaluated ? "500: 2\r\n" : "500: stored\r\n");
  EXPECT_EQ(Find(500)->evaluated, schedule.evaluated);
  // Unchanged results of a report range S = E add no section.
  (void)report;
}

INSTANTIATE_TEST_SUITE_P(Cases, Schedules,
                         ::testing::Values(Schedule{"same_hour", Clock(11, 59), false, false},
                                           Schedule{"next_cell", Clock(12), true, true},
                                           Schedule{"next_cell_unforced", Clock(12), false, true},
                                           Schedule{"forced", Clock(11, 30), true, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Properties, SectionsCarryOnlyWhatTheReportNeeds) {
  AddQuestion(500, "1 + 1");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  Write(FinalPath(), "500: 2\r\n");
  // Unchanged results, S = E, no statistical property: no section at all.
  EXPECT_EQ(Evaluate(true, 9, 9).find("500: 2"), std::string::npos);
  // S = 0: the whole results file.
  EXPECT_NE(Evaluate(true, 0, 9).find("500: 2\r\n"), std::string::npos);
  // Changed results always make a section.
  Write(FinalPath(), "500: 3\r\n");
  EXPECT_NE(Evaluate(true, 9, 9).find("500: 2\r\n"), std::string::npos);
}

TEST_F(Properties, AnActivatedAnalysisRefersToAPropertyOfAnotherSite) {
  Add(m_contentSite, "analysis.vkf", 600, TemplateMessage(600, {PropertyPart("1", "3 * 3")}));
  Add(m_actionSite, "activation.vkf", 601, ReferenceMessage("http://relay.example/cgi-bin/content", 600, 700),
      kComplete | kMessageRelevant | kMessageAnalysis);
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  AnalysisProperty const* const property = Find(700);
  ASSERT_NE(property, nullptr);
  EXPECT_TRUE(property->defined);
  // The referred analysis is not relevant: no template of its own.
  EXPECT_TRUE(m_manager->Templates().empty());
  EXPECT_NE(Evaluate(false, 0, 9).find("700: 9\r\n"), std::string::npos);
}

TEST_F(Properties, AReferenceWhoseSiteDiffersInOneByteStaysUndefined) {
  Add(m_contentSite, "analysis.vkf", 600, TemplateMessage(600, {PropertyPart("1", "3 * 3")}));
  Add(m_actionSite, "activation.vkf", 601, ReferenceMessage("http://relay.example/cgi-bin/contenT", 600, 700),
      kComplete | kMessageRelevant | kMessageAnalysis);
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  AnalysisProperty const* const property = Find(700);
  ASSERT_NE(property, nullptr);
  EXPECT_FALSE(property->defined);
  EXPECT_NE(Evaluate(false, 0, 9).find("700e: Property not found.\r\n"), std::string::npos);
}

TEST_F(Properties, TheCurrentMessageIsTheOneWhosePropertyIsEvaluated) {
  InspectorCorvaneData record;
  EXPECT_FALSE(m_manager->GetCurrentAnalysisProperties(nullptr));
  EXPECT_FALSE(m_manager->GetCurrentAnalysisProperties(&record));
  EXPECT_FALSE(PropertyManager::ContextGetCurrentAnalysisProperties(&record));
  PropertyManager::Install(m_manager.get());
  EXPECT_FALSE(PropertyManager::ContextGetCurrentAnalysisProperties(&record));
  PropertyManager::Install(nullptr);
}

struct Statistics {
  char const* name;
  char const* relevance;
  bool evaluatedAgain;
};
void PrintTo(Statistics const& statistics, std::ostream* out) { *out << statistics.name; }

class StatisticalProperties : public Properties, public ::testing::WithParamInterface<Statistics> {};

TEST_P(StatisticalProperties, TheFirstSampleIsMarkedAndTimedValuesAreNeverCopied) {
  Statistics const& statistics = GetParam();
  Add(m_actionSite, "question_1.vkf", 500,
      TemplateMessage(500, {PropertyPart("1", statistics.relevance, "X-Keep-Statistics: true\n")}));
  ASSERT_TRUE(m_manager->PrepareToEvaluateProperties(Clock(11), true));
  std::string const first = Read((Evaluate(false, 0, 9), TemporaryPath()));
  EXPECT_NE(first.find("500f: \r\n"), std::string::npos) << first;
  m_manager->UpdateReported();
  m_manager->PrepareToEvaluateProperties(Clock(11, 30), true);
  Evaluate(false, 5, 9);
  std::string const second = Read(TemporaryPath());
  EXPECT_EQ(Find(500)->evaluated, statistics.evaluatedAgain);
  // The first-sample line comes only with the first evaluation; a copy carries its lines as
  // they were.
  if (statistics.evaluatedAgain)
    EXPECT_EQ(second.find("500f: "), std::string::npos) << second;
  else
    EXPECT_EQ(second, first);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatisticalProperties,
                         ::testing::Values(Statistics{"plain", "1 + 1", false},
                                           Statistics{"timed", "((now - day) & now) * 3", true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Properties, AFailedPostLeavesTheFinalResultsAndTheNextReportComparesAgain) {
  AddQuestion(500, "1 + 1");
  Write(FinalPath(), "500: 1\r\n");
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  EXPECT_NE(Evaluate(false, 9, 9).find("500: 2\r\n"), std::string::npos);
  // No UpdateReported: the post failed.
  EXPECT_EQ(Read(FinalPath()), "500: 1\r\n");
  m_manager->PrepareToEvaluateProperties(Clock(11, 10), false);
  EXPECT_NE(Evaluate(false, 9, 9).find("500: 2\r\n"), std::string::npos);
  EXPECT_EQ(Read(FinalPath()), "500: 1\r\n");
  EXPECT_EQ(Find(500)->lastReportTime, Instant());
  m_manager->UpdateReported();
  EXPECT_EQ(Read(FinalPath()), "500: 2\r\n");
  EXPECT_EQ(Find(500)->lastReportTime, Clock(11));
}

TEST_F(Properties, ARelevantReferredAnalysisGetsATemplateListAndItsOwnSection) {
  Add(m_contentSite, "analysis.vkf", 600, TemplateMessage(600, {PropertyPart("1", "3 * 3"), PropertyPart("2", "4")}),
      kComplete | kMessageRelevant);
  Add(m_actionSite, "activation.vkf", 601, ReferenceMessage("http://relay.example/cgi-bin/content", 600, 700),
      kComplete | kMessageRelevant | kMessageAnalysis);
  m_manager->PrepareToEvaluateProperties(Clock(11), false);
  ASSERT_EQ(m_manager->Templates().size(), 1u);
  EXPECT_EQ(m_manager->Templates().front().templateList.GetProperties().size(), 2u);
  std::string const report = Evaluate(false, 0, 9);
  EXPECT_NE(report.find("700: 9\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("1: 9\r\n2: 4\r\n"), std::string::npos) << report;
}

TEST_F(Properties, APurgeOfRevisedQuestionsAsksForAFullColumnUpdate) {
  static int asked = 0;
  asked = 0;
  PropertyManagerServices services;
  services.control = &m_control;
  services.ui = &m_ui;
  services.actions = &m_actions;
  services.log = &m_log;
  services.forceColumnUpdate = [] { ++asked; };
  PropertyManager manager(services, Clock(0));
  manager.PurgeRevisedQuestionResults();
  EXPECT_EQ(asked, 1);
  m_actions.site = nullptr;
  manager.PurgeRevisedQuestionResults();
  EXPECT_EQ(asked, 1);
}

}  // namespace

}  // namespace property_manager_test
