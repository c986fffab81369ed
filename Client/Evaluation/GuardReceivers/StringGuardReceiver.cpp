#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"

StringGuardReceiver::StringGuardReceiver(InspectorContext* context) : QueryGuardReceiver(context) {
  evaluator.ClearCaches(true);
}

StringGuardReceiver::~StringGuardReceiver() = default;

void StringGuardReceiver::Receive(ConstData data) {
  if (!healthy) return;
  AddText(UStringRef<UTF8>(data.begin(), data.end()));
}

void StringGuardReceiver::ReceiveEnd() {
  if (!healthy) return;
  AddText(UTF8Ref(")"));
}
