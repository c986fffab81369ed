#pragma once
// YOQEvalContext: the context in which the query tool answers the agent's questions as its
// coprocess. It is the shared evaluation context, paced and interrupted by a timing port whose
// helper watches the agent's pipe, and it offers the content messages of the site store
// read-only: the properties come from a reader that the program plugs in; without one the
// content-message phrases fail as having no context. Nothing else of the agent's host is there,
// so the inspectors that need it fail with an error line.

#include "Client/InspectorContexts/EvalContext.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"

class YOQEvalContext : public EvalContext,
                       public TimingInspectorInterrupterPort,
                       public InspectorCorvaneContext {
 public:
  // The properties of the next content message of a site from the data's cursor on.
  using CorvanePropertiesReader = bool (*)(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly,
                                           bool secondFlagOnly);

  // Installs itself as the thread's context and loads the site list. The helper must outlive
  // the context.
  explicit YOQEvalContext(TimingInspectorInterrupterPortHelper& helper, CorvanePropertiesReader properties = nullptr);
  ~YOQEvalContext() override;

  // The tool never evaluates a content message's own relevance.
  static bool EvaluatingCorvaneRelevance() { return false; }
};
