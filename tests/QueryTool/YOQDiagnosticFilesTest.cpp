#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/FileLocation.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "tests/Inspectors/Mac/DMI/SmbiosTableBuilder.h"
#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

// The built yoq and the two files its environment can name: the inspector usage dump it writes
// ("YOQDumpInspectorsFilePath") and the saved DMI table it reads ("YOQDmiDumpBinPath").

namespace yoq_diagnostic_files_test {

namespace fs = std::filesystem;
namespace smbios = smbios_table_builder;
using yoq_test::ReadAll;
using yoq_test::Quoted;
using yoq_test::WriteAll;
using yoq_test::YoqPath;
using yoq_test::YoqRun;

std::string AsText(smbios::Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

class YOQDiagnosticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqdiagXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    // The agent's global folder: the DMI inspectors write "info.dmi" there when it exists (else
    // beside the program, in the build tree).
    fs::create_directories(m_folder / "root" / "var" / "lib" / "Zelnor" / "ZLN Agent" / "__ZLNData" / "__Global");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // Runs yoq in the test's folder with `input` on standard input, the system root a folder of
  // the test; `shell` runs first in the same shell (limits, signal dispositions).
  YoqRun Yoq(std::string const& arguments, std::string const& environment, std::string const& input = "",
          std::string const& shell = "") {
    return yoq_test::RunYoq(m_folder, shell, "LC_ALL=C.UTF-8 " + environment, YoqPath(), arguments, input);
  }

  std::string DumpVariable() const { return "YOQDumpInspectorsFilePath=" + Quoted((m_folder / "dump.txt").string()); }

  // The machine's own table, where the kernel publishes it under the root.
  void InstallFirmwareTable(smbios::Bytes const& table) {
    fs::path const folder = m_folder / "root" / "sys" / "firmware" / "dmi" / "tables";
    fs::create_directories(folder);
    smbios::Bytes const dump = smbios::DumpOf(table);
    WriteAll(folder / "smbios_entry_point", std::string(dump.begin(), dump.begin() + 24));
    WriteAll(folder / "DMI", AsText(table));
  }

  // Where the tool wrote "info.dmi", under the root; empty when nowhere.
  fs::path FindInfoFile() const {
    for (auto const& entry : fs::recursive_directory_iterator(m_folder / "root"))
      if (entry.path().filename() == "info.dmi") return entry.path();
    return fs::path();
  }

  fs::path m_folder;
};

// --- The inspector usage dump -----------------------------------------------------------------

TEST_F(YOQDiagnosticFilesTest, FileModeWritesTheDumpAtItsEnd) {
  WriteAll(m_folder / "in.yoq", "Q: 1 + 2\nQ: now + day\n");
  YoqRun const run = Yoq("in.yoq", DumpVariable());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 17), "Q: 1 + 2\nA: 3\n\nQ:");
  std::string const dump = ReadAll(m_folder / "dump.txt");
  EXPECT_EQ(dump.rfind("Types & Derived Types {<typename> [(derives from <basetypename>]}\n\tinteger\n", 0), 0U)
      << dump;
  EXPECT_NE(dump.find("\t\t<time> + <time interval>, , BinaryOperator, <time>\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n  day, days, PlainGlobal, <time interval>\n"), std::string::npos) << dump;
}

TEST_F(YOQDiagnosticFilesTest, WithoutTheVariableNoDumpIsMade) {
  WriteAll(m_folder / "in.yoq", "Q: 1 + 2\n");
  for (std::string const& environment : {std::string(), std::string("YOQDumpInspectorsFilePath=")}) {
    YoqRun const run = Yoq("in.yoq", environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Q: 1 + 2\nA: 3\n\n");
  }
  EXPECT_FALSE(fs::exists(m_folder / "dump.txt"));
}

// A folder at the path is kept and refused; the questions are answered all the same.
TEST_F(YOQDiagnosticFilesTest, AnUnusablePathIsSaidOnceAndTheRunGoesOn) {
  fs::create_directory(m_folder / "dump.txt");
  std::string const refused = "Invalid inspectors dump file path: '" + (m_folder / "dump.txt").string() + "'";
  WriteAll(m_folder / "in.yoq", "Q: 1 + 2\n");
  YoqRun const files = Yoq("in.yoq", DumpVariable());
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out, "Q: 1 + 2\nA: 3\n\n");
  EXPECT_NE(files.err.find("yoq: " + refused + "\n"), std::string::npos) << files.err;
  EXPECT_EQ(files.err.find("yoq: ", files.err.find("yoq: ") + 1), std::string::npos) << files.err;

  YoqRun const typed = Yoq("", DumpVariable(), "1 + 2\n");
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.out.rfind("E: " + refused + "\nQ: A: 3\n", 0), 0U) << typed.out;
  EXPECT_TRUE(fs::is_directory(m_folder / "dump.txt"));
}

TEST_F(YOQDiagnosticFilesTest, InteractiveModeWritesTheDumpWhenTheInputEnds) {
  YoqRun const run = Yoq("", DumpVariable(), "integers to 3\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadAll(m_folder / "dump.txt").find("\n  integer to <integer>, integers to, NumberedGlobal, <integer>\n"),
            std::string::npos);
}

// The dump cannot be written (the file size limit is below its size): one line says so and the
// run ends with status 1, after every answer.
TEST_F(YOQDiagnosticFilesTest, ADumpThatCannotBeWrittenEndsTheRunWithOne) {
  WriteAll(m_folder / "in.yoq", "Q: 1 + 2\nQ: now + day\nQ: integers to 3\n");
  for (char const* input : {"file", "typed"}) {
    bool const file = std::string(input) == "file";
    YoqRun const run = Yoq(file ? "in.yoq" : "", DumpVariable(), file ? "" : "1 + 2\nnow + day\n",
                        "trap '' XFSZ && ulimit -f 1 &&");
    EXPECT_EQ(run.status, 1) << input << ": " << run.err;
    EXPECT_NE(run.out.find("A: 3\n"), std::string::npos) << input;
    EXPECT_NE(run.err.find("yoq: the inspectors dump file '" + (m_folder / "dump.txt").string() +
                           "' could not be written: File too large\n"),
              std::string::npos)
        << input << ": " << run.err;
  }
}

// --- The saved DMI table ----------------------------------------------------------------------

std::string const kBiosVendor = "Q: vendor of bios_information 1 of dmi\n";

TEST_F(YOQDiagnosticFilesTest, TheInfoFileIsWrittenFromTheSavedTable) {
  smbios::Bytes const table = smbios::StandardTable();
  WriteAll(m_folder / "dump.bin", AsText(smbios::DumpOf(table)));
  InstallFirmwareTable(smbios::QemuTable());
  WriteAll(m_folder / "in.yoq", kBiosVendor);
  YoqRun const run = Yoq("in.yoq", "YOQDmiDumpBinPath=" + Quoted((m_folder / "dump.bin").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kBiosVendor + "A: ACME\n\n");
  EXPECT_NE(run.err.find("Using DumpBin file '" + (m_folder / "dump.bin").string() + "'\n"), std::string::npos)
      << run.err;
  fs::path const written = FindInfoFile();
  ASSERT_FALSE(written.empty());
  fs::path const expected = m_folder / "expected.dmi";
  ASSERT_TRUE(WriteDmiInfoFile(FileLocation(UTF8Ref(expected.string())), 0x32, table.data(),
                               static_cast<unsigned>(table.size())));
  EXPECT_EQ(ReadAll(written), ReadAll(expected));
}

TEST_F(YOQDiagnosticFilesTest, AMissingSavedTableIsSaidAndTheMachinesTableServes) {
  InstallFirmwareTable(smbios::QemuTable());
  WriteAll(m_folder / "in.yoq", kBiosVendor);
  YoqRun const run = Yoq("in.yoq", "YOQDmiDumpBinPath=/x");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("DumpBin file '/x' not found\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Using DumpBin file"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, kBiosVendor + "A: SeaBIOS\n\n");
}

// Saved tables that cannot be used: each is said in its line and the machine's table serves.
struct SavedTableCase {
  char const* name;
  smbios::Bytes (*dump)();
  // The line on standard error; "{}" stands for the dump's path.
  char const* said;
  bool announced;
};

void PrintTo(SavedTableCase const& c, std::ostream* os) { *os << c.name; }

smbios::Bytes TooLong() {
  smbios::Bytes dump = smbios::DumpOf(smbios::StandardTable());
  // 65,537 bytes announced by the 3.0 entry point.
  dump[12] = 0x01;
  dump[13] = 0x00;
  dump[14] = 0x01;
  dump[15] = 0x00;
  return dump;
}
smbios::Bytes ShortOfItsTable() {
  smbios::Bytes dump = smbios::DumpOf(smbios::StandardTable());
  dump.pop_back();
  return dump;
}
smbios::Bytes Empty() { return smbios::Bytes(); }
smbios::Bytes WithoutEntryPoint() { return smbios::Bytes(200, 'x'); }

class YOQSavedTableTest : public YOQDiagnosticFilesTest, public ::testing::WithParamInterface<SavedTableCase> {};

TEST_P(YOQSavedTableTest, IsSaidAndTheMachinesTableServes) {
  SavedTableCase const& c = GetParam();
  fs::path const dump = m_folder / "dump.bin";
  WriteAll(dump, AsText(c.dump()));
  InstallFirmwareTable(smbios::QemuTable());
  WriteAll(m_folder / "in.yoq", kBiosVendor);
  YoqRun const run = Yoq("in.yoq", "YOQDmiDumpBinPath=" + Quoted(dump.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  std::string said = c.said;
  if (std::size_t const at = said.find("{}"); at != std::string::npos) said.replace(at, 2, dump.string());
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Using DumpBin file '" + dump.string() + "'\n") != std::string::npos, c.announced)
      << run.err;
  EXPECT_EQ(run.out, kBiosVendor + "A: SeaBIOS\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, YOQSavedTableTest,
    ::testing::Values(
        SavedTableCase{"TooLong", &TooLong, "CreateDmiInfoFromDumpBin dmi structure table is too long: 65537\n", true},
        SavedTableCase{"Short", &ShortOfItsTable, "CreateDmiInfoFromDumpBin read of table data failed; errno '0'\n",
                       true},
        SavedTableCase{"Empty", &Empty, "CreateDmiInfoFromDumpBin error reading dumpbin file '{}'; errno '0'\n", false},
        SavedTableCase{"NoEntryPoint", &WithoutEntryPoint, "CreateDmiInfoFromDumpBin: FindDmiInfo failed\n", true}),
    [](auto const& info) { return std::string(info.param.name); });

// A pipe named as the saved table, with nobody writing to it, reads as empty instead of holding
// the question up.
TEST_F(YOQDiagnosticFilesTest, APipeNamedAsTheSavedTableDoesNotWait) {
  fs::path const dump = m_folder / "dump.bin";
  ASSERT_EQ(::mkfifo(dump.c_str(), 0600), 0);
  InstallFirmwareTable(smbios::QemuTable());
  WriteAll(m_folder / "in.yoq", kBiosVendor);
  YoqRun const run = Yoq("in.yoq", "YOQDmiDumpBinPath=" + Quoted(dump.string()) + " timeout 60");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("CreateDmiInfoFromDumpBin error reading dumpbin file '" + dump.string() + "'"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, kBiosVendor + "A: SeaBIOS\n\n");
}

// An info file that cannot be removed (a folder with contents) stops the DMI questions with the
// inspectors' error; nothing is read from the saved table.
TEST_F(YOQDiagnosticFilesTest, AnInfoFileThatCannotBeRemovedFailsTheQuestion) {
  WriteAll(m_folder / "dump.bin", AsText(smbios::DumpOf(smbios::StandardTable())));
  WriteAll(m_folder / "in.yoq", kBiosVendor);
  std::string const variable = "YOQDmiDumpBinPath=" + Quoted((m_folder / "dump.bin").string());
  ASSERT_EQ(Yoq("in.yoq", variable).status, 0);
  fs::path const info = FindInfoFile();
  ASSERT_FALSE(info.empty());
  fs::remove(info);
  fs::create_directory(info);
  WriteAll(info / "inside", "x");
  YoqRun const run = Yoq("in.yoq", variable);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kBiosVendor +
                         "E: The expression could not be evaluated: dmi inspector error creating dmi.info "
                         "(CreateDmiInfo: invalid DMI info file path[" +
                         info.string() + "])\n\n");
  EXPECT_EQ(run.err.find("Using DumpBin file"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(info / "inside"));
}

}  // namespace yoq_diagnostic_files_test
