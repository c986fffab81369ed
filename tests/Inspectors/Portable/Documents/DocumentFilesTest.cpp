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
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace document_files_test {

namespace {

class DocumentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-documents-XXXXXX");
    char* const folder = folderPath.data();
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

// Aliases let a short document nest far deeper than its text: each link of the chain below
// holds the one before it four hundred sequences down, so the last link unfolds a hundred
// thousand sequences deep. Writing it out walks the nesting as the comparison does, and stops at the
// same depth instead of running off the stack.
TEST(YAMLValues, DeepThroughAliasesAreRefusedWhenWrittenOut) {
  std::string text;
  for (int link = 0; link < 250; ++link) {
    text += "l" + std::to_string(link) + ": &l" + std::to_string(link) + " " + std::string(400, '[');
    if (link != 0) text += "*l" + std::to_string(link - 1);
    text += std::string(400, ']') + "\n";
  }
  YamlValue const document = YamlValueFromString(inspector_string(UTF8Ref(text)));
  YamlValue const last = YamlFromPath(inspector_string(UTF8Ref("$.l249")), Of{}, document);
  EXPECT_THROW(AsString(last), InvalidYAML);
  // Shallow nesting still writes out, an alias as its node.
  YamlValue const plain = YamlValueFromString(inspector_string(UTF8Ref("a: &x [1, [2]]\nb: *x\n")));
  EXPECT_EQ(Text(AsString(YamlFromPath(inspector_string(UTF8Ref("$.b")), Of{}, plain))), "[1, [2]]");
}

// The writer escapes a DEL in six bytes: a document within the bound writes out past it, which
// is refused rather than made, for a value and for a key's name and value.
TEST(JSONValues, WritingOutIsHeldToTheValueBound) {
  std::string const dels(kMaximumValueBytes / 6 + 16, '\x7f');
  json_value const document = JSONValueFromString(inspector_string(UTF8Ref("[\"" + dels + "\"]")));
  EXPECT_THROW(AsString(document), ValueTooLarge);
  json_value const keyed = JSONValueFromString(inspector_string(UTF8Ref("{\"k\": [\"" + dels + "\"]}")));
  EXPECT_THROW(AsString(JSONKeyFromString(inspector_string(UTF8Ref("k")), Of{}, keyed)), ValueTooLarge);
  // Within the bound the text is the writer's own.
  json_value const small = JSONValueFromString(inspector_string(UTF8Ref("[\"\x7f\"]")));
  EXPECT_EQ(Text(AsString(small)), "[\"\\u007f\"]");
}

// Each node is walked once however many aliases reach it: a chain where every link names the one
// before twice reaches the first a billion ways, yet writes out at once.
TEST(YAMLValues, ANodeReachedThroughManyAliasesIsWalkedOnce) {
  std::string text = "l0: &l0 [x, [y]]\n";
  for (int link = 1; link < 30; ++link) {
    text += "l" + std::to_string(link) + ": &l" + std::to_string(link) + " [*l" + std::to_string(link - 1) + ", *l" +
            std::to_string(link - 1) + "]\n";
  }
  YamlValue const document = YamlValueFromString(inspector_string(UTF8Ref(text)));
  YamlValue const last = YamlFromPath(inspector_string(UTF8Ref("$.l29")), Of{}, document);
  evaluation_test::BudgetContext const due(50);
  InspectorContextMaintainer const maintainer(&due);
  EXPECT_FALSE(Text(AsString(last)).empty());
}

// Maps are written in block style, each line indented by its depth: keys deep down write out to
// hundreds of times their length, past the bound of a value (ValueTooLarge) from a megabyte on,
// which takes the writer long. It gives the evaluation its chance to be interrupted as it goes.
TEST(YAMLValues, WritingOutEndsWithTheEvaluationsTime) {
  std::string text;
  for (int depth = 0; depth < 100; ++depth) text += "{a: ";
  text += "{";
  for (int key = 0; key < 20000; ++key) text += "k" + std::to_string(key) + ": 1, ";
  text += "z: 1}" + std::string(100, '}');
  YamlValue const document = YamlValueFromString(inspector_string(UTF8Ref(text)));
  evaluation_test::BudgetContext const due(5);
  InspectorContextMaintainer const maintainer(&due);
  EXPECT_THROW(AsString(document), InspectorInterruption);
}

template <typename Call>
std::string Refusal(Call call) {
  try {
    call();
  } catch (DocumentTooLarge const& e) {
    return e.what();
  }
  return "accepted";
}

// A file beyond the ceiling is refused before anything is read (the sparse file costs no disk),
// and the refusal says the ceiling.
TEST_F(DocumentFilesTest, FilesBeyondTheCeilingAreRefused) {
  FileLocation const large = Write("large", "[]");
  std::filesystem::resize_file(m_folder + "/large", kMaximumDocumentFileLength + 1);
  EXPECT_EQ(Refusal([&] { JSONValueFromFile(large); }),
            "the JSON file is longer than the " + std::to_string(kMaximumDocumentFileLength) +
                " bytes a document may have");
  std::filesystem::resize_file(m_folder + "/large", kMaximumYAMLDocumentLength + 1);
  EXPECT_EQ(Refusal([&] { YamlValueFromFile(large); }),
            "the YAML file is longer than the " + std::to_string(kMaximumYAMLDocumentLength) +
                " bytes a document may have");
}

TEST(DocumentTexts, BeyondTheCeilingAreRefusedBeforeTheyAreParsed) {
  EXPECT_EQ(Refusal([] { CheckDocumentLength("JSON text", 10, 10); }), "accepted");
  EXPECT_EQ(Refusal([] { CheckDocumentLength("YAML text", 11, 10); }),
            "the YAML text is 11 bytes long, more than the 10 bytes a document may have");
  // Texts of one repeated letter: a parse would take them as a scalar or refuse them as JSON.
  std::string const yaml(kMaximumYAMLDocumentLength + 1, 'a');
  EXPECT_EQ(Refusal([&] { YamlValueFromString(inspector_string(UTF8Ref(yaml))); }),
            "the YAML text is " + std::to_string(yaml.size()) + " bytes long, more than the " +
                std::to_string(kMaximumYAMLDocumentLength) + " bytes a document may have");
  std::string const json(kMaximumDocumentFileLength + 1, '1');
  EXPECT_EQ(Refusal([&] { JSONValueFromString(inspector_string(UTF8Ref(json))); }),
            "the JSON text is " + std::to_string(json.size()) + " bytes long, more than the " +
                std::to_string(kMaximumDocumentFileLength) + " bytes a document may have");
}

}  // namespace

}  // namespace document_files_test
