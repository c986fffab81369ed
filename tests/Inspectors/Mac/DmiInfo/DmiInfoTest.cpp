// "info.dmi" made from firmware tables and memory images in a fixture system root: the file's
// layout, the entry points, the size limits of each source and the failure texts of the chain.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "tests/TestRoot.h"

namespace dmi_info_test {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  if (bytes.size() < at + width) bytes.resize(at + width, 0);
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}
std::uint64_t Get(Bytes const& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + i);
  return value;
}

// A structure: type, formatted length (header included), then the strings.
Bytes Structure(unsigned char type, unsigned char formatted, std::vector<std::string> const& strings) {
  Bytes bytes(formatted, 0);
  bytes[0] = type;
  bytes[1] = formatted;
  for (std::string const& text : strings) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  if (strings.empty()) bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

Bytes Join(std::vector<Bytes> const& parts) {
  Bytes all;
  for (Bytes const& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Smbios3(std::uint64_t address, std::uint32_t length, unsigned char major, unsigned char minor) {
  Bytes entry(24, 0);
  std::copy_n("_SM3_", 5, entry.begin());
  entry[7] = major;
  entry[8] = minor;
  Put(entry, 12, length, 4);
  Put(entry, 16, address, 8);
  return entry;
}

Bytes Smbios2(std::uint32_t address, std::uint16_t length, unsigned char major, unsigned char minor,
              unsigned char revision) {
  Bytes entry(31, 0);
  std::copy_n("_SM_", 4, entry.begin());
  entry[6] = major;
  entry[7] = minor;
  std::copy_n("_DMI_", 5, entry.begin() + 16);
  Put(entry, 22, length, 2);
  Put(entry, 24, address, 4);
  entry[30] = revision;
  return entry;
}

Bytes LegacyDmi(std::uint32_t address, std::uint16_t length, unsigned char version, bool checksummed) {
  Bytes entry(16, 0);
  std::copy_n("_DMI_", 5, entry.begin());
  Put(entry, 6, length, 2);
  Put(entry, 8, address, 4);
  entry[14] = version;
  unsigned sum = 0;
  for (int i = 0; i < 15; ++i) sum += entry[i];
  entry[5] = static_cast<unsigned char>(256 - sum % 256 + (checksummed ? 0 : 1));
  return entry;
}

class DmiInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-dmi-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    SystemRoot::Reset(m_root.string());
    fs::create_directories(m_root / "store");
    m_file = FileLocation(UTF8Ref((m_root / "store" / cDMI_INFO_FILE).string()));
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  void Write(std::string const& relative, Bytes const& bytes) {
    fs::path const path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Firmware(Bytes const& entry, Bytes const& table) {
    Write("sys/firmware/dmi/tables/smbios_entry_point", entry);
    Write("sys/firmware/dmi/tables/DMI", table);
  }
  // A memory image: the entry point at 0xF0000 (the area filled out to 64 KiB), the table at
  // `address`.
  void Memory(Bytes const& entry, std::uint64_t address, Bytes const& table) {
    Bytes image(0xF0000 + 65536, 0);
    std::copy(entry.begin(), entry.end(), image.begin() + 0xF0000);
    if (image.size() < address + table.size()) image.resize(address + table.size(), 0);
    std::copy(table.begin(), table.end(), image.begin() + static_cast<std::ptrdiff_t>(address));
    Write("dev/mem", image);
  }
  Bytes Made() const {
    std::ifstream in(m_root / "store" / cDMI_INFO_FILE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Failure() {
    try {
      UnixPlatform::CreateDmiInfo(m_file);
    } catch (DmiInspectorFailedError const& e) {
      return std::string(AsStringView(e.uwhat()));
    }
    return "made";
  }

  fs::path m_root;
  FileLocation m_file;
};

Bytes const kMemory1 = Structure(17, 0x28, {"DIMM A", "Maker"});
Bytes const kMemory2 = Structure(17, 0x28, {"DIMM B"});
Bytes const kEnd = Structure(127, 4, {});

TEST_F(DmiInfoTest, TheFileHoldsTheStructuresAndTheirContentsNewestFirst) {
  Bytes const table = Join({kMemory1, kMemory2, kEnd});
  Firmware(Smbios3(0x7A000000, static_cast<std::uint32_t>(table.size()), 3, 2), table);
  ASSERT_EQ(Failure(), "made");
  Bytes const file = Made();
  std::size_t const toc = 30 + table.size();
  ASSERT_EQ(file.size(), toc + 3 * 8);
  EXPECT_EQ(Get(file, 0, 4), 1u);
  for (std::size_t at = 4; at < 20; ++at) EXPECT_EQ(file[at], 0) << at;
  EXPECT_EQ(file[20], 0x32);
  EXPECT_EQ(file[21], 2);
  EXPECT_EQ(Get(file, 22, 4), toc);
  EXPECT_EQ(Get(file, 26, 4), 3u);
  EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + static_cast<std::ptrdiff_t>(toc)), table);
  struct Entry {
    unsigned type, ordinal;
    std::size_t offset, length;
  } const expected[] = {{127, 0, 30 + kMemory1.size() + kMemory2.size(), kEnd.size()},
                        {17, 1, 30 + kMemory1.size(), kMemory2.size()},
                        {17, 0, 30, kMemory1.size()}};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t const at = toc + 8 * i;
    EXPECT_EQ(file[at], expected[i].type) << i;
    EXPECT_EQ(file[at + 1], expected[i].ordinal) << i;
    EXPECT_EQ(Get(file, at + 2, 4), expected[i].offset) << i;
    EXPECT_EQ(Get(file, at + 6, 2), expected[i].length) << i;
  }
}

TEST_F(DmiInfoTest, AFirmwareTableMayFillSixtyFourKibibytes) {
  Bytes const entry = Smbios2(0x000E0000, 0, 2, 8, 0);
  Bytes table(65536, 0x41);
  table[1] = 4;
  Firmware(entry, table);
  ASSERT_EQ(Failure(), "made");
  Bytes const file = Made();
  EXPECT_EQ(file[20], 0x28);
  EXPECT_EQ(Get(file, 26, 4), 1u);
  EXPECT_EQ(file.size(), 30u + 65536u + 8u);

  table.push_back(0);
  Firmware(entry, table);
  EXPECT_EQ(
      Failure(),
      "dmi inspector error creating dmi.info ([CreateDmiInfoFromIOService: dmi structure table is too long "
      "(65537)][CreateDmiInfoDevMem cannot open /dev/mem (2)][CreateDmiInfoMMap cannot open /dev/mem (2)])");
  EXPECT_FALSE(fs::exists(m_root / "store" / cDMI_INFO_FILE));
}

TEST_F(DmiInfoTest, EverySourceFailingNamesEachFailureInTurn) {
  EXPECT_EQ(
      Failure(),
      "dmi inspector error creating dmi.info ([CreateDmiInfoFromIOService: Unable to get the SMBIOS service.]"
      "[CreateDmiInfoDevMem cannot open /dev/mem (2)][CreateDmiInfoMMap cannot open /dev/mem (2)])");
  fs::create_directories(m_root / "sys/firmware/dmi/tables");
  EXPECT_EQ(Failure().rfind("dmi inspector error creating dmi.info ([CreateDmiInfoFromIOService: Unable to "
                            "get SMBIOS entry point.][",
                            0),
            0u);
  Write("sys/firmware/dmi/tables/smbios_entry_point", Bytes(31, 0));
  EXPECT_EQ(
      Failure().rfind(
          "dmi inspector error creating dmi.info ([CreateDmiInfoFromIOService: FindDmiInfo failed][", 0),
      0u);
  Write("sys/firmware/dmi/tables/smbios_entry_point", Smbios3(0, 0, 3, 0));
  EXPECT_EQ(Failure().rfind(
                "dmi inspector error creating dmi.info ([CreateDmiInfoFromIOService: Unable to get SMBIOS "
                "property data.][",
                0),
            0u);
}

TEST_F(DmiInfoTest, AnInvalidPathIsNamed) {
  m_file = FileLocation();
  EXPECT_EQ(Failure(),
            "dmi inspector error creating dmi.info (CreateDmiInfo: invalid DMI info file path[NULL])");
}

TEST_F(DmiInfoTest, MemoryTablesMayBeOneParagraphLessThanTheirBuffer) {
  Bytes table(65551, 0);
  table[0] = 1;
  table[1] = 4;
  // The 16-bit length of an SMBIOS 2 entry cannot say 65,551: an SMBIOS 3 one can.
  Memory(Smbios3(0x00100000, 65551, 3, 0), 0x00100000, table);
  ASSERT_EQ(Failure(), "made");
  Bytes const file = Made();
  EXPECT_EQ(Get(file, 22, 4), 30u + 65551u);
  EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 30 + 65551), table);

  table.push_back(0);
  Memory(Smbios3(0x00100000, 65552, 3, 0), 0x00100000, table);
  EXPECT_EQ(
      Failure(),
      "dmi inspector error creating dmi.info ([CreateDmiInfoFromIOService: Unable to get the SMBIOS service.]"
      "[CreateDmiInfoDevMem dmi structure table is too long (65552)][CreateDmiInfoMMap dmi structure table "
      "is "
      "too long (65552)])");
}

TEST_F(DmiInfoTest, AMemoryImageEndingInsideTheTableIsReadThroughTheMapping) {
  // The table starts inside a page; the image holds only its first structure, so reading fails
  // and the mapping gives what the image has.
  Bytes const table = Join({kMemory1, kEnd});
  std::uint64_t const address = 0x00100000 + 100;
  Memory(Smbios3(address, static_cast<std::uint32_t>(table.size() + 50), 3, 4), address, table);
  ASSERT_EQ(Failure(), "made");
  Bytes const file = Made();
  EXPECT_EQ(file[20], 0x34);
  EXPECT_EQ(Get(file, 26, 4), 2u);
  EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 30 + static_cast<std::ptrdiff_t>(table.size())), table);
}

TEST_F(DmiInfoTest, AnImageEndingBeforeTheTableFailsInBothForms) {
  Bytes image(0xF0000 + 65536, 0);
  Bytes const entry = Smbios3(0x200000, 10, 3, 0);
  std::copy(entry.begin(), entry.end(), image.begin() + 0xF0000);
  Write("dev/mem", image);
  std::string const failure = Failure();
  EXPECT_NE(failure.find("[CreateDmiInfoDevMem read of table data failed (0)]"), std::string::npos)
      << failure;
  EXPECT_NE(
      failure.find("[fstat on mem returned size (1048576) lower than memAddress - pageOffset (2097152)]"),
      std::string::npos)
      << failure;
}

TEST(FindDmiInfo, TriesEachKindOfEntryPointOverTheWholeBuffer) {
  Bytes buffer(4096, 0);
  auto const place = [&](std::size_t paragraph, Bytes const& entry) {
    std::copy(entry.begin(), entry.end(), buffer.begin() + static_cast<std::ptrdiff_t>(paragraph * 16));
  };
  DmiEntryPoint found;
  EXPECT_FALSE(FindDmiInfo(buffer.data(), buffer.size(), 256, found));
  place(200, LegacyDmi(0x1234, 77, 0x21, false));
  EXPECT_FALSE(FindDmiInfo(buffer.data(), buffer.size(), 256, found));
  place(100, LegacyDmi(0xE1000, 300, 0x21, true));
  ASSERT_TRUE(FindDmiInfo(buffer.data(), buffer.size(), 256, found));
  EXPECT_EQ(found.tableAddress, 0xE1000u);
  EXPECT_EQ(found.tableLength, 300u);
  EXPECT_EQ(found.version, 0x21);
  // Beyond the paragraphs asked for nothing counts.
  EXPECT_FALSE(FindDmiInfo(buffer.data(), buffer.size(), 100, found));

  place(150, Smbios2(0xE2000, 500, 2, 7, 0));
  ASSERT_TRUE(FindDmiInfo(buffer.data(), buffer.size(), 256, found));
  EXPECT_EQ(found.tableAddress, 0xE2000u);
  EXPECT_EQ(found.tableLength, 500u);
  EXPECT_EQ(found.version, 0x27);
  place(150, Smbios2(0xE2000, 500, 2, 7, 0x45));
  ASSERT_TRUE(FindDmiInfo(buffer.data(), buffer.size(), 256, found));
  EXPECT_EQ(found.version, 0x45);

  place(180, Smbios3(0x1'0000'0000, 70000, 3, 5));
  ASSERT_TRUE(FindDmiInfo(buffer.data(), buffer.size(), 256, found));
  EXPECT_EQ(found.tableAddress, 0x1'0000'0000u);
  EXPECT_EQ(found.tableLength, 70000u);
  EXPECT_EQ(found.version, 0x35);
}

TEST(FindDmiInfo, AnSmbios3AddressKeepsAllSixtyFourBits) {
  for (std::uint64_t const address : {0x1'0000'0000ull, 0x2'7000'1000ull, 0x7000'1000ull}) {
    Bytes const entry = Smbios3(address, 10, 3, 0);
    DmiEntryPoint found;
    ASSERT_TRUE(FindDmiInfo(entry.data(), entry.size(), 1, found));
    EXPECT_EQ(found.tableAddress, address);
  }
}

TEST(FindDmiInfo, AnEntryPointReachingPastTheBufferIsNotRead) {
  Bytes const entry = Smbios2(0xE2000, 500, 2, 7, 0);
  DmiEntryPoint found;
  EXPECT_FALSE(FindDmiInfo(entry.data(), 30, 1, found));
  EXPECT_TRUE(FindDmiInfo(entry.data(), 31, 1, found));
}

TEST(DmiStructureLength, RunsThroughTheStringsOrByTheTypeTable) {
  Bytes const table = Join({Structure(17, 6, {"a"}), Structure(16, 5, {}), Structure(16, 5, {"x"})});
  struct Case {
    std::size_t offset;
    int mode;
    std::size_t length;
  } const cases[] = {{0, 2, 9}, {0, 3, 9}, {9, 2, 7}, {9, 3, 7}, {16, 2, 8}, {16, 3, 5}};
  for (Case const& c : cases)
    EXPECT_EQ(DmiStructureLength(table.data(), table.size(), c.offset, c.mode), c.length)
        << c.offset << " mode " << c.mode;
  // Never past the end: a structure without its closing pair, a formatted length beyond the
  // table, a last lone byte.
  Bytes const cut = {17, 4, 1, 2, 'a', 0};
  EXPECT_EQ(DmiStructureLength(cut.data(), cut.size(), 0, 2), 6u);
  Bytes const big = {17, 200, 0, 0};
  EXPECT_EQ(DmiStructureLength(big.data(), big.size(), 0, 2), 4u);
  EXPECT_EQ(DmiStructureLength(big.data(), big.size(), 3, 2), 1u);
  Bytes const empty = {16, 2, 0, 0};
  EXPECT_EQ(DmiStructureLength(empty.data(), empty.size(), 0, 3), 4u);
  // A structure of no length still moves the walk on.
  Bytes const zero = {16, 0, 5, 5};
  EXPECT_EQ(DmiStructureLength(zero.data(), zero.size(), 0, 3), 1u);
}

TEST(DmiTypes, TheTypesWithoutStrings) {
  for (unsigned type = 0; type < 256; ++type) {
    bool const none = type == 5 || type == 15 || type == 16 || type == 18 || type == 19 || type == 20 ||
                      type == 21 || type == 23 || type == 24 || type == 25 || type == 27 || type == 32 ||
                      type == 33 || type == 36 || type == 37 || type == 38 || type == 40 || type == 126 ||
                      type == 127;
    EXPECT_EQ(dmiTypeUsesStrings(static_cast<unsigned char>(type)), !none) << type;
  }
}

// A structure whose string set never closes runs to the end of the table, which from memory may
// be longer than the 16-bit length of its entry can say. The entry must then say "too long" (the
// reader refuses records of 4096 bytes and more) rather than keep the low bits, which would hand
// out the first few bytes as if they were the whole structure.
TEST_F(DmiInfoTest, AStructureLongerThanAnEntryCanSayIsRecordedAtTheLargestLength) {
  struct Case {
    std::size_t tableLength;
    std::uint64_t recorded;
  } const cases[] = {{65535, 65535}, {65540, 65535}, {65551, 65535}};
  for (Case const& c : cases) {
    Bytes table(c.tableLength, 'A');
    table[0] = 1;
    table[1] = 0x1B;
    ASSERT_TRUE(WriteDmiInfoFile(m_file, 0x30, table.data(), static_cast<unsigned>(table.size())));
    Bytes const file = Made();
    ASSERT_EQ(Get(file, 26, 4), 1u) << c.tableLength;
    std::size_t const toc = Get(file, 22, 4);
    EXPECT_EQ(toc, 30 + c.tableLength);
    EXPECT_EQ(Get(file, toc + 2, 4), 30u) << c.tableLength;
    EXPECT_EQ(Get(file, toc + 6, 2), c.recorded) << c.tableLength;
  }
}

TEST_F(DmiInfoTest, AFileThatCannotBeWrittenIsNotLeftBehind) {
  FileLocation const missing(UTF8Ref((m_root / "nowhere" / cDMI_INFO_FILE).string()));
  Bytes const table = Join({kMemory1, kEnd});
  EXPECT_FALSE(WriteDmiInfoFile(missing, 0x30, table.data(), static_cast<unsigned>(table.size())));
  EXPECT_FALSE(fs::exists(m_root / "nowhere"));
  EXPECT_TRUE(WriteDmiInfoFile(m_file, 0x30, table.data(), static_cast<unsigned>(table.size())));
  std::size_t entries = 0;
  for (auto const& entry : fs::directory_iterator(m_root / "store"))
    entries += entry.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

}  // namespace dmi_info_test
