/*
 * Exercises the engine's string type and the C++ functions beneath it, from phrase lookup to byte
 * conversion and fingerprints. Many of the tests fetch an accessor from the type registry by
 * phrase or operator and run it through Apply or BoundProperty, so registration and implementation
 * are checked together; others call functions such as length_of directly. Results pass through the
 * Text helpers into plain byte strings for comparison. Text is treated as UTF-8 that may be
 * malformed, and several tests feed characters cut short to pin down how lengths and slices behave
 * then.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "Inspectors/Portable/Text/UTF8StringInspectors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace string_inspectors_test {

using namespace builtin_inspector_test;
using namespace inspector_call_test;

namespace {

// Hides the registration template of the same name.
using builtin_inspector_test::Type;

// Copies the bytes out, so the result stays usable when the argument is a temporary returned by
// the call under test.
std::string Text(inspector_string const& value) { return std::string(value.Bytes().AsStringView()); }

// An absent value becomes "(none)", so a call that unexpectedly gives nothing fails as a readable
// mismatch instead of dereferencing an empty optional.
std::string Text(std::optional<inspector_string> const& value) { return value ? Text(*value) : "(none)"; }

std::string Text(AutoUString<Binary8Bit> const& bytes) {
  return std::string(ConstData(bytes.Ref()).AsStringView());
}

// The result stays optional because an empty optional equals neither true nor false: an operator
// that gives no value fails a row even where that row expects false.
std::optional<bool> Relation(std::uint32_t id, std::string_view left, std::string_view right) {
  inspector_string const a = String(left), b = String(right);
  // The operator is looked up on the type of the left operand and is handed the operands by
  // address, so both must be named objects that outlive the call.
  std::optional<boolean> const result =
      Apply<boolean>(Type("string").BinaryOperator(id, Type("string")), &a, &b);
  if (!result) return std::nullopt;
  return result->Value();
}

std::string Cast(char const* phrase, std::string_view text) {
  inspector_string const operand = String(text);
  return Text(Apply<inspector_string>(CastFrom("string", phrase), &operand));
}

TEST(StringInspectorsTest, TheStringTypeAndItsPhrasesResolve) {
  GuardType const& string = Type("string");
  // Types are compared by address here and below: a phrase must lead to the registered type object
  // itself, not to an equal description of it.
  EXPECT_EQ(GetEngineContext().GetTypeRegistry().StringType(), &string);
  EXPECT_EQ(string.ValueSize(), sizeof(inspector_string));
  EXPECT_EQ(string.Parent(), nullptr);
  EXPECT_NE(string.FingerprintFunction(), nullptr);

  // The plural phrase must lead to the same result type as the singular.
  EXPECT_EQ(Find("", "strings", "string").resultType, &string);
  EXPECT_EQ(Find("", "character", "integer").resultType, &string);
  EXPECT_EQ(Find("string", "length", "").resultType, &Type("integer"));
  for (char const* phrase : {"uppercase", "lowercase", "string"}) {
    EXPECT_EQ(string.Cast(ConstData(std::string_view(phrase))).resultType, &string) << phrase;
  }
  for (std::uint32_t id :
       {BinaryOperatorID::Equal, BinaryOperatorID::LessThan, BinaryOperatorID::LessThanOrEqual,
        BinaryOperatorID::StartsWith, BinaryOperatorID::EndsWith, BinaryOperatorID::Contains}) {
    EXPECT_EQ(string.BinaryOperator(id, string).resultType, &Type("boolean")) << id;
  }
  EXPECT_EQ(string.BinaryOperator(BinaryOperatorID::Concatenate, string).resultType, &string);
  // Strings are joined by Concatenate, not by Plus. The lookup itself throws, before any operand
  // is supplied.
  EXPECT_THROW(string.BinaryOperator(BinaryOperatorID::Plus, string), OperationNotDefined);
}

TEST(StringInspectorsTest, EqualityAndOrderCompareBytes) {
  struct Case {
    std::string_view left, right;
    bool equal, less, lessOrEqual;
  };
  // Order is decided at the first differing byte, so "A" (0x41) comes before "a" (0x61); when one
  // text is a prefix of the other, the shorter comes first, as "ab" before "abc".
  Case const cases[] = {
      {"abc", "abc", true, false, true},
      {"", "", true, false, true},
      {"A", "a", false, true, true},
      {"a", "A", false, false, false},
      {"ab", "abc", false, true, true},
      {"abc", "ab", false, false, false},
      {"", "a", false, true, true},
      {"a", "", false, false, false},
      // Unsigned bytes: a character beyond ASCII sorts after every ASCII letter.
      {"z", "\xC3\xA9", false, true, true},
      // No normalisation at comparison time: precomposed and combining forms differ.
      {"\xC3\xA9", "e\xCC\x81", false, false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " | " + std::string(c.right));
    EXPECT_EQ(Relation(BinaryOperatorID::Equal, c.left, c.right), c.equal);
    EXPECT_EQ(Relation(BinaryOperatorID::LessThan, c.left, c.right), c.less);
    EXPECT_EQ(Relation(BinaryOperatorID::LessThanOrEqual, c.left, c.right), c.lessOrEqual);
    // The C++ inequality operator is separate from the registered relation, so the two are checked
    // against each other for every row.
    EXPECT_EQ(String(c.left) != String(c.right), !c.equal);
  }
}

TEST(StringInspectorsTest, SearchesAreByteExactAndFindTheEmptyString) {
  struct Case {
    std::string_view text, part;
    bool startsWith, endsWith, contains;
  };
  // The empty part is found at the start, at the end and inside every text, even an empty one. In
  // "abab" the part "ba" occurs only at offset 1, so just the containment test succeeds.
  Case const cases[] = {
      {"abc", "", true, true, true},      {"", "", true, true, true},
      {"", "a", false, false, false},     {"abc", "ab", true, false, true},
      {"abc", "bc", false, true, true},   {"abc", "b", false, false, true},
      {"abc", "B", false, false, false},  {"ab", "abc", false, false, false},
      {"abab", "ba", false, false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " | " + std::string(c.part));
    EXPECT_EQ(Relation(BinaryOperatorID::StartsWith, c.text, c.part), c.startsWith);
    EXPECT_EQ(Relation(BinaryOperatorID::EndsWith, c.text, c.part), c.endsWith);
    EXPECT_EQ(Relation(BinaryOperatorID::Contains, c.text, c.part), c.contains);
  }
}

TEST(StringInspectorsTest, ConcatenationKeepsACombiningAccentApart) {
  // The accent is U+0301, one character in two bytes. Composing it with the preceding "e" would
  // leave four characters; concatenation must give 4 + 1 = 5, so that lengths add up.
  inspector_string const base = String("cafe"), accent = String("\xCC\x81");
  std::optional<inspector_string> const joined = Apply<inspector_string>(
      Type("string").BinaryOperator(BinaryOperatorID::Concatenate, Type("string")), &base, &accent);
  ASSERT_TRUE(joined);
  EXPECT_EQ(Text(joined), "cafe\xCC\x81");
  EXPECT_EQ(length_of(*joined).Value(), length_of(base).Value() + length_of(accent).Value());
  EXPECT_EQ(length_of(*joined).Value(), 5);
}

TEST(StringInspectorsTest, CaseMappingIsFullUnicodeMapping) {
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, the "e" would become part of the escape after 0x9F.
  EXPECT_EQ(Cast("uppercase",
                 "stra\xC3\x9F"
                 "e"),
            "STRASSE");
  // One character becomes two, so code that maps case may not assume that the result has as many
  // characters as the input.
  EXPECT_EQ(length_of(AsUppercase(String("\xC3\x9F"))).Value(), 2);
  EXPECT_EQ(Cast("lowercase", "\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Cast("uppercase", ""), "");
  EXPECT_EQ(Cast("string", "as is"), "as is");
}

TEST(StringInspectorsTest, CharacterGivesOneByteFrom0To255) {
  BoundProperty character(Find("", "character", "integer"));
  struct Case {
    std::int64_t n;
    std::optional<std::string> expected;
  };
  // The index is a byte value, not a code point: 200 gives the single byte 0xC8, not the two-byte
  // UTF-8 form of U+00C8. Zero gives a string holding one NUL, which is why that expectation is
  // built with an explicit length.
  Case const cases[] = {
      {65, "A"},     {0, std::string(1, '\0')}, {200, "\xC8"},
      {255, "\xFF"}, {256, std::nullopt},       {-1, std::nullopt},
  };
  for (Case const& c : cases) {
    integer const index(c.n);
    // The phrase is looked up without a parent type, so there is no separate object to pass and
    // the index address fills both arguments.
    std::optional<inspector_string> const value = character.Get<inspector_string>(&index, &index);
    // Must stop the test on a mismatch, because the lines below dereference the expected value
    // whenever a value came back.
    ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.n;
    if (value) {
      EXPECT_EQ(Text(*value), *c.expected) << c.n;
      EXPECT_EQ(length_of(*value).Value(), 1) << c.n;
    }
  }
  // Called directly, the function reports an index out of range by throwing; through the accessor
  // the same condition shows up as an absent value.
  EXPECT_THROW(character_of(1000), NoSuchObject);
}

TEST(StringInspectorsTest, LengthCountsCharactersAndNeverFails) {
  BoundProperty length(Find("string", "length", ""));
  struct Case {
    std::string_view text;
    std::int64_t expected;
  };
  // Malformed text still has a length: the lead byte 0xC8 without its continuation counts as one
  // character, and two stray continuation bytes together count as one, not two.
  Case const cases[] = {
      {"", 0},     {"abc", 3},      {"n\xC3\xA9", 2}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80!", 2},
      {"\xC8", 1}, {"\x80\x80", 1},
  };
  for (Case const& c : cases) {
    inspector_string const text = String(c.text);
    std::optional<integer> const value = length.Get<integer>(&text, &text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Value(), c.expected) << c.text;
  }
}

// A value counts its characters when it is made, eight ASCII bytes at a step: ASCII runs of every
// length around that step, before and after characters of several bytes, cut-short characters
// and stray continuation bytes, count as the character count of the text.
TEST(StringInspectorsTest, AValueCountsItsCharactersWhateverTheirPlace) {
  // Well-formed characters of two, three and four bytes stand next to a stray continuation byte, a
  // three-byte character lacking its last byte and a lone four-byte lead.
  std::string_view const others[] = {"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82", "\xF0"};
  for (std::string_view const before : others) {
    for (std::string_view const after : others) {
      // Lengths 0 to 20 pass the eight-byte step at 8 and 16 and leave every possible remainder.
      for (std::size_t run = 0; run <= 20; ++run) {
        // Between zero and two trailing letters decide whether the second fragment ends the text
        // or is followed by ASCII, which matters for a character cut short.
        std::string const text = std::string(before) + std::string(run, 'a') + std::string(after) + std::string(run % 3, 'b');
        UStringRef<UTF8> const ref = UTF8Ref(text);
        // CharLength over the same bytes is the reference; construction from a reference, from an
        // owning string and from a shared body must each agree with it.
        std::uint64_t const expected = CharLength(ref);
        EXPECT_EQ(inspector_string(ref).EndCharacter(), expected) << text;
        EXPECT_EQ(inspector_string(AutoUString<UTF8>(UTF8(), ref.begin(), ref.end())).EndCharacter(), expected) << text;
        EXPECT_EQ(inspector_string(SharedUString<UTF8>(ref)).EndCharacter(), expected) << text;
      }
    }
  }
}

TEST(StringInspectorsTest, TheStringPropertyGivesItsIndex) {
  BoundProperty property(Find("", "string", "string"));
  inspector_string const index = String("x y");
  EXPECT_EQ(Text(property.Get<inspector_string>(&index, &index)), "x y");
}

TEST(StringInspectorsTest, ByteFormsOfText) {
  inspector_string const ne = String("n\xC3\xA9");
  EXPECT_EQ(length_of(ne).Value(), 2);
  EXPECT_EQ(Text(UTF8BytesOf(ne)), "n\xC3\xA9");
  // The explicit length of 4 keeps the embedded NULs; without it the expected string would end
  // after "n". U+00E9 appears as E9 00.
  EXPECT_EQ(Text(UTF16BytesOf(ne)), std::string("n\0\xE9\0", 4));
  // A character beyond the basic plane takes a surrogate pair, each unit low byte first.
  EXPECT_EQ(Text(UTF16BytesOf(String("\xF0\x9F\x98\x80"))), std::string("\x3D\xD8\x00\xDE", 4));
  EXPECT_TRUE(UTF16BytesOf(String("")).empty());
  // The lone byte 0xC8 has a length but is no complete character, so it has no UTF-16 form and the
  // conversion throws.
  EXPECT_THROW(UTF16BytesOf(character_of(200)), NoSuchObject);
  // Expects the local character set to write this character as the same two bytes as UTF-8.
  EXPECT_EQ(Text(LocalBytesOf(ne)), "n\xC3\xA9");
  // Content files are US-ASCII until the client chooses their character set: a character the
  // set lacks ends the evaluation with the converter's error instead of giving no value.
  ASSERT_EQ(GetVKFEncodingName(), "US-ASCII");
  EXPECT_EQ(Text(VkfBytesOf(String("plain"))), "plain");
  EXPECT_THROW(VkfBytesOf(ne), CharacterSetResult);
  AutoUString<UTF8> const owned = InspectorStringToUTF8(ne);
  EXPECT_EQ(AsStringView(owned.Ref()), "n\xC3\xA9");
}

TEST(StringInspectorsTest, BytesFromOutsideAreNormalised) {
  std::string_view const decomposed = "e\xCC\x81";
  // The three bytes of "e" plus U+0301 come back as the two bytes of U+00E9. Text entering through
  // string_of is composed, whereas concatenation leaves the pair apart.
  inspector_string const value = string_of(reinterpret_cast<unsigned char const*>(decomposed.data()),
                                           static_cast<unsigned>(decomposed.size()));
  EXPECT_EQ(Text(value), "\xC3\xA9");
  // Passing an already composed string through string_of again must change nothing.
  EXPECT_EQ(Text(string_of(value)), "\xC3\xA9");
}

// A body may end in a character cut short; no position computed from a character index may
// lie beyond the body, or a value would read past its text.
TEST(StringInspectorsTest, BytePositionsClampToTheEndOfTheBody) {
  struct Case {
    std::string_view body;
    std::uint64_t first, end;
    std::string expected;
  };
  // The byte 0xC8 announces a two-byte character, so stepping over it at full width would reach
  // offset 2 in a one-byte body. An end of 99 in "abc" stops at byte 3, and an end before the
  // start gives an empty slice.
  Case const cases[] = {
      {"\xC8", 0, 1, "\xC8"},
      {"a\xC8", 1, 2, "\xC8"},
      {"a\xE2\x82", 1, 2, "\xE2\x82"},
      {"ab\xF0", 0, 3, "ab\xF0"},
      {"abc", 1, 99, "bc"},
      {"abc", 99, 100, ""},
      {"abc", 2, 1, ""},
      {"n\xC3\xA9z", 1, 2, "\xC3\xA9"},
  };
  for (Case const& c : cases) {
    SharedUString<UTF8> const body(UTF8Ref(c.body));
    inspector_string const slice(body, c.first, c.end);
    EXPECT_EQ(Text(slice), c.expected) << c.body << " " << c.first << " " << c.end;
    EXPECT_LE(slice.EndByte(), slice.Body().end());
    // Only the byte positions are clamped; the character indices keep the values asked for, even
    // 99 and 100 on a body of three characters.
    EXPECT_EQ(slice.FirstCharacter(), c.first);
    EXPECT_EQ(slice.EndCharacter(), c.end);
    inspector_string const copy(slice);
    EXPECT_EQ(Text(copy), c.expected);
  }
  // A copy of a cut-short one-byte string holds exactly that byte.
  inspector_string const copy(character_of(200));
  EXPECT_EQ(copy.SizeInBytes(), 1u);
  EXPECT_EQ(Text(copy), "\xC8");
}

TEST(StringInspectorsTest, CopiesAndSlicesShareTheirBody) {
  // The body has to be long for this test, since short ones are copied instead of shared.
  std::string const longText(300, 'x');
  inspector_string const whole = String(longText + "yz");
  inspector_string const slice(whole.Body(), 300, 302);
  // Equal start addresses show that the slice refers to the same storage and not to a copy with
  // equal text.
  EXPECT_EQ(slice.Body().begin(), whole.Body().begin());
  EXPECT_EQ(Text(slice), "yz");

  inspector_string assigned = String("short");
  assigned = slice;
  EXPECT_EQ(Text(assigned), "yz");
  EXPECT_EQ(assigned.Body().begin(), whole.Body().begin());
  inspector_string& same = assigned;
  // Self-assignment must keep the text: releasing the old body before taking hold of the new one
  // would lose it.
  assigned = same;
  EXPECT_EQ(Text(assigned), "yz");

  // Short bodies are copied, and the copy shows its own bytes.
  inspector_string const shortSlice(SharedUString<UTF8>(UTF8Ref("abc")), 1, 2);
  inspector_string const shortCopy(shortSlice);
  EXPECT_EQ(Text(shortCopy), "b");
  // The copy's byte positions must point into its own body. Positions carried over unchanged from
  // the source would refer to storage that the copy does not keep alive.
  EXPECT_TRUE(shortCopy.BeginByte() >= shortCopy.Body().begin() &&
              shortCopy.EndByte() <= shortCopy.Body().end());
  EXPECT_EQ(Text(shortSlice.GetInspectorString()), "b");
}

TEST(StringInspectorsTest, FingerprintIsTheBytesAlone) {
  // A new Fingerprinter for each value keeps sums independent, since one object accumulates
  // whatever is fed into it.
  auto fingerprintOf = [](inspector_string const& value) {
    Fingerprinter fingerprinter;
    fingerprinter << value;
    return fingerprinter.Sum();
  };
  std::string_view const bytes = "abc";
  Fingerprinter expected;
  Fingerprint_Byte_Range(expected, bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(fingerprintOf(String("abc")), expected.Sum());
  // Characters 1 to 4 of "xabcx" are "abc", so the sum must match: neither the surrounding body
  // nor the slice's position may enter the fingerprint.
  EXPECT_EQ(fingerprintOf(inspector_string(SharedUString<UTF8>(UTF8Ref("xabcx")), 1, 4)), expected.Sum());

  Fingerprinter viaType;
  inspector_string const value = String("abc");
  // The registered function takes the value by untyped address, so the pointer must refer to an
  // object of exactly this type.
  Type("string").FingerprintFunction()(viaType, &value);
  EXPECT_EQ(viaType.Sum(), expected.Sum());
}

TEST(StringInspectorsTest, TheUTF8ViewTypeFingerprintsItsBytes) {
  GuardType const& view = Type("utf8 string");
  EXPECT_EQ(view.ValueSize(), 16u);
  EXPECT_EQ(view.Parent(), nullptr);
  auto const* bytes = reinterpret_cast<unsigned char const*>("abcd");
  // The view covers "bcd", starting one byte into the literal, so a fingerprint that began at the
  // literal's start would differ.
  inspector_utf8_string const value(bytes + 1, 3);
  Fingerprinter viaType, viaOperator, expected;
  view.FingerprintFunction()(viaType, &value);
  viaOperator << value;
  Fingerprint_Byte_Range(expected, bytes + 1, bytes + 4);
  EXPECT_EQ(viaType.Sum(), expected.Sum());
  EXPECT_EQ(viaOperator.Sum(), expected.Sum());
}

}  // namespace

namespace {

// Checks the declared result type before running the cast, because Apply is told the C++ type by
// the caller and the two have to match.
std::string CastToBytes(char const* phrase, std::string_view text) {
  inspector_string const operand = String(text);
  GuardType const& string = Type("string");
  UnaryAccessor const& cast = string.Cast(ConstData(std::string_view(phrase)));
  EXPECT_EQ(cast.resultType, &Type("binary_string")) << phrase;
  std::optional<binary_string> const bytes = Apply<binary_string>(cast, &operand);
  if (!bytes) return "(none)";
  return std::string(ConstData(bytes->View()).AsStringView());
}

TEST(StringInspectorsTest, CastsToByteStrings) {
  EXPECT_EQ(CastToBytes("binary_string", "n\xC3\xA9"), "n\xC3\xA9");
  EXPECT_EQ(CastToBytes("utf8 binary_string", "n\xC3\xA9"), "n\xC3\xA9");
  EXPECT_EQ(CastToBytes("utf16 binary_string", "n\xC3\xA9"), std::string("n\0\xE9\0", 4));
  // Empty text converts to an empty byte string, which is a value; a cast that gave nothing would
  // show as "(none)".
  EXPECT_EQ(CastToBytes("utf16 binary_string", ""), "");
  EXPECT_EQ(CastToBytes("local binary_string", "n\xC3\xA9"), "n\xC3\xA9");
  EXPECT_EQ(CastToBytes("vkf binary_string", "plain"), "plain");
}

}  // namespace

}  // namespace string_inspectors_test
