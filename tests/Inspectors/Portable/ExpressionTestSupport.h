#pragma once
// Fake inspectors for hand-built expression trees. Each test installs an engine context of its
// own and registers a small language into it: the world, booleans, integers, a few properties,
// casts and operators whose getters count their calls and record what they were given, so that
// tests see exactly when and how often a node calls into an inspector.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/RegistryTestSupport.h"

namespace expression_test {

using registry_test::Bytes;
using Int = std::int64_t;

inline Int IntegerOf(void const* value) { return *static_cast<Int const*>(value); }

// What a property's phase functions do and what they saw. The data pointer of the registration.
struct Listing {
  // The middle phase yields values[i] (plus the object's integer when addObject) for i in order.
  std::vector<Int> values;
  bool addObject = false;
  // The index's integer times 1000 plus the object's integer, once.
  bool indexTimesThousand = false;
  // Object values for which the first middle function throws NoSuchObject.
  std::vector<Int> failFor;
  std::vector<Int> initial;
  std::vector<Int> final;
  // Each value takes this many bytes from the inspector allocator first.
  std::size_t allocate = 0;

  int firstInitial = 0;
  int nextInitial = 0;
  int firstMiddle = 0;
  int nextMiddle = 0;
  int firstFinal = 0;
  int nextFinal = 0;
  int fingerprints = 0;
  // (index, object) of every middle call.
  std::vector<std::pair<void const*, void const*>> arguments;
  // The allocator's free pointer before each allocation.
  std::vector<void*> marks;
};

struct Cursor {
  std::size_t position;
};

inline int g_iteratorsConstructed = 0;
inline int g_iteratorsDestroyed = 0;
inline int g_valuesDestroyed = 0;
inline int g_accessorFingerprints = 0;

inline Listing& Of(void const* data) { return *static_cast<Listing*>(const_cast<void*>(data)); }

inline bool Emit(Listing& listing, std::vector<Int> const& from, std::size_t position, void* result,
                 void const* object) {
  if (position >= from.size()) return false;
  if (listing.allocate) {
    listing.marks.push_back(InspectorAllocatorProvider::Current().FreePointer());
    std::memset(Allocate_Inspector_Memory(listing.allocate), 0xA5, listing.allocate);
  }
  Int value = from[position];
  if (listing.addObject && object) value += IntegerOf(object);
  ::new (result) Int(value);
  return true;
}

inline void ConstructCursor(void* iterator) {
  ::new (iterator) Cursor{0};
  ++g_iteratorsConstructed;
}
inline void DestroyCursor(void*) { ++g_iteratorsDestroyed; }

inline bool FirstMiddle(void* result, void const* index, void const* object, void* iterator,
                        void const* data) {
  Listing& listing = Of(data);
  ++listing.firstMiddle;
  listing.arguments.emplace_back(index, object);
  for (Int fail : listing.failFor) {
    if (object && IntegerOf(object) == fail) throw NoSuchObject();
  }
  if (listing.indexTimesThousand) {
    ::new (result) Int(IntegerOf(index) * 1000 + IntegerOf(object));
    return true;
  }
  static_cast<Cursor*>(iterator)->position = 0;
  return Emit(listing, listing.values, 0, result, object);
}

inline bool NextMiddle(void* result, void const* index, void const* object, void* iterator,
                       void const* data) {
  Listing& listing = Of(data);
  ++listing.nextMiddle;
  listing.arguments.emplace_back(index, object);
  return Emit(listing, listing.values, ++static_cast<Cursor*>(iterator)->position, result, object);
}

inline bool FirstInitial(void* result, void const*, void const*, void* iterator, void const* data) {
  Listing& listing = Of(data);
  ++listing.firstInitial;
  static_cast<Cursor*>(iterator)->position = 0;
  return Emit(listing, listing.initial, 0, result, nullptr);
}

inline bool NextInitial(void* result, void const*, void const*, void* iterator, void const* data) {
  Listing& listing = Of(data);
  ++listing.nextInitial;
  return Emit(listing, listing.initial, ++static_cast<Cursor*>(iterator)->position, result, nullptr);
}

inline bool FirstFinal(void* result, void const*, void const*, void* iterator, void const* data) {
  Listing& listing = Of(data);
  ++listing.firstFinal;
  static_cast<Cursor*>(iterator)->position = 0;
  return Emit(listing, listing.final, 0, result, nullptr);
}

inline bool NextFinal(void* result, void const*, void const*, void* iterator, void const* data) {
  Listing& listing = Of(data);
  ++listing.nextFinal;
  return Emit(listing, listing.final, ++static_cast<Cursor*>(iterator)->position, result, nullptr);
}

inline void CountFingerprint(Fingerprinter& fingerprinter) {
  ++g_accessorFingerprints;
  fingerprinter.AccumulateConstant(7);
}

inline void FingerprintInteger(Fingerprinter& fingerprinter, void const* value) {
  fingerprinter.Accumulate(ConstData(static_cast<unsigned char const*>(value), sizeof(Int)));
}
inline void FingerprintByte(Fingerprinter& fingerprinter, void const* value) {
  fingerprinter.Accumulate(ConstData(static_cast<unsigned char const*>(value), 1));
}
inline void DestroyCounted(void*) { ++g_valuesDestroyed; }
inline void DestroyThrowing(void*) {
  ++g_valuesDestroyed;
  throw std::runtime_error("destroy");
}

// Counts the calls of casts and operators.
struct Getter {
  int calls = 0;
};
inline Getter& GetterOf(void const* data) { return *static_cast<Getter*>(const_cast<void*>(data)); }

// Yields the value only when it is even.
inline void EvenCast(void* result, void const* operand, void const* data) {
  ++GetterOf(data).calls;
  if (IntegerOf(operand) % 2 != 0) throw NoSuchObject();
  ::new (result) Int(IntegerOf(operand));
}
inline void CopyCast(void* result, void const* operand, void const* data) {
  ++GetterOf(data).calls;
  ::new (result) Int(IntegerOf(operand));
}
inline void NonZeroCast(void* result, void const* operand, void const* data) {
  ++GetterOf(data).calls;
  ::new (result) bool(IntegerOf(operand) != 0);
}
inline void Negate(void* result, void const* operand, void const* data) {
  ++GetterOf(data).calls;
  ::new (result) Int(-IntegerOf(operand));
}
inline void Divide(void* result, void const* left, void const* right, void const* data) {
  ++GetterOf(data).calls;
  if (IntegerOf(right) == 0) throw NoSuchObject();
  ::new (result) Int(IntegerOf(left) / IntegerOf(right));
}
inline void Add(void* result, void const* left, void const* right, void const* data) {
  ++GetterOf(data).calls;
  ::new (result) Int(IntegerOf(left) + IntegerOf(right));
}

// The small language of the tests, registered into an engine context of the test's own.
//   types: "" (world), "boolean", "integer", "large integer", "string", "undefined",
//          "counted" (an integer whose destroy is counted), "fragile" (destroy throws)
//   properties (singular / plural, index, object):
//     number / numbers of world, iterated over `numbers`
//     double / doubles of integer, plain over `doubles` (values {0}, plus the object)
//     multiple / multiples of integer, iterated over `multiples` (plus the object)
//     sum / sums of integer, aggregate over `sums`
//     echo / echoes with an integer index, of world: `echoes`
//     plain / plains of world, plain over `plains`
//     pick / picks with an integer index, of integer: index * 1000 + object
//   casts: integer as "even" (integer, even values only), "copy" (integer), "nonzero"
//          (boolean), "counted" (counted, even values only), "fragile"
//   operators: minus integer; integer / integer, integer + integer
class Language {
 public:
  // Every property, cast and operator gets the given fingerprint function (none: value mode).
  explicit Language(InspectorFingerprintFunction accessorFingerprint = &CountFingerprint)
      : fingerprint(accessorFingerprint) {
    Type("", 1, nullptr, nullptr);
    Type("boolean", 1, nullptr, &FingerprintByte);
    Type("integer", sizeof(Int), nullptr, &FingerprintInteger);
    Type("large integer", 16, nullptr, nullptr);
    Type("string", 64, nullptr, nullptr);
    Type("undefined", 1, nullptr, nullptr);
    Type("counted", sizeof(Int), &DestroyCounted, &FingerprintInteger);
    Type("fragile", sizeof(Int), &DestroyThrowing, nullptr);
    doubles.values = {0};
    doubles.addObject = true;
    multiples.addObject = true;
    plains.values = {42};
    picks.indexTimesThousand = true;
    Iterated("number", "numbers", "", "", numbers);
    Plain("double", "doubles", "", "integer", doubles);
    Iterated("multiple", "multiples", "", "integer", multiples);
    Aggregate("sum", "sums", "integer", sums);
    Plain("echo", "echoes", "integer", "", echoes);
    Plain("plain", "plains", "", "", plains);
    Plain("pick", "picks", "integer", "integer", picks);
    Cast("even", "integer", "integer", &EvenCast, even);
    Cast("copy", "integer", "integer", &CopyCast, copy);
    Cast("nonzero", "integer", "boolean", &NonZeroCast, nonzero);
    Cast("counted", "integer", "counted", &EvenCast, countedCast);
    Cast("fragile", "integer", "fragile", &CopyCast, fragileCast);
    UnaryOperatorRegistrationBlock& unary = m_unaries.emplace_back();
    Register_Unary_Operator(&unary, sizeof unary, UnaryOperatorID::Minus, "integer", "integer", &Negate,
                            &minus, fingerprint);
    Binary(BinaryOperatorID::Divide, &Divide, divide);
    Binary(BinaryOperatorID::Plus, &Add, plus);
    g_iteratorsConstructed = g_iteratorsDestroyed = g_valuesDestroyed = g_accessorFingerprints = 0;
  }
  Language(Language const&) = delete;
  Language& operator=(Language const&) = delete;
  ~Language() {
    for (auto& block : m_binaries) Unregister_Binary_Operator(&block);
    for (auto& block : m_unaries) Unregister_Unary_Operator(&block);
    for (auto& block : m_casts) Unregister_Cast(&block);
    for (auto& block : m_properties) Unregister_Property(&block);
    for (auto& block : m_types) Unregister_Type(&block);
  }

  TypeRegistry& Registry() { return m_engine.Registry(); }
  GuardType& TypeNamed(char const* name) { return m_engine.Type(name); }

  InspectorFingerprintFunction const fingerprint;
  Listing numbers, doubles, multiples, sums, echoes, plains, picks;
  Getter even, copy, nonzero, countedCast, fragileCast, minus, divide, plus;

 private:
  void Type(char const* name, std::uint32_t size, ValueDestroyFunction destroy,
            ValueFingerprintFunction print) {
    TypeRegistrationBlock& block = m_types.emplace_back();
    Register_Type(&block, sizeof block, name, size, destroy ? destroy : &registry_test::DestroyNothing,
                  nullptr, print);
  }
  void Iterated(char const* singular, char const* plural, char const* index, char const* object,
                Listing& data) {
    PropertyRegistrationBlock& block = m_properties.emplace_back();
    Register_Iterated_Property(&block, sizeof block, singular, plural, index, object, "integer",
                               sizeof(Cursor), &ConstructCursor, &DestroyCursor, &FirstMiddle, &NextMiddle,
                               &data, fingerprint);
  }
  void Plain(char const* singular, char const* plural, char const* index, char const* object, Listing& data) {
    PropertyRegistrationBlock& block = m_properties.emplace_back();
    Register_Iterated_Property(&block, sizeof block, singular, plural, index, object, "integer",
                               sizeof(Cursor), &ConstructCursor, &DestroyCursor, &FirstMiddle, nullptr, &data,
                               fingerprint);
    RegistrationRecord<PropertyRegistration>(block).accessor.iterated = false;
  }
  void Aggregate(char const* singular, char const* plural, char const* object, Listing& data) {
    PropertyRegistrationBlock& block = m_properties.emplace_back();
    Register_Aggregate_Property(&block, sizeof block, singular, plural, "", object, "integer", sizeof(Cursor),
                                &ConstructCursor, &DestroyCursor, &FirstInitial, &NextInitial, &FirstMiddle,
                                &NextMiddle, &FirstFinal, &NextFinal, &data, fingerprint);
  }
  void Cast(char const* phrase, char const* operand, char const* result, UnaryGetter getter, Getter& data) {
    CastRegistrationBlock& block = m_casts.emplace_back();
    Register_Cast(&block, sizeof block, phrase, operand, result, getter, &data, fingerprint);
  }
  void Binary(std::uint32_t id, BinaryGetter getter, Getter& data) {
    BinaryOperatorRegistrationBlock& block = m_binaries.emplace_back();
    Register_Binary_Operator(&block, sizeof block, id, "integer", "integer", "integer", getter, &data,
                             fingerprint);
  }

  registry_test::ScopedEngine m_engine;
  std::deque<TypeRegistrationBlock> m_types;
  std::deque<PropertyRegistrationBlock> m_properties;
  std::deque<CastRegistrationBlock> m_casts;
  std::deque<UnaryOperatorRegistrationBlock> m_unaries;
  std::deque<BinaryOperatorRegistrationBlock> m_binaries;
};

// A node that plays a script: it yields the given integers, counts every call, and can be made
// to throw from Stop. Its values are its own fields, so it constructs and destroys nothing.
class ScriptedExpression final : public Expression {
 public:
  explicit ScriptedExpression(std::vector<Int> values, bool isPlural = true)
      : m_values(std::move(values)), m_plural(isPlural) {}
  ~ScriptedExpression() override {
    if (destroyed) destroyed->push_back(this);
  }

  Error GetFirst() override {
    ++firstCalls;
    m_position = 0;
    Show();
    return firstCode;
  }
  Error GetNext() override {
    ++nextCalls;
    ++m_position;
    Show();
    return NoError;
  }
  Error Stop() override {
    ++stopCalls;
    result.value = nullptr;
    if (throwOnStop) throw std::runtime_error("stop");
    return NoError;
  }
  bool DependencyOnItKnown() const override { return false; }
  void AddDependencyOnIt(Fingerprinter&) const override {}
  void Bind(Expression const*, StackAllocatorBase&) override {
    BindBorrowedResult(*GetEngineContext().GetTypeRegistry().IntegerType(), m_plural);
  }
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  std::vector<Expression const*> GetLeaf() const override { return {}; }
  char const* GetExpressionName() const override { return "ScriptedExpression"; }

  int firstCalls = 0;
  int nextCalls = 0;
  int stopCalls = 0;
  bool throwOnStop = false;
  Error firstCode = NoError;
  std::vector<ScriptedExpression const*>* destroyed = nullptr;

 private:
  void Show() { result.value = m_position < m_values.size() ? &m_values[m_position] : nullptr; }

  std::vector<Int> m_values;
  bool m_plural;
  std::size_t m_position = 0;
};

// Every value of a node through a guard, as a consumer sees them: the values, then the code
// that ended the stream.
struct Drained {
  std::vector<Int> values;
  Expression::Error code = Expression::NoError;
};

inline Drained Drain(Expression& node) {
  Drained drained;
  TentativeValue guard(node);
  drained.code = guard.GetFirst();
  while (drained.code == Expression::NoError && node.HasValue()) {
    drained.values.push_back(IntegerOf(node.Value()));
    drained.code = guard.GetNext();
  }
  return drained;
}

// An interrupter that lets `allowed` checks pass and then throws InspectorInterruption.
class CountingInterrupter : public InspectorContext, public InspectorInterrupter {
 public:
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override {
    if (++checks > allowed) throw InspectorInterruption();
  }

  mutable int checks = 0;
  int allowed = 1000;
};

// A language, a tree holder, and the inspector allocator set to the holder's arena, as the
// expression object installs it around an evaluation.
class ExpressionTest : public ::testing::Test {
 protected:
  ExpressionTest() : m_allocator(holder.Arena()) {}

  template <typename Node, typename... Args>
  Node& Make(Args&&... args) {
    return holder.Make<Node>(std::forward<Args>(args)...);
  }
  ConstData Phrase(char const* text) { return holder.Keep(Bytes(text)); }
  // PHRASE (of the world).
  PropertyExpression& Global(char const* phrase) {
    return Make<PropertyExpression>(Phrase(phrase), nullptr, &Make<WorldExpression>());
  }
  // PHRASE of OBJECT.
  PropertyExpression& Of(char const* phrase, Expression& object) {
    return Make<PropertyExpression>(Phrase(phrase), nullptr, &object);
  }

  Language language;
  ExpressionHolder holder;

 private:
  InspectorAllocatorProvider m_allocator;
};

}  // namespace expression_test
