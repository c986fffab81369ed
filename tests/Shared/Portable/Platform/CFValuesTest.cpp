/*
 * Checks the property-list values: strings in several encodings, numbers, data, dates, arrays and
 * dictionaries, and their conversion to and from C++ types. The Make functions build owned values
 * from C++ data, CFCast and ConvertCFPropertyList go back, and CFEqual decides whether a round
 * trip kept everything. Two tables carry the wider cases, one for decoding bytes and one for
 * building dictionaries from pairs in different orders. Bad input is expected to throw, while
 * numbers too large for an integer are clamped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/CFObjects.h"
#include "Platform/CFValues.h"
#include "tests/CaseText.h"

namespace {

using Text = CopiedUString<UTF8>;

Text T(char const* text) { return Text(UTF8Ref(text)); }

struct StringCase {
  std::string bytes;
  CFStringEncoding encoding;
  // When this is false, making the string has to throw and utf8 is not looked at.
  bool valid;
  std::string utf8;
};

void PrintTo(StringCase const& c, std::ostream* out) {
  *out << zln_test::CaseText(c.bytes) << " in " << c.encoding;
}

class MakeCFStringFromBytes : public ::testing::TestWithParam<StringCase> {};

TEST_P(MakeCFStringFromBytes, DecodesOrRefuses) {
  StringCase const& c = GetParam();
  if (!c.valid) {
    EXPECT_THROW(MakeCFString(c.bytes, c.encoding), CFStringCreateError);
    return;
  }
  EXPECT_EQ(MakeCFString(c.bytes, c.encoding)->Text(), c.utf8);
}

// The byte E9 alone shows why the encoding matters: ASCII refuses it, while Latin-1 reads an
// accented letter that comes back as the two UTF-8 bytes C3 A9. The encoding 99 is refused even
// for a plain x.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeCFStringFromBytes,
    ::testing::Values(StringCase{"", kCFStringEncodingUTF8, true, ""},
                      StringCase{"caf\xC3\xA9", kCFStringEncodingUTF8, true, "caf\xC3\xA9"},
                      StringCase{"\xC0\xAF", kCFStringEncodingUTF8, false, ""},          // overlong
                      StringCase{"\xED\xA0\x80", kCFStringEncodingUTF8, false, ""},      // surrogate
                      StringCase{"\xF4\x90\x80\x80", kCFStringEncodingUTF8, false, ""},  // above U+10FFFF
                      StringCase{"ab\xE2\x82", kCFStringEncodingUTF8, false, ""},        // cut short
                      StringCase{"plain", kCFStringEncodingASCII, true, "plain"},
                      StringCase{"caf\xE9", kCFStringEncodingASCII, false, ""},
                      StringCase{"caf\xE9", kCFStringEncodingISOLatin1, true, "caf\xC3\xA9"},
                      StringCase{"x", 99, false, ""}));

TEST(MakeCFString, FromUTF16PairsSurrogatesAndRefusesLoneOnes) {
  // The last two units form one character: 0x10000 + (0x3D << 10) + 0x200 is 0x1F600, which UTF-8
  // writes as F0 9F 98 80.
  unsigned short const pair[] = {'a', 0xD83D, 0xDE00};
  EXPECT_EQ(MakeCFString(pair, 3)->Text(), "a\xF0\x9F\x98\x80");
  unsigned short const lone[] = {0xDE00, 'a'};
  EXPECT_THROW(MakeCFString(lone, 2), CFStringCreateError);
  // A length of 2 cuts the pair in half and leaves a high surrogate at the end, which is refused
  // like the low one at the start above.
  EXPECT_THROW(MakeCFString(pair, 2), CFStringCreateError);
}

TEST(MakeCFString, OfAnEmptyTextIsAnEmptyString) {
  EXPECT_EQ(MakeCFString(UStringRef<UTF8>())->Text(), "");
  // The empty string is one shared object, so both calls give the same pointer.
  EXPECT_EQ(EmptyCFString().get(), EmptyCFString().get());
}

TEST(MakeString, ReplacesOrStopsAtWhatTheEncodingCannotHold) {
  AutoCFString const text = MakeCFString(UTF8Ref("a\xC3\xA9z\xE2\x82\xAC!"));
  // One mark replaces one character, not one byte: the accented letter takes two bytes and the
  // euro sign three, and each becomes a single question mark.
  EXPECT_EQ(MakeString(text, kCFStringEncodingASCII, '?'), "a?z?!");
  // A replacement of zero means stop: the text ends before the first character that does not fit,
  // and the z after it is lost too.
  EXPECT_EQ(MakeString(text, kCFStringEncodingASCII, 0), "a");
  EXPECT_EQ(MakeString(text, kCFStringEncodingISOLatin1, '?'), "a\xE9z?!");
  // UTF-8 can hold every character of the text, so a replacement of zero cuts nothing off.
  EXPECT_EQ(std::string(AsStringView(MakeUString(text, 0).Ref())), "a\xC3\xA9z\xE2\x82\xAC!");
}

TEST(CFValues, NumbersDataAndDates) {
  // The interval is stored as a whole number of microseconds, so two seconds read as 2,000,000.
  EXPECT_EQ(MakeCFNumber(TimeInterval::FromSeconds(2))->Integer(), 2'000'000);
  EXPECT_TRUE(MakeCFNumber(2.5)->IsReal());
  // Reading a real as an integer drops the fraction towards zero, clamps what is out of range to
  // the nearest limit, and gives zero for a value that is not a number.
  EXPECT_EQ(MakeCFNumber(-2.5)->Integer(), -2);
  EXPECT_EQ(MakeCFNumber(1e300)->Integer(), INT64_MAX);
  EXPECT_EQ(MakeCFNumber(-1e300)->Integer(), INT64_MIN);
  EXPECT_EQ(MakeCFNumber(std::nan(""))->Integer(), 0);
  EXPECT_TRUE(MakeCFBoolean(true)->Value());
  EXPECT_EQ(MakeCFBoolean(false).get(), MakeCFBoolean(false).get());
  // The length is given because a zero byte stands in the middle; without it the string would end
  // after the a.
  std::string const bytes("a\0b", 3);
  SizedAutoArray<unsigned char> const copy = ExtractCFData(MakeCFData(ConstData(std::string_view(bytes))));
  EXPECT_EQ(std::string(copy.begin(), copy.end()), bytes);
  EXPECT_TRUE(ExtractCFData(nullptr).empty());
  Instant const instant(1'700'000'000'000'000);
  EXPECT_EQ(CFDateToInstant(MakeCFDate(instant)), instant);
}

// An integer above the signed range is only equal to itself, though its clamped signed
// reading is the largest signed value.
TEST(CFValues, UnsignedIntegersAboveTheSignedRangeEqualOnlyThemselves) {
  // Bit 63 alone is 9223372036854775808, one more than INT64_MAX, so a signed reading can only
  // clamp it.
  AutoCFNumber const top(new CFNumberObject(CFNumberObject::FromUnsigned(), std::uint64_t(1) << 63));
  EXPECT_TRUE(CFEqual(top, AutoCFNumber(new CFNumberObject(CFNumberObject::FromUnsigned(), std::uint64_t(1) << 63))));
  EXPECT_FALSE(CFEqual(top, MakeCFNumber(static_cast<long long>(INT64_MAX))));
  // This real is exactly 2 to the power 63, the same value as top, yet the two are not equal.
  // Comparing them as reals would therefore give the wrong answer.
  EXPECT_FALSE(CFEqual(top, MakeCFNumber(9223372036854775808.0)));
  // Both numbers clamp to INT64_MAX when read as signed, so the comparison has to use the unsigned
  // values.
  EXPECT_FALSE(CFEqual(top, AutoCFNumber(new CFNumberObject(CFNumberObject::FromUnsigned(), UINT64_MAX))));
  // Within the signed range the unsigned maker gives the ordinary integer.
  EXPECT_TRUE(CFEqual(AutoCFNumber(new CFNumberObject(CFNumberObject::FromUnsigned(), 7)), MakeCFNumber(7LL)));
}

// A binary list can hold a real or a date that is not a number; each equals its own copy, as a
// list read back must equal what was written.
TEST(CFValues, NotANumberEqualsItselfInRealsAndDates) {
  double const nan = std::nan("");
  // By the rules of floating point a NaN is unequal even to itself, so a plain == inside CFEqual
  // would fail here.
  EXPECT_TRUE(CFEqual(MakeCFNumber(nan), MakeCFNumber(nan)));
  EXPECT_TRUE(CFEqual(AutoCFDate(new CFDateObject(nan)), AutoCFDate(new CFDateObject(nan))));
  EXPECT_FALSE(CFEqual(AutoCFDate(new CFDateObject(nan)), AutoCFDate(new CFDateObject(0.0))));
  EXPECT_FALSE(CFEqual(MakeCFNumber(0.0), MakeCFNumber(nan)));
  EXPECT_TRUE(CFEqual(AutoCFDate(new CFDateObject(1.5)), AutoCFDate(new CFDateObject(1.5))));
  EXPECT_FALSE(CFEqual(AutoCFDate(new CFDateObject(1.5)), AutoCFDate(new CFDateObject(2.5))));
}

TEST(CFValues, DictionaryLookupAndFaults) {
  CFPropertyArray<2> keys;
  CFPropertyArray<2> values;
  keys[0] = MakeCFPropertyList(UTF8Ref("a"));
  values[0] = AutoCFPropertyList(MakeCFNumber(1LL));
  keys[1] = AutoCFPropertyList(MakeCFNumber(2LL));
  values[1] = AutoCFPropertyList(MakeCFNumber(2LL));
  // The count of 1 leaves out the second pair, whose key is a number. With a count of 2 the same
  // arrays are refused further down.
  AutoCFDictionary const one = MakeCFDictionary(keys, values, 1);
  EXPECT_EQ(CFCast<CFNumberRef>(GetDictionaryValue(one, MakeCFString(UTF8Ref("a"))))->Integer(), 1);
  // GetDictionaryValue throws for a key that is not there, whereas Find on the dictionary object
  // returns null.
  EXPECT_THROW(GetDictionaryValue(one, MakeCFString(UTF8Ref("b"))), CFDictionaryGetValueIfPresentFailed);
  // Property-list dictionaries are keyed by strings only.
  EXPECT_THROW(MakeCFDictionary(keys, values, 2), CFDictionaryCreateFailed);
  // The slots of a new property array are null, and an array may not hold null.
  EXPECT_THROW(MakeCFArray(CreateCFPropertyArray(1)), CFArrayCreateFailed);
}

// Pairs given in any order come out in the order of their keys' bytes, the later of two equal
// keys staying, and every key is found by its text.
struct DictionaryCase {
  // Becomes the end of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  char const* name;
  std::vector<std::pair<std::string, long long>> given;
  std::vector<std::pair<std::string, long long>> kept;
};

void PrintTo(DictionaryCase const& c, std::ostream* out) { *out << c.name; }

class DictionaryFromPairs : public ::testing::TestWithParam<DictionaryCase> {};

AutoCFDictionary DictionaryOf(std::vector<std::pair<std::string, long long>> const& pairs) {
  // Holds the references while keys and values carry bare pointers to the same objects. It is
  // released on return, so the dictionary has to keep references of its own.
  std::vector<AutoCFPropertyList> owned;
  std::vector<CFTypeRef> keys;
  std::vector<CFTypeRef> values;
  for (auto const& [key, value] : pairs) {
    owned.push_back(MakeCFPropertyList(UTF8Ref(key)));
    // Growth of owned moves the owners, not the objects they point to, so pointers taken earlier
    // stay good.
    keys.push_back(owned.back().get());
    owned.push_back(AutoCFPropertyList(MakeCFNumber(value)));
    values.push_back(owned.back().get());
  }
  // With no pairs data() may be null, so a count of zero has to be accepted with null arrays.
  return MakeCFDictionary(keys.data(), values.data(), pairs.size());
}

TEST_P(DictionaryFromPairs, KeepsKeyOrderAndTheLaterOfEqualKeys) {
  AutoCFDictionary const dictionary = DictionaryOf(GetParam().given);
  auto const& items = dictionary->Items();
  std::vector<std::pair<std::string, long long>> seen;
  for (auto const& [text, entry] : items) {
    EXPECT_EQ(text, entry.key->Text());
    seen.emplace_back(text, static_cast<long long>(CFCast<CFNumberRef>(entry.value)->Integer()));
  }
  EXPECT_EQ(seen, GetParam().kept);
  EXPECT_EQ(items.size(), GetParam().kept.size());
  EXPECT_EQ(items.empty(), GetParam().kept.empty());
  for (auto const& [key, value] : GetParam().kept) {
    // Stops the test here if the key is missing, because the next line reads through the iterator.
    ASSERT_NE(items.find(key), items.end()) << key;
    EXPECT_EQ(items.find(key)->first, key);
    EXPECT_EQ(CFCast<CFNumberRef>(dictionary->Find(key))->Integer(), value);
    // A key one byte shorter or longer, or just below, is another key.
    for (std::string const& other : {key + "\x01", key.empty() ? std::string("\x7F") : key.substr(0, key.size() - 1)}) {
      // The altered key may itself be in the dictionary: in the bytes case, ab without its last
      // byte is a, which is present. The expected answer is therefore looked up in the kept pairs.
      bool const present = std::any_of(GetParam().kept.begin(), GetParam().kept.end(),
                                       [&](auto const& pair) { return pair.first == other; });
      EXPECT_EQ(dictionary->Find(other) != nullptr, present) << other;
      EXPECT_EQ(items.find(other) != items.end(), present) << other;
    }
  }
  // The same pairs in another order make an equal dictionary.
  std::vector<std::pair<std::string, long long>> reversed(GetParam().kept.rbegin(), GetParam().kept.rend());
  EXPECT_TRUE(CFEqual(DictionaryOf(reversed), dictionary));
}

// Starting at 1000 gives the numbers equal length, so byte order is also number order for the 100
// keys used here. Without it key10 would sort before key9.
std::vector<std::pair<std::string, long long>> Counted(int count, bool downward) {
  std::vector<std::pair<std::string, long long>> pairs;
  for (int i = 0; i < count; ++i) {
    // Downward with a count of 100, the first pair gets 99 and the last gets 0.
    int const n = downward ? count - 1 - i : i;
    pairs.emplace_back("key" + std::to_string(1000 + n), n);
  }
  return pairs;
}

// In equalKeysApart b is given as 1, 3 and 6 and a as 2 and 5; the last of each stays, which gives
// a 5, b 6 and c 4. The two cases with 100 pairs must end alike whichever way the keys arrive.
INSTANTIATE_TEST_SUITE_P(
    CFValues, DictionaryFromPairs,
    ::testing::Values(DictionaryCase{"empty", {}, {}}, DictionaryCase{"one", {{"a", 1}}, {{"a", 1}}},
                      DictionaryCase{"inOrder", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
                      DictionaryCase{"reversed", {{"c", 3}, {"b", 2}, {"a", 1}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
                      DictionaryCase{"equalNeighbours", {{"a", 1}, {"a", 2}}, {{"a", 2}}},
                      DictionaryCase{"equalKeysApart",
                                     {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}, {"b", 6}},
                                     {{"a", 5}, {"b", 6}, {"c", 4}}},
                      DictionaryCase{"lastInOrderThenEqual", {{"a", 1}, {"b", 2}, {"b", 3}}, {{"a", 1}, {"b", 3}}},
                      // Bytes from 0x80 on sort after ASCII, as unsigned bytes; a prefix before
                      // its extensions; the empty key first.
                      DictionaryCase{"bytes",
                                     {{"z", 1}, {"\xC3\xA9", 2}, {"Z", 3}, {"", 4}, {"ab", 5}, {"a", 6}},
                                     {{"", 4}, {"Z", 3}, {"a", 6}, {"ab", 5}, {"z", 1}, {"\xC3\xA9", 2}}},
                      DictionaryCase{"manyDownward", Counted(100, true), Counted(100, false)},
                      DictionaryCase{"manyUpward", Counted(100, false), Counted(100, false)}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CFValues, DictionaryFromAMapKeepsItsPairs) {
  CFDictionaryObject::Entries entries;
  for (char const* key : {"b", "a", "c"}) {
    // release() hands the pointer over without dropping its reference. With get() the temporary
    // owners would release their objects at the end of this statement and leave the entry with
    // dangling pointers.
    entries.emplace(key, CFDictionaryObject::Entry{MakeCFString(UTF8Ref(key)).release(), MakeCFNumber(1LL).release()});
  }
  AutoCFDictionary const dictionary(new CFDictionaryObject(std::move(entries)));
  std::string keys;
  // The pairs went in as b, a, c and must come out by key. The postfix step of the iterator is
  // used here on purpose, since a range loop would use only the prefix one.
  for (auto it = dictionary->Items().begin(); it != dictionary->Items().end(); it++) keys += it->first;
  EXPECT_EQ(keys, "abc");
  EXPECT_NE(dictionary->Find("c"), nullptr);
  EXPECT_EQ(dictionary->Find("d"), nullptr);
}

TEST(CFCast, NullPassesAndAnotherKindIsACastError) {
  EXPECT_EQ(CFCast<CFStringRef>(nullptr), nullptr);
  AutoCFNumber const number = MakeCFNumber(7LL);
  try {
    // The throw has to come from this line; returning null for the wrong kind would run into FAIL.
    CFCast<CFStringRef>(number);
    FAIL();
  } catch (CFCastError<CFStringRef> const& error) {
    EXPECT_STREQ(error.what(), "CFCastError: a number where a string was expected");
  }
}

TEST(ConvertCFPropertyList, NumberAsStringIsACastErrorAndNullIsRefused) {
  EXPECT_THROW(ConvertCFPropertyList<Text>(MakeCFNumber(7LL)), CFCastError<CFStringRef>);
  // CFCast lets null pass, so the conversion has to refuse it by itself, and does so with its own
  // error instead of a cast error.
  EXPECT_THROW(ConvertCFPropertyList<Text>(nullptr), ConvertCFPropertyListError);
  EXPECT_THROW((ConvertCFPropertyList<std::map<Text, Text>>(MakeCFString(UTF8Ref("x")))),
               CFCastError<CFDictionaryRef>);
  EXPECT_EQ(ConvertCFPropertyList<Instant>(MakeCFDate(Instant(1'600'000'000'000'000))),
            Instant(1'600'000'000'000'000));
}

TEST(ConvertCFPropertyList, DictionaryOfDictionariesGoesToMapsAndBack) {
  using Section = std::map<Text, Text>;
  // The last section has no entries and one value is an empty text; both have to survive the way
  // there and back, so the size below counts three sections.
  std::map<Text, Section> const sections = {{T("Client"), {{T("_HTTPServer_ThreadLimit_"), T("42")}}},
                                            {T("UserOrMachine"),
                                             {{
                                                  T("a\\b"),
                                                  T("x"),
                                              },
                                              {T("c"), T("")}}},
                                            {T("empty"), {}}};
  AutoCFPropertyList const made = MakeCFPropertyList(sections);
  auto const back = ConvertCFPropertyList<std::map<Text, Section>>(made);
  EXPECT_EQ(back.size(), 3u);
  EXPECT_EQ(std::string(AsStringView(back.at(T("Client")).at(T("_HTTPServer_ThreadLimit_")).Ref())), "42");
  // Building the list again and comparing it with the first covers all sections and values, not
  // just the one looked up above.
  EXPECT_TRUE(CFEqual(MakeCFPropertyList(back), made));
}

}  // namespace
