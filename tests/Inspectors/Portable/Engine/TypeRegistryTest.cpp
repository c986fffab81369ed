/*
 * Drives the type registry through registrations made by a Registrar and reads back what lookups
 * answer. A test registers types, properties, casts or operators, mostly under labels; the next
 * request through the engine validates them, which links the records to their types, and a later
 * registration makes the request after it validate again. The helpers turn an answer into its
 * label, or into a text naming the error, so that one string comparison covers both outcomes.
 * Other tests cover what validation drops or refuses, tuple types made on demand, the blacklist,
 * the generation count and use from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/RegistryErrors.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/TupleType.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/RegistryTestSupport.h"

namespace type_registry_test {

using namespace registry_test;

namespace {

class TypeRegistryTest : public ::testing::Test {
 protected:
  // Tests use names such as "integer" and "string" without registering them, since BuiltIns has
  // done it. Registering one of these again in a test would make it name no type, as
  // TypeNamedTwiceDisappearsWithWhatNamesIt shows.
  TypeRegistryTest() { reg.BuiltIns(); }

  // The label of the property found, or the class of the error thrown with its data.
  std::string FindProperty(char const* object, char const* phrase, char const* index = "") {
    // Only these two errors become text; any other exception, such as the one for a malformed type
    // name, leaves the helper and fails the test. The type lookups are inside the try as well.
    try {
      PropertyMatch const match = engine.Type(object).Property(Bytes(phrase), engine.Type(index));
      return Label(match.definition->accessor.data) + (match.plural ? " (plural)" : "");
    } catch (OperationNotDefined const& e) {
      return "not defined: " + Text(e.Name());
    } catch (InspectorBlacklisted const& e) {
      return "blacklisted: " + Text(e.Name());
    }
  }

  // Each also checks that the form without exceptions finds the same accessor, or none where
  // the other throws.
  std::string FindBinary(std::uint32_t id, char const* left, char const* right) {
    BinaryAccessor const* const quiet = engine.Type(left).FindBinaryOperator(id, engine.Type(right));
    try {
      BinaryAccessor const& found = engine.Type(left).BinaryOperator(id, engine.Type(right));
      EXPECT_EQ(quiet, &found);
      return Label(found.data);
    } catch (OperationNotDefined const& e) {
      EXPECT_EQ(quiet, nullptr);
      return "not defined: " + Text(e.Name());
    }
  }

  std::string FindCast(char const* type, char const* phrase) {
    // Null stands for both refusals here, a phrase without a cast and a blacklisted cast. Only the
    // throwing form tells them apart, by the class of its exception.
    UnaryAccessor const* const quiet = engine.Type(type).FindCast(Bytes(phrase));
    try {
      UnaryAccessor const& found = engine.Type(type).Cast(Bytes(phrase));
      EXPECT_EQ(quiet, &found);
      return Label(found.data);
    } catch (OperationNotDefined const& e) {
      EXPECT_EQ(quiet, nullptr);
      return "not defined: " + Text(e.Name());
    } catch (InspectorBlacklisted const& e) {
      EXPECT_EQ(quiet, nullptr);
      return "blacklisted: " + Text(e.Name());
    }
  }

  // Declared first, so the engine exists before reg registers anything and is still there while
  // reg is destroyed.
  ScopedEngine engine;
  Registrar reg;
};

struct LookupCase {
  char const* object;
  char const* phrase;
  char const* index;
  char const* expected;
};

TEST_F(TypeRegistryTest, PropertyLookupWalksObjectTypesThenIndexTypes) {
  reg.Type("p");
  reg.Type("a", 8, "p");
  reg.Type("c", 8, "a");
  reg.Type("text", 16, "string");
  reg.Property("p.name", "name", "names", "", "p");
  reg.Property("a.name", "name", "names", "", "a");
  reg.Property("p.size", "size", "sizes", "", "p");
  reg.Property("p.item by integer", "item", "items", "integer", "p");
  reg.Property("p.item by string", "item", "items", "string", "p");
  reg.Property("a.item by string", "item", "items", "string", "a");
  reg.Property("world.answer", "answer", "answers", "", "");
  // At each object type, from the nearest up, the index type and its ancestors are tried before
  // the search moves to the object's parent. Asked for "item" with "text", a answers through
  // string without regard to p; asked with "integer", a has no fitting index and p answers. p has
  // no parent, so the "answer" registered on the world type is not found from it.
  LookupCase const cases[] = {
      {"c", "name", "", "a.name"},  // the child's phrase wins over the parent's
      {"a", "name", "", "a.name"},
      {"p", "name", "", "p.name"},
      {"c", "size", "", "p.size"},  // found on an ancestor
      {"c", "names", "", "a.name (plural)"},
      {"p", "item", "integer", "p.item by integer"},
      {"p", "item", "string", "p.item by string"},
      {"p", "item", "text", "p.item by string"},  // an index derived from string
      {"a", "item", "text", "a.item by string"},
      // The nearest object type decides first: a has the phrase, but not for integers.
      {"a", "item", "integer", "p.item by integer"},
      {"p", "item", "boolean", "not defined: item"},
      {"p", "item", "", "not defined: item"},
      {"p", "missing", "", "not defined: missing"},
      {"", "answer", "", "world.answer"},
      {"p", "answer", "", "not defined: answer"},
  };
  for (LookupCase const& c : cases)
    EXPECT_EQ(FindProperty(c.object, c.phrase, c.index), c.expected) << c.object << " / " << c.phrase;
}

// Phrases that share their first bytes, end inside them, or carry bytes above 0x7F, registered
// out of order on one type beside a hundred other types: each phrase and each type is found.
TEST_F(TypeRegistryTest, CloseNamesAndManyTypesAreEachFound) {
  // "dash" stands in a literal of its own because a \x escape takes every hex digit that follows,
  // and 'd' and 'a' are hex digits. Several phrases agree in seven or eight bytes: "abcdefgg" and
  // "abcdefgh" differ in the eighth, "abcdefgh1" and "abcdefghij" in the ninth.
  std::vector<std::string> const phrases = {
      "namespace", "name of file", "abcdefgh1", "name", "names of", "abcdefgh", "name\xc3\xa9",
      "abcdefgg", "abcdefgh\xff", "z", "name of", "a", "\xe2\x80\x94" "dash", "nameless", "abcdefghij"};
  std::vector<std::string> typeNames;
  // 37 and 100 share no factor, so i * 37 % 100 gives each number from 0 to 99 once and out of
  // order: 0, 37, 74, 11. A repeated number would register a type twice, and its name would then
  // find nothing.
  for (int i = 0; i < 100; ++i) typeNames.push_back("type " + std::to_string(i * 37 % 100));
  std::vector<std::string> plurals;
  for (std::string const& phrase : phrases) plurals.push_back(phrase + " (many)");
  for (std::string const& name : typeNames) reg.Type(name.c_str());
  reg.Type("p");
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    reg.Property(phrases[i].c_str(), phrases[i].c_str(), plurals[i].c_str(), "", "p");
    // The same phrases on other types, so that the type runs are sorted apart.
    reg.Property(typeNames[i].c_str(), phrases[i].c_str(), plurals[i].c_str(), "", typeNames[i].c_str());
  }
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    EXPECT_EQ(FindProperty("p", phrases[i].c_str()), phrases[i]);
    EXPECT_EQ(FindProperty("p", plurals[i].c_str()), phrases[i] + " (plural)");
    EXPECT_EQ(FindProperty(typeNames[i].c_str(), phrases[i].c_str()), typeNames[i]);
  }
  // Both are registered phrases cut short, which a comparison of just the common length would
  // accept. The names "type 100" and "type" below try the same edge for types: the first is "type
  // 10" with a byte added.
  EXPECT_EQ(FindProperty("p", "abcdefg"), "not defined: abcdefg");
  EXPECT_EQ(FindProperty("p", "name of fil"), "not defined: name of fil");
  TypeRegistry& registry = engine.Registry();
  for (std::string const& name : typeNames) {
    GuardType const* const type = registry.MutableLookup(name.c_str());
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(std::string(type->Name()), name);
  }
  EXPECT_EQ(registry.MutableLookup("type 100"), nullptr);
  EXPECT_EQ(registry.MutableLookup("type"), nullptr);
}

// Registrations of several object types interleaved, with records that cannot be linked and
// phrases left empty between them: each type keeps exactly its own phrases, and a phrase
// registered twice for the same types answers with its first registration.
TEST_F(TypeRegistryTest, InterleavedRegistrationsAreGroupedByObjectType) {
  reg.Type("p");
  reg.Type("q");
  reg.Property("q.zeta", "zeta", "zetas", "", "q");
  reg.Property("p.beta", "beta", "betas", "", "p");
  // This record, "missing result" and "missing index" each name an unregistered type, as object,
  // result and index in turn. One such name is enough to keep the whole record from being linked.
  reg.Property("missing object", "alpha", "alphas", "", "no such type");
  reg.Property("world.gamma", "gamma", "gammas", "", "");
  reg.Property("p.alpha", "alpha", "alphas", "", "p");
  reg.Property("missing result", "delta", "deltas", "", "p", "no such type");
  reg.Property("q.alpha", "alpha", "", "", "q");
  reg.Property("p.only plural", "", "onlies", "", "p");
  reg.Property("p.beta again", "beta", "betas", "", "p");
  reg.Property("p.beta by integer", "beta", "betas", "integer", "p");
  reg.Property("missing index", "epsilon", "epsilons", "no such type", "q");
  LookupCase const cases[] = {
      {"p", "alpha", "", "p.alpha"},
      {"p", "alphas", "", "p.alpha (plural)"},
      {"p", "beta", "", "p.beta"},
      {"p", "betas", "", "p.beta (plural)"},
      {"p", "beta", "integer", "p.beta by integer"},
      {"p", "onlies", "", "p.only plural (plural)"},
      {"p", "delta", "", "not defined: delta"},
      {"p", "zeta", "", "not defined: zeta"},
      {"q", "zeta", "", "q.zeta"},
      {"q", "alpha", "", "q.alpha"},
      {"q", "alphas", "", "not defined: alphas"},
      {"q", "epsilon", "", "not defined: epsilon"},
      {"", "gamma", "", "world.gamma"},
      {"", "alpha", "", "not defined: alpha"},
  };
  for (LookupCase const& c : cases)
    EXPECT_EQ(FindProperty(c.object, c.phrase, c.index), c.expected) << c.object << " / " << c.phrase;
  // The runs hold the linked forms and nothing else: nine of p's, three of q's.
  GuardType const& p = engine.Type("p");
  GuardType const& q = engine.Type("q");
  // Nine for p: two each from p.beta, p.alpha, p.beta again and p.beta by integer, and one from
  // p.only plural. The repeated beta is linked too, although the first registration answers. Three
  // for q: zeta, zetas and alpha.
  EXPECT_EQ(p.PropertiesEnd() - p.PropertiesBegin(), 9);
  EXPECT_EQ(q.PropertiesEnd() - q.PropertiesBegin(), 3);
  EXPECT_EQ(engine.Type("integer").PropertiesBegin(), engine.Type("integer").PropertiesEnd());
}

// A type's phrases are put in order by the first search of them: threads that search one type
// at once each find every phrase.
TEST_F(TypeRegistryTest, ThreadsSearchingOneTypeAtOnceFindEveryPhrase) {
  reg.Type("p");
  std::vector<std::string> phrases;
  for (int i = 0; i < 40; ++i) phrases.push_back("phrase " + std::to_string((i * 17) % 40));
  for (std::string const& phrase : phrases) reg.Property(phrase.c_str(), phrase.c_str(), "", "", "p");
  // Validation finishes here, on one thread, so what the threads below compete for is the first
  // search of p, the one that sorts its phrases.
  GuardType const& p = engine.Type("p");
  GuardType const& world = engine.Type("");
  std::atomic<bool> go{false};
  // Sized before the threads start, and each element is written by one thread, so nothing moves
  // and no lock is needed.
  std::vector<std::vector<std::string>> found(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      for (std::string const& phrase : phrases)
        found[i].push_back(Label(p.Property(Bytes(phrase.c_str()), world).definition->accessor.data));
    });
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (std::vector<std::string> const& labels : found) EXPECT_EQ(labels, phrases);
  EXPECT_EQ(p.PropertiesEnd() - p.PropertiesBegin(), 40);
  EXPECT_TRUE(std::is_sorted(p.PropertiesBegin(), p.PropertiesEnd(),
                             [](PropertyAssociation const& a, PropertyAssociation const& b) {
                               return std::string_view(a.phrase) < std::string_view(b.phrase);
                             }));
}

// Each registration's two phrases share its own definition, whatever its place among all the
// registrations: the first search of a type makes one definition per registration of its run.
TEST_F(TypeRegistryTest, EveryRegistrationsPhrasesShareItsOwnDefinition) {
  reg.Type("p");
  reg.Type("q");
  // q.size comes first so that p's registrations do not begin at place zero of the full list. A
  // definition chosen by the place in that list, and not by the place within p's run, would then
  // be the wrong one.
  reg.Property("q.size", "size", "sizes", "", "q");
  reg.Property("p.name", "name", "names", "", "p");
  reg.Property("p.kind", "kind", "kinds", "", "p");
  GuardType& p = engine.Type("p");
  GuardType const& world = engine.Type("");
  PropertyDefinition const* made[2] = {};
  char const* const phrases[][3] = {{"name", "names", "p.name"}, {"kind", "kinds", "p.kind"}};
  for (int i = 0; i < 2; ++i) {
    PropertyMatch const singular = p.Property(Bytes(phrases[i][0]), world);
    PropertyMatch const plural = p.Property(Bytes(phrases[i][1]), world);
    EXPECT_EQ(singular.definition, plural.definition) << phrases[i][2];
    EXPECT_EQ(Label(singular.definition->accessor.data), phrases[i][2]);
    made[i] = singular.definition;
  }
  EXPECT_NE(made[0], made[1]);
  EXPECT_EQ(p.PropertiesEnd() - p.PropertiesBegin(), 4);
}

TEST_F(TypeRegistryTest, SingularAndPluralShareOneDefinition) {
  reg.Type("p");
  reg.Property("p.name", "name", "names", "", "p");
  GuardType& p = engine.Type("p");
  PropertyMatch const singular = p.Property(Bytes("name"), engine.Type(""));
  PropertyMatch const plural = p.Property(Bytes("names"), engine.Type(""));
  EXPECT_EQ(singular.definition, plural.definition);
  // The definition holds what both phrases have in common; which form was asked for is told by the
  // match.
  EXPECT_FALSE(singular.plural);
  EXPECT_TRUE(plural.plural);
  PropertyAccessor const& accessor = singular.definition->accessor;
  EXPECT_EQ(accessor.objectType, &p);
  EXPECT_EQ(accessor.indexType, &engine.Type(""));
  EXPECT_EQ(accessor.resultType, &engine.Type("integer"));
}

TEST_F(TypeRegistryTest, BinaryOperatorPicksTheMostSpecificPairOrNone) {
  reg.Type("p");
  reg.Type("a", 8, "p");
  reg.Type("q");
  reg.Type("b", 8, "q");
  // P<B is nearer on the right and A<Q on the left. For (a, b) the nearest left type is therefore
  // a and the nearest right type b, and as no registration joins these two, the answer is none and
  // not an arbitrary one of the candidates. For Equal the nearest types are a and q, and "A=Q"
  // joins them.
  reg.Binary("P<B", BinaryOperatorID::LessThan, "p", "b");
  reg.Binary("A<Q", BinaryOperatorID::LessThan, "a", "q");
  reg.Binary("P=Q", BinaryOperatorID::Equal, "p", "q");
  reg.Binary("A=Q", BinaryOperatorID::Equal, "a", "q");
  reg.Binary("P+Q", BinaryOperatorID::Plus, "p", "q");
  // The left type is chosen through Q and the right type through P: (a, b) itself does not exist.
  EXPECT_EQ(FindBinary(BinaryOperatorID::LessThan, "a", "b"), "not defined: less than");
  EXPECT_EQ(FindBinary(BinaryOperatorID::LessThan, "p", "b"), "P<B");
  EXPECT_EQ(FindBinary(BinaryOperatorID::LessThan, "a", "q"), "A<Q");
  EXPECT_EQ(FindBinary(BinaryOperatorID::Equal, "a", "b"), "A=Q");
  EXPECT_EQ(FindBinary(BinaryOperatorID::Equal, "p", "b"), "P=Q");
  EXPECT_EQ(FindBinary(BinaryOperatorID::Plus, "a", "b"), "P+Q");
  EXPECT_EQ(FindBinary(BinaryOperatorID::Plus, "q", "p"), "not defined: plus");
  EXPECT_EQ(FindBinary(BinaryOperatorID::Contains, "a", "b"), "not defined: contains");
}

TEST_F(TypeRegistryTest, CastsAndUnaryOperatorsAreInherited) {
  reg.Type("p");
  reg.Type("a", 8, "p");
  reg.Cast("p as string", "string", "p", "string");
  reg.Cast("a as integer", "integer", "a", "integer");
  reg.Unary("-p", "p", "p");
  EXPECT_EQ(FindCast("a", "string"), "p as string");
  EXPECT_EQ(FindCast("a", "integer"), "a as integer");
  // Casts pass from p down to a and not back, so the one registered on a is not seen from p.
  EXPECT_EQ(FindCast("p", "integer"), "not defined: integer");
  EXPECT_EQ(Label(engine.Type("a").UnaryOperator(UnaryOperatorID::Minus).data), "-p");
  try {
    engine.Type("integer").UnaryOperator(UnaryOperatorID::Minus);
    FAIL() << "no unary operator expected";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(Text(e.Name()), "minus");
  }
}

TEST_F(TypeRegistryTest, TypeNamedTwiceDisappearsWithWhatNamesIt) {
  reg.Type("dup", 8);
  reg.Type("dup", 16);
  reg.Type("other");
  reg.Property("dup.size", "size", "sizes", "", "dup");
  reg.Property("world.dup", "twin", "twins", "", "", "dup");
  // Neither size wins: the name stops naming a type, so the property on "dup" and the one that
  // results in it are not linked. Their registrations stay in the list all the same, hence the
  // count of 2 below.
  EXPECT_EQ(engine.Registry().MutableLookup("dup"), nullptr);
  EXPECT_NE(engine.Registry().MutableLookup("other"), nullptr);
  EXPECT_EQ(FindProperty("", "twin"), "not defined: twin");
  EXPECT_EQ(GetRegistrations<PropertyRegistration>(engine.Registry()).Count(), 2u);
}

// Names that share their first eight bytes, end at or inside them, or carry bytes above 0x7F
// there: a name registered twice among such neighbours still names no type, and each of its
// neighbours is still found.
TEST_F(TypeRegistryTest, NamesRegisteredTwiceAmongCloseNamesNameNoType) {
  struct NameCase {
    char const* name;
    int registrations;
  } const cases[] = {
      {"network adapter", 2}, {"network address", 1}, {"network", 1},   {"network ", 2},
      {"networkz", 1},        {"network a", 2},       {"network\xff", 1}, {"network\xff!", 2},
      {"\xffnetwork", 1},     {"network adapters", 1}, {"netwo", 2},    {"network adapte", 1},
  };
  // Each second registration comes after all the first ones, so that the two are apart in the
  // order of registration.
  for (NameCase const& c : cases) reg.Type(c.name);
  for (NameCase const& c : cases)
    if (c.registrations == 2) reg.Type(c.name);
  TypeRegistry& registry = engine.Registry();
  for (NameCase const& c : cases) {
    GuardType const* const type = registry.MutableLookup(c.name);
    if (c.registrations == 2) {
      EXPECT_EQ(type, nullptr) << c.name;
    } else {
      ASSERT_NE(type, nullptr) << c.name;
      EXPECT_EQ(std::string(type->Name()), c.name);
    }
  }
}

TEST_F(TypeRegistryTest, ParentWithLargerValuesIsNoParent) {
  reg.Type("big", 16);
  reg.Type("small", 8, "big");
  reg.Type("orphan", 8, "no such type");
  reg.Property("big.size", "size", "sizes", "", "big");
  // Both types remain and can be looked up; they lose just the link to a parent. small has values
  // of size 8 and big of size 16, so the link is dropped, and with it the "size" that small would
  // have inherited.
  EXPECT_EQ(engine.Type("small").Parent(), nullptr);
  EXPECT_EQ(engine.Type("orphan").Parent(), nullptr);
  EXPECT_EQ(FindProperty("small", "size"), "not defined: size");
  EXPECT_EQ(FindProperty("big", "size"), "big.size");
}

TEST_F(TypeRegistryTest, BlacklistedInspectorsAreFoundButRefused) {
  reg.Type("p");
  reg.Type("a", 8, "p");
  reg.Property("p.name", "name", "names", "", "p");
  reg.Property("a.size", "size", "sizes", "", "a");
  reg.Cast("p as text", "text", "p", "string");
  reg.Cast("p as integer", "integer", "p", "integer");
  RecordingLog log;
  // The plural form and upper case still forbid the property; the cast entry has one space too many.
  engine.Registry().SetBlacklist(Bytes(" NAMES of <p> ;; <p> as text;<p> as  integer"), &log);
  // Entries are split at ';', trimmed, and skipped when blank. One entry for a property forbids
  // both of its forms, so the two entries that match log three names. The entry for the cast to
  // integer matches nothing, logs nothing and leaves that cast usable.
  EXPECT_EQ(log.names, (std::vector<std::string>{"name of <p>", "names of <p>", "<p> as text"}));
  // The error names what binding asked for, not the ancestor that has the inspector.
  EXPECT_EQ(FindProperty("a", "name"), "blacklisted: name of <a>");
  EXPECT_EQ(FindProperty("p", "names"), "blacklisted: names of <p>");
  EXPECT_EQ(FindProperty("a", "size"), "a.size");
  EXPECT_EQ(FindCast("a", "text"), "blacklisted: <a> as text");
  EXPECT_EQ(FindCast("a", "integer"), "p as integer");

  // Later validations apply the stored text again, but only SetBlacklist logs.
  reg.Type("late");
  EXPECT_EQ(FindProperty("a", "name"), "blacklisted: name of <a>");
  EXPECT_EQ(log.names.size(), 3u);
}

TEST_F(TypeRegistryTest, CommonAncestor) {
  reg.Type("p");
  reg.Type("a", 8, "p");
  reg.Type("b", 8, "p");
  reg.Type("c", 8, "a");
  GuardType const* const undefined = &engine.Type("undefined");
  EXPECT_TRUE(undefined->IsUndefined());
  // An undefined type gives way to the other one, on either side. Otherwise a type counts as its
  // own ancestor: c and a meet in a, not in p. Types without a shared ancestor, like c and
  // integer, give null.
  EXPECT_EQ(CommonAncestor(undefined, &engine.Type("c")), &engine.Type("c"));
  EXPECT_EQ(CommonAncestor(&engine.Type("c"), undefined), &engine.Type("c"));
  EXPECT_EQ(CommonAncestor(&engine.Type("c"), &engine.Type("b")), &engine.Type("p"));
  EXPECT_EQ(CommonAncestor(&engine.Type("c"), &engine.Type("a")), &engine.Type("a"));
  EXPECT_EQ(CommonAncestor(&engine.Type("c"), &engine.Type("integer")), nullptr);
  EXPECT_TRUE(engine.Type("c").InheritsFrom(engine.Type("p")));
  EXPECT_FALSE(engine.Type("p").InheritsFrom(engine.Type("c")));
}

TEST_F(TypeRegistryTest, StructuredNamesMakeOneTupleTypePerPair) {
  TypeRegistry& registry = engine.Registry();
  std::size_t const before = registry.TupleTypeCount();
  // A tuple type is a list: "( integer, string )" has the head integer and the tail "( string )",
  // whose own tail is the world type. The lookup thus adds two types, the pair and its tail, and
  // the value size counts one TupleNode for each member.
  GuardType* const pair = registry.MutableLookup("( integer, string )");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(registry.MutableLookup("( integer, string )"), pair);
  EXPECT_STREQ(pair->Name(), "( integer, string )");
  EXPECT_EQ(pair->HeadType(), &engine.Type("integer"));
  EXPECT_STREQ(pair->TailType()->Name(), "( string )");
  EXPECT_EQ(pair->TailType()->TailType(), registry.WorldType());
  EXPECT_EQ(pair->ValueSize(), 2 * sizeof(TupleNode) + 1);
  EXPECT_EQ(registry.TupleTypeCount(), before + 2);

  GuardType* const nested = registry.MutableLookup("( boolean, ( integer, string ) )");
  ASSERT_NE(nested, nullptr);
  // The tail of the nested name is "( ( integer, string ) )", and its head must be the pair made
  // above, not a second type of the same name.
  EXPECT_EQ(nested->TailType()->HeadType(), pair);

  GuardType* const tagged = registry.MutableLookup("pair( integer, string )");
  ASSERT_NE(tagged, nullptr);
  EXPECT_STREQ(tagged->Name(), "pair( integer, string )");
  EXPECT_EQ(tagged->Parent(), pair);
  EXPECT_TRUE(tagged->IsTuple());
  EXPECT_EQ(registry.MutableLookup("pair( integer, string )"), tagged);

  // A name with an unknown member gives null and leaves no partial types behind. In the second
  // name the tail "( boolean, string )" could be made by itself, so the unchanged count shows that
  // it is not kept when the head is unknown.
  std::size_t const made = registry.TupleTypeCount();
  EXPECT_EQ(registry.MutableLookup("( integer, no such type )"), nullptr);
  EXPECT_EQ(registry.MutableLookup("( no such type, boolean, string )"), nullptr);
  EXPECT_EQ(registry.TupleTypeCount(), made);

  EXPECT_EQ(registry.MutableLookup("(  )"), nullptr);  // no members: no tuple
  for (char const* bad : {"(integer)", "( integer)", "()", ")", "tag(integer )"})
    EXPECT_THROW(registry.MutableLookup(bad), BadStructuredTypeName) << bad;
  // Names also come from expression text: nesting is bounded instead of followed down the stack.
  std::string deep = "integer";
  // Each round puts one more pair of parentheses around the name, up to 100 levels around integer.
  // The result is well formed, so its depth alone gets it refused.
  for (int level = 0; level < 100; ++level) deep = "( " + deep + " )";
  EXPECT_THROW(registry.MutableLookup(Bytes(deep.c_str())), BadStructuredTypeName);
  // The outer form is right in both names. The first fails in its member list, for want of a space
  // after the comma; the second fails because the ')' after string has no partner.
  EXPECT_THROW(registry.MutableLookup("( integer,string )"), BadTypeList);
  EXPECT_THROW(registry.MutableLookup("( integer, string) )"), MismatchedParentheses);
}

// Bound trees keep the generation they were bound at; the flat interface refuses them once it
// moved on (RegistryGenerationTest in the expression protocol tests).
TEST_F(TypeRegistryTest, RevalidationFreesEverythingAndMovesTheGenerationOn) {
  reg.Type("p");
  TypeRegistrationBlock& gone = reg.Type("gone");
  TypeRegistry& registry = engine.Registry();
  ASSERT_NE(registry.MutableLookup("gone"), nullptr);
  ASSERT_NE(registry.MutableLookup("( p, integer )"), nullptr);
  std::uint64_t const bound = registry.Generation();

  // Unregistering marks the registry as not validated but leaves the generation alone; that moves
  // at the next validation, which engine.Registry() runs below. Tuple types go as well, so the
  // count returns to 0, and no GuardType pointer taken before may be used afterwards.
  Unregister_Type(&gone);
  EXPECT_FALSE(registry.IsValidated());
  EXPECT_EQ(registry.Generation(), bound);
  TypeRegistry& again = engine.Registry();
  EXPECT_TRUE(again.IsValidated());
  EXPECT_EQ(again.TupleTypeCount(), 0u);
  EXPECT_EQ(again.MutableLookup("gone"), nullptr);
  EXPECT_GT(again.Generation(), bound);
}

// reported is the first type on the cycle that is reached by following parents from the first
// entry. In the third case lead stands outside the cycle of m, n and o, so the error names m.
struct CycleCase {
  std::vector<std::pair<char const*, char const*>> types;  // (name, parent)
  char const* reported;
};

TEST(TypeRegistryCycles, InheritanceCycleIsRefusedAtValidation) {
  CycleCase const cases[] = {
      {{{"self", "self"}}, "self"},
      {{{"x", "y"}, {"y", "x"}}, "x"},
      {{{"lead", "m"}, {"m", "n"}, {"n", "o"}, {"o", "m"}}, "m"},
  };
  for (CycleCase const& c : cases) {
    // Each case has an engine and a registrar of its own, since a cycle that stayed registered
    // would also fail the validation of the next case.
    ScopedEngine engine;
    Registrar reg;
    reg.BuiltIns();
    // All sizes are equal, because a parent with larger values is dropped and the cycle could be
    // broken that way. A parent may be registered after its child, as y is after x.
    for (auto const& [name, parent] : c.types) reg.Type(name, 8, parent);
    // The second attempt shows that a failed validation does not count as done. After each failure
    // not even "integer" is found, so no half-linked type can be reached.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        engine.Registry();
        ADD_FAILURE() << "cycle through " << c.reported << " accepted";
      } catch (InheritanceCycle const& e) {
        EXPECT_EQ(Text(e.TypeName()), c.reported);
      }
      EXPECT_FALSE(engine.Unvalidated().IsValidated());
      EXPECT_EQ(engine.Unvalidated().MutableLookup("integer"), nullptr);
    }
  }
}

TEST(TypeRegistryCycles, RemovingTheCycleValidatesAgain) {
  ScopedEngine engine;
  Registrar reg;
  reg.BuiltIns();
  reg.Type("x", 8, "y");
  TypeRegistrationBlock& y = reg.Type("y", 8, "x");
  EXPECT_THROW(engine.Registry(), InheritanceCycle);
  // The old y goes before the new one is registered; with both in place the name would be
  // registered twice, and x would have no parent.
  Unregister_Type(&y);
  reg.Type("y", 8);
  EXPECT_EQ(engine.Type("x").Parent(), &engine.Type("y"));
}

TEST_F(TypeRegistryTest, MalformedStructuredNameInRegistrationFailsEveryValidation) {
  reg.Type("p");
  reg.Property("bad", "bad", "bads", "", "p", "(integer)");
  // A malformed name makes the whole validation throw, each time it is tried. A well-formed name
  // of an unknown type merely leaves out the record that uses it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(engine.Registry(), BadStructuredTypeName);
    EXPECT_FALSE(engine.Unvalidated().IsValidated());
  }
}

TEST_F(TypeRegistryTest, StructuredNamesInRegistrationsResolve) {
  reg.Type("p");
  reg.Property("p.pair", "pair", "pairs", "", "p", "( integer, string )");
  // Well formed, but one member is unknown, so this record is left out and validation goes on.
  reg.Property("p.missing", "odd", "odds", "", "p", "( integer, no such type )");
  PropertyMatch const match = engine.Type("p").Property(Bytes("pair"), engine.Type(""));
  EXPECT_EQ(match.definition->accessor.resultType, engine.Registry().MutableLookup("( integer, string )"));
  EXPECT_EQ(FindProperty("p", "odd"), "not defined: odd");
}

TEST_F(TypeRegistryTest, ThreadsAskingAtOnceValidateOnce) {
  reg.Type("p");
  // Unvalidated() reads the generation without starting a validation, so that work is still
  // pending when the threads are let go.
  std::uint64_t const before = engine.Unvalidated().Generation();
  std::atomic<bool> go{false};
  std::vector<GuardType const*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = engine.Context().GetTypeRegistry().MutableLookup("p");
    });
  go = true;
  for (std::thread& thread : threads) thread.join();
  // One step means that one thread validated and the others used its result; a second validation
  // would have moved the count on again.
  EXPECT_EQ(engine.Unvalidated().Generation(), before + 1);
  for (GuardType const* type : seen) EXPECT_EQ(type, seen.front());
  // The pointers compared above would also be equal if all of them were null.
  EXPECT_NE(seen.front(), nullptr);
}

TEST_F(TypeRegistryTest, WellKnownTypes) {
  // BuiltIns does not supply this type. If it did, the name would now be registered twice and
  // would find nothing.
  reg.Type("large integer", 16);
  TypeRegistry& registry = engine.Registry();
  EXPECT_EQ(registry.WorldType(), registry.MutableLookup(""));
  EXPECT_STREQ(registry.BooleanType()->Name(), "boolean");
  EXPECT_STREQ(registry.IntegerType()->Name(), "integer");
  EXPECT_STREQ(registry.LargeIntegerType()->Name(), "large integer");
  EXPECT_STREQ(registry.StringType()->Name(), "string");
  EXPECT_TRUE(registry.UndefinedType()->IsUndefined());
  EXPECT_FALSE(registry.StringType()->IsUndefined());
}

}  // namespace

}  // namespace type_registry_test
