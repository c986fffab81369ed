// The content-type table: the built-in extensions, the lookup by the text after the last ".",
// and the table file written when missing and read line by line otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Logging/LogPort.h"
#include "Universe/HTTP/FileServing/ReadContentType.h"
#include "tests/TestRoot.h"

namespace read_content_type_test {

// Builds content-type tables with and without a table file and compares lookups, entries and log
// output. The table does its file work in its constructor: a missing file is written from the
// built-in entries, an existing one is read and merged into them. The recorder here becomes the
// log port for as long as it lives, so a test declares it before the table and reads its lines
// afterwards. The file tests work in a folder of their own from TestRoot.
class DebugLines : public LogPort {
 public:
  DebugLines() { m_previous = InstallLogPort(this); }
  ~DebugLines() override { InstallLogPort(m_previous); }
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view log, std::string_view message) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    lines.push_back(std::string(log) + "|" + std::string(message));
  }
  std::vector<std::string> lines;

 private:
  // Put back by the destructor, so nested recorders must be destroyed in the reverse order of
  // their creation.
  LogPort* m_previous = nullptr;
  std::mutex m_mutex;
};

FileLocation At(std::string const& path) { return FileLocation(UTF8Ref(path)); }


// A file that cannot be opened gives an empty string, not an error.
std::string Read(std::string const& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct LookupCase {
  char const* path;
  char const* type;
};
// GoogleTest finds this by argument-dependent lookup and names a failing case by its path.
void PrintTo(LookupCase const& c, std::ostream* os) { *os << c.path; }

class BuiltIn : public ::testing::TestWithParam<LookupCase> {};

TEST_P(BuiltIn, NamesTheTypeOfTheTextAfterTheLastDot) {
  ReadContentType const table;
  EXPECT_EQ(table.GetContentType(At(GetParam().path)), GetParam().type);
}

// Lookup is case-sensitive, so "PAGE.HTML" finds nothing. A dot in a folder name gives no type to
// "notes", while a name that is only ".html" still counts as an extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, BuiltIn,
    ::testing::Values(LookupCase{"/root/page.html", "text/html"}, LookupCase{"/root/PAGE.HTML", ""},
                      LookupCase{"/root/photo.jpg", "image/pjpeg"}, LookupCase{"/root/photo.jpeg", "image/jpeg"},
                      LookupCase{"/root/notes", ""}, LookupCase{"/x/a.b/notes", ""},
                      LookupCase{"/a/b.shtml", "text/x-server-parsed-html"}, LookupCase{"/a/b.zip", "multipart/x-zip"},
                      LookupCase{"/a/b.py", "text/x-script.phyton"}, LookupCase{"/a/b.x-png", "image/png"},
                      LookupCase{"/a/b.json", ""}, LookupCase{"/a/b.dwf", "model/vnd.dwf"},
                      LookupCase{"/a/b.mc$", "application/x-magic-cap-package-1.0"}, LookupCase{"/a/.html", "text/html"}));

TEST(BuiltIn, HoldsTheListedExtensionsInByteOrder) {
  ReadContentType const table;
  EXPECT_EQ(table.Entries().size(), 447u);
  EXPECT_EQ(table.Entries().begin()->first, ".3dm");
  EXPECT_EQ(table.Entries().rbegin()->first, ".zsh");
  for (auto const& [extension, type] : table.Entries()) {
    EXPECT_EQ(extension[0], '.');
    EXPECT_FALSE(type.empty()) << extension;
    // The comma separates the two parts of a line in the table file, so a type holding one would
    // be written as three parts and refused when read back.
    EXPECT_EQ(type.find(','), std::string::npos) << extension;
  }
}

TEST(TableFile, AMissingFileIsWrittenFromTheTableAndAnEmptyLocationWritesNothing) {
  zln_test::TestRoot const root("zncontenttype");
  std::string const& folder = root.Path();
  std::string const path = folder + "/ContentTypeHeaders.txt";
  ReadContentType const table(At(path));
  std::string const text = Read(path);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Stops the test on a wrong count, so front() and back() below never run on empty values.
  ASSERT_EQ(lines.size(), 447u);
  EXPECT_EQ(lines.front(), ".3dm , x-world/x-3dmf");
  // Checked apart because getline gives the same 447 lines with or without a final newline.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(table.Entries().size(), 447u);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected mode is 0644.
  mode_t const mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);

  ReadContentType const builtIn;
  EXPECT_EQ(builtIn.Entries().size(), 447u);
}

TEST(TableFile, LinesAddNewExtensionsOnlyAndMalformedOnesAreSkipped) {
  zln_test::TestRoot const root("zncontenttype");
  std::string const& folder = root.Path();
  std::string const path = folder + "/ContentTypeHeaders.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // table reads it. The last line has no newline and must still count.
  std::ofstream(path) << ".html , text/x-other\n"
                         " \t.json\t,  application/json \n"
                         ".a1 , b , c\n"
                         ".nocomma text/plain\n"
                         "\n"
                         ".twice , first/type\n"
                         ".twice , second/type\n"
                         ", , \n"
                         ".last,last/type";
  DebugLines log;
  ReadContentType const table(At(path));
  EXPECT_EQ(table.GetContentType(At("/r/p.html")), "text/html");
  EXPECT_EQ(table.GetContentType(At("/r/p.json")), "application/json");
  EXPECT_EQ(table.GetContentType(At("/r/p.a1")), "");
  EXPECT_EQ(table.GetContentType(At("/r/p.twice")), "first/type");
  EXPECT_EQ(table.GetContentType(At("/r/p.last")), "last/type");
  // 447 built-in entries plus .json, .twice and .last. The repeated .html and the second .twice
  // change nothing and log no error.
  EXPECT_EQ(table.Entries().size(), 450u);
  int errors = 0;
  for (auto const& line : log.lines) errors += line == "debug|Error occurred while reading ContentTypeHeaders.txt";
  // Three parts, no comma, the empty line and the line of empty parts.
  EXPECT_EQ(errors, 4);
}

TEST(TableFile, AFileThatCannotBeReadKeepsTheBuiltInTable) {
  zln_test::TestRoot const root("zncontenttype");
  std::string const& folder = root.Path();
  DebugLines log;
  // A folder where the file should be: it exists, so it is read, and reading fails.
  ReadContentType const table(At(folder));
  EXPECT_EQ(table.Entries().size(), 447u);
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the beginning is compared; the reason after the colon is left open.
  EXPECT_EQ(log.lines[0].rfind("debug|Creation of ContentTypeHeaders.txt failed: ", 0), 0u) << log.lines[0];
}

}  // namespace read_content_type_test
