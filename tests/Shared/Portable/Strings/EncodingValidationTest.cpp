#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "Strings/EncodingValidation.h"
#include "Strings/LocalEncoding.h"
#include "tests/UStringText.h"

namespace encoding_validation_test {

namespace {

using zln_test::Text;

UStringRef<IANANamedTextEncoding> Tagged(std::string const& bytes, char const* name) {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return UStringRef<IANANamedTextEncoding>(p, p + bytes.size(), IANANamedTextEncoding(name));
}

TEST(EncodingValidationTest, WellFormedUTF8IsAccepted) {
  for (std::string const text :
       {"", "plain ASCII text", "\xc3\xa9", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xe0\xa0\x80",
        "\xed\x9f\xbf", "\xee\x80\x80", "\xf0\x90\x80\x80", "\xf0\x9f\x98\x80 and \xe2\x82\xac"}) {
    CharacterSetResult const result = ValidateEncoding(UTF8Ref(text));
    EXPECT_TRUE(result.IsSuccess()) << text << ": " << result.what();
    EXPECT_TRUE(IsWellFormedUTF8(UTF8Ref(text))) << text;
  }
}

TEST(EncodingValidationTest, IllFormedUTF8IsReportedWithItsBytes) {
  struct Case {
    std::string text;
    char const* invalid;
  } const cases[] = {
      {"\xc0\x80", "\\x000000C0"},          // overlong
      {"\xe0\x80\xaf", "\\x000000E0"},      // overlong
      {"\xed\xa0\x80", "\\x000000ED"},      // an encoded surrogate
      {"\xf4\x90\x80\x80", "\\x000000F4"},  // above U+10FFFF
      {"\x80", "\\x00000080"},              // a stray continuation byte
      {"\xff", "\\x000000FF"},
      {"ok\xe2\x82", "\\x000000E2\\x00000082"},        // cut short at the end
      {"\x41\xe2\x82\x41", "\\x000000E2\\x00000082"},  // cut short by a byte that does not continue it
      {"\xf0\x9f\x98", "\\x000000F0\\x0000009F\\x00000098"},
      {"\xc3\xa9\xc3", "\\x000000C3"},
  };
  for (Case const& c : cases) {
    CharacterSetResult const result = ValidateEncoding(UTF8Ref(c.text));
    EXPECT_FALSE(result.IsSuccess()) << c.invalid;
    EXPECT_FALSE(IsWellFormedUTF8(UTF8Ref(c.text))) << c.invalid;
    // The same fault after a run of ASCII long enough for the eight-byte steps.
    EXPECT_FALSE(IsWellFormedUTF8(UTF8Ref("seventeen letters" + c.text))) << c.invalid;
    EXPECT_EQ(ValidateEncoding(UTF8Ref("seventeen letters" + c.text)).InvalidCharacters(), c.invalid);
    EXPECT_EQ(result.ErrorCode(), 10);
    EXPECT_EQ(result.FunctionName(), "");
    EXPECT_EQ(result.InvalidCharacters(), c.invalid);
    EXPECT_EQ(
        std::string(result.what()),
        std::string("CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] [\"") + c.invalid + "\"]");
  }
}

TEST(EncodingValidationTest, ConvertibilityIntoANamedSet) {
  EXPECT_TRUE(ValidateEncoding(UTF8Ref("plain"), std::string("windows-1252")).IsSuccess());
  EXPECT_TRUE(ValidateEncoding(UTF8Ref("\xc3\xa9"), IANANamedTextEncoding("windows-1252")).IsSuccess());

  // The text passes through UTF-16 on its way, so the unit is what is reported.
  CharacterSetResult const lacking = ValidateEncoding(UTF8Ref("a\xc4\x80"), std::string("windows-1252"));
  EXPECT_FALSE(lacking.IsSuccess());
  EXPECT_EQ(lacking.ErrorCode(), 10);
  EXPECT_EQ(lacking.InvalidCharacters(), "\\x00000100");

  EXPECT_TRUE(ValidateEncoding(Tagged("\xe9", "windows-1252"), std::string("UTF-8")).IsSuccess());
  EXPECT_FALSE(ValidateEncoding(Tagged("\xe9", "US-ASCII"), std::string("UTF-8")).IsSuccess());

  char const local[] = "plain";
  UStringRef<Local8Bit> const localText(local, local + 5);
  EXPECT_TRUE(ValidateEncoding(localText, std::string("windows-1252")).IsSuccess());
  EXPECT_TRUE(ValidateEncoding(localText, IANANamedTextEncoding("US-ASCII")).IsSuccess());
}

TEST(EncodingValidationTest, TextCopiedIntoUTF8IsStillChecked) {
  // Between sets of one name the text is copied unlooked-at; the copy is validated here.
  CharacterSetResult const copied = ValidateEncoding(Tagged("a\xc0\x80", "UTF-8"), std::string("UTF-8"));
  EXPECT_FALSE(copied.IsSuccess());
  EXPECT_EQ(copied.InvalidCharacters(), "\\x000000C0");
  EXPECT_FALSE(ValidateEncoding(UTF8Ref("\xed\xa0\x80"), std::string("UTF-8")).IsSuccess());
  // A tag that names UTF-8 only by an alias is not trusted with bytes from 0x80 up.
  EXPECT_THROW(ValidateEncoding(Tagged("\xc3\xa9", "utf8"), std::string("UTF-8")), NamedNotIANAUTF8Encoding);
  EXPECT_TRUE(ValidateEncoding(Tagged("plain", "utf8"), std::string("UTF-8")).IsSuccess());
}

TEST(EncodingValidationTest, ANameLongerThanATagIsStillJustASetName) {
  // ICU ignores the punctuation of names, so a set name from a setting may open a set and yet
  // be longer than a text tag holds: the check must answer, not throw.
  std::string const padded = "windows" + std::string(45, '-') + "1252";
  EXPECT_TRUE(ValidateEncoding(UTF8Ref("caf\xc3\xa9"), padded).IsSuccess());
  CharacterSetResult const lacking = ValidateEncoding(UTF8Ref("a\xc4\x80"), padded);
  EXPECT_FALSE(lacking.IsSuccess());
  EXPECT_EQ(lacking.ErrorCode(), 10);
}

TEST(EncodingValidationTest, UnknownSetsAreFailedResults) {
  CharacterSetResult const target = ValidateEncoding(UTF8Ref("plain"), std::string("no-such-charset"));
  EXPECT_FALSE(target.IsSuccess());
  EXPECT_EQ(target.FunctionName(), "ucnv_open");
  CharacterSetResult const source =
      ValidateEncoding(Tagged("plain", "no-such-charset"), std::string("UTF-8"));
  EXPECT_FALSE(source.IsSuccess());
  EXPECT_EQ(source.FunctionName(), "ucnv_open");
}

TEST(EncodingValidationTest, InvalidEncodingMessage) {
  EXPECT_EQ(Text(GetInvalidEncodingMessage(std::string("windows-1252"))),
            "This text is restricted to the windows-1252 (Latin 1 / Western European) character set.");
  EXPECT_EQ(Text(GetInvalidEncodingMessage(IANANamedTextEncoding("ISO_8859-1:1987"))),
            "This text is restricted to the ISO_8859-1:1987 (Latin 1) character set.");
  EXPECT_EQ(Text(GetInvalidEncodingMessage(std::string("x-private"))),
            "This text is restricted to the x-private character set.");
}

TEST(EncodingValidationTest, InvalidEncodingCharacter) {
  struct Case {
    std::string text;
    char const* set;
    std::string described;
  } const cases[] = {
      {"a\xc3\xa9", "US-ASCII", "'\xc3\xa9' (U+00E9)"},
      {"plain", "US-ASCII", ""},
      {"a\xc3\xa9", "no-such-charset", ""},
      {"\xc3\xa9", "windows-1252", ""},
      {"x\xf0\x9f\x98\x80y\xc4\x80", "windows-1252", "'\xf0\x9f\x98\x80' (U+1F600)"},
      {"U+zz} \xc3\xa9", "US-ASCII", "'\xc3\xa9' (U+00E9)"},  // a literal "U+" that is no escape
      {"\xc3", "US-ASCII", ""},                               // not UTF-8: nothing to describe
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(GetInvalidEncodingCharacter(UTF8Ref(c.text), std::string(c.set))), c.described) << c.text;
  }
  EXPECT_EQ(Text(GetInvalidEncodingCharacter(UTF8Ref("\xc4\x80"), IANANamedTextEncoding("windows-1252"))),
            "'\xc4\x80' (U+0100)");
}

TEST(EncodingValidationTest, ThrowIfNotVKF) {
  EXPECT_NO_THROW(ThrowIfNotVKF(UTF8Ref("plain"), UTF8Ref("Unused.")));
  // No legacy code page holds this character, whichever content-file encoding is set.
  try {
    ThrowIfNotVKF(UTF8Ref("\xf0\x9f\x98\x80"), UTF8Ref("Cannot save {name}:"));
    ADD_FAILURE() << "accepted";
  } catch (VKFEncodingRestrictionError const& e) {
    EXPECT_EQ(Text(e.message),
              "Cannot save {name}: " + Text(GetInvalidEncodingMessage(GetVKFEncodingName())));
    EXPECT_STREQ(e.what(), "VKFEncodingRestrictionError");
    VKFEncodingRestrictionError const copy(e);
    EXPECT_EQ(Text(copy.message), Text(e.message));
  }
}

}  // namespace

}  // namespace encoding_validation_test
