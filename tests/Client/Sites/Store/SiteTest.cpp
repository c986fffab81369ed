#include "Client/Sites/Store/Site.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Sites/Store/SiteMapHolder.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/FileErrors.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_test {

namespace {

URL Url(std::string const& text) { return URL(UTF8Ref(text)); }

std::vector<std::string> ListNames() {
  std::vector<std::string> names;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) names.push_back(site->Name());
  return names;
}

class SiteRecord : public zln_test::SiteStoreFolder {
 protected:
  Site* Make(std::string const& name, std::string const& url = "", SiteType const& type = SiteType()) {
    Site* const site = Site::CreateSite(type, Url(url.empty() ? "http://relay.example/cgi/" + name : url), name, "");
    EXPECT_NE(site, nullptr) << name;
    return site;
  }
};

TEST_F(SiteRecord, MailboxNamedSitesComeFirstNewestFirstThenTheOthersByName) {
  for (char const* name :
       {"beta", "MailboxSite1", "alpha", "mailboxsiteB", "Gamma", "MAILBOXSITE0", "mailboxsit", "MailboxSite"})
    Make(name);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"MailboxSite", "MAILBOXSITE0", "mailboxsiteB", "MailboxSite1",
                                                   "Gamma", "alpha", "beta", "mailboxsit"}));
  EXPECT_EQ(Site::Count(), 8u);
}

TEST_F(SiteRecord, NamesAreTakenWhateverTheirLetterCase) {
  Make("Alpha");
  EXPECT_FALSE(Site::SiteNameAvailable(""));
  EXPECT_FALSE(Site::SiteNameAvailable("alpha"));
  EXPECT_FALSE(Site::SiteNameAvailable("ALPHA"));
  EXPECT_TRUE(Site::SiteNameAvailable("alpha2"));
  EXPECT_EQ(Site::CreateSite(SiteType(), Url("http://x/y"), "aLPHA", ""), nullptr);
  EXPECT_EQ(Site::CreateSite(SiteType(), Url("http://x/y"), "", ""), nullptr);
  EXPECT_EQ(Site::Count(), 1u);
  EXPECT_EQ(Site::FindSiteWithName("ALPHA")->Name(), "Alpha");
  EXPECT_EQ(Site::FindSiteWithName(""), nullptr);
  EXPECT_EQ(Site::FindSiteWithName("Alph"), nullptr);
  Make("az_AZ");
  EXPECT_FALSE(Site::SiteNameAvailable("AZ_az"));
  EXPECT_TRUE(Site::SiteNameAvailable("az-AZ"));
}

TEST_F(SiteRecord, LooksSitesUpByURLHashAndKind) {
  InitializeOpenSSL(kFIPSOff, false);
  Site* const a = Make("a", "http://relay.example/a");
  Site* const b = Make("b", "http://relay.example/b", SiteType(std::string_view(">Mailbox Site")));
  EXPECT_EQ(Site::FindSite(Url("http://relay.example/b")), b);
  EXPECT_EQ(Site::FindSite(Url("http://relay.example/c")), nullptr);
  Site* const other = Make("o", "http://relay.example/\xc3\xa9");
  EXPECT_EQ(Site::FindSite(Url("http://relay.example/\xc3\xa9")), other);
  EXPECT_EQ(Site::FindSite(Url("http://relay.example/d")), nullptr);
  EXPECT_EQ(Site::FindMailboxSite(), b);
  // SHA-1 of "http://relay.example/a".
  EXPECT_EQ(Site::FindSiteByLocatorHash("5df481faf726ad0015355774da4cf16fa2cb5e66"), a);
  EXPECT_EQ(Site::FindSiteByLocatorHash("5DF481FAF726AD0015355774DA4CF16FA2CB5E66"), nullptr);
  EXPECT_EQ(Site::FindSiteByLocatorHash(""), nullptr);
}

TEST_F(SiteRecord, WithAnAllZeroManyVersionTheSingleVersionsAreCompared) {
  Site* const site = Make("v");
  site->SetVersionInfo(7, ManyVersion());
  ManyVersion const w{9, 9, 9};
  EXPECT_TRUE(site->DominatesOtherVersion(7, w));
  EXPECT_FALSE(site->StrictlyDominatesOtherVersion(7, w));
  EXPECT_TRUE(site->StrictlyDominatesOtherVersion(6, w));
  EXPECT_FALSE(site->DominatesOtherVersion(8, w));
  EXPECT_TRUE(site->EqualOtherVersion(7, w));
  EXPECT_FALSE(site->EqualOtherVersion(6, w));
  // The comparison is signed: a version above 2^31 counts as negative.
  EXPECT_TRUE(site->DominatesOtherVersion(0x80000000u, w));
}

TEST_F(SiteRecord, WithAManyVersionTheManyVersionsAreCompared) {
  Site* const site = Make("v");
  site->SetVersionInfo(1, ManyVersion{2, 5});
  EXPECT_TRUE(site->DominatesOtherVersion(100, ManyVersion{2, 5}));
  EXPECT_FALSE(site->StrictlyDominatesOtherVersion(0, ManyVersion{2, 5}));
  EXPECT_TRUE(site->StrictlyDominatesOtherVersion(100, ManyVersion{2, 4}));
  EXPECT_FALSE(site->DominatesOtherVersion(0, ManyVersion{2, 6}));
  EXPECT_TRUE(site->EqualOtherVersion(100, ManyVersion{2, 5}));
  EXPECT_FALSE(site->EqualOtherVersion(1, ManyVersion{2, 5, 1}));
  // The entry follows.
  EXPECT_EQ(site->Entry()->version, 1u);
  EXPECT_EQ(site->Entry()->manyVersion[1], 5u);
}

TEST_F(SiteRecord, FinishedSyncCountsFailuresUnlessTold) {
  Site* const site = Make("s");
  site->SetChanged(false);
  site->FinishedSync(false, true);
  EXPECT_FALSE(site->Statistics().lastStatus);
  EXPECT_EQ(site->Statistics().failuresCount, 0u);
  EXPECT_TRUE(site->Changed());
  site->FinishedSync(false, false);
  site->FinishedSync(false, false);
  EXPECT_EQ(site->Statistics().failuresCount, 2u);
  site->Statistics().skipGatheringCount = 4;
  Instant const before = Instant::Now();
  site->FinishedSync(true, false);
  EXPECT_TRUE(site->Statistics().lastStatus);
  EXPECT_EQ(site->Statistics().failuresCount, 0u);
  EXPECT_EQ(site->Statistics().skipGatheringCount, 0u);
  EXPECT_GE(site->Statistics().lastDate, before);
  EXPECT_EQ(site->Entry()->lastGatherTime, site->Statistics().lastDate);
}

TEST_F(SiteRecord, ActionAfterGatherAddsBitsAndZeroClears) {
  Site* const site = Make("s");
  site->SetChanged(false);
  site->SetActionAfterGather(1);
  site->SetActionAfterGather(2);
  EXPECT_EQ(site->ActionAfterGather(), 3u);
  EXPECT_FALSE(site->Changed());
  site->SetActionAfterGather(0);
  EXPECT_EQ(site->ActionAfterGather(), 0u);
}

TEST_F(SiteRecord, ResetStatisticsKeepsTheMeanOfOneEvaluation) {
  Site* const site = Make("s");
  site->Statistics().totalEvaluationTime = 10;
  site->Statistics().numberOfEvaluations = 4;
  site->ResetStatistics();
  EXPECT_EQ(site->Statistics().totalEvaluationTime, 2);
  EXPECT_EQ(site->Statistics().numberOfEvaluations, 1u);
  site->Statistics().totalEvaluationTime = -7;
  site->Statistics().numberOfEvaluations = 2;
  site->ResetStatistics();
  EXPECT_EQ(site->Statistics().totalEvaluationTime, -3);
  site->Statistics().totalEvaluationTime = 9;
  site->Statistics().numberOfEvaluations = 0;
  site->ResetStatistics();
  EXPECT_EQ(site->Statistics().totalEvaluationTime, 9);
  EXPECT_EQ(site->Statistics().numberOfEvaluations, 1u);
}

TEST_F(SiteRecord, DeletedFileNumbersGoInFrontWithoutAChange) {
  Site* const site = Make("s");
  site->SetChanged(false);
  site->AddDeletedMessageFile(4);
  site->AddDeletedMessageFile(9);
  EXPECT_EQ(site->DeletedFileNumbers(), (std::vector<std::uint32_t>{9, 4}));
  EXPECT_FALSE(site->Changed());
}

TEST_F(SiteRecord, MarkForAutomaticGatherClearsTheCounts) {
  Site* const site = Make("s");
  site->Statistics().lastScheduled = Instant(5);
  site->Statistics().failuresCount = 3;
  site->Statistics().skipGatheringCount = 2;
  Instant const marked = site->MarkForAutomaticGather();
  EXPECT_EQ(site->Statistics().lastScheduled, Instant());
  EXPECT_EQ(site->Statistics().failuresCount, 0u);
  EXPECT_EQ(site->Statistics().skipGatheringCount, 0u);
  EXPECT_EQ(site->GatherMarkedTime(), marked);
}

TEST_F(SiteRecord, SettersKeepTheEntryInStep) {
  Site* const site = Make("s", "http://relay.example/old");
  site->SetChanged(false);
  site->SetPublisherRepeat(60);
  EXPECT_TRUE(site->Changed());
  site->SetChanged(false);
  site->SetUserRepeat(120);
  EXPECT_TRUE(site->Changed());
  site->SetChanged(false);
  site->SetScheduleOption(kScheduleManual);
  EXPECT_TRUE(site->Changed());
  site->SetChanged(false);
  site->SetSiteLocator(Url("http://relay.example/a%20b"));
  EXPECT_TRUE(site->Changed());
  site->SetChanged(false);
  site->SetVersionInfo(3, ManyVersion());
  EXPECT_TRUE(site->Changed());
  site->SetChanged(false);
  site->ResetStatistics();
  EXPECT_TRUE(site->Changed());
  site->SetChanged(false);
  site->MarkForAutomaticGather();
  EXPECT_TRUE(site->Changed());
  SiteMap const* entry = SiteMapHolder::SearchForSiteName("S");
  ASSERT_EQ(entry, site->Entry());
  EXPECT_EQ(entry->publisherRepeat, 60u);
  EXPECT_EQ(entry->userRepeat, 120u);
  EXPECT_EQ(entry->scheduleOption, kScheduleManual);
  EXPECT_EQ(entry->url, Url("http://relay.example/a%20b"));
  EXPECT_EQ(entry->SiteLocatorDecoded(), "http://relay.example/a b");
  EXPECT_EQ(site->SiteLocatorDecoded(), "http://relay.example/a b");
}

TEST_F(SiteRecord, SiteTagIsTheTextAfterTheLastSlash) {
  EXPECT_EQ(Make("a", "http://relay.example/cgi/tag")->SiteTag(), "tag");
  EXPECT_EQ(Make("b", "http://relay.example/cgi/")->SiteTag(), "");
  EXPECT_THROW(Make("c", "relay")->SiteTag(), BadSiteURL);
}

TEST_F(SiteRecord, ANewSiteHasItsDefaultsAndEntry) {
  Instant const before = Instant::Now();
  Site* const site = Make("s");
  EXPECT_EQ(site->UserRepeat(), 86'400u);
  EXPECT_EQ(site->PublisherRepeat(), 86'400u);
  EXPECT_EQ(site->GetScheduleOption(), kSchedulePublisher);
  EXPECT_TRUE(site->Changed());
  EXPECT_GE(site->Statistics().startDate, before);
  EXPECT_TRUE(site->Statistics().lastStatus);
  EXPECT_EQ(site->LoadCacheSize(), 5000u);
  EXPECT_EQ(site->IdleCacheSize(), 1000u);
  EXPECT_FALSE(site->FolderExisted());
  EXPECT_FALSE(site->Protect());
  EXPECT_FALSE(site->Keep());
  ASSERT_NE(site->Entry(), nullptr);
  EXPECT_EQ(site->Entry()->position, 0u);
  EXPECT_EQ(site->Entry()->userRepeat, 86'400u);
  EXPECT_EQ(site->Entry()->subscribeTime, site->Statistics().startDate);
}

TEST_F(SiteRecord, TakesItsCacheSizesFromTheOptions) {
  Instant const now = Instant::Now();
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_SiteDB_MaxCacheSize"), UTF8Ref("77"), now);
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_SiteDB_MinCacheSize"), UTF8Ref("7"), now);
  MacintoshPlatform::OptionCache::The().MarkForReload();
  Site* const site = Make("s");
  EXPECT_EQ(site->LoadCacheSize(), 77u);
  EXPECT_EQ(site->IdleCacheSize(), 7u);
}

TEST_F(SiteRecord, MakesTheSiteFoldersWithTheirModesWhateverTheUmask) {
  mode_t const old = ::umask(077);
  Make("plain");
  ::umask(0);
  Make("box", "", SiteType(std::string_view(">Mailbox Site")));
  ::umask(old);
  for (char const* folder : {"plain", "plain/__Local", "plain/__Local/Tmp", "plain/__Local/Get", "plain/__Download"})
    EXPECT_EQ(Mode(folder), 0755u) << folder;
  for (char const* folder : {"box", "box/__Local", "box/__Local/Tmp", "box/__Local/Get", "box/__Download"})
    EXPECT_EQ(Mode(folder), 0700u) << folder;
}

TEST_F(SiteRecord, AnExistingFolderIsKeptAndTold) {
  MakeFolder("old/__Local");
  Site* const site = Make("old");
  EXPECT_TRUE(site->FolderExisted());
  EXPECT_TRUE(Exists("old/__Local/Tmp"));
}

TEST_F(SiteRecord, AFailureAfterLinkingLeavesNoSite) {
  Make("first");
  MakeFolder("broken");
  Write("broken/__Download", "a file where a folder must be");
  EXPECT_THROW(Make("broken"), FileFoundError);
  EXPECT_EQ(ListNames(), std::vector<std::string>{"first"});
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("broken"), nullptr);
  EXPECT_FALSE(Exists("broken/__Local/Tmp"));
}

TEST_F(SiteRecord, DestroyingARecordRemovesItsWorkFoldersButNotItsSiteFolder) {
  Site* const site = Make("s");
  Write("s/__Local/Tmp/n.dat", "x");
  Write("s/__Download/d", "x");
  Write("s/__reserved.html", "x");
  Write("s/message.html", "x");
  delete site;
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_FALSE(Exists("s/__Local/Tmp"));
  EXPECT_FALSE(Exists("s/__Download"));
  EXPECT_FALSE(Exists("s/__reserved.html"));
  EXPECT_TRUE(Exists("s/message.html"));
  EXPECT_TRUE(Exists("s/__Local/Get"));
}

TEST_F(SiteRecord, ReleaseAllKeepsTheKeptSites) {
  new Site("kept", Url("http://relay.example/k"), SiteType(), true, "");
  Make("gone");
  Site::ReleaseAll();
  EXPECT_EQ(ListNames(), std::vector<std::string>{"kept"});
  Site::DestroyAll();
  EXPECT_EQ(Site::Count(), 0u);
}

}  // namespace

}  // namespace site_test
