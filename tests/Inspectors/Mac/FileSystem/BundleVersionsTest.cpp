// The packed version number of a bundle's "CFBundleVersion", and the bundle strings read from
// its Info dictionary and localized information.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "Inspectors/Mac/FileSystem/BundleVersions.h"
#include "Inspectors/Mac/FileSystem/ItemTimes.h"
#include "Platform/CFErrors.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace bundle_versions_test {

struct Packing {
  char const* text;
  std::uint32_t number;
};

void PrintTo(Packing const& p, std::ostream* out) { *out << '"' << p.text << '"'; }

class PackedVersionNumberTest : public ::testing::TestWithParam<Packing> {};

TEST_P(PackedVersionNumberTest, Packs) {
  EXPECT_EQ(MacintoshPlatform::PackedVersionNumber(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Texts, PackedVersionNumberTest,
                         ::testing::Values(Packing{"12.3.4f5", 0x12348005}, Packing{"2.1.3", 0x02138000},
                                           Packing{"1", 0x01008000}, Packing{"7.2", 0x07208000},
                                           Packing{"10", 0x10008000}, Packing{"21.1", 0x21108000},
                                           Packing{"99.15.15d255", 0x99FF20FF}, Packing{"1.2a7", 0x01204007},
                                           Packing{"1.2.3b0", 0x01236000}, Packing{"0", 0x00008000},
                                           Packing{"100", 0}, Packing{"1.16", 0}, Packing{"1.2.16", 0},
                                           Packing{"1.2b256", 0}, Packing{"1.2x1", 0}, Packing{"", 0},
                                           Packing{"1.2b", 0}, Packing{"1.2.3.4", 0}, Packing{"1..2", 0},
                                           Packing{"1.2 ", 0}, Packing{".1", 0}, Packing{"1.2B3", 0}));

class BundleStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-bundle-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_folder = folder;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  FileLocation Bundle(std::string const& entries) {
    file_system_test::WriteInfo(m_folder + "/X.app", entries);
    return FileLocation(UTF8Ref(m_folder + "/X.app"));
  }
  std::string m_folder;
};

TEST_F(BundleStringsTest, OnlyStringsCount) {
  FileLocation const bundle = Bundle(
      "<key>CFBundleShortVersionString</key><integer>3</integer>\n"
      "<key>CFBundleVersion</key><string>4.5</string>\n");
  EXPECT_EQ(MacintoshPlatform::InfoDictionaryString(bundle, "CFBundleShortVersionString"), std::nullopt);
  EXPECT_EQ(MacintoshPlatform::InfoDictionaryString(bundle, "CFBundleVersion"), "4.5");
  EXPECT_EQ(MacintoshPlatform::InfoDictionaryString(bundle, "Missing"), std::nullopt);
  EXPECT_EQ(MacintoshPlatform::BundleVersionNumber(bundle), 0x04508000u);
}

TEST_F(BundleStringsTest, AFolderWithoutDictionaryHasNoStringsAndNoNumber) {
  std::filesystem::create_directories(m_folder + "/plain");
  FileLocation const plain(UTF8Ref(m_folder + "/plain"));
  EXPECT_EQ(MacintoshPlatform::InfoDictionaryString(plain, "CFBundleVersion"), std::nullopt);
  EXPECT_EQ(MacintoshPlatform::BundleValueForInfoDictionaryKey(plain, "CFBundleVersion"), std::nullopt);
  EXPECT_EQ(MacintoshPlatform::BundleVersionNumber(plain), 0u);
  FileLocation const missing(UTF8Ref(m_folder + "/missing"));
  EXPECT_EQ(MacintoshPlatform::InfoDictionaryString(missing, "CFBundleVersion"), std::nullopt);
  EXPECT_THROW(MacintoshPlatform::BundleVersionNumber(missing), CFBundleCreateFailed);
}

// Not every file system records a creation time: where the system reports one for the file, it
// is that, in whole seconds; where it reports none, there is none.
TEST_F(BundleStringsTest, ACreationTimeIsTheOneTheSystemRecords) {
  std::string const made = m_folder + "/made";
  file_system_test::WriteFile(made, "");
  std::optional<Instant> const created = ItemCreationTime(FileLocation(UTF8Ref(made)));
  struct statx reference {};
  ASSERT_EQ(::statx(AT_FDCWD, made.c_str(), 0, STATX_BTIME, &reference), 0);
  if ((reference.stx_mask & STATX_BTIME) != 0) {
    EXPECT_EQ(created, Instant(std::int64_t(reference.stx_btime.tv_sec) * 1'000'000));
  } else {
    EXPECT_EQ(created, std::nullopt);
  }
  EXPECT_EQ(ItemCreationTime(FileLocation(UTF8Ref(m_folder + "/missing"))), std::nullopt);
  // The system call would stop at the NUL and name the item before it.
  std::string withNUL = m_folder + "/made";
  withNUL += '\0';
  withNUL += "x";
  EXPECT_EQ(ItemCreationTime(FileLocation(UTF8Ref(withNUL))), std::nullopt);
  EXPECT_EQ(ItemCreationTime(FileLocation()), std::nullopt);
}

}  // namespace bundle_versions_test
