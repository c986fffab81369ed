// The user's language from the environment and the system's locale file.

#include "ClientUI/App/LanguageNames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct LanguageCase {
  char const* name;
  std::map<std::string, std::string> environment;
  char const* localeFile;
  char const* expected;
};

class LanguageNamesTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageNamesTest, FindsTheLanguage) {
  LanguageCase const& c = GetParam();
  EnvironmentLookup const lookup = [&](char const* name) -> char const* {
    auto const found = c.environment.find(name);
    return found == c.environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(UserLanguageName(lookup, c.localeFile), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageNamesTest,
    ::testing::Values(
        LanguageCase{"languageListFirst", {{"LANGUAGE", "fr_CA:fr"}, {"LANG", "de_CH.UTF-8"}}, "", "fr_CA"},
        LanguageCase{"languageListCIsPassedOver", {{"LANGUAGE", "C"}, {"LANG", "it_IT.UTF-8"}}, "", "it_IT"},
        LanguageCase{"emptyLanguageList", {{"LANGUAGE", ""}, {"LC_MESSAGES", "pt_BR"}}, "", "pt_BR"},
        LanguageCase{"allBeforeMessages", {{"LC_ALL", "es_ES.ISO-8859-1"}, {"LC_MESSAGES", "pt_BR"}}, "", "es_ES"},
        LanguageCase{"messagesBeforeLang", {{"LC_MESSAGES", "nl_NL.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "", "nl_NL"},
        LanguageCase{"codesetCut", {{"LANG", "de_CH.UTF-8"}}, "", "de_CH"},
        LanguageCase{"modifierCut", {{"LANG", "ca_ES@valencia"}}, "", "ca_ES"},
        LanguageCase{"plainLanguage", {{"LANG", "ja"}}, "", "ja"},
        LanguageCase{"cLocaleIsEnglish", {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "", "en"},
        LanguageCase{"posixIsEnglish", {{"LANG", "POSIX"}}, "LANG=fr_FR.UTF-8\n", "en"},
        LanguageCase{"cWithCodesetIsEnglish", {{"LANG", "C.UTF-8"}}, "", "en"},
        LanguageCase{"emptyVariablesPassedOver", {{"LC_ALL", ""}, {"LANG", ""}}, "LANG=sv_SE.UTF-8\n", "sv_SE"},
        LanguageCase{"localeFile", {}, "# comment\nLANGUAGE=x\nLANG=\"de_AT.UTF-8\"\n", "de_AT"},
        LanguageCase{"localeFileLastAssignment", {}, "LANG=fr_FR\n  LANG='it_IT.UTF-8'\r\n", "it_IT"},
        LanguageCase{"localeFileTrailingBlanks", {}, "LANG=\"nb_NO.UTF-8\" \t \r\n", "nb_NO"},
        LanguageCase{"localeFileWithoutLang", {}, "LC_TIME=de_DE.UTF-8\n", "en"},
        LanguageCase{"localeFileEmptyQuotes", {}, "LANG=\"\"\n", "en"},
        LanguageCase{"nothingAtAll", {}, "", "en"}),
    [](::testing::TestParamInfo<LanguageCase> const& info) { return std::string(info.param.name); });

}  // namespace
