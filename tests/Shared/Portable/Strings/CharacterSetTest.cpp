/*
 * Covers character set conversion through ICU: opening a set by name, converting between it and
 * UTF-8, UTF-16 or another set, the result objects and their messages, the set names, and
 * start-up. A CharacterSet is opened with an action for invalid characters, and its conversions
 * fill an output argument and return a CharacterSetResult, while a set that cannot be opened
 * throws an ICUResult. Many tests give the output some content or a tag beforehand, to show that a
 * failed conversion leaves it alone. The start-up test changes the locale of the whole process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Logging/LogPort.h"
#include "Strings/CharacterSet.h"
#include "tests/UStringText.h"

namespace character_set_test {

namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::MatchesRegex;
using Named = IANANamedTextEncoding;
using Bytes = std::vector<unsigned char>;
using Action = CharacterSet::InvalidCharacterAction;

// Ends the conversion with a failed result that names the offending character or bytes.
constexpr Action kStop = CharacterSet::StopOnInvalidCharacter;
// Writes a character the set lacks as its code point, such as {U+00E9}, and a malformed byte as
// its value, such as %XE9.
constexpr Action kEscape = CharacterSet::EscapeInvalidCharacters;
// Puts a replacement in place of what does not fit, though reading a set's own bytes into UTF-8
// still stops at an illegal one.
constexpr Action kSubstitute = CharacterSet::SubstituteInvalidCharacters;

using zln_test::Text;

template <typename S>
Bytes BytesOf(S const& text) {
  // Goes by the size in bytes, so text of any unit type compares as raw bytes.
  auto const* p = reinterpret_cast<unsigned char const*>(text.begin());
  return Bytes(p, p + text.SizeInBytes());
}

UStringRef<Local8Bit> Local(std::string_view bytes) {
  return UStringRef<Local8Bit>(bytes.data(), bytes.data() + bytes.size());
}

// The tag is only a claim about the bytes. Several tests give one that does not match, to see
// whether a conversion looks at it.
UStringRef<Named> Tagged(std::string_view bytes, char const* name) {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return UStringRef<Named>(p, p + bytes.size(), Named(std::string_view(name)));
}

UStringRef<UTF16> U16(std::u16string_view units) {
  return UStringRef<UTF16>(units.data(), units.data() + units.size());
}

// Returns a copy of the name, so it stays usable after the text is gone.
std::string NameOf(AutoUString<Named> const& text) { return std::string(text.Encoding().NameCString()); }

// ---------------------------------------------------------------------------------------------
// Results and their messages

TEST(ICUResultTest, Messages) {
  // Status -127 is printed as 4294967296 - 127 = 4294967169, yet ErrorCode still returns the
  // signed value.
  struct Case {
    std::int32_t status;
    char const* function;
    bool success;
    char const* message;
  } const cases[] = {
      {10, "ucnv_fromUChars", false, "UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars"},
      {10, nullptr, false, "UErrorCode=10 [U_INVALID_CHAR_FOUND]"},
      {0, "u_init", true, "UErrorCode=0 [U_ZERO_ERROR] in u_init"},
      // Warnings are negative and count as success; the status is written unsigned.
      {-127, "", true, "UErrorCode=4294967169 [U_USING_DEFAULT_WARNING]"},
  };
  for (Case const& c : cases) {
    // A null and an empty function name both leave out the " in ..." part of the message.
    ICUResult const result(c.status, c.function);
    EXPECT_EQ(result.IsSuccess(), c.success) << c.message;
    EXPECT_EQ(result.ErrorCode(), c.status);
    EXPECT_STREQ(result.what(), c.message);
    EXPECT_EQ(Text(result.uwhat()), c.message);
  }
  // Built from a function name alone, a result starts at status 0, which counts as success.
  EXPECT_STREQ(ICUResult("ucnv_open").ErrorName(), "U_ZERO_ERROR");
}

TEST(CharacterSetResultTest, MessageWithContextAndInvalidCharacters) {
  ICUResult const failure(10, "ucnv_fromUChars");
  // A surrogate without its partner is no character, so it can only be reported by its number,
  // padded to eight hex digits.
  char16_t const surrogate[] = {0xD800};
  CharacterSetResult result(failure, surrogate, 1);
  EXPECT_EQ(result.InvalidCharacters(), "\\x0000D800");
  EXPECT_STREQ(
      result.what(),
      "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars [\"\\x0000D800\"]");

  // The context goes between the class name and the ICU message, and the copy made next must carry
  // it along with the invalid characters.
  result.SetContext("Report");
  CharacterSetResult const copy(result);
  EXPECT_EQ(Text(copy.uwhat()),
            "CharacterSetResult: Report: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars "
            "[\"\\x0000D800\"]");
  // The message is built by the most-derived class also when reached through the base.
  ICUResult const& base = copy;
  EXPECT_EQ(std::string(base.what()), std::string(copy.what()));

  // A null context removes the earlier one; the check of result further down expects the message
  // without "Report: ".
  result.SetContext(nullptr);
  // Where char is signed, 0xE9 is negative. It must be widened as an unsigned byte, or the message
  // would show FFFFFFE9.
  char const bytes[] = {char(0xE9), char(0x41)};
  EXPECT_STREQ(CharacterSetResult(failure, bytes, 2).what(),
               "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars "
               "[\"\\x000000E9\\x00000041\"]");
  EXPECT_STREQ(
      result.what(),
      "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars [\"\\x0000D800\"]");
  // With no invalid characters the bracketed part is left out altogether.
  EXPECT_STREQ(CharacterSetResult(ICUResult("u_init")).what(),
               "CharacterSetResult: UErrorCode=0 [U_ZERO_ERROR] in u_init");
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST(CharacterSetTest, OpeningStoresTheStandardizedName) {
  // Aliases and spelling variants lead to one stored name, so sets opened under different names
  // can be compared by Name().
  struct Case {
    char const* name;
    char const* standardized;
    bool utf8;
  } const cases[] = {
      {"latin1", "ISO_8859-1:1987", false},
      {"KS_C_5601-1987", "windows-949-2000", false},
      {"windows-1252", "windows-1252", false},
      {"utf8", "UTF-8", true},
      {"UTF-8", "UTF-8", true},
  };
  for (Case const& c : cases) {
    CharacterSet const set(c.name, kStop, true);
    EXPECT_EQ(set.Name(), c.standardized) << c.name;
    EXPECT_EQ(set.IsUTF8(), c.utf8) << c.name;
  }
  CharacterSet const thai(std::string("MS874"), kStop, true);
  std::string const iana = thai.StandardName("IANA");
  // Whether ICU knows an IANA name for this set depends on its data, so the test accepts that name
  // if there is one and the fixed one otherwise.
  EXPECT_EQ(thai.Name(), iana.empty() ? std::string("windows-874-2000") : iana);
}

TEST(CharacterSetTest, NoNameOpensTheDefaultConverter) {
  EXPECT_EQ(CharacterSet(ConstData(), kStop, true).Name(), GetDefaultCharacterSetName());
  EXPECT_EQ(CharacterSet(static_cast<char const*>(nullptr), kStop, true).Name(),
            GetDefaultCharacterSetName());
  // Without this check, two empty names would satisfy the comparisons above.
  EXPECT_FALSE(GetDefaultCharacterSetName().empty());
}

TEST(CharacterSetTest, OpeningFailures) {
  try {
    CharacterSet const set("no-such-character-set", kStop, true);
    ADD_FAILURE() << "opened " << set.Name();
  } catch (ICUResult const& failure) {
    EXPECT_FALSE(failure.IsSuccess());
    EXPECT_EQ(failure.FunctionName(), "ucnv_open");
    // Only the end of the message is compared, which leaves the exact status open.
    EXPECT_THAT(failure.what(), EndsWith(" in ucnv_open"));
  }
  try {
    // The value 3 is none of the three actions. The constructor refuses it and names
    // InvalidCharacterAction where an ICU function would otherwise stand.
    CharacterSet const set("windows-1252", static_cast<Action>(3), true);
    ADD_FAILURE() << "opened with action 3";
  } catch (ICUResult const& failure) {
    EXPECT_EQ(failure.ErrorCode(), 1);
    EXPECT_STREQ(failure.what(), "UErrorCode=1 [U_ILLEGAL_ARGUMENT_ERROR] in InvalidCharacterAction");
  }
}

TEST(CharacterSetTest, Properties) {
  CharacterSet const windows("windows-1252", kStop, true);
  EXPECT_TRUE(windows.IsSingleByte());
  EXPECT_FALSE(windows.IsMultiByte());
  EXPECT_EQ(windows.MaxCharSize(), 1);
  EXPECT_EQ(windows.MinCharSize(), 1);
  CharacterSet const japanese("Shift_JIS", kStop, true);
  EXPECT_TRUE(japanese.IsMultiByte());
  EXPECT_EQ(japanese.MaxCharSize(), 2);
  CharacterSet const utf8("UTF-8", kStop, true);
  // UTF-8 counts as neither single-byte nor multi-byte here, so one answer cannot be inferred from
  // the other being false.
  EXPECT_FALSE(utf8.IsSingleByte());
  EXPECT_FALSE(utf8.IsMultiByte());
  // The name depends on the standard asked for: Name() gives ISO_8859-1:1987 for this same set.
  EXPECT_EQ(CharacterSet("latin1", kStop, true).StandardName("MIME"), "ISO-8859-1");
  // An unknown standard yields an empty string rather than an error.
  EXPECT_EQ(windows.StandardName("no-such-standard"), "");
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(CharacterSetTest, FromUTF8ByAction) {
  // Replacement works per character and not per byte or UTF-16 unit. The two bytes of U+00E9 give
  // one question mark, and U+1F600 gives one escape although it is a surrogate pair in UTF-16.
  struct Case {
    Action action;
    char const* text;
    char const* output;
  } const cases[] = {
      {kSubstitute, "caf\xC3\xA9", "caf?"},
      {kEscape, "caf\xC3\xA9", "caf{U+00E9}"},
      {kEscape, "\xF0\x9F\x98\x80", "{U+1F600}"},
      {kStop, "plain", "plain"},
      {kStop, "", ""},
  };
  for (Case const& c : cases) {
    CharacterSet set("US-ASCII", c.action, true);
    AutoUString<Local8Bit> output;
    CharacterSetResult const result = set.ConvertFromUTF8(UTF8Ref(c.text), output);
    EXPECT_TRUE(result.IsSuccess()) << c.text << ": " << result.what();
    EXPECT_EQ(std::string(output.begin(), output.end()), c.output);
  }
}

TEST(CharacterSetTest, FromUTF8StopsOnACharacterTheSetLacks) {
  CharacterSet set("US-ASCII", kStop, true);
  AutoUString<Local8Bit> output(Local8Bit(), "kept", "kept" + 4);
  CharacterSetResult const result = set.ConvertFromUTF8(UTF8Ref("a\xC3\xA9"), output);
  EXPECT_EQ(result.ErrorCode(), 10);
  // The report shows the code point E9 and not the bytes C3 A9, because the failure comes when
  // writing to the set, after the UTF-8 has been read.
  EXPECT_EQ(result.InvalidCharacters(), "\\x000000E9");
  EXPECT_STREQ(
      result.what(),
      "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars [\"\\x000000E9\"]");
  // A failed conversion must not touch the output, not even to store the "a" that came before the
  // bad character.
  EXPECT_EQ(std::string(output.begin(), output.end()), "kept");
}

TEST(CharacterSetTest, FromUTF8WithMalformedInput) {
  // Malformed UTF-8 stops only the stop action; the others replace the byte as ICU's UTF-8
  // reader does (the escape action with its byte escape).
  struct Case {
    Action action;
    bool success;
    char const* output;
  } const cases[] = {
      {kStop, false, ""},
      {kEscape, true, "a%XE9b"},
      {kSubstitute, true, "a?b"},
  };
  for (Case const& c : cases) {
    CharacterSet set("windows-1252", c.action, true);
    AutoUString<Local8Bit> output;
    // The literal is split because the hex escape would otherwise take the b as a further digit.
    // 0xE9 calls for continuation bytes and b is not one, so only 0xE9 is malformed and b is kept.
    CharacterSetResult const result = set.ConvertFromUTF8(UTF8Ref("a\xE9"
                                                                  "b"),
                                                          output);
    EXPECT_EQ(result.IsSuccess(), c.success) << c.action;
    EXPECT_EQ(std::string(output.begin(), output.end()), c.output) << c.action;
    if (!c.success) {
      // Malformed input already fails while the text is read into UTF-16, whereas a character the
      // set lacks fails in ucnv_fromUChars.
      EXPECT_EQ(result.FunctionName(), "ucnv_toUChars");
      EXPECT_EQ(result.InvalidCharacters(), "\\x000000E9");
    }
  }
}

// Between UTF-8 and a UTF-8 set, well-formed text is copied, and ill-formed text is converted as
// for any other set: the stop action refuses it with the bytes that stopped it, the escape
// action escapes each byte. With the substitute action, UTF-8 given to the set is read by ICU's
// own UTF-8 reader, which puts U+FFFD for each ill-formed piece (the replacement character fits
// UTF-8, so the set's "?" is never needed); the set's own bytes read with the stop-on-illegal
// flag stop there as in any other set.
struct UTF8Case {
  // Also becomes the last part of the test's name, so it must be unique and made of letters and
  // digits.
  char const* name;
  std::string_view text;
  Action action;
  bool success;
  std::string_view output;        // when success
  // In the cases below, 11 goes with a sequence cut off by the end of the text and 12 with bytes
  // that no continuation could make valid.
  int status;                     // when not
  char const* invalidCharacters;  // when not
  // Reading the set's own bytes into UTF-8 with the substitute action stops with this status
  // (0: as above).
  int toUTF8Status = 0;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes.
void PrintTo(UTF8Case const& c, std::ostream* out) { *out << c.name; }

class UTF8SetTest : public ::testing::TestWithParam<UTF8Case> {};

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Sends each case through three routes: UTF-8 into the set, the set's bytes into UTF-8, and from
// one UTF-8 set to another. Each block opens its own sets and output, so nothing carries over from
// one route to the next.
TEST_P(UTF8SetTest, ValidatesLikeAnyConversion) {
  UTF8Case const& c = GetParam();
  UStringRef<UTF8> const utf8(reinterpret_cast<unsigned char const*>(c.text.data()),
                              reinterpret_cast<unsigned char const*>(c.text.data()) + c.text.size());
  // Every output starts empty, and a failure leaves it so.
  auto const check = [&](CharacterSetResult const& result, Bytes const& output, char const* way) {
    // Way names the route in the failure text, since all three share this lambda.
    EXPECT_EQ(result.IsSuccess(), c.success) << way << ": " << result.what();
    if (c.success) {
      EXPECT_EQ(output, Bytes(c.output.begin(), c.output.end())) << way;
    } else {
      EXPECT_EQ(result.ErrorCode(), c.status) << way;
      EXPECT_EQ(result.InvalidCharacters(), c.invalidCharacters) << way;
      EXPECT_TRUE(output.empty()) << way;
    }
  };
  {
    CharacterSet set("UTF-8", c.action, true);
    AutoUString<Local8Bit> output;
    CharacterSetResult const result = set.ConvertFromUTF8(utf8, output);
    check(result, BytesOf(output), "from UTF-8");
  }
  {
    CharacterSet set("UTF-8", c.action, true);
    AutoUString<UTF8> output;
    CharacterSetResult const result = set.ConvertToUTF8(Local(c.text), output);
    // A nonzero status marks the substitute cases where this route alone fails. "a\xFF!" succeeds
    // with U+FFFD on the other two routes but stops here with status 12.
    if (c.toUTF8Status == 0) {
      check(result, BytesOf(output), "to UTF-8");
    } else {
      EXPECT_EQ(result.ErrorCode(), c.toUTF8Status) << result.what();
      EXPECT_EQ(result.FunctionName(), "ucnv_toAlgorithmic");
      EXPECT_TRUE(output.empty());
    }
  }
  {
    CharacterSet source("utf8", c.action, true);
    CharacterSet target("UTF-8", c.action, true);
    AutoUString<Named> output(Named(std::string_view("kept")), 0, 0);
    // Both names mean the same set, yet the bytes are validated. Two windows-1252 sets, by
    // contrast, copy even an invalid byte unchanged, as ConvertTaggedText shows.
    CharacterSetResult const result = source.Convert(Tagged(c.text, "UTF-8"), target, output);
    check(result, BytesOf(output), "between UTF-8 sets");
  }
}

// The number of replacements follows how far a sequence could still have been valid. E2 82 is a
// proper start cut short and gives one U+FFFD, C0 AF gives two because C0 can start nothing, and
// ED A0 80 gives three because A0 may not follow ED. The escape action works on single bytes, so
// E2 82 becomes %XE2%X82. The function at the end turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8SetTest,
    ::testing::Values(
        UTF8Case{"ValidMultiByteStop", "caf\xC3\xA9 \xF0\x9F\x98\x80", kStop, true,
                 "caf\xC3\xA9 \xF0\x9F\x98\x80", 0, ""},
        UTF8Case{"ValidMultiByteSubstitute", "\xE2\x82\xAC", kSubstitute, true, "\xE2\x82\xAC", 0, ""},
        UTF8Case{"InvalidLeadStop", "a\xFF!", kStop, false, "", 12, "\\x000000FF"},
        UTF8Case{"InvalidLeadEscape", "a\xFF!", kEscape, true, "a%XFF!", 0, ""},
        UTF8Case{"InvalidLeadSubstitute", "a\xFF!", kSubstitute, true, "a\xEF\xBF\xBD!", 0, "", 12},
        UTF8Case{"LoneContinuationStop", "a\x80", kStop, false, "", 12, "\\x00000080"},
        UTF8Case{"TruncatedAtEndStop", "a\xE2\x82", kStop, false, "", 11, "\\x000000E2\\x00000082"},
        UTF8Case{"TruncatedAtEndEscape", "a\xE2\x82", kEscape, true, "a%XE2%X82", 0, ""},
        UTF8Case{"TruncatedAtEndSubstitute", "a\xE2\x82", kSubstitute, true, "a\xEF\xBF\xBD", 0, "", 11},
        UTF8Case{"LoneE9Stop", "\xE9", kStop, false, "", 11, "\\x000000E9"},
        UTF8Case{"LoneE9Substitute", "\xE9", kSubstitute, true, kReplacement, 0, "", 11},
        UTF8Case{"OverlongStop", "\xC0\xAF", kStop, false, "", 12, "\\x000000C0"},
        UTF8Case{"OverlongEscape", "\xE0\x80\xAF", kEscape, true, "%XE0%X80%XAF", 0, ""},
        UTF8Case{"OverlongSubstitute", "\xC0\xAF", kSubstitute, true, "\xEF\xBF\xBD\xEF\xBF\xBD", 0, "", 12},
        UTF8Case{"SurrogateStop", "\xED\xA0\x80", kStop, false, "", 12, "\\x000000ED"},
        UTF8Case{"SurrogateEscape", "\xED\xA0\x80", kEscape, true, "%XED%XA0%X80", 0, ""},
        UTF8Case{"SurrogateSubstitute", "\xED\xA0\x80", kSubstitute, true,
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 0, "", 12},
        UTF8Case{"AboveLastCodePointStop", "\xF4\x90\x80\x80", kStop, false, "", 12, "\\x000000F4"}),
    [](::testing::TestParamInfo<UTF8Case> const& info) { return std::string(info.param.name); });

TEST(CharacterSetTest, OutputLongerThanItsFirstRoomIsConvertedWhole) {
  // Every escape is eight bytes for two of input, beyond the room sized from the input.
  std::string text;
  // Makes 200 bytes of input, whose escapes take 800 bytes.
  for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "{U+00E9}";
  CharacterSet set("US-ASCII", kEscape, true);
  AutoUString<Local8Bit> output;
  ASSERT_TRUE(set.ConvertFromUTF8(UTF8Ref(text), output).IsSuccess());
  EXPECT_EQ(std::string(output.begin(), output.end()), expected);
}

TEST(CharacterSetTest, ToUTF8) {
  // Byte 0x80 is the euro sign in windows-1252, so a single byte grows to the three bytes E2 82
  // AC.
  struct Case {
    char const* set;
    Action action;
    std::string_view bytes;
    Bytes utf8;
  } const cases[] = {
      {"windows-1252", kStop, "\xE9", {0xc3, 0xa9}},
      {"windows-1252", kSubstitute, "\xE9\x80", {0xc3, 0xa9, 0xe2, 0x82, 0xac}},
      {"windows-1252", kEscape, "", {}},
      // A UTF-8 set copies well-formed text as it is.
      {"UTF-8", kStop, "\xC3\xA9", {0xc3, 0xa9}},
  };
  for (Case const& c : cases) {
    CharacterSet set(c.set, c.action, true);
    AutoUString<UTF8> output;
    CharacterSetResult const result = set.ConvertToUTF8(Local(c.bytes), output);
    EXPECT_TRUE(result.IsSuccess()) << c.set << ": " << result.what();
    EXPECT_EQ(BytesOf(output), c.utf8) << c.set;
  }
}

TEST(CharacterSetTest, ToUTF8ReportsTheBytesThatStoppedIt) {
  // The action decides the route: stop goes through ucnv_toUChars, substitute through
  // ucnv_toAlgorithmic. Both refuse 0xE9, which is not ASCII, and both must report that byte and
  // leave the output empty.
  struct Case {
    Action action;
    char const* function;
  } const cases[] = {
      {kStop, "ucnv_toUChars"},
      {kSubstitute, "ucnv_toAlgorithmic"},
  };
  for (Case const& c : cases) {
    CharacterSet set("US-ASCII", c.action, true);
    AutoUString<UTF8> output;
    CharacterSetResult const result = set.ConvertToUTF8(Local("a\xE9"), output);
    EXPECT_FALSE(result.IsSuccess()) << c.function;
    EXPECT_EQ(result.FunctionName(), c.function);
    EXPECT_EQ(result.InvalidCharacters(), "\\x000000E9") << c.function;
    EXPECT_TRUE(output.empty());
  }
}

TEST(CharacterSetTest, UTF16) {
  CharacterSet set("windows-1252", kStop, true);
  AutoUString<Local8Bit> bytes;
  // U+00E9 and U+20AC become the single bytes E9 and 80, and the way back must restore the same
  // units.
  ASSERT_TRUE(set.ConvertFromUTF16(U16(u"\u00E9\u20AC"), bytes).IsSuccess());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xE9\x80");
  AutoUString<UTF16> units;
  ASSERT_TRUE(set.ConvertToUTF16(bytes, units).IsSuccess());
  EXPECT_EQ(std::u16string(units.begin(), units.end()), u"\u00E9\u20AC");

  // DC00 is the second half of a pair with no first half before it, so it cannot be converted.
  char16_t const lone[] = {u'a', 0xDC00, u'b'};
  CharacterSetResult const result = set.ConvertFromUTF16(UStringRef<UTF16>(lone, lone + 3), bytes);
  EXPECT_FALSE(result.IsSuccess());
  EXPECT_EQ(result.InvalidCharacters(), "\\x0000DC00");
  // The bytes are still those of the earlier successful conversion, as the failed one left them
  // alone.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xE9\x80");
}

TEST(CharacterSetTest, TaggedOutputCarriesTheSetName) {
  CharacterSet set("cp1252", kStop, true);
  AutoUString<Named> output;
  ASSERT_TRUE(set.ConvertFromUTF8(UTF8Ref("\xC3\xA9"), output).IsSuccess());
  // The tag is the standardized name and not the alias the set was opened with.
  EXPECT_EQ(NameOf(output), "windows-1252");
  EXPECT_EQ(BytesOf(output), Bytes{0xe9});
  // The tag of the input is not consulted.
  AutoUString<UTF8> utf8;
  // In ISO-8859-7 this byte is a Greek iota, which would give CE B9. The expected C3 A9 shows that
  // the opened set decides how bytes are read.
  ASSERT_TRUE(set.ConvertToUTF8(Tagged("\xE9", "ISO-8859-7"), utf8).IsSuccess());
  EXPECT_EQ(BytesOf(utf8), (Bytes{0xc3, 0xa9}));
}

TEST(CharacterSetTest, ConvertTaggedText) {
  struct Case {
    char const* from;
    char const* to;
    std::string_view bytes;
    // What the input claims to be, which may differ from the set it is converted from.
    char const* tag;
    bool success;
    Bytes output;
    // A copy within one set keeps the input's tag, a real conversion takes the target's name, and
    // a failure keeps the tag the output had before.
    char const* outputTag;
  } const cases[] = {
      // The same set: copied unchanged, the text's own tag and invalid bytes included.
      {"cp1252", "windows-1252", "\x81\xE9", "latin1", true, {0x81, 0xe9}, "latin1"},
      {"windows-1252", "UTF-8", "\xE9", "windows-1252", true, {0xc3, 0xa9}, "UTF-8"},
      {"UTF-8", "windows-1252", "\xC3\xA9", "utf-8", true, {0xe9}, "windows-1252"},
      {"UTF-8", "windows-1252", "plain", "windows-1252", true, {'p', 'l', 'a', 'i', 'n'}, "windows-1252"},
      {"windows-1252", "ISO-8859-15", "\x80", "windows-1252", true, {0xa4}, "ISO-8859-15"},
      {"windows-1252", "ISO-8859-1", "\x80", "windows-1252", false, {}, "kept"},
  };
  for (Case const& c : cases) {
    CharacterSet source(c.from, kStop, true);
    CharacterSet target(c.to, kStop, true);
    // Holds no bytes but a tag of its own, so an untouched output can be told from one that was
    // written empty.
    AutoUString<Named> output(Named(std::string_view("kept")), 0, 0);
    CharacterSetResult const result = source.Convert(Tagged(c.bytes, c.tag), target, output);
    EXPECT_EQ(result.IsSuccess(), c.success) << c.from << " to " << c.to << ": " << result.what();
    EXPECT_EQ(BytesOf(output), c.output) << c.from << " to " << c.to;
    EXPECT_EQ(NameOf(output), c.outputTag) << c.from << " to " << c.to;
  }
}

TEST(CharacterSetTest, ConvertFailureNamesTheCharacter) {
  CharacterSet source("windows-1252", kStop, true);
  CharacterSet target("ISO-8859-1", kStop, true);
  AutoUString<Named> output;
  CharacterSetResult const result = source.Convert(Tagged("\x80", "windows-1252"), target, output);
  // The report gives U+20AC, the character that byte 0x80 stands for, because the target lacks it;
  // the source byte itself was read without trouble.
  EXPECT_STREQ(
      result.what(),
      "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars [\"\\x000020AC\"]");
}

TEST(CharacterSetTest, ConvertFromUTF8RefusesNonAsciiTextTaggedOtherwise) {
  CharacterSet source("UTF-8", kStop, true);
  CharacterSet target("windows-1252", kStop, true);
  AutoUString<Named> output;
  // A wrong tag is an exception and not a failed result. Pure ASCII reads the same in both sets,
  // which is why "plain" with this tag converts in ConvertTaggedText.
  EXPECT_THROW(source.Convert(Tagged("\xC3\xA9", "windows-1252"), target, output), NamedNotIANAUTF8Encoding);
}

// Runs a chunked conversion through a small target and pivot, as a stream would.
CharacterSetResult ConvertInChunks(char const* from, char const* to, std::string_view input,
                                   std::string& output) {
  CharacterSet source(from, kStop, true);
  CharacterSet target(to, kStop, true);
  // Holds UTF-16 units between the two converters. What was read but not yet written lies between
  // pivotSource and pivotTarget, so all three must live outside the loop, or units left over from
  // a full target would be lost.
  char16_t pivot[4];
  char16_t* pivotSource = pivot;
  char16_t* pivotTarget = pivot;
  char const* next = input.data();
  char const* const limit = input.data() + input.size();
  for (;;) {
    // Three bytes are just enough for one euro sign in UTF-8, so most inputs need several rounds.
    // Each round starts with an empty room and appends what it wrote.
    char room[3];
    char* out = room;
    // Taken before the call, because the call moves next forward. Only a round that starts with no
    // input left is the flushing one.
    bool const flushing = next == limit;
    CharacterSetResult const result = source.Convert(&next, limit, target, &out, room + sizeof room, pivot,
                                                     pivot + 4, &pivotSource, &pivotTarget);
    output.append(room, out);
    // Status 15 means that the target is full, which is normal here and asks for another round.
    // Any other failure ends the conversion, with the text converted so far already appended.
    if (!result.IsSuccess() && result.ErrorCode() != 15) return result;
    // A flush may itself fill the target, so the loop ends only when a flushing round had room for
    // everything.
    if (flushing && result.ErrorCode() != 15) return result;
  }
}

TEST(CharacterSetTest, ChunkedConvert) {
  std::string output;
  CharacterSetResult result = ConvertInChunks("windows-1252", "UTF-8", "caf\xE9 \x80\x80 ok", output);
  EXPECT_TRUE(result.IsSuccess()) << result.what();
  // The first round can hold only "caf", so the accented letter and both euro signs must come out
  // whole in later ones.
  EXPECT_EQ(output, "caf\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC ok");

  output.clear();
  result = ConvertInChunks("US-ASCII", "UTF-8", "ab\xE9", output);
  EXPECT_EQ(result.FunctionName(), "ucnv_convertEx");
  // The source could not read this byte, so the byte itself is reported.
  EXPECT_EQ(result.InvalidCharacters(), "\\x000000E9");

  output.clear();
  result = ConvertInChunks("windows-1252", "US-ASCII", "ab\x80", output);
  EXPECT_EQ(result.ErrorCode(), 10);
  // Here the byte was read but the target lacks the character, so the report gives the code point
  // instead.
  EXPECT_EQ(result.InvalidCharacters(), "\\x000020AC");
}

// ---------------------------------------------------------------------------------------------
// Named-set transcoders

TEST(CharacterSetTest, NamedSetTranscoders) {
  // Opens the set named by the tag it was given, and the result carries the standardized name
  // instead of the alias.
  AutoUString<Named> const named =
      Transcoder<Named, UTF8>(Named(std::string_view("cp1252")))(UTF8Ref("\xC3\xA9"), kStop);
  EXPECT_EQ(BytesOf(named), Bytes{0xe9});
  EXPECT_EQ(NameOf(named), "windows-1252");
  // This direction has no set of its own and opens the one named by the text's tag, unlike
  // CharacterSet, which ignores the tag when converting to UTF-8.
  AutoUString<UTF8> const utf8 = Transcoder<UTF8, Named>()(named, kStop);
  EXPECT_EQ(BytesOf(utf8), (Bytes{0xc3, 0xa9}));

  try {
    // Transcoders return the converted text itself, so a failure has to be thrown as the
    // CharacterSetResult.
    Transcoder<Named, UTF8>(Named(std::string_view("US-ASCII")))(UTF8Ref("\xC3\xA9"), kStop);
    ADD_FAILURE() << "converted";
  } catch (CharacterSetResult const& failure) {
    EXPECT_EQ(failure.InvalidCharacters(), "\\x000000E9");
  }
  try {
    // CharacterSetResult derives from ICUResult, so its handler must come first; in the other
    // order the base handler would take both and the distinction would go untested.
    Transcoder<UTF8, Named>()(Tagged("x", "no-such-character-set"), kStop);
    ADD_FAILURE() << "converted";
  } catch (CharacterSetResult const&) {
    ADD_FAILURE() << "a set that cannot be opened is no conversion failure";
  } catch (ICUResult const& failure) {
    EXPECT_EQ(failure.FunctionName(), "ucnv_open");
  }
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(CharacterSetNamesTest, Standardized) {
  // Spaces and case do not matter when a known set is looked up, and a name that is not known
  // comes back unchanged.
  struct Case {
    char const* name;
    char const* standardized;
  } const cases[] = {
      {"latin1", "ISO_8859-1:1987"},          {"KSC_5601", "windows-949-2000"},
      {"ks c 5601 1987", "windows-949-2000"}, {"x-windows-874", "windows-874-2000"},
      {"no-such-set", "no-such-set"},         {"", ""},
  };
  for (Case const& c : cases) {
    // The std::string and UTF-8 overloads must agree on every name.
    EXPECT_EQ(StandardizedCharacterSetName(std::string(c.name)), c.standardized) << c.name;
    EXPECT_EQ(Text(StandardizedCharacterSetName(UTF8Ref(c.name))), c.standardized) << c.name;
  }
  EXPECT_EQ(Text(StandardizedCharacterSetName(UTF8Ref("l\xC3\xA4tin1"))), "l\xC3\xA4tin1");
}

TEST(CharacterSetNamesTest, Equivalent) {
  // Names that lead to the same set are equivalent. For unknown names only ASCII letters are
  // compared without regard to case: "l" matches "L", but C3 A4 does not match C3 84, although the
  // two are one letter in lower and upper case.
  struct Case {
    char const* a;
    char const* b;
    bool equivalent;
  } const cases[] = {
      {"latin1", "ISO_8859-1", true},
      {"", "", true},
      {"", "UTF-8", false},
      {"UTF-8", "", false},
      {"utf8", "UTF-8", true},
      {"latin1", "windows-1252", false},
      {"KSC_5601", "ms949", true},
      {"l\xC3\xA4tin", "L\xC3\xA4TIN", true},
      {"l\xC3\xA4tin", "l\xC3\x84tin", false},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(EquivalentCharacterSets(UTF8Ref(c.a), UTF8Ref(c.b)), c.equivalent) << c.a << " / " << c.b;
  }
}

TEST(CharacterSetNamesTest, Descriptions) {
  struct Case {
    // Must match exactly, case included: "windows-1252" has a description and "Windows-1252" has
    // none.
    char const* name;
    char const* description;
  } const cases[] = {
      {"windows-1252", "Latin 1 / Western European"},
      {"ISO_8859-1:1987", "Latin 1"},
      {"windows-874-2000", "Thai, TIS-620"},
      {"Extended_UNIX_Code_Packed_Format_for_Japanese", "Japanese, EUC-JP"},
      {"Windows-1252", ""},
      {"utf-8", ""},
      {"", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(GetIANACharacterSetDescription(c.name), c.description) << c.name;
  // The opened set's name is the key.
  EXPECT_EQ(GetIANACharacterSetDescription(CharacterSet("latin1", kStop, true).Name()), "Latin 1");
}

TEST(CharacterSetNamesTest, IANACharacterSets) {
  // The old entry must be gone afterwards, since the list is replaced and not appended to.
  std::list<std::string> names = {"stale"};
  GetIANACharacterSets(names);
  EXPECT_THAT(names, Contains("windows-1252"));
  EXPECT_THAT(names, Contains("UTF-8"));
  EXPECT_THAT(names, Contains("ISO_8859-1:1987"));
  EXPECT_THAT(names, ::testing::Not(Contains("stale")));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Looking at neighbours is enough to rule out duplicates, because the list was just shown to be
  // sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// ---------------------------------------------------------------------------------------------
// Start-up

class RecordingSink : public LogPort {
 public:
  // Claims a writer for every level, so that debug messages reach Write too.
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view level, std::string_view message) override {
    lines.push_back(std::string(level) + ": " + std::string(message));
  }
  // One "level: message" entry for each call, in the order they were written.
  std::vector<std::string> lines;
};

TEST(CharacterSetStartupTest, InitializeICUSetsAUTF8Locale) {
  RecordingSink sink;
  LogPort* const before = InstallLogPort(&sink);
  ICUResult const result = InitializeICU();
  // Puts the earlier port back before any check can end the test, because the sink is a local
  // object and must not stay installed after it is destroyed.
  InstallLogPort(before);

  EXPECT_TRUE(result.IsSuccess()) << result.what();
  EXPECT_EQ(result.FunctionName(), "u_init");
  // A null second argument only asks for the current locale. The answer is copied at once because
  // later setlocale calls may overwrite it.
  std::string const locale = std::setlocale(LC_ALL, nullptr);
  EXPECT_THAT(locale, AnyOf(Eq("en_US.UTF-8"), Eq("C.UTF-8")));
  // Falling back to C.UTF-8 must be logged exactly once; getting the preferred locale must log
  // nothing.
  if (locale == "C.UTF-8") {
    EXPECT_THAT(sink.lines,
                ElementsAre("debug: InitializeICU: the locale en_US.UTF-8 is not installed; using C.UTF-8"));
  } else {
    EXPECT_TRUE(sink.lines.empty());
  }
}

TEST(CharacterSetStartupTest, ICUVersionIsTheLibrarysOwn) {
  // Major and minor at least; the number itself is whatever library the program runs with.
  EXPECT_THAT(GetICUVersion(), MatchesRegex("[0-9]+\\.[0-9]+(\\.[0-9]+)*"));
}

}  // namespace

}  // namespace character_set_test
