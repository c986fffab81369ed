// The file forms of the JSON and YAML documents, which the file-system inspectors' "file" value
// calls with its location.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Files/FileLocation.h"
#include "Files/FileStrings.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/YAML/YAMLWrapper.h"
#include "Inspectors/Portable/Documents/JSONInspectors.h"
#include "Inspectors/Portable/Documents/YAMLInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

namespace document_files_test {

namespace {

class DocumentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zln-documents-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_folder = folder;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  FileLocation Write(char const* name, std::string const& text) const {
    std::ofstream(m_folder + "/" + name, std::ios::binary) << text;
    return FileLocation(UTF8Ref(m_folder + "/" + name));
  }

  std::string m_folder;
};

std::string Text(inspector_string const& value) { return MakeString(value.Bytes()); }

TEST_F(DocumentFilesTest, JSONFilesGiveTheirDocumentButNotANull) {
  EXPECT_EQ(Text(AsString(JSONValueFromFile(Write("a.json", "{\"b\": [1, 2.5]}")))), "{\"b\":[1,2.500]}");
  EXPECT_THROW(JSONValueFromFile(Write("null.json", " null ")), NoSuchObject);
  EXPECT_THROW(JSONValueFromFile(Write("bad.json", "{")), InvalidJSON);
  EXPECT_ANY_THROW(JSONValueFromFile(FileLocation(UTF8Ref(m_folder + "/missing.json"))));
}

TEST_F(DocumentFilesTest, YAMLFilesGiveTheirDocument) {
  EXPECT_EQ(Text(TypeOfYamlValue(YamlValueFromFile(Write("a.yaml", "a: [1, 2]\n")))), "yaml map");
  EXPECT_THROW(YamlValueFromFile(Write("null.yaml", "~\n")), InvalidYAML);
  EXPECT_THROW(YamlValueFromFile(Write("empty.yaml", "")), InvalidYAML);
  EXPECT_ANY_THROW(YamlValueFromFile(FileLocation(UTF8Ref(m_folder + "/missing.yaml"))));
}

// A file beyond the ceiling is refused before anything is read (the sparse file costs no disk).
TEST_F(DocumentFilesTest, FilesBeyondTheCeilingAreRefused) {
  FileLocation const large = Write("large", "[]");
  std::filesystem::resize_file(m_folder + "/large", kMaximumDocumentFileLength + 1);
  EXPECT_THROW(JSONValueFromFile(large), FileTooLargeToRead);
  EXPECT_THROW(YamlValueFromFile(large), FileTooLargeToRead);
}

}  // namespace

}  // namespace document_files_test
