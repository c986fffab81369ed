#include "Client/Relays/LocalServices/LocalServices.h"

#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"

using MacintoshPlatform::OptionsManager;

namespace {

class NoSingleAnswer : public ExceptionPL {
 public:
  NoSingleAnswer() : ExceptionPL("The relevance question did not answer with one text.") {}
};

bool Answers(LocalServiceEvaluation& evaluation, char const* relevance) {
  try {
    return evaluation.EvaluateRelevanceAsString(relevance) == "True";
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string ContextLocalServiceEvaluation::EvaluateRelevanceAsString(std::string const& relevance) {
  RelevanceStringEvaluation const answer = EvaluateString(m_context, UTF8Ref(relevance), "string");
  if (answer.values.size() != 1) throw NoSingleAnswer();
  return std::string(AsStringView(answer.values.front().Ref()));
}

void HaveLocalServices(LocalServiceEvaluation& evaluation, bool& mainGatherService, bool& relayService) {
  mainGatherService = false;
  relayService = false;
  bool const useMastheadRootServer = OptionsManager::GetRelaySelectUseMastheadRootServer();
  if (Answers(evaluation, "exists main gather service")) {
    mainGatherService = true;
    EMsg::RelaySelect("Exists main gather service.");
    if (useMastheadRootServer)
      EMsg::RelaySelect(
          "The setting _ZLNClient_RelaySelect_UseMastheadRootServer is set to true. Using the root server from the "
          "masthead during relay selection.");
    return;
  }
  if (useMastheadRootServer) {
    EMsg::RelaySelect(
        "The setting _ZLNClient_RelaySelect_UseMastheadRootServer can be set only on a Root Server. Resetting it to "
        "false.");
    OptionsManager::SetRelaySelectUseMastheadRootServer(false);
  }
  if (Answers(evaluation, "exists relay service")) {
    relayService = true;
    EMsg::RelaySelect("Exists relay service.");
  }
}

void HaveLocalServices(LocalServiceEvaluation& evaluation, bool& mainGatherService, bool& relayService,
                       bool& pluginService) {
  HaveLocalServices(evaluation, mainGatherService, relayService);
  pluginService = Answers(evaluation, "exists modhub service");
}
