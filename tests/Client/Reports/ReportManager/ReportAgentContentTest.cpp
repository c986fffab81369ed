// The report's walk over the agent's own content: which message states a report carries and
// under whose header, the stored notations of files that went missing, the deleted-message
// stores, the unsubscribe report of a site, and what a successful post clears.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ReportManager/ReportAgentContent.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Streams/DataReceiver.h"
#include "tests/Client/Actions/Scripts/Messages/ActionMessageFiles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace report_agent_content_test {

namespace {

namespace fs = std::filesystem;

class Log : public ReportLogPort {
 public:
  void Verbose(std::string const& text) override { lines.push_back(text); }
  void Debug(std::string const& text) override { lines.push_back(text); }
  void Client(std::string const& text) override { lines.push_back(text); }
  void PostReportError(std::string const& text) override { lines.push_back(text); }
  std::uint32_t Detail() override { return 0; }
  void Timing(std::string const&, std::string const&) override {}
  std::vector<std::string> lines;
};

// Types by message id; an id it does not know cannot be read.
class Classifier : public CorvaneClassifier {
 public:
  CorvaneShape Shape(MessageLocation const& location) override {
    ++asked[location.Id()];
    auto const found = shapes.find(location.Id());
    if (found == shapes.end()) throw std::runtime_error("unreadable message");
    return found->second;
  }
  std::map<std::uint64_t, CorvaneShape> shapes;
  std::map<std::uint64_t, int> asked;
};

CorvaneShape ActionShape() {
  CorvaneShape shape;
  shape.readable = true;
  shape.type = "multipart";
  shape.subtype = "related";
  shape.parts = 1;
  shape.firstPartType = "application";
  shape.firstPartSubtype = "x-zelnor-itclient-action";
  return shape;
}
CorvaneShape NewStyleShape() {
  CorvaneShape shape;
  shape.readable = true;
  shape.newStyleAnalysis = true;
  shape.type = "multipart";
  shape.subtype = "related";
  return shape;
}
CorvaneShape OldStyleShape() {
  CorvaneShape shape;
  shape.readable = true;
  shape.type = "application";
  shape.subtype = "x-zelnor-itclient-analysis";
  return shape;
}
CorvaneShape TemplateShape() {
  CorvaneShape shape;
  shape.readable = true;
  shape.analysisTemplate = true;
  shape.type = "multipart";
  shape.subtype = "related";
  return shape;
}

constexpr MessageFlags kLeaf = kMessageLeaf;
constexpr MessageFlags kRelevant = kMessageRelevant;
constexpr MessageFlags kNotify = kMessageUserNotify;

class ReportContent : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    m_zone.emplace();
    ClientTranscode::Reset();
    ClientTranscode::Configure(m_transcode);
    m_customSite = Site::CreateSite(SiteType(true, 0, "", "tag", false), URL(UTF8Ref("http://relay.example/custom")),
                                    "Custom", "");
    ASSERT_NE(m_customSite, nullptr);
    m_content = std::make_unique<AgentReportContent>(AgentReportContent::Services{
        [this] { return m_actionSite; }, [] { return std::uint64_t{4242}; }, &m_log, &m_classifier});
  }
  void TearDown() override {
    m_content.reset();
    AdviceList::ReleaseAll();
    ClientTranscode::Reset();
    m_zone.reset();
    AdviceListFolder::TearDown();
  }

  // A message file of the site, with its container entry unless the list is to begin with its
  // first message; the file exists on disk.
  MessageFile* File(Site* site, std::string const& name, bool container = true) {
    MessageFile* const file = SiteFile(site, name, "unused");
    file->SetFileMissing(false);
    file->FileInSync();
    if (container)
      AdviceList::TheAdviceList().RestoreAdvice(*file, 0, 0, 1000, 0, 0, InspectionFingerprint::Empty(), 0, false,
                                                false);
    return file;
  }
  // A message of the file; the notation's report sequence and not-relevant date as given.
  std::uint32_t Message(MessageFile* file, std::uint64_t id, MessageFlags flags, std::uint32_t reported = 0,
                        bool everNotRelevant = false) {
    AdviceList& list = AdviceList::TheAdviceList();
    std::uint32_t const ordinal = list.EntryCount();
    list.RestoreAdvice(*file, ordinal, ordinal * 10, ordinal * 10 + 5, 0, flags, InspectionFingerprint::Empty(), id,
                       false, false);
    std::uint32_t const index = list.EntryCount() - 1;
    NotationReference notation(list.Entry(index));
    notation.Settable().SetReportSequence(reported);
    if (everNotRelevant) notation.Settable().SetDateFalse(Instant(std::int64_t{1'000'000'000} * 1'000'000));
    return index;
  }

  // The report text of one walk; a full refresh marks every file first.
  std::string Walk(std::uint32_t rangeStart, bool full = false, bool version = false) {
    if (full) m_content->MarkAllForFullReport();
    std::string copy;
    StringReceiver receiver(copy);
    {
      ReportFile report(FileLocation(), rangeStart, 60, Instant(), version, nullptr, nullptr, nullptr, receiver,
                        "sha256");
      m_content->WriteDeletedStores(report);
      m_content->WriteMessageStates(report, rangeStart, version, AdviceList::TheAdviceList().EntryCount(), [] { return false; });
      report.ReportEnd();
    }
    return copy;
  }
  // The state lines of a report text, with "@Name" for each site header.
  static std::vector<std::string> States(std::string const& text) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t const end = text.find("\r\n", at);
      std::string const line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 2;
      if (line.rfind("SiteName: ", 0) == 0) found.push_back("@" + line.substr(10));
      if (line.size() > 1 && std::string("+-=!").find(line[0]) != std::string::npos &&
          line.find_first_not_of("0123456789", 1) == std::string::npos)
        found.push_back(line);
    }
    return found;
  }
  static void WriteFile(std::string const& path, std::string const& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string DeletedStore(Site const* site) {
    return std::string(
        AsStringView(StoragePath::GetSiteDeletedStoreLocation(FileName(UTF8Ref(site->Name()))).Path()));
  }

  Site* m_customSite = nullptr;
  Log m_log;
  Classifier m_classifier;
  zln_test::ReportTranscodeEnvironment m_transcode;
  std::unique_ptr<AgentReportContent> m_content;
  std::optional<zln_test::ScopedUtcZone> m_zone;
};

using Lines = std::vector<std::string>;

TEST_F(ReportContent, ANormalReportCarriesTheChangedMessagesOfAContentSiteWhateverTheirType) {
  MessageFile* const file = File(m_contentSite, "content");
  Message(file, 11, kLeaf | kRelevant | kNotify);
  Message(file, 12, kLeaf | kNotify);
  Message(file, 13, kLeaf | kRelevant);
  m_classifier.shapes[11] = ActionShape();
  EXPECT_EQ(States(Walk(5)), (Lines{"@Content", "+11", "-12"}));
  // The type of a content site's message is never read.
  EXPECT_TRUE(m_classifier.asked.empty());
}

TEST_F(ReportContent, AFullRefreshRestatesWhatWasReportedFromTheRangeStartAndWhatChanged) {
  MessageFile* const file = File(m_contentSite, "content");
  Message(file, 21, kLeaf | kRelevant, 49);
  Message(file, 22, kLeaf | kRelevant, 50);
  Message(file, 23, kLeaf | kRelevant | kNotify, 10);
  // Never relevant, nothing changed: nothing to restate.
  Message(file, 24, kLeaf, 60);
  Message(file, 25, kLeaf, 60, true);
  Message(file, 26, kLeaf | kNotify, 60);
  EXPECT_EQ(States(Walk(50, true)), (Lines{"@Content", "=22", "+23", "!25", "-26"}));
  // From range start 0 the message of report 49 is restated as well.
  EXPECT_EQ(States(Walk(0, true)), (Lines{"@Content", "=21", "=22", "+23", "!25", "-26"}));
}

TEST_F(ReportContent, OnTheActionSiteTheTypeDecidesAndIsReadOnce) {
  MessageFile* const file = File(m_actionSite, "actions");
  Message(file, 31, kLeaf | kRelevant | kNotify);
  Message(file, 32, kLeaf | kRelevant | kNotify);
  Message(file, 33, kLeaf | kRelevant | kNotify);
  Message(file, 34, kLeaf | kRelevant | kNotify);
  Message(file, 35, kLeaf | kRelevant | kNotify);
  // Not changed: its type is never asked for.
  Message(file, 36, kLeaf | kRelevant);
  m_classifier.shapes[31] = ActionShape();
  m_classifier.shapes[32] = OldStyleShape();
  m_classifier.shapes[33] = NewStyleShape();
  m_classifier.shapes[34] = TemplateShape();
  // 35 cannot be read: ordinary content, reported.
  EXPECT_EQ(States(Walk(5, false, false)), (Lines{"@ActionSite", "+33", "+35"}));
  EXPECT_EQ(States(Walk(5, false, true)), (Lines{"@ActionSite", "+34", "+35"}));
  for (std::uint64_t id : {31, 32, 33, 34, 35}) EXPECT_EQ(m_classifier.asked[id], 1) << id;
  EXPECT_EQ(m_classifier.asked.count(36), 0u);
  // A new-style analysis is marked as an analysis.
  EXPECT_TRUE(AdviceList::TheAdviceList().Entry(3).Flag(kMessageAnalysis));
  EXPECT_FALSE(AdviceList::TheAdviceList().Entry(5).Flag(kMessageAnalysis));
}

TEST_F(ReportContent, QuestionFilesOfActionSitesAndGroupMembersAreNotReported) {
  MessageFile* const questions = File(m_actionSite, "QUESTIONS-of-the-site");
  Message(questions, 41, kLeaf | kRelevant | kNotify);
  MessageFile* const actions = File(m_actionSite, "actions");
  Message(actions, 42, kLeaf | kRelevant | kNotify | kMessageMultiActionGroup);
  m_classifier.shapes[41] = CorvaneShape{};
  m_classifier.shapes[42] = CorvaneShape{};
  EXPECT_EQ(States(Walk(5)), Lines{});
  // On a content site the same names and flags are reported.
  MessageFile* const content = File(m_contentSite, "questions");
  Message(content, 43, kLeaf | kRelevant | kNotify | kMessageMultiActionGroup);
  EXPECT_EQ(States(Walk(5)), (Lines{"@Content", "+43"}));
}

TEST_F(ReportContent, CustomSiteStatesGoUnderTheActionSitesHeaderOnce) {
  MessageFile* const actions = File(m_actionSite, "actions");
  Message(actions, 51, kLeaf | kRelevant | kNotify);
  m_classifier.shapes[51] = CorvaneShape{};
  MessageFile* const custom = File(m_customSite, "custom");
  Message(custom, 52, kLeaf | kRelevant | kNotify);
  MessageFile* const content = File(m_contentSite, "content");
  Message(content, 53, kLeaf | kNotify);
  std::vector<std::string> const states = States(Walk(5));
  // Sites are walked in the order they were made; the custom site's state goes under the action
  // site's header, written again after the content site's.
  EXPECT_EQ(states, (Lines{"@ActionSite", "+51", "@Content", "-53", "@ActionSite", "+52"}));
}

TEST_F(ReportContent, AStopRequestEndsTheWalk) {
  MessageFile* const file = File(m_contentSite, "content");
  Message(file, 61, kLeaf | kNotify);
  Message(file, 62, kLeaf | kNotify);
  std::string copy;
  StringReceiver receiver(copy);
  ReportFile report(FileLocation(), 5, 60, Instant(), false, nullptr, nullptr, nullptr, receiver, "sha256");
  int asked = 0;
  m_content->WriteMessageStates(report, 5, false, AdviceList::TheAdviceList().EntryCount(), [&] { return ++asked > 1; });
  report.ReportEnd();
  EXPECT_EQ(States(copy), (Lines{"@Content", "-61"}));
  EXPECT_EQ(asked, 2);
}

TEST_F(ReportContent, DeletedStoresOfContentSitesComeFirstUnderTheirOwnHeaders) {
  WriteFile(DeletedStore(m_customSite), "-71\r\n");
  WriteFile(DeletedStore(m_contentSite), "-72\r\n");
  // A store that begins with NUL is no report part: it goes.
  WriteFile(DeletedStore(m_actionSite), std::string("\0-73\r\n", 6));
  std::vector<std::string> const states = States(Walk(5));
  EXPECT_EQ(states, (Lines{"@Content", "-72", "@ActionSite", "@ActionSite", "-71"}));
  EXPECT_FALSE(fs::exists(DeletedStore(m_actionSite)));
  EXPECT_TRUE(fs::exists(DeletedStore(m_contentSite)));
}

TEST_F(ReportContent, StoredNotationsOfAMissingFileAreRestated) {
  MessageFile* const file = File(m_contentSite, "content");
  // What the file's notation file holds: a group and a leaf inside it, another group inside the
  // first, a leaf never relevant, and a group outside the first.
  auto store = [&](std::uint32_t index, std::uint64_t id, MessageFlags flags, std::uint32_t start,
                   std::uint32_t end) {
    Notation notation(id, PersistentMessageLocationData{flags, start, end, 0});
    m_storages.Of(*file).Write(index, notation);
  };
  store(0, 81, kMessageMultiActionGroup | kRelevant, 10, 100);
  store(1, 82, kLeaf | kRelevant, 20, 30);
  store(2, 83, kMessageMultiActionGroup | kRelevant, 40, 90);
  store(3, 84, kLeaf, 50, 60);
  store(4, 85, kMessageMultiActionGroup, 200, 300);
  Notation gone(86, PersistentMessageLocationData{kMessageMultiActionGroup | kRelevant, 200, 300, 0});
  gone.SetDateFalse(Instant(std::int64_t{1'000'000'000} * 1'000'000));
  m_storages.Of(*file).Write(5, gone);
  file->SetFileMissing(true);
  // The file's messages left the list with it.
  EXPECT_EQ(States(Walk(5)), (Lines{"@Content", "=81", "=82"}));
  // Nothing is restated of a file that is there and unchanged.
  file->SetFileMissing(false);
  EXPECT_EQ(States(Walk(5)), Lines{});
}

TEST_F(ReportContent, UnreadableStoredNotationsEndTheFilesWithoutEndingTheReport) {
  MessageFile* const file = File(m_contentSite, "content");
  m_storages.Of(*file).Write(0, Notation(91, PersistentMessageLocationData{kLeaf | kRelevant, 10, 20, 0}));
  m_storages.Of(*file).failReads = true;
  file->SetFileMissing(true);
  MessageFile* const other = File(m_contentSite, "other");
  Message(other, 92, kLeaf | kNotify);
  EXPECT_EQ(States(Walk(5)), (Lines{"@Content", "-92"}));
}

TEST_F(ReportContent, ASuccessfulPostClearsWhatWasReported) {
  MessageFile* const content = File(m_contentSite, "content");
  std::uint32_t const changed = Message(content, 101, kLeaf | kRelevant | kNotify, 3);
  std::uint32_t const quiet = Message(content, 102, kLeaf | kRelevant, 3);
  MessageFile* const actions = File(m_actionSite, "actions");
  std::uint32_t const action = Message(actions, 103, kLeaf | kRelevant | kNotify, 3);
  m_classifier.shapes[103] = ActionShape();
  Walk(0, true);
  WriteFile(DeletedStore(m_contentSite), "-104\r\n");
  m_content->ReportedSuccessfully(7);
  AdviceList& list = AdviceList::TheAdviceList();
  EXPECT_FALSE(list.Entry(changed).Flag(kMessageUserNotify));
  EXPECT_EQ(NotationReference(list.Entry(changed))->ReportSequence(), 7u);
  EXPECT_EQ(NotationReference(list.Entry(quiet))->ReportSequence(), 3u);
  // An action keeps its flag and its sequence.
  EXPECT_TRUE(list.Entry(action).Flag(kMessageUserNotify));
  EXPECT_EQ(NotationReference(list.Entry(action))->ReportSequence(), 3u);
  EXPECT_FALSE(content->RefreshPending());
  EXPECT_FALSE(actions->RefreshPending());
  EXPECT_FALSE(fs::exists(DeletedStore(m_contentSite)));
  // The next normal report has nothing of the content site left to say.
  EXPECT_EQ(States(Walk(8)), Lines{});
}

TEST_F(ReportContent, AnUnsubscribedSiteReportsEveryReportedMessageAsNotRelevant) {
  // The site's first message is the list's first entry.
  MessageFile* const file = File(m_customSite, "custom", false);
  std::uint32_t const relevant = Message(file, 111, kLeaf | kRelevant, 3);
  Message(file, 112, kLeaf | kRelevant | kNotify, 3);
  // Never relevant: nothing to withdraw.
  Message(file, 113, kLeaf, 3);
  // Not relevant since an earlier report: restated as such.
  Message(file, 116, kLeaf, 3, true);
  MessageFile* const other = File(m_contentSite, "content");
  Message(other, 114, kLeaf | kRelevant, 3);
  WriteFile(DeletedStore(m_customSite), "-115\r\n");
  std::string copy;
  StringReceiver receiver(copy);
  {
    ReportFile report(FileLocation(), 0, 9, Instant(), false, nullptr, nullptr, nullptr, receiver, "sha256");
    report.AddSiteHeader(*m_actionSite);
    m_content->WriteUnsubscribedStates(*m_customSite, report);
    report.ReportEnd();
  }
  // Withdrawing a message's relevance is a change of it.
  EXPECT_EQ(States(copy), (Lines{"@ActionSite", "-115", "-111", "-112", "!116"}));
  EXPECT_FALSE(AdviceList::TheAdviceList().Entry(relevant).Flag(kMessageRelevant));
  EXPECT_FALSE(fs::exists(DeletedStore(m_customSite)));
}

TEST_F(ReportContent, TheActionIdsOfASiteAreItsActionMessages) {
  MessageFile* const file = File(m_actionSite, "actions", false);
  Message(file, 121, kLeaf | kRelevant);
  Message(file, 122, kLeaf);
  Message(file, 123, kLeaf);
  m_classifier.shapes[121] = ActionShape();
  m_classifier.shapes[122] = OldStyleShape();
  MessageFile* const other = File(m_contentSite, "content");
  Message(other, 124, kLeaf);
  m_classifier.shapes[124] = ActionShape();
  EXPECT_EQ(m_content->ActionIdsOfSite(*m_actionSite), (std::vector<std::uint64_t>{121}));
}

TEST_F(ReportContent, TheActionResultsHeaderNamesTheActionSite) {
  std::string copy;
  StringReceiver receiver(copy);
  {
    ReportFile report(FileLocation(), 0, 9, Instant(), false, nullptr, nullptr, nullptr, receiver, "sha256");
    m_content->AddActionResultsHeader(report);
    report.ReportEnd();
  }
  EXPECT_NE(copy.find("SiteName: ActionSite\r\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("SiteSubType: ActionResults\r\n"), std::string::npos) << copy;
}

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++count; }
  int count = 0;
};

// The walk over stored notations gives way to the rest of the agent at its start and after every
// four files and notations.
TEST_F(ReportContent, TheStoredNotationsWalkBalancesTheBudgetEveryFourSteps) {
  CountingBudget budget;
  Site::SetCpuBudget(&budget);
  MessageFile* const file = File(m_contentSite, "content");
  for (std::uint32_t index = 0; index < 3; ++index)
    m_storages.Of(*file).Write(index, Notation(200 + index, PersistentMessageLocationData{kLeaf, 10, 20, 0}));
  file->SetFileMissing(true);
  std::string copy;
  StringReceiver receiver(copy);
  ReportFile report(FileLocation(), 0, 9, Instant(), false, nullptr, nullptr, nullptr, receiver, "sha256");
  Site const* lastHeader = nullptr;
  // The start, then the fourth step: one file and three notations.
  m_content->AddProblematicFiles(*m_contentSite, lastHeader, report, false);
  EXPECT_EQ(budget.count, 2);
  Site::SetCpuBudget(nullptr);
}

struct ShapeCase {
  char const* name;
  std::string message;
  CorvaneType type;
};

void PrintTo(ShapeCase const& c, std::ostream* out) { *out << c.name; }

std::vector<ShapeCase> ShapeCases() {
  using action_messages::ActionMessage;
  using action_messages::HtmlPart;
  using action_messages::ScriptPart;
  using zln_test::MimePart;
  return {
      {"an action", ActionMessage({}, {ScriptPart("run a")}), CorvaneType::Action},
      {"an action with its description", ActionMessage({}, {ScriptPart("run a"), HtmlPart("<b>x</b>")}),
       CorvaneType::Action},
      {"two script parts", ActionMessage({}, {ScriptPart("run a"), ScriptPart("run b")}), CorvaneType::Content},
      {"a shell part alone", ActionMessage({}, {ScriptPart("ls", "application/x-corvane-windows-shell")}),
       CorvaneType::Content},
      {"an old-style analysis", MimePart({"Content-Type: application/x-zelnor-itclient-analysis"}, "q: 1"),
       CorvaneType::OldStyleAnalysis},
      {"a new-style analysis",
       ActionMessage({}, {ScriptPart("run")}, "; type=\"application/x-zelnor-itclient-analysis\""),
       CorvaneType::NewStyleAnalysis},
      {"an analysis template",
       ActionMessage({}, {ScriptPart("run"), MimePart({"Content-Type: application/x-zelnor-analysis-template"}, "t")}),
       CorvaneType::AnalysisTemplate},
      {"plain text", MimePart({"Content-Type: text/plain"}, "words"), CorvaneType::Content},
      {"a structure no action has", MimePart({"Content-Type: image/gif"}, "GIF89a"), CorvaneType::Content},
  };
}

class AgentShapes : public ReportContent, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(AgentShapes, TheMessagesPartsInItsFileGiveItsType) {
  std::string const prefix = "--leading bytes of the site file--\r\n";
  std::string const& message = GetParam().message;
  MessageFile* const file = SiteFile(m_actionSite, "actions", prefix + message + "\r\n--trailing--\r\n");
  file->SetFileMissing(false);
  AdviceList& list = AdviceList::TheAdviceList();
  list.RestoreAdvice(*file, 0, static_cast<std::uint32_t>(prefix.size()),
                     static_cast<std::uint32_t>(prefix.size() + message.size()), 0, kLeaf,
                     InspectionFingerprint::Empty(), 9, false, false);
  AgentCorvaneClassifier classifier;
  MessageLocation& location = list.Entry(0);
  NotationReference notation(location);
  DetermineCorvaneType(location, notation, classifier);
  EXPECT_EQ(CorvaneTypeOf(notation->Action().StateFlags), GetParam().type);
  EXPECT_EQ(location.Flag(kMessageAnalysis), GetParam().type == CorvaneType::NewStyleAnalysis);
}

INSTANTIATE_TEST_SUITE_P(Table, AgentShapes, ::testing::ValuesIn(ShapeCases()));

}  // namespace

}  // namespace report_agent_content_test
