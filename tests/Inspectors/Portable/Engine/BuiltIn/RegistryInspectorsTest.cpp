#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/RegistryInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"
#include "tests/Inspectors/Portable/RegistryTestSupport.h"

namespace registry_inspectors_test {

using namespace inspector_call_test;
using registry_test::Bytes;
using registry_test::Label;
using registry_test::Registrar;
using registry_test::ScopedEngine;

namespace {

// The phrases' accessors as the static registrations put them into the process-wide registry.
// Their getters always read the current engine context, so calling them while a test's own
// engine is installed inspects that engine's registry.
GuardType& ProcessType(char const* name) {
  GuardType* const type =
      EngineContextMaintainer::TheGlobalEngineContext().GetTypeRegistry().MutableLookup(name);
  if (!type) throw std::runtime_error(std::string("no type ") + name);
  return *type;
}

PropertyAccessor const& Phrase(char const* phrase, char const* object = "", char const* index = "") {
  return ProcessType(object).Property(Bytes(phrase), ProcessType(index)).definition->accessor;
}

inspector_string String(std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

std::string Text(inspector_string const& text) { return std::string(text.Bytes().AsStringView()); }

using Answer = std::optional<std::string>;
constexpr std::nullopt_t kNone = std::nullopt;

Answer Named(std::optional<inspector_type> const& type) {
  if (!type) return kNone;
  return std::string(type->Get().Name());
}

Answer Said(std::optional<inspector_string> const& text) {
  if (!text) return kNone;
  return Text(*text);
}

// Every value of one evaluation of an iterated phrase, asked for as a property node asks.
template <typename R>
std::vector<R> Values(PropertyAccessor const& accessor, void const* index = nullptr,
                      void const* object = nullptr) {
  BoundProperty bound(accessor);
  std::vector<R> values;
  for (std::optional<R> value = bound.Call<R>(accessor.firstMiddle, index, object); value;
       value = bound.Call<R>(accessor.nextMiddle, index, object))
    values.push_back(*value);
  return values;
}

// A plain phrase of the value's type, such as "result type" of a property.
template <typename R, typename O>
std::optional<R> Ask(char const* phrase, O const& object) {
  BoundProperty bound(Phrase(phrase, O::TypeName()));
  return bound.Get<R>(nullptr, &object);
}

template <typename O>
std::string Signature(O const& value) {
  std::optional<inspector_string> const text =
      Apply<inspector_string>(ProcessType(O::TypeName()).Cast(Bytes("string")), &value);
  return text ? Text(*text) : "(no value)";
}

// The labels the synthetic registrations carry as data, in the order of the walk.
template <typename V>
std::vector<std::string> Labels(PropertyAccessor const& accessor, void const* index, void const* object) {
  std::vector<std::string> labels;
  for (V const& value : Values<V>(accessor, index, object))
    labels.push_back(Label(value.Get().accessor.data));
  return labels;
}

// --- Over an engine of the test's own ------------------------------------------------------------

class RegistryInspectorsTest : public ::testing::Test {
 protected:
  RegistryInspectorsTest() {
    registrar.Type("alpha");
    registrar.Type("child", 8, "alpha");
    registrar.Type("Zeta");
    registrar.Type("twice");
    registrar.Type("twice");
    registrar.Property("P1", "name", "names", "", "alpha", "string");
    registrar.Property("P2", "size", "sizes", "", "alpha", "integer");
    registrar.Property("P3", "name", "names", "", "child", "string");
    registrar.Property("P4", "ghost", "ghosts", "", "", "no such type");
    registrar.Property("P5", "name", "names", "integer", "", "alpha");
    // "café", decomposed.
    registrar.Property("P6", "cafe\xCC\x81", "cafe\xCC\x81s", "", "alpha", "( integer, string )");
    registrar.Cast("C1", "string", "alpha", "string");
    registrar.Cast("C2", "integer", "alpha", "integer");
    registrar.Cast("C3", "string", "child", "string");
    registrar.Cast("C4", "string", "integer", "no such type");
    registrar.Unary("U1", "alpha", "alpha");
    registrar.Unary("U2", "integer", "no such type");
    registrar.Binary("B1", BinaryOperatorID::Plus, "alpha", "alpha", "alpha");
    registrar.Binary("B2", BinaryOperatorID::Mod, "alpha", "integer", "integer");
    registrar.Binary("B3", BinaryOperatorID::Equal, "alpha", "alpha", "boolean");
    registrar.Binary("B4", BinaryOperatorID::StartsWith, "child", "alpha", "boolean");
    engine.Registry().SetBlacklist(Bytes("size of <alpha>"), nullptr);
  }

  inspector_type TypeValue(char const* name) { return inspector_type(engine.Type(name)); }

  template <typename V>
  V Nth(char const* plural, std::size_t n) {
    return Values<V>(Phrase(plural)).at(n);
  }

  ScopedEngine engine;
  Type<world, NotFingerprintable> const worldType;
  Type<boolean, Fingerprintable> const booleanType;
  Type<integer, Fingerprintable> const integerType;
  Type<inspector_string, Fingerprintable> const stringType;
  Type<inspector_type, NotFingerprintable> const typeType;
  Type<inspector_property, NotFingerprintable> const propertyType;
  Type<inspector_cast, NotFingerprintable> const castType;
  Type<unary_operator, NotFingerprintable> const unaryType;
  Type<binary_operator, NotFingerprintable> const binaryType;
  Registrar registrar;
};

TEST_F(RegistryInspectorsTest, TypesAreTheFindableTypesInByteOrderWorldFirst) {
  // Made on demand: not listed.
  ASSERT_NE(engine.Registry().MutableLookup("( integer, string )"), nullptr);
  PropertyAccessor const& types = Phrase("types");
  std::vector<std::string> names;
  for (inspector_type const& type : Values<inspector_type>(types)) names.push_back(type.Get().Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"", "Zeta", "alpha", "binary operator", "boolean", "cast", "child",
                                      "integer", "property", "string", "type", "unary operator"}));

  BoundProperty bound(types);
  std::optional<inspector_type> const first = bound.Call<inspector_type>(types.firstMiddle);
  ASSERT_TRUE(first);
  EXPECT_EQ(Said(Ask<inspector_string>("name", *first)), "");
  EXPECT_EQ(Ask<integer>("size", *first), integer(1));
  // Every evaluation starts again from the beginning of the list.
  while (bound.Call<inspector_type>(types.nextMiddle)) {
  }
  EXPECT_EQ(Named(bound.Call<inspector_type>(types.firstMiddle)), "");
}

TEST_F(RegistryInspectorsTest, TypeOfANameUnderstandsStructuredNamesAndNothingMalformed) {
  struct Case {
    char const* name;
    Answer expected;
  };
  Case const cases[] = {
      {"integer", "integer"},
      {"", ""},
      {"( integer, string )", "( integer, string )"},
      {"pair( integer, alpha )", "pair( integer, alpha )"},
      {"Integer", kNone},
      {"twice", kNone},
      {"no such type", kNone},
      {"( integer, no such type )", kNone},
      {"( integer,string )", kNone},
      {"( integer, string) )", kNone},
      {"integer )", kNone},
  };
  BoundProperty bound(Phrase("type", "", "string"));
  for (Case const& c : cases) {
    inspector_string const name = String(c.name);
    EXPECT_EQ(Named(bound.Get<inspector_type>(&name, nullptr)), c.expected) << c.name;
  }
}

TEST_F(RegistryInspectorsTest, TypeNameSizeParentTextAndEquality) {
  struct Case {
    char const* type;
    std::int64_t size;
    Answer parent;
  };
  Case const cases[] = {
      {"", 1, kNone},
      {"integer", 8, kNone},
      {"child", 8, "alpha"},
      {"string", sizeof(inspector_string), kNone},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    inspector_type const type = TypeValue(c.type);
    EXPECT_EQ(Said(Ask<inspector_string>("name", type)), c.type);
    EXPECT_EQ(Ask<integer>("size", type), integer(c.size));
    EXPECT_EQ(Named(Ask<inspector_type>("parent", type)), c.parent);
    EXPECT_EQ(Signature(type), c.type);
  }

  BinaryAccessor const& equal =
      ProcessType("type").BinaryOperator(BinaryOperatorID::Equal, ProcessType("type"));
  inspector_type const integerValue = TypeValue("integer"), again = TypeValue("integer");
  inspector_type const child = TypeValue("child"), alpha = TypeValue("alpha");
  EXPECT_EQ(Apply<boolean>(equal, &integerValue, &again), boolean(true));
  EXPECT_EQ(Apply<boolean>(equal, &child, &alpha), boolean(false));
}

TEST_F(RegistryInspectorsTest, WalksListRegistrationsInOrderThroughTheirFilters) {
  inspector_string const names = String("names"), name = String("name"), capitalName = String("Name");
  inspector_string const asText = String("string");
  inspector_string const plus = String("+"), plusWord = String("plus"), mod = String("%"),
                         modWord = String("mod");
  inspector_string const equal = String("="), equalWord = String("equal"), startsWith = String("starts with");
  inspector_string const less = String("<"), minus = String("-"), minusWord = String("minus");
  inspector_type const alpha = TypeValue("alpha"), child = TypeValue("child");
  inspector_type const stringValue = TypeValue("string"), booleanValue = TypeValue("boolean");

  using Walk = std::vector<std::string> (*)(PropertyAccessor const&, void const*, void const*);
  Walk const properties = &Labels<inspector_property>, casts = &Labels<inspector_cast>;
  Walk const unaries = &Labels<unary_operator>, binaries = &Labels<binary_operator>;
  struct Case {
    char const* title;
    PropertyAccessor const& accessor;
    void const* index;
    void const* object;
    Walk walk;
    std::vector<std::string> expected;
  };
  using L = std::vector<std::string>;
  Case const cases[] = {
      // The blacklisted P2 and the P4 whose result type does not exist are listed too.
      {"properties", Phrase("properties"), nullptr, nullptr, properties,
       L{"P1", "P2", "P3", "P4", "P5", "P6"}},
      {"properties \"names\"", Phrase("properties", "", "string"), &names, nullptr, properties,
       L{"P1", "P3", "P5"}},
      {"properties \"name\"", Phrase("properties", "", "string"), &name, nullptr, properties,
       L{"P1", "P3", "P5"}},
      {"properties \"Name\"", Phrase("properties", "", "string"), &capitalName, nullptr, properties, L{}},
      {"properties of alpha", Phrase("properties", "type"), nullptr, &alpha, properties, L{"P1", "P2", "P6"}},
      // Not the parent's.
      {"properties of child", Phrase("properties", "type"), nullptr, &child, properties, L{"P3"}},
      {"properties \"name\" of child", Phrase("properties", "type", "string"), &name, &child, properties,
       L{"P3"}},
      {"properties returning string", Phrase("properties returning", "", "type"), &stringValue, nullptr,
       properties, L{"P1", "P3"}},
      {"properties returning string of alpha", Phrase("properties returning", "type", "type"), &stringValue,
       &alpha, properties, L{"P1"}},
      {"casts", Phrase("casts"), nullptr, nullptr, casts, L{"C1", "C2", "C3", "C4"}},
      {"casts \"string\"", Phrase("casts", "", "string"), &asText, nullptr, casts, L{"C1", "C3", "C4"}},
      {"casts from alpha", Phrase("casts from", "type"), nullptr, &alpha, casts, L{"C1", "C2"}},
      {"casts from child", Phrase("casts from", "type"), nullptr, &child, casts, L{"C3"}},
      {"casts returning string", Phrase("casts returning", "", "type"), &stringValue, nullptr, casts,
       L{"C1", "C3"}},
      {"unary operators", Phrase("unary operators"), nullptr, nullptr, unaries, L{"U1", "U2"}},
      {"unary operators \"-\"", Phrase("unary operators", "", "string"), &minus, nullptr, unaries,
       L{"U1", "U2"}},
      {"unary operators \"minus\"", Phrase("unary operators", "", "string"), &minusWord, nullptr, unaries,
       L{"U1", "U2"}},
      {"unary operators \"+\"", Phrase("unary operators", "", "string"), &plus, nullptr, unaries, L{}},
      {"unary operators returning alpha", Phrase("unary operators returning", "", "type"), &alpha, nullptr,
       unaries, L{"U1"}},
      {"binary operators", Phrase("binary operators"), nullptr, nullptr, binaries, L{"B1", "B2", "B3", "B4"}},
      {"binary operators \"+\"", Phrase("binary operators", "", "string"), &plus, nullptr, binaries, L{"B1"}},
      {"binary operators \"plus\"", Phrase("binary operators", "", "string"), &plusWord, nullptr, binaries,
       L{"B1"}},
      {"binary operators \"%\"", Phrase("binary operators", "", "string"), &mod, nullptr, binaries, L{"B2"}},
      {"binary operators \"mod\"", Phrase("binary operators", "", "string"), &modWord, nullptr, binaries,
       L{"B2"}},
      {"binary operators \"=\"", Phrase("binary operators", "", "string"), &equal, nullptr, binaries,
       L{"B3"}},
      {"binary operators \"equal\"", Phrase("binary operators", "", "string"), &equalWord, nullptr, binaries,
       L{"B3"}},
      {"binary operators \"starts with\"", Phrase("binary operators", "", "string"), &startsWith, nullptr,
       binaries, L{"B4"}},
      {"binary operators \"<\"", Phrase("binary operators", "", "string"), &less, nullptr, binaries, L{}},
      {"binary operators returning boolean", Phrase("binary operators returning", "", "type"), &booleanValue,
       nullptr, binaries, L{"B3", "B4"}},
  };
  for (Case const& c : cases) EXPECT_EQ(c.walk(c.accessor, c.index, c.object), c.expected) << c.title;
}

TEST_F(RegistryInspectorsTest, PropertyReadingsAndSignatures) {
  struct Case {
    std::size_t position;
    char const* singular;
    char const* plural;
    Answer result, index, object;
    char const* signature;
  };
  Case const cases[] = {
      {0, "name", "names", "string", kNone, "alpha", "name of <alpha>: string"},
      {1, "size", "sizes", "integer", kNone, "alpha", "size of <alpha>: integer"},
      // Registered with a result type that does not exist: listed, but without result type.
      {3, "ghost", "ghosts", kNone, kNone, kNone, "ghost: no such type"},
      {4, "name", "names", "alpha", "integer", kNone, "name <integer>: alpha"},
      // Names come out in NFC; structured result type names are understood.
      {5, "caf\xC3\xA9", "caf\xC3\xA9s", "( integer, string )", kNone, "alpha",
       "caf\xC3\xA9 of <alpha>: ( integer, string )"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.signature);
    inspector_property const property = Nth<inspector_property>("properties", c.position);
    EXPECT_EQ(Said(Ask<inspector_string>("singular name", property)), c.singular);
    EXPECT_EQ(Said(Ask<inspector_string>("plural name", property)), c.plural);
    EXPECT_EQ(Said(Ask<inspector_string>("usual name", property)), c.singular);
    EXPECT_EQ(Named(Ask<inspector_type>("result type", property)), c.result);
    EXPECT_EQ(Named(Ask<inspector_type>("index type", property)), c.index);
    EXPECT_EQ(Named(Ask<inspector_type>("direct object type", property)), c.object);
    EXPECT_EQ(Ask<boolean>("multivalued", property), boolean(false));
    // The synthetic registrations give no fingerprint function.
    EXPECT_EQ(Ask<boolean>("dependency known", property), boolean(false));
    EXPECT_EQ(Signature(property), c.signature);
  }
}

TEST_F(RegistryInspectorsTest, CastAndOperatorReadingsAndSignatures) {
  struct CastCase {
    std::size_t position;
    char const* name;
    Answer operand, result;
    char const* signature;
  };
  CastCase const casts[] = {
      {0, "string", "alpha", "string", "<alpha> as string: string"},
      {3, "string", "integer", kNone, "<integer> as string: no such type"},
  };
  for (CastCase const& c : casts) {
    inspector_cast const cast = Nth<inspector_cast>("casts", c.position);
    EXPECT_EQ(Said(Ask<inspector_string>("name", cast)), c.name) << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("operand type", cast)), c.operand) << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("result type", cast)), c.result) << c.signature;
    EXPECT_EQ(Signature(cast), c.signature);
  }

  struct UnaryCase {
    std::size_t position;
    Answer operand, result;
    char const* signature;
  };
  UnaryCase const unaries[] = {
      {0, "alpha", "alpha", "- <alpha>: alpha"},
      {1, "integer", kNone, "- <integer>: no such type"},
  };
  for (UnaryCase const& c : unaries) {
    unary_operator const op = Nth<unary_operator>("unary operators", c.position);
    EXPECT_EQ(Said(Ask<inspector_string>("name", op)), "minus") << c.signature;
    EXPECT_EQ(Said(Ask<inspector_string>("symbol", op)), "-") << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("operand type", op)), c.operand) << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("result type", op)), c.result) << c.signature;
    EXPECT_EQ(Signature(op), c.signature);
  }

  struct BinaryCase {
    std::size_t position;
    char const* name;
    char const* symbol;
    Answer left, right, result;
    char const* signature;
  };
  BinaryCase const binaries[] = {
      {0, "plus", "+", "alpha", "alpha", "alpha", "<alpha> + <alpha>: alpha"},
      {1, "mod", "%", "alpha", "integer", "integer", "<alpha> % <integer>: integer"},
      {3, "starts with", "starts with", "child", "alpha", "boolean", "<child> starts with <alpha>: boolean"},
  };
  for (BinaryCase const& c : binaries) {
    binary_operator const op = Nth<binary_operator>("binary operators", c.position);
    EXPECT_EQ(Said(Ask<inspector_string>("name", op)), c.name) << c.signature;
    EXPECT_EQ(Said(Ask<inspector_string>("symbol", op)), c.symbol) << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("left operand type", op)), c.left) << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("right operand type", op)), c.right) << c.signature;
    EXPECT_EQ(Named(Ask<inspector_type>("result type", op)), c.result) << c.signature;
    EXPECT_EQ(Signature(op), c.signature);
  }
}

// --- Over the process-wide registry, which holds every built-in registration ---------------------

// The one registration of the phrase with these index and object type names.
inspector_property BuiltInProperty(char const* phrase, char const* object, char const* index = "") {
  inspector_string const name = String(phrase);
  std::vector<inspector_property> found;
  for (inspector_property const& property :
       Values<inspector_property>(Phrase("properties", "", "string"), &name)) {
    PropertyRegistration const& record = property.Get();
    if (std::string_view(record.objectTypeName) == object && std::string_view(record.indexTypeName) == index)
      found.push_back(property);
  }
  if (found.size() != 1) throw std::runtime_error(std::string("not one registration of ") + phrase);
  return found.front();
}

template <typename V>
std::vector<std::string> Signatures(char const* plural) {
  std::vector<std::string> texts;
  for (V const& value : Values<V>(Phrase(plural))) texts.push_back(Signature(value));
  return texts;
}

// The registration records a walk designates.
template <typename V>
std::vector<void const*> Records(PropertyAccessor const& accessor, void const* index) {
  std::vector<void const*> records;
  for (V const& value : Values<V>(accessor, index)) records.push_back(&value.Get());
  return records;
}

bool Has(std::vector<std::string> const& texts, std::string const& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(RegistryInspectorsOfBuiltInsTest, SignaturesOfBuiltInRegistrations) {
  struct Case {
    std::vector<std::string> (*signatures)(char const*);
    char const* plural;
    char const* text;
  };
  Case const cases[] = {
      {&Signatures<inspector_property>, "properties", "bit <integer> of <integer>: boolean"},
      {&Signatures<inspector_property>, "properties", "true: boolean"},
      {&Signatures<inspector_property>, "properties", "binary operators <string>: binary operator"},
      {&Signatures<inspector_property>, "properties", "types: type"},
      {&Signatures<inspector_property>, "properties", "type <string>: type"},
      {&Signatures<inspector_property>, "properties", "properties returning <type> of <type>: property"},
      {&Signatures<inspector_property>, "properties", "minima of <integer>: integer"},
      {&Signatures<inspector_cast>, "casts", "<integer> as string: string"},
      {&Signatures<inspector_cast>, "casts", "<binary operator> as string: string"},
      {&Signatures<unary_operator>, "unary operators", "- <integer>: integer"},
      {&Signatures<binary_operator>, "binary operators", "<string> starts with <string>: boolean"},
      {&Signatures<binary_operator>, "binary operators", "<type> = <type>: boolean"},
  };
  for (Case const& c : cases) EXPECT_TRUE(Has(c.signatures(c.plural), c.text)) << c.text;
}

TEST(RegistryInspectorsOfBuiltInsTest, TheWorldTypeComesFirstAndParentsFollowRegistrations) {
  std::vector<inspector_type> const types = Values<inspector_type>(Phrase("types"));
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(Said(Ask<inspector_string>("name", types.front())), "");
  EXPECT_EQ(Ask<integer>("size", types.front()), integer(1));

  struct Case {
    char const* type;
    Answer parent;
  };
  Case const cases[] = {
      {"integer", kNone},
      {"integer with multiplicity", "integer"},
      {"type", kNone},
  };
  BoundProperty byName(Phrase("type", "", "string"));
  for (Case const& c : cases) {
    inspector_string const name = String(c.type);
    std::optional<inspector_type> const type = byName.Get<inspector_type>(&name, nullptr);
    ASSERT_TRUE(type) << c.type;
    EXPECT_EQ(Named(Ask<inspector_type>("parent", *type)), c.parent) << c.type;
  }
}

TEST(RegistryInspectorsOfBuiltInsTest, SymbolsNamesAndBothPhraseFormsFindTheSameRegistrations) {
  using Find = std::vector<void const*> (*)(PropertyAccessor const&, void const*);
  struct Case {
    char const* plural;
    char const* first;
    char const* second;
    Find find;
  };
  Case const cases[] = {
      {"binary operators", "+", "plus", &Records<binary_operator>},
      {"binary operators", "%", "mod", &Records<binary_operator>},
      {"unary operators", "-", "minus", &Records<unary_operator>},
      {"properties", "names", "name", &Records<inspector_property>},
      {"properties", "types", "type", &Records<inspector_property>},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.plural) + " " + c.first + " / " + c.second);
    PropertyAccessor const& accessor = Phrase(c.plural, "", "string");
    inspector_string const first = String(c.first), second = String(c.second);
    std::vector<void const*> const byFirst = c.find(accessor, &first);
    EXPECT_FALSE(byFirst.empty());
    EXPECT_EQ(byFirst, c.find(accessor, &second));
  }

  inspector_string const mod = String("mod");
  for (binary_operator const& op : Values<binary_operator>(Phrase("binary operators", "", "string"), &mod))
    EXPECT_EQ(op.Get().accessor.operatorID, BinaryOperatorID::Mod);
}

TEST(RegistryInspectorsOfBuiltInsTest, BuiltInPropertyReadings) {
  struct Case {
    char const* phrase;
    char const* object;
    char const* usual;
    Answer index, directObject, result;
    bool multivalued, dependencyKnown;
  };
  Case const cases[] = {
      {"true", "", "true", kNone, kNone, "boolean", false, true},
      {"types", "", "types", kNone, kNone, "type", true, true},
      {"minimum", "integer", "minima", kNone, "integer", "integer", true, true},
      // The bounds depend on whatever made the range.
      {"lower bound", "integer range", "lower bound", kNone, "integer range", "integer", false, false},
      {"upper bound", "integer range", "upper bound", kNone, "integer range", "integer", false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.phrase);
    inspector_property const property = BuiltInProperty(c.phrase, c.object);
    EXPECT_EQ(Said(Ask<inspector_string>("usual name", property)), c.usual);
    EXPECT_EQ(Named(Ask<inspector_type>("index type", property)), c.index);
    EXPECT_EQ(Named(Ask<inspector_type>("direct object type", property)), c.directObject);
    EXPECT_EQ(Named(Ask<inspector_type>("result type", property)), c.result);
    EXPECT_EQ(Ask<boolean>("multivalued", property), boolean(c.multivalued));
    EXPECT_EQ(Ask<boolean>("dependency known", property), boolean(c.dependencyKnown));
  }
}

TEST(RegistryInspectorsOfBuiltInsTest, EveryIntrospectionPhraseKnowsItsDependencies) {
  std::vector<std::string> const introspection = {"type", "property", "cast", "unary operator",
                                                  "binary operator"};
  auto const introspects = [&](char const* typeName) { return Has(introspection, typeName); };
  int count = 0;
  for (inspector_property const& property : Values<inspector_property>(Phrase("properties"))) {
    PropertyRegistration const& record = property.Get();
    if (!introspects(record.objectTypeName) && !introspects(record.resultTypeName)) continue;
    ++count;
    EXPECT_EQ(Ask<boolean>("dependency known", property), boolean(true)) << Signature(property);
  }
  // Five phrases of types, thirteen of properties, seven of casts and of unary operators, eight of
  // binary operators.
  EXPECT_GE(count, 40);
}

}  // namespace

}  // namespace registry_inspectors_test
