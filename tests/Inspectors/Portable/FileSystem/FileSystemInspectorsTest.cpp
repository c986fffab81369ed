// The file-system items of the language: finding items, files and folders by name from the
// world and inside folders, their phrases, casts, versions and text forms, and the lookup caches.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/FileSystem/FileInspectors.h"
#include "Inspectors/Portable/FileSystem/FolderInspectors.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"

namespace file_system_inspectors_test {

using file_system_test::Evaluate;
using file_system_test::Replace;

// Asks questions of the language as text about a scratch folder and compares the text answers,
// while a few tests call the C++ inspectors directly. The folder is made once for a suite and its
// path is shared by the suite's tests, so a test that adds items to it also removes them. The
// lookup caches are cleared before a test starts, because an item once found can go on answering
// after it has left the disk. The table of questions covers the fixed items; the tests after it
// change the folder between evaluations to show what the caches keep, what they drop and what they
// look up again.
class FileSystemInspectorsTest : public ::testing::Test {
 protected:
  // The parameterised suite inherits this, so GoogleTest runs it once for that suite and once for
  // the plain one. Each run makes a new folder and overwrites the path, which works because suites
  // run one after another.
  static void SetUpTestSuite() { s_t = file_system_test::MakeItems(); }
  // remove_all deletes links themselves and does not follow them, so the link loop, the dangling
  // link and the link to sub/ need no special handling.
  static void TearDownTestSuite() { std::filesystem::remove_all(s_t); }
  // Without this, leftovers of one test could answer for the next: the ninth-slot test, for
  // example, ends with lookups of n0 to n6 cached and the files removed.
  void SetUp() override { ClearInspectorCaches(true); }

  // "{T}" in the text stands for the folder of items.
  static std::string Answer(std::string const& text) { return Evaluate(Replace(text, "{T}", s_t)); }
  // Expected answers may contain paths, so they take the same substitution as the questions; an
  // answer without the mark comes back unchanged.
  static std::string Expect(std::string const& text) { return Replace(text, "{T}", s_t); }

  // Empty until the suite's setup has run, so it must not be read while test parameters are being
  // built. Tests append "/" and a name to it.
  static std::string s_t;
};

std::string FileSystemInspectorsTest::s_t;

struct Question {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  char const* name;
  // Keeps the "{T}" mark until the test runs, because the table is built before the folder exists.
  std::string text;
  // The values of a parenthesised list are joined by ", " and plural results by "|". An error
  // anywhere in the question replaces the whole answer with "E: " and its text, so such a row
  // shows one error even when it asks two things.
  std::string answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name in place of the
// bytes of the struct.
void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class FileSystemQuestionsTest : public FileSystemInspectorsTest, public ::testing::WithParamInterface<Question> {};

TEST_P(FileSystemQuestionsTest, Answers) {
  std::string const text = Replace(GetParam().text, "{T}", s_t);
  // The substituted question is added to a failure, so it shows the real path that was asked
  // about.
  EXPECT_EQ(Evaluate(text), Expect(GetParam().answer)) << text;
}

// A file named by its whole path and one named inside a folder follow different rules. The
// dangling link, the FIFO and loop1 are no files by path, yet are files "of folder", where not
// being a folder is enough; the link to sub/ is a folder both ways. P.app has just the bundle
// version 12.3.4f5: its short version falls back to that text, while its plain version drops the
// stage and gives 12.3.4, with build revision 0 instead of 5.
INSTANTIATE_TEST_SUITE_P(
    Phrases, FileSystemQuestionsTest,
    ::testing::Values(
        Question{"TrailingSlashIsDropped", "pathname of folder \"{T}/sub/\"", "{T}/sub"},
        Question{"FileIsNoFolder", "(exists folder \"{T}/plain.txt\", exists item \"{T}/plain.txt\")",
                 "False, True"},
        Question{"EmptyNames", "(exists folder \"\", exists item \"\", exists file \"\")",
                 "False, False, False"},
        Question{
            "DanglingLink",
            "(exists item \"{T}/dangling\", exists file \"{T}/dangling\", exists file \"dangling\" of folder "
            "\"{T}\", exists folder \"{T}/dangling\")",
            "True, False, True, False"},
        Question{
            "FIFO",
            "(exists file \"{T}/fifo\", exists file \"fifo\" of folder \"{T}\", exists item \"{T}/fifo\")",
            "False, True, True"},
        Question{"LinkToFolder",
                 "(exists folder \"{T}/sublink\", exists file \"sublink\" of folder \"{T}\", exists folder "
                 "\"sublink\" of folder \"{T}\")",
                 "True, False, True"},
        Question{"LinkLoop",
                 "(exists item \"{T}/loop1\", exists file \"{T}/loop1\", exists folder \"{T}/loop1\", exists "
                 "relative item \"loop1\" of folder \"{T}\", exists sibling item \"loop1\" of file "
                 "\"{T}/README\", "
                 "exists file \"loop1\" of folder \"{T}\", exists folder \"loop1\" of folder \"{T}\")",
                 "True, False, False, True, True, True, False"},
        Question{"LinkLoopIsListed",
                 "names of items whose (name of it starts with \"loop\") of folder \"{T}\"", "loop1|loop2"},
        Question{"LinkLoopIsNoFileOfAListing",
                 "number of files whose (name of it starts with \"loop\") of folder \"{T}\"", "0"},
        Question{
            "NameHoldingNUL",
            "(exists item \"{T}/plain.txt%00x\", exists file \"plain.txt%00x\" of folder \"{T}\", exists "
            "relative item \"plain.txt%00x\" of folder \"{T}\", exists sibling item \"plain.txt%00x\" of "
            "file "
            "\"{T}/README\")",
            "False, False, False, False"},
        Question{"TextForm", "file \"{T}/Notes.txt\" as string", "\"Notes.txt\" \"\" \"Notes\" \"\" \"\""},
        Question{"TextFormWithoutDot", "file \"{T}/README\" as string",
                 "\"README\" \"\" \"README\" \"\" \"\""},
        Question{"TextFormOfDotName", "file \".hidden\" of folder \"{T}\" as string",
                 "\".hidden\" \"\" \"\" \"\" \"\""},
        Question{"TextFormOfTwoDots", "file \"{T}/x.tar.gz\" as string",
                 "\"x.tar.gz\" \"\" \"x.tar\" \"\" \"\""},
        Question{"TextFormOfFIFO", "file \"fifo\" of folder \"{T}\" as string",
                 "\"fifo\" \"\" \"fifo\" \"\" \"\""},
        Question{"NamesAndPaths",
                 "(name of file \"{T}/Notes.txt\", pathname of file \"{T}/Notes.txt\", binary name of file "
                 "\"{T}/Notes.txt\" as string, name of folder \"/\" = \"\", name of folder \"{T}/sub/\")",
                 "Notes.txt, {T}/Notes.txt, Notes.txt, True, sub"},
        Question{
            "Casts",
            "(exists (item \"{T}/sub\") as file, exists (item \"{T}/sub\") as folder, exists (item "
            "\"{T}/fifo\") as file, item \"{T}/sub\" as string, pathname of ((item \"{T}/README\") as file))",
            "False, True, True, {T}/sub, {T}/README"},
        Question{"RelativeItems",
                 "(pathname of relative item \"a/b/\" of folder \"{T}\", pathname of relative item \"/a\" of "
                 "folder \"{T}\", pathname of relative item \"\" of folder \"{T}\")",
                 "{T}/a/b, {T}/a, {T}"},
        Question{"ItemsOfFolders",
                 "(pathname of item \"a/b\" of folder \"{T}\", exists item \"plain.txt\" of folder \"{T}\", "
                 "exists item \"gone\" of folder \"{T}\", item 1 of (folder \"{T}\", 2))",
                 "{T}/a/b, True, False, 2"},
        Question{
            "FoldersInsideFolders",
            "(pathname of folder \"a/b\" of folder \"{T}\", exists folder \"plain.txt\" of folder \"{T}\", "
            "pathname of relative folder \"\" of folder \"{T}\", exists folder \"{T}/sub\" of folder \"/\")",
            "{T}/a/b, False, {T}, True"},
        Question{
            "ParentsAndSiblings",
            "(pathname of parent folder of file \"{T}/a/b/c\", pathname of location of folder \"{T}/a\", "
            "pathname of sibling file \"Notes.txt\" of file \"{T}/README\", pathname of sibling folder "
            "\"sub\" "
            "of file \"{T}/README\", pathname of sibling item \"fifo\" of folder \"{T}/sub\")",
            "{T}/a/b, {T}, {T}/Notes.txt, {T}/sub, {T}/fifo"},
        Question{"SiblingsOfTheRoot",
                 "(sibling file \"x\" of folder \"/\", sibling item \"x\" of folder \"/\")",
                 "E: RootHasNoParent: \"/\""},
        Question{"ParentOfRoot", "parent folder of folder \"/\"", "E: RootHasNoParent: \"/\""},
        Question{"ParentOfUsersFolder", "pathname of parent folder of folder \"/tmp\"", "/"},
        Question{
            "FolderKeysCompareByteForByte",
            "(exists file \"c\" of folder \"{T}/a/b\", exists file \"c\" of folder \"{T}/A/b\", exists "
            "relative item \"c\" of folder \"{T}/a/b\", exists relative item \"c\" of folder \"{T}/A/b\", "
            "exists sibling item \"c\" of file \"{T}/a/b/c\", exists sibling item \"c\" of file "
            "\"{T}/A/b/d\")",
            "True, False, True, False, True, False"},
        Question{"NotUTF8", "exists file (byte 255) of folder \"{T}\"", "E: UnrepresentableBinaryStringU8"},
        Question{"BinaryNames",
                 "(exists file (\"Notes.txt\" as binary_string) of folder \"{T}\", exists folder (\"\" as "
                 "binary_string))",
                 "True, False"},
        Question{"BundleVersions",
                 "(version of folder \"{T}/B.app\", bundle version of folder \"{T}/B.app\", short version of "
                 "folder "
                 "\"{T}/B.app\")",
                 "2.1, 2.1.3, 2.1"},
        Question{"PackedVersions",
                 "(version of folder \"{T}/P.app\" < version \"12.3.4a1\", short version of folder "
                 "\"{T}/P.app\" > "
                 "version \"12.3.4b9\", bundle version of folder \"{T}/P.app\" = version \"12.3.4f5\")",
                 "True, True, True"},
        Question{
            "PackedVersionTexts",
            "(version of folder \"{T}/P.app\" as string, short version of folder \"{T}/P.app\" as string, "
            "bundle version of folder \"{T}/P.app\" as string, stage of version of folder \"{T}/P.app\" = "
            "stage of version \"12.3.4\", build revision of version of folder \"{T}/P.app\", build revision "
            "of short version of folder \"{T}/P.app\")",
            "12.3.4, 12.3.4f5, 12.3.4f5, True, 0, 5"},
        Question{
            "VersionsOfItems",
            "(version of item \"{T}/B.app\", exists bundle version of item \"{T}/Notes.txt\", exists short "
            "version of item \"{T}/Notes.txt\", exists version of file \"{T}/Notes.txt\", exists version "
            "70000 "
            "of file \"{T}/Notes.txt\", exists version 1 of file \"{T}/Notes.txt\")",
            "2.1, False, False, False, False, False"},
        Question{"PlainFolderHasNoVersions",
                 "(exists version of folder \"{T}/sub\", exists bundle version of folder \"{T}/sub\", exists "
                 "short "
                 "version of folder \"{T}/sub\")",
                 "False, False, False"},
        Question{
            "Encodings",
            "(exists file \"{T}/Notes.txt\" of encoding \"UTF-8\", exists folder \"{T}/sub\" of encoding "
            "\"UTF-8\", exists posix file \"{T}/Notes.txt\" of encoding \"UTF-8\", exists hfs folder "
            "\"{T}/Notes.txt\" of encoding \"UTF-8\")",
            "True, True, True, False"},
        Question{
            "Variants",
            "(exists hfs file \"{T}/Notes.txt\", exists posix file \"{T}/Notes.txt\", exists hfs folder "
            "\"{T}/sub\", exists posix folder \"{T}/sub\", exists hfs item \"{T}/sub\", exists posix item "
            "\"{T}/sub\", exists relative hfs file \"Notes.txt\" of folder \"{T}\", exists relative posix "
            "folder \"sub\" of folder \"{T}\", exists relative posix file \"sub\" of folder \"{T}\")",
            "True, True, True, True, True, True, True, True, False"},
        Question{"HFSPathsAreTakenLiterally", "exists hfs item \"Macintosh HD:Users\"", "False"},
        Question{
            "Times",
            "(modification time of file \"{T}/Notes.txt\" = modification time of item \"{T}/Notes.txt\", "
            "exists backup time of file \"{T}/Notes.txt\")",
            "True, False"},
        Question{"DocumentsOfFiles",
                 "(exists json of file \"{T}/doc.json\", exists yaml of file \"{T}/doc.json\", exists sqlite "
                 "database of file \"{T}/doc.json\")",
                 "True, True, True"}),
    [](::testing::TestParamInfo<Question> const& info) { return std::string(info.param.name); });

// A name stored decomposed is found as written; one stored composed is found from either form.
TEST_F(FileSystemInspectorsTest, NamesAreTriedAsGivenThenComposed) {
  // The first name spells the accented letter as "e" and a combining accent (CC 81), the second as
  // one character (C3 A9). The hyphens also end the hex escapes: a "d" or "c" directly after them
  // would be read as another hex digit.
  std::string const decomposed = "e\xCC\x81-d.txt", composed = "\xC3\xA9-c.txt";
  file_system_test::WriteFile(s_t + "/" + decomposed, "d");
  file_system_test::WriteFile(s_t + "/" + composed, "c");
  // The first two phrases ask for a name exactly as stored. The last two ask in decomposed form
  // for the file stored composed, so they succeed only through the second, composed try. Both are
  // asked through a folder and through a sibling.
  EXPECT_EQ(Answer("(exists file \"" + decomposed + "\" of folder \"{T}\", exists sibling item \"" + decomposed +
                   "\" of file \"{T}/README\", exists file \"e\xCC\x81-c.txt\" of folder \"{T}\", exists sibling "
                   "item \"e\xCC\x81-c.txt\" of file \"{T}/README\")"),
            "True, True, True, True");
  std::filesystem::remove(s_t + "/" + decomposed);
  std::filesystem::remove(s_t + "/" + composed);
}

TEST_F(FileSystemInspectorsTest, FoundItemsStayFoundUntilTheCachesAreCleared) {
  file_system_test::WriteFile(s_t + "/gone", "x");
  std::filesystem::create_directories(s_t + "/gone-folder");
  // Five ways to reach an item, by path, inside a folder, as a sibling, as a relative item and as
  // a folder, so that keeping is checked for each of them.
  std::string const question =
      "(exists file \"{T}/gone\", exists file \"gone\" of folder \"{T}\", exists sibling item \"gone\" of file "
      "\"{T}/README\", exists relative item \"gone\" of folder \"{T}\", exists folder \"{T}/gone-folder\")";
  EXPECT_EQ(Answer(question), "True, True, True, True, True");
  std::filesystem::remove(s_t + "/gone");
  std::filesystem::remove(s_t + "/gone-folder");
  // Nothing is on the disk any more, so these answers can come only from what the first evaluation
  // kept.
  EXPECT_EQ(Answer(question), "True, True, True, True, True");
  ClearInspectorCaches(true);
  EXPECT_EQ(Answer(question), "False, False, False, False, False");
}

TEST_F(FileSystemInspectorsTest, FailedLookupsAreNotKept) {
  std::string const question = "(exists file \"{T}/late\", exists file \"late\" of folder \"{T}\")";
  EXPECT_EQ(Answer(question), "False, False");
  file_system_test::WriteFile(s_t + "/late", "x");
  // The caches are deliberately not cleared here: had the two failures been kept, this would still
  // answer "False, False".
  EXPECT_EQ(Answer(question), "True, True");
  std::filesystem::remove(s_t + "/late");
}

// A dangling link found as an item fails the file test; the file lookup then looks again and
// finds the target made since.
TEST_F(FileSystemInspectorsTest, ACachedItemOfTheWrongKindIsLookedUpAgain) {
  std::filesystem::create_symlink(s_t + "/target", s_t + "/later");
  // The order matters: the item phrase puts the link in the cache first, and the file phrase then
  // meets that entry. The link itself exists, but its target does not.
  EXPECT_EQ(Answer("(exists item \"{T}/later\", exists file \"{T}/later\")"), "True, False");
  file_system_test::WriteFile(s_t + "/target", "x");
  EXPECT_EQ(Answer("exists file \"{T}/later\""), "True");
  std::filesystem::remove(s_t + "/later");
  std::filesystem::remove(s_t + "/target");
}

// "x" and "x/" name one item but are two keys; eight later lookups overwrite the oldest slot.
TEST_F(FileSystemInspectorsTest, TheNinthLookupOverwritesTheFirstSlot) {
  std::filesystem::create_directories(s_t + "/x");
  // Fills two slots, "x" first and "x/" second, which makes "x" the one to be overwritten first.
  EXPECT_EQ(Answer("(exists item \"{T}/x\", exists item \"{T}/x/\")"), "True, True");
  std::filesystem::remove(s_t + "/x");
  std::string others;
  for (int i = 0; i < 7; ++i) others += std::string(i ? ", " : "") + "exists item \"{T}/n" + std::to_string(i) + "\"";
  // The seven names do not exist yet, so these are seven failed lookups.
  EXPECT_EQ(Answer("(" + others + ")"), "False, False, False, False, False, False, False");
  // Failures take no slot: the two entries are still there.
  EXPECT_EQ(Answer("(exists item \"{T}/x\", exists item \"{T}/x/\")"), "True, True");
  for (int i = 0; i < 7; ++i) file_system_test::WriteFile(s_t + "/n" + std::to_string(i), "");
  // Now the seven succeed and take slots. With "x" and "x/" that makes nine entries for eight
  // slots, so the last one lands on "x".
  EXPECT_EQ(Answer("(" + others + ")"), "True, True, True, True, True, True, True");
  // "x" has lost its entry and is looked up on the disk, where it is gone. That failure takes no
  // slot, or it would overwrite "x/", now the oldest, before the second phrase asks for it.
  EXPECT_EQ(Answer("(exists item \"{T}/x\", exists item \"{T}/x/\")"), "False, True");
  for (int i = 0; i < 7; ++i) std::filesystem::remove(s_t + "/n" + std::to_string(i));
}

TEST_F(FileSystemInspectorsTest, TotalSizeSumsTheFilesBelowAndCanBeInterrupted) {
  std::string const tree = s_t + "/tree";
  // File i holds i bytes, so the total is 0 + 1 + ... + 19 = 190, and d0 adds an empty file.
  for (int i = 0; i < 20; ++i) {
    std::filesystem::create_directories(tree + "/d" + std::to_string(i));
    file_system_test::WriteFile(tree + "/d" + std::to_string(i) + "/f", std::string(std::size_t(i), 'x'));
  }
  download_storage_folder const empty(FileLocation(UTF8Ref(s_t + "/sub")), false);
  download_storage_folder const full(FileLocation(UTF8Ref(tree)), false);
  {
    // The block ends this context and its maintainer before the small budget below is installed.
    evaluation_test::BudgetContext const patient(1'000'000);
    InspectorContextMaintainer const maintainer(&patient);
    EXPECT_EQ(totalSize_of(empty), 0u);
    EXPECT_EQ(totalSize_of(full), 190u);
  }
  evaluation_test::BudgetContext const due(5);
  InspectorContextMaintainer const maintainer(&due);
  EXPECT_THROW(totalSize_of(full), InspectorInterruption);
  // The walk must stop soon after its budget of 5 is spent, with two further asks allowed, and not
  // finish the twenty folders first.
  EXPECT_LE(due.asked, 7);
  std::filesystem::remove_all(tree);
}

// The engine reuses a result over a file while the file's path, length and time stay.
TEST_F(FileSystemInspectorsTest, AFilesFingerprintFollowsItsLengthAndTime) {
  std::string const path = s_t + "/printed";
  file_system_test::WriteFile(path, "abc");
  // Builds a new file value and a new fingerprinter on every call, so each sum describes the file
  // as it is at that moment.
  auto const print = [&] {
    Fingerprinter fingerprinter;
    fingerprinter << file(FileLocation(UTF8Ref(path)), false);
    return fingerprinter.Sum();
  };
  std::uint32_t const first = print();
  EXPECT_EQ(print(), first);
  file_system_test::WriteFile(path, "abcd");
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path));
  std::uint32_t const longer = print();
  EXPECT_NE(longer, first);
  // The length stays at 4, so only the time can change the sum. A whole hour is a visible step
  // even where file times are coarse.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  EXPECT_NE(print(), longer);
  std::filesystem::remove(path);
}

// The constructors refuse the wrong kind themselves, with an internal error, so callers must test
// the kind first. A missing item is a different failure, an I/O error.
TEST(FileSystemValues, TheKindInvariantsHold) {
  EXPECT_THROW(file(FileLocation(UTF8Ref("/")), false), InspectorInternalError);
  EXPECT_THROW(folder(FileLocation(UTF8Ref("/dev/null")), false), InspectorInternalError);
  EXPECT_THROW(filesystem_object(FileLocation(UTF8Ref("/no/such/item")), false), FileIOError);
  // A device passes as a file: the constructor refuses folders, but does not ask for a regular
  // file.
  EXPECT_NO_THROW(file(FileLocation(UTF8Ref("/dev/null")), false));
}

}  // namespace file_system_inspectors_test
