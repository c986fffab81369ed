#include "Client/Evaluation/ContentStore/MessageFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageFileFactory.h"
#include "Client/Evaluation/ContentStore/MessageFileLoop.h"
#include "Client/Evaluation/ContentStore/MessageFileReadingPath.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace message_file_test {

namespace {

std::string NameOf(SiteMessageFile const& file) {
  return std::string(AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(file.Location()).Name()));
}

std::vector<std::string> Names(MessageFileSite* site) {
  std::vector<std::string> names;
  for (MessageFileLoop loop(site); loop.Unfinished(); ++loop) names.push_back(NameOf(*loop.Current()));
  return names;
}

class Files : public zln_test::ContentStoreFolder {
 protected:
  void TearDown() override {
    Site::SetMessageFileFactory(nullptr);
    ContentStoreFolder::TearDown();
  }
};

TEST_F(Files, GroupFilesLeadAndEachRunHoldsItsNewestFirst) {
  for (char const* name : {"a", "Group1", "b", "group1", "GroupB"}) NewFile(name);
  EXPECT_EQ(Names(m_site.get()), (std::vector<std::string>{"GroupB", "Group1", "group1", "b", "a"}));
  MessageFileLoop empty;
  EXPECT_FALSE(empty.Unfinished());
}

TEST_F(Files, ANewFileIsMissingAndAKnownOneIsNot) {
  MessageFile* const added = NewFile("new");
  EXPECT_TRUE(added->Missing());
  EXPECT_TRUE(added->UnparsedFile());
  Write("known", "x");
  auto* const known = new MessageFile(*m_site, At("known"), 1, Instant(1'000'000));
  EXPECT_FALSE(known->Missing());
  EXPECT_FALSE(known->UnparsedFile());
  EXPECT_EQ(&known->Site(), m_site.get());
}

TEST_F(Files, AFileWhoseNotationFileIsRegisteredIsNotAddedAgain) {
  FileLocation const notations = StoragePath::GetNotationFileLocation(m_site->NotationFolder(), FileName(UTF8Ref("taken")));
  m_storages.registered.insert(zln_test::MemoryNotationStorages::Path(notations));
  EXPECT_EQ(MessageFile::AddMessageFile(*m_site, At("taken")), nullptr);
  MessageFile* const file = MessageFile::AddMessageFile(*m_site, At("free"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Missing());
  EXPECT_EQ(zln_test::MemoryNotationStorages::Path(file->GetNotationFileLocation()),
            zln_test::MemoryNotationStorages::Path(
                StoragePath::GetNotationFileLocation(m_site->NotationFolder(), FileName(UTF8Ref("free")))));
  EXPECT_EQ(zln_test::MemoryNotationStorages::Path(file->GetTempNotationFileLocation()),
            zln_test::MemoryNotationStorages::Path(
                StoragePath::GetTempNotationFileLocation(m_site->NotationFolder(), FileName(UTF8Ref("free")))));
}

TEST_F(Files, TheSiteRecordMakesItsFilesThroughTheMessageStore) {
  MessageFileFactory factory;
  Site::SetMessageFileFactory(&factory);
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/s")), "s", "");
  ASSERT_NE(site, nullptr);
  auto* const file = dynamic_cast<MessageFile*>(site->AddMessageFile(site->SiteFolder().Child(FileName(UTF8Ref("a")))));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(&file->Site(), static_cast<MessageFileSite*>(site));
  EXPECT_EQ(site->FileMissingCount(), 1u);
  file->SetUnprocessed(true);
  EXPECT_EQ(site->UnprocessedFileCount(), 1u);
  EXPECT_EQ(site->Entry()->unprocessedFileCount, 1u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 1u);
  file->SetSideLined(true);
  EXPECT_EQ(site->FileMissingCount(), 0u);
  file->SetFileNumber(6);
  site->DeleteMessageFile(file);
  EXPECT_EQ(site->UnprocessedFileCount(), 0u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 0u);
  EXPECT_EQ(site->DeletedFileNumbers(), std::vector<std::uint32_t>{6});
}

// The advice list keeps its last answer; files of two site records and of another kind of
// site, asked in turn, each get their own.
TEST_F(Files, TheSiteOfAFileIsItsSiteRecordOrNone) {
  MessageFileFactory factory;
  Site::SetMessageFileFactory(&factory);
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/s")), "s", "");
  Site* const other = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/t")), "t", "");
  ASSERT_NE(site, nullptr);
  ASSERT_NE(other, nullptr);
  auto* const onRecord = dynamic_cast<MessageFile*>(site->AddMessageFile(site->SiteFolder().Child(FileName(UTF8Ref("a")))));
  auto* const onOther = dynamic_cast<MessageFile*>(other->AddMessageFile(other->SiteFolder().Child(FileName(UTF8Ref("c")))));
  ASSERT_NE(onRecord, nullptr);
  ASSERT_NE(onOther, nullptr);
  MessageFile* const elsewhere = NewFile("b");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(AdviceList::SiteOf(*onRecord), site) << round;
    EXPECT_EQ(AdviceList::SiteOf(*onRecord), site) << round;
    EXPECT_EQ(AdviceList::SiteOf(*onOther), other) << round;
    EXPECT_EQ(AdviceList::SiteOf(*elsewhere), nullptr) << round;
    EXPECT_EQ(AdviceList::SiteOf(*elsewhere), nullptr) << round;
  }
  delete elsewhere;
  site->DeleteMessageFile(onRecord);
  other->DeleteMessageFile(onOther);
}

TEST_F(Files, UnprocessedMovesTheSiteCountOnlyOnAChange) {
  MessageFile* const file = NewFile("f");
  file->SetUnprocessed(false);
  EXPECT_EQ(m_site->steps, 0);
  file->SetUnprocessed(true);
  EXPECT_EQ(m_site->unprocessed, 1u);
  file->SetUnprocessedPasses(2);
  file->SetUnprocessed(true);
  EXPECT_EQ(file->UnprocessedPasses(), 2u);
  EXPECT_EQ(m_site->steps, 1);
  file->SetUnprocessed(false);
  EXPECT_EQ(m_site->unprocessed, 0u);
  EXPECT_EQ(file->UnprocessedPasses(), 0u);
  file->SetUnprocessed(true);
  delete file;
  EXPECT_EQ(m_site->unprocessed, 0u);
  EXPECT_EQ(m_site->FirstMessageFile(), nullptr);
}

TEST_F(Files, SideLiningDiscardsNotationsAndTakingBackForgetsTheFingerprints) {
  MessageFile* const file = NewFile("f");
  file->SetSideLined(true);
  EXPECT_EQ(m_site->fileChanges, 1);
  file->SetSideLined(true);
  EXPECT_EQ(m_site->fileChanges, 1);
  file->SetSideLined(false);
  file->GetNotationFile();
  file->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
  file->SetSideLined(true);
  EXPECT_EQ(m_storages.Of(*file).discards, 1);
  EXPECT_EQ(file->GetSideLinedState().Count(), 1u);
  file->SetSideLined(false);
  EXPECT_EQ(file->GetSideLinedState().Count(), 0u);
  EXPECT_EQ(m_site->fileChanges, 4);
}

TEST_F(Files, ChangeDetectionComparesLengthAndTime) {
  MessageFile* const file = NewFile("f", "12345");
  EXPECT_TRUE(file->FileChanged());
  file->FileInSync();
  EXPECT_EQ(file->Length(), 5u);
  EXPECT_FALSE(file->FileChanged());
  Write("f", "123456");
  EXPECT_TRUE(file->FileChanged());
  file->FileInSync();
  Write("f", "abcdef");
  struct timeval const times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimes(Data("f").c_str(), times), 0);
  EXPECT_TRUE(file->FileChanged());
}

TEST_F(Files, AFileThatIsGoneIsAMessageFileError) {
  MessageFile* const file = NewFile("f");
  std::filesystem::remove(Data("f"));
  try {
    file->FileChanged();
    FAIL() << "no error";
  } catch (MessageFileError const& error) {
    EXPECT_EQ(error.File(), file);
  }
  EXPECT_EQ(m_log.entries, std::vector<std::string>{"MFE: Can't find file in FileChanged"});
  EXPECT_THROW(file->FileInSync(), MessageFileError);
  ASSERT_EQ(m_log.entries.size(), 2u);
  EXPECT_EQ(m_log.entries[1].rfind("MFE: Turning ", 0), 0u);
  EXPECT_NE(m_log.entries[1].find(" into MessageFileError in FileInSync"), std::string::npos);
}

TEST_F(Files, TheSpreadFactorIsDrawnOnceFromTheTableInTurn) {
  MessageFile* const shortFile = NewFile("s");
  shortFile->SetEvaluationPeriod(TimeInterval(999'999), TimeInterval(5), TimeInterval(6));
  EXPECT_EQ(shortFile->SpreadFactor(), 0);
  EXPECT_EQ(shortFile->SpreadOffset(), TimeInterval());
  shortFile->SetEvaluationPeriod(TimeInterval(1'000'000'000), TimeInterval(5), TimeInterval(6));
  EXPECT_EQ(shortFile->SpreadFactor(), 0);
  EXPECT_EQ(shortFile->EvaluationPeriod0(), TimeInterval(1'000'000'000));
  EXPECT_EQ(shortFile->EvaluationPeriod1(), TimeInterval(5));
  EXPECT_EQ(shortFile->LastEvaluation(), TimeInterval(6));

  std::vector<std::int32_t> table;
  for (int i = 0; i < 4; ++i) {
    MessageFile* const file = NewFile("f" + std::to_string(i));
    file->SetEvaluationPeriod(TimeInterval(1'000'000), TimeInterval(), TimeInterval());
    table.push_back(file->SpreadFactor() / 10);
    EXPECT_LT(file->SpreadFactor() % 10, 5);
    EXPECT_EQ(file->SpreadOffset(), TimeInterval(file->SpreadFactor() * 1000));
    file->SetEvaluationPeriod(TimeInterval(2'000'000), TimeInterval(), TimeInterval());
    EXPECT_EQ(file->SpreadOffset(), TimeInterval(file->SpreadFactor() * 2000));
    file->ResetEvaluationPeriod();
    EXPECT_EQ(file->SpreadOffset(), TimeInterval());
    EXPECT_EQ(file->EvaluationPeriod0(), TimeInterval());
    EXPECT_EQ(file->LastEvaluation(), TimeInterval());
    EXPECT_GE(file->SpreadFactor(), 0);
  }
  EXPECT_EQ(table, (std::vector<std::int32_t>{0, 32, 16, 8}));
}

// A content header can ask for any period: the parser caps an enormous one at the largest
// interval, and a file's share of it must still come out exact, never beyond the period.
TEST_F(Files, TheSpreadOffsetIsExactForTheLongestPeriods) {
  constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max();
  MessageFile* const first = NewFile("first");
  MessageFile* const second = NewFile("second");
  for (MessageFile* file : {first, second})
    file->SetEvaluationPeriod(TimeInterval::FromSeconds(1), TimeInterval(), TimeInterval());
  // The second file takes the table's largest entry.
  ASSERT_GE(second->SpreadFactor(), 320);
  // The longest, the first the largest factor could not multiply, 999999 days, and a short one.
  for (std::int64_t const period :
       {kLongest, kLongest / 324 + 1, std::int64_t{86'400'000'000} * 999'999, std::int64_t{1'000'999}}) {
    for (MessageFile* file : {first, second}) {
      file->SetEvaluationPeriod(TimeInterval(period), TimeInterval(), TimeInterval());
      auto const share = static_cast<std::int64_t>(static_cast<__int128>(file->SpreadFactor()) * period / 1000);
      EXPECT_EQ(file->SpreadOffset(), TimeInterval(share)) << period << " x " << file->SpreadFactor();
      EXPECT_LE(file->SpreadOffset(), TimeInterval(period));
    }
  }
}

TEST_F(Files, EveryFileTakesTheNextEntryOfTheSpreadTableAndTheTableStartsAgain) {
  std::vector<std::int32_t> const expected = {0,  32, 16, 8,  24, 4,  20, 12, 28, 2,  26, 6,  10, 22, 18, 14, 30,
                                              1,  17, 31, 7,  21, 3,  27, 13, 19, 5,  29, 15, 9,  25, 11, 23, 0};
  std::vector<std::int32_t> drawn;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    MessageFile* const file = NewFile("f" + std::to_string(i));
    file->SetEvaluationPeriod(TimeInterval(1'000'000), TimeInterval(), TimeInterval());
    drawn.push_back(file->SpreadFactor() / 10);
  }
  EXPECT_EQ(drawn, expected);
}

TEST_F(Files, TheNotationFileIsMadeOnceAndDeletedWithTheFile) {
  MessageFile* const file = NewFile("f");
  EXPECT_EQ(file->NotationFileIfOpen(), nullptr);
  NotationStorage& storage = file->GetNotationFile();
  EXPECT_EQ(&file->GetNotationFile(), &storage);
  std::string const legacy = zln_test::MemoryNotationStorages::Path(file->GetNotationFileLocation());
  std::filesystem::create_directories(std::filesystem::path(legacy).parent_path());
  { std::ofstream(legacy) << "old"; }
  zln_test::MemoryNotations& notations = m_storages.Of(*file);
  delete file;
  EXPECT_EQ(notations.closes, 1);
  EXPECT_FALSE(std::filesystem::exists(legacy));

  MessageFile* const kept = NewFile("g");
  kept->GetNotationFile();
  kept->DeleteNotationFile(false);
  EXPECT_EQ(kept->NotationFileIfOpen(), nullptr);
  EXPECT_EQ(m_storages.Of(*kept).closes, 0);
  kept->SiteDataContainsNotations();
  EXPECT_EQ(m_storages.Of(*kept).kept, 0);
  kept->GetNotationFile();
  std::string const keptLegacy = zln_test::MemoryNotationStorages::Path(kept->GetNotationFileLocation());
  { std::ofstream(keptLegacy) << "old"; }
  kept->SiteDataContainsNotations();
  EXPECT_EQ(m_storages.Of(*kept).kept, 1);
  EXPECT_FALSE(std::filesystem::exists(keptLegacy));

  MessageStorePorts::SetNotationStorage(nullptr);
  MessageFile* const without = NewFile("h");
  EXPECT_THROW(without->GetNotationFile(), NoNotationStorage);
}

TEST_F(Files, ReadsExactRangesThroughItsHandle) {
  MessageFile* const file = NewFile("f", "0123456789");
  file->Open();
  unsigned char bytes[4] = {};
  MessageFileReadingPath(*file).Read(3, bytes, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "3456");
  EXPECT_ANY_THROW(MessageFileReadingPath(*file).Read(8, bytes, 4));
  file->Close();
}

}  // namespace

}  // namespace message_file_test
