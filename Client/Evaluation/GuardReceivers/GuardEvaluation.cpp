#include "Client/Evaluation/GuardReceivers/GuardEvaluation.h"

#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

bool SeemsUnchangedOrFalse(RawInspectorEvaluator& evaluator, InspectionFingerprint const& fingerprint) {
  try {
    return evaluator.SeemsUnchanged(fingerprint);
  } catch (InspectorInterruption const&) {
    throw;
  } catch (...) {
    return false;
  }
}

ConstData OpenGuard(bool& started, InspectorInterrupterPort* port) {
  if (started) return "and("_cd;
  if (port) port->StartTooSoonTimer();
  started = true;
  return "("_cd;
}
