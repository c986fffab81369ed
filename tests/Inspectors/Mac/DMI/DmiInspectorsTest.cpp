#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Inspectors/Mac/DMI/DmiInspectors.h"
#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Mac/DMI/SmbiosFieldTable.h"
#include "Inspectors/Mac/DMI/SmbiosInspectors.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "Strings/ByteStrings.h"
#include "tests/Inspectors/Mac/DMI/SmbiosTableBuilder.h"
#include "tests/Inspectors/Portable/Client/Settings/AgentSettingsTestSupport.h"
#include "tests/TestRoot.h"

namespace dmi_inspectors_test {

namespace fs = std::filesystem;
using namespace smbios_table_builder;
using agent_settings_test::Sections;
using agent_settings_test::Value;

// What the test's writer of "info.dmi" does: write a table the way the agent's writer does,
// copy raw file bytes, or fail.
struct Writer {
  Bytes table;
  Bytes rawFile;
  bool raw = false;
  std::string failure;
  int calls = 0;
  std::string folder;
};

Writer& TheWriter() {
  static Writer writer;
  return writer;
}

void WriteForTest(FileLocation const& file) {
  Writer& writer = TheWriter();
  ++writer.calls;
  if (!writer.failure.empty()) throw DmiInspectorFailedError(writer.failure);
  if (writer.raw) {
    std::string const path(AsStringView(file.Path()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(writer.rawFile.data()), static_cast<std::streamsize>(writer.rawFile.size()));
    return;
  }
  if (!WriteDmiInfoFile(file, 0x32, writer.table.data(), static_cast<unsigned>(writer.table.size())))
    throw DmiInspectorFailedError("test writer failed");
}

class DmiInspectorsTest : public agent_settings_test::AgentSettingsFixture {
 protected:
  void SetUp() override {
    AgentSettingsFixture::SetUp();
    ResetDmiLoaderForTesting();
    std::string patternPath = zln_test::TestRootPattern("dmitestXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    TheWriter() = Writer();
    TheWriter().folder = pattern;
    TheWriter().table = StandardTable();
    m_context.globalLocation = [] { return FileLocation(UTF8Ref(TheWriter().folder)); };
    SetDmiInfoCreator(&WriteForTest);
  }
  void TearDown() override {
    SetDmiInfoCreator(nullptr);
    ResetDmiLoaderForTesting();
    std::error_code ignored;
    fs::remove_all(TheWriter().folder, ignored);
    AgentSettingsFixture::TearDown();
  }
  void Disable(std::string const& value) {
    Sections sections;
    sections["Client"]["_ZLNClient_Inspector_DisableDMI"] = Value(value);
    InstallSettings(std::move(sections));
  }
  void UseRawFile(Bytes bytes) {
    TheWriter().raw = true;
    TheWriter().rawFile = std::move(bytes);
  }
};

std::string const kNoValue = "E: Singular expression refers to nonexistent object.";

struct QuestionCase {
  char const* question;
  char const* answer;
};

TEST_F(DmiInspectorsTest, TypedAndGenericPhrasesReadTheStandardTable) {
  QuestionCase const cases[] = {
      {"(vendor of it, bios_characteristics of it) of bios_information 1 of dmi", "A: ACME, -9223372036854775808"},
      {"(uuid of it, exists wake_up_type of it, exists sku_number of it) of system_information 1 of dmi",
       "A: 00112233-4455-6677-8899-aabbccddeeff, True, False"},
      {"wake_up_type of system_information 1 of dmi", "A: 6"},
      {"serial_number of system_information 1 of dmi", "A: S1"},
      {"(number of oem_strings of dmi, number of device_descriptions of on_board_devices_information 1 of dmi)",
       "A: 5, 2"},
      {"oem_string 3 of dmi", "A: oem three"},
      // The plural phrases of a structure type and of its fields.
      {"serial_numbers of system_informations of dmi", "A: S1"},
      {"oem_strings of dmi", "A: oem one\nA: oem two\nA: oem three\nA: oem four\nA: oem five"},
      {"oem_string 6 of dmi", kNoValue.c_str()},
      {"oem_string 0 of dmi", kNoValue.c_str()},
      {"number of system_configuration_options of dmi", "A: 0"},
      {"(device_type 2 of it, device_description 2 of it) of on_board_devices_information 1 of dmi",
       "A: 133, second device"},
      {"device_types of on_board_devices_information 1 of dmi", "A: 131\nA: 133"},
      {"device_type 3 of on_board_devices_information 1 of dmi", kNoValue.c_str()},
      {"description_string of on_board_devices_information 1 of dmi", "A: first device"},
      {"(exists bios_information 0 of dmi, exists bios_information 2 of dmi, exists bios_information 257 of dmi)",
       "A: False, False, False"},
      {"exists bios_information (-1) of dmi", "A: False"},
      {"lengths of bios_informations of dmi", "A: 22"},
      {"(bios_version of it, bios_starting_address_segment of it, bios_rom_size of it) of bios_information 1 of dmi",
       "A: 1.0, 61440, 0"},
      {"number of memory_devices of dmi", "A: 2"},
      {"device_locator of memory_device 2 of dmi", "A: DIMM 1"},
      {"number of end_of_tables of dmi", "A: 1"},
      {"number of structures \"Memory_Device\" of smbios", "A: 2"},
      {"names of structures of smbios",
       "A: bios_information\nA: system_information\nA: on_board_devices_information\nA: oem_strings\n"
       "A: oem_strings\nA: oem_strings\nA: memory_device\nA: memory_device\nA: end_of_table"},
      {"types of structures of smbios", "A: 0\nA: 1\nA: 10\nA: 11\nA: 11\nA: 11\nA: 17\nA: 17\nA: 127"},
      {"exists structure \"system_event_log\" of smbios", "A: False"},
      {"hexadecimal \"uuid\" of structure \"system_information\" of smbios", "A: 00112233445566778899aabbccddeeff"},
      {"(exists hexadecimal \"wake_up_type\" of it, hexadecimal of value \"wake_up_type\" of it, type of value "
       "\"serial_number\" of it) of structure \"system_information\" of smbios",
       "A: False, 6, String"},
      {"value \"uuid\" of structure \"system_information\" of smbios as string",
       "E: Unrepresentable binary data in binary_string. Not UTF-8."},
      {"hexadecimal \"vendor\" of structure \"bios_information\" of smbios", "A: 41434d45"},
      {"hexadecimal of value \"bios_starting_address_segment\" of structure \"bios_information\" of smbios",
       "A: f000"},
      {"integers \"WAKE_UP_TYPE\" of structure \"system_information\" of smbios", "A: 6"},
      {"exists integer \"serial_number\" of structure \"system_information\" of smbios", "A: False"},
      {"strings \"serial_number\" of structure \"system_information\" of smbios", "A: S1"},
      {"value \"wake_up_type\" of structure \"system_information\" of smbios as string", "A: 6"},
      {"(name of it, offset of it, type of it) of values of structure \"on_board_devices_information\" of smbios",
       "A: device_type, 4, Byte\nA: device_type, 6, Byte\nA: description_string, 5, String\n"
       "A: description_string, 7, String"},
      // Each OEM strings structure lists its count, then every OEM string of the machine.
      {"(name of it, offset of it, type of it, it as string) of values of structures \"oem_strings\" of smbios",
       "A: count, 4, Byte, 2\nA: string, 5, MultipleString, oem one\nA: string, 5, MultipleString, oem two\n"
       "A: string, 5, MultipleString, oem three\nA: string, 5, MultipleString, oem four\n"
       "A: string, 5, MultipleString, oem five\n"
       "A: count, 4, Byte, 0\nA: string, 5, MultipleString, oem one\nA: string, 5, MultipleString, oem two\n"
       "A: string, 5, MultipleString, oem three\nA: string, 5, MultipleString, oem four\n"
       "A: string, 5, MultipleString, oem five\n"
       "A: count, 4, Byte, 3\nA: string, 5, MultipleString, oem one\nA: string, 5, MultipleString, oem two\n"
       "A: string, 5, MultipleString, oem three\nA: string, 5, MultipleString, oem four\n"
       "A: string, 5, MultipleString, oem five"},
      {"number of values of structure \"end_of_table\" of smbios", "A: 0"},
      {"(name of it, length of it) of structure of value \"serial_number\" of structure \"system_information\" of "
       "smbios",
       "A: system_information, 25"},
      // The system information structure of length 25 ends before "sku_number".
      {"names of values of structure \"system_information\" of smbios",
       "A: manufacturer\nA: product_name\nA: version\nA: serial_number\nA: uuid\nA: wake_up_type"},
  };
  for (QuestionCase const& c : cases) EXPECT_EQ(Answer(c.question), c.answer) << c.question;
  EXPECT_EQ(TheWriter().calls, 1);
}

// Structures come by type whatever their order in the table, the inactive and end-of-table
// types after every numbered one.
TEST_F(DmiInspectorsTest, StructuresComeInTypeOrderWithTheLastTwoTypesAfterTheRest) {
  TheWriter().table = Join({Structure(127, {}, {}, 0), Structure(126, {}, {}, 1), Structure(17, Bytes(23, 0), {}, 2),
                            Structure(0, Bytes(18, 0), {}, 3), Structure(126, {}, {}, 4)});
  EXPECT_EQ(Answer("types of structures of smbios"), "A: 0\nA: 17\nA: 126\nA: 126\nA: 127");
}

TEST_F(DmiInspectorsTest, OnlyTheExactValueOneDisablesAndClearingItLoadsOnTheNextCall) {
  Disable("1");
  EXPECT_EQ(Answer("exists dmi"), "E: dmi inspector is disabled");
  EXPECT_EQ(Answer("vendor of bios_information 1 of dmi"), "E: dmi inspector is disabled");
  EXPECT_EQ(Answer("exists smbios"), "E: dmi inspector is disabled");
  EXPECT_EQ(TheWriter().calls, 0);
  EXPECT_FALSE(fs::exists(fs::path(TheWriter().folder) / "info.dmi"));
  for (char const* value : {"1 ", "true", "0", ""}) {
    Disable(value);
    EXPECT_EQ(Answer("vendor of bios_information 1 of dmi"), "A: ACME") << value;
  }
  EXPECT_EQ(TheWriter().calls, 1);
  Disable("1");
  EXPECT_EQ(Answer("exists dmi"), "E: dmi inspector is disabled");
  InstallSettings({});
  EXPECT_EQ(Answer("exists dmi"), "A: True");
}

TEST_F(DmiInspectorsTest, AFailureIsRememberedWithItsDetail) {
  TheWriter().failure = "X";
  std::string const first = Answer("exists dmi");
  EXPECT_NE(first.find("X"), std::string::npos) << first;
  TheWriter().failure.clear();
  EXPECT_EQ(Answer("exists dmi"), first);
  EXPECT_EQ(Answer("vendor of bios_information 1 of dmi"), first);
  EXPECT_EQ(TheWriter().calls, 1);
}

TEST_F(DmiInspectorsTest, HeaderCases) {
  struct HeaderCase {
    char const* name;
    Bytes file;
    bool loaded;
  };
  Bytes const bios = Structure(0, Bytes(20, 0), {"ACME"});
  HeaderCase const cases[] = {
      {"thirty bytes, no contents", InfoFile(1, {}, {}), true},
      {"format 2", InfoFile(2, {bios}, {{0, 0, 30, static_cast<std::uint16_t>(bios.size())}}), false},
      {"shorter than a header", Bytes(29, 0), false},
      // A count the file cannot hold is corrupt: the contents are empty, the header stays.
      {"corrupt count", InfoFile(1, {bios}, {{0, 0, 30, static_cast<std::uint16_t>(bios.size())}}, 0x20000000),
       true},
  };
  for (HeaderCase const& c : cases) {
    ResetDmiLoaderForTesting();
    UseRawFile(c.file);
    bool const loaded = c.loaded;
    // Twice: what the first call found stays.
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(Answer("exists dmi"), loaded ? "A: True" : "A: False") << c.name;
      EXPECT_EQ(Answer("exists smbios"), loaded ? "A: True" : "A: False") << c.name;
      if (loaded) {
        EXPECT_EQ(Answer("exists bios_information 1 of dmi"), "A: False") << c.name;
        EXPECT_EQ(Answer("number of structures of smbios"), "A: 0") << c.name;
      }
    }
    EXPECT_EQ(TheWriter().calls, 1) << c.name;
    TheWriter().calls = 0;
  }
}

TEST_F(DmiInspectorsTest, RecordLengthsAndStringNumbersAreBounded) {
  Bytes const noStrings = Structure(1, {0, 0, 0, 0}, {});
  Bytes const withStrings = Structure(1, {0, 0, 0, 0}, {"x"});
  Bytes const badText = Structure(1, {1, 0, 0, 0}, {std::string("a\xA9z") + "\xE2\x82\xAC"});
  Bytes const big(4096, 0);
  UseRawFile(InfoFile(1, {noStrings, withStrings, badText, big},
                      {{1, 0, 30, static_cast<std::uint16_t>(noStrings.size())},
                       {1, 1, static_cast<std::uint32_t>(30 + noStrings.size()),
                        static_cast<std::uint16_t>(withStrings.size())},
                       {1, 2, static_cast<std::uint32_t>(30 + noStrings.size() + withStrings.size()),
                        static_cast<std::uint16_t>(badText.size())},
                       {0, 0, 30, 4096},
                       {2, 0, 30, 3},
                       {3, 0, 0xFFFFFF00u, 20}}));
  QuestionCase const cases[] = {
      {"manufacturer of system_information 1 of dmi", "A: "},
      {"manufacturer of system_information 2 of dmi", kNoValue.c_str()},
      {"manufacturer of system_information 3 of dmi", "A: a\xEF\xBF\xBDz\xE2\x82\xAC"},
      {"exists product_name of system_information 3 of dmi", "A: False"},
      {"exists bios_information 1 of dmi", "A: False"},
      {"exists base_board_information 1 of dmi", "A: False"},
      {"exists system_enclosure_or_chassis 1 of dmi", "A: False"},
      // The first stops at "uuid" beyond its formatted area, the second at string 0 while it has
      // strings, the third at "product_name" for the same reason.
      {"names of values of structures \"system_information\" of smbios",
       "A: manufacturer\nA: product_name\nA: version\nA: serial_number\nA: manufacturer"},
  };
  for (QuestionCase const& c : cases) EXPECT_EQ(Answer(c.question), c.answer) << c.question;
}

TEST_F(DmiInspectorsTest, AnEmptyFolderIsRefusedInsteadOfTheWorkingDirectory) {
  m_context.globalLocation = nullptr;
  m_context.executableLocation = nullptr;
  std::string const answer = Answer("exists dmi");
  EXPECT_EQ(answer.rfind("E: ", 0), 0u) << answer;
  EXPECT_EQ(TheWriter().calls, 0);
  EXPECT_FALSE(fs::exists("info.dmi"));
}

TEST_F(DmiInspectorsTest, NamedValueLookupsForOtherInspectors) {
  ASSERT_EQ(Answer("exists dmi"), "A: True");
  ASSERT_NE(GetLoadedDmiInfo(), nullptr);
  dmi_info const& info = *GetLoadedDmiInfo();
  EXPECT_EQ(GetNamedValueOfNamedBIOSStructure(info, "system_information", "serial_number"), "S1");
  EXPECT_EQ(GetNamedValueOfNamedBIOSStructure(info, "System_Information", "Serial_Number"), "S1");
  EXPECT_EQ(GetNamedValueOfNamedBIOSStructure(info, "base_board_information", "product"), "");
  EXPECT_EQ(GetNamedValueOfNamedBIOSStructure(info, "system_information", "wake_up_type"), "");
  EXPECT_EQ(GetNamedValueOfNamedBIOSStructure(info, "system_information", "no_such_field"), "");
  EXPECT_THROW(GetNamedValueOfNamedBIOSStructure(info, "system_information", "uuid"), UnrepresentableBinaryStringU8);
  EXPECT_EQ(GetAllNamedValueOfNamedBIOSStructure(info, "oem_strings"),
            (std::vector<std::string>{"oem one", "oem two", "oem three", "oem four", "oem five"}));
  EXPECT_EQ(GetAllNamedValueOfNamedBIOSStructure(info, "bios_information"), (std::vector<std::string>{"ACME", "1.0"}));
  EXPECT_EQ(GetAllNamedValueOfNamedBIOSStructure(info, "base_board_information"), std::vector<std::string>{});
}

// Loads a raw file directly, without the access path.
class LoadDmiInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDmiLoaderForTesting();
    std::string patternPath = zln_test::TestRootPattern("dmiloadXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    ResetDmiLoaderForTesting();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  dmi_info const* Load(Bytes const& bytes) {
    ResetDmiLoaderForTesting();
    std::string const path = (m_folder / "info.dmi").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    LoadDmiInfo(FileLocation(UTF8Ref(path)));
    return GetLoadedDmiInfo();
  }
  fs::path m_folder;
};

TEST_F(LoadDmiInfoTest, TheHeaderTextKeepsTenCharactersOnlyWhenTheLastTwoAreDigits) {
  struct TextCase {
    std::string text;
    std::string kept;
  };
  TextCase const cases[] = {
      {std::string("SMBIOS  12"), "SMBIOS  12"}, {std::string("SMBIOS  1x"), "SMBIOS  "},
      {std::string("SMBIOS  x2"), "SMBIOS  "},   {std::string("SMBIOS\0\0\0\0", 10), "SMBIOS"},
      {std::string("SMBIOS  /9"), "SMBIOS  "},   {std::string("SMBIOS  9:"), "SMBIOS  "},
      {std::string("SMBIOS  99"), "SMBIOS  99"}, {std::string("SMBIOS  00"), "SMBIOS  00"},
  };
  for (TextCase const& c : cases) {
    Bytes file = InfoFile(1, {}, {});
    std::copy(c.text.begin(), c.text.end(), file.begin() + 9);
    dmi_info const* const info = Load(file);
    ASSERT_NE(info, nullptr) << c.kept;
    EXPECT_EQ(std::string(info->headerText), c.kept) << c.text;
    EXPECT_EQ(info->smbiosVersion, 0x32);
    EXPECT_EQ(info->layoutMode, 2);
  }
}

TEST_F(LoadDmiInfoTest, ContentsAndRecordsFarIntoTheFileAreRead) {
  // Records beyond the first 64 KiB: every byte of an offset counts.
  Bytes const filler(0x30000, 0);
  Bytes vendorFirst(20, 0);
  vendorFirst[0] = 1;
  Bytes const bios = Structure(0, vendorFirst, {"ACME"});
  std::uint32_t const at = static_cast<std::uint32_t>(30 + filler.size());
  dmi_info const* const info = Load(InfoFile(1, {filler, bios}, {{0, 0, at, static_cast<std::uint16_t>(bios.size())}}));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->entries.size(), 1u);
  EXPECT_EQ(info->entries[0].offset, at);
  EXPECT_EQ(info->tocOffset, at + bios.size());
  DmiStructureView const view = GetDMIStructure(0, 1);
  EXPECT_EQ(GetString(view, 4), "ACME");
}

TEST(SmbiosFieldTable, LooksUpTypesAndCountsItsFields) {
  for (unsigned type : {15u, 31u, 42u, 200u, 255u}) EXPECT_EQ(FindSmbType(type), nullptr) << type;
  ASSERT_NE(FindSmbType(126), nullptr);
  EXPECT_STREQ(FindSmbType(126)->name, "inactive");
  EXPECT_EQ(FindSmbType(126)->entryCount, 1);
  EXPECT_EQ(FindSmbType(127)->fields[0].name, nullptr);
  EXPECT_EQ(FindSmbType(0)->entryCount, 11);
  EXPECT_EQ(kSmbTypeCount, 42u);
  // The typed phrases: every field but those of the string lists and the two per-device type
  // bytes, plus the plural, the numbered phrase and "length" of each of the forty types.
  std::size_t fields = 0;
  std::size_t types = 0;
  for (std::size_t i = 0; i < kSmbTypeCount; ++i) {
    SmbTypeEntry const& entry = smbTypeTable[i];
    if (entry.type == 11 || entry.type == 12) continue;
    ++types;
    fields += entry.entryCount - 1u;
  }
  EXPECT_EQ(types, 40u);
  EXPECT_EQ(fields - 2 + 3 * types, 390u);
}

TEST(DmiStructureTypes, AreNamedFromTheFieldTable) {
  EXPECT_STREQ(dmi_structure<0>::TypeName(), "dmi bios_information");
  EXPECT_STREQ(dmi_structure<10>::TypeName(), "dmi on_board_devices_information");
  EXPECT_STREQ(dmi_structure<11>::TypeName(), "dmi oem_strings");
  EXPECT_STREQ(dmi_structure<12>::TypeName(), "dmi system_configuration_option");
  EXPECT_STREQ(dmi_structure<127>::TypeName(), "dmi end_of_table");
  // A type outside the table has no name.
  EXPECT_STREQ(dmi_structure<15>::TypeName(), "");
  // One name, wherever it is asked for.
  EXPECT_EQ(dmi_structure<17>::TypeName(), dmi_structure<17>::TypeName());
}

// Every type of the table against the rule its name follows, and every phrase registered on a
// structure type, or on "dmi" under a structure type's name, against its plural form.
TEST(DmiStructureTypes, EveryNameAndPluralFollowsTheFieldTable) {
  auto const expected = [](SmbTypeEntry const& entry) -> std::string {
    if (entry.type == 11) return "dmi oem_strings";
    if (entry.type == 12) return "dmi system_configuration_option";
    return std::string("dmi ") + entry.name;
  };
  auto const check = [&](char const* name, SmbTypeEntry const& entry) {
    EXPECT_EQ(name, expected(entry)) << int(entry.type);
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check(dmi_structure<smbTypeTable[I].type>::TypeName(), smbTypeTable[I]), ...);
  }(std::make_index_sequence<kSmbTypeCount>{});

  std::set<std::string> structureTypes;
  std::set<std::string> structureNames;
  for (std::size_t i = 0; i < kSmbTypeCount; ++i) {
    structureTypes.insert(expected(smbTypeTable[i]));
    structureNames.insert(smbTypeTable[i].name);
  }
  std::size_t checked = 0;
  TypeRegistry& registry = EngineContextMaintainer::TheGlobalEngineContext().GetTypeRegistry();
  for (auto const* link = registry.Properties().First(); link; link = link->NextLink()) {
    PropertyRegistration const* const record = link->Item();
    if (!record) continue;
    std::string const object = record->objectTypeName;
    bool const onStructure = structureTypes.count(object) != 0;
    bool const ofDmi = object == "dmi" && structureNames.count(record->singular) != 0;
    if (!onStructure && !ofDmi) continue;
    EXPECT_EQ(std::string(record->plural), std::string(record->singular) + "s") << object;
    ++checked;
  }
  // At least the typed phrases of the table counted above.
  EXPECT_GE(checked, 390u);
}

TEST(DmiReaders, NeverReadPastTheStructure) {
  Bytes s = Structure(1, {7, 0, 0, 0, 0x34, 0x12}, {"one", "two"});
  DmiStructureView const view{s.data(), static_cast<std::uint32_t>(s.size())};
  EXPECT_EQ(GetBYTE(view, 4), 7u);
  EXPECT_EQ(GetWORD(view, 8), 0x1234u);
  EXPECT_THROW(GetWORD(view, 9), NoSuchObject);
  EXPECT_THROW(GetDWORD(view, 7), NoSuchObject);
  EXPECT_THROW(GetQWORD(view, 3), NoSuchObject);
  EXPECT_EQ(GetStringBlockString(view, 2), "two");
  EXPECT_THROW(GetStringBlockString(view, 3), NoSuchObject);
  EXPECT_THROW(GetStringBlockString(view, 256), NoSuchObject);
  EXPECT_THROW(GetStringBlockString(view, 0), NoSuchObject);
  EXPECT_EQ(GetBinary(view, 8, 2), (Bytes{0x34, 0x12}));
  EXPECT_THROW(GetBinary(view, 8, 3), NoSuchObject);
  EXPECT_THROW(GetString(view, 10), NoSuchObject);
  // A formatted area claiming more than the bytes there are.
  Bytes cut{1, 200, 0, 0, 5, 6};
  DmiStructureView const short_{cut.data(), static_cast<std::uint32_t>(cut.size())};
  EXPECT_EQ(GetBYTE(short_, 5), 6u);
  EXPECT_THROW(GetBYTE(short_, 6), NoSuchObject);
  EXPECT_THROW(GetStringBlockString(short_, 1), NoSuchObject);
  // A last string without its NUL ends at the structure's end.
  Bytes open{1, 4, 0, 0, 'a', 0, 'b', 'c'};
  DmiStructureView const unterminated{open.data(), static_cast<std::uint32_t>(open.size())};
  EXPECT_EQ(GetStringBlockString(unterminated, 1), "a");
  EXPECT_EQ(GetStringBlockString(unterminated, 2), "bc");
  EXPECT_THROW(GetStringBlockString(unterminated, 3), NoSuchObject);
  // A string set cut right after a string's NUL, without the closing one.
  Bytes cutAfterNul{1, 4, 0, 0, 'a', 0};
  DmiStructureView const cutSet{cutAfterNul.data(), static_cast<std::uint32_t>(cutAfterNul.size())};
  EXPECT_EQ(GetStringBlockString(cutSet, 1), "a");
  EXPECT_THROW(GetStringBlockString(cutSet, 2), NoSuchObject);
}

TEST(DmiReaders, FirmwareTextBecomesValidUTF8) {
  struct TextCase {
    std::string bytes;
    std::string text;
  };
  TextCase const cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xA9", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xDF\xBF\xC2\x80\xEF\xBF\xBF", "\xDF\xBF\xC2\x80\xEF\xBF\xBF"},
      {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (TextCase const& c : cases) {
    EXPECT_EQ(ValidUTF8Of(reinterpret_cast<unsigned char const*>(c.bytes.data()), c.bytes.size()), c.text)
        << c.bytes;
  }
}

}  // namespace dmi_inspectors_test
