#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Settings/Obfuscation/TextObfuscator.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Strings/LocalEncoding.h"
#include "tests/Inspectors/Portable/Client/Settings/AgentSettingsTestSupport.h"
#include "tests/Inspectors/Portable/Client/Settings/GoldenSettings.h"

namespace setting_inspectors_test {

using agent_settings_test::AgentSettingsFixture;
using agent_settings_test::Deleted;
using agent_settings_test::Sections;
using agent_settings_test::Value;

Instant const kSet(1'577'934'245'000'000);      // 2020-01-02 03:04:05 UTC
Instant const kRemoved(1'580'612'645'000'000);  // 2020-02-02 03:04:05 UTC

std::string TimeText(Instant instant) {
  return std::string(asString(AsMoment(instant)).Bytes().AsStringView());
}

struct Case {
  std::string question;
  std::string answer;
};

class SettingInspectorsTest : public AgentSettingsFixture {
 protected:
  void SetUp() override {
    AgentSettingsFixture::SetUp();
    // Digests are of the bytes of the content-file encoding.
    InitializeEncoding("ISO-8859-1", false);
    InstallSettings(
        {
            {"Client",
             {
                 {"gone", Deleted(kRemoved)},
                 {"e1", Value("Enabled", kSet)},
                 {"e2", Value("enabled ", kSet)},
                 {"A", Value("1", kSet)},
                 {"empty", Value("", kSet)},
                 {"undated", Value("x", Instant::Never())},
                 {"_ZLNClient_Comm_ProxyPass", Value(textobfuscator::Obfuscate("secret"), kSet)},
                 {"latin", Value("a\xC4\x81"
                                 "b",
                                 kSet)},
             }},
            {"Administrators",
             {
                 {"bob", Value("Allow")},
                 {"ALICE", Value("ALLOW")},
                 {"eve", Value("deny")},
                 {"old", Deleted(kRemoved)},
                 {"blank", Value("")},
             }},
            {"CustomSites",
             {{"MySite", Value("Display", kSet)}, {"nodate", Value("Other", Instant::Never())}}},
        },
        {{"SiteOne", {{"s1", Value("v1")}, {"s2", Deleted(kRemoved)}}}});
    m_site =
        std::make_unique<SiteMap>(FileLocation(UTF8Ref("/data/SiteOne")), "SiteOne",
                                  URL(UTF8Ref("http://example.com/cgi-bin/sites/actionsite")), SiteType(), 0,
                                  Instant(0), Instant(0), kSchedulePublisher, 1, ConstManyVersionRef(), 0, 0);
    agent_settings_test::State().currentSite = m_site.get();
  }
  void Check(std::vector<Case> const& cases) {
    for (Case const& c : cases) EXPECT_EQ(Answer(c.question), c.answer) << c.question;
  }

  std::unique_ptr<SiteMap> m_site;
};

TEST_F(SettingInspectorsTest, ADeletedSettingIsFoundByNameButHasNoValueAndIsNotListed) {
  Check({
      {R"(exists setting "gone" of client)", "A: True"},
      {R"(exists value of setting "gone" of client)", "A: False"},
      {R"(exists sha256 of setting "gone" of client)", "A: False"},
      {R"(exists (setting "gone" of client) as string)", "A: False"},
      {R"(enabled of setting "gone" of client)", "A: False"},
      {R"(effective date of setting "gone" of client = time ")" + TimeText(kRemoved) + R"(")", "A: True"},
      {R"(concatenation "," of names of settings of client)",
       "A: A,_ZLNClient_Comm_ProxyPass,e1,e2,empty,latin,undated"},
  });
}

TEST_F(SettingInspectorsTest, NamedSettingsGiveTheirNameValueDateAndStringForm) {
  Check({
      {R"(name of setting "A" of client)", "A: A"},
      {R"(value of setting "A" of client)", "A: 1"},
      {R"((setting "A" of client) as string)", "A: A=1"},
      {R"((setting "empty" of client) as string)", "A: empty="},
      {R"(effective date of setting "A" of client = time ")" + TimeText(kSet) + R"(")", "A: True"},
      {R"(exists effective date of setting "undated" of client)", "A: False"},
      {R"(exists setting "" of client)", "A: False"},
      {R"(exists setting "missing" of client)", "A: False"},
      {R"(exists setting "a" of client)", "A: False"},
  });
}

TEST_F(SettingInspectorsTest, EnabledIsTheWordEnabledInAnyCaseAndNothingElse) {
  Check({
      {R"(enabled of setting "e1" of client)", "A: True"},
      {R"(enabled of setting "e2" of client)", "A: False"},
      {R"(enabled of setting "empty" of client)", "A: False"},
      {R"(enabled of setting "A" of client)", "A: False"},
  });
}

TEST_F(SettingInspectorsTest, DigestsHashThePlainValueInTheContentFileEncoding) {
  Check({
      {R"(sha256 of setting "A" of client)",
       "A: 6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b"},
      // The credential's stored text is obfuscated; its digest is that of "secret".
      {R"(sha256 of setting "_ZLNClient_Comm_ProxyPass" of client)",
       "A: 2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b"},
      // U+0101 is not in ISO-8859-1: the digest is of "a?b", not of the UTF-8 bytes.
      {R"(sha256 of setting "latin" of client)",
       "A: c2a7b64a2d2520047bfc9248fdda834c9cc2c0c9e89826355c7a6ae16fe11179"},
      {R"(sha256 of setting "empty" of client)",
       "A: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  });
}

TEST_F(SettingInspectorsTest, AnAdministratorIsAnEntryThatAllowsInAnyCase) {
  Check({
      {R"(exists administrator "bob" of client)", "A: True"},
      {R"(exists administrator "ALICE" of client)", "A: True"},
      {R"(exists administrator "eve" of client)", "A: False"},
      {R"(exists administrator "old" of client)", "A: False"},
      {R"(exists administrator "blank" of client)", "A: False"},
      {R"(exists administrator "nobody" of client)", "A: False"},
      {R"(exists administrator "" of client)", "A: False"},
      {R"(value of administrator "bob" of client)", "A: Allow"},
      {R"(concatenation "," of names of administrators of client)", "A: ALICE,bob"},
      {R"(enabled of administrative rights of client)", "A: True"},
  });
}

TEST_F(SettingInspectorsTest, CustomSiteSubscriptionDatesComeFromTheCustomSitesSection) {
  Check({
      {R"(custom site subscription effective date "MySite" = time ")" + TimeText(kSet) + R"(")", "A: True"},
      {R"(exists custom site subscription effective date "nodate")", "A: False"},
      {R"(exists custom site subscription effective date "other")", "A: False"},
      {R"(exists custom site subscription effective date "")", "A: False"},
  });
}

TEST_F(SettingInspectorsTest, ASiteHasTheSettingsOfItsSectionInTheSitesStore) {
  Check({
      {R"(concatenation "," of names of settings of current site)", "A: s1"},
      {R"(value of setting "s1" of current site)", "A: v1"},
      {R"(exists setting "s2" of current site)", "A: True"},
      {R"(exists value of setting "s2" of current site)", "A: False"},
      {R"(exists setting "A" of current site)", "A: False"},
  });
  // A site value without its entry names no section.
  if (m_standIns.HasNullSite()) {
    EXPECT_EQ(Answer(R"(exists setting "s1" of test null site)"), "A: False");
    EXPECT_EQ(Answer(R"(exists settings of test null site)"), "A: False");
  }
}

TEST_F(SettingInspectorsTest, WithoutStoresOrSettingsInterfaceThePhrasesFail) {
  // A context of the engine alone offers none of the agent's interfaces.
  class BareContext : public InspectorContext {};
  BareContext const bare;
  EXPECT_EQ(Answer(bare, R"(exists setting "A" of client)"), "E: No inspector context.");
  EXPECT_EQ(Answer(bare, R"(exists custom site subscription effective date "MySite")"),
            "E: No inspector context.");
  // Without the store the answer says which store is missing.
  MacintoshPlatform::InstallZLNSettingReader(nullptr);
  for (char const* question : {R"(exists setting "A" of client)", R"(exists settings of client)"}) {
    std::string const answer = Answer(question);
    EXPECT_NE(answer.find("\"Settings\" settings store is not installed"), std::string::npos) << answer;
  }
}

// The golden answers of the query tool, given here over the same settings.
TEST_F(SettingInspectorsTest, TheGoldenQuestionFileAnswersAsWritten) {
  InstallSettings(golden_settings::Settings());
  std::filesystem::path const golden = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." /
                                       ".." / "QueryTool" / "golden" / "settings" / "settings.yoq";
  std::ifstream in(golden);
  ASSERT_TRUE(in) << golden;
  std::string line, question, expected;
  int questions = 0;
  auto const finish = [&] {
    if (question.empty()) return;
    EXPECT_EQ(Answer(question), expected) << question;
    ++questions;
    question.clear();
    expected.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("Q: ", 0) == 0) {
      finish();
      question = line.substr(3);
    } else if (line.rfind("A: ", 0) == 0 || line.rfind("E: ", 0) == 0) {
      if (!expected.empty()) expected += '\n';
      expected += line;
    }
  }
  finish();
  EXPECT_GE(questions, 20);
}

}  // namespace setting_inspectors_test
