#include "Client/Evaluation/ContentStore/SiteStoreContent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListRestore.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Sites/Store/Site.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"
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
  AdviceList m_list;
  SiteStoreContent m_content{m_list, m_target};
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


// The agent's content store: a load restores each stored message into a real advice list.
class SiteLoadIntoAdviceList : public SiteStoreContentRows {
 protected:
  void SetUp() override {
    SiteStoreContentRows::SetUp();
    AdviceList::SetActionManager(&m_actions);
    AdviceList::SetOfferManager(&m_offers);
    Renew();
  }
  void TearDown() override {
    Site::SetContentStore(nullptr);
    m_agentContent.reset();
    m_agentList.reset();
    AdviceList::SetActionManager(nullptr);
    AdviceList::SetOfferManager(nullptr);
    UIConnect::SetStopRequest(nullptr);
    SiteStoreContentRows::TearDown();
  }
  // A fresh list and content store, as after a restart; the old list's entries go first, since
  // they point into the site's files.
  void Renew() {
    Site::SetContentStore(nullptr);
    m_agentContent.reset();
    m_agentList = std::make_unique<AdviceList>();
    m_agentContent = std::make_unique<SiteStoreContent>(*m_agentList);
    Site::SetContentStore(m_agentContent.get());
  }
  // Saves the site and loads it again into a fresh list.
  Site* SaveAndLoad(Site* site, std::string const& url) {
    site->Save(42);
    EXPECT_FALSE(site->Changed());
    return Reload(site, url);
  }
  // Loads what the last save stored.
  Site* Reload(Site* site, std::string const& url) {
    std::string const name = site->Name();
    m_agentContent.reset();
    m_agentList.reset();
    delete site;
    Renew();
    m_masthead.facts = {true, URL(UTF8Ref(url)), 2};
    return Site::Load(name, nullptr, 42);
  }
  static Notation Stored(std::uint64_t id, std::uint32_t index, MessageFlags flags, std::uint16_t kind) {
    Notation notation(id, PersistentMessageLocationData{flags, index * 10, index * 10 + 5, 0});
    notation.Action().StateFlags = kind;
    notation.SetDateAnalyzed(Instant(std::int64_t{1'700'000'000} * 1'000'000));
    return notation;
  }

  zln_test::RecordingActionManager m_actions;
  zln_test::RecordingOfferManager m_offers;
  std::unique_ptr<AdviceList> m_agentList;
  std::unique_ptr<SiteStoreContent> m_agentContent;
};

TEST_F(SiteLoadIntoAdviceList, StoredRowsBecomeEntriesThatWaitForEvaluation) {
  std::string const url = "http://relay.example/cgi-bin/actionsite";
  Site* const site = Site::CreateSite(SiteType(std::string_view(">Master Action Site")), URL(UTF8Ref(url)),
                                      "ActionSite", "");
  ASSERT_NE(site, nullptr);
  MessageFile* const messages = NewFile(*site, "actions.fxf", "three stored messages");
  // An action, a relevant message recorded as plain content, and an offer not yet accepted.
  std::vector<Notation> const stored{Stored(500, 0, kMessageLeaf | kMessageRelevant, 0),
                                     Stored(501, 1, kMessageLeaf | kMessageRelevant, ActionState::kPlainContent),
                                     Stored(502, 2, kMessageLeaf | kMessageOffer, 0x10)};
  for (std::uint32_t index = 0; index < stored.size(); ++index) messages->GetNotationFile().Write(index, stored[index]);

  Site* const loaded = SaveAndLoad(site, url);
  ASSERT_NE(loaded, nullptr);
  AdviceList& list = *m_agentList;
  ASSERT_EQ(list.EntryCount(), 3u);
  for (std::uint32_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    MessageLocation& entry = list.Entry(index);
    EXPECT_EQ(entry.Id(), 500 + index);
    EXPECT_EQ(entry.RangeStart(), index * 10);
    EXPECT_EQ(entry.RangeEnd(), index * 10 + 5);
    EXPECT_EQ(entry.Flags(), stored[index].Flags() | kMessageComplete);
    EXPECT_EQ(entry.Fingerprint(), InspectionFingerprint::NotFingerprintable());
  }
  // Only the action is handed over; the plain message is listed so that it never is.
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_EQ(m_actions.added[0].index, 0u);
  EXPECT_EQ(list.Entry(0).Marks() & kMarkRelevantActionListed, 0);
  EXPECT_NE(list.Entry(1).Marks() & kMarkRelevantActionListed, 0);
  EXPECT_EQ(m_offers.offers, std::vector<std::uint32_t>{2});
  // The open offer is analysed again; the others keep their date.
  EXPECT_EQ(NotationReference(list.Entry(0))->DateAnalyzed(), stored[0].DateAnalyzed());
  EXPECT_EQ(NotationReference(list.Entry(2))->DateAnalyzed(), Instant(0));
}

TEST_F(SiteLoadIntoAdviceList, AFileChangedSinceTheSaveIsReadAgainKeepingEachMessagesState) {
  std::string const url = "http://relay.example/cgi-bin/content";
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), "content", "");
  std::string const before = zln_test::DigestFile({zln_test::TextMessage("600"), zln_test::TextMessage("601")});
  MessageFile* const messages = NewFile(*site, "messages.fxf", before);
  messages->GetNotationFile().Write(0, Stored(0, 0, 0, 0));
  messages->GetNotationFile().Write(1, Stored(600, 1, kMessageLeaf | kMessageUserRead, 0));
  messages->GetNotationFile().Write(2, Stored(601, 2, kMessageLeaf | kMessageRelevant, 0));
  site->Save(42);
  std::string const path = std::string(AsStringView(site->SiteFolder().Path())) + "/messages.fxf";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << zln_test::DigestFile({zln_test::TextMessage("601"), zln_test::TextMessage("602", {}, "a longer body")});

  Site* const loaded = SaveAndLoad(site, url);
  ASSERT_NE(loaded, nullptr);
  AdviceList& list = *m_agentList;
  // The digest and its two messages, as the new content has them.
  ASSERT_EQ(list.EntryCount(), 3u);
  EXPECT_EQ(list.Entry(1).Id(), 601u);
  EXPECT_EQ(list.Entry(2).Id(), 602u);
  EXPECT_NE(list.Entry(1).Flags() & kMessageRelevant, 0u);
  EXPECT_EQ(list.Entry(2).Flags() & (kMessageRelevant | kMessageUserRead), 0u);
  for (std::uint32_t index = 0; index < 3; ++index) EXPECT_NE(list.Entry(index).Flags() & kMessageComplete, 0u);
}

TEST_F(SiteLoadIntoAdviceList, ASaveWritesTheChangedNotationsOfTheListFirst) {
  std::string const url = "http://relay.example/cgi-bin/content";
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), "content", "");
  MessageFile* const messages = NewFile(*site, "messages.fxf", "two stored messages");
  for (std::uint32_t index = 0; index < 2; ++index)
    messages->GetNotationFile().Write(index, Stored(700 + index, index, kMessageLeaf, 0));
  Site* const loaded = SaveAndLoad(site, url);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(m_agentList->EntryCount(), 2u);
  {
    // Held by an evaluation, the changed notation stays in the cache through the save.
    NotationReference held(m_agentList->Entry(1));
    m_agentList->SetUserRead(1, true);
    loaded->Save(42);
  }
  ASSERT_NE(Reload(loaded, url), nullptr);
  ASSERT_EQ(m_agentList->EntryCount(), 2u);
  EXPECT_EQ(m_agentList->Entry(0).Flags() & kMessageUserRead, 0u);
  EXPECT_NE(m_agentList->Entry(1).Flags() & kMessageUserRead, 0u);
}

TEST_F(SiteLoadIntoAdviceList, AReadStoppedByTheAgentIsNotCommitted) {
  std::string const url = "http://relay.example/cgi-bin/content";
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), "content", "");
  MessageFile* const messages = NewFile(*site, "messages.fxf", zln_test::DigestFile({zln_test::TextMessage("800")}));
  AdviceListRestore restore(*m_agentList);
  zln_test::CountingStop stop;
  stop.allowed = 0;
  UIConnect::SetStopRequest(&stop);
  NotationHolder holder;
  EXPECT_THROW(restore.ReRead(*messages, holder), std::runtime_error);
  UIConnect::SetStopRequest(nullptr);
  EXPECT_NO_THROW(restore.ReRead(*messages, holder));
  EXPECT_EQ(m_agentList->EntryCount(), 2u);
}

// The load reads a changed file again and is stopped after the first part of it: the entries
// made so far stand at the new content's indices over the old records, which are put back. They
// go again, the file waits for the next merge, and its records stay as they were stored.
TEST_F(SiteLoadIntoAdviceList, AReadStoppedPartwayLeavesNoEntryOfTheFileAndItsRecordsAsStored) {
  std::string const url = "http://relay.example/cgi-bin/content";
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), "content", "");
  constexpr std::uint32_t kMessages = 80;
  std::vector<std::string> before, after;
  for (std::uint32_t i = 0; i < kMessages; ++i) {
    before.push_back(zln_test::TextMessage(std::to_string(600 + i)));
    after.push_back(zln_test::TextMessage(std::to_string(9000 + i)));
  }
  std::string const content = zln_test::DigestFile(before);
  // More than one chunk of the read.
  ASSERT_GT(content.size(), 4096u + 1000u);
  MessageFile* const messages = NewFile(*site, "messages.fxf", content);
  messages->GetNotationFile().Write(0, Stored(0, 0, 0, 0));
  for (std::uint32_t index = 1; index <= kMessages; ++index)
    messages->GetNotationFile().Write(index, Stored(599 + index, index, kMessageLeaf | kMessageUserRead, 0));
  site->Save(42);
  std::string const path = std::string(AsStringView(site->SiteFolder().Path())) + "/messages.fxf";
  // Of another length, so that the load finds it changed.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << zln_test::DigestFile(after);
  zln_test::CountingStop stop;
  stop.allowed = 1;
  UIConnect::SetStopRequest(&stop);

  Site* const loaded = Reload(site, url);
  UIConnect::SetStopRequest(nullptr);
  ASSERT_NE(loaded, nullptr);
  auto* const file = dynamic_cast<MessageFile*>(loaded->FirstMessageFile());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(stop.asked, 2);
  EXPECT_EQ(m_agentList->EntryCount(), 0u);
  EXPECT_TRUE(file->Missing());
  // Whatever the cache still holds is written first.
  NotationCache::TheNotationCache().ReleaseAll();
  for (std::uint32_t index = 1; index <= kMessages; ++index) {
    SCOPED_TRACE(index);
    Notation notation;
    file->GetNotationFile().Read(index, notation);
    EXPECT_EQ(notation.CorvaneID(), 599u + index);
    EXPECT_EQ(notation.Flags(), kMessageLeaf | kMessageUserRead);
  }
}

}  // namespace

}  // namespace site_store_content_test
