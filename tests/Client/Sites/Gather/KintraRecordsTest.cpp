// The peer-sharing records of what a gather downloaded: when they are made, what identifies each
// piece and its source, and that a record that cannot be made only leaves a log line.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Client/Sites/FileList/STDFileItem.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"

namespace kintra_records_test {

using gather_test::GatherFixture;
using gather_test::Relay;

class RecordingKintra : public KintraGatherRecords {
 public:
  KintraSettings Configuration() override { return settings; }
  void AddKintraGatherInfo(KintraGatherRecord const& record) override {
    if (fail) throw std::runtime_error("database is locked");
    rows.push_back(record);
  }
  KintraSettings settings{true, true, true, "relay.example", "192.0.2.0/24"};
  bool fail = false;
  std::vector<KintraGatherRecord> rows;
};

class KintraRecords : public GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    Gather::SetServices({nullptr, nullptr, nullptr, &m_kintra, nullptr});
  }
  FileLocation File(std::string const& name, std::string const& bytes) const {
    std::string const path = m_root + "/" + name;
    gather_test::WriteAll(path, bytes);
    return FileLocation(UTF8Ref(path));
  }
  static STDFileItem Entry(std::vector<OpenSSLHashValue> digests) {
    return STDFileItem("FILE", URL(UTF8Ref("http://publisher.example/a.fxf")), "a.fxf", Instant(), 1234,
                       std::move(digests), ManyVersion(), ManyVersion(), "");
  }

  RecordingKintra m_kintra;
};

TEST_F(KintraRecords, NothingIsRecordedUnlessEverySwitchIsOnAndTheSiteIsNoMailbox) {
  struct Case {
    char const* name;
    KintraSettings settings;
    SiteType type;
    bool recorded;
  };
  Case const cases[] = {
      {"all-on", {true, true, true, "r", ""}, SiteType(), true},
      {"off", {false, true, true, "r", ""}, SiteType(), false},
      {"gather-off", {true, false, true, "r", ""}, SiteType(), false},
      {"statistics-off", {true, true, false, "r", ""}, SiteType(), false},
      {"mailbox", {true, true, true, "r", ""}, SiteType(std::string_view(cSiteIsMailboxSite)), false},
  };
  FileLocation const list = File("list", "directory");
  for (Case const& c : cases) {
    m_kintra.rows.clear();
    m_kintra.settings = c.settings;
    Site* const site = MakeSite(c.name, std::string("http://relay.example/") + c.name, c.type);
    Gather gather(*site);
    gather.SaveGatherDataForKintraStatistics(list, "http://relay.example/sites/x", false, std::nullopt);
    gather.SaveSingleFileGatherForKintraStatistics(Entry({}), "http://relay.example/f", false, std::nullopt);
    gather.SaveKintraGatherInfo("http://relay.example/f", "id", 1, false, std::nullopt);
    EXPECT_EQ(m_kintra.rows.size(), c.recorded ? 2u : 0u) << c.name;
  }
  // Only the entry without digests failed, in the one case that records.
  EXPECT_EQ(ClientLogged("Failed adding Kintra Gather info"), 1);
}

TEST_F(KintraRecords, DownloadsAreNamedByTheirKindAndTheSitesVersion) {
  Site* const site = MakeSite("Versions", "http://relay.example/versions");
  site->SetVersionInfo(4, ManyVersion{9, 0, 3});
  Gather gather(*site);
  FileLocation const file = File("download", "0123456789");
  struct Case {
    std::string url;
    std::string identity;
  };
  Case const cases[] = {{"http://relay.example:52311/files/v/__diffsite_4?x=1", "DIFF_9"},
                        {"http://relay.example:52311/files/v/__fullsite", "FULL_9"},
                        {"http://relay.example:52311/sites/versions?Time=1", "FILELIST_9"},
                        {"http://relay.example:52311/p/__fullsite/list", "FILELIST_9"}};
  for (Case const& c : cases) gather.SaveGatherDataForKintraStatistics(file, c.url, false, std::nullopt);
  ASSERT_EQ(m_kintra.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    KintraGatherRecord const& row = m_kintra.rows[i];
    EXPECT_EQ(row.file, cases[i].identity) << cases[i].url;
    EXPECT_EQ(row.siteName, "Versions");
    EXPECT_EQ(row.siteVersion, 9u);
    EXPECT_EQ(row.fileSize, 10u);
    EXPECT_EQ(row.fileSource, "relay.example");
    EXPECT_EQ(row.fileSourceId, 0u);
    EXPECT_EQ(row.myRelay, "relay.example");
    EXPECT_EQ(row.subnet, "192.0.2.0/24");
  }
  // An all-zero many-version gives the plain version; an empty download gives no row.
  site->SetVersionInfo(4, ManyVersion());
  gather.SaveGatherDataForKintraStatistics(file, cases[2].url, false, std::nullopt);
  gather.SaveGatherDataForKintraStatistics(File("empty", ""), cases[2].url, false, std::nullopt);
  ASSERT_EQ(m_kintra.rows.size(), std::size(cases) + 1);
  EXPECT_EQ(m_kintra.rows.back().file, "FILELIST_4");
}

TEST_F(KintraRecords, SingleFilesAreNamedByTheirFirstDigest) {
  Site* const site = MakeSite("Single", "http://relay.example/single");
  Gather gather(*site);
  OpenSSLHashValue const first = MakeOpenSSLHashValueFromHex("00112233445566778899aabbccddeeff00112233", "sha1");
  OpenSSLHashValue const second = MakeOpenSSLHashValueFromHex(std::string(64, 'a'), "sha256");
  gather.SaveSingleFileGatherForKintraStatistics(Entry({first, second}), "http://127.0.0.1:8/files/s/a", false,
                                                 std::nullopt);
  ASSERT_EQ(m_kintra.rows.size(), 1u);
  EXPECT_EQ(m_kintra.rows[0].file, "00112233445566778899aabbccddeeff00112233");
  EXPECT_EQ(m_kintra.rows[0].fileSize, 1234u);
  EXPECT_EQ(m_kintra.rows[0].fileSource, "127.0.0.1");

  gather.SaveSingleFileGatherForKintraStatistics(Entry({}), "http://127.0.0.1:8/files/s/a", false, std::nullopt);
  EXPECT_EQ(ClientLogged("Failed adding Kintra Gather info: 'Error in retrieving Kintra Gather info: No hashes found "
                         "for file a.fxf'"),
            1);
  EXPECT_EQ(m_kintra.rows.size(), 1u);
}

TEST_F(KintraRecords, ThePeerIsTheSourceOfAPeerGather) {
  Site* const site = MakeSite("Peers", "http://relay.example/peers");
  Gather gather(*site);
  gather.SaveKintraGatherInfo("http://10.0.0.9:52311/peer/x", "id", 5, true, KintraAddress{77, "10.0.0.9"});
  ASSERT_EQ(m_kintra.rows.size(), 1u);
  EXPECT_EQ(m_kintra.rows[0].fileSource, "10.0.0.9");
  EXPECT_EQ(m_kintra.rows[0].fileSourceId, 77u);

  gather.SaveKintraGatherInfo("http://10.0.0.9:52311/peer/x", "id", 5, true, std::nullopt);
  EXPECT_EQ(ClientLogged("Failed adding Kintra Gather info: 'Error in retrieving Kintra Gather info: Peer host "
                         "address not found.'"),
            1);
  gather.SaveKintraGatherInfo("relative/path", "id", 5, false, std::nullopt);
  EXPECT_EQ(ClientLogged("Failed adding Kintra Gather info: 'Error in retrieving Kintra Gather info: Host name not "
                         "found.'"),
            1);
  m_kintra.fail = true;
  gather.SaveKintraGatherInfo("http://relay.example/x", "id", 5, false, std::nullopt);
  EXPECT_EQ(ClientLogged("Failed adding Kintra Gather info: 'database is locked'"), 1);
  EXPECT_EQ(m_kintra.rows.size(), 1u);
}

TEST_F(KintraRecords, TheDirectoryExchangeRecordsTheListButNotAnEmptyReply) {
  test_relay::SiteSpec spec;
  spec.name = "Kintra Exchange";
  spec.versions = {{9, {{"a.fxf", "alpha"}}}};
  test_relay::PublishedSite const& published = Relay().AddSite(spec);
  Site* const site = MakeSite(published.name, published.gatherURL);
  site->SetVersionInfo(0, ManyVersion{9, 0, 3});
  Gather gather(*site);
  AuthenticationHandler auth;
  DirectoryRequest request;
  request.gatherURL = published.gatherURL;
  request.masthead = FileLocation(UTF8Ref(published.mastheadFile));
  DirectoryExchange exchange;
  ASSERT_TRUE(gather.ExchangeDirectory(request, auth, exchange).GetSuccess());
  ASSERT_EQ(m_kintra.rows.size(), 1u);
  EXPECT_EQ(m_kintra.rows[0].file, "FILELIST_9");
  EXPECT_EQ(m_kintra.rows[0].siteVersion, 9u);
  EXPECT_EQ(m_kintra.rows[0].fileSize, published.list.size());
  EXPECT_EQ(m_kintra.rows[0].fileSource, "127.0.0.1");

  // Holding the current list, the relay answers with nothing.
  WriteFileList(*site, published.list);
  site->SetVersionInfo(9, ManyVersion{9});
  DirectoryExchange again;
  ASSERT_TRUE(gather.ExchangeDirectory(request, auth, again).GetSuccess());
  EXPECT_TRUE(again.unchanged);
  EXPECT_EQ(m_kintra.rows.size(), 1u);
}

}  // namespace kintra_records_test
