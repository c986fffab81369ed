/*
 * Exercises percent-encoding and decoding of raw bytes, UTF-8 text and text tagged with a named
 * character set, and then whole URLs. Expected results are written as literal bytes, so both the
 * escapes and the character set conversion behind them are visible. The length functions are
 * checked against the text that the coding functions give for the same kind of input. Tagged
 * results must also carry the right encoding, even when they are empty.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Strings/PercentCoding/PercentCoding.h"

namespace {

UStringRef<UTF8> U(std::string_view text) { return UTF8Ref(text); }
template <typename E>
std::string Bytes(AutoUString<E> const& text) {
  // The unit count serves as the byte count, which holds only for encodings with one-byte units,
  // as the ones used here are.
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

IANANamedTextEncoding const kWindows1252("windows-1252");

TEST(PercentCodingTest, EncodesWithLowerCaseDigits) {
  EXPECT_EQ(Bytes(PercentEncodeUTF8(U("a b/\xc3\xa9"), URLEncoder::Unreserved())), "a%20b%2f%c3%a9");
  // A control byte is escaped with two digits, the leading zero included, while the tilde is
  // unreserved and stays as it is.
  EXPECT_EQ(PercentEncode(ConstData(std::string_view("\x03~")), URLEncoder::Unreserved()), "%03~");
  std::string const text = "a b";
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  // One unit each for "a" and "b" and three for "%20" make 5.
  EXPECT_EQ(PercentEncodedLength(p, p + text.size(), URLEncoder::Unreserved()), 5u);
}

// An escape needs a percent sign and two hex digits, of either case. In "%4g" the second digit is
// missing, so the percent sign is copied and reading goes on; a plus sign is not turned into a
// space.
TEST(PercentCodingTest, DecodingCopiesWhatIsNotAnEscape) {
  struct Case {
    char const* text;
    char const* decoded;
  } const cases[] = {
      {"%4g", "%4g"}, {"50%", "50%"}, {"%2F%2f", "//"}, {"a+b", "a+b"}, {"%", "%"}, {"%4", "%4"}, {"", ""},
  };
  for (auto const& c : cases) {
    std::string const text = c.text;
    EXPECT_EQ(PercentDecode(ConstData(text)), c.decoded) << c.text;
    EXPECT_EQ(Bytes(PercentDecodeUTF8(U(text))), c.decoded) << c.text;
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    // The length must be that of the decoded text, not of the input: "%2F%2f" has six bytes but
    // gives 2.
    EXPECT_EQ(PercentDecodedLength(p, p + text.size()), std::string(c.decoded).size()) << c.text;
  }
}

TEST(PercentCodingTest, NamedTextKeepsItsCharacterSet) {
  // A null range has no bytes to take an encoding from, so the tag has to be passed on by itself.
  AutoUString<IANANamedTextEncoding> const empty = PercentEncodeNamed(
      UStringRef<IANANamedTextEncoding>(nullptr, nullptr, kWindows1252), URLEncoder::Unreserved());
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.Encoding(), kWindows1252);
  std::string const e9 = "caf\xe9";
  auto const* p = reinterpret_cast<unsigned char const*>(e9.data());
  AutoUString<IANANamedTextEncoding> const encoded = PercentEncodeNamed(
      UStringRef<IANANamedTextEncoding>(p, p + e9.size(), kWindows1252), URLEncoder::Unreserved());
  EXPECT_EQ(Bytes(encoded), "caf%e9");
  AutoUString<IANANamedTextEncoding> const decoded = PercentDecodeNamed(encoded.Ref());
  EXPECT_EQ(Bytes(decoded), e9);
  EXPECT_EQ(decoded.Encoding(), kWindows1252);
  // The text has four bytes, so index 3 is the last valid one and index 4 must throw.
  EXPECT_EQ(decoded[3], 0xe9);
  try {
    (void)decoded[4];
    ADD_FAILURE() << "no error";
  } catch (std::out_of_range const& e) {
    EXPECT_STREQ(e.what(), "operator[] range error");
  }
}

TEST(PercentCodingTest, AcrossCharacterSets) {
  // Conversion comes before escaping: C3 A9 first becomes the windows-1252 byte E9, and only then
  // "%e9". Escaping first would give "%c3%a9". Decoding takes the reverse order.
  EXPECT_EQ(Bytes(PercentEncodeToUTF8WithEncoding(U("caf\xc3\xa9 x"), kWindows1252, URLEncoder::Unreserved(),
                                                  CharacterSet::StopOnInvalidCharacter)),
            "caf%e9%20x");
  EXPECT_EQ(
      Bytes(PercentDecodeToUTF8WithEncoding(U("caf%E9"), kWindows1252, CharacterSet::StopOnInvalidCharacter)),
      "caf\xc3\xa9");
  // ISO-8859-2 has neither of these two characters, so the conversion must stop with an exception.
  EXPECT_THROW(
      PercentEncodeToUTF8WithEncoding(U("\xe2\x82\xac\xe4\xb8\x80"), IANANamedTextEncoding("ISO-8859-2"),
                                      URLEncoder::Unreserved(), CharacterSet::StopOnInvalidCharacter),
      CharacterSetResult);
}

// A run of escapes is decoded, converted and escaped again as a whole, because one character may
// span several escapes: "%c3%a9" is one character and becomes "%e9". Characters that were not
// escaped are converted but stay unescaped, so raw C3 A9 becomes the raw byte E9.
TEST(PercentCodingTest, EscapesAreReexpressedForTheTarget) {
  struct Case {
    char const* text;
    char const* result;
  } const cases[] = {
      {"%c3%a9", "%e9"},
      {"plain ascii", "plain ascii"},
      {"a%c3%a9b%C3%A9", "a%e9b%e9"},
      {"\xc3\xa9%20", "\xe9%20"},
      {"%e4%b8%80", "%3f"},  // a character windows-1252 lacks is substituted
      {"%c3", "%3f"},        // half a character too
      {"x%4", "x%25%34"},    // a last short group is part of the run, copied literally
      {"", ""},
  };
  for (auto const& c : cases) {
    AutoUString<IANANamedTextEncoding> const result =
        PercentEncodedUTF8ToEncoding(U(c.text), kWindows1252, CharacterSet::StopOnInvalidCharacter);
    EXPECT_EQ(Bytes(result), c.result) << c.text;
    EXPECT_EQ(result.Encoding(), kWindows1252) << c.text;
  }
}

// Just the path is recoded: a raw space becomes "%20" and a semicolon "%3b", while the query
// "q=%41" and the fragment keep their spelling in both columns.
TEST(PercentCodingTest, URLPathsAreReencoded) {
  struct Case {
    char const* url;
    char const* plain;
    char const* windows1252;
  } const cases[] = {
      {"http://h/a%20b/c%2541?q=%41#f", "http://h/a%20b/c%2541?q=%41#f", "http://h/a%20b/cA?q=%41#f"},
      {"http://h/caf%c3%a9;x", "http://h/caf%c3%a9%3bx", "http://h/caf%e9%3bx"},
      {"http://h", "http://h", "http://h"},
      {"/a b/c", "/a%20b/c", "/a%20b/c"},
      {"a:b", "a:b", "a:b"},
  };
  for (auto const& c : cases) {
    URL const url{UTF8Ref(c.url)};
    EXPECT_EQ(Bytes(PercentEncodeURL(url)), c.plain) << c.url;
    EXPECT_EQ(Bytes(PercentEncodeURLWithEncoding(url, kWindows1252)), c.windows1252) << c.url;
  }
}

}  // namespace
