/*
 * Runs one property as a resumable stream: Bind resolves the phrase to an accessor and picks a
 * route, and the later calls give the values one at a time. Middle-only properties take the short
 * routes MiddleOnly and MiddleOnlyInPlace; other properties, and fingerprint calls on
 * fingerprintable nodes, go through Run, which repeats RunStep until a value is found or the step
 * is None. Between calls, m_steps holds where to resume and m_mark the arena position to release
 * to, while m_drive says how the current call drives the operand. Bind must come first, then a
 * first-value call before a next one.
 */
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"

#include <limits>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

// Selects one of the accessor's functions, whereas Step says where the stream resumes. Unscoped,
// so that its values convert to the integer CallPhase takes.
enum Phase : std::uint32_t { FirstInitial, NextInitial, FirstMiddle, NextMiddle, FirstFinal, NextFinal };

// May return null for a phase the property does not have; CallInto treats that as a phase without
// value.
PropertyPhaseFunction PhaseFunction(PropertyAccessor const& accessor, std::uint32_t phase) {
  switch (phase) {
    case FirstInitial:
      return accessor.firstInitial;
    case NextInitial:
      return accessor.nextInitial;
    case FirstMiddle:
      return accessor.firstMiddle;
    case NextMiddle:
      return accessor.nextMiddle;
    case FirstFinal:
      return accessor.firstFinal;
    default:
      return accessor.nextFinal;
  }
}

}  // namespace

// The pointers are kept as given, one of them perhaps null, because Bind reads a null as "the
// world" before it fills the gap.
PropertyExpression::PropertyExpression(ConstData phrase, Expression* index, Expression* object)
    : m_phrase(phrase), m_index(index), m_object(object) {}

PropertyExpression::~PropertyExpression() = default;

// Order matters here: the operand is bound before its type is read, the types select the accessor,
// and the routes are derived from the accessor.
void PropertyExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_arena = &arena;
  // With both, the index is the wrapper, which binds the object itself.
  Expression* const bound = m_index ? m_index : m_object;
  bound->Bind(referent, arena);
  GuardType const* const world = GetEngineContext().GetTypeRegistry().WorldType();
  // A missing side counts as the world type, so a property without index is looked up with the
  // world as its index type. This must precede the lines below that make both pointers equal.
  GuardType const* const indexType = m_index ? m_index->Type() : world;
  GuardType const* const objectType = m_object ? m_object->Type() : world;
  if (!indexType || !objectType) throw OperationNotDefined(m_phrase);
  PropertyMatch const match = objectType->Property(m_phrase, *indexType);
  m_accessor = &match.definition->accessor;
  BindResult(*m_accessor->resultType, match.plural, arena);
  m_accessor->BindAndConstructIterator(m_iterator, arena);
  // Both the property and its operand must be able to describe themselves; otherwise the
  // fingerprint calls fall back on the base class.
  m_fingerprintable = m_accessor->fingerprint && bound->Fingerprintable();
  // Example: with firstMiddle alone the route is Straight; with firstMiddle and firstFinal it is
  // General; with iterated and nextMiddle set it is Iterated, whether or not there are initial or
  // final phases.
  m_middleOnly = !m_accessor->firstInitial && !m_accessor->firstFinal && !m_accessor->iterated;
  // An iterated phase without a next function has no second value: the general steps say so.
  m_steps.nextMiddle = m_accessor->iterated && m_accessor->nextMiddle ? MiddleNext::Iterated
                 : m_middleOnly                                 ? MiddleNext::Straight
                                                                : MiddleNext::General;
  // Read after BindResult, which prepares the result for this type.
  m_steps.plainValues = !result.destroy;
  m_valueHash = m_accessor->resultType->FingerprintFunction();
  m_hashesIntegers = m_valueHash == InspectorTypeInfo<integer, FingerprintingChoice::Fingerprintable>::FingerprintFunction();
  m_iteratedNext = m_accessor->nextMiddle;
  m_countRest = m_steps.nextMiddle == MiddleNext::Iterated ? m_accessor->countMiddle : nullptr;
  m_data = m_accessor->data;
  // From here on neither pointer is null, and equal pointers mean a single operand. The phase
  // calls can then pass both values without asking which was given.
  if (!m_index) m_index = m_object;
  if (!m_object) m_object = m_index;
  // One middle value at most per driver value, and the driver has no second.
  settled = m_middleOnly && m_index == m_object && m_index->Settled();
  // A slot shows one value, so a plural driver has to be driven. With a separate object, the
  // wrapper has to be driven too, since it is what moves the object.
  m_driverSlot = m_middleOnly && m_index == m_object && !m_index->Plural() ? m_index->ValueSlot() : nullptr;
}

// --- Streams ----------------------------------------------------------------------------------

Expression::Error PropertyExpression::GetFirst() {
  // An earlier fingerprint call may have left its own drive here; a plain call must not write to
  // that fingerprinter or path.
  m_drive = OperandDrive();
  if (m_driverSlot) return MiddleOnlyInPlace();
  if (m_middleOnly) {
    m_steps.step = Step::TryFirstMiddle;
    // The guard stops the driver when it goes out of scope, on an error or a throw as well, unless
    // Detach was called for a value found.
    TentativeValue driver(*m_index);
    return MiddleOnly(driver, driver.GetFirst());
  }
  return StartStream();
}

Expression::Error PropertyExpression::GetNext() { return GetNextDirect(); }

// Handles a middle-only property directly and leaves the rest to the step machine. After the end
// the step is None, so another call runs nothing and leaves the node without value.
Expression::Error PropertyExpression::GetNextGeneral() {
  m_drive = OperandDrive();
  if (m_steps.step == Step::TryNextMiddle && m_steps.nextMiddle == MiddleNext::Straight) {
    DropValue();
    m_arena->ReleaseTo(m_mark);
    // The slot alone does not tell how the stream began: a fingerprint run drives the operand even
    // when it has a slot. If the operand holds a value it was driven, and the guard below must
    // move it on.
    if (m_driverSlot && !m_index->HasValue()) {
      // The driver read in place has no second value.
      m_steps.step = Step::None;
      return NoError;
    }
    TentativeValue driver(*m_index);
    return MiddleOnly(driver, driver.GetNext());
  }
  return ContinueStream();
}

// Entered when the next function has no more values for the current driver value, with the node's
// own value already gone. If the driver is at its end too and there is a final phase, the step is
// now TryFirstFinal and Run carries on from there.
Expression::Error PropertyExpression::AfterIteratedMiddle() {
  m_drive = OperandDrive();
  TentativeValue driver(*m_index);
  bool found = false;
  Error const code = AdvanceMiddle(driver, found);
  if (code != NoError || found || m_steps.step == Step::None) return code;
  return Run(driver);
}

// The guard is built and ends at once; its end is what stops the driver.
void PropertyExpression::ReleaseDriver() noexcept { TentativeValue const release(*m_index); }

// Example: three driver values with four middle values each take three rounds. A round adds 1 for
// the value held and 3 from the count function, then AfterIteratedMiddle moves to the next driver
// value's first value, giving 12.
Expression::Error PropertyExpression::CountEach(std::int64_t& tally) {
  constexpr std::int64_t kFull = std::numeric_limits<std::int64_t>::max();
  while (HasValue()) {
    // Each value the stream hands over is checked for as TakeEach's callers do.
    Check_For_Inspector_Interruption();
    if (tally == kFull) return NoError;
    ++tally;
    if (!IteratingMiddle() || !m_countRest) {
      Error const code = GetNextDirect();
      if (code != NoError) return code;
      continue;
    }
    // The rest of this driver value's values, as the next function would give them: its
    // failures pass the same way, the driver released first.
    DropValue();
    // The count function stands in for the next function, so the arena is put back as it would be
    // before a next value.
    m_arena->ReleaseTo(m_mark);
    std::uint64_t counted;
    try {
      // The limit is the room left in the tally. With the tally at kFull - 2 the limit is 2, and a
      // count of 2 or more sets the tally to kFull, so the addition below cannot overflow.
      counted = m_countRest(std::uint64_t(kFull - tally), m_index->Value(), m_object->Value(),
                            m_iterator.value, m_data);
    } catch (...) {
      // No guard holds the driver during the count, so it has to be released by hand before the
      // exception goes on.
      ReleaseDriver();
      throw;
    }
    // A count at the limit stops there, whatever follows.
    tally = counted >= std::uint64_t(kFull - tally) ? kFull : tally + std::int64_t(counted);
    Error const code = AfterIteratedMiddle();
    if (code != NoError) return code;
  }
  return NoError;
}

// For the per-value paths that run without a guard. CheckInterruption clears this node before it
// throws, which leaves the driver to be released here.
void PropertyExpression::CheckInterruptionReleasingDriver() {
  try {
    CheckInterruption();
  } catch (...) {
    ReleaseDriver();
    throw;
  }
}

// The usual `x of it`: one middle value per driver value, nothing before or after. The same
// steps as the general run, without its step machine.
Expression::Error PropertyExpression::MiddleOnly(TentativeValue& driver, Error code) {
  // Driver values for which the property gives nothing are passed over: if the second of three
  // gives none, the call after the first value returns the third's.
  while (code == NoError) {
    if (!m_index->HasValue()) {
      m_steps.step = Step::None;
      return NoError;
    }
    // Taken before the phase runs, so that a later release gives back what the inspector took for
    // this value.
    m_mark = m_arena->FreePointer();
    CallInto(result, m_accessor->firstMiddle, m_index->Value(), m_object->Value(), m_iterator,
             m_accessor->data);
    if (HasValue()) {
      // The driver must stay on its value for the next call to move on from; an attached guard
      // would stop it on return.
      driver.Detach();
      m_steps.step = Step::TryNextMiddle;
      return NoError;
    }
    code = driver.GetNext();
  }
  return code;
}

// What MiddleOnly does over a singular driver that cannot fail and has no second value.
Expression::Error PropertyExpression::MiddleOnlyInPlace() {
  void const* const driver = *m_driverSlot;
  // Set before the phase runs, so a throw or a missing value leaves the stream ended.
  m_steps.step = Step::None;
  // What the driver's guard would report for a value that is not there.
  if (!driver) return NoValue;
  m_mark = m_arena->FreePointer();
  // The driver is passed twice because a slot is used only when index and object are the same
  // node.
  CallInto(result, m_accessor->firstMiddle, driver, driver, m_iterator, m_accessor->data);
  if (HasValue()) m_steps.step = Step::TryNextMiddle;
  return NoError;
}

Expression::Error PropertyExpression::Stop() {
  m_drive = OperandDrive();
  return StopStream();
}

// As the next call would: what the inspector took from the arena for the value goes back too.
void PropertyExpression::DropSettled() noexcept {
  // The step is cleared even without a value, so a later next call finds nothing to resume.
  m_steps.step = Step::None;
  if (!HasValue()) return;
  DropValue();
  m_arena->ReleaseTo(m_mark);
  // A driver without value, read in place or already released, has nothing to drop.
  if (m_index->HasValue()) m_index->DropSettled();
}

Expression::Error PropertyExpression::StartStream() {
  m_steps.step = m_accessor->firstInitial ? Step::TryFirstInitial : Step::TryFirstMiddle;
  TentativeValue driver(*m_index);
  return Run(driver);
}

Expression::Error PropertyExpression::ContinueStream() {
  TentativeValue driver(*m_index);
  // The value goes before its memory: destroying it may still need what was taken from the arena.
  DropValue();
  // What the inspector took from the arena for the previous value goes back before the next.
  m_arena->ReleaseTo(m_mark);
  return Run(driver);
}

Expression::Error PropertyExpression::StopStream() {
  m_steps.step = Step::None;
  TentativeValue driver(*m_index);
  DropValue();
  if (!m_index->HasValue()) return NoError;
  return m_drive.Stop(driver);
}

// Example: an initial phase without value moves the step to TryFirstMiddle, and the loop goes
// round again; a value found there ends the call.
Expression::Error PropertyExpression::Run(TentativeValue& driver) {
  for (;;) {
    bool found = false;
    Error const code = RunStep(driver, found);
    if (code != NoError) return code;
    if (found || m_steps.step == Step::None) return NoError;
  }
}

// Does one step: it finds a value, moves the step on, or ends the stream by setting None. The
// previous value must already be dropped.
Expression::Error PropertyExpression::RunStep(TentativeValue& driver, bool& found) {
  switch (m_steps.step) {
    case Step::None:
      return NoError;
    case Step::TryFirstInitial:
      m_mark = m_arena->FreePointer();
      // The initial phase comes before the driver has been asked for a value, so there is no index
      // or object to pass.
      CallPhase(FirstInitial, nullptr, nullptr);
      if (HasValue()) {
        driver.Detach();
        m_steps.step = Step::TryNextInitial;
        found = true;
      } else {
        m_steps.step = Step::TryFirstMiddle;
      }
      return NoError;
    case Step::TryNextInitial:
      // If the initial phase has no next function, the call does nothing and the stream moves on
      // to the middle phase.
      CallPhase(NextInitial, nullptr, nullptr);
      if (HasValue()) {
        // Must come before Detach, so that a throw finds the guard still attached and the driver
        // is stopped.
        CheckInterruption();
        driver.Detach();
        found = true;
      } else {
        m_steps.step = Step::TryFirstMiddle;
      }
      return NoError;
    case Step::TryFirstMiddle:
      return TryFirstMiddle(driver, found);
    case Step::TryNextMiddle:
      return TryNextMiddle(driver, found);
    case Step::TryFirstFinal:
      // The middle phase is over and its value dropped, so the final phase starts from a mark of
      // its own.
      m_mark = m_arena->FreePointer();
      CallPhase(FirstFinal, nullptr, nullptr);
      if (HasValue()) {
        driver.Detach();
        m_steps.step = Step::TryNextFinal;
        found = true;
      } else {
        m_steps.step = Step::None;
      }
      return NoError;
    case Step::TryNextFinal:
      CallPhase(NextFinal, nullptr, nullptr);
      if (HasValue()) {
        CheckInterruption();
        driver.Detach();
        found = true;
      } else {
        m_steps.step = Step::None;
      }
      return NoError;
  }
  return NoError;
}

// Starts the driver and looks for the first driver value that gives a middle value. An empty
// driver leads straight to the final phase, or to the end when there is none.
Expression::Error PropertyExpression::TryFirstMiddle(TentativeValue& driver, bool& found) {
  Error code = m_drive.First(driver);
  while (code == NoError) {
    if (!m_index->HasValue()) {
      m_steps.step = StepAfterMiddle();
      return NoError;
    }
    if (TryRelativeFirst(driver)) {
      m_steps.step = Step::TryNextMiddle;
      found = true;
      return NoError;
    }
    // An item that gave no value, such as one an aggregate took in, is a chance to stop too:
    // a fold over a list that asks nothing itself would otherwise run to its end unasked.
    CheckInterruption();
    code = m_drive.Next(driver);
  }
  return code;
}

// An iterated phase is first asked for more from the same driver value; after that, or without
// iteration, the driver moves on.
Expression::Error PropertyExpression::TryNextMiddle(TentativeValue& driver, bool& found) {
  if (m_accessor->iterated && TryRelativeNext(driver)) {
    found = true;
    return NoError;
  }
  return AdvanceMiddle(driver, found);
}

// Begins with Next because the driver is already on a value. The step stays TryNextMiddle when a
// value is found, so the following call resumes here.
Expression::Error PropertyExpression::AdvanceMiddle(TentativeValue& driver, bool& found) {
  for (;;) {
    Error const code = m_drive.Next(driver);
    if (code != NoError) return code;
    if (!m_index->HasValue()) {
      m_steps.step = StepAfterMiddle();
      return NoError;
    }
    if (TryRelativeFirst(driver)) {
      found = true;
      return NoError;
    }
    CheckInterruption();
  }
}

bool PropertyExpression::TryRelativeFirst(TentativeValue& driver) {
  m_mark = m_arena->FreePointer();
  CallPhase(FirstMiddle, m_index->Value(), m_object->Value());
  if (HasValue()) driver.Detach();
  return HasValue();
}

// Takes no new mark: ContinueStream has just released the arena to the one made for this driver
// value's first middle value.
bool PropertyExpression::TryRelativeNext(TentativeValue& driver) {
  CallPhase(NextMiddle, m_index->Value(), m_object->Value());
  if (HasValue()) {
    CheckInterruption();
    driver.Detach();
  }
  return HasValue();
}

// CallInto sets the result only when the phase gives a value. A previous value left in place would
// therefore look like a new one, so callers drop it first.
void PropertyExpression::CallPhase(std::uint32_t phase, void const* index, void const* object) {
  CallInto(result, PhaseFunction(*m_accessor, phase), index, object, m_iterator, m_accessor->data);
}

// Returns at once when no interruption is possible or a quiet check is still available, so that
// the interrupter is not asked for each value.
void PropertyExpression::CheckInterruption() {
  if (!zln_detail::interruptionPossible || zln_detail::TakeQuietCheck()) return;
  try {
    zln_detail::AskInterrupter();
  } catch (...) {
    // The node stops itself; the driver, still attached to its guard, is released as the
    // exception passes the guard.
    m_steps.step = Step::None;
    DropValue();
    throw;
  }
}

PropertyExpression::Step PropertyExpression::StepAfterMiddle() const {
  return m_accessor->firstFinal ? Step::TryFirstFinal : Step::None;
}

// --- Fingerprints -----------------------------------------------------------------------------

Expression::Error PropertyExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                              EvaluationPathWriter& writer) {
  // The base class then takes over, with the plain value and its hash instead of a description of
  // the property.
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  // Added once per stream, before the operand adds its part; Fingerprint below keeps the same
  // order.
  m_accessor->fingerprint(fingerprinter);
  m_drive = OperandDrive(fingerprinter, writer);
  // Goes through the step machine even for a middle-only property, because the short routes would
  // not use m_drive and the operand would write nothing on the path.
  return StartStream();
}

Expression::Error PropertyExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                             EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  m_drive = OperandDrive(fingerprinter, writer);
  return ContinueStream();
}

Expression::Error PropertyExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                          EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  m_drive = OperandDrive(fingerprinter, writer);
  return StopStream();
}

// Works from the evaluation path that the reader supplies, without calling a phase function.
Expression::Error PropertyExpression::Fingerprint(Fingerprinter& fingerprinter,
                                                  EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  m_accessor->fingerprint(fingerprinter);
  return m_index->Fingerprint(fingerprinter, reader);
}

bool PropertyExpression::Fingerprintable() const {
  return m_fingerprintable || Expression::Fingerprintable();
}

bool PropertyExpression::DependencyOnItKnown() const {
  return m_accessor->fingerprint && m_index->DependencyOnItKnown();
}

// Call only when DependencyOnItKnown is true: the accessor's fingerprint function is used here
// without a null test.
void PropertyExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_accessor->fingerprint(fingerprinter);
  m_index->AddDependencyOnIt(fingerprinter);
}

// --- Structure --------------------------------------------------------------------------------

bool PropertyExpression::StateIsValid() const {
  if (!m_index->StateIsValid()) return false;
  if (m_object != m_index && !m_object->StateIsValid()) return false;
  // Index and object move together, so one holding a value without the other means the state is
  // broken. With a single operand this holds trivially.
  return m_index->HasValue() == m_object->HasValue();
}

void PropertyExpression::Accept(InspectorExpressionVisitor& visitor) const {
  for (Expression const* node : GetLeaf()) visitor.Visit(*node);
}

// Usable before and after Bind: a null operand is left out, and one that Bind stored in both
// pointers is listed once.
std::vector<Expression const*> PropertyExpression::GetLeaf() const {
  std::vector<Expression const*> leaf;
  if (m_index) leaf.push_back(m_index);
  if (m_object && m_object != m_index) leaf.push_back(m_object);
  return leaf;
}

char const* PropertyExpression::GetExpressionName() const { return "PropertyExpression"; }
