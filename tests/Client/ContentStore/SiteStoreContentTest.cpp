#include "Client/ContentStore/SiteStoreContent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/ContentStore/MessageFile.h"
#include "Client/ContentStore/MessageStorePorts.h"
#include "Client/ContentStore/NotationFile.h"
#include "Client/ContentStore/NotationFileBuffer.h"
#include "Client/Sites/Store/Site.h"
#include "tests/Client/ContentStore/NotationFileDoubles.h"
#include "tests/Client/Sites/Store/SiteContentDoubles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_store_content_test {

namespace {

class RecordingTarget : public NotationRestoreTarget {
 public:
  void RestoreAdvice(MessageFile&, std::uint32_t index, PersistentMessageLocationData const&, std::uint64_t id, bool,
                     bool) override {
    restored.emplace_back(index, id);
  }
  void ReRead(MessageFile&, NotationHolder&) override { ++reReads; }
  std::vector<std::pair<std::uint32_t, std::uint64_t>> restored;
  int reReads = 0;
};

// The agent's pieces together: site records saved and loaded through the content store's
// message files and notation files over the site store's shared statements.
class SiteStoreContentRows : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    Site::CloseSiteDataDb();
    SiteStoreFolder::SetUp();
    MessageFile::ResetSpreadTableForTest();
    m_notationFiles = std::make_unique<NotationFiles>(Site::NotationStatements(), m_workingFiles);
    MessageStorePorts::SetNotationStorage(m_notationFiles.get());
    Site::SetContentStore(&m_content);
    Site::SetMastheadLoader(&m_masthead);
  }
  void TearDown() override {
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    Site::SetContentStore(nullptr);
    Site::SetMastheadLoader(nullptr);
    MessageStorePorts::SetNotationStorage(nullptr);
    m_notationFiles.reset();
    SiteStoreFolder::TearDown();
  }
  MessageFile* NewFile(Site& site, std::string const& name, std::string const& bytes) {
    std::string const path = std::string(AsStringView(site.SiteFolder().Path())) + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    auto* const file = new MessageFile(site, FileLocation(UTF8Ref(path)));
    file->FileInSync();
    file->SetFileMissing(false);
    return file;
  }

  zln_test::OpenPerUseFiles m_workingFiles;
  std::unique_ptr<NotationFiles> m_notationFiles;
  RecordingTarget m_target;
  SiteStoreContent m_content{m_target};
  zln_test::FakeMasthead m_masthead;
};

TEST_F(SiteStoreContentRows, MessageFilesAndNotationsSurviveASaveAndLoad) {
  std::string const url = "http://relay.example/cgi-bin/content";
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), "content", "");
  MessageFile* const messages = NewFile(*site, "messages.fxf", "two messages");
  for (std::uint32_t index = 0; index < 2; ++index) {
    Notation notation(500 + index, PersistentMessageLocationData{kMessageLeaf, index * 10, index * 10 + 5, 0});
    messages->GetNotationFile().Write(index, notation);
  }
  messages->SetUnprocessed(true);
  MessageFile* const parked = NewFile(*site, "parked.fxf", "parked");
  parked->SetSideLined(true);
  parked->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
  parked->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{5, 6, 7, 8});
  site->Save(42);
  ASSERT_FALSE(site->Changed());
  EXPECT_EQ(messages->FileNumber(), 2u);
  EXPECT_EQ(parked->FileNumber(), 1u);
  std::uint32_t const checksum = messages->NotationChecksum();
  delete site;

  m_masthead.facts = {true, URL(UTF8Ref(url)), 2};
  Site* const loaded = Site::Load("content", nullptr, 42);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(m_target.restored, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0, 500}, {1, 501}}));
  EXPECT_EQ(m_target.reReads, 0);
  EXPECT_EQ(loaded->MessageFileCount(), 2u);
  EXPECT_EQ(loaded->UnprocessedFileCount(), 1u);
  for (SiteMessageFile* file = loaded->FirstMessageFile(); file != nullptr; file = file->NextFile()) {
    auto* const f = dynamic_cast<MessageFile*>(file);
    ASSERT_NE(f, nullptr);
    if (f->SideLined()) {
      EXPECT_TRUE(f->Missing());
      ASSERT_EQ(f->GetSideLinedState().Count(), 2u);
      EXPECT_EQ(f->GetSideLinedState().GetInspectionFingerprint(1), (InspectionFingerprint{5, 6, 7, 8}));
      EXPECT_EQ(f->FileNumber(), 1u);
    } else {
      EXPECT_TRUE(f->Unprocessed());
      EXPECT_EQ(f->NotationChecksum(), checksum);
      EXPECT_EQ(f->FileNumber(), 2u);
      EXPECT_EQ(f->Length(), 12u);
    }
  }
}

}  // namespace

}  // namespace site_store_content_test
