// A download job's statistics row as the peer statistics database keeps it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Kintra/Statistics/KintraPrefetchStatistics.h"
#include "Files/FileLocation.h"
#include "tests/TestRoot.h"

namespace kintra_prefetch_statistics_test {

namespace {

TEST(KintraPrefetchStatistics, WritesTheJobsRowAsAPrefetchRow) {
  zln_test::TestRoot const scratchRoot("zln-kintraprefetch");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const folder = pattern;
  {
    KintraInfoCollectorManager manager(FileLocation(UTF8Ref(folder + "/KintraDB.db")), [] { return 1'800'000'000; });
    KintraPrefetchStatistics sink(&manager);
    KintraPrefetchRow row;
    row.actionId = 31;
    row.hashValue = "ab01";
    row.size = 15000;
    row.sourceHost = "10.0.0.7";
    row.peerId = 77;
    row.relayHost = "relay.example.org";
    row.subnet = "10.0.0.0/24";
    sink.AddKintraPrefetchInfo(row);
    std::vector<KintraDownloadInfo> const rows = manager.GetPrefetchDownloadInfo(31);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].actionId, 31u);
    EXPECT_EQ(rows[0].file, "ab01");
    EXPECT_EQ(rows[0].size, 15000u);
    EXPECT_EQ(rows[0].source, "10.0.0.7");
    EXPECT_EQ(rows[0].sourceId, 77u);
    EXPECT_EQ(rows[0].relay, "relay.example.org");
    EXPECT_EQ(rows[0].subnet, "10.0.0.0/24");
    EXPECT_TRUE(manager.GetPrefetchDownloadInfo(32).empty());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

}  // namespace kintra_prefetch_statistics_test
