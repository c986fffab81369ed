// The agent-state inspectors answer the golden question files of golden/ against the agent's
// context with tables of fixtures (AgentStateFixture.h): each file, read back as questions,
// reproduces itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/Client/InspectorContexts/AgentStateFixture.h"

namespace agent_state_golden_test {

using agent_state_fixture::AgentStateFixture;

class AgentStateGoldenTest : public AgentStateFixture {
 protected:
  static std::string Golden(std::string const& name) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "golden" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void ExpectGolden(std::string const& name) {
    std::string const golden = Golden(name);
    ASSERT_FALSE(golden.empty()) << name;
    EXPECT_EQ(Answers(golden), golden) << name;
  }
};

TEST_F(AgentStateGoldenTest, SitesAnswerAsTheirGoldenFileSays) { ExpectGolden("sites.yoq"); }

TEST_F(AgentStateGoldenTest, ContentMessagesAndAnalysesAnswerAsTheirGoldenFileSays) {
  agent_state_fixture::g_analysisMessage = 0;
  agent_state_fixture::g_analysisRuns = true;
  ExpectGolden("corvanes.yoq");
}

TEST_F(AgentStateGoldenTest, RelevanceIsRefusedWhileARelevanceExpressionIsEvaluated) {
  agent_state_fixture::g_evaluatingRelevance = true;
  agent_state_fixture::g_analysisMessage = 0;
  ExpectGolden("corvanes-during-relevance.yoq");
}

TEST_F(AgentStateGoldenTest, ActionsAnswerAsTheirGoldenFileSays) {
  ExpectGolden("actions.yoq");
  // The id look-ups let the engine interrupt them.
  EXPECT_GT(agent_state_fixture::g_interruptionChecks, 0);
}

}  // namespace agent_state_golden_test
