/*
 * Checks the answers ClientDownloadKintra gives about peers: its yes-or-no questions follow flags
 * of the configuration, its clean-up drops old statistics, and its announcements do not throw
 * while sharing is off. The object under test is built over a configuration, cache and statistics
 * database that the fixture owns, so a test changes those directly and then asks again. The
 * database lies in a temporary folder made anew for each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Client/Downloads/ClientManager/Services/ClientDownloadServices.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"

namespace client_download_services_test {

namespace {

class PeerQuestions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-dlservices-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // The clock reads now at each call, so a test moves time on by raising that field.
    statistics = std::make_unique<KintraInfoCollectorManager>(FileLocation(UTF8Ref(root + "/KintraDB.db")),
                                                              [this] { return now; });
  }
  void TearDown() override {
    // The statistics go first, so that the object over the database is gone before its folder is
    // removed.
    statistics.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  std::string root;
  std::int64_t now = 1'000'000;
  KintraConfiguration configuration;
  KintraDownloadCache cache{configuration};
  std::unique_ptr<KintraInfoCollectorManager> statistics;
};

TEST_F(PeerQuestions, FollowTheConfigurationFlags) {
  ClientDownloadKintra peers(configuration, cache, *statistics);
  struct Case {
    bool enabled, passive, statistics, active, counted;
  };
  // The expected columns come to active = enabled and not passive, counted = enabled and
  // statistics: a passive client is not active but may still be counted.
  for (Case const c : {Case{false, false, true, false, false}, Case{true, false, false, true, false},
                       Case{true, true, true, false, true}, Case{true, false, true, true, true}}) {
    configuration.enabled = c.enabled;
    configuration.passive = c.passive;
    configuration.statisticsEnabled = c.statistics;
    EXPECT_EQ(peers.IsPeerClientActive(), c.active) << c.enabled << c.passive << c.statistics;
    EXPECT_EQ(peers.StatisticsEnabled(), c.counted) << c.enabled << c.passive << c.statistics;
  }
}

TEST_F(PeerQuestions, CleanTheStatisticsOlderThanTheAge) {
  ClientDownloadKintra peers(configuration, cache, *statistics);
  statistics->AddKintraPrefetchInfo(5, "ab", 3, "r", 0, "relay", "10.0.0.0/24");
  // Entry 5 is now 604801 seconds old, one past the seven days kept, while entry 6 is added at the
  // new time and survives.
  now += 86400 * 7 + 1;
  statistics->AddKintraPrefetchInfo(6, "cd", 3, "r", 0, "relay", "10.0.0.0/24");
  peers.CleanupKintraInfoDB(TimeInterval::FromSeconds(86400 * 7));
  EXPECT_TRUE(statistics->GetPrefetchDownloadInfo(5).empty());
  EXPECT_EQ(statistics->GetPrefetchDownloadInfo(6).size(), 1u);
}

TEST_F(PeerQuestions, AnnounceNothingWhilePeerSharingIsOff) {
  ClientDownloadKintra peers(configuration, cache, *statistics);
  configuration.enabled = false;
  EXPECT_NO_THROW(peers.PeerDownloadFileComplete("ab"));
  EXPECT_NO_THROW(peers.SendFileNotAvailableMessage("ab"));
  EXPECT_FALSE(cache.HasTarget("ab"));
}

}  // namespace

}  // namespace client_download_services_test
