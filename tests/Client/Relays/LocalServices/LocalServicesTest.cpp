#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"

namespace local_services_test {

using MacintoshPlatform::OptionsManager;

// Answers each question with its text, or throws for a question it has no text for.
class ScriptedEvaluation : public LocalServiceEvaluation {
 public:
  std::string EvaluateRelevanceAsString(std::string const& relevance) override {
    asked.push_back(relevance);
    auto const found = answers.find(relevance);
    if (found == answers.end()) throw std::runtime_error("no such phrase");
    return found->second;
  }
  std::map<std::string, std::string> answers;
  std::vector<std::string> asked;
};

struct ServiceCase {
  char const* name;
  std::optional<std::string> mainGather, relay, modhub;
  bool useMastheadRootServer;
  bool expectMainGather, expectRelay, expectModhub;
  bool settingAfter;
};
void PrintTo(ServiceCase const& c, std::ostream* out) { *out << c.name; }

class LocalServices : public zln_test::LocalServicesFolder<::testing::TestWithParam<ServiceCase>> {};

TEST_P(LocalServices, CountOnlyTheExactAnswerTrue) {
  ServiceCase const& c = GetParam();
  Store("_ZLNClient_RelaySelect_UseMastheadRootServer", c.useMastheadRootServer ? "1" : "0");
  ScriptedEvaluation evaluation;
  if (c.mainGather) evaluation.answers["exists main gather service"] = *c.mainGather;
  if (c.relay) evaluation.answers["exists relay service"] = *c.relay;
  if (c.modhub) evaluation.answers["exists modhub service"] = *c.modhub;
  bool mainGather = true, relay = true, modhub = false;
  HaveLocalServices(evaluation, mainGather, relay, modhub);
  EXPECT_EQ(mainGather, c.expectMainGather);
  EXPECT_EQ(relay, c.expectRelay);
  EXPECT_EQ(modhub, c.expectModhub);
  EXPECT_EQ(OptionsManager::GetRelaySelectUseMastheadRootServer(), c.settingAfter);
  // A root server is never asked whether it is a relay.
  bool const askedRelay =
      std::find(evaluation.asked.begin(), evaluation.asked.end(), "exists relay service") != evaluation.asked.end();
  EXPECT_EQ(askedRelay, !c.expectMainGather);
  EXPECT_EQ(DebugLogged("Relay Selection:  Exists main gather service."), c.expectMainGather ? 1 : 0);
  EXPECT_EQ(DebugLogged("Relay Selection:  Exists relay service."), c.expectRelay ? 1 : 0);
  EXPECT_EQ(DebugLogged("The setting _ZLNClient_RelaySelect_UseMastheadRootServer is set to true. Using the root "
                        "server from the masthead during relay selection."),
            c.expectMainGather && c.useMastheadRootServer ? 1 : 0);
  EXPECT_EQ(DebugLogged("The setting _ZLNClient_RelaySelect_UseMastheadRootServer can be set only on a Root Server. "
                        "Resetting it to false."),
            !c.expectMainGather && c.useMastheadRootServer ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalServices,
    ::testing::Values(
        ServiceCase{"RootServer", "True", "True", "True", false, true, false, true, false},
        ServiceCase{"RootServerUsingItsMasthead", "True", "True", std::nullopt, true, true, false, false, true},
        ServiceCase{"RelayResetsTheMastheadSetting", "False", "True", std::nullopt, true, false, true, false, false},
        ServiceCase{"LowerCaseTrueIsNotTrue", "true", "true", "true", false, false, false, false, false},
        ServiceCase{"TrailingBlankIsNotTrue", "True ", "True ", "True ", false, false, false, false, false},
        ServiceCase{"FailingQuestionsAreAbsentServices", std::nullopt, std::nullopt, std::nullopt, false, false, false,
                    false, false},
        ServiceCase{"ModhubOnly", "False", "False", "True", false, false, false, true, false}),
    [](auto const& info) { return std::string(info.param.name); });

class LocalServicesOfTheAgent : public zln_test::LocalServicesFolder<> {};

TEST_F(LocalServicesOfTheAgent, TheTwoAnswerFormAsksNoPluginQuestion) {
  ScriptedEvaluation evaluation;
  evaluation.answers["exists relay service"] = "True";
  bool mainGather = true, relay = false;
  HaveLocalServices(evaluation, mainGather, relay);
  EXPECT_FALSE(mainGather);
  EXPECT_TRUE(relay);
  EXPECT_EQ(evaluation.asked, (std::vector<std::string>{"exists main gather service", "exists relay service"}));
}

class IdleController : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(unsigned) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw ControlAction(); }
};

TEST_F(LocalServicesOfTheAgent, HaveNoValueInTheAgentsOwnContext) {
  IdleController controller;
  ZelnorContext context(controller);
  ContextLocalServiceEvaluation evaluation(context);
  // The agent runs no service of its own: the phrase is False where the program links its
  // inspectors, an error where it does not; never True.
  std::string answer;
  try {
    answer = evaluation.EvaluateRelevanceAsString("exists main gather service");
  } catch (RelevanceStringEvaluationError const&) {
    answer = "no such phrase";
  }
  EXPECT_NE(answer, "True");
  EXPECT_EQ(evaluation.EvaluateRelevanceAsString("\"True\""), "True");
  EXPECT_THROW(evaluation.EvaluateRelevanceAsString("(\"True\"; \"True\")"), ExceptionPL);
  bool mainGather = true, relay = true, modhub = true;
  HaveLocalServices(evaluation, mainGather, relay, modhub);
  EXPECT_FALSE(mainGather);
  EXPECT_FALSE(relay);
  EXPECT_FALSE(modhub);
}

}  // namespace local_services_test
