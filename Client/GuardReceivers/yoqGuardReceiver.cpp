#include "Client/GuardReceivers/yoqGuardReceiver.h"

#include "Client/GuardReceivers/GuardEvaluation.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

yoqGuardReceiver::yoqGuardReceiver(InspectorContext* context, bool clearCaches)
    : m_interrupter(InspectorInterrupterPort::Of(context)), evaluator(context) {
  if (clearCaches) evaluator.ClearCaches(false);
}

yoqGuardReceiver::~yoqGuardReceiver() = default;

void yoqGuardReceiver::AddText(UStringRef<UTF8> const& text) {
  try {
    evaluator.AddText(text);
  } catch (...) {
    healthy = false;
    throw;
  }
}

void yoqGuardReceiver::FlushPending() {
  if (pending.empty()) return;
  AutoUString<UTF8> converted;
  try {
    converted = Transcoder<UTF8, IANANamedTextEncoding>()(pending.Ref(), CharacterSet::SubstituteInvalidCharacters);
  } catch (...) {
    pending.clear();
    healthy = false;
    throw;
  }
  pending.clear();
  AddText(converted.Ref());
}

void yoqGuardReceiver::Start() {
  Receive(OpenGuard(started, m_interrupter));
}

void yoqGuardReceiver::Receive(ConstData data) {
  if (!healthy) return;
  if (!pending.empty()) {
    pending += UStringRef<IANANamedTextEncoding>(data.begin(), data.end(), pending.Encoding());
    return;
  }
  for (unsigned char byte : data) {
    if (byte & 0x80) {
      pending = AutoUString<IANANamedTextEncoding>(GetVKFNamedTextEncoding(), data.begin(), data.end());
      return;
    }
  }
  AddText(UStringRef<UTF8>(data.begin(), data.end()));
}

void yoqGuardReceiver::ReceiveUTF8(UStringRef<UTF8> const& text) {
  if (!healthy) return;
  FlushPending();
  AddText(text);
}

void yoqGuardReceiver::ReceiveEnd() {
  if (!healthy) return;
  FlushPending();
  AddText(UTF8Ref(")"));
}

void yoqGuardReceiver::Reset() {
  try {
    evaluator.Reset();
  } catch (...) {
    // A reset that fails leaves an expression that the next text replaces anyway.
  }
  result = GuardResult();
  healthy = true;
  started = false;
  closed = false;
  pending.clear();
}

void yoqGuardReceiver::CloseExpression() {
  if (!healthy || !started || closed) return;
  EndQueryText(evaluator, healthy);
  closed = true;
}

bool yoqGuardReceiver::SeemsUnchanged(InspectionFingerprint const& fingerprint) {
  if (!started || !healthy) return false;
  return SeemsUnchangedOrFalse(evaluator, fingerprint);
}

TimeInterval yoqGuardReceiver::SleepTime() const {
  return m_interrupter ? m_interrupter->SleepTime() : TimeInterval();
}
