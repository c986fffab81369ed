#pragma once
// Whether this machine also runs the deployment's main gather service (it is the root server),
// a relay or the Modhub plug-in service. Each is a relevance question whose answer counts only
// when it evaluates to exactly the text "True"; a question that fails counts as the service
// being absent.

#include <string>

class InspectorContext;

// Evaluates one relevance expression as text; throws when it cannot. The agent's is the action
// manager's evaluation context; tests give their own.
class LocalServiceEvaluation {
 public:
  LocalServiceEvaluation() = default;
  LocalServiceEvaluation(LocalServiceEvaluation const&) = delete;
  LocalServiceEvaluation& operator=(LocalServiceEvaluation const&) = delete;
  virtual ~LocalServiceEvaluation() = default;
  virtual std::string EvaluateRelevanceAsString(std::string const& relevance) = 0;
};

// The expression evaluated in an inspector context; a plural or empty answer has no text and
// throws.
class ContextLocalServiceEvaluation : public LocalServiceEvaluation {
 public:
  explicit ContextLocalServiceEvaluation(InspectorContext const& context) : m_context(context) {}
  std::string EvaluateRelevanceAsString(std::string const& relevance) override;

 private:
  InspectorContext const& m_context;
};

// Only a root server may use the masthead's root server during relay selection: elsewhere the
// setting "_ZLNClient_RelaySelect_UseMastheadRootServer" is reset to false. On a root server
// the relay question is not asked.
void HaveLocalServices(LocalServiceEvaluation& evaluation, bool& mainGatherService, bool& relayService);
void HaveLocalServices(LocalServiceEvaluation& evaluation, bool& mainGatherService, bool& relayService,
                       bool& pluginService);
