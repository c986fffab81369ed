#include "ClientUI/DashboardStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ClientUI/SessionDoubles.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace {

using namespace zln_test;
namespace fs = std::filesystem;

class DashboardStoreTest : public ::testing::Test {
 protected:
  DashboardStoreTest() : base(folder.PathOf("base")) {
    fs::create_directories(base);
    store.Changed.connect([this](ClientDashboard const& dashboard) { changed.push_back(TextOf(dashboard.id)); });
  }

  void Write(std::string const& relative, std::string const& bytes) {
    fs::create_directories(fs::path(base + "/" + relative).parent_path());
    std::ofstream(base + "/" + relative) << bytes;
  }
  std::string Read(std::string const& relative) {
    std::ifstream in(base + "/" + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Initialize(InitializationInfo const& info = InitializationInfo()) {
    store.Initialize(FileLocation(UTF8Ref(base)), info);
  }
  std::vector<std::string> FolderIDs() const {
    std::vector<std::string> ids;
    for (ClientDashboard const& dashboard : store.FolderDashboards()) ids.push_back(TextOf(dashboard.id));
    return ids;
  }

  TemporaryFolder folder;
  std::string base;
  ManualClock clock;
  DashboardStore store{clock.Clock(), NullOr<UIText>(Text("en")), NullOr<UIText>(Text("de"))};
  std::vector<std::string> changed;
};

TEST_F(DashboardStoreTest, FoldersWithAPageAreDashboardsInNameOrder) {
  Write("Gamma/_currentDashboard.html", "g");
  Write("Beta/other.html", "b");
  Write("Alpha/_currentDashboard.html", "a");
  Write("_loose.html", "x");
  Initialize();
  EXPECT_EQ(FolderIDs(), (std::vector<std::string>{"Alpha", "Gamma"}));
  std::string const url = TextOf(store.FolderDashboards().front().pageURL);
  EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
  EXPECT_NE(url.find("/base/Alpha/_currentDashboard.html"), std::string::npos) << url;
  EXPECT_EQ(TextOf(store.FolderDashboards().front().displayName), "Alpha");
  EXPECT_TRUE(store.LegacyDashboard().IsNull());
  EXPECT_TRUE(store.TechnicianDashboard().IsNull());
}

TEST_F(DashboardStoreTest, AFolderThatIsALinkIsNoDashboard) {
  Write("Real/_currentDashboard.html", "r");
  fs::create_directory_symlink(base + "/Real", base + "/Linked");
  Initialize();
  EXPECT_EQ(FolderIDs(), std::vector<std::string>{"Real"});
}

TEST_F(DashboardStoreTest, TheTopLevelPagesKeepTheirNamesAsDelivered) {
  InitializationInfo info;
  info.supportFiles.emplace_back("<p>", Text("_CURRENTDASHBOARD.HTML"), UIText());
  info.supportFiles.emplace_back("<p>", Text("_currentTechnician.html"), UIText());
  Initialize(info);
  ASSERT_FALSE(store.LegacyDashboard().IsNull());
  EXPECT_EQ(TextOf(store.LegacyDashboard()->id), "Dashboard");
  EXPECT_EQ(TextOf(store.LegacyDashboard()->displayName), "Dashboard");
  EXPECT_NE(TextOf(store.LegacyDashboard()->pageURL).find("/_CURRENTDASHBOARD.HTML"), std::string::npos);
  ASSERT_FALSE(store.TechnicianDashboard().IsNull());
  EXPECT_EQ(TextOf(store.TechnicianDashboard()->id), "Technician");
  EXPECT_EQ(TextOf(store.TechnicianDashboard()->displayName), "Technician");
}

struct LabelCase {
  char const* name;
  char const* file;
  char const* contents;
  char const* label;
};
void PrintTo(LabelCase const& value, std::ostream* out) { *out << value.name; }

class DashboardLabelTest : public DashboardStoreTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(DashboardLabelTest, TheUsersLanguageMayRenameTheTab) {
  LabelCase const& row = GetParam();
  Write("Sales/_currentDashboard.html", "s");
  if (*row.file != '\0') Write(std::string("Sales/") + row.file, row.contents);
  Initialize();
  ASSERT_EQ(store.FolderDashboards().size(), 1u);
  EXPECT_EQ(TextOf(store.FolderDashboards().front().displayName), row.label);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, DashboardLabelTest,
    ::testing::Values(LabelCase{"NoFile", "", "", "Sales"},
                      LabelCase{"FirstLanguage", "en.xlat", "Sales\tVerkauf\n", "Verkauf"},
                      LabelCase{"SecondLanguage", "de.xlat", "Sales\tVentes\n", "Ventes"},
                      LabelCase{"OtherKeyOnly", "en.xlat", "Other\tAndere\n", "Sales"},
                      LabelCase{"UnboundPlaceholderStays", "en.xlat", "Sales\t{count} sold\n", "{count} sold"},
                      LabelCase{"OtherLanguage", "fr.xlat", "Sales\tVentes\n", "Sales"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DashboardStoreTest, APageIsWrittenWhereItsDashboardLives) {
  Write("Sales/_currentDashboard.html", "old");
  Initialize();
  ASSERT_TRUE(store.TryQueueRefresh(Text("Sales")));
  EXPECT_FALSE(store.TryQueueRefresh(Text("Sales")));
  store.PageAvailable(FileTransfer("new", Text("_currentDashboard.html"), Text("Sales")));
  EXPECT_EQ(Read("Sales/_currentDashboard.html"), "new");
  EXPECT_EQ(changed, std::vector<std::string>{"Sales"});
  EXPECT_TRUE(store.TryQueueRefresh(Text("Sales"))) << "the page ended the pending reload";

  store.PageAvailable(FileTransfer("x", Text("_currentDashboard.html"), Text("Unknown")));
  store.PageAvailable(FileTransfer("x", Text("other.html"), UIText()));
  EXPECT_FALSE(fs::exists(base + "/Unknown"));
  EXPECT_FALSE(fs::exists(base + "/other.html"));
  EXPECT_EQ(changed.size(), 1u);
}

TEST_F(DashboardStoreTest, ATopLevelPageMakesOrReplacesItsDashboard) {
  Initialize();
  ASSERT_TRUE(store.TryQueueRefresh(Text("Dashboard")));
  store.PageAvailable(FileTransfer("legacy", Text("_currentdashboard.html"), UIText()));
  ASSERT_FALSE(store.LegacyDashboard().IsNull());
  EXPECT_NE(TextOf(store.LegacyDashboard()->pageURL).find("/_currentdashboard.html"), std::string::npos);
  EXPECT_EQ(Read("_currentdashboard.html"), "legacy");
  EXPECT_TRUE(store.TryQueueRefresh(Text("Dashboard")));
  store.PageAvailable(FileTransfer("tech", Text("_CurrentTechnician.html"), UIText()));
  ASSERT_FALSE(store.TechnicianDashboard().IsNull());
  EXPECT_EQ(Read("_CurrentTechnician.html"), "tech");
  EXPECT_EQ(changed, (std::vector<std::string>{"Dashboard", "Technician"}));
}

TEST_F(DashboardStoreTest, APageThatCannotBeWrittenKeepsTheReloadPending) {
  Write("Sales/_currentDashboard.html", "old");
  Initialize();
  ASSERT_TRUE(store.TryQueueRefresh(Text("Sales")));
  EXPECT_THROW(store.PageAvailable(FileTransfer("x", Text("../escape.html"), Text("Sales"))), UnsafeTransferName);
  EXPECT_FALSE(fs::exists(base + "/escape.html"));
  EXPECT_TRUE(changed.empty());
  EXPECT_FALSE(store.TryQueueRefresh(Text("Sales")));
}

TEST_F(DashboardStoreTest, AReloadWhosePageNeverComesLapsesAfterAMinute) {
  Initialize();
  ASSERT_TRUE(store.TryQueueRefresh(Text("Sales")));
  clock.now += DashboardStore::kReloadLapse - TimeInterval(1);
  EXPECT_FALSE(store.TryQueueRefresh(Text("Sales")));
  clock.now += TimeInterval(1);
  EXPECT_TRUE(store.TryQueueRefresh(Text("Sales")));
  // The new request runs its own minute.
  clock.now += DashboardStore::kReloadLapse - TimeInterval(1);
  EXPECT_FALSE(store.TryQueueRefresh(Text("Sales")));
  EXPECT_TRUE(store.TryQueueRefresh(Text("Other"))) << "tabs are pending apart";
}

TEST_F(DashboardStoreTest, AnEmptyOrMissingLanguageNamesNoFile) {
  Write("Sales/_currentDashboard.html", "s");
  Write("Sales/.xlat", "Sales\tNameless\n");
  Write("Sales/de.xlat", "Sales\tVerkauf\n");
  FileLocation const sales(UTF8Ref(base + "/Sales"));
  EXPECT_EQ(TextOf(DashboardDisplayName(sales, NullOr<UIText>(Text("")), NullOr<UIText>())), "Sales");
  EXPECT_EQ(TextOf(DashboardDisplayName(sales, NullOr<UIText>(), NullOr<UIText>(Text("de")))), "Verkauf");
  EXPECT_EQ(TextOf(DashboardDisplayName(sales, NullOr<UIText>(Text("")), NullOr<UIText>(Text("de")))), "Verkauf");
}

TEST_F(DashboardStoreTest, AFolderWithoutPageIsRefused) {
  Write("Empty/readme.txt", "x");
  EXPECT_THROW(DashboardFromFolder(FileLocation(UTF8Ref(base + "/Empty")), NullOr<UIText>(), NullOr<UIText>()),
               NotADashboardFolder);
}

}  // namespace
