#pragma once
// The property node: every call into an inspector's phrases goes through one. It drives its
// index (or its object, when there is no index) and calls the accessor's phase functions one
// value at a time: the initial phase once, the middle phase for each driver value, the final
// phase once, each phase perhaps iterated. The step to run next is kept between calls, so the
// stream can be resumed and abandoned at any point without the inspector buffering anything.

#include <bit>
#include <cstdint>
#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerFingerprint.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"
#include "Inspectors/Portable/Engine/ObjectHolder.h"

struct PropertyAccessor;

class PropertyExpression final : public Expression {
 public:
  // At least one of index and object is given. With both, the index is the computed-property
  // wrapper that binds and drives the object, which this node only reads. The phrase bytes must
  // outlive the node (the tree builder keeps them in the arena).
  PropertyExpression(ConstData phrase, Expression* index, Expression* object);
  ~PropertyExpression() override;

  ZLN_EXPRESSION_PROTOCOL
  void DropSettled() noexcept override;

  ConstData Phrase() const { return m_phrase; }
  // Once bound: the definition the phrase resolved to, with its registered object, index and
  // result types (the world, of empty name, for a property of the world). Null before.
  PropertyAccessor const* Accessor() const { return m_accessor; }

  // For a parent that takes the values of a plain run one after the other (an aggregate, a
  // filter): while the node holds a value, passes it to `take`, and when that answers true,
  // moves to the next value as GetNext would and calls `advanced`. Values of an iterated middle
  // phase come without a call through GetNext and without re-reading what stays the same
  // between them. Returns NoError once the stream ends or `take` answers false (the node still
  // on the value it gave), else the error of a next value.
  template <typename Take, typename Advanced>
  Error TakeEach(Take&& take, Advanced&& advanced);

  // Once bound: whether the property can count the rest of an iterated middle phase's values
  // without making them (PropertyAccessor::countMiddle).
  bool CountsRest() const { return m_countRest != nullptr; }
  // For a count that wants nothing of the values but their number: adds to the tally, which
  // stops at the largest integer, the values the stream still gives, this one included, as
  // TakeEach with a `take` that only counts would, but passes over the rest of each iterated
  // middle phase by its count function. Returns NoError once the stream ends (or the tally is
  // full, the node then perhaps on a value), else the error of a next value.
  Error CountEach(std::int64_t& tally);

  // What GetNext does, inline for the callers that know the node's class: the usual next value
  // of an iterated middle phase needs no stack frame; the driver stays on its value and is
  // released, as a guard would, only when something throws. Inline at every level of
  // optimisation, as is GetNextHashingValue: both run once per value of a stream.
  [[gnu::always_inline]] Error GetNextDirect() {
    if (IteratingPlainMiddle()) {
      // A value with nothing to destroy is left for the next one to overwrite; the ways out
      // without a next value forget it there.
    } else if (IteratingMiddle()) {
      DropValue();
    } else {
      return GetNextGeneral();
    }
    if (!NextIteratedValueReading([this] { return Driver(); })) return AfterIteratedMiddle();
    return NoError;
  }

  // While the node holds a value of an iterated middle phase: whether the next values come from
  // the phase's next function and have nothing to destroy, so that NextIteratedValue alone
  // gives each of them until it answers false.
  bool IteratingPlainValues() const { return IteratingPlainMiddle(); }
  // The driver's index and object values, which stay where they are while the middle phase
  // iterates: a caller that takes many values may read them once.
  struct DriverValues {
    void const* index;
    void const* object;
  };
  DriverValues Driver() const { return DriverValues{m_index->Value(), m_object->Value()}; }
  // The next value of an iterated middle phase, as GetNextDirect gives it once the previous
  // value is dropped, with the driver's values as read above. False when the phase has no more
  // values: the node then holds none, and FinishIteratedRun moves on as GetNext would.
  // By reference, so that the values are read only once the arena is released.
  [[gnu::always_inline]] bool NextIteratedValue(DriverValues const& driver) {
    return NextIteratedValueReading([&driver] { return driver; });
  }
  // After NextIteratedValue answered false: the next value beyond the phase, or the stream's end.
  Error FinishIteratedRun() { return AfterIteratedMiddle(); }

 private:
  // NextIteratedValue with the driver's values read where the next function needs them.
  template <typename ReadDriver>
  [[gnu::always_inline]] bool NextIteratedValueReading(ReadDriver const& readDriver) {
    // During evaluation the free pointer never rests at the beginning of the arena's current
    // piece (the first holds the bound tree, and a later one is removed when released to its
    // beginning), so when nothing was taken since the mark, releasing to it would change nothing.
    if (m_arena->FreePointer() != m_mark) m_arena->ReleaseTo(m_mark);
    DriverValues const driver = readDriver();
    if (!CallIteratedNext(m_iteratedNext, result.storage, driver.index, driver.object, m_iterator.value,
                          m_data)) {
      result.value = nullptr;
      return false;
    }
    result.value = result.storage;
    if (zln_detail::interruptionPossible) CheckInterruptionReleasingDriver();
    return true;
  }

 public:
  // Once bound: whether GetNextWithFingerprint is the plain next value with its hash, writing
  // nothing on the evaluation path (the usual value mode).
  bool HashesValuesOnly() const { return !m_fingerprintable; }
  // Once bound: whether HashValue is AccumulateInteger of the value.
  bool HashesIntegers() const { return m_hashesIntegers; }
  // What GetNextWithFingerprint does then, inline and without the path's writer.
  [[gnu::always_inline]] Error GetNextHashingValue(Fingerprinter& fingerprinter) {
    Error const code = GetNextDirect();
    // The end of the stream has no value to hash.
    if (code == NoError && result.value) HashValue(fingerprinter);
    return code;
  }
  // FingerprintValue for the value the node holds, without the call. The built-in integer
  // type's function is known here, so its hash needs no call either.
  [[gnu::always_inline]] void HashValue(Fingerprinter& fingerprinter) const {
    if (m_hashesIntegers) {
      AccumulateInteger(fingerprinter, *static_cast<integer const*>(result.value));
    } else if (m_valueHash) {
      // Through a copy, so that the caller's accumulator, whose address is never taken, can
      // stay in registers on the integer path.
      Fingerprinter called = fingerprinter;
      m_valueHash(called, result.value);
      fingerprinter = called;
    }
  }

  // Once bound: a middle-only property whose one singular driver is read in place (`x of it`).
  bool ReadsDriverInPlace() const { return m_driverSlot != nullptr; }
  // For a filter's test of such a node of boolean type, settled and singular: whether its first
  // value is there and true, leaving the node as its stop would. The same calls as GetFirst and
  // DropSettled, without the guard around them. Inline at every level: a filter tests each value.
  [[gnu::always_inline]] bool TestInPlace() {
    m_drive = OperandDrive();
    void const* const driver = *m_driverSlot;
    m_steps.step = Step::None;
    if (!driver) return false;
    m_mark = m_arena->FreePointer();
    CallInto(result, m_accessor->firstMiddle, driver, driver, m_iterator, m_accessor->data);
    if (!HasValue()) return false;
    bool const truth = BooleanValue(Value());
    DropValue();
    // As in GetNextDirect: released only when something was taken.
    if (m_arena->FreePointer() != m_mark) m_arena->ReleaseTo(m_mark);
    if (m_index->HasValue()) m_index->DropSettled();
    return truth;
  }

 private:
  enum class Step : std::uint8_t {
    None,
    TryFirstInitial,
    TryNextInitial,
    TryFirstMiddle,
    TryNextMiddle,
    TryFirstFinal,
    TryNextFinal,
  };

  // How TakeEach's loop over an iterated middle phase ended: the stream over or `take` done
  // (over, with the code to return), or the phase at its end and the stream to go on.
  struct IteratedRun {
    bool over;
    Error code;
  };
  template <bool kPlainValues, typename Take, typename Advanced>
  IteratedRun TakeIterated(Take& take, Advanced& advanced);
  Error Run(TentativeValue& driver);
  Error RunStep(TentativeValue& driver, bool& found);
  Error TryFirstMiddle(TentativeValue& driver, bool& found);
  Error TryNextMiddle(TentativeValue& driver, bool& found);
  // The driver's next values until one gives a first middle value.
  Error AdvanceMiddle(TentativeValue& driver, bool& found);
  Error MiddleOnly(TentativeValue& driver, Error code);
  // The same over a driver read in place (m_driverSlot).
  Error MiddleOnlyInPlace();
  // The parts of GetNext beside the next value of an iterated middle phase, out of line so
  // that GetNext itself stays small.
  [[gnu::noinline]] Error GetNextGeneral();
  [[gnu::noinline]] Error AfterIteratedMiddle();
  // Stops the driver when it holds a value, as an attached guard does when it ends.
  [[gnu::noinline]] void ReleaseDriver() noexcept;
  [[gnu::noinline]] void CheckInterruptionReleasingDriver();
  bool TryRelativeFirst(TentativeValue& driver);
  bool TryRelativeNext(TentativeValue& driver);
  // The iterated middle phase's next function, the driver staying on its value: NoSuchObject
  // is the inspector's way of saying that this object has no more values; any other throw
  // releases the driver, as a guard would, and goes on.
  [[gnu::always_inline]] bool CallIteratedNext(PropertyPhaseFunction next, void* storage, void const* index,
                                               void const* object, void* iterator, void const* data) {
    try {
      return next(storage, index, object, iterator, data);
    } catch (NoSuchObject const&) {
      return false;
    } catch (...) {
      // The storage may hold the previous value, left there, or part of a new one.
      result.value = nullptr;
      ReleaseDriver();
      throw;
    }
  }
  // PropertyAccessor::Get, here where the compiler can inline it into the per-value paths.
  static void CallInto(ConstObjectHolder& result, PropertyPhaseFunction phase, void const* index,
                       void const* object, ObjectHolder& iterator, void const* data) {
    if (!phase) return;
    try {
      if (phase(result.storage, index, object, iterator.value, data)) result.value = result.storage;
    } catch (NoSuchObject const&) {
      // The inspector's way of saying that this object has no value.
    }
  }
  // Calls one phase with the given index and object into the result storage.
  void CallPhase(std::uint32_t phase, void const* index, void const* object);
  // The interruption check after a value from a next function; a throw stops the node first.
  void CheckInterruption();
  Step StepAfterMiddle() const;
  Error StartStream();
  Error ContinueStream();
  Error StopStream();

  ConstData m_phrase;
  Expression* m_index;
  Expression* m_object;
  bool m_fingerprintable = false;
  // Only a middle phase, not iterated.
  bool m_middleOnly = false;
  // How a plain next call continues from the middle phase: through the step machine, by the
  // middle phase's next function, or straight to the driver's next value.
  enum class MiddleNext : std::uint8_t { General, Iterated, Straight };
  // The step to run next, beside how the middle phase continues and whether the values have
  // anything to destroy: side by side, so that the usual next value is recognised by one
  // comparison.
  struct Steps {
    Step step = Step::None;
    MiddleNext nextMiddle = MiddleNext::General;
    // Set once bound: the result type has no destroy function.
    bool plainValues = false;
    std::uint8_t unused = 0;
  };
  static constexpr std::uint32_t kIteratingMiddle =
      std::bit_cast<std::uint32_t>(Steps{Step::TryNextMiddle, MiddleNext::Iterated, false, 0});
  static constexpr std::uint32_t kIteratingPlainMiddle =
      std::bit_cast<std::uint32_t>(Steps{Step::TryNextMiddle, MiddleNext::Iterated, true, 0});
  // The step and how the middle phase continues, without the rest.
  static constexpr std::uint32_t kStepsOnly =
      std::bit_cast<std::uint32_t>(Steps{Step(0xFF), MiddleNext(0xFF), false, 0});
  // True while the next value comes from the middle phase's next function (MiddleNext::Iterated).
  bool IteratingMiddle() const {
    return (std::bit_cast<std::uint32_t>(m_steps) & kStepsOnly) == kIteratingMiddle;
  }
  // The same, for values with nothing to destroy.
  bool IteratingPlainMiddle() const { return std::bit_cast<std::uint32_t>(m_steps) == kIteratingPlainMiddle; }
  Steps m_steps;
  // With MiddleNext::Iterated: the middle phase's next function (never null) and the accessor's
  // data, read here rather than through the accessor on every value.
  PropertyPhaseFunction m_iteratedNext = nullptr;
  // Once bound: the result type's value fingerprint function, or null.
  ValueFingerprintFunction m_valueHash = nullptr;
  // Once bound: m_valueHash is the built-in integer type's function, which AccumulateInteger
  // computes inline.
  bool m_hashesIntegers = false;
  // The middle phase's count function when there is one (with MiddleNext::Iterated only).
  PropertyCountFunction m_countRest = nullptr;
  void const* m_data = nullptr;
  // For a middle-only property whose one singular driver has a value slot (`x of it`, `x of
  // 3`): where a plain run reads the driver's value instead of driving it. Else null.
  void const* const* m_driverSlot = nullptr;
  StackAllocatorBase* m_arena = nullptr;
  PropertyAccessor const* m_accessor = nullptr;
  ObjectHolder m_iterator;
  void* m_mark = nullptr;
  // How the current call drives the index: plainly, or with the fingerprint forms.
  OperandDrive m_drive;
};

template <typename Take, typename Advanced>
Expression::Error PropertyExpression::TakeEach(Take&& take, Advanced&& advanced) {
  while (HasValue()) {
    if (!take()) return NoError;
    if (!IteratingMiddle()) {
      Error const code = GetNextGeneral();
      if (code != NoError) return code;
      advanced();
      continue;
    }
    // Whether values have anything to destroy is asked once per run, not once per value.
    IteratedRun const run =
        m_steps.plainValues ? TakeIterated<true>(take, advanced) : TakeIterated<false>(take, advanced);
    if (run.over) return run.code;
  }
  return NoError;
}

template <bool kPlainValues, typename Take, typename Advanced>
inline PropertyExpression::IteratedRun PropertyExpression::TakeIterated(Take& take, Advanced& advanced) {
  // The driver stays on its value while the middle phase iterates, and nothing else here
  // changes between two values.
  PropertyPhaseFunction const next = m_iteratedNext;
  void const* const data = m_data;
  void const* const index = m_index->Value();
  void const* const object = m_object->Value();
  void* const iterator = m_iterator.value;
  void* const storage = result.storage;
  StackAllocatorBase& arena = *m_arena;
  void* const mark = m_mark;
  for (;;) {
    // As in GetNextDirect: a plain value is left for the next to overwrite, and the arena is
    // released only when something was taken since the mark.
    if constexpr (!kPlainValues) DropValue();
    if (arena.FreePointer() != mark) arena.ReleaseTo(mark);
    if (!CallIteratedNext(next, storage, index, object, iterator, data)) {
      result.value = nullptr;
      Error const code = AfterIteratedMiddle();
      if (code != NoError) return IteratedRun{true, code};
      advanced();
      return IteratedRun{false, NoError};
    }
    result.value = storage;
    if (zln_detail::interruptionPossible && !zln_detail::TakeQuietCheck()) CheckInterruptionReleasingDriver();
    advanced();
    if (!take()) return IteratedRun{true, NoError};
  }
}
