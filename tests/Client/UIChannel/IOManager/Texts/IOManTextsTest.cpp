#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Client/UIChannel/IOManager/Texts/IOManTexts.h"

namespace ioman_texts_test {

struct FilterRow {
  std::string filter;
  bool directoryAnswer;
  bool accepted;
};
void PrintTo(FilterRow const& row, std::ostream* out) {
  *out << "'" << row.filter << "'" << (row.directoryAnswer ? " (directory says yes)" : "");
}

// An entry whose flags are left as they are made: it counts for neither kind.
LocalGroupInfo DefaultEntry(std::u16string name, std::u16string second) {
  LocalGroupInfo entry;
  entry.groupName = std::move(name);
  entry.secondName = std::move(second);
  return entry;
}

class GroupFilters : public ::testing::TestWithParam<FilterRow> {};

TEST_P(GroupFilters, MatchLocalAndDirectoryItemsInOrder) {
  std::vector<LocalGroupInfo> const groups = {
      LocalGroupInfo{u"staff", u"", true, false},
      LocalGroupInfo{u"corp", u"admins", false, true},
      // Only the flag of its kind makes an entry count.
      LocalGroupInfo{u"guests", u"visitors", false, false},
      DefaultEntry(u"plain", u"second"),
  };
  std::vector<std::u16string> asked;
  bool const accepted = MatchGroupFilter(GetParam().filter, groups, [&](std::u16string const& second) {
    asked.push_back(second);
    return GetParam().directoryAnswer;
  });
  EXPECT_EQ(accepted, GetParam().accepted);
  EXPECT_FALSE(MatchGroupFilter(GetParam().filter.empty() ? "L:x" : GetParam().filter, {}, {}));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, GroupFilters,
    ::testing::Values(FilterRow{"", false, true}, FilterRow{"L:staff", false, true}, FilterRow{"l:staff  \t", false, true},
                      FilterRow{"L: staff", false, false}, FilterRow{"L:Staff", false, false},
                      FilterRow{"L:other,L:staff", false, true}, FilterRow{"L:other,,L:staff", false, false},
                      FilterRow{"L:other, ,L:staff", false, false}, FilterRow{"x,L:staff", false, true},
                      FilterRow{"Lstaff,L:staff", false, true}, FilterRow{"Q:staff,L:staff", false, true},
                      FilterRow{"Q:staff", false, false}, FilterRow{"L:guests", false, false},
                      FilterRow{"D:corp,admins", false, true}, FilterRow{"d:corp,admins ", false, true},
                      FilterRow{"D:corp,other", false, false}, FilterRow{"D:corp", false, false},
                      FilterRow{"D:corp,,L:staff", false, false}, FilterRow{"D:x,L:staff", false, false},
                      FilterRow{"D:x,L:staff,L:staff", false, true}, FilterRow{"D:nobody,anything", true, true},
                      FilterRow{"D:guests,visitors", false, false}, FilterRow{"L:corp", false, false},
                      FilterRow{"L:plain", false, false}, FilterRow{"D:plain,second", false, false},
                      FilterRow{"Lxstaff", false, false}, FilterRow{"Dxcorp,admins", false, false},
                      FilterRow{"L", false, false}));

struct EscapeRow {
  char const* label;
  std::string text;
  std::size_t limit;
  std::string escaped;
};
void PrintTo(EscapeRow const& row, std::ostream* out) { *out << row.label; }

class LogTexts : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(LogTexts, BecomeOneLineWithinTheLimit) {
  std::string const escaped = EscapedLogText(GetParam().text, GetParam().limit);
  EXPECT_EQ(escaped, GetParam().escaped);
  EXPECT_LE(escaped.size(), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogTexts,
    ::testing::Values(EscapeRow{"plain", "abc", 10, "abc"}, EscapeRow{"breaks", "a\nb\r\tc\\", 20, "a\\nb\\r\\tc\\\\"},
                      EscapeRow{"controls", std::string("\x01\x1b\x7f\0", 4), 20, "\\x01\\x1B\\x7F\\x00"},
                      EscapeRow{"cut_before_an_escape", "ab\n", 3, "ab"},
                      EscapeRow{"cut_exactly", "ab\n", 4, "ab\\n"},
                      EscapeRow{"cut_inside_utf8", "ab\xC3\xA9", 3, "ab"},
                      EscapeRow{"whole_utf8_kept", "ab\xC3\xA9", 4, "ab\xC3\xA9"},
                      EscapeRow{"cut_inside_a_four_byte_sequence", "a\xF0\x9F\x98\x80", 4, "a"},
                      EscapeRow{"a_lead_byte_that_fits_is_kept_before_ascii", "\xC3\xA9z", 2, "\xC3\xA9"},
                      EscapeRow{"two_sequences_cut_in_the_second", "\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
                      EscapeRow{"cut_after_the_lowest_lead_byte", "ab\xC0\x80", 3, "ab"},
                      EscapeRow{"empty", "", 5, ""}, EscapeRow{"zero_limit", "abc", 0, ""}),
    [](auto const& info) { return std::string(info.param.label); });

}  // namespace ioman_texts_test
