#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Client/Logging/Log.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/UIChannel/Dashboard/Instructions/ProcessingInstructionReceiver.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Files/FileErrors.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"
#include "tests/Client/UIChannel/Dashboard/DashboardTestSupport.h"
#include "tests/Client/UIChannel/UIQueueTap.h"

namespace {

namespace fs = std::filesystem;

class DashboardPages : public zln_test::LocalServicesFolder<zln_test::PageContextTest> {
 protected:
  // The setting folders do not set their base up: the page context is published here.
  void SetUp() override {
    LocalServicesFolder::SetUp();
    PageContextTest::SetUp();
    m_pages = fs::path(m_root) / "pages";
    fs::create_directories(m_pages);
    fs::create_directories(fs::path(m_root) / "Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(fs::path(m_root) / "Logs");
    Log::SetEnvironment(m_log.get());
  }
  void TearDown() override {
    Log::SetEnvironment(nullptr);
    m_log.reset();
    PageContextTest::TearDown();
    LocalServicesFolder::TearDown();
  }

  FileLocation Page(std::string const& name) const { return FileLocation(UTF8Ref((m_pages / name).string())); }
  void Write(std::string const& name, std::string const& text) const {
    std::ofstream(m_pages / name, std::ios::binary) << text;
  }
  std::string Read(std::string const& name) const {
    std::ifstream in(m_pages / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Everything the client log holds.
  std::string ClientLog() const {
    std::string all;
    for (auto const& entry : fs::directory_iterator(fs::path(m_root) / "Logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  fs::path m_pages;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

TEST_F(DashboardPages, APageIsWrittenProcessedBesideItsSource) {
  Write("_dashboard.html", "<b><?relevance 6*7?></b>");
  PreprocessRelevance(Page("_dashboard.html"), Page("_currentDashboard.html"));
  EXPECT_EQ(Read("_currentDashboard.html"), "<b>42</b>");
  EXPECT_EQ(fs::status(m_pages / "_currentDashboard.html").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Nothing but the page and its source is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_pages), fs::directory_iterator()), 2);
}

TEST_F(DashboardPages, AnOldDestinationIsReplaced) {
  Write("_dashboard.html", "new");
  Write("_currentDashboard.html", "old and longer");
  PreprocessRelevance(Page("_dashboard.html"), Page("_currentDashboard.html"));
  EXPECT_EQ(Read("_currentDashboard.html"), "new");
}

TEST_F(DashboardPages, AMissingSourceLeavesNoDestinationAndLogsNothing) {
  Write("_currentDashboard.html", "stale");
  PreprocessRelevance(Page("_dashboard.html"), Page("_currentDashboard.html"));
  EXPECT_FALSE(fs::exists(m_pages / "_currentDashboard.html"));
  EXPECT_EQ(ClientLog().find("Relevance Preprocessing failed"), std::string::npos);
}

TEST_F(DashboardPages, AFailureIsLoggedWithTheSourceAndLeavesNoDestination) {
  Write("_dashboard.html", "<?relevance 1");
  PreprocessRelevance(Page("_dashboard.html"), Page("_currentDashboard.html"));
  EXPECT_FALSE(fs::exists(m_pages / "_currentDashboard.html"));
  EXPECT_EQ(std::distance(fs::directory_iterator(m_pages), fs::directory_iterator()), 1);
  EXPECT_NE(ClientLog().find("Relevance Preprocessing failed for the following Client Dashboard: " +
                             (m_pages / "_dashboard.html").string()),
            std::string::npos);
}

TEST_F(DashboardPages, TheEntryPointsPassTheScannersFailuresOn) {
  Write("long.html", "<?" + std::string(65, 'r') + " 1?>");
  EXPECT_THROW(PreprocessRelevance(Page("long.html")), DataOverflow);
  EXPECT_THROW(PreprocessHTMLEscapedRelevance("<?relevance 1+1"), UnclosedProcessingInstruction);
  EXPECT_EQ(PreprocessHTMLEscapedRelevance("<i><?relevance 1+1?></i>"), "<i>2</i>");
}

TEST_F(DashboardPages, AMissingPageIsNotFoundAndAFolderIsNoPage) {
  EXPECT_THROW(PreprocessRelevance(Page("missing.html")), FileNotFoundError);
  fs::create_directory(m_pages / "folder.html");
  EXPECT_THROW(PreprocessRelevance(Page("folder.html")), FileIOError);
  try {
    PreprocessRelevance(Page("folder.html"));
  } catch (FileNotFoundError const&) {
    ADD_FAILURE() << "a folder reported as missing";
  } catch (...) {
  }
}

TEST_F(DashboardPages, ALinkAtThePageIsNotFollowed) {
  Write("secret.txt", "root only");
  fs::create_symlink(m_pages / "secret.txt", m_pages / "link.html");
  EXPECT_ANY_THROW(PreprocessRelevance(Page("link.html")));
  PreprocessRelevance(Page("link.html"), Page("out.html"));
  EXPECT_FALSE(fs::exists(m_pages / "out.html"));
}

TEST_F(DashboardPages, APageAboveSixteenMebibytesIsRefused) {
  constexpr std::uintmax_t kBound = 16u << 20;
  {
    std::ofstream big(m_pages / "big.html", std::ios::binary);
    big.seekp(std::streamoff(kBound));
    big.put('x');
  }
  EXPECT_THROW(PreprocessRelevance(Page("big.html")), DashboardPageTooLarge);
  fs::resize_file(m_pages / "big.html", kBound);
  EXPECT_EQ(PreprocessRelevance(Page("big.html")).size(), kBound);
}

// A page over the bound is refused by its size before a byte of it is read: a fault at its start
// (here an instruction name over the scanner's bound) is never reached.
TEST_F(DashboardPages, APageOverTheBoundIsRefusedBeforeItIsRead) {
  constexpr std::uintmax_t kBound = 16u << 20;
  Write("big.html", "<?" + std::string(65, 'r') + " 1?>");
  fs::resize_file(m_pages / "big.html", kBound + 1);
  EXPECT_THROW(PreprocessRelevance(Page("big.html")), DashboardPageTooLarge);
  fs::resize_file(m_pages / "big.html", kBound);
  EXPECT_THROW(PreprocessRelevance(Page("big.html")), DataOverflow);
}

TEST_F(DashboardPages, ALinkAtTheDestinationIsRemovedNotWrittenThrough) {
  Write("_dashboard.html", "page");
  Write("target.txt", "keep");
  fs::create_symlink(m_pages / "target.txt", m_pages / "_currentDashboard.html");
  PreprocessRelevance(Page("_dashboard.html"), Page("_currentDashboard.html"));
  EXPECT_EQ(Read("target.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(m_pages / "_currentDashboard.html"));
  EXPECT_EQ(Read("_currentDashboard.html"), "page");
}

TEST_F(DashboardPages, TheTimeLimitEndsALongEvaluation) {
  Store("_ZLNClient_Resource_DashboardEvalSeconds", "1");
  auto const start = std::chrono::steady_clock::now();
  std::string const page = PreprocessHTMLEscapedRelevance("[<?relevance number of integers in (1, 10000000000)?>]");
  auto const took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_NE(page, "[10000000000]");
  // The limit ends with the call.
  EXPECT_EQ(PreprocessHTMLEscapedRelevance("<?relevance 3?>"), "3");
}

TEST(ParseHrefTest, PageReferences) {
  struct Row {
    char const* reference;
    char const* expected;
  };
  Row const rows[] = {
      {"cid:load?page=a.html", "a.html"},
      {"CID:LOAD?PAGE=my%20page.html", "my page.html"},
      {"cid:load?page=Report_2-b.htm", "Report_2-b.htm"},
      {"cid:load?page=.x", "cid:load?page=.x"},
      {"cid:load?page=", "cid:load?page="},
      {"cid:load?page=../a.html", "cid:load?page=../a.html"},
      {"cid:load?page=a%2Fb.html", "cid:load?page=a%2Fb.html"},
      {"cid:load?page=a/b", "cid:load?page=a/b"},
      {"http://x/a.html", "http://x/a.html"},
      {"cid:open?page=a.html", "cid:open?page=a.html"},
  };
  for (Row const& row : rows) EXPECT_EQ(ParseHref(row.reference), row.expected) << row.reference;
}

TEST(IsExtendedTabTest, OnlyTheFourStandardTabsAreNotExtended) {
  for (char const* tab : {"Offers", "Progress", "Dashboard", "Technician"}) EXPECT_FALSE(IsExtendedTab(tab)) << tab;
  for (char const* tab : {"offers", "Reports", "", "Dashboards"}) EXPECT_TRUE(IsExtendedTab(tab)) << tab;
}

class PageRequests : public DashboardPages {
 protected:
  void SetUp() override {
    DashboardPages::SetUp();
    fs::create_directories(fs::path(m_root) / "data" / "__UICache" / "Reports");
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root + "/data")));
    m_cache = fs::path(AsStringView(StoragePath::GetUICacheLocation().Path()));
    fs::create_directories(m_cache / "Reports");
  }
  void CacheFile(fs::path const& relative, std::string const& text) const {
    std::ofstream(m_cache / relative, std::ios::binary) << text;
  }

  fs::path m_cache;
  zln_test::UIQueueTap m_tap;
};

TEST_F(PageRequests, ARequestedPageGoesToItsChannelProcessed) {
  CacheFile("help.html", "<?relevance 2*2?>");
  CacheFile("Reports/week.html", "w<?relevance 5?>");
  MakePageAvailable("cid:load?page=help.html", "Dashboard", 7);
  MakePageAvailable("cid:load?page=week.html", "Reports", 9);
  UIDataList items = m_tap.Take();
  ASSERT_EQ(items.size(), 2u);
  auto const& first = static_cast<UIPageAvailableData const&>(*items.front());
  EXPECT_EQ(first.page, "4");
  EXPECT_EQ(first.tabName, "Dashboard");
  EXPECT_EQ(first.channel, 7u);
  auto const& second = static_cast<UIPageAvailableData const&>(*items.back());
  EXPECT_EQ(second.page, "w5");
  EXPECT_EQ(second.tabName, "Reports");
  EXPECT_EQ(second.channel, 9u);
}

TEST_F(PageRequests, NoPageLeavesTheCacheAndFailuresSendNothing) {
  std::ofstream(fs::path(m_root) / "data" / "outside.html") << "outside";
  CacheFile("help.html", "help");
  MakePageAvailable("cid:load?page=missing.html", "Dashboard", 1);
  MakePageAvailable("cid:load?page=help.html", "..", 1);
  MakePageAvailable("cid:load?page=outside.html", "../..", 1);
  MakePageAvailable("cid:load?page=outside.html", "Reports/..", 1);
  MakePageAvailable("../outside.html", "Dashboard", 1);
  MakePageAvailable("", "Dashboard", 1);
  CacheFile("bad.html", "<?relevance 1");
  MakePageAvailable("cid:load?page=bad.html", "Dashboard", 1);
  EXPECT_TRUE(m_tap.Take().empty());
}

}  // namespace
