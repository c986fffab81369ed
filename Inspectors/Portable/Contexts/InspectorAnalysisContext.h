#pragma once
// The analysis being evaluated, as the analysis inspectors reach it; the analysis manager
// fills the record.

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

struct InspectorAnalysisData;

class InspectorAnalysisContextError : public DebuggableException {};

class InspectorAnalysisContext {
 public:
  InspectorAnalysisContext() = default;
  InspectorAnalysisContext(InspectorAnalysisContext const&) = default;
  InspectorAnalysisContext& operator=(InspectorAnalysisContext const&) = default;
  virtual ~InspectorAnalysisContext() = default;

  // Throws InspectorAnalysisContextError when the entry is empty.
  bool GetCurrentAnalysisData(InspectorAnalysisData* data) const {
    return CallContextEntry<InspectorAnalysisContextError>(currentAnalysisData, data);
  }

  bool (*currentAnalysisData)(InspectorAnalysisData* data) = nullptr;
};
