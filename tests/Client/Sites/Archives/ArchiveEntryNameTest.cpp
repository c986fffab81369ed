// The file name an archive record gives: only a single plain path component ever names a file.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Client/Sites/Archives/ArchiveEntryName.h"

namespace archive_entry_name_test {

struct NameCase {
  char const* label;
  std::string record;
  // The file name made; none when the record is read past.
  std::optional<std::string> name;
};

void PrintTo(NameCase const& c, std::ostream* out) { *out << c.label; }

class RecordName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecordName, GivesASinglePathComponentOrNothing) {
  NameCase const& c = GetParam();
  std::optional<ArchiveEntryName> const made = ArchiveEntryNames::Make(c.record, true, false, nullptr);
  ASSERT_EQ(made.has_value(), c.name.has_value());
  if (made) {
    EXPECT_EQ(std::string(AsStringView(made->name.Ref())), *c.name);
    EXPECT_FALSE(made->difference);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveEntryNames, RecordName,
    ::testing::Values(
        NameCase{"Plain", "file.txt", std::string("file.txt")},
        // Everything up to the first separator of either kind goes; so does a final zero byte.
        NameCase{"AfterASlash", "folder/file.txt", std::string("file.txt")},
        NameCase{"AfterABackslash", "folder\\file.txt", std::string("file.txt")},
        NameCase{"AFinalZeroByte", std::string("file.txt\0", 9), std::string("file.txt")},
        // What is left must hold no separator and no zero byte: a backslash, a slash or a zero
        // byte after the first separator refuses the record.
        NameCase{"ABackslashLeft", "a/b\\x", std::nullopt},
        NameCase{"ASlashLeft", "a\\b/x", std::nullopt},
        NameCase{"AZeroByteLeft", std::string("a/x\0y", 5), std::nullopt},
        NameCase{"AZeroByteInside", std::string("x\0y", 3), std::nullopt},
        NameCase{"DotDot", "a/..", std::nullopt},
        NameCase{"Dot", "a/.", std::nullopt},
        NameCase{"NothingLeft", "a/", std::nullopt},
        NameCase{"ThreeDots", "a/...", std::string("...")}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(ArchiveEntryNames, ASinglePathComponentHoldsNoSeparatorAndNoZeroByte) {
  struct Case {
    std::string name;
    bool single;
  };
  Case const cases[] = {{"ab", true},       {"a.b", true},      {"...", true},          {"", false},
                        {".", false},       {"..", false},      {"a/b", false},         {"a\\b", false},
                        {"\\", false},      {"/", false},       {std::string("a\0b", 3), false},
                        {std::string(1, '\0'), false}};
  for (Case const& c : cases) EXPECT_EQ(ArchiveEntryNames::IsSinglePathComponent(c.name), c.single) << c.name;
}

}  // namespace archive_entry_name_test
