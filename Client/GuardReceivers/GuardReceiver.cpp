#include "Client/GuardReceivers/GuardReceiver.h"

#include "Client/GuardReceivers/GuardEvaluation.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

bool HasHighBitByte(ConstData data) {
  for (unsigned char byte : data) {
    if (byte & 0x80) return true;
  }
  return false;
}

UStringRef<UTF8> AsUTF8(ConstData data) { return UStringRef<UTF8>(data.begin(), data.end()); }

}  // namespace

// --- GuardReceiverBase ------------------------------------------------------------------------

GuardReceiverBase::~GuardReceiverBase() = default;
void GuardReceiverBase::Start() {}
void GuardReceiverBase::Receive(ConstData) {}
void GuardReceiverBase::ReceiveEnd() {}
void GuardReceiverBase::Reset() {}
void GuardReceiverBase::ReceiveUTF8(UStringRef<UTF8> const&) {}
void GuardReceiverBase::Test() {}
bool GuardReceiverBase::IsRelevant() const { return true; }

// --- GuardReceiver ----------------------------------------------------------------------------

GuardReceiver::GuardReceiver(InspectorContext* context)
    : evaluator(context), m_interrupter(InspectorInterrupterPort::Of(context)) {}

GuardReceiver::~GuardReceiver() = default;

void GuardReceiver::AddText(UStringRef<UTF8> const& text) {
  if (!healthy) return;
  // A guard that cannot be built is simply not relevant; the stream that carries it goes on.
  try {
    evaluator.AddText(text);
  } catch (...) {
    healthy = false;
  }
}

void GuardReceiver::Start() {
  if (closed) return;
  Receive(OpenGuard(started, m_interrupter));
}

void GuardReceiver::Receive(ConstData data) {
  if (!healthy) return;
  if (!HasHighBitByte(data)) {
    AddText(AsUTF8(data));
    return;
  }
  try {
    UStringRef<IANANamedTextEncoding> const text(data.begin(), data.end(), GetVKFNamedTextEncoding());
    AutoUString<UTF8> const converted =
        Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters);
    AddText(converted.Ref());
  } catch (...) {
    healthy = false;
  }
}

void GuardReceiver::ReceiveEnd() { AddText(UTF8Ref(")")); }

void GuardReceiver::ReceiveUTF8(UStringRef<UTF8> const& text) { AddText(text); }

void GuardReceiver::Reset() {
  try {
    evaluator.Reset();
  } catch (...) {
    healthy = false;
    started = true;
    closed = true;
    throw;
  }
  result = GuardResult();
  healthy = true;
  started = false;
  closed = false;
}

void GuardReceiver::CloseExpression() {
  if (!healthy || !started || closed) return;
  try {
    evaluator.EndText();
    evaluator.Coerce("boolean", "boolean");
  } catch (...) {
    healthy = false;
    return;
  }
  closed = true;
}

void GuardReceiver::Evaluate(InspectionFingerprint* fingerprint) {
  CloseExpression();
  if (!healthy) return;
  if (!started) {
    result = GuardResult();
    result.relevant = true;
    return;
  }
  try {
    bool relevant = true;
    // Every value is taken, also after a false one, so that a fingerprint covers the whole
    // evaluation and a plural guard's errors surface the same way each time.
    void const* value = fingerprint != nullptr ? evaluator.FirstValue(*fingerprint) : evaluator.FirstValue();
    while (value != nullptr) {
      if (*static_cast<unsigned char const*>(value) == 0) relevant = false;
      value = fingerprint != nullptr ? evaluator.NextValue(*fingerprint) : evaluator.NextValue();
    }
    result.relevant = relevant;
    result.reused = false;
    result.fingerprint = fingerprint != nullptr ? *fingerprint : InspectionFingerprint::NotFingerprintable();
  } catch (InspectorInterruption const&) {
    throw;
  } catch (...) {
  }
}

void GuardReceiver::Test() { Evaluate(nullptr); }

void GuardReceiver::TestFingerprinted() {
  InspectionFingerprint fingerprint = InspectionFingerprint::Empty();
  Evaluate(&fingerprint);
}

bool GuardReceiver::SeemsUnchanged(InspectionFingerprint const& fingerprint) {
  CloseExpression();
  if (!started || !healthy) return false;
  return SeemsUnchangedOrFalse(evaluator, fingerprint);
}

void GuardReceiver::Test(GuardResult previous) {
  if (SeemsUnchanged(previous.fingerprint)) {
    result = previous;
    result.reused = true;
    return;
  }
  TestFingerprinted();
}

bool GuardReceiver::IsRelevant() const { return result.relevant; }
