#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"

#include <time.h>

#include <cstdint>

#include "Client/Evaluation/GuardReceivers/GuardEvaluation.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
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

// Text kept back beyond this is built at once, so that a long guard is not held twice.
constexpr std::size_t kMostPending = 64 * 1024;

// The system clock as it stood at its last tick: never after Instant::Now, behind it by at most
// a tick (a few milliseconds) on a running system, and a fraction of its cost to read.
// Converted as Instant::Now converts, so that a reading never lies after a later one of that.
Instant CoarseNow() {
#ifdef CLOCK_REALTIME_COARSE
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0)
    return CFAbsoluteTimeToInstant(
        static_cast<double>(static_cast<std::int64_t>(now.tv_sec) -
                            static_cast<std::int64_t>(kCFAbsoluteTimeIntervalSince1970)) +
        static_cast<double>(now.tv_nsec) / 1e9);
#endif
  return Instant::Now();
}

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

GuardReceiver::GuardReceiver(InspectorContext* context, Instant (*now)())
    : GuardReceiver(context, now, now == &Instant::Now ? &CoarseNow : nullptr) {}

GuardReceiver::GuardReceiver(InspectorContext* context, Instant (*now)(), Instant (*lagging)())
    : evaluator(context),
      m_interrupter(InspectorInterrupterPort::Of(context)),
      m_states(context),
      m_now(now),
      m_lagging(lagging) {}

GuardReceiver::~GuardReceiver() = default;

void GuardReceiver::UseContext(InspectorContext* context) {
  evaluator.UseContext(context);
  m_interrupter = InspectorInterrupterPort::Of(context);
  m_states.UseContext(context);
  m_pending.clear();
  m_pieceEnds.clear();
  m_built = false;
  result = GuardResult();
  healthy = true;
  started = false;
  closed = false;
}

void GuardReceiver::AddText(UStringRef<UTF8> const& text) {
  if (!healthy) return;
  // A guard that cannot be built is simply not relevant; the stream that carries it goes on.
  m_built = true;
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
  if (m_deferred && m_pending.size() + data.size() <= kMostPending) {
    m_pending.append(reinterpret_cast<char const*>(data.begin()), data.size());
    m_pieceEnds.push_back(static_cast<std::uint32_t>(m_pending.size()));
    return;
  }
  Flush();
  Feed(data);
}

void GuardReceiver::Flush() {
  if (m_pieceEnds.empty()) return;
  std::size_t begin = 0;
  for (std::uint32_t const end : m_pieceEnds) {
    Feed(ConstData(reinterpret_cast<unsigned char const*>(m_pending.data()) + begin,
                   reinterpret_cast<unsigned char const*>(m_pending.data()) + end));
    begin = end;
  }
  m_pending.clear();
  m_pieceEnds.clear();
}

void GuardReceiver::Feed(ConstData data) {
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

void GuardReceiver::ReceiveEnd() { Receive(")"_cd); }

void GuardReceiver::ReceiveUTF8(UStringRef<UTF8> const& text) {
  Flush();
  AddText(text);
}

void GuardReceiver::SetDeferred(bool deferred) {
  if (!deferred) Flush();
  m_deferred = deferred;
}

bool GuardReceiver::Healthy() {
  Flush();
  return healthy;
}

void GuardReceiver::Reset() {
  m_pending.clear();
  m_pieceEnds.clear();
  try {
    // A deferring receiver whose text was never built has an empty expression already.
    if (!m_deferred || m_built || closed) evaluator.Reset();
    m_built = false;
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
  Flush();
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
  DependencyStates::InUse const statesInUse(m_deferred ? &m_states : nullptr);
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
  DependencyStates::InUse const statesInUse(m_deferred ? &m_states : nullptr);
  return SeemsUnchangedOrFalse(evaluator, fingerprint);
}

bool GuardReceiver::ReusableFromCheckWord(InspectionFingerprint const& fingerprint) {
  if (!m_deferred || !started || !healthy || fingerprint.path == 0 ||
      (fingerprint.dependencyMask & Fingerprinter::kByteDataBit) != 0)
    return false;
  // Nearly every check falls well inside a slice of the week. Where the lagging clock shows more
  // than a second of the slice still ahead, the wall clock, which lies at most that second
  // ahead of it, is inside the slice too, and the word is the same: the costlier clock is read
  // only near the slice's end or when the slice has changed.
  bool covered = false;
  if (m_lagging != nullptr) {
    Instant const early = m_lagging();
    covered = m_clock.Covers(early) && m_clock.Covers(early + kLaggingClockBound);
  }
  if (!covered) {
    Instant const now = m_now();
    if (!m_clock.Covers(now)) m_clock = CheckWordClock(now);
  }
  return fingerprint.check == m_clock.Word(fingerprint.sum + m_states.Sum(fingerprint.dependencyMask));
}

void GuardReceiver::Test(GuardResult previous) {
  if (ReusableFromCheckWord(previous.fingerprint) || SeemsUnchanged(previous.fingerprint)) {
    result = previous;
    result.reused = true;
    return;
  }
  TestFingerprinted();
}

bool GuardReceiver::IsRelevant() const { return result.relevant; }
