#include "Client/Reports/ReportSequenceData.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Files/FileErrors.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace report_sequence_data_test {

namespace {

using namespace std::string_literals;

std::string LE(std::uint64_t value, unsigned bytes) {
  std::string out;
  for (unsigned i = 0; i < bytes; ++i, value >>= 8) out += char(value & 0xff);
  return out;
}

std::string const kHeader = "[" + LE(19, 4) + "]ReportSequenceList\0"s;

std::string Entry(std::uint64_t key, std::uint32_t number) { return LE(key, 8) + LE(number, 4); }

class SequenceFile : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    m_file = m_root + "/ReportSequenceData";
    m_debug = m_root + "/debug.log";
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_debug)));
  }
  void TearDown() override {
    EMsg::Configure(0, 0, FileLocation());
    SiteStoreFolder::TearDown();
  }
  FileLocation Location() const { return FileLocation(UTF8Ref(m_file)); }
  void WriteBytes(std::string const& bytes) const { std::ofstream(m_file, std::ios::binary) << bytes; }
  std::string Bytes() const {
    std::ifstream in(m_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int LoadErrors() const {
    std::ifstream in(m_debug);
    std::string const log((std::istreambuf_iterator<char>(in)), {});
    int count = 0;
    for (std::size_t at = log.find("ReportSequenceData load error"); at != std::string::npos;
         at = log.find("ReportSequenceData load error", at + 1))
      ++count;
    return count;
  }

  std::string m_file;
  std::string m_debug;
};

TEST_F(SequenceFile, AnEmptyMapIsTwentyNineBytes) {
  ReportSequenceData data(Location());
  data.Save();
  EXPECT_EQ(Bytes(), kHeader + LE(0, 4));
  EXPECT_EQ(Bytes().size(), 29u);
}

TEST_F(SequenceFile, EntriesAreSavedInKeyOrderAndLoadBack) {
  {
    ReportSequenceData data(Location());
    data.UpdateLastReportNumber("__2147483650.qtp", 8);
    data.UpdateLastReportNumber("__7.qtp", 3);
    data.UpdateLastReportNumber("__7.qtp", 4);
    data.Save();
  }
  EXPECT_EQ(Bytes(), kHeader + LE(2, 4) + Entry(7, 4) + Entry(2147483650u, 8));
  ReportSequenceData loaded(Location());
  ASSERT_EQ(loaded.Entries().size(), 2u);
  EXPECT_EQ(loaded.Entries().at(7).lastReportNumber, 4u);
  EXPECT_EQ(loaded.Entries().at(2147483650u).lastReportNumber, 8u);
  EXPECT_FALSE(loaded.Entries().at(7).used);
  // Only the first load, of the missing file, failed.
  EXPECT_EQ(LoadErrors(), 1);
}

struct LoadCase {
  char const* name;
  std::string bytes;
  std::map<std::uint64_t, std::uint32_t> loaded;
  int errors;
};

void PrintTo(LoadCase const& c, std::ostream* out) { *out << c.name; }

class SequenceLoads : public SequenceFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SequenceLoads, KeepWhatCanBeRead) {
  if (std::string(GetParam().name) != "missing") WriteBytes(GetParam().bytes);
  ReportSequenceData data(Location());
  std::map<std::uint64_t, std::uint32_t> loaded;
  for (auto const& [key, entry] : data.Entries()) loaded[key] = entry.lastReportNumber;
  EXPECT_EQ(loaded, GetParam().loaded);
  EXPECT_EQ(LoadErrors(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SequenceLoads,
    ::testing::Values(
        LoadCase{"missing", "", {}, 1},
        LoadCase{"wrong header", "[" + LE(19, 4) + "]ReportSequenceLisT\0"s + LE(1, 4) + Entry(5, 1), {}, 1},
        LoadCase{"short header", "[" + LE(19, 4) + "]Report", {}, 1},
        LoadCase{"count 3 with two entries", kHeader + LE(3, 4) + Entry(5, 1) + Entry(6, 2), {{5, 1}, {6, 2}}, 1},
        LoadCase{"half an entry", kHeader + LE(2, 4) + Entry(5, 1) + Entry(6, 2).substr(0, 7), {{5, 1}}, 1},
        LoadCase{"key 0 dropped", kHeader + LE(2, 4) + Entry(0, 9) + Entry(6, 2), {{6, 2}}, 0},
        LoadCase{"a key twice keeps the first", kHeader + LE(2, 4) + Entry(6, 2) + Entry(6, 3), {{6, 2}}, 0},
        LoadCase{"every byte of key, count and number",
                 kHeader + LE(0x101, 4) + Entry(0x0807060504030201u, 0x0d0c0b0a) + Entry(0xff00, 0x100),
                 {{0x0807060504030201u, 0x0d0c0b0a}, {0xff00, 0x100}},
                 1}));

TEST_F(SequenceFile, ARefreshSendsWhatTheServerMayHaveLost) {
  WriteBytes(kHeader + LE(2, 4) + Entry(10, 7) + Entry(11, 6));
  ReportSequenceData data(Location());
  EXPECT_TRUE(data.SequenceShouldBeReported("__10.qid", 7));
  EXPECT_FALSE(data.SequenceShouldBeReported("__11.qid", 7));
  EXPECT_TRUE(data.SequenceShouldBeReported("__12.qid", 7));
  // Only the entries the refresh looked at survive the purge.
  WriteBytes(kHeader + LE(3, 4) + Entry(10, 7) + Entry(11, 6) + Entry(13, 1));
  ReportSequenceData purged(Location());
  purged.MarkAsUnused();
  purged.SequenceShouldBeReported("__10.qid", 1);
  purged.UpdateLastReportNumber("__14.qtp", 9);
  purged.PurgeUnusedEntries();
  std::vector<std::uint64_t> keys;
  for (auto const& entry : purged.Entries()) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{10, 14}));
}

TEST(ReportSequenceKey, IsTheNumberAfterTheMarker) {
  struct Case {
    char const* name;
    std::uint64_t key;
  };
  Case const cases[] = {{"__123", 123}, {"__2147483650.qid", 2147483650u}, {"__", 0}, {"_1", 0},
                        {"123", 0},     {"__12ab3", 12},                   {"__00042x", 42}};
  for (Case const& c : cases) EXPECT_EQ(ReportSequenceKey(c.name), c.key) << c.name;
}

TEST_F(SequenceFile, AResultWithoutTheMarkerDoesNotSurviveASave) {
  ReportSequenceData data(Location());
  data.UpdateLastReportNumber("results.qtp", 5);
  EXPECT_EQ(data.Entries().count(0), 1u);
  data.Save();
  ReportSequenceData loaded(Location());
  EXPECT_TRUE(loaded.Entries().empty());
}

TEST_F(SequenceFile, ASaveIntoAMissingFolderFails) {
  ReportSequenceData data(FileLocation(UTF8Ref(m_root + "/missing/ReportSequenceData")));
  EXPECT_THROW(data.Save(), FileIOError);
}

// A save killed at any moment leaves the old file or the new one whole, never an empty or
// partial file that would re-send every analysis result.
TEST_F(SequenceFile, AKilledSaveLeavesTheOldOrTheNewFile) {
  std::string const oldBytes = kHeader + LE(1, 4) + Entry(1, 1);
  std::string newBytes = kHeader + LE(3000, 4);
  for (std::uint64_t key = 1; key <= 3000; ++key) newBytes += Entry(key, 2);
  for (int round = 0; round < 30; ++round) {
    WriteBytes(oldBytes);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReportSequenceData data(Location());
      for (std::uint64_t key = 1; key <= 3000; ++key) data.UpdateLastReportNumber("__" + std::to_string(key), 2);
      for (;;) data.Save();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 997 * round % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string const bytes = Bytes();
    EXPECT_TRUE(bytes == oldBytes || bytes == newBytes) << "round " << round << ": " << bytes.size() << " bytes";
  }
}

}  // namespace

}  // namespace report_sequence_data_test
