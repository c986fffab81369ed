#pragma once
// The property node: every call into an inspector's phrases goes through one. It drives its
// index (or its object, when there is no index) and calls the accessor's phase functions one
// value at a time: the initial phase once, the middle phase for each driver value, the final
// phase once, each phase perhaps iterated. The step to run next is kept between calls, so the
// stream can be resumed and abandoned at any point without the inspector buffering anything.

#include <cstdint>
#include <vector>

#include "Core/Bytes.h"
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

  Error GetFirst() override;
  Error GetNext() override;
  Error Stop() override;
  Error GetFirstWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;
  Error GetNextWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;
  Error StopWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;
  void DropSettled() noexcept override;
  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fingerprinter) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) override;
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  std::vector<Expression const*> GetLeaf() const override;
  char const* GetExpressionName() const override;

  ConstData Phrase() const { return m_phrase; }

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
  MiddleNext m_nextMiddle = MiddleNext::General;
  // For a middle-only property whose one singular driver has a value slot (`x of it`, `x of
  // 3`): where a plain run reads the driver's value instead of driving it. Else null.
  void const* const* m_driverSlot = nullptr;
  StackAllocatorBase* m_arena = nullptr;
  PropertyAccessor const* m_accessor = nullptr;
  ObjectHolder m_iterator;
  void* m_mark = nullptr;
  Step m_step = Step::None;
  // How the current call drives the index: plainly, or with the fingerprint forms.
  OperandDrive m_drive;
};
