#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Files/TranslationFiles.h"

namespace {

class TranslationFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "TranslationFilesTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  FileLocation Write(char const* name, std::string const& bytes) const {
    std::string const path = m_folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return FileLocation(UTF8Ref(path));
  }

  std::string m_folder;
};

std::string Override(char const* key) {
  return std::string(AsStringView(GlobalFormatOverrideContext().Override(UTF8Ref(key))));
}

TEST_F(TranslationFilesTest, TheFileLoadedLastIsConsultedFirst) {
  FormatOverrideContainer container;
  AddTranslationFile(Write("de", "Hello\tHallo\nBye\tTschuess\n"), container, UTF8Ref("de"));
  AddTranslationFile(Write("fr", "Hello\tBonjour\r\n"), container, UTF8Ref("fr"));
  EXPECT_EQ(container.Count(), 2u);
  EXPECT_EQ(Override("Hello"), "Bonjour");
  EXPECT_EQ(Override("Bye"), "Tschuess");
  container.Clear();
  EXPECT_EQ(Override("Hello"), "Hello");
}

TEST_F(TranslationFilesTest, AnEmptyFileChangesNothing) {
  FormatOverrideContainer container;
  AddTranslationFile(Write("empty", ""), container, UTF8Ref("xx"));
  EXPECT_EQ(container.Count(), 1u);
  EXPECT_EQ(Override("Hello"), "Hello");
}

TEST_F(TranslationFilesTest, AMissingFileAddsNothing) {
  FormatOverrideContainer container;
  EXPECT_THROW(AddTranslationFile(FileLocation(UTF8Ref(m_folder + "/none")), container, UTF8Ref("xx")),
               FileNotFoundError);
  EXPECT_EQ(container.Count(), 0u);
}

}  // namespace
