// The report manager's view of the peer statistics over a real database and real sites: the
// switches, the gather lines of every site with records (the mailbox site's never), and the
// removal of reported sites and deleted actions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Kintra/Statistics/KintraReportStatistics.h"
#include "Client/Reports/ReportFile.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace kintra_report_statistics_test {

class KintraReportStatisticsTest : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    ReportFolder::SetUp();
    database = std::make_unique<KintraInfoCollectorManager>(FileLocation(UTF8Ref(m_root + "/KintraDB.db")),
                                                            [] { return std::int64_t{1'800'000'000}; });
  }
  void TearDown() override {
    database.reset();
    ReportFolder::TearDown();
  }

  KintraConfiguration configuration;
  std::unique_ptr<KintraInfoCollectorManager> database;
};

TEST_F(KintraReportStatisticsTest, TheSwitchesFollowTheConfiguration) {
  KintraReportStatistics statistics(configuration, database.get());
  struct Case {
    bool enabled, gather, statistics;
    bool statisticsOn, gatherOn;
  } const cases[] = {
      {false, true, true, false, false}, {true, false, true, true, false}, {true, true, false, false, false},
      {true, true, true, true, true},    {true, false, false, false, false},
  };
  for (Case const& c : cases) {
    configuration.enabled = c.enabled;
    configuration.gatherEnabled = c.gather;
    configuration.statisticsEnabled = c.statistics;
    EXPECT_EQ(statistics.StatisticsEnabled(), c.statisticsOn) << c.enabled << c.gather << c.statistics;
    EXPECT_EQ(statistics.GatherReportingEnabled(), c.gatherOn) << c.enabled << c.gather << c.statistics;
  }
}

TEST_F(KintraReportStatisticsTest, EverySiteWithRecordsButTheMailboxSiteIsReportedUnderItsHeader) {
  MakeSite("alpha", "http://relay.test:52311/cgi-bin/alpha", 7);
  MakeSite("quiet", "http://relay.test:52311/cgi-bin/quiet", 2);
  Site* const mailbox = Site::CreateSite(SiteType(true, 0, "", "", true),
                                         URL(UTF8Ref("http://relay.test:52311/cgi-bin/mailboxsite")), "mailboxsite4242", "");
  ASSERT_NE(mailbox, nullptr);
  database->AddKintraGatherInfo("alpha", 7, "ab01", 3, "10.77.0.9", 31, "relay.test", "10.77.0.0/24");
  database->AddKintraGatherInfo("alpha", 7, "cd02", 4, "relay.test", 0, "relay.test", "10.77.0.0/24");
  database->AddKintraGatherInfo("mailboxsite4242", 1, "ef03", 5, "relay.test", 0, "relay.test", "");

  KintraReportStatistics statistics(configuration, database.get());
  std::unique_ptr<ReportFile> report = PlainReport();
  EXPECT_EQ(statistics.ReportGatherInfo(*report), std::vector<std::string>{"alpha"});
  report->ReportEnd();
  std::string const text = m_copy;
  std::size_t const header = text.find("alpha");
  ASSERT_NE(header, std::string::npos) << text;
  std::size_t const first = text.find("KTG: ;ver=7;hash=ab01;size=3;src=10.77.0.9;srcid=31;relay=relay.test;sb=10.77.0.0/24\r\n");
  std::size_t const second = text.find("KTG: ;ver=7;hash=cd02;size=4;src=relay.test;");
  EXPECT_LT(header, first) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.find("ef03"), std::string::npos) << text;
  EXPECT_EQ(text.find("quiet"), std::string::npos) << text;

  // What was reported goes; the mailbox site's records stay.
  statistics.RemoveKintraSites({"alpha"});
  EXPECT_TRUE(database->GetGatherDownloadInfo("alpha").empty());
  EXPECT_EQ(database->GetGatherDownloadInfo("mailboxsite4242").size(), 1u);
  std::unique_ptr<ReportFile> next = PlainReport();
  EXPECT_TRUE(statistics.ReportGatherInfo(*next).empty());
}

TEST_F(KintraReportStatisticsTest, AnActionsPrefetchRecordsAreItsAnswerLinesUntilItIsDeleted) {
  database->AddKintraPrefetchInfo(42, "ab01", 3, "relay.test", 0, "relay.test", "");
  database->AddKintraPrefetchInfo(43, "cd02", 4, "relay.test", 0, "relay.test", "");
  KintraReportStatistics statistics(configuration, database.get());
  EXPECT_EQ(statistics.PrefetchResults(42), "KT: ;id=42;hash=ab01;size=3;src=relay.test;sb=\r\n");
  statistics.RemoveKintraAction(42);
  EXPECT_TRUE(database->GetPrefetchDownloadInfo(42).empty());
  EXPECT_EQ(statistics.PrefetchResults(42), "");
  EXPECT_EQ(statistics.PrefetchResults(43), "KT: ;id=43;hash=cd02;size=4;src=relay.test;sb=\r\n");
}

}  // namespace kintra_report_statistics_test
