#include "Client/Evaluation/GuardReceivers/QueryGuardReceiver.h"

#include "Client/Evaluation/GuardReceivers/GuardEvaluation.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"

QueryGuardReceiver::QueryGuardReceiver(InspectorContext* context)
    : m_interrupter(InspectorInterrupterPort::Of(context)), evaluator(context) {}

QueryGuardReceiver::~QueryGuardReceiver() = default;

void QueryGuardReceiver::AddText(UStringRef<UTF8> const& text) {
  try {
    evaluator.AddText(text);
  } catch (...) {
    healthy = false;
    throw;
  }
}

void QueryGuardReceiver::Start() { Receive(OpenGuard(started, m_interrupter)); }

void QueryGuardReceiver::Reset() {
  try {
    evaluator.Reset();
  } catch (...) {
    // A reset that fails leaves an expression that the next text replaces anyway.
  }
  result = GuardResult();
  healthy = true;
  started = false;
  closed = false;
}

void QueryGuardReceiver::CloseExpression() {
  if (!healthy || !started || closed) return;
  try {
    evaluator.EndText();
  } catch (...) {
    healthy = false;
    throw;
  }
  closed = true;
}

bool QueryGuardReceiver::SeemsUnchanged(InspectionFingerprint const& fingerprint) {
  if (!started || !healthy) return false;
  return SeemsUnchangedOrFalse(evaluator, fingerprint);
}
