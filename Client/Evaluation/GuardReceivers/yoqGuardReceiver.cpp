#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"

#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

yoqGuardReceiver::yoqGuardReceiver(InspectorContext* context, bool clearCaches)
    : QueryGuardReceiver(context) {
  if (clearCaches) evaluator.ClearCaches(false);
}

yoqGuardReceiver::~yoqGuardReceiver() = default;

void yoqGuardReceiver::FlushPending() {
  if (pending.empty()) return;
  AutoUString<UTF8> converted;
  try {
    converted =
        Transcoder<UTF8, IANANamedTextEncoding>()(pending.Ref(), CharacterSet::SubstituteInvalidCharacters);
  } catch (...) {
    pending.clear();
    healthy = false;
    throw;
  }
  pending.clear();
  AddText(converted.Ref());
}

void yoqGuardReceiver::Start() { QueryGuardReceiver::Start(); }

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
  QueryGuardReceiver::Reset();
  pending.clear();
}

void yoqGuardReceiver::CloseExpression() { QueryGuardReceiver::CloseExpression(); }

TimeInterval yoqGuardReceiver::SleepTime() const {
  return m_interrupter ? m_interrupter->SleepTime() : TimeInterval();
}
