#include <gtest/gtest.h>
#include <stdlib.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Files/FileLocation.h"
#include "Formats/YAML/YAMLWrapper.h"
#include "tests/TestRoot.h"

namespace {

YAMLWrapper Parsed(std::string const& text) {
  YAMLWrapper wrapper;
  EXPECT_TRUE(wrapper.ParseString(UTF8Ref(text)));
  return wrapper;
}

struct RefusedCase {
  char const* text;
};
void PrintTo(RefusedCase const& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class YAMLRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(YAMLRefusedTest, IsInvalidYAMLAndKeepsTheNode) {
  YAMLWrapper wrapper = Parsed("a: 1");
  YAMLWrapper before = wrapper;
  EXPECT_THROW(wrapper.ParseString(UTF8Ref(GetParam().text)), InvalidYAML);
  EXPECT_EQ(wrapper, before);
  EXPECT_TRUE(wrapper.IsDefined(UTF8Ref("a")));
}

INSTANTIATE_TEST_SUITE_P(Texts, YAMLRefusedTest,
                         testing::Values(RefusedCase{""}, RefusedCase{"~"}, RefusedCase{"null"},
                                         RefusedCase{"a: [1, 2"}, RefusedCase{"{a: 1"}));

TEST(YAMLWrapperTest, LastRepeatedKeyOfTopLevelMapWins) {
  YAMLWrapper wrapper = Parsed("a: 1\nc: 3\na: 2\n");
  EXPECT_TRUE(wrapper.IsMap());
  EXPECT_TRUE(wrapper.IsDefined(UTF8Ref("a")));
  EXPECT_FALSE(wrapper.IsDefined(UTF8Ref("b")));
  EXPECT_EQ(wrapper.Node()["a"].as<int>(), 2);
  EXPECT_EQ(wrapper.Node().size(), 2u);
  // Maps below maps are normalised as well.
  EXPECT_EQ(Parsed("o: {k: 1, k: 2}").Node()["o"].size(), 1u);
}

TEST(YAMLWrapperTest, MapsInsideSequencesKeepRepeatedKeys) {
  YAMLWrapper wrapper = Parsed("- {k: 1, k: 2}\n- {j: 1, j: 2}\n");
  EXPECT_TRUE(wrapper.IsSequence());
  EXPECT_EQ(wrapper.Node()[0].size(), 2u);
  EXPECT_EQ(wrapper.Node()[1].size(), 2u);
}

TEST(YAMLWrapperTest, KindsAndSubscripts) {
  YAMLWrapper none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_FALSE(none.IsMap());
  EXPECT_FALSE(none.IsDefined(UTF8Ref("a")));

  YAMLWrapper sequence = Parsed("[x]");
  EXPECT_TRUE(sequence.IsDefined(0ul));
  EXPECT_FALSE(sequence.IsDefined(1ul));
  EXPECT_FALSE(sequence.IsDefined(UTF8Ref("x")));

  YAMLWrapper scalar = Parsed("word");
  EXPECT_TRUE(scalar.IsScalar());
  EXPECT_FALSE(scalar.IsNull());
  EXPECT_THROW(scalar.IsDefined(UTF8Ref("a")), YAML::BadSubscript);
  EXPECT_THROW(scalar.IsDefined(0ul), YAML::BadSubscript);

  YAMLWrapper numbered = Parsed("1: one");
  EXPECT_TRUE(numbered.IsDefined(1ul));
  YAMLWrapper nullMember(Parsed("a: ~").Node()["a"]);
  EXPECT_TRUE(nullMember.IsNull());
}

TEST(YAMLWrapperTest, InvalidNodeFailsEveryQuery) {
  YAMLWrapper map = Parsed("a: 1");
  YAMLWrapper missing(map.Node()["zz"]);
  EXPECT_THROW(missing.IsMap(), YAML::InvalidNode);
  EXPECT_THROW(missing.IsNull(), YAML::InvalidNode);
  EXPECT_THROW(missing.IsDefined(UTF8Ref("a")), YAML::InvalidNode);
  EXPECT_THROW((void)(missing == map), YAML::InvalidNode);
}

TEST(YAMLWrapperTest, EqualityIsNodeIdentity) {
  YAMLWrapper one = Parsed("a: [1]");
  YAMLWrapper copy = one;
  EXPECT_EQ(one, copy);
  EXPECT_EQ(YAMLWrapper(one.Node()["a"]), YAMLWrapper(one.Node()["a"]));
  EXPECT_NE(one, Parsed("a: [1]"));
  EXPECT_NE(YAMLWrapper(), YAMLWrapper());
}

TEST(YAMLWrapperTest, ToStringReadsBack) {
  YAMLWrapper wrapper = Parsed("a: [1, 2]");
  YAMLWrapper again = Parsed(std::string(AsStringView(wrapper.ToString().Ref())));
  EXPECT_EQ(again.Node()["a"][1].as<int>(), 2);
}

TEST(YAMLWrapperTest, NonScalarKeyFailsConversion) {
  YAMLWrapper wrapper;
  EXPECT_THROW(wrapper.ParseString(UTF8Ref("? [1, 2]\n: v\n")), YAML::BadConversion);
}

TEST(YAMLWrapperTest, SharedMapsAreNormalisedOncePerNode) {
  // Thirty levels of doubled aliases: 2^30 references to the innermost map.
  std::string text = "l0: &l0 {k: v, k: w}\n";
  for (int i = 1; i <= 30; ++i) {
    std::string const level = std::to_string(i);
    std::string const below = std::to_string(i - 1);
    text += 'l';
    text += level + ": &l" + level + " {a: *l" + below + ", b: *l" + below + "}\n";
  }
  YAMLWrapper wrapper = Parsed(text);
  YAML::Node inner = wrapper.Node()["l30"]["a"];
  for (int i = 0; i < 29; ++i) inner.reset(inner["b"]);  // assignment would rewrite the document
  EXPECT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner["k"].as<std::string>(), "w");
  EXPECT_EQ(YAMLWrapper(wrapper.Node()["l30"]["a"]), YAMLWrapper(wrapper.Node()["l30"]["b"]));
}

TEST(YAMLWrapperTest, AliasCycleStaysACycle) {
  YAMLWrapper wrapper = Parsed("&a {x: *a, x: *a}");
  YAML::Node const& map = wrapper.Node();
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(YAMLWrapper(map["x"]), wrapper);
}

TEST(YAMLWrapperTest, DeepNestingIsInvalidYAML) {
  YAMLWrapper wrapper;
  EXPECT_THROW(wrapper.ParseString(UTF8Ref(std::string(100000, '['))), InvalidYAML);
  std::string maps;
  for (int i = 0; i < 5000; ++i) maps += "{a: ";
  EXPECT_THROW(wrapper.ParseString(UTF8Ref(maps)), InvalidYAML);
}

TEST(YAMLWrapperTest, LargeMapLoadsWhole) {
  // Half a megabyte of distinct keys: building the normalised map by searching it for every key
  // took most of a minute at this size, and four times that at twice the size.
  std::string text;
  long count = 0;
  for (; text.size() < 512 * 1024; ++count) text += "k" + std::to_string(count) + ": v\n";
  YAMLWrapper wrapper = Parsed(text);
  EXPECT_EQ(wrapper.Node().size(), static_cast<std::size_t>(count));
  EXPECT_TRUE(wrapper.IsDefined(UTF8Ref("k0")));
  EXPECT_TRUE(wrapper.IsDefined(UTF8Ref("k" + std::to_string(count - 1))));
  EXPECT_FALSE(wrapper.IsDefined(UTF8Ref("k" + std::to_string(count))));
}

TEST(YAMLWrapperTest, LoadsAFile) {
  zln_test::TestRoot const folderRoot("zln-yaml");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  std::string path = std::string(folder) + "/doc.yaml";
  std::ofstream(path) << "name: agent\n";
  YAMLWrapper wrapper;
  EXPECT_TRUE(wrapper.LoadFile(FileLocation(UTF8Ref(path))));
  EXPECT_EQ(wrapper.Node()["name"].as<std::string>(), "agent");
  std::filesystem::remove_all(folder);
}

}  // namespace
