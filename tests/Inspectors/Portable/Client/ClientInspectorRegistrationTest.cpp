/*
 * Puts the context flag phrases and their placeholder relatives to a BareContext and compares each
 * rendered answer with literal text. The three flag functions are then called directly, so that
 * phrase and function are held to the same result.
 */
#include "Inspectors/Portable/Client/AgentContextFlagInspectors.h"

#include <gtest/gtest.h>

#include "tests/Inspectors/Portable/Client/AgentStateTestContext.h"

namespace client_inspector_registration_test {

using agent_state_test::BareContext;
using agent_state_test::Evaluate;

// The flags and placeholders need no agent state, so a bare host answers them as the agent does.
TEST(AgentContextFlagInspectors, AnswerTheSameWithoutAnyAgentInterface) {
  BareContext const bare;
  struct Case {
    char const* question;
    char const* answer;
  };
  // An absent thing has to answer "False" or "0" here, not an error: a failed evaluation would
  // render as a text beginning with "!".
  Case const cases[] = {
      {"in agent context", "True"},
      {"in proxy agent context", "False"},
      {"in modhub context", "False"},
      {"pending login", "False"},
      {"exists relay service", "False"},
      {"exists main gather service", "False"},
      {"exists service \"x\"", "False"},
      {"number of agent interfaces of client", "0"},
      {"exists agent interface \"x\" of client", "False"},
      {"number of capabilities of agent interfaces of client", "0"},
  };
  for (Case const& c : cases) EXPECT_EQ(Evaluate(bare, c.question), c.answer) << c.question;
  EXPECT_TRUE(in_agent_context());
  EXPECT_FALSE(in_proxy_agent_context());
  EXPECT_FALSE(in_modhub_context());
}

}  // namespace client_inspector_registration_test
