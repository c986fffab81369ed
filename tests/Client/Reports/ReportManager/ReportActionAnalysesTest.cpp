// The report manager's resampling of action analyses over a real advice list and real sites:
// which messages are analysed, the question an action's state analysis asks, what the answers
// do to the result files, the state text and the date analysed; the start-up removal of result
// files that belong to no message; and the search for an analysis's action.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AnalysisProcessor.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/ContentStore/QidReceiverPort.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Reports/PropertyManager/PropertyManager.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Sites/Store/Site.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Reports/ReportManager/ReportManagerFixture.h"

namespace report_action_analyses_test {

namespace {

namespace fs = std::filesystem;

// Marks the id of an action's state analysis. For action 42 that is 2147483648 + 42 = 2147483690,
// the number in the result file names used throughout these tests.
constexpr std::uint64_t kBit31 = std::uint64_t{1} << 31;
// Instant counts microseconds, so Secs(100) holds 100,000,000. The tests depend only on the order
// of such dates, for example changed at 100 and analysed at 50.
constexpr Instant Secs(std::int64_t seconds) { return Instant(seconds * 1'000'000); }

// Answers each record from the message's own flags, so that relevance leaves them as they are.
class EchoRelevance : public RelevanceRecords {
 public:
  RelevanceRecordResult RelevantMessage(std::uint32_t index, MessageLocation& location) override {
    asked.push_back(index);
    // Called after the index is recorded and before the answer is made, which lets a test change
    // the surroundings in the middle of a resample.
    if (onAsk) onAsk();
    RelevanceRecordResult record;
    // Only relevance can be overridden; the other fields keep echoing the flags, so that a test
    // changes one thing at a time.
    record.result.relevant = relevantAnswer.value_or(location.Flag(kMessageRelevant));
    record.beenTargeted = location.Flag(kMessageBeenTargeted);
    record.failed = location.Flag(kMessageFailed);
    record.expired = location.Flag(kMessageExpired);
    record.applicable = location.Flag(kMessageApplicable);
    return record;
  }
  std::vector<std::uint32_t> asked;
  std::optional<bool> relevantAnswer;
  std::function<void()> onAsk;
};

// Records each question line and answers with the set text, line by line.
class ScriptedQider : public QidReceiverMaker {
 public:
  // Collects one message's question lines. It refers to its maker, which must outlive it, and
  // stores the questions there, where they remain after the receiver is gone.
  class Receiver : public LineReceiver {
   public:
    Receiver(ScriptedQider& owner, LineReceiver& output) : m_owner(owner), m_output(output) {}
    void Start(unsigned long long) override { m_line.clear(); }
    // A line may arrive in several pieces, so they are joined until a line break or the end comes.
    void Receive(ConstData data) override { m_line += std::string(data.AsStringView()); }
    void ReceiveLineBreak(Range<unsigned long long>) override { EndLine(); }
    void ReceiveEnd(unsigned long long) override {
      // A last line without a line break still counts as a question, while an empty rest adds
      // none.
      if (!m_line.empty()) EndLine();
      // The answers come only at the end, however many questions there were, each followed by a
      // line break. The set {"42: Running", "", ""} gives one line of text and two empty ones. The
      // position 0 to 0 of the breaks is a placeholder.
      for (std::string const& line : m_owner.answer) {
        m_output.Receive(ConstData(std::string_view(line)));
        m_output.ReceiveLineBreak(Range<unsigned long long>(0, 0));
      }
    }

   private:
    void EndLine() {
      m_owner.questions.push_back(m_line);
      m_line.clear();
    }
    ScriptedQider& m_owner;
    LineReceiver& m_output;
    std::string m_line;
  };
  // Makes a new receiver for each call, owned by the caller; all of them add to the same list of
  // questions.
  std::unique_ptr<LineReceiver> MakeQidReceiver(InspectorContext const*, LineReceiver& output, std::uint32_t) override {
    return std::make_unique<Receiver>(*this, output);
  }
  std::vector<std::string> questions;
  std::vector<std::string> answer{"state text"};
};

// Keeps the two effects of changed answers apart: updates holds the states recorded for actions,
// progress what is sent on to the UI. Several tests expect the first without the second.
class RecordingAnalysis : public AnalysisActionPort {
 public:
  struct Update {
    std::uint64_t id;
    std::uint16_t total, active, line;
    Instant when;
    std::string text;
  };
  struct Progress {
    std::uint64_t id;
    std::uint32_t count;
    std::string text;
    bool offer;
  };
  // Sub-actions are taken to follow their leader directly and are counted from 0. With the leader
  // at 1 and subActions 2, sub 0 gives 2, sub 1 gives 3, and sub 2 gives UINT32_MAX because 4 is
  // past the end.
  std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leader, std::uint32_t sub) override {
    return leader + 1 + sub < leader + 1 + subActions ? leader + 1 + sub : UINT32_MAX;
  }
  void UpdatePerActionInstantiationState(std::uint64_t id, std::uint16_t total, std::uint16_t active, Instant when,
                                         std::uint16_t line, std::string const& text) override {
    updates.push_back({id, total, active, line, when, text});
  }
  void SendActionProgress(std::uint64_t id, std::uint32_t count, std::string const& text, bool offer) override {
    progress.push_back({id, count, text, offer});
  }
  std::uint32_t subActions = 0;
  std::vector<Update> updates;
  std::vector<Progress> progress;
};

// The flags with which an action passes every gate; the gate cases add or remove one flag to show
// that it matters.
constexpr MessageFlags kTargetedAction = kMessageLeaf | kMessageComplete | kMessageActionContent70 | kMessageBeenTargeted;

class ActionAnalyses : public zln_test::AdviceListFolder {
 protected:
  // The manager is built last, because the services hand it pointers to the fixture's members.
  // Services that are not set here are added by ReportCycle, which builds a manager of its own.
  void SetUp() override {
    AdviceListFolder::SetUp();
    // Shared by the whole advice list, so the relevance questions of a resample reach this
    // fixture's m_relevance.
    AdviceList::SetRelevanceRecords(&m_relevance);
    m_operatorSite = Site::CreateSite(SiteType(std::string_view(">Operator Action Site")),
                                      URL(UTF8Ref("http://relay.example/cgi-bin/operator")), "Operator", "");
    ASSERT_NE(m_operatorSite, nullptr);
    m_local = std::string(AsStringView(m_actionSite->SiteFolder().Path())) + "/" + cLocalFolderName;
    // Result files are written to and looked for in this folder, so it has to exist before a test
    // resamples.
    fs::create_directories(m_local);
    m_actionsPort.folder = std::string(AsStringView(m_actionSite->SiteFolder().Path()));
    m_actionsPort.site = m_actionSite;
    ReportServices services;
    services.control = &m_control;
    services.ui = &m_ui;
    services.actions = &m_actionsPort;
    services.log = &m_log;
    services.clock = &m_clock;
    services.analysis = &m_analysis;
    services.qider = &m_qider;
    services.kintra = &m_kintra;
    m_manager = std::make_unique<ReportManager>(services);
    m_actionFile = File(m_actionSite, "actionsite.vkf");
    m_contentFile = File(m_contentSite, "content.vkf");
  }
  void TearDown() override {
    // The manager goes before the advice list is released, and the list before the base class
    // clears up the folder its files live in.
    m_manager.reset();
    AdviceList::ReleaseAll();
    AdviceListFolder::TearDown();
  }

  MessageFile* File(Site* site, std::string const& name, std::string const& bytes = "unused") {
    MessageFile* const file = SiteFile(site, name, bytes);
    // The start-up removal does nothing while a message file is missing, so files made here are
    // marked as present and in sync from the beginning.
    file->SetFileMissing(false);
    file->FileInSync();
    return file;
  }
  // An entry of the global list with its notation's dates and action state.
  std::uint32_t Message(MessageFile* file, std::uint64_t id, MessageFlags flags, Instant changed = Secs(100),
                        Instant analysed = Secs(50), std::uint32_t start = 0, std::uint32_t end = 5,
                        std::uint32_t parentOffset = 0) {
    AdviceList& list = AdviceList::TheAdviceList();
    // Giving the current count as the position appends the entry. Indexes therefore follow the
    // order of the Message calls, the first one being 0, and several tests rely on that.
    list.RestoreAdvice(*file, list.EntryCount(), start, end, parentOffset, flags, InspectionFingerprint::Empty(), id,
                       false, false);
    std::uint32_t const index = list.EntryCount() - 1;
    // Mutable, not Settable: a settable notation takes the clock's time as its change date.
    NotationReference notation(list.Entry(index));
    // With the default dates the change at 100 lies after the analysis at 50, so a message counts
    // as changed unless a test says otherwise.
    notation.Mutable().SetDateChanged(changed);
    notation.Mutable().SetDateAnalyzed(analysed);
    return index;
  }
  // Changes the action state of the entry's notation while a reference holds it.
  void SetState(std::uint32_t index, std::function<void(ActionState&)> const& change) {
    NotationReference notation(AdviceList::TheAdviceList().Entry(index));
    change(notation.Mutable().Action());
  }
  Instant Analysed(std::uint32_t index) {
    NotationReference const notation(AdviceList::TheAdviceList().Entry(index));
    return notation->DateAnalyzed();
  }
  std::string LocalFile(std::string const& name) const { return m_local + "/" + name; }
  void WriteLocal(std::string const& name, std::string const& bytes) const {
    std::ofstream(LocalFile(name), std::ios::binary) << bytes;
  }
  std::string ReadLocal(std::string const& name) const {
    std::ifstream in(LocalFile(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool LocalExists(std::string const& name) const { return fs::exists(LocalFile(name)); }

  EchoRelevance m_relevance;
  ScriptedQider m_qider;
  RecordingAnalysis m_analysis;
  zln_test::FakeControl m_control;
  zln_test::FakeUI m_ui;
  zln_test::FakeActions m_actionsPort;
  zln_test::FakeLog m_log;
  zln_test::FakeKintra m_kintra;
  zln_test::FakeClock m_clock;
  // A pointer, because TearDown destroys the manager early and ReportCycle replaces it with one
  // that has more services.
  std::unique_ptr<ReportManager> m_manager;
  Site* m_operatorSite = nullptr;
  MessageFile* m_actionFile = nullptr;
  MessageFile* m_contentFile = nullptr;
  std::string m_local;
};

// With nothing to analyse the resample still counts as done, so the sample time moves to the
// clock's time.
TEST_F(ActionAnalyses, AnEmptyAdviceListOnlyMovesTheSampleTime) {
  ASSERT_EQ(AdviceList::TheAdviceList().EntryCount(), 0u);
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_manager->LastAnalysisSample(), m_clock.now);
  EXPECT_TRUE(m_relevance.asked.empty());
  EXPECT_TRUE(m_qider.questions.empty());
  // Finished and half-written results both have names that start with two underscores, so this
  // covers leftovers of either kind.
  for (auto const& entry : fs::directory_iterator(m_local))
    EXPECT_NE(entry.path().filename().string().rfind("__", 0), 0u) << entry.path();
}

TEST_F(ActionAnalyses, AStopDuringTheFirstPassSkipsTheSecondAndKeepsTheSampleTime) {
  Message(m_actionFile, 42, kTargetedAction);
  // The stop is raised while the only message is being asked about its relevance, that is, after
  // the resample has begun but before any answer could be saved.
  m_relevance.onAsk = [this] { m_control.stop = true; };
  Instant const before = m_manager->LastAnalysisSample();
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_relevance.asked, std::vector<std::uint32_t>{0});
  // An interrupted resample must not count as a sample, so the time has to stay where it was.
  EXPECT_EQ(m_manager->LastAnalysisSample(), before);
  // Stopped before saving: no result file and the date analysed stays.
  EXPECT_FALSE(LocalExists("__2147483690.qtp"));
  EXPECT_EQ(Analysed(0), Secs(50));
}

TEST_F(ActionAnalyses, ANotationThatCannotBeReadEndsTheResample) {
  std::uint32_t const index = Message(m_actionFile, 42, kTargetedAction);
  // Drops the copy that Message left in memory. Without this the notation would not have to be
  // read from storage and the failing read would not be met.
  AdviceList::TheAdviceList().Entry(index).ReleaseCached();
  m_storages.Of(*m_actionFile).failReads = true;
  // Moves the clock away from its starting value, so that the check below can tell a sample time
  // set by this resample from an older one.
  m_clock.Advance(5);
  EXPECT_THROW(m_manager->ResampleActionAnalysis(true), std::runtime_error);
  // Switched off again so that the clean-up after the test meets a storage that can be read.
  m_storages.Of(*m_actionFile).failReads = false;
  // Unlike a stop, an exception leaves the sample time moved.
  EXPECT_EQ(m_manager->LastAnalysisSample(), m_clock.now);
  EXPECT_EQ(m_log.Count("D Error reading notation data while running action analysis"), 1);
  // Not a file error: no file error's line.
  for (std::string const& line : m_log.lines) EXPECT_EQ(line.find("Error running analysis"), std::string::npos) << line;
}

// One message and whether a forced resample should analyse it. The date analysed is Message's
// default of 50, so changed is to be read against that.
struct Gate {
  char const* name;
  bool contentSite;
  MessageFlags flags;
  Instant changed;
  bool analysed;
};
void PrintTo(Gate const& gate, std::ostream* out) { *out << gate.name; }

class SingleActionGates : public ActionAnalyses, public ::testing::WithParamInterface<Gate> {};

TEST_P(SingleActionGates, OnlyTargetedChangedActionContentIsAnalysed) {
  Gate const& gate = GetParam();
  std::uint32_t const index = Message(gate.contentSite ? m_contentFile : m_actionFile, 42, gate.flags, gate.changed);
  m_manager->ResampleActionAnalysis(true);
  // The question, the result file and the date must agree: a message that is passed over leaves no
  // trace in any of them.
  EXPECT_EQ(m_qider.questions.size(), gate.analysed ? 1u : 0u);
  EXPECT_EQ(LocalExists("__2147483690.qtp"), gate.analysed);
  EXPECT_EQ(Analysed(index), gate.analysed ? m_clock.now : Secs(50));
}

// The date cases mark the boundary: changed at 40 and analysed at 50 is old, while changed at 50
// and analysed at 50 is analysed again, so equal dates count as changed. GoogleTest builds test
// names from these strings, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleActionGates,
    ::testing::Values(Gate{"targeted_changed", false, kTargetedAction, Secs(100), true},
                      Gate{"content_site", true, kTargetedAction, Secs(100), false},
                      Gate{"suppress_reporting", false, kTargetedAction | kMessageSuppressReporting, Secs(100), false},
                      Gate{"not_targeted", false, kTargetedAction & ~kMessageBeenTargeted, Secs(100), false},
                      Gate{"no_action_content", false, kTargetedAction & ~kMessageActionContent70, Secs(100), false},
                      Gate{"analysed_after_change", false, kTargetedAction, Secs(40), false},
                      Gate{"changed_when_analysed", false, kTargetedAction, Secs(50), true}),
    [](auto const& info) { return std::string(info.param.name); });

// The flags the message carries before the resample and what its relevance evaluates to then.
struct Question {
  char const* name;
  MessageFlags flags;
  // Without a value the evaluation repeats the relevant flag; with one it contradicts what the
  // message carried before.
  std::optional<bool> evaluated;
  char const* text;
};
void PrintTo(Question const& question, std::ostream* out) { *out << question.name; }

class StateQuestions : public ActionAnalyses, public ::testing::WithParamInterface<Question> {};

// "relevant" is the relevance the resample has just evaluated, whatever the failed flag says: an
// action that ran and is no longer relevant is done, one that is still relevant failed.
TEST_P(StateQuestions, CarryExpiryAndTheEvaluatedRelevance) {
  Message(m_actionFile, 42, kTargetedAction | GetParam().flags);
  m_relevance.relevantAnswer = GetParam().evaluated;
  m_manager->ResampleActionAnalysis(true);
  // Must stop the test when nothing was asked, since the next line reads the first element.
  ASSERT_EQ(m_qider.questions.size(), 1u);
  EXPECT_EQ(m_qider.questions[0], GetParam().text);
}

// The first field is the opposite of the expired flag, the second the fresh relevance. In
// "was_relevant_now_not" the flag says relevant but the evaluation says no, so the text reads
// False. The question carries the plain id 42, although its result file is named with bit 31
// added.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateQuestions,
    ::testing::Values(
        Question{"current", 0, std::nullopt,
                 R"(q42: action 42 as string & "notexpired=" & "True" & ":relevant=" & "False" & ":")"},
        Question{"expired", kMessageExpired, std::nullopt,
                 R"(q42: action 42 as string & "notexpired=" & "False" & ":relevant=" & "False" & ":")"},
        Question{"relevant", kMessageRelevant, std::nullopt,
                 R"(q42: action 42 as string & "notexpired=" & "True" & ":relevant=" & "True" & ":")"},
        Question{"expired_relevant", kMessageExpired | kMessageRelevant, std::nullopt,
                 R"(q42: action 42 as string & "notexpired=" & "False" & ":relevant=" & "True" & ":")"},
        Question{"failed_flag_not_relevant", kMessageFailed | kMessageFailedValid, std::nullopt,
                 R"(q42: action 42 as string & "notexpired=" & "True" & ":relevant=" & "False" & ":")"},
        Question{"was_relevant_now_not", kMessageRelevant | kMessageFailed, false,
                 R"(q42: action 42 as string & "notexpired=" & "True" & ":relevant=" & "False" & ":")"},
        Question{"was_not_relevant_now_is", 0, true,
                 R"(q42: action 42 as string & "notexpired=" & "True" & ":relevant=" & "True" & ":")"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ActionAnalyses, ChangedAnswersUpdateTheStateWithoutTrailingLineBreaks) {
  std::uint32_t const index = Message(m_actionFile, 42, kTargetedAction | kMessageOffer);
  SetState(index, [](ActionState& state) {
    // The message is an offer, so it needs the accepted bit as well as the started bit: a waiting
    // offer would not update the state.
    state.StateFlags = ActionState::kStarted | ActionState::kOfferAccepted;
    state.FirstActiveCount = 3;
    state.ActiveCount = 0;
    state.ActiveLineNumber = 7;
  });
  m_qider.answer = {"42: Running", "", ""};
  m_manager->ResampleActionAnalysis(true);
  // The file keeps the answers as they came, both empty lines included; only the text passed on
  // below loses its trailing line breaks.
  EXPECT_EQ(ReadLocal("__2147483690.qtp"), "42: Running\r\n\r\n\r\n");
  ASSERT_EQ(m_analysis.updates.size(), 1u);
  EXPECT_EQ(m_analysis.updates[0].id, 42u);
  EXPECT_EQ(m_analysis.updates[0].text, "42: Running");
  // The total comes from FirstActiveCount, 3, the active count from ActiveCount, 0, and the line
  // from ActiveLineNumber.
  EXPECT_EQ(m_analysis.updates[0].total, 3u);
  EXPECT_EQ(m_analysis.updates[0].active, 0u);
  EXPECT_EQ(m_analysis.updates[0].line, 7u);
  EXPECT_EQ(m_analysis.updates[0].when, m_clock.now);
  ASSERT_EQ(m_analysis.progress.size(), 1u);
  // One more than the FirstActiveCount of 3.
  EXPECT_EQ(m_analysis.progress[0].count, 4u);
  EXPECT_EQ(m_analysis.progress[0].text, "42: Running");
  EXPECT_TRUE(m_analysis.progress[0].offer);
  // The working file must be gone once the result has its final name.
  EXPECT_FALSE(LocalExists("__2147483690.qtw"));
}

// The peer sources of the action's files are saved after its answers, in the same file, so that
// answers reported with them count as unchanged next time; the state keeps the answers alone.
TEST_F(ActionAnalyses, PeerSourcesOfTheActionsFilesFollowItsAnswers) {
  std::uint32_t const index = Message(m_actionFile, 42, kTargetedAction);
  // The prefetch lines are looked up by the action's own id, 42, without bit 31.
  SetState(index, [](ActionState& state) { state.StateFlags = ActionState::kStarted; });
  std::string const peerLine = "KT: ;id=42;hash=ab01;size=3;src=relay.test;sb=10.77.0.0/24\r\n";
  m_kintra.prefetch[42] = peerLine;
  m_qider.answer = {"42: Running"};
  // The message counts as changed since its last analysis, so that every resample analyses it.
  auto const resample = [&] {
    {
      // Sets the date back to 50, before the change at 100. The inner scope lets go of the
      // notation before the resample uses the entry itself.
      NotationReference notation(AdviceList::TheAdviceList().Entry(index));
      notation.Mutable().SetDateAnalyzed(Secs(50));
    }
    m_manager->ResampleActionAnalysis(true);
    // The date moves in every round, whether or not the answers turn out to be new.
    EXPECT_EQ(Analysed(index), m_clock.now);
  };
  resample();
  EXPECT_EQ(ReadLocal("__2147483690.qtp"), "42: Running\r\n" + peerLine);
  ASSERT_EQ(m_analysis.updates.size(), 1u);
  EXPECT_EQ(m_analysis.updates[0].text, "42: Running");

  // Reported, then analysed again with nothing changed: nothing new to report.
  std::filesystem::rename(LocalFile("__2147483690.qtp"), LocalFile("__2147483690.qid"));
  // The .qid file holds what was last reported and the .qtp file changes still to be reported. The
  // rename stands for a report that went out.
  resample();
  EXPECT_FALSE(LocalExists("__2147483690.qtp"));
  EXPECT_EQ(m_analysis.updates.size(), 1u);

  // Statistics off: the answers alone, which now differ from the reported ones.
  m_kintra.statistics = false;
  resample();
  // The reported file still contains the peer line, so the shorter text is a difference and is
  // written out again.
  EXPECT_EQ(ReadLocal("__2147483690.qtp"), "42: Running\r\n");

  // Records that cannot be read are logged; the answers are saved all the same.
  m_kintra.statistics = true;
  m_kintra.prefetchFails = true;
  // The file of the previous round has the same content as the one expected next, so it has to go
  // first or the check would prove nothing.
  std::filesystem::remove(LocalFile("__2147483690.qtp"));
  resample();
  EXPECT_EQ(m_log.Count("C Error occurred while writing Kintra action results: prefetch records unreadable"), 1);
  EXPECT_EQ(ReadLocal("__2147483690.qtp"), "42: Running\r\n");
}

TEST_F(ActionAnalyses, AnswersEqualToTheReportedOnesOnlyMoveTheDateAnalysed) {
  std::uint32_t const index = Message(m_actionFile, 42, kTargetedAction);
  // With the started bit set, changed answers would reach the UI too, so an empty progress list
  // really shows that they were taken as unchanged.
  SetState(index, [&](ActionState& state) { state.StateFlags = ActionState::kStarted; });
  // Exactly what the default answer of ScriptedQider turns into: its one line and a CRLF.
  WriteLocal("__2147483690.qid", "state text\r\n");
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_qider.questions.size(), 1u);
  EXPECT_FALSE(LocalExists("__2147483690.qtp"));
  EXPECT_TRUE(m_analysis.updates.empty());
  EXPECT_TRUE(m_analysis.progress.empty());
  EXPECT_EQ(Analysed(index), m_clock.now);
}

TEST_F(ActionAnalyses, AnInactiveActionIsAnalysedOnlyWhenForced) {
  std::uint32_t const index = Message(m_actionFile, 42, kTargetedAction);
  // The unforced run must leave the date analysed alone; otherwise the forced run after it would
  // find the message unchanged and ask nothing.
  m_manager->ResampleActionAnalysis(false);
  EXPECT_TRUE(m_qider.questions.empty());
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_qider.questions.size(), 1u);
  // Inactive and never run: the state is recorded, the UI hears nothing.
  EXPECT_EQ(m_analysis.updates.size(), 1u);
  EXPECT_TRUE(m_analysis.progress.empty());
  EXPECT_EQ(Analysed(index), m_clock.now);
}

// An action offered to the user, described by its state bits, its status code and extra message
// flags. Being analysed and having the state updated are separate results, because a waiting offer
// can have the first without the second.
struct Offer {
  char const* name;
  std::uint16_t stateFlags;
  std::uint8_t code;
  MessageFlags messageFlags;
  bool analysed;
  bool stateUpdated;
};
void PrintTo(Offer const& offer, std::ostream* out) { *out << offer.name; }

class Offers : public ActionAnalyses, public ::testing::WithParamInterface<Offer> {};

TEST_P(Offers, AWaitingOfferIsAnalysedOnlyWithItsFlagAndNeverUpdatesTheState) {
  Offer const& offer = GetParam();
  std::uint32_t const index = Message(m_actionFile, 42, kTargetedAction | kMessageOffer | offer.messageFlags);
  // Set after the entry is restored, since the state lives in its notation.
  SetState(index, [&](ActionState& state) {
    state.StateFlags = offer.stateFlags;
    state.Status = offer.code;
  });
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_qider.questions.size(), offer.analysed ? 1u : 0u);
  EXPECT_EQ(m_analysis.updates.size(), offer.stateUpdated ? 1u : 0u);
  EXPECT_EQ(Analysed(index), offer.analysed ? m_clock.now : Secs(50));
}

// A waiting offer is analysed when it has been relevant, yet its state stays as it is. Status 219
// counts only together with state bit 0x01, and then it works like an acceptance: the offer is
// analysed and the state updated.
INSTANTIATE_TEST_SUITE_P(
    Cases, Offers,
    ::testing::Values(Offer{"waiting_without_flag", 0, 0, 0, false, false},
                      Offer{"waiting_with_flag", 0, 0, kMessageHasBeenRelevant, true, false},
                      Offer{"code_219_not_valid", 0, 219, 0, false, false},
                      Offer{"code_219_valid", 0x01, 219, 0, true, true},
                      Offer{"accepted", ActionState::kOfferAccepted, 0, 0, true, true}),
    [](auto const& info) { return std::string(info.param.name); });

// The line is the leader's active line number, which selects the current sub-action; subChanged is
// the change date of the second sub-action, while the first keeps the old date 10.
struct Leader {
  char const* name;
  std::uint16_t line;
  Instant leaderChanged;
  Instant subChanged;
  bool analysed;
};
void PrintTo(Leader const& leader, std::ostream* out) { *out << leader.name; }

class GroupLeaders : public ActionAnalyses, public ::testing::WithParamInterface<Leader> {};

TEST_P(GroupLeaders, AnalysedAgainOnlyWhenTheCurrentSubActionChanged) {
  Leader const& leader = GetParam();
  // The file's container, the leader inside it and the leader's two sub-actions.
  Message(m_actionFile, 1, kMessageComplete, Secs(10), Secs(50), 0, 1000);
  // The container sits at index 0 and this leader at 1, so its parent offset of 1 points one entry
  // back.
  std::uint32_t const leaderIndex = Message(m_actionFile, 7, kMessageComplete | kMessageMultiActionGroup | kMessageBeenTargeted,
                                            leader.leaderChanged, Secs(50), 0, 100, 1);
  Message(m_actionFile, 70, kTargetedAction | kMessageMultiActionGroup, Secs(10), Secs(50), 10, 20, 1);
  // Parent offsets count entries back to the parent: this one is at index 3 and names the leader
  // at 1 with offset 2, as the one before it at index 2 does with offset 1. Its range 30 to 40
  // lies inside the leader's 0 to 100.
  Message(m_actionFile, 71, kTargetedAction | kMessageMultiActionGroup, leader.subChanged, Secs(50), 30, 40, 2);
  // The cases mean nothing unless the list sees these entries as a group, so a wrong layout stops
  // the test here.
  ASSERT_TRUE(AdviceList::TheAdviceList().IsMultiActionGroupLeader(leaderIndex));
  ASSERT_TRUE(AdviceList::TheAdviceList().IsSubAction(leaderIndex + 2));
  m_analysis.subActions = 2;
  SetState(leaderIndex, [&](ActionState& state) { state.ActiveLineNumber = leader.line; });
  m_manager->ResampleActionAnalysis(true);
  bool asked = false;
  // The sub-actions are targeted actions and may ask questions of their own, so only one that
  // begins with the leader's id 7 counts.
  for (std::string const& question : m_qider.questions)
    if (question.rfind("q7:", 0) == 0)
      asked = true;
  EXPECT_EQ(asked, leader.analysed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupLeaders,
    ::testing::Values(Leader{"changed_since_analysed", 0, Secs(100), Secs(10), true},
                      Leader{"line_zero", 0, Secs(40), Secs(100), false},
                      Leader{"current_sub_action_changed", 2, Secs(40), Secs(100), true},
                      Leader{"current_sub_action_unchanged", 2, Secs(40), Secs(10), false},
                      Leader{"first_sub_action_is_old", 1, Secs(40), Secs(100), false}),
    [](auto const& info) { return std::string(info.param.name); });

// Builds a message whose body holds the question itself, in contrast to the actions above, for
// which the manager makes the question up. The blank line is what ends the headers.
std::string OldStyleMessage(std::string const& body) {
  return "Content-Type: application/x-Zelnor-ItClient-Analysis\r\nX-Corvane-Id: 5\r\n\r\n" + body;
}

TEST_F(ActionAnalyses, AnOldStyleAnalysisWithoutBit31RunsOnlyWhenForcedAndNeverUpdatesAState) {
  std::string const bytes = OldStyleMessage("q1: true\r\n");
  MessageFile* const file = File(m_actionSite, "analyses.vkf", bytes);
  // The entry covers the whole text, from 0 to its size, so that headers and body can both be read
  // from the file.
  std::uint32_t const index = Message(file, 5, kMessageLeaf | kMessageComplete | kMessageUserNotify | kMessageRelevant,
                                      Secs(100), Secs(50), 0, std::uint32_t(bytes.size()));
  SetState(index, [&](ActionState& state) { state.StateFlags = 0x08; });
  m_manager->ResampleActionAnalysis(false);
  EXPECT_TRUE(m_qider.questions.empty());
  EXPECT_FALSE(LocalExists("__5.qtp"));
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_qider.questions, std::vector<std::string>{"q1: true"});
  // Without bit 31 the result file is named after the message's own id.
  EXPECT_EQ(ReadLocal("__5.qtp"), "state text\r\n");
  // Id 5 names no action, so there is no state that the answers could belong to.
  EXPECT_TRUE(m_analysis.updates.empty());
  EXPECT_EQ(Analysed(index), m_clock.now);
}

TEST_F(ActionAnalyses, AnOldStyleAnalysisUnchangedSinceTheLastReportIsNotRun) {
  std::string const bytes = OldStyleMessage("q1: true\r\n");
  MessageFile* const file = File(m_actionSite, "analyses.vkf", bytes);
  // The entry differs from that of the test before only in the missing user-notify flag, and that
  // is enough to keep it from running even when forced.
  std::uint32_t const index = Message(file, 5, kMessageLeaf | kMessageComplete | kMessageRelevant, Secs(100), Secs(50), 0,
                                      std::uint32_t(bytes.size()));
  SetState(index, [](ActionState& state) { state.StateFlags = 0x08; });
  m_manager->ResampleActionAnalysis(true);
  EXPECT_TRUE(m_qider.questions.empty());
  EXPECT_FALSE(LocalExists("__5.qtp"));
}

TEST_F(ActionAnalyses, AnOldStyleAnalysisOfAnActiveActionUpdatesThatActionsState) {
  std::uint32_t const action = Message(m_actionFile, 42, kMessageLeaf | kMessageComplete | kMessageUserNotify);
  SetState(action, [](ActionState& state) {
    state.StateFlags = ActionState::kStarted | 0x10;
    state.FirstActiveCount = 1;
  });
  std::string const bytes = OldStyleMessage("q1: true\r\n");
  MessageFile* const file = File(m_actionSite, "analyses.vkf", bytes);
  // The id given to the list, not the 5 in the message's header, ties the analysis to its action:
  // bit 31 with 42 stands for action 42.
  std::uint32_t const index = Message(file, kBit31 | 42, kMessageLeaf | kMessageComplete | kMessageUserNotify | kMessageRelevant,
                                      Secs(100), Secs(50), 0, std::uint32_t(bytes.size()));
  SetState(index, [&](ActionState& state) { state.StateFlags = 0x08; });
  m_qider.answer = {"1: Done", ""};
  // Not forced: the action has started and is active, which is reason enough to run its analysis.
  m_manager->ResampleActionAnalysis(false);
  ASSERT_EQ(m_analysis.updates.size(), 1u);
  EXPECT_EQ(m_analysis.updates[0].id, 42u);
  EXPECT_EQ(m_analysis.updates[0].text, "1: Done");
  ASSERT_EQ(m_analysis.progress.size(), 1u);
  EXPECT_EQ(m_analysis.progress[0].id, 42u);
  // One more than the action's FirstActiveCount of 1.
  EXPECT_EQ(m_analysis.progress[0].count, 2u);
}

// An action of the older form that ran and has no analysis naming it is analysed itself, once
// per change: its state reaches the history and the UI.
TEST_F(ActionAnalyses, AnOlderFormActionThatRanWithoutAnAnalysisOfItsOwnIsAnalysedOncePerChange) {
  std::uint32_t const action =
      Message(m_actionFile, 42, kMessageLeaf | kMessageComplete | kMessageUserNotify, Secs(100), Secs(50));
  SetState(action, [](ActionState& state) {
    // The started bit tells this action from the one in the next test, which has only 0x10 and is
    // passed over.
    state.StateFlags = ActionState::kStarted | 0x10;
    state.FirstActiveCount = 1;
  });
  m_qider.answer = {"1: Fixed", ""};
  // No entry with id 2147483690 exists here, so nothing else could supply the action's state.
  m_manager->ResampleActionAnalysis(true);
  ASSERT_EQ(m_analysis.updates.size(), 1u);
  EXPECT_EQ(m_analysis.updates[0].id, 42u);
  EXPECT_EQ(m_analysis.updates[0].text, "1: Fixed");
  ASSERT_EQ(m_analysis.progress.size(), 1u);
  EXPECT_EQ(m_analysis.progress[0].id, 42u);
  EXPECT_EQ(Analysed(action), m_clock.now);
  // Unchanged since: not again.
  m_manager->ResampleActionAnalysis(true);
  EXPECT_EQ(m_analysis.updates.size(), 1u);
}

// One that never ran is not.
TEST_F(ActionAnalyses, AnOlderFormActionThatNeverRanIsNotAnalysed) {
  std::uint32_t const action =
      Message(m_actionFile, 42, kMessageLeaf | kMessageComplete | kMessageUserNotify, Secs(100), Secs(50));
  SetState(action, [](ActionState& state) { state.StateFlags = 0x10; });
  m_qider.answer = {"1: Fixed", ""};
  m_manager->ResampleActionAnalysis(true);
  EXPECT_TRUE(m_analysis.updates.empty());
  // The date has to stay too: were it moved, the action would look analysed although nothing was
  // asked.
  EXPECT_EQ(Analysed(action), Secs(50));
}

TEST_F(ActionAnalyses, ChangedOldStyleAnswersReevaluateTheContentMessageTheyName) {
  std::uint32_t const named = Message(m_contentFile, 77, kMessageLeaf | kMessageComplete);
  // A neighbour in the same site that the answers do not name; it must not turn up among the
  // evaluated messages.
  Message(m_contentFile, 78, kMessageLeaf | kMessageComplete);
  std::string const bytes =
      "Content-Type: application/x-Zelnor-ItClient-Analysis\r\nSite-Context: http://relay.example/cgi-bin/content"
      "\r\nCorvane-Context: 77\r\n\r\nq1: true\r\n";
  MessageFile* const file = File(m_actionSite, "analyses.vkf", bytes);
  std::uint32_t const index = Message(file, 5, kMessageLeaf | kMessageComplete | kMessageUserNotify | kMessageRelevant,
                                      Secs(100), Secs(50), 0, std::uint32_t(bytes.size()));
  SetState(index, [](ActionState& state) { state.StateFlags = 0x08; });
  m_manager->ResampleActionAnalysis(true);
  // The order matters: the analysis is evaluated first, and only its changed answers lead to the
  // message with id 77.
  EXPECT_EQ(m_relevance.asked, (std::vector<std::uint32_t>{index, named}));
  // Unchanged answers the next time: the content message is left alone.
  std::filesystem::rename(LocalFile("__5.qtp"), LocalFile("__5.qid"));
  // Cleared so that the next comparison sees the second resample alone.
  m_relevance.asked.clear();
  m_manager->ResampleActionAnalysis(true);
  // The analysis itself is evaluated again, but its answers now equal the reported file, so the
  // evaluation stops there.
  EXPECT_EQ(m_relevance.asked, std::vector<std::uint32_t>{index});
}

TEST_F(ActionAnalyses, AnOldStyleAnalysisThatIsNoLongerRelevantLosesItsNotice) {
  std::string const bytes = OldStyleMessage("q1: true\r\n");
  MessageFile* const file = File(m_actionSite, "analyses.vkf", bytes);
  std::uint32_t const index = Message(file, 5, kMessageLeaf | kMessageComplete | kMessageUserNotify | kMessageRelevant,
                                      Secs(100), Secs(50), 0, std::uint32_t(bytes.size()));
  SetState(index, [&](ActionState& state) { state.StateFlags = 0x08; });
  // Overrides the relevant flag the entry was restored with, as if the analysis had ceased to
  // apply since the last evaluation.
  m_relevance.relevantAnswer = false;
  m_manager->ResampleActionAnalysis(true);
  EXPECT_TRUE(m_qider.questions.empty());
  EXPECT_FALSE(AdviceList::TheAdviceList().Entry(index).Flag(kMessageUserNotify));
  // The date is left alone, because dropping the notice is not an analysis.
  EXPECT_EQ(Analysed(index), Secs(50));
}

struct Orphan {
  char const* name;
  char const* file;
  bool stays;
};
void PrintTo(Orphan const& orphan, std::ostream* out) { *out << orphan.name; }

class StartupRemoval : public ActionAnalyses, public ::testing::WithParamInterface<Orphan> {};

// The action site knows id 42 and the content site id 43, so a file name can be right in form and
// still belong to the wrong site.
TEST_P(StartupRemoval, KeepsOnlyResultsOfKnownActions) {
  Message(m_actionFile, 42, kMessageLeaf | kMessageComplete);
  Message(m_contentFile, 43, kMessageLeaf | kMessageComplete);
  WriteLocal(GetParam().file, "answers\r\n");
  ReportManager::RemoveOldAnalyses(m_actionSite);
  EXPECT_EQ(LocalExists(GetParam().file), GetParam().stays);
}

// A name must be two underscores and decimal digits, read with bit 31 cleared. 2147483690 leads to
// 42 and stays; 2147483691 leads to 43, which only the content site has, and goes. Half-written
// .qtw files go even for a known action, while files with other extensions are not touched.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRemoval,
    ::testing::Values(Orphan{"state_of_action", "__2147483690.qid", true},
                      Orphan{"changed_state_of_action", "__2147483690.qtp", true},
                      Orphan{"action_itself", "__42.qid", true},
                      Orphan{"unknown_action", "__2147483691.qid", false},
                      Orphan{"content_site_message", "__43.qid", false},
                      Orphan{"no_digits", "__.qid", false},
                      Orphan{"letters", "__42x.qid", false},
                      Orphan{"half_written", "__2147483690.qtw", false},
                      Orphan{"bare_working_name", "__.qtw", false},
                      Orphan{"other_extension", "__x.usd", true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ActionAnalyses, ResultNamesAreReadAsDecimalsWithinSixtyFourBits) {
  // The largest id: its action is the id with bit 31 cleared.
  Message(m_actionFile, UINT64_MAX & ~kBit31, kMessageLeaf | kMessageComplete);
  WriteLocal("__18446744073709551615.qid", "answers\r\n");
  // One more than 64 bits can hold. It must be rejected and not wrap round to a small id.
  WriteLocal("__18446744073709551616.qid", "answers\r\n");
  ReportManager::RemoveOldAnalyses(m_actionSite);
  EXPECT_TRUE(LocalExists("__18446744073709551615.qid"));
  EXPECT_FALSE(LocalExists("__18446744073709551616.qid"));
}

TEST_F(ActionAnalyses, AnIndexPastTheListIsNoMessage) {
  Message(m_actionFile, 42, kTargetedAction);
  std::uint32_t last = 0;
  // The list has one entry, so index 1 is the first past its end, and UINT32_MAX is the value that
  // stands for no entry elsewhere in these tests.
  m_manager->ResampleOneActionAnalysis(true, 1, false, last);
  m_manager->ResampleOneActionAnalysis(true, UINT32_MAX, false, last);
  EXPECT_TRUE(m_relevance.asked.empty());
  EXPECT_TRUE(m_qider.questions.empty());
}

TEST_F(ActionAnalyses, ResultsStayWhileTheActionIsCompleteAndGoOnceItIsNot) {
  std::uint32_t const index = Message(m_actionFile, 42, kMessageLeaf | kMessageComplete);
  WriteLocal("__2147483690.qid", "answers\r\n");
  ReportManager::RemoveOldAnalyses(m_actionSite);
  EXPECT_TRUE(LocalExists("__2147483690.qid"));
  // Patching with the leaf flag alone takes the complete flag away, so the action no longer
  // protects its results.
  AdviceList::TheAdviceList().Entry(index).PatchFlags(kMessageLeaf);
  ReportManager::RemoveOldAnalyses(m_actionSite);
  EXPECT_FALSE(LocalExists("__2147483690.qid"));
}

TEST_F(ActionAnalyses, NothingIsRemovedWhileAMessageFileIsMissingOrWithoutAnActionSite) {
  // No message has the id 99, so the file goes as soon as a removal really runs; the last step
  // shows that, and the earlier ones that nothing ran.
  WriteLocal("__99.qid", "answers\r\n");
  ReportManager::RemoveOldAnalyses(nullptr);
  EXPECT_TRUE(LocalExists("__99.qid"));
  // The missing file belongs to the content site, yet it holds back the removal for the action
  // site as well.
  m_contentFile->SetFileMissing(true);
  ReportManager::RemoveOldAnalyses(m_actionSite);
  EXPECT_TRUE(LocalExists("__99.qid"));
  m_contentFile->SetFileMissing(false);
  ReportManager::RemoveOldAnalyses(m_actionSite);
  EXPECT_FALSE(LocalExists("__99.qid"));
}

// Lists the positions that hold the wanted action, the index the search is given, and the position
// it should report, or nothing.
struct Search {
  char const* name;
  std::uint32_t index;
  std::vector<std::uint32_t> actionAt;
  std::optional<std::uint32_t> found;
};
void PrintTo(Search const& search, std::ostream* out) { *out << search.name; }

class ActionSearch : public ActionAnalyses, public ::testing::WithParamInterface<Search> {};

TEST_P(ActionSearch, FromFiveBeforeTheIndexThenFromTheStart) {
  Search const& search = GetParam();
  for (std::uint32_t i = 0; i < 14; ++i) {
    bool const action = std::find(search.actionAt.begin(), search.actionAt.end(), i) != search.actionAt.end();
    // The filler ids, 1000 to 1013, cannot be mistaken for 42.
    Message(m_actionFile, action ? 42 : 1000 + i, kMessageLeaf | kMessageComplete);
  }
  // The same id in another site never counts.
  Message(File(m_operatorSite, "operator.vkf"), 42, kMessageLeaf | kMessageComplete);
  // Starts at a value that is no index, so a search that claims success without setting it shows
  // up.
  std::uint32_t found = UINT32_MAX;
  bool const ok = ReportManager::ActionIndexFromAnalysis(kBit31 | 42, search.index, found);
  EXPECT_EQ(ok, search.found.has_value());
  if (search.found) EXPECT_EQ(found, *search.found);
}

// From index 10 the search runs from 5 to the end and then from 0. With the action at 5 and 2 it
// finds 5, with 12 and 1 it finds 12, and with 4 alone it finds it after the wrap. Index 3 has no
// five entries before it, so the search begins at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionSearch,
    ::testing::Values(Search{"index_3_from_start", 3, {0}, 0}, Search{"index_3_to_end", 3, {13}, 13},
                      Search{"index_10_from_five", 10, {5, 2}, 5}, Search{"index_10_wraps_to_start", 10, {4}, 4},
                      Search{"index_10_first_of_wrap", 10, {0, 3}, 0}, Search{"index_10_after", 10, {12, 1}, 12},
                      Search{"none", 10, {}, std::nullopt}),
    [](auto const& info) { return std::string(info.param.name); });

// A whole report cycle with the real property manager: the action's changed state result and
// the properties' results go into the report; a failed post leaves the reported files as they
// were, a successful one replaces them.
class ReportCycle : public ActionAnalyses {
 protected:
  void SetUp() override {
    ActionAnalyses::SetUp();
    ClientTranscode::Reset();
    ClientTranscode::Configure(m_transcode);
    m_sitePort.site = m_actionSite;
    // Installed for the whole process, so TearDown has to take the pointer out before m_sitePort
    // is destroyed.
    PropertyListActionSite::Install(&m_sitePort);
    std::string const folder = *m_actionsPort.folder;
    Write(folder + "/" + cEpochFilename, "epoch-1\r\n");
    m_settings.sequencePath = folder + "/ReportSequenceData";
    PropertyManagerServices propertyServices;
    propertyServices.control = &m_control;
    propertyServices.ui = &m_ui;
    propertyServices.actions = &m_actionsPort;
    propertyServices.log = &m_log;
    m_properties = std::make_unique<PropertyManager>(propertyServices, m_clock.now);
    ReportServices services;
    services.control = &m_control;
    services.registration = &m_registration;
    services.actions = &m_actionsPort;
    services.ui = &m_ui;
    services.kintra = &m_kintra;
    services.properties = m_properties.get();
    services.evaluation = &m_evaluation;
    services.content = &m_content;
    services.credentials = &m_credentials;
    services.poster = &m_poster;
    services.settings = &m_settings;
    services.log = &m_log;
    services.clock = &m_clock;
    services.analysis = &m_analysis;
    services.qider = &m_qider;
    // Replaces the manager the base SetUp made. The property manager is built before it, since the
    // services hold a plain pointer to it.
    m_manager = std::make_unique<ReportManager>(services);
  }
  void TearDown() override {
    // Destroyed before the property manager it points to. The base class resets the manager once
    // more, which has no effect on an empty pointer.
    m_manager.reset();
    m_properties.reset();
    PropertyListActionSite::Install(nullptr);
    ClientTranscode::Reset();
    ActionAnalyses::TearDown();
  }
  static void Write(std::string const& path, std::string const& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file with the property answers of the last successful report, against which new answers
  // are compared.
  std::string FinalResults() {
    return std::string(AsStringView(m_properties->ActionList().GetFinalResultsFileLocation().Path()));
  }

  class SitePort : public PropertyListActionSite {
   public:
    Site* GetActionSite() override { return site; }
    Site* site = nullptr;
  };
  zln_test::ReportTranscodeEnvironment m_transcode;
  SitePort m_sitePort;
  zln_test::FakeRegistration m_registration;
  // Hides the member of the same name in the base class; the services set up in this class use
  // this one.
  zln_test::FakeKintra m_kintra;
  zln_test::FakeEvaluation m_evaluation;
  // The site is looked up at the time of the call, because this member is built before SetUp has
  // run.
  zln_test::FakeContent m_content{[this]() -> Site& { return *m_actionSite; }};
  zln_test::FakeCredentials m_credentials;
  zln_test::FakePoster m_poster;
  zln_test::FakeSettings m_settings;
  std::unique_ptr<PropertyManager> m_properties;
};

// A signed message, boundary S, around a digest, boundary P, with a single property whose
// expression 1 + 1 gives the answer 2.
std::string const kQuestion =
    "Content-Type: multipart/signed; boundary=S\nX-Corvane-Id: 500\n\n--S\n"
    "Content-Type: application/x-Zelnor-Analysis-Template\n\n"
    "Content-Type: multipart/digest; boundary=P\n\n--P\n"
    "Content-Type: application/x-Zelnor-ItClient-Property\nX-Property-Id: 1\n"
    "X-Relevance-Evaluation-Period: 01:00:00\n\n1 + 1\n--P--\n"
    "--S\nContent-Type: text/plain\n\nsig\n--S--\n";

TEST_F(ReportCycle, AFailedPostLeavesTheResultsAndASuccessfulOneReplacesThem) {
  std::uint32_t const action = Message(m_actionFile, 42, kTargetedAction);
  SetState(action, [](ActionState& state) { state.StateFlags = ActionState::kStarted; });
  MessageFile* const questions = File(m_actionSite, "question_1.vkf", kQuestion);
  // Restored directly instead of through Message, as this entry needs no dates or action state; it
  // covers the whole question text under the id 500.
  AdviceList::TheAdviceList().RestoreAdvice(*questions, AdviceList::TheAdviceList().EntryCount(), 0,
                                            std::uint32_t(kQuestion.size()), 0, kMessageLeaf | kMessageComplete,
                                            InspectionFingerprint::Empty(), 500, false, false);
  // An older answer that differs from the 2 now evaluated, so the property has a change to report.
  Write(FinalResults(), "500: 1\r\n");
  m_qider.answer = {"Running"};
  m_poster.outcome = {false, false, "Connection refused", ""};
  EXPECT_FALSE(m_manager->SendChangesOnce(m_clock.now, true));
  ASSERT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_NE(m_poster.bodies[0].find("Running\r\n"), std::string::npos);
  EXPECT_NE(m_poster.bodies[0].find("500: 2\r\n"), std::string::npos);
  // Nothing may be replaced before the server has the report: the old answer stays, and the
  // action's result keeps its .qtp name and so remains due.
  EXPECT_EQ(Read(FinalResults()), "500: 1\r\n");
  EXPECT_TRUE(LocalExists("__2147483690.qtp"));
  EXPECT_FALSE(LocalExists("__2147483690.qid"));

  // The next attempt compares against the same final results and carries the same changes.
  m_clock.Advance(60);
  m_poster.outcome = {true, false, "Success", "1"};
  EXPECT_TRUE(m_manager->SendChangesOnce(m_clock.now, true));
  ASSERT_EQ(m_poster.bodies.size(), 2u);
  EXPECT_NE(m_poster.bodies[1].find("Running\r\n"), std::string::npos);
  EXPECT_NE(m_poster.bodies[1].find("500: 2\r\n"), std::string::npos);
  // The server takes activations: the type line comes first.
  EXPECT_EQ(Read(FinalResults()), "500i: integer\r\n500: 2\r\n");
  // The reported result takes the .qid name, and later resamples compare their answers with it.
  EXPECT_EQ(ReadLocal("__2147483690.qid"), "Running\r\n");
  EXPECT_FALSE(LocalExists("__2147483690.qtp"));
  // A report time that still equals a default Instant would mean that the property was left out
  // when the successful report was recorded.
  for (AnalysisProperty const& property : m_properties->ActionList().GetProperties())
    EXPECT_NE(property.lastReportTime, Instant()) << property.answerId;
}

}  // namespace

}  // namespace report_action_analyses_test
