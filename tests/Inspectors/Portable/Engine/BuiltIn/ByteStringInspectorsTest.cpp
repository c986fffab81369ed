/*
 * Runs byte strings through their whole life: made from text or an integer, measured, compared,
 * searched, joined, converted to text under several encodings, and fingerprinted. Most tests are
 * tables of cases sent through the accessors that the type registry returns for a phrase or
 * operator; some also call the C++ methods and functions directly, so that both routes have to
 * agree. The helpers carry bytes in and out by length, which lets zero bytes survive. An absent
 * optional in a table means that no value comes back or that an error is raised, depending on the
 * test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/WorldInspector.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "Strings/ByteStrings.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace byte_string_inspectors_test {

using namespace builtin_inspector_test;
using namespace inspector_call_test;
using namespace std::literals;

namespace {

// Hides the registration template of the same name.
using builtin_inspector_test::Type;

// The length comes from the view, so a literal holding a zero byte needs the s or sv suffix:
// "\x00\x01\xff"s arrives as three bytes, while the bare literal would end at its first zero and
// arrive empty.
binary_string Bytes(std::string_view bytes) {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return binary_string(UStringRef<Binary8Bit>(p, p + bytes.size()));
}

// Copies the bytes out, so the result stays valid after a temporary value is gone.
std::string Text(binary_string const& value) { return std::string(value.View().AsStringView()); }
std::string Text(inspector_string const& value) { return std::string(value.Bytes().AsStringView()); }

// Keeps an absent value distinct from a present but empty one: the first gives nullopt, the second
// "". The inner call picks one of the two overloads above.
template <typename T>
std::optional<std::string> Text(std::optional<T> const& value) {
  if (!value) return std::nullopt;
  return Text(*value);
}

// Operand order matters: for the searches, left is the whole byte string and right the part looked
// for.
std::optional<bool> Relation(std::uint32_t id, std::string_view left, std::string_view right) {
  binary_string const a = Bytes(left), b = Bytes(right);
  GuardType const& type = Type("binary_string");
  return ValueOf(Apply<boolean>(type.BinaryOperator(id, type), &a, &b));
}

// Errors raised by the cast pass through, which the EXPECT_THROW checks on this helper rely on.
std::optional<std::string> Cast(char const* phrase, std::string_view bytes) {
  binary_string const operand = Bytes(bytes);
  return Text(Apply<inspector_string>(CastFrom("binary_string", phrase), &operand));
}

// These phrases take no index, so the value's address fills the index's place as well.
std::optional<bool> Property(char const* phrase, std::string_view bytes) {
  binary_string const value = Bytes(bytes);
  BoundProperty property(Find("binary_string", phrase, ""));
  return ValueOf(property.Get<boolean>(&value, &value));
}

// Result types are compared by address, so an accessor must name the registered type object
// itself. The phrases mix singular and plural forms, which have to resolve alike.
TEST(ByteStringInspectorsTest, TheTypeAndItsPhrasesResolve) {
  GuardType const& bytes = Type("binary_string");
  GuardType const& string = Type("string");
  GuardType const& boolean = Type("boolean");
  EXPECT_EQ(bytes.ValueSize(), sizeof(binary_string));
  EXPECT_EQ(bytes.Parent(), nullptr);
  EXPECT_NE(bytes.FingerprintFunction(), nullptr);

  EXPECT_EQ(Find("", "binary_strings", "string").resultType, &bytes);
  EXPECT_EQ(Find("", "byte", "integer").resultType, &bytes);
  EXPECT_EQ(Find("binary_string", "length", "").resultType, &Type("integer"));
  for (char const* phrase : {"representable", "representables in utf8", "representable in utf16"}) {
    EXPECT_EQ(Find("binary_string", phrase, "").resultType, &boolean) << phrase;
  }
  // Here the character set is an index of type string, unlike the phrases above that carry the
  // encoding in their own words.
  EXPECT_EQ(Find("binary_string", "representables in", "string").resultType, &boolean);
  EXPECT_EQ(Find("binary_string", "representation in", "string").resultType, &string);
  for (char const* phrase :
       {"string", "utf8 string", "utf16 string", "local string", "vkf string", "hexadecimal"}) {
    EXPECT_EQ(bytes.Cast(ConstData(std::string_view(phrase))).resultType, &string) << phrase;
  }
  for (std::uint32_t id :
       {BinaryOperatorID::Equal, BinaryOperatorID::LessThan, BinaryOperatorID::LessThanOrEqual,
        BinaryOperatorID::StartsWith, BinaryOperatorID::EndsWith, BinaryOperatorID::Contains}) {
    EXPECT_EQ(bytes.BinaryOperator(id, bytes).resultType, &boolean) << id;
  }
  EXPECT_EQ(bytes.BinaryOperator(BinaryOperatorID::Concatenate, bytes).resultType, &bytes);
  // An undefined operator raises, whereas the lookup of an unknown type name below answers null.
  EXPECT_THROW(bytes.BinaryOperator(BinaryOperatorID::Plus, bytes), OperationNotDefined);
  // No comparable family: byte strings have no aggregates.
  EXPECT_EQ(GetEngineContext().GetTypeRegistry().MutableLookup("binary_string with multiplicity"), nullptr);
}

// One percent sign anywhere switches the whole text from hexadecimal to percent-decoding. "414243"
// is three pairs and gives "ABC"; "A%42C" keeps its A and C as they stand and decodes just the
// %42. Without a percent sign, an odd number of digits, a "0x" prefix or a blank is an error.
TEST(ByteStringInspectorsTest, TextIsReadAsHexadecimalPairsUnlessItHoldsAPercentSign) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;  // none: NotValidHEX
  };
  // In "%%41" the first percent sign is not followed by two digits and is kept; the second starts
  // the pair 41, so the result is "%A".
  Case const cases[] = {
      {"", ""},
      {"00ff", "\x00\xff"s},
      {"00FF", "\x00\xff"s},
      {"414243", "ABC"},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"0x41", std::nullopt},
      {"41 42", std::nullopt},
      // Percent-decoded: every other byte, a "%" without two digits behind it included, is kept.
      {"A%42C", "ABC"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%4a%4A", "JJ"},
      {"%00+", "\x00+"s},
      {"%%41", "%A"},
  };
  BoundProperty property(Find("", "binary_string", "string"));
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    inspector_string const text = String(c.text);
    // Text that cannot be read raises instead of giving no value. The error is caught by hand
    // because its content is checked too, and the failure line is reached when nothing was thrown.
    if (!c.bytes) {
      try {
        property.Get<binary_string>(&text, &text);
        ADD_FAILURE() << "no NotValidHEX";
      } catch (NotValidHEX const& error) {
        EXPECT_FALSE(error.HasFurtherText());
      }
      continue;
    }
    std::optional<binary_string> const value = property.Get<binary_string>(&text, &text);
    // Has to stop the test, since the next lines dereference the value.
    ASSERT_TRUE(value);
    EXPECT_EQ(Text(*value), *c.bytes);
    // A count that stopped at a zero byte would show here: "%00+" decodes to two bytes, the first
    // of them zero.
    EXPECT_EQ(value->Count(), c.bytes->size());
  }
}

// An integer outside 0 to 255 gives no value and is not reduced to a byte: 256 must not become 0,
// nor -1 become 255.
TEST(ByteStringInspectorsTest, ByteAndLength) {
  BoundProperty byte(Find("", "byte", "integer"));
  BoundProperty length(Find("binary_string", "length", ""));
  struct Case {
    std::int64_t n;
    std::optional<std::string> bytes;
  };
  Case const cases[] = {{0, "\x00"s}, {65, "A"}, {255, "\xff"}, {256, std::nullopt}, {-1, std::nullopt}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.n);
    integer const n(c.n);
    std::optional<binary_string> const value = byte.Get<binary_string>(&n, &n);
    EXPECT_EQ(Text(value), c.bytes);
    if (value) {
      EXPECT_EQ(length.Get<integer>(&*value, &*value)->Value(), 1);
    }
  }
  // A default-constructed byte string is the empty one, and zero bytes count towards the length
  // like others.
  binary_string const empty, some = Bytes("\x00\xff\x00"s);
  EXPECT_EQ(length.Get<integer>(&empty, &empty)->Value(), 0);
  EXPECT_EQ(length.Get<integer>(&some, &some)->Value(), 3);
}

TEST(ByteStringInspectorsTest, ConcatenationJoinsTheBytes) {
  struct Case {
    std::string_view left, right, joined;
  };
  // An empty operand adds nothing on either side, and a joined zero byte is kept: "" with one zero
  // byte gives a single byte.
  Case const cases[] = {{"ab", "c", "abc"}, {"", "", ""}, {"", "\x00"sv, "\x00"sv}, {"\xff", "", "\xff"}};
  GuardType const& type = Type("binary_string");
  for (Case const& c : cases) {
    binary_string const a = Bytes(c.left), b = Bytes(c.right);
    EXPECT_EQ(Text(Apply<binary_string>(type.BinaryOperator(BinaryOperatorID::Concatenate, type), &a, &b)),
              std::string(c.joined));
  }
}

// The first differing byte decides, and a proper prefix comes before the longer string, so "a" is
// less than "a" with a zero byte behind it. 0x7f against 0x80 shows that bytes compare as
// unsigned: as signed chars 0x80 would be -128 and sort first.
TEST(ByteStringInspectorsTest, EqualityAndOrderCompareUnsignedBytes) {
  struct Case {
    std::string_view left, right;
    bool equal, less, lessOrEqual;
  };
  Case const cases[] = {
      {"", "", true, false, true},
      {"", "\x00"sv, false, true, true},
      {"\x00"sv, "", false, false, false},
      {"a", "a\x00"sv, false, true, true},
      {"a\xff", "b\x00"sv, false, true, true},
      {"\x7f", "\x80", false, true, true},
      {"ab", "ab", true, false, true},
      {"b", "a", false, false, false},
  };
  for (Case const& c : cases) {
    // PrintToString escapes unprintable bytes, so the trace of a failing case stays readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.left)) + " | " +
                 testing::PrintToString(std::string(c.right)));
    EXPECT_EQ(Relation(BinaryOperatorID::Equal, c.left, c.right), c.equal);
    EXPECT_EQ(Relation(BinaryOperatorID::LessThan, c.left, c.right), c.less);
    EXPECT_EQ(Relation(BinaryOperatorID::LessThanOrEqual, c.left, c.right), c.lessOrEqual);
    // Uses the C++ operator directly, which has to agree with the registered equality.
    EXPECT_EQ(Bytes(c.left) != Bytes(c.right), !c.equal);
  }
}

TEST(ByteStringInspectorsTest, SearchesFindTheEmptyByteStringEverywhere) {
  struct Case {
    std::string_view bytes, part;
    bool startsWith, endsWith, contains;
  };
  // The literal is split after \x00 because a hexadecimal escape takes in as many digits as
  // follow, and the "c" would be read as one of them.
  Case const cases[] = {
      {"", "", true, true, true},
      {"\x00\x01"sv, "", true, true, true},
      {"", "\x00"sv, false, false, false},
      {"abc", "ab", true, false, true},
      {"abc", "bc", false, true, true},
      {"a\x00"
       "c"sv,
       "\x00"sv, false, false, true},
      {"ab", "abc", false, false, false},
  };
  // A part longer than the whole, as "abc" in "ab", must answer False for each of the three
  // searches.
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) + " | " +
                 testing::PrintToString(std::string(c.part)));
    EXPECT_EQ(Relation(BinaryOperatorID::StartsWith, c.bytes, c.part), c.startsWith);
    EXPECT_EQ(Relation(BinaryOperatorID::EndsWith, c.bytes, c.part), c.endsWith);
    EXPECT_EQ(Relation(BinaryOperatorID::Contains, c.bytes, c.part), c.contains);
  }
}

// UTF-16 is read as little-endian units: 00 d8 is the lone surrogate D800 and fails, while 3d d8
// 00 de is the pair D83D DE00 and passes. An odd number of bytes cannot be split into units, so
// "\xff" and the three bytes of A, zero, B fail.
TEST(ByteStringInspectorsTest, RepresentabilityTestsNeverFail) {
  struct Case {
    std::string_view bytes;
    bool utf8, utf16;
  };
  Case const cases[] = {
      {"", true, true},
      {"\xc3\xa9", true, true},
      {"\xff", false, false},
      {"A\x00"sv, true, true},
      {"A\x00"
       "B"sv,
       true, false},
      // Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
      {"\xc0\x80", false, true},
      {"\xed\xa0\x80", false, false},
      {"\xf4\x90\x80\x80", false, true},
      // An unpaired surrogate unit.
      {"\x00\xd8"sv, false, false},
      {"\x3d\xd8\x00\xde"sv, false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    // Without a named encoding the phrase asks about UTF-8, so it shares its expected column with
    // the next line.
    EXPECT_EQ(Property("representable", c.bytes), c.utf8);
    EXPECT_EQ(Property("representable in utf8", c.bytes), c.utf8);
    EXPECT_EQ(Property("representable in utf16", c.bytes), c.utf16);
    EXPECT_EQ(Bytes(c.bytes).IsValidUTF8(), c.utf8);
  }
}

// Where the representability tests answer False, the casts raise, with separate error types for
// UTF-8 and UTF-16. An empty byte string converts to empty text.
TEST(ByteStringInspectorsTest, CastsToStringRaiseTheirOwnErrors) {
  EXPECT_EQ(Cast("string", "\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(Cast("utf8 string", ""), "");
  EXPECT_THROW(Cast("string", "\xff"), UnrepresentableBinaryStringU8);
  EXPECT_THROW(Cast("utf8 string", "\xc0\x80"), UnrepresentableBinaryStringU8);
  EXPECT_THROW(Bytes("\xff").GetInspectorString(), UnrepresentableBinaryStringU8);

  EXPECT_EQ(Cast("utf16 string", "A\x00"sv), "A");
  // The units D83D and DE00 combine to U+1F600, which takes four bytes in UTF-8.
  EXPECT_EQ(Cast("utf16 string", "\x3d\xd8\x00\xde"sv), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Cast("utf16 string", ""), "");
  EXPECT_THROW(Cast("utf16 string",
                    "A\x00"
                    "B"sv),
               UnrepresentableBinaryStringU16);
  EXPECT_THROW(Cast("utf16 string", "\x00\xd8"sv), UnrepresentableBinaryStringU16);

  // The local text of this platform is UTF-8, taken over as it is.
  EXPECT_EQ(Cast("local string", "\xff"), "\xff");
  EXPECT_EQ(Cast("local string", ""), "");
  EXPECT_EQ(Cast("vkf string", "ABC"), "ABC");
  EXPECT_EQ(Cast("vkf string", ""), "");
}

// Names are separated by semicolons, blanks around them are dropped and empty entries skipped; the
// first name that converts the bytes gives the text. With "UTF-8;ISO-8859-1" the byte e9 is not
// valid UTF-8, so the second name reads it as U+00E9, written c3 a9. An unknown name is passed
// over and does not end the walk.
TEST(ByteStringInspectorsTest, CharacterSetListsAreTriedInOrder) {
  // Used twice below: followed by ISO-8859-1 the list still converts, alone it does not, so the
  // long name must be passed over without an error of its own.
  std::string const tooLong(49, 'x');
  struct Case {
    std::string list;
    std::string_view bytes;
    std::optional<std::string> text;  // none: no name converts
  };
  Case const cases[] = {
      {"ISO-8859-1", "\xff", "\xc3\xbf"},
      {"ISO-8859-1", "", ""},
      {"UTF-8", "\xff", std::nullopt},
      {"utf8; ISO-8859-1", "\xff", "\xc3\xbf"},
      {"UTF-8;ISO-8859-1", "\xe9", "\xc3\xa9"},
      {"uTf-8", "\xc3\xa9", "\xc3\xa9"},
      {"  US-ASCII  ;;", "A", "A"},
      {"US-ASCII", "\xff", std::nullopt},
      {"windows-1252", "\x80", "\xe2\x82\xac"},
      {"", "A", std::nullopt},
      {" ; ;\t", "A", std::nullopt},
      {"no-such-set;nor-this-one", "A", std::nullopt},
      {"no-such-set;ISO-8859-1", "A", "A"},
      // The converter would copy the bytes unchecked for this alias of UTF-8.
      {"unicode-1-1-utf-8", "\xff", std::nullopt},
      {"unicode-1-1-utf-8", "\xc3\xa9", "\xc3\xa9"},
      // Names that must fail without reaching the converter intact.
      {tooLong + ";ISO-8859-1", "A", "A"},
      {tooLong, "A", std::nullopt},
      {"ISO-8859-1\0junk"s, "\xff", std::nullopt},
  };
  BoundProperty test(Find("binary_string", "representable in", "string"));
  BoundProperty conversion(Find("binary_string", "representation in", "string"));
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list) + " | " + testing::PrintToString(std::string(c.bytes)));
    // String keeps the zero byte inside the last list. A name cut at that byte would read
    // ISO-8859-1, which converts ff, and the case would wrongly succeed.
    inspector_string const list = String(c.list);
    binary_string const bytes = Bytes(c.bytes);
    // The test and the conversion must agree on each case: where the first answers False, the
    // second raises.
    EXPECT_EQ(ValueOf(test.Get<boolean>(&list, &bytes)), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(Text(conversion.Get<inspector_string>(&list, &bytes)), *c.text);
    } else {
      EXPECT_THROW(conversion.Get<inspector_string>(&list, &bytes), UnrepresentableBinaryString);
    }
  }
}

TEST(ByteStringInspectorsTest, ALongListOfNamesIsWalkedWithoutFailing) {
  std::string list;
  // None of these two thousand names is a character set, so the walk has to get past them all to
  // reach the one at the end.
  for (int i = 0; i < 2000; ++i) list += "bogus-" + std::to_string(i) + ";";
  list += "ISO-8859-1";
  inspector_string const names = String(list);
  binary_string const bytes = Bytes("\x80");
  // Calls the functions directly, without the registry. ISO-8859-1 maps the byte 80 to U+0080,
  // which is c2 80 in UTF-8.
  EXPECT_EQ(TestMultiEncoding(names, Of{}, bytes).Value(), true);
  EXPECT_EQ(Text(TranscodingMulti(names, Of{}, bytes)), "\xc2\x80");
}

// Bodies are immutable and shared: a copy costs no bytes, and reassigning the original leaves
// the copies as they were.
TEST(ByteStringInspectorsTest, CopiesShareTheBodyAndKeepTheirBytes) {
  std::string const longBytes(200, '\xab');
  binary_string original = Bytes(longBytes);
  binary_string const copy(original);
  binary_string assigned;
  assigned = original;
  // Must come after both copies are made: it gives the original a new body while the copy and the
  // assigned value still hold the old one.
  original = Bytes("x");
  EXPECT_EQ(Text(copy), longBytes);
  EXPECT_EQ(Text(assigned), longBytes);
  EXPECT_EQ(Text(original), "x");
  // Equal bytes would also hold for separate bodies; the equal address is what shows that the body
  // is shared.
  EXPECT_EQ(copy.View().begin(), assigned.View().begin());
  EXPECT_EQ(Text(copy.GetBinaryString()), longBytes);
  // Going from text to bytes and back keeps the UTF-8 bytes unchanged.
  binary_string const fromString(String("\xc3\xa9"));
  EXPECT_EQ(Text(fromString), "\xc3\xa9");
  EXPECT_EQ(Text(fromString.GetInspectorString()), "\xc3\xa9");
}

// The fingerprint equals that of the raw bytes alone, so adding a length or a type mark to it
// would fail here.
TEST(ByteStringInspectorsTest, FingerprintsAddExactlyTheBytes) {
  std::string const raw = "\x00\x01\xfe"s;
  Fingerprinter expected;
  Fingerprint_Byte_Range(expected, raw.data(), raw.data() + raw.size());

  // The third value differs from the others in its last byte alone, fe against ff, which must be
  // enough to change the sum.
  binary_string const bytes = Bytes(raw), same = Bytes(raw), other = Bytes("\x00\x01\xff"s);
  // Starts a new fingerprinter for each value, so that the sums compared below each cover one
  // value.
  auto const print = [](binary_string const& value) {
    Fingerprinter fingerprinter;
    Type("binary_string").FingerprintFunction()(fingerprinter, &value);
    return fingerprinter.Sum();
  };
  // The stream operator and the registered function are separate ways in, and both must reach the
  // expected sum.
  Fingerprinter direct;
  direct << bytes;
  EXPECT_EQ(direct.Sum(), expected.Sum());
  EXPECT_EQ(direct.DependencyMask(), expected.DependencyMask());
  EXPECT_EQ(print(bytes), expected.Sum());
  EXPECT_EQ(print(same), print(bytes));
  EXPECT_NE(print(other), print(bytes));
}

}  // namespace

}  // namespace byte_string_inspectors_test
