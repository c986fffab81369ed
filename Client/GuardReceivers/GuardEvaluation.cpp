#include "Client/GuardReceivers/GuardEvaluation.h"

#include "Client/Questions/RawInspectorEvaluator.h"
#include "Inspectors/Portable/EngineErrors.h"

bool SeemsUnchangedOrFalse(RawInspectorEvaluator& evaluator, InspectionFingerprint const& fingerprint) {
  try {
    return evaluator.SeemsUnchanged(fingerprint);
  } catch (InspectorInterruption const&) {
    throw;
  } catch (...) {
    return false;
  }
}

void EndQueryText(RawInspectorEvaluator& evaluator, bool& healthy) {
  try {
    evaluator.EndText();
  } catch (...) {
    healthy = false;
    throw;
  }
}
