#pragma once
// Typed inspector definitions. A source file that defines inspectors declares one static object
// per registration, next to the typed function it registers:
//
//   namespace {
//   Type<integer, Fingerprintable> const integerType;
//   Property<integer, integer> const absoluteValue("absolute value", "absolute values",
//                                                  absolute_value_of, DependsOnlyOnParameters);
//   Cast<integer, inspector_string> const integerAsString("string", asString, DependsOnlyOnParameters);
//   OperatorPlus<integer, integer, integer> const integerPlus(DependsOnlyOnParameters);
//   }  // namespace
//
// Each object owns its registration block, registers in its constructor (during the file's
// static initialisation), unregisters in its destructor (at exit) and passes its own address as
// the data pointer, so its untyped callback finds the typed function again. The function
// pointer types are exact: a getter whose parameters or result do not match the template's
// value classes does not compile.
//
// Value classes. Every class used as a template argument names its registered type with a
// static member function `static char const* TypeName();`. Define it out of line in the source
// file that registers the type: any file that uses the type then references that object file,
// which is what makes the linker keep the type's static registrations out of a static library.
//
// Fingerprint functions. Every property, cast and operator is given one explicitly (there is no
// default, because a wrong one makes a changed result look unchanged): DependsOnlyOnParameters
// when the result depends on the operands alone, a global dependency's function, or nullptr
// when the result can only be fingerprinted through its value.
//
// Getters that have no value to give throw NoSuchObject (EngineErrors.h), which the engine's
// accessors turn into "no value"; every other exception passes through unchanged. The property
// templates also take the non-throwing form `bool f(InspectorResult<R> result, ...)`, which
// constructs the result and answers true, or constructs nothing and answers false.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/WorldInspector.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"

class inspector_string;

// Put before the direct object in the parameters of a typed function that takes one, so that
// an index and an object of the same class cannot be swapped unnoticed.
struct Of {};

// The registered name of a value class.
template <typename T>
char const* TypeNameOf() {
  return T::TypeName();
}

// The storage of one result, given to a non-throwing getter.
template <typename R>
class InspectorResult {
 public:
  explicit InspectorResult(void* storage) : m_storage(storage) {}

  // Call at most once, and answer true exactly when it was called.
  template <typename... A>
  R& Construct(A&&... arguments) {
    return *::new (m_storage) R(std::forward<A>(arguments)...);
  }

 private:
  void* m_storage;
};

// --- Types ------------------------------------------------------------------------------------

enum FingerprintingChoice : int { NotFingerprintable = 0, Fingerprintable = 1 };

// The destroy and fingerprint functions registered for T. Fingerprinting uses T's
// `operator<<(Fingerprinter&, T const&)`. A trivially destructible T registers no destroy
// function, so that dropping its values calls nothing.
template <typename T, FingerprintingChoice Choice>
struct InspectorTypeInfo {
  static void Destroy(void* value) { static_cast<T*>(value)->~T(); }
  static constexpr ValueDestroyFunction DestroyFunction() {
    if constexpr (std::is_trivially_destructible_v<T>) {
      return nullptr;
    } else {
      return &Destroy;
    }
  }
  static void Fingerprint(Fingerprinter& fingerprinter, void const* value) {
    fingerprinter << *static_cast<T const*>(value);
  }
  static constexpr ValueFingerprintFunction FingerprintFunction() {
    if constexpr (Choice == Fingerprintable) {
      return &Fingerprint;
    } else {
      return nullptr;
    }
  }
};

namespace zln_detail {

template <typename T, FingerprintingChoice Choice>
class TypeDefinition {
 public:
  TypeDefinition(TypeDefinition const&) = delete;
  TypeDefinition& operator=(TypeDefinition const&) = delete;
  ~TypeDefinition() { Unregister_Type(&m_block); }

 protected:
  explicit TypeDefinition(char const* parentName) {
    static_assert(sizeof(T) <= UINT32_MAX);
    Register_Type(&m_block, sizeof m_block, TypeNameOf<T>(), static_cast<std::uint32_t>(sizeof(T)),
                  InspectorTypeInfo<T, Choice>::DestroyFunction(), parentName,
                  InspectorTypeInfo<T, Choice>::FingerprintFunction());
  }

 private:
  // The engine links the record into its lists, also in objects declared const.
  mutable TypeRegistrationBlock m_block{};
};

}  // namespace zln_detail

// The type named T::TypeName(), with the value size of T and no parent.
template <typename T, FingerprintingChoice Choice>
class Type : zln_detail::TypeDefinition<T, Choice> {
 public:
  Type() : zln_detail::TypeDefinition<T, Choice>(nullptr) {}
};

// The same, inheriting from Base: a T value must begin with a Base value, since the engine
// hands it to Base's inspectors as it is.
template <typename T, typename Base, FingerprintingChoice Choice>
class DerivedType : zln_detail::TypeDefinition<T, Choice> {
 public:
  static_assert(sizeof(T) >= sizeof(Base), "a derived value holds its parent's value");
  DerivedType() : zln_detail::TypeDefinition<T, Choice>(TypeNameOf<Base>()) {}
};

// --- Global dependencies ---------------------------------------------------------------------

// A named piece of machine state that results may depend on ("TimeZoneDependency"). Phrases that
// read it pass a fingerprint function that calls Fingerprint_Global with Block(), so that a
// stored fingerprint records the dependency as one mask bit and the state is read only when the
// fingerprint is checked.
class GlobalDependencyDefinition {
 public:
  GlobalDependencyDefinition(char const* name, DependencyFingerprintFunction function) {
    Register_Global_Dependency(&m_block, sizeof m_block, name, function);
  }
  GlobalDependencyDefinition(GlobalDependencyDefinition const&) = delete;
  GlobalDependencyDefinition& operator=(GlobalDependencyDefinition const&) = delete;
  ~GlobalDependencyDefinition() { Unregister_Global_Dependency(&m_block); }

  GlobalDependencyRegistrationBlock const& Block() const { return m_block; }

 private:
  mutable GlobalDependencyRegistrationBlock m_block{};
};

// --- Shared machinery of the property templates ------------------------------------------------

// Iterator and aggregator state, constructed and destroyed in place by the engine.
template <typename It>
struct IteratorBasics {
  static void Construct(void* state) { ::new (state) It(); }
  static void Destroy(void* state) { static_cast<It*>(state)->~It(); }
  static constexpr std::uint32_t Size() {
    static_assert(sizeof(It) <= UINT32_MAX);
    return static_cast<std::uint32_t>(sizeof(It));
  }
};

// The phase function of phases that yield nothing.
inline bool GenericNullGetter(void*, void const*, void const*, void*, void const*) { return false; }

namespace zln_detail {

// Owns a property block; the derived template registers it and keeps its typed functions.
class PropertyDefinitionBase {
 public:
  PropertyDefinitionBase(PropertyDefinitionBase const&) = delete;
  PropertyDefinitionBase& operator=(PropertyDefinitionBase const&) = delete;
  ~PropertyDefinitionBase() { Unregister_Property(&m_block); }

 protected:
  PropertyDefinitionBase() = default;

  // The data pointer is this base; Self turns it back into the derived object.
  template <typename Derived>
  static Derived const& Self(void const* data) {
    return static_cast<Derived const&>(*static_cast<PropertyDefinitionBase const*>(data));
  }

  void RegisterPlain(char const* singular, char const* plural, char const* indexTypeName,
                     char const* objectTypeName, char const* resultTypeName, PropertyPhaseFunction getter,
                     InspectorFingerprintFunction fingerprint) const {
    Register_Property(&m_block, sizeof m_block, singular, plural, indexTypeName, objectTypeName,
                      resultTypeName, getter, this, fingerprint);
  }

  void RegisterIterated(char const* singular, char const* plural, char const* indexTypeName,
                        char const* objectTypeName, char const* resultTypeName, std::uint32_t stateSize,
                        IteratorConstructFunction constructor, IteratorDestroyFunction destructor,
                        PropertyPhaseFunction first, PropertyPhaseFunction next,
                        InspectorFingerprintFunction fingerprint,
                        PropertyCountFunction count = nullptr) const {
    Register_Iterated_Property(&m_block, sizeof m_block, singular, plural, indexTypeName, objectTypeName,
                               resultTypeName, stateSize, constructor, destructor, first, next, this,
                               fingerprint, count);
  }

  void RegisterAggregate(char const* singular, char const* plural, char const* indexTypeName,
                         char const* objectTypeName, char const* resultTypeName, std::uint32_t stateSize,
                         IteratorConstructFunction constructor, IteratorDestroyFunction destructor,
                         PropertyPhaseFunction firstInitial, PropertyPhaseFunction nextInitial,
                         PropertyPhaseFunction firstMiddle, PropertyPhaseFunction nextMiddle,
                         PropertyPhaseFunction firstFinal, PropertyPhaseFunction nextFinal,
                         InspectorFingerprintFunction fingerprint) const {
    Register_Aggregate_Property(&m_block, sizeof m_block, singular, plural, indexTypeName, objectTypeName,
                                resultTypeName, stateSize, constructor, destructor, firstInitial, nextInitial,
                                firstMiddle, nextMiddle, firstFinal, nextFinal, this, fingerprint);
  }

 private:
  mutable PropertyRegistrationBlock m_block{};
};

// A typed getter in either form: R f(A...), or bool f(InspectorResult<R>, A...).
template <typename R, typename... A>
class TypedGetter {
 public:
  using Plain = R (*)(A...);
  using NoThrow = bool (*)(InspectorResult<R>, A...);

  explicit TypedGetter(Plain function) : m_plain(function) {}
  explicit TypedGetter(NoThrow function) : m_noThrow(function) {}

  bool Call(void* result, A... arguments) const {
    if (m_noThrow) return m_noThrow(InspectorResult<R>(result), arguments...);
    ::new (result) R(m_plain(arguments...));
    return true;
  }

 private:
  Plain m_plain = nullptr;
  NoThrow m_noThrow = nullptr;
};

// A non-negative integer index as the typed functions take it; false for a negative one.
inline bool NumberedIndex(void const* index, unsigned long long& number) {
  std::int64_t const value = static_cast<integer const*>(index)->Value();
  if (value < 0) return false;
  number = static_cast<unsigned long long>(value);
  return true;
}

template <typename T>
T const& ValueAt(void const* value) {
  return *static_cast<T const*>(value);
}

// How a property reads its index and its object: the registered type name, and the arguments
// the typed function takes for it, handed to `then`. Reading answers false, without calling
// `then`, where there is no value to give.
struct NoIndex {
  static char const* TypeName() { return ""; }
  template <typename F>
  static bool Read(void const*, F&& then) {
    return then();
  }
};

template <typename I>
struct IndexOf {
  static char const* TypeName() { return TypeNameOf<I>(); }
  template <typename F>
  static bool Read(void const* index, F&& then) {
    return then(ValueAt<I>(index));
  }
};

struct NumberIndex {
  static char const* TypeName() { return TypeNameOf<integer>(); }
  template <typename F>
  static bool Read(void const* index, F&& then) {
    unsigned long long number;
    if (!NumberedIndex(index, number)) return false;
    return then(number);
  }
};

struct WorldObject {
  static char const* TypeName() { return TypeNameOf<world>(); }
  template <typename F>
  static bool Read(void const*, F&& then) {
    return then();
  }
};

template <typename O>
struct ObjectOf {
  static char const* TypeName() { return TypeNameOf<O>(); }
  template <typename F>
  static bool Read(void const* object, F&& then) {
    return then(ValueAt<O>(object));
  }
};

// For functions that take Of before their object.
template <typename O>
struct MarkedObjectOf {
  static char const* TypeName() { return TypeNameOf<O>(); }
  template <typename F>
  static bool Read(void const* object, F&& then) {
    return then(Of{}, ValueAt<O>(object));
  }
};

// The index is read first, so a negative number gives no value before the object is looked at.
template <typename Index, typename Object, typename F>
bool ReadArguments(void const* index, void const* object, F&& then) {
  return Index::Read(index, [&](auto const&... fromIndex) {
    return Object::Read(object, [&](auto const&... fromObject) { return then(fromIndex..., fromObject...); });
  });
}

// Every plain property: registers one getter that takes the arguments A... read as Index and
// Object say.
template <typename Index, typename Object, typename R, typename... A>
class PlainProperty : public PropertyDefinitionBase {
 public:
  PlainProperty(char const* singular, char const* plural, R (*function)(A...),
                InspectorFingerprintFunction fingerprint)
      : m_getter(function) {
    Register(singular, plural, fingerprint);
  }
  PlainProperty(char const* singular, char const* plural, bool (*function)(InspectorResult<R>, A...),
                InspectorFingerprintFunction fingerprint)
      : m_getter(function) {
    Register(singular, plural, fingerprint);
  }

 private:
  void Register(char const* singular, char const* plural, InspectorFingerprintFunction fingerprint) const {
    RegisterPlain(singular, plural, Index::TypeName(), Object::TypeName(), TypeNameOf<R>(), &Get, fingerprint);
  }
  static bool Get(void* result, void const* index, void const* object, void*, void const* data) {
    TypedGetter<R, A...> const& getter = Self<PlainProperty>(data).m_getter;
    return ReadArguments<Index, Object>(index, object,
                                        [&](auto const&... arguments) { return getter.Call(result, arguments...); });
  }

  TypedGetter<R, A...> m_getter;
};

}  // namespace zln_detail

// --- Plain properties ------------------------------------------------------------------------

// A property of the world without index: "greatest integer".
template <typename R>
class GlobalProperty : public zln_detail::PlainProperty<zln_detail::NoIndex, zln_detail::WorldObject, R> {
 public:
  using zln_detail::PlainProperty<zln_detail::NoIndex, zln_detail::WorldObject, R>::PlainProperty;
};

// A property of the world with an index of class I: "integer "12"".
template <typename R, typename I>
class PropertyByIndexOfWorld
    : public zln_detail::PlainProperty<zln_detail::IndexOf<I>, zln_detail::WorldObject, R, I const&> {
 public:
  using zln_detail::PlainProperty<zln_detail::IndexOf<I>, zln_detail::WorldObject, R, I const&>::PlainProperty;
};

// A property of the world with a string index: "boolean "true"". The non-throwing form is the
// one for phrases that commonly have no value.
template <typename R>
using NamedGlobalProperty = PropertyByIndexOfWorld<R, inspector_string>;

// A property of the world with an integer index, given to the function as unsigned: a negative
// index gives no value without calling it.
template <typename R>
class NumberedGlobalProperty
    : public zln_detail::PlainProperty<zln_detail::NumberIndex, zln_detail::WorldObject, R, unsigned long long> {
 public:
  using zln_detail::PlainProperty<zln_detail::NumberIndex, zln_detail::WorldObject, R,
                                  unsigned long long>::PlainProperty;
};

// A property of an O with an integer index: "bit 3 of 5". A negative index gives no value
// without calling the function.
template <typename O, typename R>
class NumberedProperty : public zln_detail::PlainProperty<zln_detail::NumberIndex, zln_detail::ObjectOf<O>, R,
                                                          unsigned long long, O const&> {
 public:
  using zln_detail::PlainProperty<zln_detail::NumberIndex, zln_detail::ObjectOf<O>, R, unsigned long long,
                                  O const&>::PlainProperty;
};

// A property of an O without index: "absolute value of -3".
template <typename O, typename R>
class Property : public zln_detail::PlainProperty<zln_detail::NoIndex, zln_detail::ObjectOf<O>, R, O const&> {
 public:
  using zln_detail::PlainProperty<zln_detail::NoIndex, zln_detail::ObjectOf<O>, R, O const&>::PlainProperty;
};

// The same, for a function that takes Of before its object.
template <typename R, typename O>
class PropertyOfObject
    : public zln_detail::PlainProperty<zln_detail::NoIndex, zln_detail::MarkedObjectOf<O>, R, Of, O const&> {
 public:
  using zln_detail::PlainProperty<zln_detail::NoIndex, zln_detail::MarkedObjectOf<O>, R, Of,
                                  O const&>::PlainProperty;
};

// A property of an O with an index of class I: "character 2 of "abc"".
template <typename R, typename I, typename O>
class PropertyByIndexOfObject : public zln_detail::PlainProperty<zln_detail::IndexOf<I>, zln_detail::MarkedObjectOf<O>,
                                                                 R, I const&, Of, O const&> {
 public:
  using zln_detail::PlainProperty<zln_detail::IndexOf<I>, zln_detail::MarkedObjectOf<O>, R, I const&, Of,
                                  O const&>::PlainProperty;
};

// --- Iterated properties ---------------------------------------------------------------------
//
// The iterator class It is default-constructed in the iterator state when the expression is
// bound, and keeps whatever it likes between the first and the following calls. The optional
// start member (returning void) runs before the first member with the same arguments; the
// optional done test (`bool Done() const`) runs before the first and every next member and ends
// the sequence when it answers true. Pass nullptr for either, or use the constructor without
// them. An iterator may also end its sequence by throwing NoSuchObject from its first or next
// member.
//
// An iterator whose values cost much to make and little to pass over may also offer a count
// member, `std::uint64_t CountRest(std::uint64_t limit, A...)`: the number of values its next
// member would still give (up to the limit), passing over them as it would, with the same
// checks and failures, and leaving the iterator at its end. "number of" then takes it instead
// of asking for each value.

namespace zln_detail {

template <typename It, typename R, typename... A>
class IteratedMembers {
 public:
  using Start = void (It::*)(A...);
  using Done = bool (It::*)() const;
  using Step = R (It::*)(A...);
  using Count = std::uint64_t (It::*)(std::uint64_t, A...);

  IteratedMembers(Start start, Done done, Step first, Step next, Count count = nullptr)
      : m_start(start), m_done(done), m_first(first), m_next(next), m_count(count) {}

  bool Counts() const { return m_count != nullptr; }
  std::uint64_t CountRest(std::uint64_t limit, void* state, A... arguments) const {
    It& iterator = *static_cast<It*>(state);
    if (m_done && (iterator.*m_done)()) return 0;
    return (iterator.*m_count)(limit, arguments...);
  }

  bool First(void* result, void* state, A... arguments) const {
    It& iterator = *static_cast<It*>(state);
    if (m_start) (iterator.*m_start)(arguments...);
    if (m_done && (iterator.*m_done)()) return false;
    ::new (result) R((iterator.*m_first)(arguments...));
    return true;
  }

  bool Next(void* result, void* state, A... arguments) const {
    It& iterator = *static_cast<It*>(state);
    if (m_done && (iterator.*m_done)()) return false;
    ::new (result) R((iterator.*m_next)(arguments...));
    return true;
  }

 private:
  Start m_start;
  Done m_done;
  Step m_first;
  Step m_next;
  Count m_count;
};

// Every iterated property: registers the iterator's members, which take the arguments A...
// read as Index and Object say.
template <typename Index, typename Object, typename It, typename R, typename... A>
class IteratedProperty : public PropertyDefinitionBase {
  using Members = IteratedMembers<It, R, A...>;

 public:
  IteratedProperty(char const* singular, char const* plural, typename Members::Step first,
                   typename Members::Step next, InspectorFingerprintFunction fingerprint)
      : IteratedProperty(singular, plural, nullptr, nullptr, first, next, fingerprint) {}
  IteratedProperty(char const* singular, char const* plural, typename Members::Start start,
                   typename Members::Done done, typename Members::Step first, typename Members::Step next,
                   InspectorFingerprintFunction fingerprint)
      : IteratedProperty(singular, plural, start, done, first, next, nullptr, fingerprint) {}
  // With the count member (see above).
  IteratedProperty(char const* singular, char const* plural, typename Members::Start start,
                   typename Members::Done done, typename Members::Step first, typename Members::Step next,
                   typename Members::Count count, InspectorFingerprintFunction fingerprint)
      : m_members(start, done, first, next, count) {
    RegisterIterated(singular, plural, Index::TypeName(), Object::TypeName(), TypeNameOf<R>(),
                     IteratorBasics<It>::Size(), &IteratorBasics<It>::Construct, &IteratorBasics<It>::Destroy,
                     &First, &Next, fingerprint, m_members.Counts() ? &CountRest : nullptr);
  }

 private:
  static bool First(void* result, void const* index, void const* object, void* state, void const* data) {
    Members const& members = Self<IteratedProperty>(data).m_members;
    return ReadArguments<Index, Object>(
        index, object, [&](auto const&... arguments) { return members.First(result, state, arguments...); });
  }
  static bool Next(void* result, void const* index, void const* object, void* state, void const* data) {
    Members const& members = Self<IteratedProperty>(data).m_members;
    return ReadArguments<Index, Object>(
        index, object, [&](auto const&... arguments) { return members.Next(result, state, arguments...); });
  }
  static std::uint64_t CountRest(std::uint64_t limit, void const* index, void const* object, void* state,
                                 void const* data) {
    Members const& members = Self<IteratedProperty>(data).m_members;
    std::uint64_t counted = 0;
    ReadArguments<Index, Object>(index, object, [&](auto const&... arguments) {
      counted = members.CountRest(limit, state, arguments...);
      return true;
    });
    return counted;
  }

  Members m_members;
};

}  // namespace zln_detail

// Members: R First(), R Next().
template <typename It, typename R>
class IteratedPropertyOfWorld
    : public zln_detail::IteratedProperty<zln_detail::NoIndex, zln_detail::WorldObject, It, R> {
 public:
  using zln_detail::IteratedProperty<zln_detail::NoIndex, zln_detail::WorldObject, It, R>::IteratedProperty;
};

// Members taking the index: R FirstWithName(I const&), R NextWithName(I const&).
template <typename It, typename R, typename I>
class IteratedPropertyByIndexOfWorld
    : public zln_detail::IteratedProperty<zln_detail::IndexOf<I>, zln_detail::WorldObject, It, R, I const&> {
 public:
  using zln_detail::IteratedProperty<zln_detail::IndexOf<I>, zln_detail::WorldObject, It, R,
                                     I const&>::IteratedProperty;
};

// Members taking the object: R FirstWithInput(Of, O const&), R NextWithInput(Of, O const&).
template <typename It, typename R, typename O>
class IteratedPropertyOfObject
    : public zln_detail::IteratedProperty<zln_detail::NoIndex, zln_detail::MarkedObjectOf<O>, It, R, Of, O const&> {
 public:
  using zln_detail::IteratedProperty<zln_detail::NoIndex, zln_detail::MarkedObjectOf<O>, It, R, Of,
                                     O const&>::IteratedProperty;
};

// Members taking both: R FirstWithNameAndDirectObject(I const&, Of, O const&) and its next.
template <typename It, typename R, typename I, typename O>
class IteratedPropertyByIndexOfObject
    : public zln_detail::IteratedProperty<zln_detail::IndexOf<I>, zln_detail::MarkedObjectOf<O>, It, R, I const&,
                                          Of, O const&> {
 public:
  using zln_detail::IteratedProperty<zln_detail::IndexOf<I>, zln_detail::MarkedObjectOf<O>, It, R, I const&, Of,
                                     O const&>::IteratedProperty;
};

// --- Aggregate properties --------------------------------------------------------------------
//
// "minimum of (3; 1; 2)": the aggregator class Agg lives in the iterator state. Each evaluation
// calls its initialize member once, its aggregate member with every object value in turn, then
// its first final member once and its next final member while values come. A final member with
// nothing (more) to report throws NoSuchObject.

namespace zln_detail {

// Every aggregate: the aggregate member takes the index's arguments A... (read as Index says)
// before the object, since the engine hands the index over only with each object value.
template <typename Index, typename Agg, typename R, typename O, typename... A>
class AggregateProperty : public PropertyDefinitionBase {
 public:
  using Initialize = void (Agg::*)();
  using Aggregate = void (Agg::*)(A..., Of, O const&);
  using Final = R (Agg::*)();

  AggregateProperty(char const* singular, char const* plural, Initialize initialize, Aggregate aggregate,
                    Final firstFinal, Final nextFinal, InspectorFingerprintFunction fingerprint)
      : m_initialize(initialize), m_aggregate(aggregate), m_firstFinal(firstFinal), m_nextFinal(nextFinal) {
    RegisterAggregate(singular, plural, Index::TypeName(), TypeNameOf<O>(), TypeNameOf<R>(),
                      IteratorBasics<Agg>::Size(), &IteratorBasics<Agg>::Construct, &IteratorBasics<Agg>::Destroy,
                      &FirstInitial, &GenericNullGetter, &FirstMiddle, &GenericNullGetter, &FirstFinal, &NextFinal,
                      fingerprint);
  }

 private:
  static Agg& State(void* state) { return *static_cast<Agg*>(state); }
  static bool FirstInitial(void*, void const*, void const*, void* state, void const* data) {
    (State(state).*Self<AggregateProperty>(data).m_initialize)();
    return false;
  }
  static bool FirstMiddle(void*, void const* index, void const* object, void* state, void const* data) {
    Aggregate const aggregate = Self<AggregateProperty>(data).m_aggregate;
    Index::Read(index, [&](auto const&... fromIndex) {
      (State(state).*aggregate)(fromIndex..., Of{}, ValueAt<O>(object));
      return false;
    });
    return false;
  }
  static bool FirstFinal(void* result, void const*, void const*, void* state, void const* data) {
    ::new (result) R((State(state).*Self<AggregateProperty>(data).m_firstFinal)());
    return true;
  }
  static bool NextFinal(void* result, void const*, void const*, void* state, void const* data) {
    ::new (result) R((State(state).*Self<AggregateProperty>(data).m_nextFinal)());
    return true;
  }

  Initialize m_initialize;
  Aggregate m_aggregate;
  Final m_firstFinal;
  Final m_nextFinal;
};

}  // namespace zln_detail

// Members: void Initialize(), void Aggregate(Of, O const&), R FirstFinal(), R NextFinal().
template <typename Agg, typename R, typename O>
class AggregatePropertyOfObject : public zln_detail::AggregateProperty<zln_detail::NoIndex, Agg, R, O> {
 public:
  using zln_detail::AggregateProperty<zln_detail::NoIndex, Agg, R, O>::AggregateProperty;
};

// With an index of class I ("concatenation ", " of ("a"; "b")"): the aggregate member is
// void Aggregate(I const&, Of, O const&).
template <typename Agg, typename R, typename I, typename O>
class AggregatePropertyByIndexOfObject
    : public zln_detail::AggregateProperty<zln_detail::IndexOf<I>, Agg, R, O, I const&> {
 public:
  using zln_detail::AggregateProperty<zln_detail::IndexOf<I>, Agg, R, O, I const&>::AggregateProperty;
};

// --- Casts -----------------------------------------------------------------------------------

// "<A> as <phrase>", giving a B.
template <typename A, typename B>
class Cast {
 public:
  Cast(char const* phrase, B (*function)(A const&), InspectorFingerprintFunction fingerprint)
      : m_function(function) {
    Register_Cast(&m_block, sizeof m_block, phrase, TypeNameOf<A>(), TypeNameOf<B>(), &Thunk,
                  static_cast<void const*>(this), fingerprint);
  }
  Cast(Cast const&) = delete;
  Cast& operator=(Cast const&) = delete;
  ~Cast() { Unregister_Cast(&m_block); }

 private:
  static void Thunk(void* result, void const* operand, void const* data) {
    ::new (result) B(static_cast<Cast const*>(data)->m_function(zln_detail::ValueAt<A>(operand)));
  }

  mutable CastRegistrationBlock m_block{};
  B (*m_function)(A const&);
};

// --- Operators -------------------------------------------------------------------------------

// The getter of every unary operator: calls the stored function on the operand.
template <typename A, typename R>
class Operator1 {
 public:
  Operator1(Operator1 const&) = delete;
  Operator1& operator=(Operator1 const&) = delete;
  ~Operator1() { Unregister_Unary_Operator(&m_block); }

 protected:
  Operator1(std::uint32_t id, R (*function)(A const&), InspectorFingerprintFunction fingerprint)
      : m_function(function) {
    Register_Unary_Operator(&m_block, sizeof m_block, id, TypeNameOf<A>(), TypeNameOf<R>(), &Thunk,
                            static_cast<void const*>(this), fingerprint);
  }
  // The non-throwing form: constructs the result and answers true, or answers false.
  Operator1(std::uint32_t id, bool (*function)(InspectorResult<R>, A const&),
            InspectorFingerprintFunction fingerprint)
      : m_tryFunction(function) {
    Register_Unary_Operator(&m_block, sizeof m_block, id, TypeNameOf<A>(), TypeNameOf<R>(), &TryThunk,
                            static_cast<void const*>(this), fingerprint);
  }

 private:
  static void Thunk(void* result, void const* operand, void const* data) {
    ::new (result) R(static_cast<Operator1 const*>(data)->m_function(zln_detail::ValueAt<A>(operand)));
  }
  static void TryThunk(void* result, void const* operand, void const* data) {
    if (!static_cast<Operator1 const*>(data)->m_tryFunction(InspectorResult<R>(result),
                                                            zln_detail::ValueAt<A>(operand))) {
      GetterNoValue::Report();
    }
  }

  mutable UnaryOperatorRegistrationBlock m_block{};
  R (*m_function)(A const&) = nullptr;
  bool (*m_tryFunction)(InspectorResult<R>, A const&) = nullptr;
};

namespace zln_detail {
// Names a function when the operator is compiled, so that its getter calls it directly.
template <auto Function>
struct FixedFunction {};
}  // namespace zln_detail

// The getter of every binary operator: calls the stored function on the two operands.
template <typename A, typename B, typename R>
class Operator2 {
 public:
  Operator2(Operator2 const&) = delete;
  Operator2& operator=(Operator2 const&) = delete;
  ~Operator2() { Unregister_Binary_Operator(&m_block); }

 protected:
  Operator2(std::uint32_t id, R (*function)(A const&, B const&), InspectorFingerprintFunction fingerprint)
      : m_function(function) {
    Register_Binary_Operator(&m_block, sizeof m_block, id, TypeNameOf<A>(), TypeNameOf<B>(), TypeNameOf<R>(),
                             &Thunk, static_cast<void const*>(this), fingerprint);
  }
  // The same with the function fixed when compiled: the getter has it inline instead of calling
  // through the stored pointer, which a comparison in a filter would pay for on every value.
  template <R (*Function)(A const&, B const&)>
  Operator2(std::uint32_t id, zln_detail::FixedFunction<Function>, InspectorFingerprintFunction fingerprint)
      : m_function(Function) {
    Register_Binary_Operator(&m_block, sizeof m_block, id, TypeNameOf<A>(), TypeNameOf<B>(), TypeNameOf<R>(),
                             &FixedThunk<Function>, static_cast<void const*>(this), fingerprint);
  }
  // The non-throwing form: constructs the result and answers true, or answers false.
  Operator2(std::uint32_t id, bool (*function)(InspectorResult<R>, A const&, B const&),
            InspectorFingerprintFunction fingerprint)
      : m_tryFunction(function) {
    Register_Binary_Operator(&m_block, sizeof m_block, id, TypeNameOf<A>(), TypeNameOf<B>(), TypeNameOf<R>(),
                             &TryThunk, static_cast<void const*>(this), fingerprint);
  }

 public:
  // The getter that the constructor with FixedFunction<Function> registers: the engine knows
  // such an operator by it.
  template <R (*Function)(A const&, B const&)>
  static BinaryGetter FixedGetter() {
    return &FixedThunk<Function>;
  }

 private:
  static void Thunk(void* result, void const* left, void const* right, void const* data) {
    ::new (result) R(static_cast<Operator2 const*>(data)->m_function(zln_detail::ValueAt<A>(left),
                                                                     zln_detail::ValueAt<B>(right)));
  }
  template <R (*Function)(A const&, B const&)>
  static void FixedThunk(void* result, void const* left, void const* right, void const*) {
    ::new (result) R(Function(zln_detail::ValueAt<A>(left), zln_detail::ValueAt<B>(right)));
  }
  static void TryThunk(void* result, void const* left, void const* right, void const* data) {
    if (!static_cast<Operator2 const*>(data)->m_tryFunction(
            InspectorResult<R>(result), zln_detail::ValueAt<A>(left), zln_detail::ValueAt<B>(right))) {
      GetterNoValue::Report();
    }
  }

  mutable BinaryOperatorRegistrationBlock m_block{};
  R (*m_function)(A const&, B const&) = nullptr;
  bool (*m_tryFunction)(InspectorResult<R>, A const&, B const&) = nullptr;
};

// An operator whose operation is a function of the caller's choice rather than the value
// classes' own C++ operator.
template <typename A, typename R>
class UnaryOperator : public Operator1<A, R> {
 public:
  UnaryOperator(std::uint32_t id, R (*function)(A const&), InspectorFingerprintFunction fingerprint)
      : Operator1<A, R>(id, function, fingerprint) {}
  UnaryOperator(std::uint32_t id, bool (*function)(InspectorResult<R>, A const&),
                InspectorFingerprintFunction fingerprint)
      : Operator1<A, R>(id, function, fingerprint) {}
};

template <typename A, typename B, typename R>
class BinaryOperator : public Operator2<A, B, R> {
 public:
  BinaryOperator(std::uint32_t id, R (*function)(A const&, B const&),
                 InspectorFingerprintFunction fingerprint)
      : Operator2<A, B, R>(id, function, fingerprint) {}
  BinaryOperator(std::uint32_t id, bool (*function)(InspectorResult<R>, A const&, B const&),
                 InspectorFingerprintFunction fingerprint)
      : Operator2<A, B, R>(id, function, fingerprint) {}
};

// The operators of the value classes' own C++ operators and relation functions. The operation
// is found when the template is instantiated, so it may be declared after this header.
namespace zln_detail {
template <typename A, typename R>
R Negate(A const& a) {
  return R(-a);
}
template <typename A, typename B, typename R>
R Add(A const& a, B const& b) {
  return R(a + b);
}
template <typename A, typename B, typename R>
R Subtract(A const& a, B const& b) {
  return R(a - b);
}
template <typename A, typename B, typename R>
R Multiply(A const& a, B const& b) {
  return R(a * b);
}
template <typename A, typename B, typename R>
R Divide(A const& a, B const& b) {
  return R(a / b);
}
template <typename A, typename B, typename R>
R Modulo(A const& a, B const& b) {
  return R(a % b);
}
template <typename A, typename B, typename R>
R Concatenation(A const& a, B const& b) {
  return R(Concatenate(a, b));
}
template <typename A, typename B>
boolean Equal(A const& a, B const& b) {
  return boolean(static_cast<bool>(a == b));
}
template <typename A, typename B>
boolean Less(A const& a, B const& b) {
  return boolean(static_cast<bool>(a < b));
}
template <typename A, typename B>
boolean LessOrEqual(A const& a, B const& b) {
  return boolean(static_cast<bool>(a <= b));
}
template <typename A, typename B>
boolean StartsWithRelation(A const& a, B const& b) {
  return boolean(static_cast<bool>(StartsWith(a, b)));
}
template <typename A, typename B>
boolean EndsWithRelation(A const& a, B const& b) {
  return boolean(static_cast<bool>(EndsWith(a, b)));
}
template <typename A, typename B>
boolean ContainsRelation(A const& a, B const& b) {
  return boolean(static_cast<bool>(Contains(a, b)));
}
}  // namespace zln_detail

template <typename A, typename R>
class UnaryOperatorMinus : public Operator1<A, R> {
 public:
  explicit UnaryOperatorMinus(InspectorFingerprintFunction fingerprint)
      : Operator1<A, R>(UnaryOperatorID::Minus, &zln_detail::Negate<A, R>, fingerprint) {}
};

#define ZLN_BINARY_OPERATOR_TEMPLATE(Name, id, function)                                                  \
  template <typename A, typename B, typename R>                                                           \
  class Name : public Operator2<A, B, R> {                                                                \
   public:                                                                                                \
    explicit Name(InspectorFingerprintFunction fingerprint)                                               \
        : Operator2<A, B, R>(BinaryOperatorID::id,                                                        \
                             zln_detail::FixedFunction<&zln_detail::function<A, B, R>>(), fingerprint) {} \
  };
ZLN_BINARY_OPERATOR_TEMPLATE(OperatorPlus, Plus, Add)
ZLN_BINARY_OPERATOR_TEMPLATE(BinaryOperatorMinus, Minus, Subtract)
ZLN_BINARY_OPERATOR_TEMPLATE(OperatorTimes, Times, Multiply)
ZLN_BINARY_OPERATOR_TEMPLATE(OperatorDivide, Divide, Divide)
ZLN_BINARY_OPERATOR_TEMPLATE(OperatorModulo, Mod, Modulo)
ZLN_BINARY_OPERATOR_TEMPLATE(OperatorConcatenate, Concatenate, Concatenation)
#undef ZLN_BINARY_OPERATOR_TEMPLATE

#define ZLN_RELATION_TEMPLATE(Name, id, function)                                                            \
  template <typename A, typename B>                                                                          \
  class Name : public Operator2<A, B, boolean> {                                                             \
   public:                                                                                                   \
    explicit Name(InspectorFingerprintFunction fingerprint)                                                  \
        : Operator2<A, B, boolean>(BinaryOperatorID::id,                                                     \
                                   zln_detail::FixedFunction<&zln_detail::function<A, B>>(), fingerprint) {} \
  };
ZLN_RELATION_TEMPLATE(RelationEqual, Equal, Equal)
ZLN_RELATION_TEMPLATE(RelationLess, LessThan, Less)
ZLN_RELATION_TEMPLATE(RelationLessOrEqual, LessThanOrEqual, LessOrEqual)
ZLN_RELATION_TEMPLATE(RelationStartsWith, StartsWith, StartsWithRelation)
ZLN_RELATION_TEMPLATE(RelationEndsWith, EndsWith, EndsWithRelation)
ZLN_RELATION_TEMPLATE(RelationContains, Contains, ContainsRelation)
#undef ZLN_RELATION_TEMPLATE
