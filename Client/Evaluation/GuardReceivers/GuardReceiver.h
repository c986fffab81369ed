#pragma once
// Guard receivers: the data receivers into which the value of a guard header (a relevance
// expression in a message, file list or masthead header) is streamed. Each guard of one stream
// becomes a parenthesised conjunct, so the guards g1, g2 are evaluated as (g1)and(g2).
//
// GuardReceiverBase ignores its input and answers "relevant": it stands in where a stream's
// guards must not be evaluated (reading a masthead only for its keys). GuardReceiver evaluates
// the conjunction as a boolean and can take over an earlier answer whose inputs did not change.
//
// Calling order for one evaluation: Reset; for each guard Start, Receive or ReceiveUTF8 any
// number of times, ReceiveEnd; then one of the tests, and the answer from IsRelevant or Result.
// A receiver belongs to one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/Encodings.h"
#include "Core/StringFamily/UStringRef.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class InspectorContext;
class InspectorInterrupterPort;

// The answer of one guard, kept by callers beside the content it belongs to.
struct GuardResult {
  bool relevant = false;
  // Taken over from an earlier answer without evaluating.
  bool reused = false;
  // NotFingerprintable (the engine's {0, 1, 1, 1}) never counts as unchanged.
  InspectionFingerprint fingerprint = InspectionFingerprint::NotFingerprintable();
};

class GuardReceiverBase : public DataReceiver {
 public:
  using DataReceiver::Receive;
  ~GuardReceiverBase() override;

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;
  virtual void Reset();
  virtual void ReceiveUTF8(UStringRef<UTF8> const& text);
  virtual void Test();
  virtual bool IsRelevant() const;
};

class GuardReceiver : public GuardReceiverBase {
 public:
  using GuardReceiverBase::Receive;
  // The context is not owned; null evaluates without one. When the context paces its
  // evaluations, each new expression restarts its too-soon timer.
  // The wall clock is the one check words rest on. A second clock may stand in for it where a
  // reading cannot tell: one that never runs ahead of it and lags it by less than a second
  // (with the system's clock, the clock as of its last tick; with another, none unless given).
  explicit GuardReceiver(InspectorContext* context, Instant (*now)() = &Instant::Now);
  GuardReceiver(InspectorContext* context, Instant (*now)(), Instant (*lagging)());
  // How far the lagging clock may fall behind.
  static constexpr TimeInterval kLaggingClockBound = TimeInterval::FromSeconds(1);
  ~GuardReceiver() override;
  GuardReceiver(GuardReceiver const&) = delete;
  GuardReceiver& operator=(GuardReceiver const&) = delete;

  // Once the expression is closed, further guards are ignored. The opening text goes through
  // Receive like any other.
  void Start() override;
  // Bytes with the high bit set are taken as text of the content-file encoding; each piece is
  // converted on its own, with characters the conversion cannot map substituted.
  void Receive(ConstData data) override;
  void ReceiveEnd() override;
  // Failing to reset the engine leaves the receiver deaf until the next successful reset; the
  // failure passes to the caller.
  void Reset() override;
  void ReceiveUTF8(UStringRef<UTF8> const& text) override;
  // Evaluates: relevant when every value is true (and without any guard). An evaluation error
  // leaves the result as it was; an interruption passes to the caller.
  void Test() override;
  bool IsRelevant() const override;
  // As Test, recording the fingerprint of the evaluation in the result.
  virtual void TestFingerprinted();
  // Takes the previous result over when its inputs seem unchanged, else TestFingerprinted.
  virtual void Test(GuardResult previous);

  // Closes the expression first. False without a guard or after a failure; an interruption
  // passes to the caller, other errors answer false.
  bool SeemsUnchanged(InspectionFingerprint const& fingerprint);
  // Ends the text and coerces it to "boolean"; a failure leaves the receiver unhealthy.
  void CloseExpression();

  GuardResult const& Result() const { return result; }
  // Builds any text kept back first.
  bool Healthy();

  // A deferring receiver keeps the guards' text and builds the expression only when it has to:
  // to evaluate, or to compare with a fingerprint that rests on byte data. Test(previous) takes
  // a previous answer whose fingerprint rests only on constants and declared dependencies over
  // from its check word alone, as a side-lined file's fingerprints are taken: the check word
  // covers everything such a fingerprint depends on. A reader that reuses most answers then
  // parses few guards. Off by default.
  void SetDeferred(bool deferred);
  // A deferring receiver reads the state of the declared dependencies once for every set of
  // them until told to read it again; its owner says so before each stretch of work. The check
  // words of its evaluations rest on the same readings. The clock
  // is read for every check word, since a stretch may outlast the slice of the week a word
  // rests on; the week is divided out again only when a reading leaves that slice. The lagging
  // clock answers alone while it shows more than its lag of the slice still ahead.
  void ForgetDependencyStates() { m_states.Forget(); }
  // Evaluates in another context from now on: the receiver is as a reset leaves it.
  void UseContext(InspectorContext* context);

  RawInspectorEvaluator evaluator;

 private:
  void Evaluate(InspectionFingerprint* fingerprint);
  void AddText(UStringRef<UTF8> const& text);
  void Feed(ConstData data);
  // Builds the text kept back, piece by piece as it came.
  void Flush();
  bool ReusableFromCheckWord(InspectionFingerprint const& fingerprint);

  // The context's pacing, or null.
  InspectorInterrupterPort* m_interrupter;
  GuardResult result;
  bool healthy = true;
  bool started = false;
  bool closed = false;
  bool m_deferred = false;
  // The text kept back and where each piece of it ends.
  std::string m_pending;
  std::vector<std::uint32_t> m_pieceEnds;
  // Text went into the evaluator since its last reset.
  bool m_built = true;
  // Read once a stretch, and in use while a deferring receiver evaluates, so that the check
  // words its evaluations make rest on the readings its reuse is decided on.
  DependencyStates m_states;
  Instant (*m_now)();
  // May be null.
  Instant (*m_lagging)();
  CheckWordClock m_clock;
};
