#pragma once
// The evaluation protocol of bound relevance expressions. A bound tree lives in one arena and
// every node is a lazy generator: its consumer asks for the first value, then for one value at a
// time, and may abandon the stream early. Values are never gathered; a node holds at most one
// current value, and a consumer only ever receives a pointer to it. The same calls can
// accumulate a fingerprint of what the result depends on, and recompute it later by following
// the branch decisions recorded in a 32-bit path word.
//
// A parent drives each operand only through a TentativeValue on its stack, which applies the
// singular rules and releases the operand when the parent leaves early, by return or by
// exception.
//
// Nodes point into the registry's tables from binding on. The holder records which registry,
// at which generation, the tree was bound against, and whoever evaluates the tree checks that
// once per call (the flat interface does) before any node follows those pointers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/ObjectHolder.h"

class Expression;
class Fingerprinter;
class GuardType;
class TypeRegistry;

// A recorded evaluation path cannot be followed: the branch decisions differ, or the recording
// overflowed its word.
class EvaluationPathsDontMatch : public DebuggableException {};

// Records branch decisions below a marker bit, the most recent in the lowest bit. Decisions
// beyond 31 fall off the top of the word, but the count keeps growing so that the overflow shows.
class EvaluationPathWriter {
 public:
  // The count starts at the number of significant bits already in the word.
  // Inline, as the writer is made for every fingerprinted value.
  explicit EvaluationPathWriter(std::uint32_t& word) noexcept
      : m_word(word), m_count(static_cast<std::uint32_t>(std::bit_width(word))) {}

  EvaluationPathWriter& operator<<(bool decision) noexcept {
    ++m_count;
    m_word = m_word * 2u + (decision ? 1u : 0u);
    return *this;
  }

  std::uint32_t Word() const { return m_word; }
  std::uint32_t Count() const { return m_count; }

 private:
  std::uint32_t& m_word;
  std::uint32_t m_count;
};

// Reads a path word from its marker bit down, consuming the word it refers to. The word must not
// be zero.
class EvaluationPathReader {
 public:
  explicit EvaluationPathReader(std::uint32_t& word) noexcept;

  EvaluationPathReader& operator>>(bool& decision) noexcept;

 private:
  std::uint32_t& m_word;
};

class InspectorExpression;

// The query tool's walk over a tree.
class InspectorExpressionVisitor {
 public:
  virtual ~InspectorExpressionVisitor() = default;
  virtual void Visit(Expression const& node) = 0;
  // The entry point: visits the expression's current root (nothing before its text ended).
  void Visit(InspectorExpression const& expression);
};

class Expression {
 public:
  // The result of every stream operation. Only these values come from nodes; ThrowError ignores
  // any other.
  enum Error : std::uint32_t {
    NoError = 0,
    // A singular operand produced no value (ArgumentDoesNotExist).
    NoValue = 1,
    // A singular operand produced a second value (ArgumentNotUnique).
    NotUnique = 2,
    // An implicit conversion found no converted value (ValueNotConverted).
    NotConverted = 3,
  };

  Expression() = default;
  // Destroys a value constructed in the node's storage; never throws.
  virtual ~Expression();
  Expression(Expression const&) = delete;
  Expression& operator=(Expression const&) = delete;

  // Starts the stream; only while the node holds no value. With NoError the node holds its first
  // value, or none for an empty stream.
  virtual Error GetFirst() = 0;
  // Only while the node holds a value: discards it and produces the next one, or none.
  virtual Error GetNext() = 0;
  // Only while the node holds a value: discards it and releases the operands.
  virtual Error Stop() = 0;
  // The same, accumulating the fingerprint and recording branch decisions. The base forms hash
  // the node's values (value mode).
  virtual Error GetFirstWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer);
  virtual Error GetNextWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer);
  virtual Error StopWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer);

  // The node that `it` denotes in sub-expressions bound relative to this one.
  virtual Expression const* ReferentForIt() const;
  // True when everything the sub-tree reads besides the value of `it` is declared by
  // fingerprint functions, so the sub-tree need not be evaluated to fingerprint it.
  virtual bool DependencyOnItKnown() const = 0;
  virtual void AddDependencyOnIt(Fingerprinter& fingerprinter) const = 0;
  // Base: the result type has a value fingerprint function.
  virtual bool Fingerprintable() const;
  // Recomputes the node's contributions, consuming recorded decisions in the order written. The
  // base form re-evaluates the node and hashes every value.
  virtual Error Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader);

  // Type-checks the sub-tree (operands first), fixes type and plurality, reserves value storage
  // in the arena and chooses the fingerprint mode. The referent is null at the root.
  virtual void Bind(Expression const* referent, StackAllocatorBase& arena) = 0;
  virtual bool StateIsValid() const = 0;
  // Visits the operands in operand order.
  virtual void Accept(InspectorExpressionVisitor& visitor) const = 0;
  virtual std::vector<Expression const*> GetLeaf() const = 0;
  virtual char const* GetExpressionName() const = 0;

  // The current value, or null. Valid until the next stream call on the node or on an ancestor
  // that drives it.
  void const* Value() const { return result.value; }
  bool HasValue() const { return result.value != nullptr; }
  ConstObjectHolder const& Result() const { return result; }
  // Null before binding.
  GuardType const* Type() const { return type; }
  bool Plural() const { return plural; }
  // Lets the node give any number of values: binding widens an operand's plurality where the
  // consuming node, not the operand, decides what its values mean (whose filters, aggregates).
  void MarkPlural() { plural = true; }
  // True once bound when nothing is left to do after the node's first value: its next value is
  // certainly none, neither its next nor its stop can fail, and both only drop values down its
  // sub-tree (constants, `it`, and operators and plain properties over those). Parents then
  // release it by DropSettled instead of a stop or a next call through the whole sub-tree.
  bool Settled() const { return settled; }
  // Only for a settled node: what its stop would do. The base drops the node's own value.
  virtual void DropSettled() noexcept;
  // Once bound, for the nodes whose value is never more than a pointer kept in one place
  // (literals, the world, `it`): the address of that pointer. Their first value cannot fail and
  // is what it points at, and they have no second, so a parent may read the value there instead
  // of driving the node, which then stays without value. Null for every other node.
  virtual void const* const* ValueSlot() const;

  // BooleanExpressionRequired unless the type is (or inherits from) the registry's boolean type;
  // then SingularExpressionRequired when plural.
  void RequireSingularBoolean() const;
  // ArgumentDoesNotExist, ArgumentNotUnique or ValueNotConverted for codes 1 to 3; returns for
  // any other code.
  static void ThrowError(Error code) {
    if (code != NoError) ThrowFailure(code);
  }

 private:
  static void ThrowFailure(Error code);

 protected:
  // For nodes that construct their values: sets type and plurality, reserves storage of the
  // type's value size, and adopts the type's destroy function.
  void BindResult(GuardType const& resultType, bool isPlural, StackAllocatorBase& arena);
  // For nodes whose value lives elsewhere (constants, borrowed values): nothing is destroyed.
  void BindBorrowedResult(GuardType const& resultType, bool isPlural);
  // Discards the current value, destroying it when the node constructed it.
  void DropValue() noexcept { result.Destroy(); }
  // Value mode: marks the fingerprint as holding hashed values (mask bit 31) without changing
  // its sum, and hashes one value with its type's function (nothing for null or no function).
  static void MarkHashedValues(Fingerprinter& fingerprinter);
  static void FingerprintValue(Fingerprinter& fingerprinter, GuardType const* valueType, void const* value);

  ConstObjectHolder result;
  GuardType const* type = nullptr;
  bool plural = false;
  bool settled = false;
};

// The protocol above as the node classes override it, spelled once. A node that takes part in
// every part of it declares ZLN_EXPRESSION_PROTOCOL; one that keeps the base fingerprint
// forms (value mode) leaves ZLN_EXPRESSION_FINGERPRINTS out, and an abstract node leaves its
// name to the classes below it.
#define ZLN_EXPRESSION_VALUES \
  Error GetFirst() override;  \
  Error GetNext() override;   \
  Error Stop() override;
#define ZLN_EXPRESSION_FINGERPRINTS                                                                  \
  Error GetFirstWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override; \
  Error GetNextWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;  \
  Error StopWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;     \
  bool Fingerprintable() const override;                                                              \
  Error Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) override;
#define ZLN_EXPRESSION_STRUCTURE                                               \
  bool DependencyOnItKnown() const override;                                   \
  void AddDependencyOnIt(Fingerprinter& fingerprinter) const override;         \
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;   \
  bool StateIsValid() const override;                                          \
  void Accept(InspectorExpressionVisitor& visitor) const override;             \
  std::vector<Expression const*> GetLeaf() const override;
#define ZLN_EXPRESSION_PROTOCOL \
  ZLN_EXPRESSION_VALUES         \
  ZLN_EXPRESSION_FINGERPRINTS   \
  ZLN_EXPRESSION_STRUCTURE      \
  char const* GetExpressionName() const override;

// The guard through which a parent drives one operand during one operation. Singular operands
// are checked here: no first value gives NoValue, a second value NotUnique. A guard still
// attached when it ends stops an operand that holds a value, swallowing what that throws, so
// that early returns and exceptions leave no operand positioned.
class TentativeValue {
 public:
  explicit TentativeValue(Expression& operand) noexcept : m_operand(operand), m_singular(!operand.Plural()) {}
  // Inline, as are the plain stream forms: a guard is made and ended for nearly every value.
  ~TentativeValue() {
    if (m_attached && m_operand.HasValue()) StopQuietly();
  }
  TentativeValue(TentativeValue const&) = delete;
  TentativeValue& operator=(TentativeValue const&) = delete;

  Expression::Error GetFirst() {
    Expression::Error const code = m_operand.GetFirst();
    if (code != Expression::NoError) return code;
    return m_singular && !m_operand.HasValue() ? Expression::NoValue : Expression::NoError;
  }
  Expression::Error GetNext() {
    if (!m_singular) return m_operand.GetNext();
    if (m_operand.Settled()) {
      m_operand.DropSettled();
      return Expression::NoError;
    }
    Expression::Error const code = m_operand.GetNext();
    if (code != Expression::NoError) return code;
    return m_operand.HasValue() ? Expression::NotUnique : Expression::NoError;
  }
  // A singular operand is asked for its next value instead of being stopped, so that a second
  // value is noticed (NotUnique).
  Expression::Error Stop() { return m_singular ? GetNext() : m_operand.Stop(); }
  Expression::Error GetFirst(Fingerprinter& fingerprinter, EvaluationPathWriter& writer);
  Expression::Error GetNext(Fingerprinter& fingerprinter, EvaluationPathWriter& writer);
  Expression::Error Stop(Fingerprinter& fingerprinter, EvaluationPathWriter& writer);
  // While a fingerprint is recomputed and the operand's values must be produced: runs the
  // writer form on a fresh path and requires the decisions to repeat those the reader holds.
  Expression::Error GetFirst(Fingerprinter& fingerprinter, EvaluationPathReader& reader);
  Expression::Error GetNext(Fingerprinter& fingerprinter, EvaluationPathReader& reader);
  Expression::Error Stop(Fingerprinter& fingerprinter, EvaluationPathReader& reader);

  // Leaves the operand positioned when the guard ends: the parent's value is (or came from) the
  // operand's current value, and the parent will ask for the next one later.
  void Detach() noexcept { m_attached = false; }
  Expression& Operand() const { return m_operand; }

  // Throws EvaluationPathsDontMatch when the writer overflowed (count above 32) or when its
  // decisions, after the marker, differ from the next ones of the reader.
  static void MatchPath(EvaluationPathWriter const& writer, EvaluationPathReader& reader);

 private:
  // Stops the operand, swallowing what that throws.
  void StopQuietly() noexcept;

  Expression& m_operand;
  bool m_singular;
  bool m_attached = true;
};

// Drives one node through a complete stream with the singular checks, and gives back, when it
// ends, the arena memory taken during the loop.
class ExpressionResultLoopBase {
 public:
  // Inline throughout: a filter runs one loop per value it tests.
  ExpressionResultLoopBase(Expression& expression, StackAllocatorBase& arena)
      : m_expression(expression), m_leveler(arena), m_status(expression.GetFirst()) {
    if (m_status == Expression::NoError && !m_expression.Plural() && !m_expression.HasValue()) {
      m_status = Expression::NoValue;
    }
  }
  // Stops a node that still holds a value, swallowing what that throws.
  ~ExpressionResultLoopBase() {
    if (m_status == Expression::NoError && m_expression.HasValue()) StopQuietly();
  }
  ExpressionResultLoopBase(ExpressionResultLoopBase const&) = delete;
  ExpressionResultLoopBase& operator=(ExpressionResultLoopBase const&) = delete;

  ExpressionResultLoopBase& operator++() {
    m_status = m_expression.GetNext();
    if (m_status == Expression::NoError && !m_expression.Plural() && m_expression.HasValue()) {
      Expression::Error const code = m_expression.Stop();
      m_status = code != Expression::NoError ? code : Expression::NotUnique;
    }
    return *this;
  }
  Expression::Error Stop() {
    if (m_status != Expression::NoError || !m_expression.HasValue()) return Expression::NoError;
    return m_expression.Stop();
  }

  // NoError while values flow.
  Expression::Error Status() const { return m_status; }
  // True while the loop stands on a value.
  bool HasValue() const { return m_status == Expression::NoError && m_expression.HasValue(); }
  void const* Value() const { return m_expression.Value(); }
  Expression& Node() const { return m_expression; }

 private:
  void StopQuietly() noexcept;

  Expression& m_expression;
  StackLeveler m_leveler;
  Expression::Error m_status;
};

// The owner of one tree: the arena its nodes, values and iterator state live in, and the nodes
// in order of creation.
class ExpressionHolder {
 public:
  static constexpr std::size_t kArenaInlineSize = 15360;
  static constexpr std::size_t kCreatedInlineCount = 200;

  ExpressionHolder();
  ~ExpressionHolder();
  ExpressionHolder(ExpressionHolder const&) = delete;
  ExpressionHolder& operator=(ExpressionHolder const&) = delete;

  // Constructs a node in the arena, records it and makes it the root (while a tree is built,
  // the root is the most recent node). When anything fails, nothing is kept.
  template <typename Node, typename... Args>
  Node& Make(Args&&... args);
  // A copy of the bytes in the arena, for the phrases nodes keep.
  ConstData Keep(ConstData bytes);

  // Destroys every node, newest first, and frees the arena. Never throws.
  void Clear() noexcept;

  // Binds the root with no `it` referent, and records the registry it was bound against.
  void Bind();
  // The registry and its generation at the last binding; null and 0 before one. Once that
  // registry is validated again (or another engine context is current) the nodes' types and
  // accessors point into freed tables: whoever evaluates the tree compares these first, once
  // per call, rather than every node on every value.
  TypeRegistry const* BoundRegistry() const { return m_registry; }
  std::uint64_t BoundGeneration() const { return m_generation; }

  // Places an implicit conversion named castName over the root unless the root's type already
  // inherits from the target. ConversionHasWrongType (target, cast name) when the conversion's
  // type does not. On any failure the root, the node list and the arena are as before.
  void Coerce(GuardType const& target, ConstData castName);
  // The same for the members of a tuple root: an ImplicitTupleConversion over the root casts
  // with castName each member whose type inherits from none of the member targets (the caller
  // includes the world type, which ends every tuple chain), unless RequiresTupleCoercion finds
  // nothing to convert. ConversionHasWrongType (target, cast name) when a cast's result does not
  // inherit from the target. On any failure the root, the node list and the arena are as before.
  void CoerceTuple(std::span<GuardType const* const> memberTargets, GuardType const& target, ConstData castName);
  // True when the type, or any member of it when it is a tuple, inherits from none of the
  // targets.
  static bool RequiresTupleCoercion(GuardType const& type, std::span<GuardType const* const> targets);

  Expression* Root() const { return m_root; }
  void SetRoot(Expression* root) { m_root = root; }
  StackAllocatorBase& Arena() { return m_arena; }
  std::uint32_t NodeCount() const { return m_created.Count(); }

 private:
  void Record(Expression& node, void* place);
  // Constructs a conversion over the root with construct(place, root, kept cast name), binds it
  // without binding the root again, lets check refuse it, and makes it the root.
  template <typename Conversion, typename Construct, typename Check>
  void PlaceOverRoot(ConstData castName, Construct const& construct, Check const& check);

  StackAllocator<kArenaInlineSize> m_arena;
  Expression* m_root = nullptr;
  TypeRegistry const* m_registry = nullptr;
  std::uint64_t m_generation = 0;
  alignas(Expression*) unsigned char m_createdInline[sizeof(Expression*) * kCreatedInlineCount];
  StackOf<Expression*> m_created;
};

template <typename Node, typename... Args>
Node& ExpressionHolder::Make(Args&&... args) {
  static_assert(std::is_base_of_v<Expression, Node>);
  static_assert(alignof(Node) <= StackAllocatorBase::kGranule, "the arena aligns to its granule only");
  void* const place = m_arena.Allocate(sizeof(Node));
  Node* node;
  try {
    node = ::new (place) Node(std::forward<Args>(args)...);
  } catch (...) {
    m_arena.ReleaseTo(place);
    throw;
  }
  Record(*node, place);
  return *node;
}
