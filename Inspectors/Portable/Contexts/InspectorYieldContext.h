#pragma once
// Giving way from inside an inspector: a short sleep, or a longer one while a program that
// wants the machine to itself runs. Both entries take the evaluating context, whose timing
// port sleeps.

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

class InspectorContext;

class InspectorYieldContextError : public DebuggableException {};

class InspectorYieldContext {
 public:
  using YieldFunction = void (*)(InspectorContext const* context);

  InspectorYieldContext() = default;
  InspectorYieldContext(InspectorYieldContext const&) = default;
  InspectorYieldContext& operator=(InspectorYieldContext const&) = default;
  virtual ~InspectorYieldContext() = default;

  // Each throws InspectorYieldContextError when its entry is empty.
  void YieldTimeSlice(InspectorContext const* context) const {
    CallContextEntry<InspectorYieldContextError>(yieldTimeSlice, context);
  }
  void Trickle(InspectorContext const* context) const { CallContextEntry<InspectorYieldContextError>(trickle, context); }

  YieldFunction yieldTimeSlice = nullptr;
  YieldFunction trickle = nullptr;
};
