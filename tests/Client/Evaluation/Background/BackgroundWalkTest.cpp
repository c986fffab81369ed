#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Files/FileName.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Inspectors/Portable/Contexts/InspectorRegistrationContext.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "tests/Client/Evaluation/Background/WalkerFixture.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace background_walk_test {

using zln_test::DigestFile;
using zln_test::TextMessage;

// A context holding this computer's registration: its computer id is 42.
class ThisComputer : public InspectorContext, public InspectorRegistrationContext {
 public:
  bool GetRegistrationData(InspectorRegistrationData* data) const override {
    if (data == nullptr) return false;
    *data = InspectorRegistrationData();
    data->computerId = 42;
    return true;
  }
};

// Content meant for the computer with id 12345 only.
char const* const kForAnotherComputer = "X-Relevant-When: computer id = 12345";

class BackgroundWalk : public zln_test::WalkerFolder {
 protected:
  // Two files in each site: one relevant and one not relevant message each.
  void TwoSitesOfTwoFiles() {
    for (Site* site : {m_actionSite, m_contentSite}) {
      site->SetEvaluate(true);
      for (int i = 0; i < 2; ++i) {
        std::string const id = std::to_string(m_nextId);
        m_nextId += 2;
        m_files.push_back(SiteFileIn(site, "f" + std::to_string(i),
                                     DigestFile({TextMessage(id, {"X-Relevant-When: true"}),
                                                 TextMessage(std::to_string(m_nextId - 1), {"X-Relevant-When: 1 = 2"})})));
      }
    }
  }
  std::uint32_t RelevantCount() const {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i)
      if (m_list->Entry(i).Flag(kMessageLeaf) && m_list->Entry(i).Flag(kMessageRelevant)) ++count;
    return count;
  }

  // Evaluation under a context that knows this computer's registration (or, given false, a
  // context without any): the pool's receiver takes the context when it is made.
  void EvaluateAsComputer(bool registered) {
    RegisterClientSelfInspectors();
    AdviceList::SetPoolIdle(nullptr);
    m_pool.reset();
    AdviceListReceiver::context = registered ? static_cast<InspectorContext*>(&m_computer) : &m_unregistered;
    m_pool = std::make_unique<AdvicePool>(*m_list, &zln_test::WalkerClock);
    AdviceList::SetPoolIdle(m_pool.get());
  }
  void TearDown() override {
    zln_test::WalkerFolder::TearDown();
    AdviceListReceiver::context = nullptr;
  }

  // A file of relevant messages with the ids first, first + 1 and so on.
  static std::string RelevantMessages(int count, int first = 500) {
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i)
      messages.push_back(TextMessage(std::to_string(first + i), {"X-Relevant-When: true"}));
    return DigestFile(messages);
  }
  // The client log's entries so far.
  std::string ClientLog() const {
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(m_root + "/Logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  std::vector<MessageFile*> m_files;
  int m_nextId = 100;
  ThisComputer m_computer;
  InspectorContext m_unregistered;
};

TEST_F(BackgroundWalk, TheFirstSliceOfAPassOnlyPositions) {
  TwoSitesOfTwoFiles();
  EXPECT_TRUE(m_pool->BackGroundAdviceEvaluationAtFirstSite());
  Slice();
  EXPECT_FALSE(m_pool->BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_EQ(m_pool->CurrentIdleSite(), Site::m_list);
  EXPECT_EQ(m_list->EntryCount(), 0u);
}

TEST_F(BackgroundWalk, APassMergesAndEvaluatesEveryFileOfEverySite) {
  TwoSitesOfTwoFiles();
  int const slices = Cycle();
  EXPECT_EQ(slices, 2);
  EXPECT_EQ(m_list->EntryCount(), 12u);
  EXPECT_EQ(RelevantCount(), 4u);
  for (MessageFile* file : m_files) {
    EXPECT_FALSE(file->Missing());
    // Evaluated: its periods were set.
    EXPECT_GT(file->LastEvaluation(), TimeInterval());
  }
  std::string const log = DebugLog();
  EXPECT_EQ(Count(log, "Evaluation complete for site:"), 2u) << log;
}

TEST_F(BackgroundWalk, ASiteNotMarkedIsPassedOver) {
  TwoSitesOfTwoFiles();
  m_contentSite->SetEvaluate(false);
  m_actionSite->SetEvaluate(false);
  // Positioning finds no site; the next slice ends the pass.
  Slice();
  Slice();
  EXPECT_TRUE(m_pool->BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_EQ(m_list->EntryCount(), 0u);
}

TEST_F(BackgroundWalk, ShortSlicesResumeWhereTheyStopped) {
  TwoSitesOfTwoFiles();
  int slices = 0;
  do {
    ++slices;
    Slice(TimeInterval(0));
  } while (!m_pool->BackGroundAdviceEvaluationAtFirstSite() && slices < 100);
  EXPECT_GT(slices, 4);
  EXPECT_EQ(m_list->EntryCount(), 12u);
  EXPECT_EQ(RelevantCount(), 4u);
}

TEST_F(BackgroundWalk, StopsAreCountedAndTheFirstRecordsTheResumePoint) {
  TwoSitesOfTwoFiles();
  Cycle();
  NewCycle();
  Slice();
  // Stand inside the second file of the first site (new files go first).
  ASSERT_TRUE(SliceUntilAt(m_files[0]));
  for (int i = 0; i < 3; ++i) m_pool->StopIdle();
  ResumePoint const& point = m_pool->Resume().allSites;
  EXPECT_EQ(point.site, m_actionSite);
  EXPECT_EQ(point.file, m_files[0]);
  for (int i = 0; i < 2; ++i) {
    m_pool->StartIdle();
    EXPECT_TRUE(m_pool->BackGroundAdviceEvaluationStopped());
    Slice();
    EXPECT_EQ(m_pool->CurrentIdleSite(), nullptr);
  }
  m_pool->StartIdle();
  EXPECT_FALSE(m_pool->BackGroundAdviceEvaluationStopped());
  EXPECT_EQ(Count(DebugLog(), "Evaluation stopped, saving site and file: ActionSite, f0"), 1u) << DebugLog();
  // The next pass starts at the recorded file.
  Slice();
  EXPECT_EQ(m_pool->Evaluation().CurrentFile(), m_files[0]);
  EXPECT_EQ(point.site, nullptr);
  EXPECT_EQ(point.file, nullptr);
}

TEST_F(BackgroundWalk, AFileChangedSinceTheStopRestartsItsSite) {
  TwoSitesOfTwoFiles();
  for (bool const changed : {false, true}) {
    SCOPED_TRACE(changed);
    Cycle();
    NewCycle();
    Slice();
    ASSERT_TRUE(SliceUntilAt(m_files[0]));
    m_pool->StopIdle();
    m_pool->StartIdle();
    if (changed) {
      std::string const path = PathOf(m_files[0]->Location());
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
    }
    Slice();
    // Resumed at the file, or the site starts again at its first file (which, evaluated in this
    // cycle already, is passed over).
    EXPECT_EQ(Count(DebugLog(), "Evaluation resuming at file: f0"), 1u);
    EXPECT_EQ(Count(DebugLog(), "Saved file not found or changed"), changed ? 1u : 0u);
    if (!changed) {
      EXPECT_EQ(m_pool->Evaluation().CurrentFile(), m_files[0]);
    }
  }
}

// A file that grows while the walker reads it: the walker reads to the length it found, and the
// file is merged on its next turn, where taking its state at the end of the read would pass the
// change over.
TEST_F(BackgroundWalk, AFileThatChangedWhileItWasReadIsMergedOnItsNextTurn) {
  m_actionSite->SetEvaluate(true);
  std::string const bytes = RelevantMessages(100);
  // More than one chunk of the read buffer.
  ASSERT_GT(bytes.size(), 2 * 4096u);
  MessageFile* const file = SiteFileIn(m_actionSite, "f0", bytes);
  Cycle();
  ASSERT_EQ(RelevantCount(), 100u);

  NewCycle();
  Slice();
  Slice(TimeInterval(0));
  ASSERT_EQ(m_pool->Evaluation().CurrentFile(), file);
  ASSERT_FALSE(m_pool->MergeInProgress());
  // Bytes after the last part leave the messages as they are.
  std::ofstream(PathOf(file->Location()), std::ios::binary | std::ios::app) << "trailing text\r\n";
  for (int i = 0; i < 100 && !m_pool->BackGroundAdviceEvaluationAtFirstSite(); ++i) Slice();
  EXPECT_TRUE(file->FileChanged());

  Cycle();
  EXPECT_EQ(Count(ClientLog(), "noticed changes to f0"), 1u) << ClientLog();
  EXPECT_FALSE(file->FileChanged());
  EXPECT_EQ(RelevantCount(), 100u);
}

// The walker keeps a few files open from one turn to the next; one that grew since is read to
// its length now, not to the length its open found.
TEST_F(BackgroundWalk, AFileKeptOpenIsReadToItsLengthNow) {
  m_actionSite->SetEvaluate(true);
  MessageFile* const file = SiteFileIn(m_actionSite, "f0", RelevantMessages(2));
  Cycle();
  ASSERT_EQ(RelevantCount(), 2u);
  ASSERT_TRUE(file->IsOpen());

  WriteAt(file->Location(), RelevantMessages(3));
  std::string const path = PathOf(file->Location());
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
  Cycle();
  EXPECT_EQ(RelevantCount(), 3u);
}

// A state the next test's guards depend on, and how often it was read.
unsigned char g_walkState = 1;
int g_walkStateReadings = 0;
GlobalDependencyRegistrationBlock const* g_walkDependency = nullptr;

// The guards keep the dependency states they read for a slice: each of them, the targeting guard
// as much as the relevance, reads them afresh in the next one.
TEST_F(BackgroundWalk, EveryGuardReadsItsDependenciesAfreshInEachSlice) {
  GlobalDependencyDefinition const dependency("AAAWalkState", [](Fingerprinter& fingerprinter) {
    ++g_walkStateReadings;
    fingerprinter.AccumulateConstant(g_walkState);
  });
  g_walkDependency = &dependency.Block();
  GlobalProperty<integer> const property(
      "walk state", "walk states", [] { return integer(std::int64_t{g_walkState}); },
      [](Fingerprinter& fingerprinter) { Fingerprint_Global(fingerprinter, *g_walkDependency); });
  FixDependencyNumbers();
  m_actionSite->SetEvaluate(true);
  SiteFileIn(m_actionSite, "f0",
             DigestFile({TextMessage(
                 "700", {"X-Classify-Subsequent-Relevance: Targeting", "X-Relevant-When: walk state = 1"})}));
  g_walkStateReadings = 0;
  Cycle();
  int const first = g_walkStateReadings;
  EXPECT_GT(first, 0);
  Cycle();
  EXPECT_GT(g_walkStateReadings, first);
}

TEST_F(BackgroundWalk, AnUnprocessedFileThatKeepsFailingIsTakenAtMostFourTimes) {
  TwoSitesOfTwoFiles();
  Cycle();
  m_files[0]->SetUnprocessed(true);
  std::filesystem::remove(PathOf(m_files[0]->Location()));
  std::vector<std::uint32_t> passes;
  for (int i = 0; i < 8 && m_files[0]->Unprocessed(); ++i) {
    Cycle();
    passes.push_back(m_files[0]->UnprocessedPasses());
  }
  // The fourth time it is taken its mark goes (and the count with it).
  EXPECT_EQ(passes, (std::vector<std::uint32_t>{1, 2, 3, 0}));
  EXPECT_FALSE(m_files[0]->Unprocessed());
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 0u);
}

TEST_F(BackgroundWalk, AFileForAnotherComputerIsDeletedFromAnActionSiteAndSideLinedElsewhere) {
  EvaluateAsComputer(true);
  for (Site* site : {m_actionSite, m_contentSite}) {
    site->SetEvaluate(true);
    m_files.push_back(SiteFileIn(site, "other", DigestFile({TextMessage("7", {kForAnotherComputer})})));
  }
  std::string const actionPath = PathOf(m_files[0]->Location());
  Cycle();
  Cycle();
  EXPECT_FALSE(std::filesystem::exists(actionPath));
  EXPECT_EQ(m_actionSite->FirstMessageFile(), nullptr);
  EXPECT_TRUE(m_actionSite->OmittedFiles().IsOmittedFile(FileName(UTF8Ref("other"))));
  ASSERT_TRUE(m_files[1]->SideLined());
  EXPECT_TRUE(std::filesystem::exists(PathOf(m_files[1]->Location())));
  // The computer id alone depends on what the message's relevance does.
  std::uint32_t const bits = m_pool->Evaluation().GetComputerIDFPBits();
  EXPECT_NE(bits, 0u);
  EXPECT_EQ(m_files[1]->GetSideLinedState().GetInspectionFingerprint(0).dependencyMask, bits);
}

TEST_F(BackgroundWalk, AFileForThisComputerIsKept) {
  EvaluateAsComputer(true);
  m_actionSite->SetEvaluate(true);
  MessageFile* const file =
      SiteFileIn(m_actionSite, "mine", DigestFile({TextMessage("7", {"X-Relevant-When: computer id = 42"})}));
  Cycle();
  Cycle();
  EXPECT_TRUE(std::filesystem::exists(PathOf(file->Location())));
  EXPECT_EQ(m_actionSite->FirstMessageFile(), file);
  EXPECT_FALSE(m_actionSite->OmittedFiles().IsOmittedFile(FileName(UTF8Ref("mine"))));
  EXPECT_EQ(RelevantCount(), 1u);
}

// The agent makes its pool before its context exists: the guards take the context published
// since, so relevance that asks the agent's state is answered.
TEST_F(BackgroundWalk, GuardsFollowAContextPublishedAfterThePoolWasMade) {
  RegisterClientSelfInspectors();
  AdviceList::SetPoolIdle(nullptr);
  m_pool.reset();
  AdviceListReceiver::context = nullptr;
  m_pool = std::make_unique<AdvicePool>(*m_list, &zln_test::WalkerClock);
  AdviceList::SetPoolIdle(m_pool.get());
  AdviceListReceiver::context = &m_computer;
  m_actionSite->SetEvaluate(true);
  SiteFileIn(m_actionSite, "mine", DigestFile({TextMessage("7", {"X-Relevant-When: computer id = 42"})}));
  Cycle();
  Cycle();
  EXPECT_EQ(RelevantCount(), 1u);
}

// Without registration data the computer id has no value: its bits stay unknown and tried
// again, and a file resting on it is neither deleted nor side-lined.
TEST_F(BackgroundWalk, WithoutRegistrationTheComputerIdBitsAreUnknown) {
  EvaluateAsComputer(false);
  m_actionSite->SetEvaluate(true);
  MessageFile* const file = SiteFileIn(m_actionSite, "other", DigestFile({TextMessage("7", {kForAnotherComputer})}));
  Cycle();
  Cycle();
  EXPECT_EQ(m_pool->Evaluation().GetComputerIDFPBits(), 0u);
  EXPECT_TRUE(std::filesystem::exists(PathOf(file->Location())));
  EXPECT_EQ(m_actionSite->FirstMessageFile(), file);
  EXPECT_FALSE(file->SideLined());
}

}  // namespace background_walk_test

namespace background_walk_test {

TEST_F(BackgroundWalk, AFileForAnotherComputerOutsideTheSiteFolderIsNotDeleted) {
  EvaluateAsComputer(true);
  m_actionSite->SetEvaluate(true);
  // The site's list names a file that lies outside its folder.
  MessageFile* const outside = SiteFile(m_actionSite, "elsewhere", DigestFile({TextMessage("7", {kForAnotherComputer})}));
  std::string const path = PathOf(outside->Location());
  Cycle();
  Cycle();
  EXPECT_EQ(m_actionSite->FirstMessageFile(), nullptr);
  EXPECT_TRUE(m_actionSite->OmittedFiles().IsOmittedFile(FileName(UTF8Ref("elsewhere"))));
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(BackgroundWalk, WithoutAComputerIdNoFileIsDeleted) {
  m_actionSite->SetEvaluate(true);
  MessageFile* const file = SiteFileIn(m_actionSite, "kept", DigestFile({TextMessage("7", {"X-Relevant-When: 1 = 2"})}));
  Cycle();
  Cycle();
  // The fingerprint names no dependency, as an unknown computer id would not either.
  EXPECT_TRUE(std::filesystem::exists(PathOf(file->Location())));
  EXPECT_EQ(m_actionSite->FirstMessageFile(), file);
  EXPECT_TRUE(file->SideLined());
}

}  // namespace background_walk_test

namespace background_walk_test {

TEST_F(BackgroundWalk, OnlyAFileInsideTheFolderCountsAsInside) {
  std::string const site = PathOf(m_actionSite->SiteFolder());
  std::filesystem::create_directories(m_root + "/outside");
  std::filesystem::create_symlink(m_root + "/outside", site + "/link");
  std::filesystem::create_symlink(site + "/loop", site + "/loop");
  struct Case {
    std::string path;
    bool inside;
  } const cases[] = {
      {site + "/file", true},
      {site + "/sub/file", true},
      {site + "/../file", false},
      {site + "/link/file", false},
      {site + "/loop/file", false},
      {site, false},
      {m_root + "/outside/file", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BackgroundAdviceEvaluation::InsideFolder(FileLocation(UTF8Ref(c.path)), m_actionSite->SiteFolder()),
              c.inside);
  }
}

}  // namespace background_walk_test

namespace background_walk_test {

// How a merge ends before the file was read to its end.
enum class MergeEnd { kStopped, kUnreadable };

void PrintTo(MergeEnd end, std::ostream* out) { *out << (end == MergeEnd::kStopped ? "stopped" : "unreadable"); }

// The walker over the agent's notation files, whose records a merge holds aside and puts back.
class BackgroundMergeRecords : public BackgroundWalk, public ::testing::WithParamInterface<MergeEnd> {
 protected:
  void SetUp() override {
    BackgroundWalk::SetUp();
    m_statements = std::make_unique<zln_test::SiteStoreStatements>(m_root + "/SiteData.db");
    m_notationFiles = std::make_unique<NotationFiles>(*m_statements, m_workingFiles);
    MessageStorePorts::SetNotationStorage(m_notationFiles.get());
  }
  void TearDown() override {
    // The files and their notation files go first.
    BackgroundWalk::TearDown();
    m_notationFiles.reset();
    m_statements.reset();
  }
  static std::string Bytes(FileLocation const& location) {
    std::ifstream in(PathOf(location), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The indices of the records that differ, and of those only one of them has.
  static std::vector<std::size_t> ChangedRecords(std::string const& now, std::string const& before) {
    std::vector<std::size_t> changed;
    for (std::size_t at = 0; at < std::max(now.size(), before.size()); at += kNotationBufferSize)
      if (at >= now.size() || at >= before.size() ||
          now.compare(at, kNotationBufferSize, before, at, kNotationBufferSize) != 0)
        changed.push_back(at / kNotationBufferSize);
    return changed;
  }
  std::uint32_t EntriesOf(MessageFile const* file) const {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i)
      if (m_list->Entry(i).File() == file) ++count;
    return count;
  }

  zln_test::OpenPerUseFiles m_workingFiles;
  std::unique_ptr<zln_test::SiteStoreStatements> m_statements;
  std::unique_ptr<NotationFiles> m_notationFiles;
};

// A merge gives each new message a notation and marks its kind there; stopped or failed before
// the end, it puts the held records back and drops the file's entries. The notations of the new
// messages, at the indices the old messages had, must not reach the records put back.
TEST_P(BackgroundMergeRecords, AMergeEndedPartwayLeavesTheStoredRecordsAsTheyWere) {
  m_actionSite->SetEvaluate(true);
  MessageFile* const file = SiteFileIn(m_actionSite, "f0", RelevantMessages(100));
  Cycle();
  ASSERT_EQ(RelevantCount(), 100u);
  // The records as the site's save finds them.
  m_list->FlushDirty(*m_actionSite);
  NotationCache::TheNotationCache().ReleaseAll();
  std::string const records = Bytes(file->GetNotationFileLocation());
  ASSERT_EQ(records.size(), 101u * kNotationBufferSize);

  // Other messages, so that every one read gets a fresh notation.
  WriteAt(file->Location(), RelevantMessages(100, 900));
  std::string const path = PathOf(file->Location());
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
  NewCycle();
  for (int i = 0; i < 20 && !(m_pool->MergeInProgress() && EntriesOf(file) > 10); ++i) Slice(TimeInterval(0));
  ASSERT_TRUE(m_pool->MergeInProgress());
  ASSERT_GT(EntriesOf(file), 10u);
  ASSERT_LT(EntriesOf(file), 101u);

  if (GetParam() == MergeEnd::kStopped) {
    m_pool->StopIdle();
    m_pool->StartIdle();
  } else {
    std::filesystem::resize_file(path, 0);
    Slice(TimeInterval(0));
  }

  EXPECT_FALSE(m_pool->MergeInProgress());
  EXPECT_EQ(EntriesOf(file), 0u);
  EXPECT_TRUE(file->Missing());
  EXPECT_FALSE(std::filesystem::exists(PathOf(file->GetTempNotationFileLocation())));
  EXPECT_EQ(ChangedRecords(Bytes(file->GetNotationFileLocation()), records), std::vector<std::size_t>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, BackgroundMergeRecords, ::testing::Values(MergeEnd::kStopped, MergeEnd::kUnreadable));

}  // namespace background_walk_test
