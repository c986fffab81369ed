// What users put where the inspectors read a file: a FIFO, a link to a device, a link to a FIFO.
// The agent evaluates as root, so the open itself must not happen: a FIFO without a writer
// blocks it for ever, and a device's driver acts on it (a watchdog arms). Every reader answers
// its usual failure at once, and a FIFO behind a link whose writer waits for a reader shows that
// nothing opened it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "tests/BoundedRun.h"
#include "tests/FifoReaderWatch.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace non_regular_file_reading_test {

using file_system_test::Replace;

struct Reader {
  char const* name;
  // Where the item is put, under the folder {T}.
  char const* place;
  std::string question;
  // The same whatever the item; {T} stands for the folder.
  std::string answer;
};

void PrintTo(Reader const& r, std::ostream* out) { *out << r.name; }

// The answer, or "E: " and the text of whatever was thrown.
std::string Answer(std::string const& question) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, question);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  } catch (std::exception const& e) {
    return std::string("E: ") + e.what();
  }
}

// Each item in a folder of its own, beside the bundles the bundle readers need; what went wrong,
// or nothing.
std::string Check(Reader const& r) {
  std::string patternPath = zln_test::TestRootPattern("zln-non-regular-XXXXXX");
  char* const pattern = patternPath.data();
  if (::mkdtemp(pattern) == nullptr) return "mkdtemp";
  std::string const root = pattern;
  std::string failures;
  for (char const* kind : {"fifo", "device link", "fifo link"}) {
    std::string const t = root + "/" + kind;
    file_system_test::WriteInfo(t + "/B.app", "");
    std::filesystem::create_directories(t + "/C.app/Contents");
    std::string const place = t + "/" + r.place;
    std::unique_ptr<zln_test::FifoReaderWatch> watch;
    if (kind == std::string("fifo")) {
      if (::mkfifo(place.c_str(), 0600) != 0) return "mkfifo";
    } else if (kind == std::string("device link")) {
      std::filesystem::create_symlink("/dev/null", place);
    } else {
      watch = std::make_unique<zln_test::FifoReaderWatch>(t + "/watched");
      std::filesystem::create_symlink(t + "/watched", place);
    }
    ClearInspectorCaches(true);
    std::string const answer = Answer(Replace(r.question, "{T}", t));
    std::string const expected = Replace(r.answer, "{T}", t);
    if (answer != expected)
      failures += std::string(kind) + ": " + answer + "\n  expected: " + expected + "\n";
    if (watch && watch->Opened()) failures += std::string(kind) + ": the FIFO behind the link was opened\n";
  }
  std::filesystem::remove_all(root);
  return failures;
}

class NonRegularFileReadingTest : public ::testing::TestWithParam<Reader> {};

// Run apart under a bound: a reader that opens a FIFO without a writer never returns.
TEST_P(NonRegularFileReadingTest, FailsAtOnceWithoutOpeningTheItem) {
  EXPECT_EXIT(zln_test::RunBounded([&] { return Check(GetParam()); }), ::testing::ExitedWithCode(0), "");
}

// The text readers name the item as the digests do.
std::string const kNotRegular = "E: NotARegularFile: \"{T}/item\"";

// Every phrase that reads a file's text, "{F}" standing for the file; the byte and the
// variables of such a file have no value, as of any file they cannot read.
struct TextReader {
  char const* name;
  char const* question;
  bool fails;
  char const* otherwise;
};

constexpr TextReader kTextReaders[] = {
    {"Lines", "lines of {F}", true, ""},
    {"Rawlines", "rawlines of {F}", true, ""},
    {"NumberedLine", "line 1 of {F}", true, ""},
    {"NumberedRawline", "rawline 1 of {F}", true, ""},
    {"FirstLine", "first line of {F}", true, ""},
    {"LastLine", "last line of {F}", true, ""},
    {"LockedLines", "locked lines of {F}", true, ""},
    {"LinesStartingWith", "lines starting with \"x\" of {F}", true, ""},
    {"LinesContaining", "lines containing \"x\" of {F}", true, ""},
    {"FirstLines", "first lines 2 of {F}", true, ""},
    {"LastLines", "last lines 2 of {F}", true, ""},
    {"Content", "content of {F} contains \"x\"", true, ""},
    {"LockedContent", "locked content of {F} contains \"x\"", true, ""},
    {"UppercaseContent", "(content of {F} as uppercase) contains \"X\"", true, ""},
    {"Key", "key \"k\" of {F}", true, ""},
    {"LockedKey", "locked key \"k\" of {F}", true, ""},
    {"Section", "exists section \"a\" of {F}", true, ""},
    {"LockedSection", "exists locked section \"a\" of {F}", true, ""},
    {"Byte", "exists byte 0 of {F}", false, "False"},
    {"Variables", "number of variables of {F}", false, "0"},
};

std::vector<Reader> Readers() {
  std::vector<Reader> readers;
  for (TextReader const& r : kTextReaders)
    readers.push_back(Reader{r.name, "item", Replace(r.question, "{F}", "file \"item\" of folder \"{T}\""),
                             r.fails ? kNotRegular : r.otherwise});
  for (Reader const& r :
       {Reader{"JSON", "item", "exists json of file \"item\" of folder \"{T}\"", kNotRegular},
        Reader{"YAML", "item", "exists yaml of file \"item\" of folder \"{T}\"", kNotRegular},
        Reader{"SQLite", "item", "exists sqlite database of file \"item\" of folder \"{T}\"", kNotRegular},
        Reader{"PropertyList", "item", "exists dictionary of file \"item\" of folder \"{T}\"",
               "E: DictionaryCreateFromXMLDataFailed"},
        Reader{"BundlePackageInfo", "B.app/Contents/PkgInfo",
               "type of bundle of folder \"{T}/B.app\" = file type \"APPL\"", "False"},
        Reader{"BundleInformation", "C.app/Contents/Info.plist",
               "exists global dictionary of bundle of folder \"{T}/C.app\"", "False"}})
    readers.push_back(r);
  return readers;
}

INSTANTIATE_TEST_SUITE_P(Readers, NonRegularFileReadingTest, ::testing::ValuesIn(Readers()));

// A device named directly, as content names it, is refused by every text reader with its path.
TEST(NonRegularFileReading, TextReadersNameADeviceAndWhy) {
  EXPECT_EXIT(zln_test::RunBounded([] {
                std::string failures;
                for (TextReader const& r : kTextReaders) {
                  ClearInspectorCaches(true);
                  std::string const answer =
                      Answer(Replace(r.question, "{F}", "file \"zero\" of folder \"/dev\""));
                  std::string const expected = r.fails ? "E: NotARegularFile: \"/dev/zero\"" : r.otherwise;
                  if (answer != expected) failures += std::string(r.name) + ": " + answer + "\n";
                }
                return failures;
              }),
              ::testing::ExitedWithCode(0), "");
}

// A folder where a file was found (a walk's entry that has become one) is refused with the
// system's words for it.
TEST(NonRegularFileReading, AFolderIsRefusedAsAFolder) {
  zln_test::TestRoot const scratchRoot("zln-non-regular");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const folder = pattern;
  try {
    OpenTextFile(FileLocation(UTF8Ref(folder)), false);
    ADD_FAILURE() << "a folder was opened";
  } catch (NotARegularFile const& e) {
    EXPECT_EQ(std::string(AsStringView(e.uwhat())),
              "NotARegularFile: \"" + folder + "\" (EISDIR: Is a directory)");
  }
  std::filesystem::remove(folder);
}

}  // namespace non_regular_file_reading_test
