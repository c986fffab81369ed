#include "Client/GuardReceivers/StringGuardReceiver.h"

#include "Client/GuardReceivers/GuardEvaluation.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"

StringGuardReceiver::StringGuardReceiver(InspectorContext* context)
    : m_interrupter(InspectorInterrupterPort::Of(context)), evaluator(context) {
  evaluator.ClearCaches(true);
}

StringGuardReceiver::~StringGuardReceiver() = default;

void StringGuardReceiver::AddText(ConstData data) {
  try {
    evaluator.AddText(UStringRef<UTF8>(data.begin(), data.end()));
  } catch (...) {
    healthy = false;
    throw;
  }
}

void StringGuardReceiver::Start() {
  Receive(OpenGuard(started, m_interrupter));
}

void StringGuardReceiver::Receive(ConstData data) {
  if (!healthy) return;
  AddText(data);
}

void StringGuardReceiver::ReceiveEnd() {
  if (!healthy) return;
  AddText(")"_cd);
}

void StringGuardReceiver::Reset() {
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

void StringGuardReceiver::CloseExpression() {
  if (!healthy || !started || closed) return;
  EndQueryText(evaluator, healthy);
  closed = true;
}

bool StringGuardReceiver::SeemsUnchanged(InspectionFingerprint const& fingerprint) {
  if (!started || !healthy) return false;
  return SeemsUnchangedOrFalse(evaluator, fingerprint);
}
