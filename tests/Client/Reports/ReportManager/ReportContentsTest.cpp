#include "Client/Reports/ReportManager/ReportContents.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zln_test {
namespace {

struct DecisionCase {
  char const* name;
  bool full;
  CorvaneFacts facts;
  std::uint32_t rangeStart;
  bool activations;
  bool reported;
};
void PrintTo(DecisionCase const& c, std::ostream* out) { *out << c.name; }

CorvaneFacts Content(bool userNotify, bool relevant = true) {
  CorvaneFacts facts;
  facts.userNotify = userNotify;
  facts.relevant = relevant;
  facts.type = CorvaneType::Content;
  facts.fileName = "content.fxf";
  return facts;
}
CorvaneFacts OnActionSite(CorvaneType type, bool userNotify = true) {
  CorvaneFacts facts = Content(userNotify);
  facts.actionTypeSite = true;
  facts.type = type;
  return facts;
}
CorvaneFacts WithSequence(CorvaneFacts facts, std::uint32_t sequence) {
  facts.reportSequence = sequence;
  return facts;
}
CorvaneFacts NeverRelevant(bool userNotify) {
  CorvaneFacts facts = Content(userNotify, false);
  return facts;
}
CorvaneFacts OnceRelevant() {
  CorvaneFacts facts = Content(false, false);
  facts.everNotRelevant = true;
  return facts;
}
CorvaneFacts InFile(CorvaneFacts facts, std::string_view name) {
  facts.fileName = name;
  return facts;
}
CorvaneFacts GroupMember(CorvaneFacts facts) {
  facts.multiActionGroupMember = true;
  return facts;
}
CorvaneFacts NoSite(CorvaneFacts facts) {
  facts.siteKnown = false;
  return facts;
}

class Decisions : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decisions, ReportThisCorvane) {
  DecisionCase const& c = GetParam();
  EXPECT_EQ(ReportThisCorvane(c.full, c.facts, c.rangeStart, c.activations), c.reported);
}

CorvaneType const kAllTypes[] = {CorvaneType::OldStyleAnalysis, CorvaneType::Action, CorvaneType::Content,
                                 CorvaneType::NewStyleAnalysis, CorvaneType::AnalysisTemplate};

INSTANTIATE_TEST_SUITE_P(
    Report, Decisions,
    ::testing::Values(
        // Content sites: every changed message, whatever its type.
        DecisionCase{"ContentSiteChangedContent", false, Content(true), 5, true, true},
        DecisionCase{"ContentSiteChangedAction", false, [] { auto f = Content(true); f.type = CorvaneType::Action; return f; }(), 5, true, true},
        DecisionCase{"ContentSiteUnchanged", false, Content(false), 5, true, false},
        DecisionCase{"NoSiteChanged", false, NoSite(OnActionSite(CorvaneType::Action)), 5, true, true},
        // Partial refresh from 50.
        DecisionCase{"PartialLastIn49", true, WithSequence(Content(false), 49), 50, true, false},
        DecisionCase{"PartialLastIn50", true, WithSequence(Content(false), 50), 50, true, true},
        DecisionCase{"PartialChangedLastIn3", true, WithSequence(Content(true), 3), 50, true, true},
        // Full refresh of messages never relevant.
        DecisionCase{"FullNeverRelevant", true, NeverRelevant(false), 0, true, false},
        DecisionCase{"FullNeverRelevantChanged", true, NeverRelevant(true), 0, true, true},
        DecisionCase{"FullOnceRelevant", true, OnceRelevant(), 0, true, true},
        // The master action site.
        DecisionCase{"ActionSiteQuestionFile", false, InFile(OnActionSite(CorvaneType::Content), "Question12.fxf"), 0, true, false},
        DecisionCase{"ActionSiteQuestionLower", false, InFile(OnActionSite(CorvaneType::Content), "questions"), 0, true, false},
        DecisionCase{"ActionSiteNotQuestion", false, InFile(OnActionSite(CorvaneType::Content), "Xuestion.fxf"), 0, true, true},
        DecisionCase{"ActionSiteQuestShort", false, InFile(OnActionSite(CorvaneType::Content), "Quest"), 0, true, true},
        DecisionCase{"ActionSiteContent", false, OnActionSite(CorvaneType::Content), 0, true, true},
        DecisionCase{"ActionSiteGroupMember", false, GroupMember(OnActionSite(CorvaneType::Content)), 0, true, false},
        DecisionCase{"ActionSiteAction", false, OnActionSite(CorvaneType::Action), 0, true, false},
        DecisionCase{"ActionSiteOldAnalysis", false, OnActionSite(CorvaneType::OldStyleAnalysis), 0, false, false},
        DecisionCase{"NewAnalysisNewServer", false, OnActionSite(CorvaneType::NewStyleAnalysis), 0, true, false},
        DecisionCase{"NewAnalysisOldServer", false, OnActionSite(CorvaneType::NewStyleAnalysis), 0, false, true},
        DecisionCase{"TemplateNewServer", false, OnActionSite(CorvaneType::AnalysisTemplate), 0, true, true},
        DecisionCase{"TemplateOldServer", false, OnActionSite(CorvaneType::AnalysisTemplate), 0, false, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ProblematicNotations, AcceptByTypeOnActionSitesAndAlwaysElsewhere) {
  struct Row {
    CorvaneType type;
    bool oldServer, newServer;
  };
  Row const rows[] = {{CorvaneType::Unknown, false, false},         {CorvaneType::OldStyleAnalysis, false, false},
                      {CorvaneType::Action, false, false},          {CorvaneType::Content, true, true},
                      {CorvaneType::NewStyleAnalysis, true, true},  {CorvaneType::AnalysisTemplate, false, true}};
  for (Row const& row : rows) {
    CorvaneFacts facts = OnActionSite(row.type);
    EXPECT_EQ(ReportThisProblematicCorvane(facts, false), row.oldServer) << int(row.type);
    EXPECT_EQ(ReportThisProblematicCorvane(facts, true), row.newServer) << int(row.type);
    facts.actionTypeSite = false;
    EXPECT_TRUE(ReportThisProblematicCorvane(facts, false)) << int(row.type);
  }
}

TEST(ProblematicNotations, ANotationNeverRelevantOrWithoutSiteNeedsAnEarlierIrrelevantState) {
  CorvaneFacts facts = Content(false, false);
  EXPECT_FALSE(ReportThisProblematicCorvane(facts, true));
  facts.everNotRelevant = true;
  EXPECT_TRUE(ReportThisProblematicCorvane(facts, true));
  CorvaneFacts gone = NoSite(Content(false, true));
  EXPECT_FALSE(ReportThisProblematicCorvane(gone, true));
  gone.everNotRelevant = true;
  EXPECT_TRUE(ReportThisProblematicCorvane(gone, true));
  EXPECT_TRUE(ReportThisProblematicCorvane(Content(false, true), true));
}

TEST(CorvaneTypes, TheShapeOfTheMessageGivesItsType) {
  struct Row {
    CorvaneShape shape;
    CorvaneType type;
  };
  Row const rows[] = {
      {{}, CorvaneType::Content},
      {{true, true, true, "multipart", "related", 1, "application", "x-zelnor-itclient-action"},
       CorvaneType::NewStyleAnalysis},
      {{true, false, true, "multipart", "related", 1, "application", "x-zelnor-itclient-action"},
       CorvaneType::AnalysisTemplate},
      {{true, false, false, "multipart", "related", 1, "application", "x-zelnor-itclient-action"}, CorvaneType::Action},
      {{true, false, false, "multipart", "related", 2, "application", "x-zelnor-itclient-action"}, CorvaneType::Content},
      {{true, false, false, "multipart", "mixed", 1, "application", "x-zelnor-itclient-action"}, CorvaneType::Content},
      {{true, false, false, "multipart", "related", 1, "text", "x-zelnor-itclient-action"}, CorvaneType::Content},
      {{true, false, false, "application", "x-zelnor-itclient-analysis", 0, "", ""}, CorvaneType::OldStyleAnalysis},
      {{true, false, false, "text", "x-zelnor-itclient-analysis", 0, "", ""}, CorvaneType::Content},
      {{true, false, false, "text", "plain", 0, "", ""}, CorvaneType::Content},
  };
  for (Row const& row : rows) EXPECT_EQ(ClassifyCorvane(row.shape), row.type) << row.shape.subtype;
}

TEST(CorvaneTypes, OnlyTheFirstTypeFoundIsKeptInTheStateWord) {
  for (CorvaneType type : kAllTypes) {
    std::uint16_t const state = WithCorvaneType(0x0105, type);
    EXPECT_EQ(state, 0x0105 | std::uint16_t(type));
    EXPECT_EQ(CorvaneTypeOf(state), type);
    EXPECT_EQ(WithCorvaneType(state, CorvaneType::Content), state);
  }
  EXPECT_EQ(CorvaneTypeOf(0x0107), CorvaneType::Unknown);
  EXPECT_EQ(CorvaneTypeOf(0x18), CorvaneType::Unknown);
}

}  // namespace
}  // namespace zln_test
