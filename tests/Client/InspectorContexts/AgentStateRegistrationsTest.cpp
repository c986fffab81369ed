// What the agent-state inspector files register: each phrase under its singular and its plural
// (some of which are spelled as the language has always spelled them), with the fingerprint
// rule that decides whether a cached result may be reused.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Inspectors/Portable/Client/Sites/SiteInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"

namespace agent_state_registrations_test {

using builtin_inspector_test::Find;
using builtin_inspector_test::Type;

// Parameters: the result depends on the operands alone. None: no fingerprint operation, so the
// result is never reused. SiteList: the site list's instance number. Named: a named global
// dependency of its own.
enum class Rule { Parameters, None, SiteList, Named };

struct PhraseCase {
  char const* object;
  char const* singular;
  char const* plural;
  char const* index;
  Rule rule;
};
void PrintTo(PhraseCase const& c, std::ostream* os) { *os << '"' << c.singular << "\" of \"" << c.object << '"'; }

class AgentStateRegistrationTest : public testing::TestWithParam<PhraseCase> {};

TEST_P(AgentStateRegistrationTest, IsRegisteredUnderBothNamesWithItsFingerprintRule) {
  PhraseCase const& c = GetParam();
  InspectorFingerprintFunction const fingerprint = Find(c.object, c.singular, c.index).fingerprint;
  EXPECT_EQ(Find(c.object, c.plural, c.index).fingerprint, fingerprint);
  switch (c.rule) {
    case Rule::Parameters:
      EXPECT_EQ(fingerprint, &DependsOnlyOnParameters);
      break;
    case Rule::None:
      EXPECT_EQ(fingerprint, nullptr);
      break;
    case Rule::SiteList:
      EXPECT_EQ(fingerprint, &DependsOnSiteList);
      break;
    case Rule::Named:
      EXPECT_NE(fingerprint, nullptr);
      EXPECT_NE(fingerprint, &DependsOnlyOnParameters);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, AgentStateRegistrationTest,
    testing::Values(PhraseCase{"", "current site", "current sites", "", Rule::None},
                    PhraseCase{"", "site", "sites", "string", Rule::SiteList},
                    PhraseCase{"", "site", "sites", "", Rule::SiteList},
                    PhraseCase{"site", "name", "names", "", Rule::Parameters},
                    PhraseCase{"site", "url", "urls", "", Rule::Parameters},
                    PhraseCase{"site", "site tag", "site tags", "", Rule::Parameters},
                    PhraseCase{"site", "type", "types", "", Rule::Parameters},
                    PhraseCase{"site", "folder", "folders", "", Rule::None},
                    PhraseCase{"site", "client folder", "client folders", "", Rule::Parameters},
                    PhraseCase{"site", "masthead", "mastheads", "", Rule::None},
                    PhraseCase{"site", "last gather time", "last gather times", "", Rule::None},
                    PhraseCase{"site", "subscribe time", "subscribe times", "", Rule::Parameters},
                    PhraseCase{"site", "gather schedule authority", "gather schedule authoritys", "", Rule::None},
                    PhraseCase{"site", "gather schedule time interval", "gather schedule time intervals", "",
                               Rule::None},
                    PhraseCase{"site", "version", "versions", "", Rule::None},
                    PhraseCase{"site", "site version list", "site version lists", "", Rule::None},
                    PhraseCase{"site", "evaluated", "evaluateds", "", Rule::None},
                    PhraseCase{"site", "allowed", "alloweds", "", Rule::None},
                    PhraseCase{"", "site version list", "site version lists", "string", Rule::Parameters},
                    PhraseCase{"site version list", "component", "components", "integer", Rule::Parameters},
                    PhraseCase{"", "restricted site", "restricted sites", "", Rule::Parameters},
                    PhraseCase{"restricted site", "enabled", "enableds", "", Rule::Parameters},
                    PhraseCase{"restricted site", "allowed site", "allowed sites", "", Rule::SiteList}));

INSTANTIATE_TEST_SUITE_P(
    ContentMessages, AgentStateRegistrationTest,
    testing::Values(PhraseCase{"", "current analysis", "current analyses", "", Rule::Parameters},
                    PhraseCase{"site", "corvane", "corvanes", "", Rule::Parameters},
                    PhraseCase{"site", "relevant corvane", "relevant corvanes", "", Rule::Parameters},
                    PhraseCase{"corvane", "relevance", "relevances", "", Rule::Parameters},
                    PhraseCase{"corvane", "id", "ids", "", Rule::Parameters},
                    PhraseCase{"corvane", "site", "sites", "", Rule::Parameters},
                    PhraseCase{"corvane", "header", "headers", "", Rule::Parameters},
                    PhraseCase{"corvane", "header", "headers", "string", Rule::Parameters},
                    PhraseCase{"corvane_header", "name", "names", "", Rule::Parameters},
                    PhraseCase{"corvane_header", "value", "values", "", Rule::Parameters},
                    PhraseCase{"", "analysis", "analysiss", "", Rule::Named},
                    PhraseCase{"analysis", "last time", "last times", "", Rule::Parameters}));

INSTANTIATE_TEST_SUITE_P(
    Actions, AgentStateRegistrationTest,
    testing::Values(PhraseCase{"", "action", "actions", "", Rule::Named},
                    PhraseCase{"", "active action", "active actions", "", Rule::None},
                    PhraseCase{"", "action", "actions", "integer", Rule::None},
                    PhraseCase{"", "parameter", "parameters", "string", Rule::None},
                    PhraseCase{"action", "parameter", "parameters", "string", Rule::None},
                    PhraseCase{"site", "relevant offer action", "relevant offer actions", "", Rule::Parameters},
                    PhraseCase{"action", "header", "headers", "", Rule::Parameters},
                    PhraseCase{"action", "header", "headers", "string", Rule::Parameters},
                    PhraseCase{"action", "id", "ids", "", Rule::None},
                    PhraseCase{"action", "constraint", "constraints", "", Rule::None},
                    PhraseCase{"action", "system constraint", "system constraints", "", Rule::None},
                    PhraseCase{"action", "download failure", "download failures", "", Rule::None},
                    PhraseCase{"action", "first active count", "first active counts", "", Rule::Parameters},
                    PhraseCase{"action", "active count", "active counts", "", Rule::Parameters},
                    PhraseCase{"action", "active line number", "active line numbers", "", Rule::None},
                    PhraseCase{"action", "last active line number", "last active line numbers", "", Rule::None},
                    PhraseCase{"action", "origin corvane id", "origin corvane ids", "", Rule::None},
                    PhraseCase{"action", "persistent constraint", "persistent constraints", "", Rule::None},
                    PhraseCase{"action", "constrained", "constraineds", "", Rule::None},
                    PhraseCase{"action", "pending", "pendings", "", Rule::None},
                    PhraseCase{"action", "waiting for download", "waiting for downloads", "", Rule::None},
                    PhraseCase{"action", "active", "actives", "", Rule::None},
                    PhraseCase{"action", "pending restart", "pending restarts", "", Rule::None},
                    PhraseCase{"action", "pending login", "pending logins", "", Rule::None},
                    PhraseCase{"action", "group leader", "group leaders", "", Rule::None},
                    PhraseCase{"action", "offer", "offers", "", Rule::None},
                    PhraseCase{"action", "offer accepted", "offer accepteds", "", Rule::None},
                    PhraseCase{"action", "pending time", "pending times", "", Rule::None},
                    PhraseCase{"action", "complete time", "complete times", "", Rule::None},
                    PhraseCase{"action", "active start time", "active start times", "", Rule::None},
                    PhraseCase{"action", "last active time", "last active times", "", Rule::None},
                    PhraseCase{"action", "last change time", "last change times", "", Rule::None},
                    PhraseCase{"action", "exit code", "exit codes", "", Rule::None},
                    PhraseCase{"action", "status", "statuss", "", Rule::None}));

TEST(AgentStateCasts, SiteVersionListsAndActionsCastAsTheirRulesSay) {
  EXPECT_EQ(builtin_inspector_test::CastFrom("site version list", "string").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(builtin_inspector_test::CastFrom("string", "site version list").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(builtin_inspector_test::CastFrom("action", "string").fingerprint, nullptr);
}

}  // namespace agent_state_registrations_test
