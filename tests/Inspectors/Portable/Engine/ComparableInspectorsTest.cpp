/*
 * Drives the aggregates and comparisons that a comparable type gains, using integer and a small
 * class whose equivalent values can still be told apart. Most tests run in an engine private to
 * the test: a phrase is looked up in its registry, and the accessor found is run through one
 * shared helper that makes the initial, middle and final calls, so a test states only a list and
 * the values expected from it. The registrations are members of the fixture, so they are in place
 * before the first lookup and leave before the engine does. The last two tests do without the
 * fixture: one reads the process-wide registry, the other copies a tuple directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"
#include "tests/Inspectors/Portable/RegistryTestSupport.h"

namespace comparable_inspectors_test {

using namespace inspector_call_test;

namespace {

// Ordered by its key alone: values with one key and different tags are equivalent, so the tag
// tells which of them an aggregate kept.
class Keyed {
 public:
  Keyed(int key, char tag) : m_key(key), m_tag(tag) {}
  int Key() const { return m_key; }
  char Tag() const { return m_tag; }
  // Derived type names are built from this one: the wrapper becomes "keyed value with
  // multiplicity", and a pair with integer in front becomes "( integer, keyed value )".
  static char const* TypeName() { return "keyed value"; }

 private:
  int m_key;
  char m_tag;
};

// The three operators agree that the tag does not count: (1, 'a') and (1, 'b') are equal, neither
// is less than the other, and each is less than or equal to the other.
bool operator==(Keyed const& a, Keyed const& b) { return a.Key() == b.Key(); }
bool operator<(Keyed const& a, Keyed const& b) { return a.Key() < b.Key(); }
bool operator<=(Keyed const& a, Keyed const& b) { return a.Key() <= b.Key(); }

// Adds up five lists because a family spreads its entries over several kinds of registration. Only
// the difference between two totals means something, since the fixture's own types and families
// are counted as well.
std::size_t RegistrationCount(TypeRegistry& registry) {
  return GetRegistrations<TypeRegistration>(registry).Count() +
         GetRegistrations<PropertyRegistration>(registry).Count() +
         GetRegistrations<CastRegistration>(registry).Count() +
         GetRegistrations<UnaryOperatorRegistration>(registry).Count() +
         GetRegistrations<BinaryOperatorRegistration>(registry).Count();
}

// The family of integer and of a type with equivalent values, in an engine of the test's own.
class ComparableInspectorsTest : public ::testing::Test {
 protected:
  // Returns the accessor inside the matched definition, not a copy, so two lookups that reach one
  // definition give one address; a later test compares such addresses. The plural flag of the
  // match is dropped here, so a test that needs it calls Property itself.
  PropertyAccessor const& Find(char const* object, char const* phrase) {
    return engine.Type(object)
        .Property(ConstData(std::string_view(phrase)), engine.Type(""))
        .definition->accessor;
  }

  // One evaluation as a property node runs it: the initial phase, every object through the
  // middle phase, then final values until one is missing.
  template <typename R, typename O>
  static std::vector<R> Evaluate(BoundProperty& bound, PropertyAccessor const& accessor,
                                 std::vector<O> const& objects) {
    // Neither the initial nor a middle call may yield a value. The bound object carries the
    // aggregate's state from call to call, so running this twice with one bound object also checks
    // that the initial call clears what the previous list left.
    EXPECT_FALSE(bound.Call<R>(accessor.firstInitial));
    for (O const& object : objects) EXPECT_FALSE(bound.Call<R>(accessor.firstMiddle, &object, &object));
    std::vector<R> values;
    // The first value comes from firstFinal and the later ones from nextFinal, which is asked
    // until it has nothing more. If firstFinal has nothing, nextFinal is not called and the result
    // is empty; for a minimum, nextFinal is called once and must give nothing.
    for (std::optional<R> value = bound.Call<R>(accessor.firstFinal); value;
         value = bound.Call<R>(accessor.nextFinal)) {
      values.push_back(*value);
    }
    return values;
  }

  // The range constructor converts number by number, so a test can write its list as {3, 1, 2}.
  static std::vector<integer> Integers(std::vector<std::int64_t> const& numbers) {
    return std::vector<integer>(numbers.begin(), numbers.end());
  }

  // Must stay the first member: members are built in order and destroyed in reverse, so the
  // registrations below find a registry to enter and can still leave it when they are destroyed.
  // For the same reason each type stands before the family that builds on it.
  registry_test::ScopedEngine engine;
  Type<world, NotFingerprintable> const worldType;
  Type<boolean, Fingerprintable> const booleanType;
  Type<integer, Fingerprintable> const integerType;
  // The function given here is the fingerprint that the first test finds, by address, on the
  // family's properties.
  ComparableInspectorRegistration<integer> const integerFamily{DependsOnlyOnParameters};
  Type<Keyed, NotFingerprintable> const keyedType;
  ComparableInspectorRegistration<Keyed> const keyedFamily{DependsOnlyOnParameters};
};

TEST_F(ComparableInspectorsTest, TheFamilyResolvesAfterValidation) {
  // No member of the fixture registers a type of this name by hand; it comes with integerFamily
  // and has integer as its parent, which lets integer's own phrases be found on it.
  GuardType const& withMultiplicity = engine.Type("integer with multiplicity");
  EXPECT_EQ(withMultiplicity.Parent(), &engine.Type("integer"));
  EXPECT_EQ(withMultiplicity.ValueSize(), sizeof(WithMultiplicity<integer>));
  // integer is registered as Fingerprintable, yet the type derived from it carries no fingerprint
  // function.
  EXPECT_EQ(withMultiplicity.FingerprintFunction(), nullptr);
  EXPECT_STREQ(WithMultiplicity<Keyed>::TypeName(), "keyed value with multiplicity");

  // Each property is listed in its singular and its plural form. Both must reach the same result
  // type, so only the flag tells them apart.
  struct Case {
    char const* phrase;
    char const* result;
    bool plural;
  };
  Case const cases[] = {
      {"unique value", "integer with multiplicity", false},
      {"unique values", "integer with multiplicity", true},
      {"minimum", "integer", false},
      {"minima", "integer", true},
      {"maximum", "integer", false},
      {"maxima", "integer", true},
      {"extrema", "( integer, integer )", false},
      {"extremas", "( integer, integer )", true},
  };
  for (Case const& c : cases) {
    PropertyMatch const match =
        engine.Type("integer").Property(ConstData(std::string_view(c.phrase)), engine.Type(""));
    EXPECT_EQ(match.plural, c.plural) << c.phrase;
    EXPECT_EQ(match.definition->accessor.resultType, &engine.Type(c.result)) << c.phrase;
    EXPECT_EQ(match.definition->accessor.fingerprint, &DependsOnlyOnParameters) << c.phrase;
  }
  EXPECT_TRUE(engine.Type("( integer, integer )").IsTuple());
  EXPECT_EQ(Find("integer with multiplicity", "multiplicities").resultType, &engine.Type("integer"));
  // Three operators serve more than three relations: the tree builder turns 1 > 2 into a less-than
  // with its operands swapped.
  for (std::uint32_t id :
       {BinaryOperatorID::Equal, BinaryOperatorID::LessThan, BinaryOperatorID::LessThanOrEqual}) {
    EXPECT_EQ(engine.Type("integer").BinaryOperator(id, engine.Type("integer")).resultType,
              &engine.Type("boolean"));
  }
}

TEST_F(ComparableInspectorsTest, RelationsUseTheTypesOwnOrder) {
  GuardType const& keyed = engine.Type("keyed value");
  // a and b share key 1 and differ only in tag, which is what separates the relations in the
  // table: Equal(a, b) holds, LessThan(a, b) does not, and LessThanOrEqual(b, a) does.
  Keyed const a(1, 'a'), b(1, 'b'), c(2, 'c');
  struct Case {
    std::uint32_t id;
    Keyed const* left;
    Keyed const* right;
    bool expected;
  };
  Case const cases[] = {
      {BinaryOperatorID::Equal, &a, &b, true},           {BinaryOperatorID::Equal, &a, &c, false},
      {BinaryOperatorID::LessThan, &a, &b, false},       {BinaryOperatorID::LessThan, &a, &c, true},
      {BinaryOperatorID::LessThanOrEqual, &b, &a, true}, {BinaryOperatorID::LessThanOrEqual, &c, &a, false},
  };
  for (Case const& k : cases) {
    std::optional<boolean> const result = Apply<boolean>(keyed.BinaryOperator(k.id, keyed), k.left, k.right);
    // Reading an empty optional is undefined behaviour, so a missing result has to end the test
    // before the next line.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Value(), k.expected) << k.id << " " << k.left->Tag() << " " << k.right->Tag();
  }
}

TEST_F(ComparableInspectorsTest, UniqueValuesAscendWithTheirMultiplicities) {
  PropertyAccessor const& unique = Find("integer", "unique values");
  BoundProperty bound(unique);
  // The list 3, 1, 3, 2 falls into three classes, reported in ascending order rather than in order
  // of arrival: 1 once, 2 once, 3 twice.
  std::vector<WithMultiplicity<integer>> const values =
      Evaluate<WithMultiplicity<integer>>(bound, unique, Integers({3, 1, 3, 2}));
  // values[2] is used further down, so a wrong size must stop the test here.
  ASSERT_EQ(values.size(), 3u);
  std::vector<std::pair<std::int64_t, std::uint64_t>> seen;
  for (WithMultiplicity<integer> const& value : values)
    seen.emplace_back(value.Value(), value.Multiplicity());
  EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 1}, {2, 1}, {3, 2}}));

  // The multiplicity phrase, and integer's own phrases on a result, as binding would find them.
  BoundProperty multiplicity(Find("integer with multiplicity", "multiplicity"));
  // values[2] is the class of 3, which occurred twice, hence a multiplicity of 2.
  EXPECT_EQ(multiplicity.Get<integer>(&values[2], &values[2])->Value(), 2);
  GuardType const& withMultiplicity = engine.Type("integer with multiplicity");
  integer const three(3);
  // Equal is registered for integer and not for the wrapper. The lookup reaches it through the
  // parent type, and the getter then reads the integer part of values[2].
  std::optional<boolean> const equal = Apply<boolean>(
      withMultiplicity.BinaryOperator(BinaryOperatorID::Equal, engine.Type("integer")), &values[2], &three);
  ASSERT_TRUE(equal);
  EXPECT_TRUE(equal->Value());
  // The addresses are equal, so the wrapper has no maximum of its own: the phrase leads to
  // integer's definition.
  EXPECT_EQ(&Find("integer with multiplicity", "maximum"), &Find("integer", "maximum"));
}

TEST_F(ComparableInspectorsTest, ExtremesOfAList) {
  PropertyAccessor const& minimum = Find("integer", "minimum");
  PropertyAccessor const& maximum = Find("integer", "maximum");
  PropertyAccessor const& extrema = Find("integer", "extrema");
  BoundProperty boundMinimum(minimum), boundMaximum(maximum), boundExtrema(extrema);

  std::vector<integer> const list = Integers({3, 1, 2});
  std::vector<integer> const smallest = Evaluate<integer>(boundMinimum, minimum, list);
  ASSERT_EQ(smallest.size(), 1u);
  EXPECT_EQ(smallest[0].Value(), 1);
  std::vector<integer> const largest = Evaluate<integer>(boundMaximum, maximum, list);
  ASSERT_EQ(largest.size(), 1u);
  EXPECT_EQ(largest[0].Value(), 3);
  std::vector<InspectorTuple2<integer, integer>> const pair =
      Evaluate<InspectorTuple2<integer, integer>>(boundExtrema, extrema, list);
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0].First().Value(), 1);
  EXPECT_EQ(pair[0].Second().Value(), 3);
  // The engine reads a tuple as a chain of nodes: item 1 is the maximum.
  EXPECT_EQ(static_cast<integer const*>(TupleItem(1, pair[0].Node()))->Value(), 3);

  // One object is enough for a result, since the value that sets the extreme is also the answer.
  std::vector<integer> const single = Evaluate<integer>(boundMinimum, minimum, Integers({-7}));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].Value(), -7);
}

// The state lives as long as the bound expression; each evaluation starts from nothing, so an
// evaluation over an empty list reports nothing even after one that had values.
TEST_F(ComparableInspectorsTest, AnEmptyListHasNoUniqueValuesAndNoExtremes) {
  PropertyAccessor const& unique = Find("integer", "unique values");
  BoundProperty boundUnique(unique);
  EXPECT_TRUE(Evaluate<WithMultiplicity<integer>>(boundUnique, unique, std::vector<integer>{}).empty());
  // Two fives form a single class of multiplicity 2, so one value comes back, not two.
  EXPECT_EQ(Evaluate<WithMultiplicity<integer>>(boundUnique, unique, Integers({5, 5})).size(), 1u);
  EXPECT_TRUE(Evaluate<WithMultiplicity<integer>>(boundUnique, unique, std::vector<integer>{}).empty());

  for (char const* phrase : {"minimum", "maximum"}) {
    PropertyAccessor const& accessor = Find("integer", phrase);
    // A new bound object for each phrase, so the first empty evaluation runs on state that no list
    // has touched.
    BoundProperty bound(accessor);
    EXPECT_TRUE(Evaluate<integer>(bound, accessor, std::vector<integer>{}).empty()) << phrase;
    EXPECT_EQ(Evaluate<integer>(bound, accessor, Integers({4})).size(), 1u) << phrase;
    EXPECT_TRUE(Evaluate<integer>(bound, accessor, std::vector<integer>{}).empty()) << phrase;
  }
  PropertyAccessor const& extrema = Find("integer", "extrema");
  BoundProperty boundExtrema(extrema);
  EXPECT_TRUE(
      (Evaluate<InspectorTuple2<integer, integer>>(boundExtrema, extrema, std::vector<integer>{}).empty()));
}

TEST_F(ComparableInspectorsTest, EquivalentValuesKeepTheFirstOneSeen) {
  // Key 0 is seen as x and then y, key 1 as a, b and then c. Keeping the first of each class gives
  // x and a; an aggregate that let an equivalent value replace the one it holds would give y and
  // c.
  std::vector<Keyed> const list = {{1, 'a'}, {0, 'x'}, {1, 'b'}, {0, 'y'}, {1, 'c'}};

  PropertyAccessor const& unique = Find("keyed value", "unique values");
  BoundProperty boundUnique(unique);
  std::vector<WithMultiplicity<Keyed>> const classes =
      Evaluate<WithMultiplicity<Keyed>>(boundUnique, unique, list);
  ASSERT_EQ(classes.size(), 2u);
  // Classes come in key order, so the class of key 0 is first although the list opens with key 1.
  EXPECT_EQ(classes[0].Tag(), 'x');
  EXPECT_EQ(classes[0].Multiplicity(), 2u);
  EXPECT_EQ(classes[1].Tag(), 'a');
  EXPECT_EQ(classes[1].Multiplicity(), 3u);

  struct Case {
    char const* phrase;
    char expected;
  };
  // Only a strictly smaller or strictly greater key may replace the value held: for the maximum,
  // (1, 'a') stays when (1, 'b') and (1, 'c') arrive.
  for (Case const& c : {Case{"minimum", 'x'}, Case{"maximum", 'a'}}) {
    PropertyAccessor const& accessor = Find("keyed value", c.phrase);
    BoundProperty bound(accessor);
    std::vector<Keyed> const result = Evaluate<Keyed>(bound, accessor, list);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].Tag(), c.expected) << c.phrase;
  }
  PropertyAccessor const& extrema = Find("keyed value", "extrema");
  BoundProperty boundExtrema(extrema);
  std::vector<InspectorTuple2<Keyed, Keyed>> const pair =
      Evaluate<InspectorTuple2<Keyed, Keyed>>(boundExtrema, extrema, list);
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0].First().Tag(), 'x');
  EXPECT_EQ(pair[0].Second().Tag(), 'a');
}

TEST_F(ComparableInspectorsTest, AFamilyUnregistersAllNineWhenItGoes) {
  TypeRegistry& registry = engine.Unvalidated();
  std::size_t const before = RegistrationCount(registry);
  // A second family for integer beside the fixture's own: its entries are added although the same
  // phrases are registered already. It is held by pointer so that the test decides when it ends.
  auto family = std::make_unique<ComparableInspectorRegistration<integer>>(DependsOnlyOnParameters);
  // The nine are the type with multiplicity, the properties unique value, multiplicity, minimum,
  // maximum and extrema, and the three relations.
  EXPECT_EQ(RegistrationCount(registry), before + 9);
  family.reset();
  EXPECT_EQ(RegistrationCount(registry), before);

  auto uniqueOnly = std::make_unique<UniqueValuesInspectorRegistration<Keyed>>(DependsOnlyOnParameters);
  // Unique values alone bring three entries: the type with multiplicity, the property that yields
  // it, and multiplicity.
  EXPECT_EQ(RegistrationCount(registry), before + 3);
  uniqueOnly.reset();
  EXPECT_EQ(RegistrationCount(registry), before);
}

TEST(ComparableInspectorsGlobalTest, IntegerCarriesTheFamily) {
  // No engine is installed here, so this is the global registry, and the family must have been
  // registered by the program itself and not by a test.
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  GuardType const* const withMultiplicity = registry.MutableLookup("integer with multiplicity");
  ASSERT_NE(withMultiplicity, nullptr);
  EXPECT_EQ(withMultiplicity->Parent(), registry.IntegerType());
  GuardType const* const pair = registry.MutableLookup("( integer, integer )");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(registry.IntegerType()
                ->Property(ConstData(std::string_view("extrema")), *registry.WorldType())
                .definition->accessor.resultType,
            pair);
}

TEST(InspectorTupleTest, ACopyLinksItsOwnNodes) {
  integer const one(1), two(2);
  InspectorTuple2<integer, integer> const original(one, two);
  InspectorTuple2<integer, integer> const copy(original);
  // The chain of nodes lies within the tuple, so a plain memberwise copy would point into the
  // original and dangle once that is gone. Tuples are copied by value into the vector that
  // Evaluate returns, so this matters there too.
  EXPECT_NE(copy.Node().tail, original.Node().tail);
  // The items are the addresses of one and two themselves: a tuple refers to its elements, so they
  // must outlive it and its copies.
  EXPECT_EQ(TupleItem(0, copy.Node()), &one);
  EXPECT_EQ(TupleItem(1, copy.Node()), &two);
  EXPECT_STREQ((InspectorTuple2<integer, Keyed>::TypeName()), "( integer, keyed value )");
}

}  // namespace

}  // namespace comparable_inspectors_test
