#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"
#include "tests/Inspectors/Portable/RegistryTestSupport.h"

namespace inspector_definitions_test {

using namespace inspector_call_test;
using registry_test::Bytes;
using registry_test::ScopedEngine;

namespace {

// A value class of the tests' own, with every operation the operator templates use.
struct sample {
  std::int64_t n = 0;
  static char const* TypeName() { return "sample"; }
};
inline sample operator-(sample const& a) { return sample{-a.n}; }
inline sample operator+(sample const& a, sample const& b) { return sample{a.n + b.n}; }
inline sample operator-(sample const& a, sample const& b) { return sample{a.n - b.n}; }
inline sample operator*(sample const& a, sample const& b) { return sample{a.n * b.n}; }
inline sample operator/(sample const& a, sample const& b) { return sample{a.n / b.n}; }
inline sample operator%(sample const& a, sample const& b) { return sample{a.n % b.n}; }
inline sample Concatenate(sample const& a, sample const& b) { return sample{a.n * 10 + b.n}; }
inline bool operator==(sample const& a, sample const& b) { return a.n == b.n; }
inline bool operator<(sample const& a, sample const& b) { return a.n < b.n; }
inline bool operator<=(sample const& a, sample const& b) { return a.n <= b.n; }
inline bool StartsWith(sample const& a, sample const& b) { return a.n / 10 == b.n; }
inline bool EndsWith(sample const& a, sample const& b) { return a.n % 10 == b.n; }
inline bool Contains(sample const& a, sample const& b) { return a.n / 10 == b.n || a.n % 10 == b.n; }
inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, sample const& value) {
  fingerprinter.AccumulateConstant(static_cast<unsigned char>(value.n));
  return fingerprinter;
}

// Counts its destructions, so the registered destroy function can be seen to run.
struct derived_sample : sample {
  ~derived_sample() { ++destroyed; }
  std::int64_t extra = 0;
  static int destroyed;
  static char const* TypeName() { return "derived sample"; }
};
int derived_sample::destroyed = 0;

// What the typed functions below were called with, in order.
std::vector<std::string> calls;

void Record(std::string call) { calls.push_back(std::move(call)); }

class TestFailure : public std::runtime_error {
 public:
  explicit TestFailure(int code) : std::runtime_error("test failure"), code(code) {}
  int code;
};

integer Doubled(sample const& value) {
  Record("Doubled " + std::to_string(value.n));
  if (value.n == 0) throw NoSuchObject();
  if (value.n < 0) throw TestFailure(static_cast<int>(value.n));
  return integer(value.n * 2);
}

bool HalfIfEven(InspectorResult<integer> result, sample const& value) {
  if (value.n % 2 != 0) return false;
  result.Construct(value.n / 2);
  return true;
}

boolean DigitOf(unsigned long long n, sample const& value) {
  Record("DigitOf " + std::to_string(n));
  return boolean(value.n == static_cast<std::int64_t>(n));
}

sample NumberedSample(unsigned long long n) {
  Record("NumberedSample " + std::to_string(n));
  return sample{static_cast<std::int64_t>(n)};
}

sample Seven() { return sample{7}; }
sample SampleOfInteger(integer const& index) { return sample{index.Value()}; }
integer Tripled(Of, sample const& value) { return integer(value.n * 3); }
integer Scaled(integer const& index, Of, sample const& value) { return integer(index.Value() * value.n); }
integer SampleAsInteger(sample const& value) { return integer(value.n); }

// Counts from the object's value up to the index, with a start and a done test.
class CountingIterator {
 public:
  void Start(integer const& limit, Of, sample const& from) {
    Record("Start");
    m_next = from.n;
    m_limit = limit.Value();
  }
  bool Done() const { return m_next > m_limit; }
  sample First(integer const&, Of, sample const&) { return sample{m_next++}; }
  sample Next(integer const&, Of, sample const&) { return sample{m_next++}; }

 private:
  std::int64_t m_next = 0;
  std::int64_t m_limit = 0;
};

// Gives 1, 2, 3 and then ends by throwing, with no start member and no done test.
class ThrowingIterator {
 public:
  sample First() {
    m_count = 0;
    return Next();
  }
  sample Next() {
    if (m_count == 3) throw NoSuchObject();
    return sample{++m_count};
  }

 private:
  std::int64_t m_count = 0;
};

class SumAggregator {
 public:
  void Initialize() {
    Record("Initialize");
    m_count = m_sum = 0;
    m_reported = false;
  }
  void Aggregate(Of, sample const& value) {
    Record("Aggregate " + std::to_string(value.n));
    ++m_count;
    m_sum += value.n;
  }
  integer Sum() {
    Record("Sum");
    if (m_count == 0) throw NoSuchObject();
    return integer(m_sum);
  }
  // The count follows the sum.
  integer NextFinal() {
    Record("NextFinal");
    if (m_reported) throw NoSuchObject();
    m_reported = true;
    return integer(m_count);
  }

 private:
  std::int64_t m_count = 0;
  std::int64_t m_sum = 0;
  bool m_reported = false;
};

// The getters' types are part of the templates' types: a mismatch does not compile.
static_assert(std::is_constructible_v<Property<sample, integer>, char const*, char const*,
                                      integer (*)(sample const&), InspectorFingerprintFunction>);
static_assert(!std::is_constructible_v<Property<sample, integer>, char const*, char const*,
                                       boolean (*)(sample const&), InspectorFingerprintFunction>);
static_assert(!std::is_constructible_v<Property<sample, integer>, char const*, char const*,
                                       integer (*)(sample), InspectorFingerprintFunction>);
static_assert(!std::is_constructible_v<PropertyOfObject<integer, sample>, char const*, char const*,
                                       integer (*)(sample const&), InspectorFingerprintFunction>);
static_assert(!std::is_constructible_v<Cast<sample, integer>, char const*, boolean (*)(sample const&),
                                       InspectorFingerprintFunction>);
static_assert(!std::is_copy_constructible_v<Property<sample, integer>>);

class InspectorDefinitionsTest : public ::testing::Test {
 protected:
  InspectorDefinitionsTest() { calls.clear(); }

  PropertyAccessor const& Find(char const* object, char const* phrase, char const* index = "") {
    return engine.Type(object).Property(Bytes(phrase), engine.Type(index)).definition->accessor;
  }

  // The values one evaluation of a property gives for the objects, calling the phases in the
  // order the property node calls them.
  template <typename R>
  std::vector<std::int64_t> Evaluate(BoundProperty& bound, PropertyAccessor const& accessor,
                                     std::vector<void const*> const& objects, void const* index = nullptr) {
    std::vector<std::int64_t> values;
    auto const add = [&](std::optional<R> const& value) {
      if constexpr (std::is_same_v<R, sample>) {
        values.push_back(value->n);
      } else {
        values.push_back(value->Value());
      }
    };
    for (auto value = bound.Call<R>(accessor.firstInitial); value;
         value = bound.Call<R>(accessor.nextInitial))
      add(value);
    for (void const* object : objects) {
      void const* const indexOrObject = index ? index : object;
      auto value = bound.Call<R>(accessor.firstMiddle, indexOrObject, object);
      while (value) {
        add(value);
        if (!accessor.iterated) break;
        value = bound.Call<R>(accessor.nextMiddle, indexOrObject, object);
      }
    }
    for (auto value = bound.Call<R>(accessor.firstFinal); value; value = bound.Call<R>(accessor.nextFinal))
      add(value);
    return values;
  }

  ScopedEngine engine;
  Type<world, NotFingerprintable> worldType;
  Type<boolean, Fingerprintable> booleanType;
  Type<integer, Fingerprintable> integerType;
  Type<sample, Fingerprintable> sampleType;
  DerivedType<derived_sample, sample, NotFingerprintable> derivedType;
};

TEST_F(InspectorDefinitionsTest, TypesRegisterSizeParentDestroyAndFingerprint) {
  GuardType const& base = engine.Type("sample");
  GuardType const& derived = engine.Type("derived sample");
  EXPECT_EQ(base.ValueSize(), sizeof(sample));
  EXPECT_EQ(base.Parent(), nullptr);
  EXPECT_EQ(derived.ValueSize(), sizeof(derived_sample));
  EXPECT_EQ(derived.Parent(), &base);
  EXPECT_EQ(derived.FingerprintFunction(), nullptr);
  EXPECT_EQ(engine.Type("").ValueSize(), 1u);

  ASSERT_NE(base.FingerprintFunction(), nullptr);
  Fingerprinter registered, direct;
  sample const value{42};
  base.FingerprintFunction()(registered, &value);
  direct << value;
  EXPECT_EQ(registered.Sum(), direct.Sum());

  alignas(derived_sample) unsigned char storage[sizeof(derived_sample)];
  ::new (storage) derived_sample();
  int const before = derived_sample::destroyed;
  derived.DestroyFunction()(storage);
  EXPECT_EQ(derived_sample::destroyed, before + 1);
}

TEST_F(InspectorDefinitionsTest, PropertiesRegisterTheirNamesAndPassThemselvesAsData) {
  Property<sample, integer> const doubled("doubled", "doubleds", Doubled, DependsOnlyOnParameters);
  NumberedProperty<sample, boolean> const digit("digit", "digits", DigitOf, nullptr);
  GlobalProperty<sample> const seven("seven", "sevens", Seven, DependsOnlyOnParameters);
  PropertyByIndexOfWorld<sample, integer> const byIndex("sample", "samples", SampleOfInteger, nullptr);
  IteratedPropertyOfWorld<ThrowingIterator, sample> const counted(
      "counted", "counteds", &ThrowingIterator::First, &ThrowingIterator::Next, nullptr);

  struct Expected {
    char const* object;
    char const* phrase;
    char const* index;
    void const* data;
    char const* result;
    bool iterated;
    std::uint32_t stateSize;
    InspectorFingerprintFunction fingerprint;
  };
  Expected const cases[] = {
      {"sample", "doubled", "", &doubled, "integer", false, 1, &DependsOnlyOnParameters},
      {"sample", "digits", "integer", &digit, "boolean", false, 1, nullptr},
      {"", "seven", "", &seven, "sample", false, 1, &DependsOnlyOnParameters},
      {"", "samples", "integer", &byIndex, "sample", false, 1, nullptr},
      {"", "counted", "", &counted, "sample", true, sizeof(ThrowingIterator), nullptr},
  };
  for (Expected const& c : cases) {
    SCOPED_TRACE(c.phrase);
    PropertyAccessor const& accessor = Find(c.object, c.phrase, c.index);
    EXPECT_EQ(accessor.data, c.data);
    EXPECT_STREQ(accessor.resultType->Name(), c.result);
    EXPECT_EQ(accessor.iterated, c.iterated);
    EXPECT_EQ(accessor.iteratorStateSize, c.stateSize);
    EXPECT_EQ(accessor.fingerprint, c.fingerprint);
  }
}

TEST_F(InspectorDefinitionsTest, AnObjectUnregistersWhenItGoes) {
  {
    Property<sample, integer> const doubled("doubled", "doubleds", Doubled, DependsOnlyOnParameters);
    EXPECT_NO_THROW(Find("sample", "doubled"));
  }
  try {
    Find("sample", "doubled");
    FAIL() << "still registered";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(registry_test::Text(e.Name()), "doubled");
  }
}

TEST_F(InspectorDefinitionsTest, GettersGiveValueNoValueOrTheirOwnException) {
  Property<sample, integer> const doubled("doubled", "doubleds", Doubled, DependsOnlyOnParameters);
  Property<sample, integer> const half("half", "halves", HalfIfEven, DependsOnlyOnParameters);
  PropertyAccessor const& accessor = Find("sample", "doubled");
  BoundProperty bound(accessor);
  sample const five{5}, zero{0}, minusThree{-3};

  EXPECT_EQ(bound.Get<integer>(&five, &five), integer(10));
  // NoSuchObject is "no value"...
  EXPECT_EQ(bound.Get<integer>(&zero, &zero), std::nullopt);
  // ...and anything else passes through the template untouched.
  try {
    bound.Get<integer>(&minusThree, &minusThree);
    FAIL() << "no exception";
  } catch (TestFailure const& e) {
    EXPECT_EQ(e.code, -3);
  }

  BoundProperty halfBound(Find("sample", "half"));
  sample const six{6};
  EXPECT_EQ(halfBound.Get<integer>(&six, &six), integer(3));
  EXPECT_EQ(halfBound.Get<integer>(&five, &five), std::nullopt);
}

TEST_F(InspectorDefinitionsTest, ANegativeNumberNeverReachesTheFunction) {
  NumberedProperty<sample, boolean> const digit("digit", "digits", DigitOf, DependsOnlyOnParameters);
  NumberedGlobalProperty<sample> const numbered("numbered", "numbereds", NumberedSample,
                                                DependsOnlyOnParameters);
  BoundProperty digitBound(Find("sample", "digit", "integer"));
  BoundProperty numberedBound(Find("", "numbered", "integer"));
  sample const zero{0};
  integer const minusOne(-1), indexZero(0);

  EXPECT_EQ(digitBound.Get<boolean>(&minusOne, &zero), std::nullopt);
  EXPECT_EQ(numberedBound.Get<sample>(&minusOne, &minusOne), std::nullopt);
  EXPECT_TRUE(calls.empty());

  EXPECT_EQ(digitBound.Get<boolean>(&indexZero, &zero), boolean(true));
  EXPECT_EQ(numberedBound.Get<sample>(&indexZero, &indexZero)->n, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"DigitOf 0", "NumberedSample 0"}));
}

TEST_F(InspectorDefinitionsTest, ObjectAndIndexReachTheirParameters) {
  PropertyOfObject<integer, sample> const tripled("tripled", "tripleds", Tripled, DependsOnlyOnParameters);
  PropertyByIndexOfObject<integer, integer, sample> const scaled("scaled", "scaleds", Scaled,
                                                                 DependsOnlyOnParameters);
  BoundProperty tripledBound(Find("sample", "tripled"));
  BoundProperty scaledBound(Find("sample", "scaled", "integer"));
  sample const four{4};
  integer const five(5);
  EXPECT_EQ(tripledBound.Get<integer>(&four, &four), integer(12));
  EXPECT_EQ(scaledBound.Get<integer>(&five, &four), integer(20));
}

TEST_F(InspectorDefinitionsTest, IteratorsRunStartDoneFirstAndNext) {
  IteratedPropertyByIndexOfObject<CountingIterator, sample, integer, sample> const counting(
      "count to", "counts to", &CountingIterator::Start, &CountingIterator::Done, &CountingIterator::First,
      &CountingIterator::Next, DependsOnlyOnParameters);
  PropertyAccessor const& accessor = Find("sample", "counts to", "integer");
  BoundProperty bound(accessor);
  sample const two{2}, nine{9};
  integer const four(4);
  EXPECT_EQ(Evaluate<sample>(bound, accessor, {&two, &nine}, &four), (std::vector<std::int64_t>{2, 3, 4}));
  // The start member runs once per object; for 9 the done test ends the sequence at once.
  EXPECT_EQ(calls, (std::vector<std::string>{"Start", "Start"}));
}

TEST_F(InspectorDefinitionsTest, AnIteratorMayEndByThrowing) {
  IteratedPropertyOfWorld<ThrowingIterator, sample> const counted(
      "counted", "counteds", &ThrowingIterator::First, &ThrowingIterator::Next, nullptr);
  PropertyAccessor const& accessor = Find("", "counteds");
  BoundProperty bound(accessor);
  world const theWorld;
  EXPECT_EQ(Evaluate<sample>(bound, accessor, {&theWorld}), (std::vector<std::int64_t>{1, 2, 3}));
  // The state stays with the bound property, and the first member starts it again.
  EXPECT_EQ(Evaluate<sample>(bound, accessor, {&theWorld}), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(InspectorDefinitionsTest, AggregatesFoldEveryObjectThenReport) {
  AggregatePropertyOfObject<SumAggregator, integer, sample> const sum(
      "sum", "sums", &SumAggregator::Initialize, &SumAggregator::Aggregate, &SumAggregator::Sum,
      &SumAggregator::NextFinal, DependsOnlyOnParameters);
  PropertyAccessor const& accessor = Find("sample", "sums");
  EXPECT_EQ(accessor.iteratorStateSize, sizeof(SumAggregator));
  BoundProperty bound(accessor);
  sample const three{3}, one{1};
  EXPECT_EQ(Evaluate<integer>(bound, accessor, {&three, &one}), (std::vector<std::int64_t>{4, 2}));
  EXPECT_EQ(calls, (std::vector<std::string>{"Initialize", "Aggregate 3", "Aggregate 1", "Sum", "NextFinal",
                                             "NextFinal"}));

  calls.clear();
  EXPECT_EQ(Evaluate<integer>(bound, accessor, {}), std::vector<std::int64_t>{});
  EXPECT_EQ(calls, (std::vector<std::string>{"Initialize", "Sum"}));
}

TEST_F(InspectorDefinitionsTest, CastsAndOperatorsRegisterTheirIdentifiersAndOperations) {
  Cast<sample, integer> const asInteger("integer", SampleAsInteger, DependsOnlyOnParameters);
  UnaryOperatorMinus<sample, sample> const negate(DependsOnlyOnParameters);
  OperatorPlus<sample, sample, sample> const plus(DependsOnlyOnParameters);
  BinaryOperatorMinus<sample, sample, sample> const minus(DependsOnlyOnParameters);
  OperatorTimes<sample, sample, sample> const times(DependsOnlyOnParameters);
  OperatorDivide<sample, sample, sample> const divide(DependsOnlyOnParameters);
  OperatorModulo<sample, sample, sample> const modulo(DependsOnlyOnParameters);
  OperatorConcatenate<sample, sample, sample> const concatenate(DependsOnlyOnParameters);
  RelationEqual<sample, sample> const equal(DependsOnlyOnParameters);
  RelationLess<sample, sample> const less(DependsOnlyOnParameters);
  RelationLessOrEqual<sample, sample> const lessOrEqual(DependsOnlyOnParameters);
  RelationStartsWith<sample, sample> const startsWith(DependsOnlyOnParameters);
  RelationEndsWith<sample, sample> const endsWith(DependsOnlyOnParameters);
  RelationContains<sample, sample> const contains(nullptr);

  GuardType const& type = engine.Type("sample");
  sample const value{-12};
  UnaryAccessor const& cast = type.Cast(Bytes("integer"));
  EXPECT_EQ(cast.data, &asInteger);
  EXPECT_EQ(Apply<integer>(cast, &value), integer(-12));
  UnaryAccessor const& negation = type.UnaryOperator(UnaryOperatorID::Minus);
  EXPECT_EQ(negation.data, &negate);
  EXPECT_EQ(Apply<sample>(negation, &value)->n, 12);

  struct Case {
    std::uint32_t id;
    void const* object;
    std::int64_t left, right, expected;
  };
  Case const cases[] = {
      {BinaryOperatorID::Plus, &plus, 17, 5, 22},
      {BinaryOperatorID::Minus, &minus, 17, 5, 12},
      {BinaryOperatorID::Times, &times, 17, 5, 85},
      {BinaryOperatorID::Divide, &divide, 17, 5, 3},
      {BinaryOperatorID::Mod, &modulo, 17, 5, 2},
      {BinaryOperatorID::Concatenate, &concatenate, 17, 5, 175},
      {BinaryOperatorID::Equal, &equal, 17, 17, 1},
      {BinaryOperatorID::Equal, &equal, 17, 5, 0},
      {BinaryOperatorID::LessThan, &less, 5, 17, 1},
      {BinaryOperatorID::LessThan, &less, 17, 17, 0},
      {BinaryOperatorID::LessThanOrEqual, &lessOrEqual, 17, 17, 1},
      {BinaryOperatorID::LessThanOrEqual, &lessOrEqual, 17, 5, 0},
      {BinaryOperatorID::StartsWith, &startsWith, 17, 1, 1},
      {BinaryOperatorID::StartsWith, &startsWith, 17, 7, 0},
      {BinaryOperatorID::EndsWith, &endsWith, 17, 7, 1},
      {BinaryOperatorID::Contains, &contains, 17, 1, 1},
      {BinaryOperatorID::Contains, &contains, 17, 5, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(BinaryOperatorID::Name(c.id)) + " " + std::to_string(c.left) + " " +
                 std::to_string(c.right));
    BinaryAccessor const& accessor = type.BinaryOperator(c.id, type);
    EXPECT_EQ(accessor.data, c.object);
    sample const left{c.left}, right{c.right};
    if (c.id >= BinaryOperatorID::Equal) {
      EXPECT_STREQ(accessor.resultType->Name(), "boolean");
      EXPECT_EQ(Apply<boolean>(accessor, &left, &right), boolean(c.expected != 0));
    } else {
      EXPECT_EQ(Apply<sample>(accessor, &left, &right)->n, c.expected);
    }
  }
  EXPECT_EQ(type.BinaryOperator(BinaryOperatorID::Contains, type).fingerprint, nullptr);
  EXPECT_EQ(type.BinaryOperator(BinaryOperatorID::Equal, type).fingerprint, &DependsOnlyOnParameters);
}

bool NegatePositive(InspectorResult<sample> result, sample const& a) {
  if (a.n <= 0) return false;
  result.Construct(sample{-a.n});
  return true;
}

bool ExactQuotient(InspectorResult<sample> result, sample const& a, sample const& b) {
  if (b.n == 0 || a.n % b.n != 0) return false;
  result.Construct(sample{a.n / b.n});
  return true;
}

// An operator in the non-throwing form that refuses must look to every caller as if it had
// thrown NoSuchObject, and its refusal must not linger into the next call.
TEST_F(InspectorDefinitionsTest, NonThrowingOperatorsRefuseAsIfTheyThrewNoSuchObject) {
  UnaryOperator<sample, sample> const negate(UnaryOperatorID::Minus, &NegatePositive,
                                             DependsOnlyOnParameters);
  BinaryOperator<sample, sample, sample> const divide(BinaryOperatorID::Divide, &ExactQuotient,
                                                      DependsOnlyOnParameters);
  GuardType const& type = engine.Type("sample");
  UnaryAccessor const& negation = type.UnaryOperator(UnaryOperatorID::Minus);
  BinaryAccessor const& division = type.BinaryOperator(BinaryOperatorID::Divide, type);
  sample const six{6}, four{4}, two{2}, zero{0};

  EXPECT_EQ(Apply<sample>(negation, &zero), std::nullopt);
  EXPECT_EQ(Apply<sample>(negation, &six)->n, -6);
  EXPECT_EQ(Apply<sample>(division, &six, &four), std::nullopt);
  EXPECT_EQ(Apply<sample>(division, &six, &two)->n, 3);

  // The raw calls that tuple comparisons and conversions make.
  alignas(sample) unsigned char storage[sizeof(sample)];
  EXPECT_THROW(division.CallGetter(storage, &six, &zero), NoSuchObject);
  EXPECT_THROW(negation.CallGetter(storage, &zero), NoSuchObject);
  EXPECT_FALSE(GetterNoValue::Taken());
  division.CallGetter(storage, &four, &two);
  EXPECT_EQ(reinterpret_cast<sample const*>(storage)->n, 2);
}

}  // namespace

}  // namespace inspector_definitions_test
