/*
 * Registers types, properties, casts and operators straight from blocks supplied by the tests,
 * then looks at the raw lists, the filled records and the validated registry. A block has to stay
 * alive while it is linked, so tests unregister theirs or let the engine go first. The accessor
 * tests need no registry: small getters read an outcome through their data pointer and make a
 * value, make none or throw, and the tests watch the holder's `value`, which is non-null just when
 * a value was made. The last tests follow iterator state from arena to destruction, including a
 * destroy function that throws.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/ObjectHolder.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/RegistryTestSupport.h"

namespace inspector_registration_test {

using namespace registry_test;

namespace {

// Adds up all five raw lists, so a failed registration that landed in the list of another kind
// would be noticed too.
std::size_t RegistrationCount(TypeRegistry& registry) {
  return GetRegistrations<TypeRegistration>(registry).Count() +
         GetRegistrations<PropertyRegistration>(registry).Count() +
         GetRegistrations<CastRegistration>(registry).Count() +
         GetRegistrations<UnaryOperatorRegistration>(registry).Count() +
         GetRegistrations<BinaryOperatorRegistration>(registry).Count();
}

// Calls one registration function of each kind with a block of the given size (or none).
struct BlockCase {
  char const* kind;
  // Size of the record, not of the block: a block can be larger through padding, so one byte less
  // than the block might still be enough.
  std::size_t recordSize;
  // The lambdas stored here capture the test's blocks by reference, so the blocks have to outlive
  // the table.
  std::function<void(bool withBlock, std::size_t size)> call;
  std::function<bool(std::exception_ptr)> isKindError;
};

// Rethrowing is how the type behind an `exception_ptr` can be tested. The handler also matches
// classes derived from `E`. The pointer must not be null, since `std::rethrow_exception` requires
// an exception; the caller checks that first.
template <typename E>
bool Is(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (E const&) {
    return true;
  } catch (...) {
    return false;
  }
}

TEST(InspectorRegistration, BlockTooSmallThrowsTheKindsErrorAndLinksNothing) {
  ScopedEngine engine;
  TypeRegistrationBlock typeBlock{};
  PropertyRegistrationBlock propertyBlock{};
  CastRegistrationBlock castBlock{};
  UnaryOperatorRegistrationBlock unaryBlock{};
  BinaryOperatorRegistrationBlock binaryBlock{};
  // The three property functions can share one block and one expected error because none of these
  // calls is meant to succeed and link it.
  BlockCase const cases[] = {
      {"type", sizeof(TypeRegistration),
       [&](bool with, std::size_t size) {
         Register_Type(with ? &typeBlock : nullptr, size, "t", 8, &DestroyNothing, nullptr, nullptr);
       },
       &Is<TypeRegistrationBlockTooSmall>},
      {"property", sizeof(PropertyRegistration),
       [&](bool with, std::size_t size) {
         Register_Property(with ? &propertyBlock : nullptr, size, "x", "xs", "", "", "t", &NoValue, nullptr,
                           nullptr);
       },
       &Is<PropertyRegistrationBlockTooSmall>},
      {"iterated property", sizeof(PropertyRegistration),
       [&](bool with, std::size_t size) {
         Register_Iterated_Property(with ? &propertyBlock : nullptr, size, "x", "xs", "", "", "t", 8, nullptr,
                                    nullptr, &NoValue, &NoValue, nullptr, nullptr);
       },
       &Is<PropertyRegistrationBlockTooSmall>},
      {"aggregate property", sizeof(PropertyRegistration),
       [&](bool with, std::size_t size) {
         Register_Aggregate_Property(with ? &propertyBlock : nullptr, size, "x", "xs", "", "", "t", 8,
                                     nullptr, nullptr, nullptr, nullptr, &NoValue, nullptr, &NoValue, nullptr,
                                     nullptr, nullptr);
       },
       &Is<PropertyRegistrationBlockTooSmall>},
      {"cast", sizeof(CastRegistration),
       [&](bool with, std::size_t size) {
         Register_Cast(with ? &castBlock : nullptr, size, "t", "t", "t", &NoUnaryValue, nullptr, nullptr);
       },
       &Is<CastRegistrationBlockTooSmall>},
      {"unary operator", sizeof(UnaryOperatorRegistration),
       [&](bool with, std::size_t size) {
         Register_Unary_Operator(with ? &unaryBlock : nullptr, size, 0, "t", "t", &NoUnaryValue, nullptr,
                                 nullptr);
       },
       &Is<UnaryOperatorRegistrationBlockTooSmall>},
      {"binary operator", sizeof(BinaryOperatorRegistration),
       [&](bool with, std::size_t size) {
         Register_Binary_Operator(with ? &binaryBlock : nullptr, size, 0, "t", "t", "t", &NoBinaryValue,
                                  nullptr, nullptr);
       },
       &Is<BinaryOperatorRegistrationBlockTooSmall>},
  };
  for (BlockCase const& c : cases) {
    for (bool const withBlock : {true, false}) {
      std::exception_ptr error;
      try {
        // With a block, the size is one byte less than the record needs. Without one, a size of
        // 1024 is claimed, and the null pointer must still be refused with the same error.
        c.call(withBlock, withBlock ? c.recordSize - 1 : 1024);
      } catch (...) {
        error = std::current_exception();
      }
      // The test of `error` comes first: it turns a call that threw nothing into a failure and
      // keeps a null pointer away from `Is`.
      EXPECT_TRUE(error && c.isKindError(error))
          << c.kind << (withBlock ? " (one byte short)" : " (no block)");
      // Counted after each call, so the first message names the kind that left something linked.
      EXPECT_EQ(RegistrationCount(engine.Unvalidated()), 0u) << c.kind;
    }
  }
}

// Each block holds its record and no more than the alignment pads it to: thousands of them are
// statics that start-up writes.
template <typename Block, typename Record>
void ExpectBlockFitsRecord(char const* kind) {
  EXPECT_GE(sizeof(Block), sizeof(Record)) << kind;
  // The bound is strict. With a maximum alignment of 16, a 40-byte record may have a block of 48
  // bytes, but one of 56 fails.
  EXPECT_LT(sizeof(Block), sizeof(Record) + alignof(std::max_align_t)) << kind;
  // The declared size has to equal the record's size exactly, so a field that makes a record
  // larger fails here until the constant follows.
  EXPECT_EQ(Block::kDeclaredSize, sizeof(Record)) << kind;
}

TEST(InspectorRegistration, DeclaredBlockSizes) {
  ExpectBlockFitsRecord<TypeRegistrationBlock, TypeRegistration>("type");
  ExpectBlockFitsRecord<PropertyRegistrationBlock, PropertyRegistration>("property");
  ExpectBlockFitsRecord<CastRegistrationBlock, CastRegistration>("cast");
  ExpectBlockFitsRecord<UnaryOperatorRegistrationBlock, UnaryOperatorRegistration>("unary operator");
  ExpectBlockFitsRecord<BinaryOperatorRegistrationBlock, BinaryOperatorRegistration>("binary operator");
}

// These functions are compared by address and not run in this test. Distinct functions have
// distinct addresses, so a pointer stored in the wrong accessor slot is noticed even though the
// bodies are alike.
bool First(void*, void const*, void const*, void*, void const*) { return false; }
bool Next(void*, void const*, void const*, void*, void const*) { return false; }
bool Extra(void*, void const*, void const*, void*, void const*) { return false; }
void Construct(void*) {}
void Destruct(void*) {}

TEST(InspectorRegistration, PropertyKindsFillTheAccessor) {
  ScopedEngine engine;
  PropertyRegistrationBlock plain{}, iterated{}, bare{}, aggregate{};
  int const data = 0;
  Register_Property(&plain, sizeof plain, "a", "as", "", "", "integer", &First, &data, nullptr);
  Register_Iterated_Property(&iterated, sizeof iterated, "b", "bs", "", "", "integer", 24, &Construct,
                             &Destruct, &First, &Next, &data, nullptr);
  // Null constructor and destructor, but a state size of its own: the accessor must get the
  // do-nothing functions and still keep the 40.
  Register_Iterated_Property(&bare, sizeof bare, "c", "cs", "", "", "integer", 40, nullptr, nullptr, &First,
                             &Next, &data, nullptr);
  // After the constructor and destructor come three first/next pairs: initial, middle, final. The
  // initial pair is null here, and `Extra` marks the start of the final one.
  Register_Aggregate_Property(&aggregate, sizeof aggregate, "d", "ds", "", "", "integer", 8, nullptr,
                              &Destruct, nullptr, nullptr, &First, &Next, &Extra, &Next, &data, nullptr);

  // The record is read directly from its block, before anything has asked for a validated
  // registry.
  PropertyAccessor const& p = RegistrationRecord<PropertyRegistration>(plain).accessor;
  // Even a property that does not iterate has one byte of state and callable constructor and
  // destructor functions, so binding an iterator needs no special case for it.
  EXPECT_EQ(p.iteratorStateSize, 1u);
  EXPECT_EQ(p.iteratorConstructor, &PropertyAccessor::NoConstructor);
  EXPECT_EQ(p.iteratorDestructor, &PropertyAccessor::NoDestructor);
  EXPECT_EQ(p.firstMiddle, &First);
  // A plain property yields at most one value per object: there is no next function to call.
  EXPECT_EQ(p.nextMiddle, nullptr);
  EXPECT_EQ(p.firstInitial, nullptr);
  EXPECT_EQ(p.firstFinal, nullptr);
  EXPECT_FALSE(p.iterated);
  EXPECT_EQ(p.data, &data);
  // The result type was given by name; the pointer stays null until validation looks the name up.
  EXPECT_EQ(p.resultType, nullptr);

  PropertyAccessor const& i = RegistrationRecord<PropertyRegistration>(iterated).accessor;
  EXPECT_EQ(i.iteratorStateSize, 24u);
  EXPECT_EQ(i.iteratorConstructor, &Construct);
  EXPECT_EQ(i.iteratorDestructor, &Destruct);
  EXPECT_EQ(i.firstMiddle, &First);
  EXPECT_EQ(i.nextMiddle, &Next);
  EXPECT_TRUE(i.iterated);

  PropertyAccessor const& b = RegistrationRecord<PropertyRegistration>(bare).accessor;
  EXPECT_EQ(b.iteratorStateSize, 40u);
  EXPECT_EQ(b.iteratorConstructor, &PropertyAccessor::NoConstructor);
  EXPECT_EQ(b.iteratorDestructor, &PropertyAccessor::NoDestructor);

  PropertyAccessor const& a = RegistrationRecord<PropertyRegistration>(aggregate).accessor;
  // Constructor and destructor are defaulted separately: the null one is replaced while `Destruct`
  // is kept.
  EXPECT_EQ(a.iteratorConstructor, &PropertyAccessor::NoConstructor);
  EXPECT_EQ(a.iteratorDestructor, &Destruct);
  EXPECT_EQ(a.firstInitial, nullptr);
  EXPECT_EQ(a.nextInitial, nullptr);
  EXPECT_EQ(a.firstMiddle, &First);
  EXPECT_EQ(a.nextMiddle, &Next);
  EXPECT_EQ(a.firstFinal, &Extra);
  EXPECT_EQ(a.nextFinal, &Next);
  EXPECT_TRUE(a.iterated);

  // Registration order is list order.
  RegistrationList<PropertyRegistration>& list = GetRegistrations<PropertyRegistration>(engine.Unvalidated());
  std::string order;
  for (RegistrationLoop<PropertyRegistration> loop(list); !loop.Ended(); loop.Advance())
    order += loop.Item()->singular;
  EXPECT_EQ(order, "abcd");
  // The blocks were declared after the engine and so are destroyed before it. Unlinking them here
  // keeps the registry's lists from pointing at dead storage.
  for (auto* block : {&plain, &iterated, &bare, &aggregate}) Unregister_Property(block);
}

TEST(InspectorRegistration, NamesResolveOnlyAtValidation) {
  ScopedEngine engine;
  Registrar reg;
  reg.BuiltIns();
  // The property comes before the type it belongs to, as from another file's initialiser.
  reg.Property("late.size", "size", "sizes", "", "late");
  TypeRegistrationBlock& late = reg.Type("late");
  EXPECT_FALSE(engine.Unvalidated().IsValidated());
  // Finding the property through its type shows that the names were matched after both
  // registrations, whichever came first.
  PropertyMatch const match = engine.Type("late").Property(Bytes("size"), engine.Type(""));
  EXPECT_EQ(Label(match.definition->accessor.data), "late.size");

  // Removing a type makes the registry unvalidated again, so the next request for it resolves the
  // names anew.
  Unregister_Type(&late);
  EXPECT_FALSE(engine.Unvalidated().IsValidated());
  TypeRegistry& registry = engine.Registry();
  EXPECT_EQ(registry.MutableLookup("late"), nullptr);
  // A property whose type has gone must be left out, not attached to the world type instead.
  EXPECT_EQ(registry.WorldType()->PropertiesBegin(), registry.WorldType()->PropertiesEnd());
  // The raw list still shows the property that now names no type.
  EXPECT_EQ(GetRegistrations<PropertyRegistration>(registry).Count(), 1u);
}

// Static registration objects unregister at exit in whatever order their files' objects go.
TEST(InspectorRegistration, UnregisteringIsSafeInAnyOrder) {
  // Declared outside the engine's scope, so these blocks outlive the registry they are linked
  // into.
  TypeRegistrationBlock before{}, after{}, never{};
  PropertyRegistrationBlock property{};
  {
    ScopedEngine engine;
    Register_Type(&before, sizeof before, "before", 8, &DestroyNothing, nullptr, nullptr);
    Register_Type(&after, sizeof after, "after", 8, &DestroyNothing, nullptr, nullptr);
    Register_Property(&property, sizeof property, "x", "xs", "", "after", "after", &NoValue, nullptr,
                      nullptr);
    // Called for its effect: the registry is validated here, so the check after `Unregister_Type`
    // sees a real change of state.
    engine.Registry();
    Unregister_Type(&before);
    EXPECT_FALSE(engine.Unvalidated().IsValidated());
    Unregister_Type(&before);  // twice: nothing more happens
    EXPECT_EQ(GetRegistrations<TypeRegistration>(engine.Unvalidated()).Count(), 1u);
    // The registry goes while "after" and the property are still registered.
  }
  // Their lists were torn down first; unregistering must not reach into them.
  Unregister_Type(&after);
  Unregister_Property(&property);
  // A zeroed block that was never linked and a null pointer must both be accepted as nothing to
  // do.
  Unregister_Type(&never);
  Unregister_Type(nullptr);
}

TEST(InspectorRegistration, BlockCanBeRegisteredAgainAfterUnregistering) {
  ScopedEngine engine;
  Registrar reg;
  reg.BuiltIns();
  TypeRegistrationBlock block{};
  Register_Type(&block, sizeof block, "first", 8, &DestroyNothing, nullptr, nullptr);
  Unregister_Type(&block);
  // Registering the same storage again works only if unregistering left no trace of the old link.
  // The new name must be found and the old one not.
  Register_Type(&block, sizeof block, "second", 8, &DestroyNothing, nullptr, nullptr);
  EXPECT_EQ(engine.Registry().MutableLookup("first"), nullptr);
  EXPECT_NE(engine.Registry().MutableLookup("second"), nullptr);
  Unregister_Type(&block);
}

TEST(InspectorRegistration, OperatorTexts) {
  // Both tables are indexed by operator id, so their order is part of what is checked.
  char const* const names[] = {"plus",        "minus",     "times",
                               "divide",      "mod",       "concatenate",
                               "equal",       "less than", "less than or equal",
                               "starts with", "ends with", "contains"};
  char const* const symbols[] = {"+", "-", "*",  "/",           "%",         "&",
                                 "=", "<", "<=", "starts with", "ends with", "contains"};
  // An `ASSERT`, because the loop runs up to `Count`: a thirteenth operator would make it read
  // past the end of both tables.
  ASSERT_EQ(BinaryOperatorID::Count, 12u);
  for (std::uint32_t id = 0; id < BinaryOperatorID::Count; ++id) {
    EXPECT_STREQ(BinaryOperatorID::Name(id), names[id]);
    EXPECT_STREQ(BinaryOperatorID::Symbol(id), symbols[id]);
  }
  // 12 is the first id out of range; it gives an empty text, not a null pointer.
  EXPECT_STREQ(BinaryOperatorID::Name(12), "");
  EXPECT_STREQ(UnaryOperatorID::Name(0), "minus");
  EXPECT_STREQ(UnaryOperatorID::Symbol(0), "-");
}

// --- Accessors --------------------------------------------------------------------------------

// What the test getters do, chosen by their data.
enum class Outcome { Value, NoValue, NoSuchObject, Failure };

// Constructs in the caller's storage, which must be aligned and large enough for a `long long`.
// The other outcomes leave the storage untouched.
void Act(Outcome outcome, void* result) {
  switch (outcome) {
    case Outcome::Value:
      ::new (result) long long(42);
      return;
    case Outcome::NoValue:
      return;
    case Outcome::NoSuchObject:
      throw NoSuchObject();
    case Outcome::Failure:
      throw std::runtime_error("inspector failure");
  }
}

// The result says whether a value now exists in the storage. When `Act` throws, no result is
// returned, and `Get` has to decide what the exception means.
bool Phase(void* result, void const*, void const*, void*, void const* data) {
  Outcome const outcome = *static_cast<Outcome const*>(data);
  Act(outcome, result);
  return outcome == Outcome::Value;
}

// This getter returns nothing, so it cannot report a missing value: returning normally means one
// was constructed. `NoValue` is therefore turned into `Value`, and throwing is the one way to
// yield none.
void Unary(void* result, void const*, void const* data) {
  Outcome const outcome = *static_cast<Outcome const*>(data);
  Act(outcome == Outcome::NoValue ? Outcome::Value : outcome, result);
}

void Binary(void* result, void const*, void const*, void const* data) { Unary(result, nullptr, data); }

TEST(InspectorAccessors, NoSuchObjectMeansNoValueOtherErrorsPass) {
  struct Case {
    Outcome outcome;
    bool hasValue;
    bool throws;
  };
  Case const cases[] = {
      {Outcome::Value, true, false},
      {Outcome::NoValue, false, false},
      {Outcome::NoSuchObject, false, false},
      {Outcome::Failure, false, true},
  };
  alignas(16) unsigned char storage[16];
  ObjectHolder iterator;
  for (Case const& c : cases) {
    // A fresh holder for each case, so `value` starts null and cannot be left over from the case
    // before.
    ConstObjectHolder result;
    result.storage = storage;
    if (c.throws) {
      EXPECT_THROW(PropertyAccessor::Get(result, nullptr, nullptr, iterator, &Phase, &c.outcome),
                   std::runtime_error);
    } else {
      PropertyAccessor::Get(result, nullptr, nullptr, iterator, &Phase, &c.outcome);
    }
    EXPECT_EQ(result.value != nullptr, c.hasValue) << int(c.outcome);
    if (c.hasValue) {
      EXPECT_EQ(*static_cast<long long const*>(result.value), 42);
    }
  }
  // A phase that is not there does nothing.
  ConstObjectHolder result;
  result.storage = storage;
  PropertyAccessor::Get(result, nullptr, nullptr, iterator, nullptr, nullptr);
  EXPECT_EQ(result.value, nullptr);
}

TEST(InspectorAccessors, UnaryAndBinaryGetters) {
  alignas(16) unsigned char storage[16];
  ConstObjectHolder operand;
  for (Outcome const outcome : {Outcome::NoValue, Outcome::NoSuchObject}) {
    UnaryAccessor unary;
    unary.getter = &Unary;
    unary.data = &outcome;
    BinaryAccessor binary;
    binary.getter = &Binary;
    binary.data = &outcome;
    bool const yields = outcome == Outcome::NoValue;  // these getters construct a value then
    ConstObjectHolder result;
    result.storage = storage;
    unary.Get(result, operand);
    EXPECT_EQ(result.value != nullptr, yields);
    // Cleared by hand so that the binary check cannot pass on the value the unary getter left.
    result.value = nullptr;
    binary.Get(result, operand, operand);
    EXPECT_EQ(result.value != nullptr, yields);
    if (!yields) {
      // The raw calls let NoSuchObject through, for callers that want to see it.
      EXPECT_THROW(unary.CallGetter(storage, nullptr), NoSuchObject);
      EXPECT_THROW(binary.CallGetter(storage, nullptr, nullptr), NoSuchObject);
    }
  }
  Outcome const failure = Outcome::Failure;
  UnaryAccessor unary;
  unary.getter = &Unary;
  unary.data = &failure;
  ConstObjectHolder result;
  result.storage = storage;
  EXPECT_THROW(unary.Get(result, operand), std::runtime_error);
  // The error reaches the caller, and the holder must not claim a value that was never finished.
  EXPECT_EQ(result.value, nullptr);
}

// Global counters, because the state functions are plain function pointers that receive only the
// state. The test resets them before use.
int g_constructed = 0;
int g_destroyed = 0;
void CountConstruct(void* state) {
  ++g_constructed;
  *static_cast<int*>(state) = 7;
}
// The 7 written by `CountConstruct` shows that the state being destroyed is one that was really
// constructed.
void CountDestroy(void* state) {
  EXPECT_EQ(*static_cast<int*>(state), 7);
  ++g_destroyed;
}

TEST(InspectorAccessors, IteratorStateComesFromTheArena) {
  g_constructed = g_destroyed = 0;
  StackAllocator<256> arena;
  PropertyAccessor accessor;
  accessor.iteratorStateSize = 40;
  accessor.iteratorConstructor = &CountConstruct;
  accessor.iteratorDestructor = &CountDestroy;
  {
    ObjectHolder iterator;
    // Remembered before binding, to show that the state starts exactly at the arena's free
    // pointer. The arena may advance by more than 40 bytes.
    auto* const start = static_cast<unsigned char*>(arena.FreePointer());
    accessor.BindIterator(iterator, arena);
    EXPECT_EQ(iterator.storage, start);
    EXPECT_GE(static_cast<unsigned char*>(arena.FreePointer()) - start, 40);
    // Binding only reserves storage. `value` stays null until the constructor has run, so a holder
    // that is merely bound has nothing to destroy.
    EXPECT_EQ(iterator.value, nullptr);
    accessor.ConstructIterator(iterator);
    EXPECT_EQ(iterator.value, iterator.storage);
    EXPECT_EQ(g_constructed, 1);
    // Binding again first destroys the state the holder still has.
    accessor.BindAndConstructIterator(iterator, arena);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_constructed, 2);
  }
  // Leaving the scope destroyed the second state, so both constructions are now matched.
  EXPECT_EQ(g_destroyed, 2);

  PropertyAccessor plain;
  ObjectHolder iterator;
  plain.BindAndConstructIterator(iterator, arena);
  // Even with nothing to construct, `value` is set, and the do-nothing destructor gives the holder
  // something it can call.
  EXPECT_NE(iterator.value, nullptr);
  EXPECT_EQ(iterator.destroy, &PropertyAccessor::NoDestructor);
}

void ThrowingDestroy(void*) { throw std::runtime_error("destroy failed"); }

TEST(ObjectHolders, DestroyForgetsTheValueAndSwallowsFailures) {
  int value = 0;
  ConstObjectHolder holder;
  holder.destroy = &ThrowingDestroy;
  holder.value = &value;
  holder.Destroy();
  // Forgotten although destroying failed; otherwise the holder's own destructor would try the same
  // value again.
  EXPECT_EQ(holder.value, nullptr);
  {
    // Destructors are `noexcept` by default, so an exception escaping here would end the whole
    // test program through `std::terminate`.
    ObjectHolder owner;
    owner.destroy = &ThrowingDestroy;
    owner.value = &value;
  }  // the destructor must not throw
}

}  // namespace

}  // namespace inspector_registration_test
