// The special folders by domain over a fixture system root, the lookup cache counted by the
// lookups that examine the file system, the named frameworks, and the items of the enabled
// and disabled folder pairs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files/SpecialFolders.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/FileSystem/SpecialFolderInspectors.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace special_folder_inspectors_test {

namespace fs = std::filesystem;
using file_system_test::Evaluate;
using file_system_test::Replace;
using file_system_test::WriteFile;

class SpecialFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-special-folders-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = fs::canonical(pattern).string();
    SystemRoot::Reset(m_root);
    ClearInspectorCaches(true);
    fs::create_directories(m_root + "/System/Library/CoreServices");
    fs::create_directories(m_root + "/System/Library/Frameworks/Foundation.framework");
    fs::create_directories(m_root + "/System/Library/CoreServices/Inner.framework");
    fs::create_directories(m_root + "/Library/Fonts");
    fs::create_directories(m_root + UserHome() + "/Documents");
    std::string const startup = m_root + "/System/Library/Startup Items";
    fs::create_directories(startup + "/sub");
    WriteFile(startup + "/a", "a");
    WriteFile(startup + "/b", "b");
    std::string const disabled = m_root + "/System/Library/Startup Items (Disabled)";
    fs::create_directories(disabled);
    WriteFile(disabled + "/b", "b");
    WriteFile(disabled + "/c", "c");
  }
  void TearDown() override {
    ClearInspectorCaches(true);
    SystemRoot::Reset("/");
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  static std::string UserHome() {
    return SpecialFolders::SystemPath(SpecialFolders::FolderType("cusr"), SpecialFolders::kUserDomain);
  }
  std::string Ask(std::string const& question) const { return Replace(Evaluate(question), m_root, "{R}"); }

  std::string m_root;
};

TEST_F(SpecialFolderTest, FoldersByDomainFrameworksAndPairs) {
  struct Question {
    char const* text;
    char const* answer;
  } const questions[] = {
      {"pathname of system folder", "{R}/System/Library/CoreServices"},
      {"(pathname of system folder of system domain = pathname of system folder, exists control strip modules "
       "folder)",
       "True, False"},
      {"(exists fonts folder, exists fonts folder of local domain, exists documents folder, exists documents folder "
       "of user domain)",
       "False, True, False, True"},
      // Both on-disk domains read as the system domain.
      {"(exists fonts folder of on system disk domain, pathname of system folder of on appropriate disk domain)",
       "False, {R}/System/Library/CoreServices"},
      {"(pathname of framework \"Foundation\", exists framework \"Foundation.framework\")",
       "{R}/System/Library/Frameworks/Foundation.framework, False"},
      {"exists framework \"Foundation\" of local domain", "False"},
      // A name with components is looked up as any name inside a folder is: read, never made.
      {"pathname of framework \"../CoreServices/Inner\"", "{R}/System/Library/Frameworks/../CoreServices/Inner.framework"},
      {"exists framework \"../Nowhere/Inner\"", "False"},
      {"names of startup items", "a|b|b|c"},
      {"enableds of startup items \"b\"", "True|False"},
      {"(number of enabled startup items, number of disabled startup items, exists disabled startup item \"a\", "
       "exists shutdown item \"a\")",
       "2, 2, False, False"},
      {"(names of it, enableds of it, disableds of it) of startup items \"c\"", "c, False, True"},
      {"(enabled of it, disabled of it) of enabled startup item \"a\"", "True, False"},
      {"exists enabled startup item \"sub\"", "False"},
      {"(number of extensions, number of control panels, number of shutdown items)", "0, 0, 0"},
      {"exists classic domain", "True"},
  };
  for (Question const& question : questions) EXPECT_EQ(Ask(question.text), question.answer) << question.text;
  // No lookup made a folder.
  EXPECT_FALSE(fs::exists(m_root + "/System/Library/Fonts"));
  EXPECT_FALSE(fs::exists(m_root + "/System/Library/Shutdown Items"));
  EXPECT_FALSE(fs::exists(m_root + "/System/Library/Nowhere"));
}

// The items of a pair's disabled folder come first when the enabled folder holds no file; with
// both folders gone every phrase yields nothing, without error.
TEST_F(SpecialFolderTest, PairsWithEmptyOrMissingFolders) {
  std::string const startup = m_root + "/System/Library/Startup Items";
  fs::remove(startup + "/a");
  fs::remove(startup + "/b");
  EXPECT_EQ(Ask("(names of it, enableds of it) of startup items"), "b, False|c, False");
  ClearInspectorCaches(true);
  fs::remove_all(startup);
  fs::remove_all(m_root + "/System/Library/Startup Items (Disabled)");
  EXPECT_EQ(Ask("(number of startup items, number of enabled startup items, number of disabled startup items, "
                "number of startup items \"b\", exists enabled startup item \"b\", exists disabled startup item "
                "\"b\")"),
            "0, 0, 0, 0, False, False");
}

TEST_F(SpecialFolderTest, TheCacheKeepsTenLookupsOldestReplacedFirst) {
  std::size_t const before = SpecialFolderExaminations();
  auto const examined = [&] { return SpecialFolderExaminations() - before; };
  // The world phrase is the system domain's: one entry for both.
  EXPECT_EQ(Ask("(exists system folder, exists system folder of system domain)"), "True, True");
  EXPECT_EQ(examined(), 1u);
  // A failed lookup fills no entry and is asked afresh.
  EXPECT_EQ(Ask("(exists fonts folder, exists fonts folder)"), "False, False");
  EXPECT_EQ(examined(), 3u);
  // Nine more distinct pairs: the system folder's entry, filled first, is replaced.
  EXPECT_EQ(Ask("number of (domain top folder of local domain; domain library folder of local domain)"), "2");
  fs::create_directories(m_root + "/Library/Application Support");
  fs::create_directories(m_root + "/Library/Preferences");
  fs::create_directories(m_root + "/Library/Caches");
  fs::create_directories(m_root + "/Library/Frameworks");
  fs::create_directories(m_root + "/Library/Audio");
  fs::create_directories(m_root + "/Library/Speech");
  fs::create_directories(m_root + "/Library/Components");
  EXPECT_EQ(Ask("number of (application support folder of local domain; preferences folder of local domain; cache "
                "folder of local domain; framework folder of local domain; audio folder of local domain; speech "
                "folder of local domain; component folder of local domain)"),
            "7");
  EXPECT_EQ(examined(), 12u);
  // Ten pairs are kept: the last nine and the fonts folder of the local domain below.
  EXPECT_EQ(Ask("exists fonts folder of local domain"), "True");
  EXPECT_EQ(examined(), 13u);
  EXPECT_EQ(Ask("exists component folder of local domain"), "True");
  EXPECT_EQ(examined(), 13u);
  // The system folder's entry went first; asking again examines it anew.
  EXPECT_EQ(Ask("exists system folder"), "True");
  EXPECT_EQ(examined(), 14u);
  // A folder removed after its lookup is answered until the caches are cleared.
  fs::remove_all(m_root + "/Library/Fonts");
  EXPECT_EQ(Ask("exists fonts folder of local domain"), "True");
  ClearInspectorCaches(true);
  EXPECT_EQ(Ask("exists fonts folder of local domain"), "False");
}

// Every step of a pair's walk gives the evaluation its chance to stop, so a folder of very many
// items is bounded by the time limit like any folder walk.
TEST_F(SpecialFolderTest, PairWalksCanBeInterrupted) {
  std::string const startup = m_root + "/System/Library/Startup Items";
  for (int i = 0; i < 50; ++i) WriteFile(startup + "/f" + std::to_string(i), "");
  for (char const* question : {"number of startup items", "number of enabled startup items"}) {
    ClearInspectorCaches(true);
    evaluation_test::BudgetContext const due(10);
    EXPECT_THROW(evaluation_test::Evaluate(due, question), InspectorInterruption) << question;
    EXPECT_LE(due.asked, 12) << question;
  }
}

// Repeated lookups in one evaluation examine the file system once.
TEST_F(SpecialFolderTest, RepeatedLookupsExamineOnce) {
  std::size_t const before = SpecialFolderExaminations();
  EXPECT_EQ(Ask("number of (integers in (1, 1000)) whose (exists fonts folder of local domain)"), "1000");
  EXPECT_EQ(SpecialFolderExaminations() - before, 1u);
}

}  // namespace special_folder_inspectors_test
