// The application phrases over a fixture system root and a fake process table: installed
// applications by name and path, their text form, and which table entries count as running or
// recently run applications.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Applications/ApplicationInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"
#include "Strings/ByteStrings.h"
#include "tests/Inspectors/Portable/Client/GoldenAnswers.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace application_inspectors_test {

namespace fs = std::filesystem;
using evaluation_test::Evaluate;

// Evaluates application phrases against a temporary folder laid out as a system root and a process
// table held in a global vector. SetUp builds the tree, points SystemRoot at it and fills the
// table. Ask then sends a question through TableContext, whose callbacks read the table when they
// are called, so a test can assign a new table between two questions. The application list is kept
// from one question to the next, so new desktop entries show after ResetApplicationCache. The
// context and the user list belong to the fixture, and TearDown withdraws the user list before
// they go.
struct FakeProcess {
  std::string name;
  std::string path;
  bool running;
};
// Order matters: the callbacks take the lowest index as the first entry of a name.
std::vector<FakeProcess> gTable;

bool SameName(std::string_view a, std::string_view b) { return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b)); }

class TableContext : public InspectorContext, public InspectorProcessTableContext {
 public:
  TableContext() {
    // An index past the end sets found to false and leaves the other outputs alone, which is how a
    // caller learns that the table has ended. isFirst compares with the lower indexes ignoring
    // case: in {"gedit", "GEdit"} index 1 gets false.
    processName = [](unsigned index, std::string& name, bool& isFirst, bool& found) {
      found = index < gTable.size();
      if (!found) return;
      name = gTable[index].name;
      isFirst = true;
      for (unsigned i = 0; i < index; ++i)
        if (SameName(gTable[i].name, name)) isFirst = false;
    };
    processActive = [](unsigned index) { return index < gTable.size() && gTable[index].running; };
    // Takes the first entry of the name whether it runs or not. With a stopped gedit before a
    // running one this finds the stopped entry, while processActiveByName passes over it and finds
    // the second.
    processByName = [](std::string_view name, std::string& path, bool& found) {
      found = false;
      for (FakeProcess const& p : gTable)
        if (SameName(p.name, name)) {
          path = p.path;
          found = true;
          return;
        }
    };
    processActiveByName = [](std::string_view name, std::string& path, bool& found) {
      found = false;
      for (FakeProcess const& p : gTable)
        if (p.running && SameName(p.name, name)) {
          path = p.path;
          found = true;
          return;
        }
    };
    // The number stays the same even when a test replaces the table.
    instance = [] { return std::uint32_t{7}; };
  }
};

// With no users, no home folder can add applications to the expected answers.
class NoUsers : public MacintoshPlatform::LocalUserList {
 public:
  std::vector<MacintoshPlatform::LocalUser> Users() const override { return {}; }
};

void Write(fs::path const& path, std::string const& text, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

class ApplicationInspectorsTest : public ::testing::Test {
 protected:
  // The root is made canonical because answers are compared with paths as text, and a link in the
  // temporary folder's path would make them differ. The cache is reset so that a list from an
  // earlier test's root is not used here.
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("appinspect-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = fs::canonical(pattern);
    R = m_root.string();
    SystemRoot::Reset(R);
    SetApplicationUserList(&m_users);
    ResetApplicationCache();
    Write(m_root / "usr/lib/firefox-esr/firefox-esr", "x", true);
    Write(m_root / "usr/bin/gedit", "x", true);
    Write(m_root / "usr/bin/top", "x", true);
    // Needs a file system that tells names apart by case; otherwise this would write over gedit
    // and the checks on case would prove nothing.
    Write(m_root / "usr/bin/GEDIT", "x", true);
    fs::path const apps = m_root / "usr/share/applications";
    Write(apps / "firefox-esr.desktop",
          "[Desktop Entry]\nExec=/usr/lib/firefox-esr/firefox-esr %u\nComment=Browse the Web\n", false);
    // Exec without a folder: the program has to be found by its bare name, here in usr/bin of the
    // root.
    Write(apps / "gedit.desktop", "[Desktop Entry]\nExec=gedit %U\n", false);
    Write(apps / "gone.desktop", "[Desktop Entry]\nExec=/usr/bin/gone\n", false);
    // A version takes two steps: this list ties the program's path to a package, and the status
    // file gives that package's version.
    Write(m_root / "var/lib/dpkg/info/firefox-esr.list", "/usr/lib/firefox-esr/firefox-esr\n", false);
    Write(m_root / "var/lib/dpkg/status", "Package: firefox-esr\nVersion: 115.6.0esr-1\n", false);
    // One entry matches an installed application. The others are a program with no desktop entry,
    // a path that differs from gedit's in case alone, and a name unknown to the fixture.
    gTable = {{"firefox-esr", R + "/usr/lib/firefox-esr/firefox-esr", true},
              {"top", "/usr/bin/top", true},
              {"GEDIT", R + "/usr/bin/GEDIT", true},
              {"other", "/usr/bin/other", true}};
  }
  // The user list is withdrawn here because m_users is destroyed with the fixture, and the pointer
  // would outlive it.
  void TearDown() override {
    ResetApplicationCache();
    SetApplicationUserList(nullptr);
    SystemRoot::Reset("/");
    fs::remove_all(m_root);
    gTable.clear();
  }
  std::string Ask(std::string const& question) { return Evaluate(m_context, question); }

  fs::path m_root;
  std::string R;
  NoUsers m_users;
  TableContext m_context;
};

TEST_F(ApplicationInspectorsTest, InstalledRunningAndTextForm) {
  EXPECT_EQ(Ask("names of applications"), "firefox-esr|gedit");
  EXPECT_EQ(Ask("exists application \"FIREFOX-ESR\""), "True");
  EXPECT_EQ(Ask("application \"" + R + "/usr/lib/firefox-esr/firefox-esr\" as string"),
            "\"firefox-esr\" \"115.6.0esr-1\" \"firefox-esr\" \"115.6.0esr-1\" \"Browse the Web\"");
  // No package lists gedit and its entry has no Comment, so those fields stay as empty quotes and
  // keep their places.
  EXPECT_EQ(Ask("application \"gedit\" as string"), "\"gedit\" \"\" \"gedit\" \"\" \"\"");
  // GEDIT is another file than gedit: paths are told apart by case.
  EXPECT_EQ(Ask("names of running applications"), "firefox-esr");
  // top is running in the table, but without a desktop entry it is no application.
  EXPECT_EQ(Ask("exists running application \"top\""), "False");
  EXPECT_EQ(Ask("exists running application \"Firefox-ESR\""), "True");
  // A name matches in either case, as FIREFOX-ESR does above, but a path must match exactly.
  EXPECT_EQ(Ask("exists application \"" + R + "/usr/bin/GEDIT\""), "False");
  EXPECT_EQ(Ask("names of applications of folder \"" + R + "/usr/bin\""), "gedit");
  EXPECT_EQ(Ask("names of regapps"), "firefox-esr|gedit");
  // A byte string names an application as its UTF-8 text does.
  EXPECT_EQ(Ask("name of application (\"GEDIT\" as binary_string)"), "gedit");
  EXPECT_EQ(Ask("exists application (\"" + R + "/usr/lib/firefox-esr/firefox-esr\" as binary_string)"), "True");
  EXPECT_EQ(Ask("exists application (\"top\" as binary_string)"), "False");
  // Byte 255 cannot occur in UTF-8, so the question throws instead of answering False.
  EXPECT_THROW(Ask("exists application (byte 255)"), UnrepresentableBinaryStringU8);
  // A bundle's executable finds only that bundle.
  EXPECT_EQ(Ask("exists application \"" + R + "/opt/Foo.app/Contents/MacOS/foo\""), "False");
}

// The golden file names the fixture root "{R}".
TEST_F(ApplicationInspectorsTest, AnswersAsTheGoldenFileSays) {
  std::string golden = golden_answers::ReadGolden("applications.yoq");
  for (std::size_t at; (at = golden.find("{R}")) != std::string::npos;) golden.replace(at, 3, R);
  EXPECT_EQ(golden_answers::AnswerFile(m_context, golden), golden);
}

// The line without fields is skipped and the reading goes on. An empty home field gives no value,
// not an empty string; the folder searches stop at such a user, so the difference counts.
TEST_F(ApplicationInspectorsTest, AccountsFromThePasswdFile) {
  Write(m_root / "etc/passwd",
        "root:x:0:0:root:/root:/bin/bash\nbad line\nnohome:x:5:5:::/bin/sh\nann:x:1000:1000:Ann:/home/ann:/bin/sh\n",
        false);
  std::vector<MacintoshPlatform::LocalUser> const users = PasswdUserList().Users();
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].name, "root");
  EXPECT_EQ(users[0].home, "/root");
  EXPECT_EQ(users[1].name, "nohome");
  EXPECT_FALSE(users[1].home);
  EXPECT_EQ(users[2].home, "/home/ann");
}

// An entry counts as running if it is the first of its name and is active. In the second case the
// stopped gedit at index 0 is first but not active, and the running one at index 1 is not first,
// so firefox-esr alone remains. The recent phrase applies neither test and repeats a name once for
// every entry.
TEST_F(ApplicationInspectorsTest, FirstEntryOfANameDecidesRunningRecentListsEveryEntry) {
  std::string const fox = R + "/usr/lib/firefox-esr/firefox-esr";
  std::string const gedit = R + "/usr/bin/gedit";
  struct Case {
    char const* title;
    std::vector<FakeProcess> table;
    char const* running;
    char const* recent;
  } const cases[] = {
      {"two running of one name", {{"gedit", gedit, true}, {"GEdit", gedit, true}}, "gedit", "gedit|gedit"},
      {"a stopped first hides later ones",
       {{"gedit", gedit, false}, {"gedit", gedit, true}, {"firefox-esr", fox, true}},
       "firefox-esr",
       "gedit|gedit|firefox-esr"},
      {"not in the list", {{"other", "/usr/bin/other", true}}, "", ""},
  };
  for (Case const& c : cases) {
    gTable = c.table;
    EXPECT_EQ(Ask("names of running applications"), c.running) << c.title;
    EXPECT_EQ(Ask("names of recent applications"), c.recent) << c.title;
  }
  gTable = {{"gedit", gedit, false}};
  EXPECT_EQ(Ask("exists running application \"gedit\""), "False");
  EXPECT_EQ(Ask("name of recent application \"gedit\""), "gedit");
}

// The kept list still holds gedit, yet the answer drops it because its file is gone. The new entry
// for top stays unseen until the reset forces another search.
TEST_F(ApplicationInspectorsTest, DeletedApplicationLeftOutUntilTheListIsSearchedAgain) {
  EXPECT_EQ(Ask("names of applications"), "firefox-esr|gedit");
  fs::remove(m_root / "usr/bin/gedit");
  Write(m_root / "usr/share/applications/zz.desktop", "[Desktop Entry]\nExec=top\n", false);
  EXPECT_EQ(Ask("names of applications"), "firefox-esr");
  ResetApplicationCache();
  EXPECT_EQ(Ask("names of applications"), "firefox-esr|top");
}

// Installed applications come from files, so that phrase still answers in a context with no
// process table, while the running and recent phrases throw.
TEST_F(ApplicationInspectorsTest, WithoutAProcessTableNoInspectorContext) {
  evaluation_test::BudgetContext const plain(1000);
  EXPECT_THROW(Evaluate(plain, "names of running applications"), NoInspectorContext);
  EXPECT_THROW(Evaluate(plain, "exists recent application \"gedit\""), NoInspectorContext);
  EXPECT_EQ(Evaluate(plain, "names of applications"), "firefox-esr|gedit");
}

}  // namespace application_inspectors_test
