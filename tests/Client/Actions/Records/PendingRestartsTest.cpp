/*
 * Takes the pending restart list through its life: names go in through SetRestartPending and are
 * checked through the query functions, the XML file and the inspectors' context. Two pieces of
 * state decide an answer: the names, held in memory and in the file, and the boot mark, a boot
 * time stored as text in the settings. The names count while the mark matches the text of the
 * current boot. Tests change the boot time or the zone to break that match, and call
 * ForgetPendingRestartList to make the next use load the file again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Records/BootMark.h"
#include "Client/Actions/Records/ClientPendingRestartContext.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Formats/XML/XMLTreeParser.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "tests/BoundedRun.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace pending_restarts_test {

namespace {

using MacintoshPlatform::OptionsManager;

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

class PendingRestartsTest : public zln_test::RecordsFolder {
 protected:
  std::string ListPath() const { return GlobalPath("__PendingRestartList"); }
  bool ListExists() const { return std::filesystem::exists(ListPath()); }
  // Subfolders are skipped, so a test can compare the plain files exactly and notice a leftover
  // temporary one.
  std::vector<std::string> GlobalFiles() const {
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(GlobalPath(""))) {
      if (!entry.is_directory()) files.push_back(entry.path().filename().string());
    }
    return files;
  }
  // The listed names, read through the list.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    // No call gives the length, so the index climbs until the list throws; a list of two names
    // ends at index 2.
    for (std::size_t index = 0;; ++index) {
      try {
        names.push_back(Text(GetPendingRestartName(index)));
      } catch (std::out_of_range const&) {
        return names;
      }
    }
  }
  // The names of the file's "Name" elements, as the XML parser reads them.
  std::vector<std::string> FileNames() const {
    std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(ReadFile(ListPath())));
    std::vector<std::string> names;
    // A wrong root name becomes an extra entry, which makes the caller's comparison fail and show
    // why.
    if (std::string(AsStringView(root->Name())) != "PendingRestartList") names.push_back("(root)");
    for (XMLElement const& child : root->Children()) {
      names.push_back(std::string(AsStringView(child.Name())) + "=" +
                      std::string(AsStringView(child.GetValue())));
    }
    return names;
  }
};

TEST_F(PendingRestartsTest, NothingIsPendingUntilAnActionAsksForARestart) {
  EXPECT_FALSE(IsAnyRestartPending());
  EXPECT_FALSE(GetGlobalRestartPending());
  // The empty text can itself be a listed name, so it must not count as pending while the list is
  // empty.
  EXPECT_FALSE(IsRestartPending(UTF8Ref("")));
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(ListExists());
  EXPECT_EQ(OptionsManager::GetBootTime(), "");
}

TEST_F(PendingRestartsTest, ANameInAnyLetterCaseIsKeptOnceAndMakesARestartPending) {
  SetRestartPending(UTF8Ref("A"));
  SetRestartPending(UTF8Ref("a"));
  EXPECT_TRUE(IsAnyRestartPending());
  EXPECT_TRUE(GetGlobalRestartPending());
  EXPECT_TRUE(IsRestartPending(UTF8Ref("a")));
  EXPECT_TRUE(IsRestartPending(UTF8Ref("A")));
  EXPECT_FALSE(IsRestartPending(UTF8Ref("B")));
  EXPECT_FALSE(IsRestartPending(UTF8Ref("")));
  // The first spelling stays; the later "a" matches it and adds nothing.
  EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(OptionsManager::GetBootTime(), zln_test::kBootText);
  EXPECT_EQ(ReadFile(ListPath()),
            "<?xml version=\"1.0\" "
            "encoding=\"UTF-8\"?>\n<PendingRestartList>\n\t<Name>A</Name>\n</PendingRestartList>\n");
  struct stat info {};
  ASSERT_EQ(::stat(ListPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // No other file in the global folder: the new list went in under its name.
  EXPECT_EQ(GlobalFiles(), (std::vector<std::string>{"__PendingRestartList"}));
}

TEST_F(PendingRestartsTest, TheListKeepsItsOrderAndNamesThatNeedEscaping) {
  SetRestartPending(UTF8Ref("Patch <1> & \"2\""));
  SetRestartPending(UTF8Ref(""));
  SetRestartPending(UTF8Ref("Reboot"));
  // The second empty name is a duplicate like any other, so three entries remain of four calls.
  SetRestartPending(UTF8Ref(""));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Patch <1> & \"2\"", "", "Reboot"}));
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"Name=Patch <1> & \"2\"", "Name=", "Name=Reboot"}));
  EXPECT_TRUE(IsRestartPending(UTF8Ref("")));
  EXPECT_TRUE(IsRestartPending(UTF8Ref("PATCH <1> & \"2\"")));
}

TEST_F(PendingRestartsTest, ANewProcessReloadsTheList) {
  SetRestartPending(UTF8Ref("Patch"));
  SetRestartPending(UTF8Ref("Reboot"));
  // The child process starts with this test's names in memory. Forgetting them and reopening the
  // stores leaves the files as the source of its answers; a returned text says what went wrong.
  EXPECT_EXIT(zln_test::RunBounded([&]() -> std::string {
                ForgetPendingRestartList();
                OpenStores();
                if (!IsRestartPending(UTF8Ref("patch"))) return "patch is not pending";
                if (Names() != std::vector<std::string>{"Patch", "Reboot"}) return "the names differ";
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(PendingRestartsTest, AfterARebootNothingIsPendingAndTheFirstLoadDeletesTheFile) {
  SetRestartPending(UTF8Ref("Patch"));
  // The boot text moves from 22:13:20 to 23:13:20, so the stored mark names an earlier boot.
  WriteBootTime(zln_test::kBootSeconds + 3600);
  // This process still holds the names, but the mark no longer counts.
  EXPECT_FALSE(IsAnyRestartPending());
  EXPECT_FALSE(IsRestartPending(UTF8Ref("Patch")));
  // The list was already in memory, so nothing has loaded the file since the boot changed; the
  // load is what deletes it.
  EXPECT_TRUE(ListExists());

  ForgetPendingRestartList();
  EXPECT_FALSE(IsRestartPending(UTF8Ref("Patch")));
  EXPECT_FALSE(ListExists());
  EXPECT_TRUE(Names().empty());
  // The stored mark stays; only the boot it names is over.
  EXPECT_EQ(OptionsManager::GetBootTime(), zln_test::kBootText);
}

// A stale file serves as the probe: it disappears when a call loads the list and stays when a call
// looks at the mark alone.
TEST_F(PendingRestartsTest, EachCallButTheGlobalTestLoadsTheList) {
  SetRestartPending(UTF8Ref("Patch"));
  WriteBootTime(zln_test::kBootSeconds + 1);
  ForgetPendingRestartList();
  EXPECT_FALSE(GetGlobalRestartPending());
  EXPECT_TRUE(ListExists());
  // Called for its load; the answer is not needed.
  IsAnyRestartPending();
  EXPECT_FALSE(ListExists());

  // This stores the mark for the current boot and writes a new file, which the next change of boot
  // time makes stale again.
  SetRestartPending(UTF8Ref("Again"));
  WriteBootTime(zln_test::kBootSeconds + 2);
  ForgetPendingRestartList();
  InitRestartPending();
  EXPECT_FALSE(ListExists());

  SetRestartPending(UTF8Ref("Again"));
  WriteBootTime(zln_test::kBootSeconds + 3);
  ForgetPendingRestartList();
  // The stale list has to be dropped before the mark is renewed. In the other order the old names
  // would count for the new boot, and the file would stay.
  SetGlobalRestartPending();
  EXPECT_FALSE(ListExists());
  EXPECT_TRUE(GetGlobalRestartPending());
  EXPECT_TRUE(Names().empty());
}

TEST_F(PendingRestartsTest, OnlyTheNameChildrenOfTheRootAreRead) {
  // Without a current mark the load would delete the file instead of reading it. This call sets
  // the mark without loading the list, so the file written next is still read.
  MacintoshPlatform::SetGlobalRestartPending();
  WriteFile(ListPath(),
            "<?xml "
            "version=\"1.0\"?><Restarts><Name>one</Name><Other>x</Other><Name>two</Name><Nested><Name>deep</"
            "Name></Nested><name>lower</name><Name></Name><Name>t&amp;w</Name></Restarts>");
  // The root's own name is not checked. "Other", the lower-case "name" and the nested "deep" are
  // left out, while an empty Name element gives an empty name.
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "", "t&w"}));
  EXPECT_FALSE(IsRestartPending(UTF8Ref("deep")));
  EXPECT_TRUE(IsRestartPending(UTF8Ref("TWO")));
}

struct BadFileCase {
  char const* name;
  std::string (*text)();
};

// GoogleTest picks this up for its messages, which then show the case's name instead of the
// struct's bytes.
void PrintTo(BadFileCase const& c, std::ostream* out) { *out << c.name; }

std::string Empty() { return ""; }
std::string NoElement() { return "just text"; }
// Deeper than the XML reader goes.
std::string TooDeep() {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<Name>";
  return text + "x";
}
// A well-formed list, but longer than any list the agent writes.
std::string Oversized() {
  // The padding is 16 x 1,048,576 = 16,777,216 spaces, so size alone sets this file apart from a
  // readable list.
  return "<PendingRestartList><Name>a</Name>" + std::string(std::size_t(16) << 20, ' ') +
         "</PendingRestartList>";
}

class PendingRestartBadFileTest : public PendingRestartsTest,
                                  public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(PendingRestartBadFileTest, GivesAnEmptyListUnreported) {
  MacintoshPlatform::SetGlobalRestartPending();
  WriteFile(ListPath(), GetParam().text());
  EXPECT_TRUE(Names().empty());
  // The mark answers here, not the names: a restart can be pending with an empty list.
  EXPECT_TRUE(IsAnyRestartPending());
  // The next name replaces what could not be read.
  SetRestartPending(UTF8Ref("New"));
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"Name=New"}));
}

INSTANTIATE_TEST_SUITE_P(Files, PendingRestartBadFileTest,
                         ::testing::Values(BadFileCase{"Empty", &Empty}, BadFileCase{"NoElement", &NoElement},
                                           BadFileCase{"TooDeep", &TooDeep},
                                           BadFileCase{"Oversized", &Oversized}),
                         [](::testing::TestParamInfo<BadFileCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PendingRestartsTest, AFolderInPlaceOfTheFileGivesAnEmptyList) {
  MacintoshPlatform::SetGlobalRestartPending();
  std::filesystem::create_directory(ListPath());
  // Reading a folder as the list must neither throw nor yield names.
  EXPECT_TRUE(Names().empty());
  SetRestartPending(UTF8Ref("Kept"));
  // The name is found in memory; a file cannot take the folder's place.
  EXPECT_TRUE(IsRestartPending(UTF8Ref("Kept")));
}

TEST_F(PendingRestartsTest, AChangedTimeZoneEndsThePendingState) {
  SetRestartPending(UTF8Ref("Patch"));
  // The mark is local time: the same boot reads 17:13:20 in EST5 and 22:13:20 in UTC0. Going back
  // to UTC0 makes the stored text match again, and the names held in memory count once more.
  SetZone("EST5");
  EXPECT_FALSE(IsAnyRestartPending());
  EXPECT_FALSE(IsRestartPending(UTF8Ref("Patch")));
  SetZone("UTC0");
  EXPECT_TRUE(IsRestartPending(UTF8Ref("Patch")));
}

TEST_F(PendingRestartsTest, ANameAskedForAgainAfterTheMarkLostItsForceIsPendingAgain) {
  SetRestartPending(UTF8Ref("Patch"));
  SetZone("EST5");
  // The name is already listed, so the list does not grow, but the mark must still be rewritten.
  // Skipping that for a known name would leave the restart not pending.
  SetRestartPending(UTF8Ref("patch"));
  EXPECT_TRUE(IsRestartPending(UTF8Ref("Patch")));
  EXPECT_EQ(OptionsManager::GetBootTime(), "Tue Nov 14 17:13:20 2023");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Patch"}));
}

struct MissingBootCase {
  char const* name;
  bool written;
  // Used when `written` is true; otherwise the "btime" line is left out.
  std::int64_t seconds;
};

void PrintTo(MissingBootCase const& c, std::ostream* out) { *out << c.name; }

class PendingRestartMissingBootTest : public PendingRestartsTest,
                                      public ::testing::WithParamInterface<MissingBootCase> {};

TEST_P(PendingRestartMissingBootTest, NothingIsPendingAndTheMarkIsStoredEmpty) {
  // A valid mark is stored first, so the empty one found later proves that it was overwritten.
  OptionsManager::SetBootTime(zln_test::kBootText);
  if (GetParam().written)
    WriteBootTime(GetParam().seconds);
  else
    WriteBootTime(std::nullopt);
  EXPECT_FALSE(MacintoshPlatform::BootTimeText().has_value());
  EXPECT_FALSE(IsAnyRestartPending());
  SetRestartPending(UTF8Ref("Patch"));
  EXPECT_EQ(OptionsManager::GetBootTime(), "");
  // An empty mark must not match a missing boot time, or an unknown boot would make a restart
  // pending.
  EXPECT_FALSE(IsAnyRestartPending());
  EXPECT_FALSE(IsRestartPending(UTF8Ref("Patch")));
}

INSTANTIATE_TEST_SUITE_P(Boots, PendingRestartMissingBootTest,
                         ::testing::Values(MissingBootCase{"NoLine", false, 0},
                                           MissingBootCase{"Zero", true, 0},
                                           // Beyond the years the C library writes.
                                           MissingBootCase{"FarFuture", true, INT64_MAX / 2}),
                         [](::testing::TestParamInfo<MissingBootCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PendingRestartsTest, TheMarkComparesTheFirstTwentyFourCharacters) {
  EXPECT_EQ(MacintoshPlatform::BootTimeText(), std::string(zln_test::kBootText));
  // The boot text has 24 characters, so a longer mark with the same beginning matches. The 23
  // characters tried next are too few, and a text one second later differs within the 24.
  OptionsManager::SetBootTime(std::string(zln_test::kBootText) + " and more");
  EXPECT_TRUE(MacintoshPlatform::IsAnyRestartPending());
  OptionsManager::SetBootTime(std::string(zln_test::kBootText).substr(0, 23));
  EXPECT_FALSE(MacintoshPlatform::IsAnyRestartPending());
  OptionsManager::SetBootTime("Tue Nov 14 22:13:21 2023");
  EXPECT_FALSE(MacintoshPlatform::IsAnyRestartPending());
}

TEST_F(PendingRestartsTest, ANameBeyondTheEndIsOutOfRange) {
  SetRestartPending(UTF8Ref("Only"));
  EXPECT_EQ(Text(GetPendingRestartName(0)), "Only");
  try {
    GetPendingRestartName(1);
    ADD_FAILURE() << "no error";
  } catch (std::out_of_range const& error) {
    EXPECT_STREQ(error.what(), "There is no pending restart at that index");
  }
  // The largest index there is: a bounds check that added one to it would wrap to 0 and let it
  // through.
  EXPECT_THROW(GetPendingRestartName(static_cast<std::size_t>(-1)), std::out_of_range);
}

// A write that fails keeps the old file whole, and the name for this process.
TEST_F(PendingRestartsTest, AFailedWriteLeavesTheOldFile) {
  SetRestartPending(UTF8Ref("First"));
  std::string const before = ReadFile(ListPath());
  // The file size limit is set in a child process, so it does not hamper this one.
  EXPECT_EXIT(zln_test::RunBounded([&]() -> std::string {
                ::signal(SIGXFSZ, SIG_IGN);
                // Sixteen bytes are fewer than the XML declaration alone. With SIGXFSZ ignored,
                // the write past them returns an error instead of ending the process.
                rlimit const limit{16, 16};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                SetRestartPending(UTF8Ref("Second"));
                if (!IsRestartPending(UTF8Ref("Second"))) return "the name is lost";
                if (ReadFile(ListPath()) != before) return "the file changed";
                // The one file is the old list; a partly written replacement would make it two.
                if (GlobalFiles().size() != 1) return "a new file was left behind";
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(PendingRestartsTest, TheContextAnswersTheInspectorsFromTheList) {
  ClientPendingRestartContext const context;
  EXPECT_FALSE(context.IsAnyRestartPending());
  // The list's own error for a bad index is std::out_of_range; the context must give the
  // inspectors NoSuchObject.
  EXPECT_THROW(context.GetPendingRestartName(0), NoSuchObject);
  SetRestartPending(UTF8Ref("Patch"));
  SetRestartPending(UTF8Ref("Reboot"));
  EXPECT_TRUE(context.IsAnyRestartPending());
  EXPECT_TRUE(context.IsRestartPending("REBOOT"));
  // Letter case is ignored, but the whole name must match; a beginning is not enough.
  EXPECT_FALSE(context.IsRestartPending("Reboo"));
  EXPECT_EQ(context.GetPendingRestartName(1), "Reboot");
  EXPECT_THROW(context.GetPendingRestartName(2), NoSuchObject);
}

}  // namespace

}  // namespace pending_restarts_test
