#pragma once
// Hand-built expression trees over fake inspectors that count their calls. Each test owns an
// engine context with the built-in types and the fake properties it registers, and a holder
// whose arena is the inspector allocator while the test evaluates; nothing reaches the
// process-wide registry.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/RelevanceTestSupport.h"

namespace fake_inspector_test {

// One call of a fake: writes a value into result and answers true, answers false for no value,
// or throws. object is the property's object value; position counts the calls of one iteration
// (always 0 for a plain property).
using Behaviour = std::function<bool(void* result, void const* object, std::size_t position)>;

struct FakeInspector {
  Behaviour behaviour;
  int calls = 0;
};

inline bool Call(FakeInspector const* data, void* result, void const* object, std::size_t position) {
  auto* const fake = const_cast<FakeInspector*>(data);
  ++fake->calls;
  return fake->behaviour(result, object, position);
}

inline bool PlainThunk(void* result, void const*, void const* object, void*, void const* data) {
  return Call(static_cast<FakeInspector const*>(data), result, object, 0);
}

inline bool FirstThunk(void* result, void const*, void const* object, void* iterator, void const* data) {
  *static_cast<std::size_t*>(iterator) = 0;
  return Call(static_cast<FakeInspector const*>(data), result, object, 0);
}

inline bool NextThunk(void* result, void const*, void const* object, void* iterator, void const* data) {
  std::size_t& position = *static_cast<std::size_t*>(iterator);
  return Call(static_cast<FakeInspector const*>(data), result, object, ++position);
}

template <typename T>
Behaviour Yield(T value) {
  return [value](void* result, void const*, std::size_t) {
    std::memcpy(result, &value, sizeof value);
    return true;
  };
}

// The values in turn, one per call of an iteration, then no more.
template <typename T>
Behaviour YieldEach(std::vector<T> values) {
  return [values = std::move(values)](void* result, void const*, std::size_t position) {
    if (position >= values.size()) return false;
    T const value = values[position];
    std::memcpy(result, &value, sizeof value);
    return true;
  };
}

inline Behaviour Nothing() {
  return [](void*, void const*, std::size_t) { return false; };
}

template <typename E>
Behaviour Throw(E error) {
  return [error](void*, void const*, std::size_t) -> bool { throw error; };
}

// A boolean property of integers: the answer for each integer object.
inline Behaviour OfInteger(std::function<bool(std::int64_t object, bool& answer)> decide) {
  return [decide = std::move(decide)](void* result, void const* object, std::size_t) {
    bool answer = false;
    if (!decide(*static_cast<std::int64_t const*>(object), answer)) return false;
    *static_cast<unsigned char*>(result) = answer ? 1 : 0;
    return true;
  };
}

// Fingerprint functions that leave distinct traces, so tests see which were called.
inline void MixSeven(Fingerprinter& fingerprinter) { fingerprinter.AccumulateConstant(7); }
inline void MixEleven(Fingerprinter& fingerprinter) { fingerprinter.AccumulateConstant(11); }

inline void FingerprintBytes1(Fingerprinter& fingerprinter, void const* value) {
  Fingerprint_Byte_Range(fingerprinter, value, static_cast<unsigned char const*>(value) + 1);
}
inline void FingerprintBytes8(Fingerprinter& fingerprinter, void const* value) {
  Fingerprint_Byte_Range(fingerprinter, value, static_cast<unsigned char const*>(value) + 8);
}
inline void DestroyNothing(void*) {}

// Fingerprints the tree along the path an evaluation wrote into word, past the marker bit the
// word starts with.
inline Expression::Error FingerprintFromPath(Expression& root, Fingerprinter& fingerprinter,
                                             std::uint32_t word) {
  EvaluationPathReader reader(word);
  bool marker = false;
  reader >> marker;
  return root.Fingerprint(fingerprinter, reader);
}

// A pacing policy that counts how often it is asked, and interrupts when told to.
class PacedContext : public InspectorContext, public InspectorInterrupter {
 public:
  bool TooSoon() const override {
    ++asked;
    return !interrupt;
  }
  void ThrowInterruptingEvent() const override { throw InspectorInterruption(); }

  mutable int asked = 0;
  bool interrupt = false;
};

// A node that yields scripted integers (or booleans: non-zero is true) without calling any
// inspector or interruption check, and counts the calls it receives.
class ScriptedNode final : public Expression {
 public:
  ScriptedNode(char const* typeName, std::vector<std::int64_t> values, bool isPlural = true)
      : m_typeName(typeName), m_values(std::move(values)), m_plural(isPlural) {}

  Error GetFirst() override {
    ++firsts;
    m_position = 0;
    return Produce();
  }
  Error GetNext() override {
    ++nexts;
    ++m_position;
    return Produce();
  }
  Error Stop() override {
    ++stops;
    result.value = nullptr;
    if (throwOnStop) throw std::runtime_error("stop");
    return NoError;
  }
  bool DependencyOnItKnown() const override { return true; }
  void AddDependencyOnIt(Fingerprinter&) const override {}
  void Bind(Expression const*, StackAllocatorBase&) override {
    GuardType const* const found = GetEngineContext().GetTypeRegistry().MutableLookup(m_typeName);
    if (!found) throw std::runtime_error("no type");
    BindBorrowedResult(*found, m_plural);
  }
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  std::vector<Expression const*> GetLeaf() const override { return {}; }
  char const* GetExpressionName() const override { return "ScriptedNode"; }

  int firsts = 0;
  int nexts = 0;
  int stops = 0;
  bool throwOnStop = false;

 private:
  Error Produce() {
    if (m_position >= m_values.size()) {
      result.value = nullptr;
      return NoError;
    }
    m_integer = m_values[m_position];
    m_boolean = m_integer != 0 ? 1 : 0;
    result.value =
        std::strcmp(m_typeName, "boolean") == 0 ? static_cast<void const*>(&m_boolean) : &m_integer;
    return NoError;
  }

  char const* m_typeName;
  std::vector<std::int64_t> m_values;
  bool m_plural;
  std::size_t m_position = 0;
  std::int64_t m_integer = 0;
  unsigned char m_boolean = 0;
};

class FakeEngine {
 public:
  FakeEngine() : m_maintainer(&m_context) {
    AddType("", 1, nullptr);
    AddType("boolean", 1, &FingerprintBytes1);
    AddType("integer", 8, &FingerprintBytes8);
    AddType("string", 16, nullptr);
    AddType("undefined", 1, nullptr);
    // Unrelated to every other type.
    AddType("fruit", 8, nullptr);
  }

  ~FakeEngine() {
    m_holder.Clear();
    for (auto& block : m_properties) Unregister_Property(&block);
    for (auto& block : m_types) Unregister_Type(&block);
  }

  FakeEngine(FakeEngine const&) = delete;
  FakeEngine& operator=(FakeEngine const&) = delete;

  // A plain property of the object type ("" for a global one).
  FakeInspector& Property(char const* singular, char const* plural, char const* object, char const* result,
                          Behaviour behaviour, InspectorFingerprintFunction fingerprint = &MixSeven) {
    FakeInspector& fake = m_fakes.emplace_back(FakeInspector{std::move(behaviour)});
    PropertyRegistrationBlock& block = m_properties.emplace_back();
    Register_Property(&block, sizeof block, singular, plural, "", object, result, &PlainThunk, &fake,
                      fingerprint);
    return fake;
  }

  // An iterated property: the behaviour is asked with positions 0, 1, ... until it answers false.
  FakeInspector& Iterated(char const* singular, char const* plural, char const* object, char const* result,
                          Behaviour behaviour, InspectorFingerprintFunction fingerprint = &MixSeven) {
    FakeInspector& fake = m_fakes.emplace_back(FakeInspector{std::move(behaviour)});
    PropertyRegistrationBlock& block = m_properties.emplace_back();
    Register_Iterated_Property(&block, sizeof block, singular, plural, "", object, result,
                               sizeof(std::size_t), nullptr, nullptr, &FirstThunk, &NextThunk, &fake,
                               fingerprint);
    return fake;
  }

  GuardType const& Type(char const* name) {
    GuardType const* const type = m_context.GetTypeRegistry().MutableLookup(name);
    if (!type) throw std::runtime_error(std::string("no type ") + name);
    return *type;
  }

  template <typename Node, typename... Args>
  Node& Make(Args&&... args) {
    return m_holder.Make<Node>(std::forward<Args>(args)...);
  }

  // "phrase" of the world.
  Expression& Global(char const* phrase) {
    Expression& world = Make<WorldExpression>();
    return Make<PropertyExpression>(m_holder.Keep(ConstData(std::string_view(phrase))), nullptr, &world);
  }
  // "phrase of object".
  Expression& Of(char const* phrase, Expression& object) {
    return Make<PropertyExpression>(m_holder.Keep(ConstData(std::string_view(phrase))), nullptr, &object);
  }
  Expression& Integer(std::int64_t value) { return Make<IntegerExpression>(value); }
  Expression& It() { return Make<ItExpression>(); }
  ScriptedNode& Scripted(char const* typeName, std::vector<std::int64_t> values, bool isPlural = true) {
    return Make<ScriptedNode>(typeName, std::move(values), isPlural);
  }

  // Binds the tree whose root is the node made last, as the tree builder does.
  Expression& Bind() {
    InspectorAllocatorProvider const allocator(m_holder.Arena());
    m_holder.Bind();
    return *m_holder.Root();
  }

  // Binds, then reads the root's whole stream: the values separated by spaces, then "!" and
  // the code or the class of the exception that ended it. The tree's invariants are checked
  // after every call.
  std::string Run() {
    Expression& root = Bind();
    return Evaluate(root);
  }

  std::string Evaluate(Expression& root) {
    InspectorAllocatorProvider const allocator(m_holder.Arena());
    std::string text;
    try {
      TentativeValue stream(root);
      Expression::Error code = stream.GetFirst();
      for (; code == Expression::NoError && root.HasValue(); code = stream.GetNext()) {
        Check(root);
        Add(text, Format(root));
      }
      Check(root);
      if (code != Expression::NoError) Add(text, "!" + std::to_string(code));
    } catch (std::exception const& e) {
      Check(root);
      Add(text, std::string(1, '!').append(relevance_test::ClassName(typeid(e))));
    }
    return text;
  }

  ExpressionHolder& Holder() { return m_holder; }
  TypeRegistry& Registry() { return m_context.GetTypeRegistry(); }

 private:
  void AddType(char const* name, std::uint32_t size, ValueFingerprintFunction fingerprint) {
    TypeRegistrationBlock& block = m_types.emplace_back();
    Register_Type(&block, sizeof block, name, size, &DestroyNothing, nullptr, fingerprint);
  }

  std::string Format(Expression const& node) {
    GuardType const* const type = node.Type();
    if (type == &Type("boolean")) return *static_cast<unsigned char const*>(node.Value()) ? "true" : "false";
    if (type == &Type("integer")) return std::to_string(*static_cast<std::int64_t const*>(node.Value()));
    return std::string("<") + type->Name() + ">";
  }

  static void Add(std::string& text, std::string const& word) {
    if (!text.empty()) text += ' ';
    text += word;
  }

  static void Check(Expression const& root) {
    if (!root.StateIsValid()) throw std::logic_error("tree state invalid");
  }

  EngineContext m_context;
  EngineContextMaintainer m_maintainer;
  // Deques: registered blocks and the fakes they point at must never move.
  std::deque<TypeRegistrationBlock> m_types;
  std::deque<PropertyRegistrationBlock> m_properties;
  std::deque<FakeInspector> m_fakes;
  ExpressionHolder m_holder;
};

}  // namespace fake_inspector_test
