// The override vocabulary: one keyword=value line read as the block reads it.

#include "Client/Actions/Execution/Overrides.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace overrides_test {

namespace {

using Cmd = ActionShellParser::CommandType;

struct LookupCase {
  char const* name;
  Cmd overridden;
  std::string line;
  Overrides::KeywordEnum keyword;
  Overrides::ValueEnum value;
  std::string text;  // the name or password read; "-" for none
  std::uint32_t number;
};

void PrintTo(LookupCase const& c, std::ostream* out) { *out << c.name; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, ReadsTheFirstPairOfTheLine) {
  LookupCase const& c = GetParam();
  Overrides::KeywordEnum keyword = Overrides::KeywordCompletion;
  Overrides::ValueEnum value = Overrides::CompletionJob;
  std::string text = "-";
  std::uint32_t number = 99;
  std::size_t const read = Overrides::Lookup(c.overridden, c.line, keyword, value, text, number);
  EXPECT_EQ(keyword, c.keyword);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(number, c.number);
  EXPECT_LE(read, c.line.size());
}

constexpr Cmd kWait = ActionShellParser::CmdWait;
constexpr Cmd kRun = ActionShellParser::CmdRun;
using K = Overrides::KeywordEnum;
using V = Overrides::ValueEnum;

INSTANTIATE_TEST_SUITE_P(
    Lines, Lookup,
    ::testing::Values(
        LookupCase{"CompletionNone", kWait, "completion=none", K::KeywordCompletion, V::CompletionNone, "-", 99},
        LookupCase{"CaseAndSpaces", kRun, "  Completion = Process", K::KeywordCompletion, V::CompletionProcess, "-", 99},
        LookupCase{"OnlyTheFirstPair", kWait, "completion=job runas=agent", K::KeywordCompletion, V::CompletionJob, "-", 99},
        LookupCase{"StartOfAWord", kWait, "completion=proc", K::KeywordCompletion, V::ValueNone, "-", 99},
        LookupCase{"LongerThanAWord", kWait, "completion=processes", K::KeywordCompletion, V::ValueNone, "-", 99},
        LookupCase{"NoEquals", kWait, "completion none", K::KeywordNone, V::ValueNone, "-", 99},
        LookupCase{"NotForOpen", ActionShellParser::CmdOpen, "completion=none", K::KeywordNone, V::ValueNone, "-", 99},
        LookupCase{"Priority", kWait, "priority=low", K::KeywordPriority, V::PriorityLow, "-", 99},
        LookupCase{"Hidden", kWait, "hidden=TRUE", K::KeywordHidden, V::HiddenTrue, "-", 99},
        LookupCase{"Detached", kWait, "detached=false", K::KeywordDetached, V::DetachedFalse, "-", 99},
        LookupCase{"RunAs", kWait, "runas=currentuser", K::KeywordRunAs, V::RunAsCurrentUser, "-", 99},
        LookupCase{"UserWord", kWait, "user=bob rest", K::KeywordUser, V::UserGiven, "bob", 99},
        LookupCase{"UserWordWithAQuote", kWait, "user=a\"b c", K::KeywordUser, V::UserGiven, "a\"b", 99},
        LookupCase{"UserQuoted", kWait, "user=\"Bob Smith\"", K::KeywordUser, V::UserGiven, "Bob Smith", 99},
        LookupCase{"UserNone", kWait, "user=", K::KeywordUser, V::UserNotGiven, "", 99},
        LookupCase{"UserEmptyQuotes", kWait, "user=\"\"", K::KeywordUser, V::UserNotGiven, "", 99},
        LookupCase{"UserUnclosed", kWait, "user=\"bob", K::KeywordUser, V::UserMalformed, "'", 99},
        LookupCase{"NotAKeyword", kWait, "username=bob", K::KeywordNone, V::ValueNone, "-", 99},
        LookupCase{"TargetUser", kWait, "targetuser=x", K::KeywordTargetUser, V::TargetUserGiven, "x", 99},
        LookupCase{"TargetUserUnclosed", kWait, "targetuser=\"x", K::KeywordTargetUser, V::TargetUserMalformed, "'", 99},
        LookupCase{"PasswordLiteral", kWait, "password=\"a\"\"b\" x", K::KeywordPassword, V::PasswordLiteral, "a\"b", 99},
        LookupCase{"PasswordEmptyQuotes", kWait, "password=\"\"", K::KeywordPassword, V::ValueNone, "-", 99},
        LookupCase{"PasswordUnclosed", kWait, "password=\"abc", K::KeywordPassword, V::PasswordLiteral, "'", 99},
        LookupCase{"PasswordRequired", kWait, "password=Required", K::KeywordPassword, V::PasswordRequired, "-", 99},
        LookupCase{"PasswordBeginsAWord", kWait, "password=impersonated", K::KeywordPassword, V::PasswordImpersonate, "-", 99},
        LookupCase{"PasswordSystem", kWait, "password=system", K::KeywordPassword, V::PasswordSystem, "-", 99},
        LookupCase{"PasswordEmptyWord", kWait, "password=empty", K::KeywordPassword, V::PasswordEmpty, "-", 99},
        LookupCase{"PasswordOtherWord", kWait, "password=other", K::KeywordPassword, V::ValueNone, "-", 99},
        LookupCase{"PasswordNothing", kWait, "password=", K::KeywordPassword, V::ValueNone, "-", 99},
        LookupCase{"TimeoutNone", kWait, "timeout_seconds=", K::KeywordTimeoutSeconds, V::TimeoutNotGiven, "-", 0},
        LookupCase{"TimeoutSpaced", kWait, "timeout_seconds = 7", K::KeywordTimeoutSeconds, V::TimeoutGiven, "-", 7},
        LookupCase{"TimeoutLargest", kWait, "timeout_seconds=4294967295", K::KeywordTimeoutSeconds, V::TimeoutGiven, "-",
                   4294967295u},
        LookupCase{"TimeoutTooLarge", kWait, "timeout_seconds=4294967296", K::KeywordTimeoutSeconds, V::ValueNone, "-", 0},
        LookupCase{"TimeoutWithUnit", kWait, "timeout_seconds=5s", K::KeywordTimeoutSeconds, V::ValueNone, "-", 0},
        LookupCase{"TimeoutQuoted", kWait, "timeout_seconds=\"5\"", K::KeywordTimeoutSeconds, V::ValueNone, "-", 0},
        LookupCase{"Terminate", kWait, "disposition=terminate", K::KeywordDisposition, V::DispositionTerminate, "-", 99},
        LookupCase{"Abandon", kRun, "disposition=ABANDON", K::KeywordDisposition, V::DispositionAbandon, "-", 99},
        LookupCase{"AsAdmin", kWait, "asadmin=interactive", K::KeywordAsAdmin, V::AsAdminInteractive, "-", 99}),
    [](::testing::TestParamInfo<LookupCase> const& info) { return std::string(info.param.name); });

TEST(OverrideBlockEnd, IsTheKeywordFollowedByWhiteSpace) {
  struct Case {
    char const* keyword;
    char const* line;
    bool ends;
  };
  for (Case const& c : {Case{"wait", "wait x", true}, Case{"wait", "WAIT\tx", true}, Case{"run", "Run /bin/true", true},
                        Case{"wait", "wait", false}, Case{"wait", "wait ", true}, Case{"wait", "waitx", false},
                        Case{"wait", "waithidden x", false}, Case{"run", "wait x", false}, Case{"wait", "", false}})
    EXPECT_EQ(Overrides::EndOverrideBlock(c.keyword, c.line), c.ends) << c.keyword << " / " << c.line;
}

TEST(Disposition, IsAWholeWordInAnyCase) {
  struct Case {
    char const* text;
    Overrides::ValueEnum value;
  };
  for (Case const& c : {Case{" Terminate", V::DispositionTerminate}, Case{"abandon", V::DispositionAbandon},
                        Case{"abandon now", V::DispositionAbandon}, Case{"terminated", V::ValueNone},
                        Case{"", V::ValueNone}, Case{"kill", V::ValueNone}})
    EXPECT_EQ(Overrides::GetDispositionValue(c.text), c.value) << c.text;
}

TEST(OverrideDefaults, WaitBlocksWaitForTheProcessAndRunBlocksDoNot) {
  EXPECT_EQ(ProgramExecuteOverrides(ActionShellParser::CmdWait).completion, Overrides::CompletionProcess);
  EXPECT_EQ(ProgramExecuteOverrides(ActionShellParser::CmdRun).completion, Overrides::CompletionNone);
  ProgramExecuteOverrides const defaults(ActionShellParser::CmdWait);
  EXPECT_EQ(defaults.runas, Overrides::RunAsAgent);
  EXPECT_EQ(defaults.password, Overrides::PasswordNotGiven);
  EXPECT_EQ(defaults.timeoutSeconds, 0u);
}

}  // namespace

}  // namespace overrides_test
