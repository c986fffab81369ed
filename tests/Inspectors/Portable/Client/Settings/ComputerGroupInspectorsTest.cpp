/*
 * Checks the manual, server based and site group phrases. SetUp fills the "Client" section with
 * settings whose prefix __Group_0_ or __Group_1_ decides the kind of group, and gives State() a
 * current site and two site groups. Manual and server based groups are answered from those
 * settings, site groups through the groupFromId callback of the test context. The tests leave the
 * settings alone, so each expectation can be read against the list in SetUp.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Strings/LocalEncoding.h"
#include "tests/Inspectors/Portable/Client/Settings/AgentSettingsTestSupport.h"

namespace computer_group_inspectors_test {

using agent_settings_test::AgentSettingsFixture;
using agent_settings_test::Deleted;
using agent_settings_test::State;
using agent_settings_test::Value;

struct Case {
  std::string question;
  std::string answer;
};

class ComputerGroupInspectorsTest : public AgentSettingsFixture {
 protected:
  void SetUp() override {
    // The base SetUp resets State() and installs empty stores, so it has to come before the
    // settings, site and groups below.
    AgentSettingsFixture::SetUp();
    // Group names are percent-encoded in the content-file encoding.
    InitializeEncoding("ISO-8859-1", false);
    // One entry per case: "A" has no group prefix and must show up in no list, Lab and Lab2 differ
    // in the case of their value, Empty has no text, and Old and Gone are deleted. In ISO-8859-1
    // the letter é is the single byte E9, hence Caf%E9.
    InstallSettings({{"Client",
                      {
                          {"A", Value("1")},
                          {"__Group_0_Lab", Value("True")},
                          {"__Group_0_Lab2", Value("true")},
                          {"__Group_0_Empty", Value("")},
                          {"__Group_0_Old", Deleted(Instant(5))},
                          {"__Group_0_Caf%E9", Value("True")},
                          {"__Group_1_Srv", Value("False")},
                          {"__Group_1_Gone", Deleted(Instant(5))},
                      }}});
    m_site =
        std::make_unique<SiteMap>(FileLocation(UTF8Ref("/data/SiteOne")), "SiteOne",
                                  URL(UTF8Ref("http://example.com/cgi-bin/sites/actionsite")), SiteType(), 0,
                                  Instant(0), Instant(0), kSchedulePublisher, 1, ConstManyVersionRef(), 0, 0);
    State().currentSite = m_site.get();
    // Group 7 counts the computer as a member and group 9 does not; any other id makes the lookup
    // return false.
    State().groups = {{7, InspectorGroupData{true, 7}}, {9, InspectorGroupData{false, 9}}};
  }

  void Check(std::vector<Case> const& cases) {
    for (Case const& c : cases) EXPECT_EQ(Answer(c.question), c.answer) << c.question;
  }

  std::unique_ptr<SiteMap> m_site;
};

// The questions with é are ordinary literals because a raw literal would keep the \x escapes as
// typed. The UTF-8 bytes C3 A9 of the question have to become E9 and then %E9 to match the
// setting's name.
TEST_F(ComputerGroupInspectorsTest, AManualGroupIsFoundByItsNameWithOrWithoutThePrefixAndInItsCase) {
  Check({
      {R"(exists manual group "Lab" of client)", "A: True"},
      {R"(exists manual group "__Group_0_Lab" of client)", "A: True"},
      {R"(exists manual group "lab" of client)", "A: False"},
      {R"(exists manual group "" of client)", "A: False"},
      {R"(exists manual group "Nothing" of client)", "A: False"},
      {R"((manual group "Lab" of client) as string)", "A: Lab"},
      {R"((manual group "__Group_0_Lab" of client) as string)", "A: Lab"},
      {"(manual group \"Caf\xC3\xA9\" of client) as string", "A: Caf\xC3\xA9"},
      {"name of setting of manual group \"Caf\xC3\xA9\" of client", "A: __Group_0_Caf%E9"},
      {R"(value of setting of manual group "Lab2" of client)", "A: true"},
  });
}

// Comparison with "True" is case-sensitive, so Lab2 with "true" is not a member. An empty value
// gives no membership at all, where "False" gives the value False.
TEST_F(ComputerGroupInspectorsTest, MembershipIsTheExactValueTrueAndAnEmptyValueHasNone) {
  Check({
      {R"(member of manual group "Lab" of client)", "A: True"},
      {R"(member of manual group "Lab2" of client)", "A: False"},
      {R"(exists member of manual group "Empty" of client)", "A: False"},
      {R"(member of server based group "Srv" of client)", "A: False"},
  });
}

// Old stays in the list and keeps its setting but has no membership. Gone disappears from the list
// and is not found by its short or its full name.
TEST_F(ComputerGroupInspectorsTest, DeletedManualGroupsStayWhileDeletedServerBasedGroupsGo) {
  Check({
      {R"(concatenation "," of (manual groups of client as string))", "A: Caf\xC3\xA9,Empty,Lab,Lab2,Old"},
      {R"(exists manual group "Old" of client)", "A: True"},
      {R"(exists member of manual group "Old" of client)", "A: False"},
      {R"(exists setting of manual group "Old" of client)", "A: True"},
      {R"(concatenation "," of (server based groups of client as string))", "A: Srv"},
      {R"(exists server based group "Gone" of client)", "A: False"},
      {R"(exists server based group "__Group_1_Gone" of client)", "A: False"},
  });
}

// A full name with the other kind's prefix is not accepted either: __Group_1_Srv exists as a
// setting but is no manual group.
TEST_F(ComputerGroupInspectorsTest, EachKindSeesOnlyItsOwnPrefix) {
  Check({
      {R"(exists manual group "__Group_1_Srv" of client)", "A: False"},
      {R"(exists manual group "Srv" of client)", "A: False"},
      {R"(exists server based group "Lab" of client)", "A: False"},
      {R"(exists server based group "Srv" of client)", "A: True"},
      {R"((server based group "__Group_1_Srv" of client) as string)", "A: Srv"},
      {R"(value of setting of server based group "Srv" of client)", "A: False"},
  });
}

TEST_F(ComputerGroupInspectorsTest, ASiteGroupIsTheAdviceListsAnswerForTheSitesURL) {
  Check({
      {R"(member of group 7 of current site)", "A: True"},
      {R"(id of group 7 of current site)", "A: 7"},
      {R"(member of group 9 of current site)", "A: False"},
      {R"(exists group 8 of current site)", "A: False"},
      {R"(exists group (-1) of current site)", "A: False"},
  });
  // Asked for its side effect only: the groupFromId callback records the site URL it was given,
  // which the next line compares.
  Answer("exists group 7 of current site");
  EXPECT_EQ(State().groupSiteUrl, "http://example.com/cgi-bin/sites/actionsite");
}

TEST_F(ComputerGroupInspectorsTest, AGroupLookupWithoutTheAdviceListFailsWithTheSiteTablesError) {
  // Emptying the callback takes away the lookup itself, which is reported as an error; an unknown
  // id such as 8 simply has no group.
  m_context.groupFromId = nullptr;
  EXPECT_EQ(Answer("exists group 7 of current site"),
            "E: The expression could not be evaluated: InspectorSiteContextError");
}

}  // namespace computer_group_inspectors_test
