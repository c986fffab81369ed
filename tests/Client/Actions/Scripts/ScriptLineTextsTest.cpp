// Script text as users see it, literal override passwords masked, and the restart or shutdown
// a script line names with its bounded delay.

#include "Client/Actions/Scripts/ScriptLineTexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace script_line_texts_test {

namespace {

struct MaskCase {
  char const* name;
  char const* script;
  char const* shown;
};

void PrintTo(MaskCase const& c, std::ostream* out) { *out << c.name; }

class MaskedPasswords : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedPasswords, HideEveryLiteralAndNothingElse) {
  EXPECT_EQ(MaskScriptPasswords(GetParam().script), GetParam().shown);
  // Masking what is masked changes nothing.
  EXPECT_EQ(MaskScriptPasswords(GetParam().shown), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskedPasswords,
    ::testing::Values(
        MaskCase{"a literal", "override run\r\npassword=\"s3cret\"\r\nrun x\r\n",
                 "override run\r\npassword=\"********\"\r\nrun x\r\n"},
        MaskCase{"blanks, letter case and doubled quotes", "\t Password =  \"a\"\"b\" trailing\n",
                 "\t password=\"********\"\n"},
        MaskCase{"the last line without a break", "password=\"x\"", "password=\"********\""},
        MaskCase{"capitals", "PASSWORD=\"x\"\nPassWord=\"y\"\n", "password=\"********\"\npassword=\"********\"\n"},
        MaskCase{"an unterminated literal", "password=\"open\r\nnext", "password=\"********\"\r\nnext"},
        MaskCase{"a password word, not a literal", "password=system\npassword = required\n",
                 "password=system\npassword = required\n"},
        MaskCase{"another keyword", "passwords=\"x\"\nuser=\"password=\"\n", "passwords=\"x\"\nuser=\"password=\"\n"},
        MaskCase{"line breaks of every kind", "a\rpassword=\"1\"\r\n\npassword=\"2\"\n",
                 "a\rpassword=\"********\"\r\n\npassword=\"********\"\n"},
        MaskCase{"nothing", "", ""}));

struct RestartCase {
  char const* line;
  bool found;
  std::uint32_t type;
  std::uint32_t delay;
  bool useDelay;
};

void PrintTo(RestartCase const& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class RestartLines : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartLines, NameTheCommandAndItsBoundedDelay) {
  RestartCase const& c = GetParam();
  std::uint32_t type = 7;
  std::uint32_t delay = 9;
  bool useDelay = false;
  EXPECT_EQ(GetRestartTypeAndDelay(c.line, type, delay, useDelay), c.found);
  EXPECT_EQ(type, c.found ? c.type : 7u);
  EXPECT_EQ(delay, c.delay);
  EXPECT_EQ(useDelay, c.useDelay);
}

INSTANTIATE_TEST_SUITE_P(Table, RestartLines,
                         ::testing::Values(RestartCase{"restart", true, 28, 9, false},
                                           RestartCase{"restart 60", true, 28, 60, true},
                                           RestartCase{"Shutdown 5", true, 29, 5, true},
                                           RestartCase{"restart 2147483647", true, 28, 2147483647u, true},
                                           RestartCase{"restart 2147483648", true, 28, 2147483647u, true},
                                           RestartCase{"restart 99999999999999999999999", true, 28, 2147483647u, true},
                                           RestartCase{"restart \"30\"", true, 28, 30, true},
                                           RestartCase{"restart 30x", true, 28, 30, true},
                                           RestartCase{"restart x30", true, 28, 0, true},
                                           RestartCase{"wait restart 5", false, 0, 9, false},
                                           RestartCase{"no such command", false, 0, 9, false},
                                           RestartCase{"", false, 0, 9, false}));

}  // namespace

}  // namespace script_line_texts_test
