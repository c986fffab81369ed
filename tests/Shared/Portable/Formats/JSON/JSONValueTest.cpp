/*
 * Checks the JSON tree types without any parsing: how an object sorts and replaces its pairs, how
 * JSONText holds short and long texts, how Get refuses a wrong kind, and how trees are compared
 * and cloned. Small helpers make single nodes behind shared pointers, and Keys lists an object's
 * keys in stored order so that sorting can be checked. The bulk way of filling an object is
 * compared with adding pairs one by one and with a std::map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Formats/JSON/JSONValue.h"

namespace json_value_test {

namespace {

using Value = SharingPtr<JSONValue>;

Value Int(long long v) { return Value(new JSONInteger(v)); }
Value Unsigned(unsigned long long v) { return Value(new JSONUnsignedInteger(v)); }
Value Float(long double v) { return Value(new JSONFloat(v)); }
Value Str(char const* s) { return Value(new JSONString(UTF8Ref(s))); }

std::vector<std::string> Keys(JSONObject const& object) {
  std::vector<std::string> keys;
  for (auto const& pair : object.GetPairs()) keys.emplace_back(AsStringView(pair.first.Ref()));
  return keys;
}

// Returns a copy, since the tests pass in messages of temporary exceptions and a view kept longer
// would point to freed text.
std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

TEST(JSONObject, KeepsOnePairPerKeyTheLastWinning) {
  JSONObject object;
  object.AddPair(UTF8Ref("b"), Int(1));
  object.AddPair(UTF8Ref("a"), Int(2));
  object.AddPair(UTF8Ref("b"), Int(3));
  EXPECT_EQ(Keys(object), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(JSONValueGet::Get<JSONInteger>(*object.Find(UTF8Ref("b"))).Value(), 3);
}

// The byte c3 is 195 and comes after z, 122; compared as a signed char it would be -61 and come
// first. B is 66, below a, 97.
TEST(JSONObject, OrdersKeysByUnsignedBytesPrefixFirst) {
  JSONObject object;
  for (char const* key : {"\xC3\xA9", "b", "ab", "a", "z", "B"}) object.AddPair(UTF8Ref(key), Int(0));
  EXPECT_EQ(Keys(object), (std::vector<std::string>{"B", "a", "ab", "b", "z", "\xC3\xA9"}));
}

TEST(JSONText, KeepsShortTextsInsideAndLongerOnesApart) {
  std::string const inside(JSONText::kInlineBytes, 'i');
  std::string const apart(JSONText::kInlineBytes + 1, 'h');
  // The lengths are chosen around the limit: none, one, exactly full and one byte over. The last
  // text has a zero byte inside, so the length must be stored and not found by searching for the
  // end.
  for (std::string const& text : {std::string(), std::string("k"), inside, apart, std::string("a\0b", 3)}) {
    JSONText const made(UTF8Ref(text));
    EXPECT_EQ(AsStringView(made.Ref()), text);
    JSONText copy(made);
    EXPECT_EQ(AsStringView(copy.Ref()), text);
    JSONText moved(std::move(copy));
    EXPECT_EQ(AsStringView(moved.Ref()), text);
    // A moved-from text must be empty and not still refer to the bytes it gave away.
    EXPECT_EQ(copy.size(), 0u);
    // Starts out holding a long text, so the assignments have to replace storage of its own.
    JSONText assigned(UTF8Ref(apart));
    assigned = std::move(moved);
    EXPECT_EQ(AsStringView(assigned.Ref()), text);
    // Reads made again after it was copied and the copy moved on, so this also shows that the
    // copies were independent.
    assigned = made;
    EXPECT_EQ(AsStringView(assigned.Ref()), text);
    EXPECT_EQ(AsStringView(JSONString(UTF8Ref(text)).Text()), text);
  }
}

TEST(JSONObject, LongKeysOrderAndReplaceAsShortOnes) {
  // The keys agree in their first kInlineBytes bytes, so only what comes after can order them, and
  // the stem itself, being a prefix, comes first.
  std::string const stem(JSONText::kInlineBytes, 'k');
  JSONObject object;
  object.AddPair(UTF8Ref(stem + "b"), Int(1));
  object.AddPair(UTF8Ref(stem), Int(2));
  object.AddPair(UTF8Ref(stem + "a"), Int(3));
  object.AddPair(UTF8Ref(stem + "b"), Int(4));
  EXPECT_EQ(Keys(object), (std::vector<std::string>{stem, stem + "a", stem + "b"}));
  EXPECT_EQ(JSONValueGet::Get<JSONInteger>(*object.Find(UTF8Ref(stem + "b"))).Value(), 4);
  // A key that is not there gives a null pointer, not an exception.
  EXPECT_EQ(object.Find(UTF8Ref(stem + "c")).get(), nullptr);
}

// Short keys, keys that are prefixes of others, and keys too long to be kept inside.
std::string KeyOf(std::size_t k) {
  // With k = 1 and k = 10 the keys are key1 and key10, one a prefix of the other; k = 2 gives one
  // byte more than fits inside.
  switch (k % 3) {
    case 0:
      return std::to_string(k);
    case 1:
      return "key" + std::to_string(k);
    default:
      return std::string(JSONText::kInlineBytes, 'x') + std::to_string(k);
  }
}

// An object given all its pairs at once is the one made by adding them one by one, which is the
// one a map of the same pairs would give: sizes on both sides of the point where the sort changes
// its method, keys in order, reversed, shuffled and repeated.
TEST(JSONObject, TakesPairsAsAddingThemOneByOne) {
  // The fixed seed makes the shuffles repeat from run to run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (std::size_t count : {0, 1, 2, 15, 16, 17, 40, 300}) {
    for (int order = 0; order < 4; ++order) {
      std::vector<std::pair<std::string, long long>> rows;
      for (std::size_t i = 0; i < count; ++i) {
        // The fourth order repeats keys: 40 rows share 40 / 3 + 1 = 14 keys, so each comes two or
        // three times. The + 1 keeps the divisor above zero for counts of 1 and 2.
        rows.emplace_back(KeyOf(order == 3 ? i % (count / 3 + 1) : i), static_cast<long long>(i));
      }
      if (order == 1) std::reverse(rows.begin(), rows.end());
      // Rows with repeated keys are shuffled too, so which value is last is settled here; the map,
      // the pair by pair object and the bulk object all take the rows after this point.
      if (order >= 2) std::shuffle(rows.begin(), rows.end(), random);
      std::map<std::string, long long> expected;
      JSONObject added;
      std::vector<JSONObject::Pair> pairs;
      for (auto const& [key, value] : rows) {
        expected[key] = value;
        added.AddPair(UTF8Ref(key), Int(value));
        pairs.emplace_back(JSONText(UTF8Ref(key)), Int(value));
      }
      JSONObject taken;
      // Taking pairs replaces what the object held: this key has to be gone afterwards, even when
      // no pairs are given.
      taken.AddPair(UTF8Ref("replaced"), Int(-1));
      // The range is a pointer to the first pair and one past the last, which are equal for an
      // empty vector.
      taken.TakePairs(pairs.data(), pairs.data() + pairs.size());
      std::vector<std::string> keys;
      for (auto const& pair : expected) keys.push_back(pair.first);
      SCOPED_TRACE(std::to_string(count) + " keys, order " + std::to_string(order));
      EXPECT_EQ(Keys(added), keys);
      EXPECT_EQ(Keys(taken), keys);
      for (auto const& [key, value] : expected) {
        for (JSONObject const* object : {&added, &taken}) {
          Value const found = object->Find(UTF8Ref(key));
          ASSERT_TRUE(found) << key;
          EXPECT_EQ(JSONValueGet::Get<JSONInteger>(*found).Value(), value) << key;
        }
      }
      // Covers gaps at different places: the empty key sorts before the rest and ~ after them, 0a
      // follows 0, and key is a prefix of stored keys without being one.
      for (char const* absent : {"", "0a", "key", "replaced", "~"}) {
        EXPECT_FALSE(added.Find(UTF8Ref(absent))) << absent;
        EXPECT_FALSE(taken.Find(UTF8Ref(absent))) << absent;
      }
    }
  }
}

TEST(JSONValue, AddsOnlyToTheMatchingContainer) {
  Value object(new JSONObject());
  Value array(new JSONArray());
  EXPECT_THROW(object->AddValue(Int(1)), DebuggableException);
  EXPECT_THROW(array->AddPair(UTF8Ref("a"), Int(1)), DebuggableException);
  EXPECT_THROW(Int(1)->AddValue(Int(1)), DebuggableException);
  // The refused calls must leave both containers empty.
  EXPECT_EQ(JSONValueGet::Get<JSONObject>(*object).Count(), 0u);
  EXPECT_EQ(JSONValueGet::Get<JSONArray>(*array).Count(), 0u);
}

TEST(JSONValueGet, NamesTheKindExpected) {
  struct Row {
    Value value;
    char const* word;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // It lets one loop ask each row for a different type.
    void (*get)(JSONValue const&);
  };
  std::vector<Row> const rows = {
      {Float(1), "number", [](JSONValue const& v) { JSONValueGet::Get<JSONInteger>(v); }},
      {Unsigned(1), "number", [](JSONValue const& v) { JSONValueGet::Get<JSONInteger>(v); }},
      {Int(1), "string", [](JSONValue const& v) { JSONValueGet::Get<JSONString>(v); }},
      {Int(1), "bool", [](JSONValue const& v) { JSONValueGet::Get<JSONBool>(v); }},
      {Value(new JSONArray()), "object", [](JSONValue const& v) { JSONValueGet::Get<JSONObject>(v); }},
      {Value(new JSONObject()), "array", [](JSONValue const& v) { JSONValueGet::Get<JSONArray>(v); }},
  };
  for (Row const& row : rows) {
    try {
      row.get(*row.value);
      // Reached when Get does not throw; without it such a row would pass.
      ADD_FAILURE() << row.word;
    } catch (JSONTypeMismatch const& e) {
      EXPECT_EQ(std::string(AsStringView(e.Expected())), row.word);
    }
  }
}

TEST(JSONTypeMismatch, MessagesHaveTheirTwoForms) {
  EXPECT_EQ(Text(JSONTypeMismatch(UTF8Ref("number")).GetMessage()),
            "Invalid JSON: Invalid required value type, expected type: \"number\"");
  EXPECT_EQ(Text(JSONArrayElementTypeMismatch(UTF8Ref("array")).GetMessage()),
            "Invalid JSON: Invalid required value type, expected type: \"array\"");
  EXPECT_EQ(Text(JSONValueFieldTypeMismatch(UTF8Ref("string"), UTF8Ref("path")).GetMessage()),
            "Invalid JSON: Invalid required value type, expected type: \"string\" for \"path\" key.");
  // With no expected kind the message falls back to the general form, and the key is left out as
  // well.
  EXPECT_EQ(Text(JSONValueFieldTypeMismatch(UStringRef<UTF8>(), UTF8Ref("path")).GetMessage()),
            "Invalid JSON: Malformed JSON - JSONTypeMismatch");
  EXPECT_EQ(Text(JSONTypeMismatch().GetMessage()), "Invalid JSON: Malformed JSON - JSONTypeMismatch");
}

// Builds new nodes at each call, so two trees share nothing and can be equal by content alone. The
// list has one leaf of each kind, with an unsigned value that a signed integer cannot hold.
Value Tree() {
  Value root(new JSONObject());
  Value list(new JSONArray());
  list->AddValue(Int(-1));
  list->AddValue(Unsigned(18446744073709551615ULL));
  list->AddValue(Float(2.5));
  list->AddValue(Value(new JSONBool(true)));
  list->AddValue(Value(new JSONNull()));
  list->AddValue(Str(""));
  root->AddPair(UTF8Ref("list"), list);
  root->AddPair(UTF8Ref("inner"), Value(new JSONObject()));
  return root;
}

TEST(JSONEquality, ComparesDeeplyWithoutMixingKinds) {
  EXPECT_TRUE(Tree() == Tree());
  EXPECT_FALSE(Unsigned(18446744073709551615ULL) == Unsigned(18446744073709551614ULL));
  EXPECT_FALSE(Int(5) == Unsigned(5));
  EXPECT_FALSE(Int(1) == Float(1));
  EXPECT_FALSE(Str("a") == Str("b"));
  EXPECT_TRUE(Str("") == Str(""));
  Value const nan = Float(std::numeric_limits<long double>::quiet_NaN());
  // Both sides are the same node, so equality must not be cut short by comparing addresses; NaN
  // differs from itself.
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(Value(new JSONObject()) == Value(new JSONObject()));
  EXPECT_FALSE(Value(new JSONArray()) == Value(new JSONObject()));
  EXPECT_TRUE(Value() == Value());
  // A missing node and a node holding a JSON null are different things.
  EXPECT_FALSE(Value() == Value(new JSONNull()));
  Value other = Tree();
  // Replaces the empty object under inner with a number, so the trees have the same keys and
  // differ in one nested value.
  other->AddPair(UTF8Ref("inner"), Int(0));
  EXPECT_FALSE(Tree() == other);
}

TEST(CloneJSONValue, CopiesEveryNode) {
  // Cloning no node gives no node.
  EXPECT_FALSE(CloneJSONValue(Value()));
  Value const source = Tree();
  Value const copy = CloneJSONValue(source);
  EXPECT_TRUE(copy == source);
  EXPECT_NE(copy.get(), source.get());
  JSONArray const& a =
      JSONValueGet::Get<JSONArray>(*JSONValueGet::Get<JSONObject>(*source).Find(UTF8Ref("list")));
  JSONArray const& b =
      JSONValueGet::Get<JSONArray>(*JSONValueGet::Get<JSONObject>(*copy).Find(UTF8Ref("list")));
  ASSERT_EQ(a.Count(), b.Count());
  // Equal content could also come from shared nodes, so the addresses are compared for each
  // element of the list.
  for (std::uint64_t i = 0; i < a.Count(); ++i) EXPECT_NE(a[i].get(), b[i].get());
  Value const big = Unsigned(18446744073709551615ULL);
  EXPECT_TRUE(CloneJSONValue(big) == big);
}

}  // namespace

}  // namespace json_value_test
