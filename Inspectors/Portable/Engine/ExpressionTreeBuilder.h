#pragma once
// GuardAutomaton: the semantics of the relevance parser (Inspectors/Portable/Engine/RelevanceGrammar.h).
// It turns the parser's postfix stream of token values and reductions into a tree of expression
// nodes in one ExpressionHolder, and binds that tree when the text is complete. It makes no type
// decisions: phrases, cast names and operator identifiers stay as written, and the nodes resolve
// them against the registry when they bind.
//
// Usage: construct on a holder, hand to a GuardParser, feed the text; once FinishExpression has
// run, the holder's root (also Root()) is the bound tree. Any failure leaves the stacks part-way;
// Reset (which the lexer's restart calls through the parser) clears them and the holder.
//
// Binding, evaluation, fingerprinting and coercion of a tree recurse once per level of the
// tree, on the calling thread's stack. The parser's own cap sees only productions left open in
// the text, not chains that reduce as they go ("1 + 1 + ...", "x whose (true) whose (true)
// ..."), so the automaton bounds the depth of the tree it builds: a node that would lie deeper
// than kMaximumTreeDepth fails with ParsingTooDeep (a ParsingFailure), and nothing past it is
// built.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Int128.h"
#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/RelevanceGrammar.h"

class Expression;
class ExpressionHolder;

class GuardAutomaton final : public GuardRPNSemantics {
 public:
  // Levels of nodes from the root to the deepest leaf, the root and the leaf included; the
  // implicit conversion that coercion puts over the root may add one more. The deepest tree of
  // any form binds, evaluates (with and without a fingerprint) and coerces to a string in less
  // than 400 KiB of stack in the sanitizer build, so a 1 MiB agent thread keeps more than half
  // of its stack for its own frames; real content stays far below it.
  static constexpr std::uint32_t kMaximumTreeDepth = 500;

  // The holder is not owned and must outlive the automaton.
  explicit GuardAutomaton(ExpressionHolder& holder);
  ~GuardAutomaton() override;

  void Reset() override;

  void PushInteger(uint128 value) override;
  void PushString(ConstData bytes) override;
  void PushPhrase(ConstData text) override;
  void PushBinaryOperator(ExtendedBinaryOperator op) override;
  void PushIt() override;

  void IndexedProperty() override;
  void ComputedProperty() override;
  void PlainProperty() override;
  void Filter() override;
  void ScopedProperty() override;
  void GlobalProperty() override;
  void CheckExistence() override;
  void CheckNonexistence() override;
  void Cast() override;
  void ExecuteBinaryOperator() override;
  void UnaryNot() override;
  void UnaryMinus() override;
  void BinaryBar() override;
  void BinaryMinus() override;
  void BinaryAnd() override;
  void BinaryOr() override;
  void MakePair() override;
  void ExtendTuple() override;
  void Collect() override;
  void Choose() override;
  // Binds the root with the holder's arena as the inspector allocator.
  void FinishExpression() override;

  // The whole expression once FinishExpression has run; before, the most recent subtree.
  Expression* Root() const;
  ExpressionHolder& Holder() const { return m_holder; }

 private:
  // A finished subtree and the number of levels it spans (0 for the null entry).
  struct Operand {
    Expression* node;
    std::uint32_t depth;
  };

  // Replaces the top two operands by one node made from them (below, top).
  template <typename Node>
  void Combine();
  // Replaces the top operand by a node made from it.
  template <typename Node>
  void Wrap();
  // The depth of a node over children of the given depths; ParsingTooDeep past the bound.
  static std::uint32_t Over(std::uint32_t childDepth);
  static std::uint32_t Over(std::uint32_t a, std::uint32_t b) { return Over(a > b ? a : b); }

  ExpressionHolder& m_holder;
  // Nesting in text is bounded by the parser; the stacks spill to the heap beyond these.
  alignas(std::uint32_t) unsigned char m_filterCountsInline[sizeof(std::uint32_t) * 20];
  alignas(ConstData) unsigned char m_phrasesInline[sizeof(ConstData) * 60];
  alignas(ExtendedBinaryOperator) unsigned char m_operatorsInline[sizeof(ExtendedBinaryOperator) * 20];
  alignas(Operand) unsigned char m_operandsInline[sizeof(Operand) * 40];
  // For each property being built, the whose filters that follow it so far.
  StackOf<std::uint32_t> m_filterCounts;
  // Ordinary phrases (kept in the arena) and the empty phrase of a computed property.
  StackOf<ConstData> m_phrases;
  StackOf<ExtendedBinaryOperator> m_operators;
  // Finished subtrees; null stands for no argument or no object.
  StackOf<Operand> m_operands;
};
