/*
 * Checks SiteType along its two ways in, parsing a text and combining separate parts, with one
 * table of cases for each. Both tables compare the four kind flags, the stored number, name and
 * tag, and the text written back. The remaining tests cover numerals that fail, equality, the
 * reset to a master site, and copying, with attention to the text that AsString may have cached
 * before the object is compared, changed or copied.
 */
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"

namespace site_type_test {

namespace {

// The expected flags, in the order the constants below fill them. The underscore is needed because
// operator is a keyword.
struct Kind {
  bool action, operator_, custom, mailbox;
};

void ExpectKind(SiteType const& type, Kind kind) {
  EXPECT_EQ(type.IsAction(), kind.action);
  EXPECT_EQ(type.IsOperator(), kind.operator_);
  EXPECT_EQ(type.IsCustom(), kind.custom);
  EXPECT_EQ(type.IsMailbox(), kind.mailbox);
}

// All flags false is also what a default SiteType and any unrecognised text in the table give.
constexpr Kind kContent{false, false, false, false};
constexpr Kind kMaster{true, false, false, false};
// Operator and mailbox sites count as actions too, so IsAction alone does not identify a master
// site; a custom site is not an action.
constexpr Kind kOperator{true, true, false, false};
constexpr Kind kCustom{false, false, true, false};
constexpr Kind kMailbox{true, false, false, true};

// The number is expected separately from the kind because a parsed number can survive in a type
// that is not an operator's.
struct TextCase {
  char const* label;
  char const* text;
  Kind kind;
  std::uint32_t number;
  char const* name;
  char const* tag;
  // The text written back; null when it is the text read.
  char const* written;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(TextCase const& c, std::ostream* out) { *out << c.label; }

class Parse : public ::testing::TestWithParam<TextCase> {};

TEST_P(Parse, ReadsTheKindAndWritesItsText) {
  TextCase const& c = GetParam();
  SiteType const type{std::string_view(c.text)};
  ExpectKind(type, c.kind);
  EXPECT_EQ(type.GetSequenceNumber(), c.number);
  EXPECT_EQ(type.GetOperatorName(), c.name);
  EXPECT_EQ(type.GetCustomSiteTag(), c.tag);
  EXPECT_EQ(type.AsString(), c.written == nullptr ? c.text : c.written);
  // A text written as read reads back as the same kind.
  if (c.written == nullptr) EXPECT_EQ(SiteType(std::string_view(type.AsString())), type);
}

// A text must match its form exactly, including case and separators, or it becomes a content site
// without an error. An operator needs both colons, and its name is everything after the second, so
// "3:a:b" gives number 3 and name "a:b". The largest operator number is 4294967194; one more keeps
// the number but drops the name and the operator flags.
INSTANTIATE_TEST_SUITE_P(
    Texts, Parse,
    ::testing::Values(
        TextCase{"Content", ">Corvane Remote Site", kContent, 0, "", "", nullptr},
        TextCase{"Master", ">Master Action Site", kMaster, 0, "", "", nullptr},
        TextCase{"Operator", ">Operator Action Site:12:ops", kOperator, 12, "ops", "", nullptr},
        TextCase{"OperatorNameWithColon", ">Operator Action Site:3:a:b", kOperator, 3, "a:b", "", nullptr},
        TextCase{"OperatorWithoutName", ">Operator Action Site:3:", kOperator, 3, "", "", nullptr},
        TextCase{"LastOperatorNumber", ">Operator Action Site:4294967194:x", kOperator, 4294967194u, "x", "",
                 nullptr},
        TextCase{"NumberPastOperators", ">Operator Action Site:4294967195:x", kContent, 4294967195u, "", "",
                 ">Corvane Remote Site"},
        TextCase{"Custom", ">Custom Site:tag", kCustom, 0, "", "tag", nullptr},
        TextCase{"CustomEmptyTag", ">Custom Site:", kCustom, 0, "", "", nullptr},
        TextCase{"Mailbox", ">Mailbox Site", kMailbox, 0, "", "", nullptr},
        TextCase{"MailboxLowerCase", ">mailbox site", kContent, 0, "", "", ">Corvane Remote Site"},
        TextCase{"CustomWithoutColon", ">Custom Site", kContent, 0, "", "", ">Corvane Remote Site"},
        TextCase{"CustomOtherSeparator", ">Custom Site/tag", kContent, 0, "", "", ">Corvane Remote Site"},
        TextCase{"OperatorWithoutSecondColon", ">Operator Action Site:12", kContent, 0, "", "",
                 ">Corvane Remote Site"},
        TextCase{"OperatorWithoutColon", ">Operator Action Site", kContent, 0, "", "", ">Corvane Remote Site"},
        TextCase{"MasterWithSuffix", ">Master Action Site:", kContent, 0, "", "", ">Corvane Remote Site"},
        TextCase{"Empty", "", kContent, 0, "", "", ">Corvane Remote Site"}));

// Once both colons are there the number must parse: letters and an empty numeral are refused, and
// 4294967296 is 2^32, one past what 32 bits hold. Without the second colon the same start of a
// text would give a content site and no exception.
TEST(SiteTypeText, OperatorNumbersThatAreNoNumeralsFail) {
  EXPECT_THROW(SiteType(std::string_view(">Operator Action Site:x7:ops")), NotANumeral);
  EXPECT_THROW(SiteType(std::string_view(">Operator Action Site::ops")), NotANumeral);
  EXPECT_THROW(SiteType(std::string_view(">Operator Action Site:4294967296:ops")), NumeralTooLarge);
}

// Two types can write the same text and still be unequal, because the text of a content site
// leaves the number out. Writing such a type and reading it back therefore loses the number.
TEST(SiteTypeText, ANumberPastTheOperatorsIsKeptAndMakesTheTypeDiffer) {
  SiteType const type{std::string_view(">Operator Action Site:4294967295:ops")};
  ExpectKind(type, kContent);
  EXPECT_EQ(type.GetSequenceNumber(), 4294967295u);
  EXPECT_FALSE(type == SiteType());
  EXPECT_EQ(type.AsString(), ">Corvane Remote Site");
}

// The first members are the constructor's arguments in order; kind and text are what must come out
// of them.
struct PartsCase {
  char const* label;
  bool action;
  std::uint32_t number;
  char const* name;
  char const* tag;
  bool mailbox;
  Kind kind;
  char const* text;
};

void PrintTo(PartsCase const& c, std::ostream* out) { *out << c.label; }

class FromParts : public ::testing::TestWithParam<PartsCase> {};

// Number, name and tag come back as given even where the kind does not use them:
// "ActionTagNameIsCustom" still reports 5 and "ops", though its text shows only the tag.
TEST_P(FromParts, SetsTheFlagsByTheRules) {
  PartsCase const& c = GetParam();
  SiteType const type(c.action, c.number, c.name, c.tag, c.mailbox);
  ExpectKind(type, c.kind);
  EXPECT_EQ(type.GetSequenceNumber(), c.number);
  EXPECT_EQ(type.GetOperatorName(), c.name);
  EXPECT_EQ(type.GetCustomSiteTag(), c.tag);
  EXPECT_EQ(type.AsString(), c.text);
}

// The rules apply in this order: an action with a tag is custom, even with the mailbox flag;
// otherwise the mailbox flag wins, with or without action; then an action with a name is an
// operator, and a bare action is the master. Without action or mailbox, a name or tag leaves a
// content site. The action argument is thus not the IsAction result: custom takes true and reports
// false, a lone mailbox the reverse.
INSTANTIATE_TEST_SUITE_P(
    Parts, FromParts,
    ::testing::Values(PartsCase{"ActionTagMailboxIsCustom", true, 5, "", "t", true, kCustom, ">Custom Site:t"},
                      PartsCase{"ActionTagNameIsCustom", true, 5, "ops", "t", false, kCustom, ">Custom Site:t"},
                      PartsCase{"MailboxAlone", false, 0, "", "", true, kMailbox, ">Mailbox Site"},
                      PartsCase{"MailboxOverOperator", true, 4, "ops", "", true, kMailbox, ">Mailbox Site"},
                      PartsCase{"ActionWithName", true, 4, "ops", "", false, kOperator,
                                ">Operator Action Site:4:ops"},
                      PartsCase{"ActionWithoutName", true, 4, "", "", false, kMaster, ">Master Action Site"},
                      PartsCase{"NoActionWithName", false, 4, "ops", "", false, kContent, ">Corvane Remote Site"},
                      PartsCase{"NoActionWithTag", false, 0, "", "t", false, kContent, ">Corvane Remote Site"}));

TEST(SiteTypeEquality, ComparesFlagsNumberNameAndTagButNotTheCache) {
  // Only b has its text built before the comparison, so a cached text that took part in equality
  // would make the two differ.
  SiteType const a(true, 12, "ops", "", false);
  SiteType b(true, 12, "ops", "", false);
  (void)b.AsString();
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == SiteType(true, 13, "ops", "", false));
  EXPECT_FALSE(a == SiteType(true, 12, "Ops", "", false));
  // Both are content sites that write the same text, so only the tag tells them apart.
  EXPECT_FALSE(SiteType(false, 0, "", "a", false) == SiteType(false, 0, "", "b", false));
  EXPECT_FALSE(SiteType(true, 0, "", "t", false) == SiteType(false, 0, "", "t", false));
  EXPECT_FALSE(SiteType(true, 0, "", "", false) == SiteType(true, 0, "", "", true));
  // The tag is empty on both sides; the custom flag alone makes the difference.
  EXPECT_FALSE(SiteType(std::string_view(">Custom Site:")) == SiteType());
}

TEST(SiteTypeMaster, SetMasterActionTypeClearsEverythingElse) {
  SiteType type(std::string_view(">Operator Action Site:12:ops"));
  // Writing the text first fills any cache, so the check after the reset would catch an old text
  // that was kept.
  EXPECT_EQ(type.AsString(), ">Operator Action Site:12:ops");
  type.SetMasterActionType();
  ExpectKind(type, kMaster);
  EXPECT_EQ(type.GetSequenceNumber(), 0u);
  EXPECT_EQ(type.GetOperatorName(), "");
  EXPECT_EQ(type.AsString(), ">Master Action Site");
  SiteType custom(std::string_view(">Custom Site:t"));
  custom.SetMasterActionType();
  EXPECT_EQ(custom.GetCustomSiteTag(), "");
  // Equality compares number, name and tag as well, so this holds only if the reset cleared all of
  // them.
  EXPECT_TRUE(custom == SiteType(std::string_view(">Master Action Site")));
  SiteType mailbox(std::string_view(">Mailbox Site"));
  mailbox.SetMasterActionType();
  ExpectKind(mailbox, kMaster);
}

TEST(SiteTypeCopy, CopiesKeepTheKindAndTheText) {
  // The text is asked for before copying, so the copies are taken from an object whose cache may
  // already be filled.
  SiteType const original(std::string_view(">Custom Site:t"));
  (void)original.AsString();
  SiteType copy = original;
  EXPECT_TRUE(copy == original);
  EXPECT_EQ(copy.AsString(), ">Custom Site:t");
  // Assignment is tried on a default content site, whose own kind and text must be replaced.
  SiteType assigned;
  assigned = original;
  EXPECT_EQ(assigned.AsString(), ">Custom Site:t");
}

}  // namespace

}  // namespace site_type_test
