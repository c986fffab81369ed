/*
 * Checks the process-wide choice of encodings and the conversions between local text, UTF-8,
 * UTF-16, UTF-32 and native wide text. Checks that choose or read the process-wide names run in a
 * child process, where a Mismatches object collects differences and ends the process with the exit
 * code the parent test expects. The conversion tests run in the test process itself and compare
 * raw bytes or code points, because text in the wrong encoding can look right when printed.
 * Malformed input must throw where a conversion decodes it, and must pass unchanged where the
 * bytes are only copied.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace local_encoding_test {

namespace {

using Bytes = std::vector<unsigned char>;

template <typename S>
Bytes BytesOf(S const& text) {
  // The length is taken in bytes, not units, so the helper would also give the full storage of a
  // string with wider units.
  auto const* p = reinterpret_cast<unsigned char const*>(text.begin());
  return Bytes(p, p + text.SizeInBytes());
}

// The result is a view of the caller's bytes, so these must outlive it; the tests pass string
// literals, which last for the whole run.
UStringRef<Local8Bit> Local(std::string_view bytes) {
  return UStringRef<Local8Bit>(bytes.data(), bytes.data() + bytes.size());
}

std::string NameOf(IANANamedTextEncoding const& encoding) { return encoding.NameCString(); }

// The encodings are process-wide and chosen once: each check that chooses them runs in a fresh
// process of its own ("threadsafe" death tests re-run the test program), so that no test sees
// another's choice. A check reports its mismatches on the standard error and fails by exit code.
class Mismatches {
 public:
  // A mismatch is printed and remembered but does not stop the check, so one child process reports
  // every wrong value instead of just the first.
  void Expect(std::string const& what, std::string const& actual, std::string const& expected) {
    if (actual != expected) {
      std::fprintf(stderr, "%s: \"%s\", expected \"%s\"\n", what.c_str(), actual.c_str(), expected.c_str());
      m_failed = true;
    }
  }
  // Has to be the last call of a check: it turns the remembered failure into exit code 1, and
  // without it the child would not end with the code that EXPECT_EXIT waits for.
  [[noreturn]] void Exit() const { std::exit(m_failed ? 1 : 0); }

 private:
  bool m_failed = false;
};

class LocalEncodingDeathTest : public ::testing::Test {
 protected:
  // Set before each test body, because EXPECT_EXIT reads the style at the moment it starts the
  // child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Reads the getters without calling any initializer first; an InitializeICU or InitializeEncoding
// here would replace the very values under test.
[[noreturn]] void CheckInitialValues() {
  Mismatches m;
  m.Expect("vkf", GetVKFEncodingName(), "US-ASCII");
  m.Expect("vkf tag", NameOf(GetVKFNamedTextEncoding()), "US-ASCII");
  m.Expect("local", GetLocalEncodingName(), "US-ASCII");
  m.Expect("local tag", NameOf(GetLocalEncoding()), "US-ASCII");
  m.Expect("utf-8", GetUTF8EncodingName(), "UTF-8");
  m.Expect("utf-8 tag", NameOf(GetUTF8Encoding()), "UTF-8");
  m.Exit();
}

[[noreturn]] void CheckInitializeEncoding() {
  Mismatches m;
  // ICU is set up before the default name is read, since that name is the expected result for the
  // unknown and the empty name below.
  InitializeICU();
  std::string const fallback = GetDefaultCharacterSetName();
  struct Case {
    char const* name;
    std::string vkf;
  } const cases[] = {
      {"windows-1252", "windows-1252"},
      {"latin1", "ISO_8859-1:1987"},
      {"KSC_5601", "windows-949-2000"},
      {"windows-949", "windows-949-2000"},
      // A name ICU does not know falls back to the default converter; so does the empty name,
      // which ICU itself reads as the default.
      {"no-such-character-set", fallback},
      {"", fallback},
  };
  // All cases share one process, so each call must replace the choice of the one before: after
  // "windows-1252", the name "latin1" has to read back as "ISO_8859-1:1987". Name and tag are
  // compared separately because they come from two getters that must agree.
  for (Case const& c : cases) {
    InitializeEncoding(c.name, true);
    m.Expect(c.name, GetVKFEncodingName(), c.vkf);
    m.Expect(std::string(c.name) + " tag", NameOf(GetVKFNamedTextEncoding()), c.vkf);
  }
  // The local code page of this platform is UTF-8, once ICU has set the locale.
  m.Expect("local", GetLocalEncodingName(), "UTF-8");
  m.Expect("local tag", NameOf(GetLocalEncoding()), "UTF-8");
  m.Expect("utf-8", GetUTF8EncodingName(), "UTF-8");
  m.Exit();
}

TEST_F(LocalEncodingDeathTest, BeforeInitializationTheEncodingsReadUSAscii) {
  // The empty pattern matches any error output, so the exit code alone decides; the printed
  // mismatches are there for the reader.
  EXPECT_EXIT(CheckInitialValues(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LocalEncodingDeathTest, InitializeEncodingStandardizesTheContentFileEncoding) {
  EXPECT_EXIT(CheckInitializeEncoding(), ::testing::ExitedWithCode(0), "");
}

// The names are matched exactly, with case: "windows-1252" is valid but "Windows-1252" is not,
// although IANANamedTextEncoding treats the two as equal.
TEST(LocalEncodingTest, ValidEncodings) {
  struct Case {
    char const* name;
    bool valid;
  } const cases[] = {
      {"windows-1252", true}, {"windows-874", true}, {"windows-950", true}, {"Windows-1252", false},
      {"UTF-8", false},       {"US-ASCII", false},   {"cp1252", false},     {"", false},
  };
  for (Case const& c : cases) EXPECT_EQ(IsValidEncoding(UTF8Ref(c.name)), c.valid) << c.name;

  // Starts with an entry that is not an encoding, to show that GetValidEncodings replaces the
  // contents of the set rather than adding to them.
  std::set<CopiedUString<UTF8>> encodings = {CopiedUString<UTF8>(UTF8Ref("stale"))};
  GetValidEncodings(encodings);
  EXPECT_EQ(encodings.size(), 14u);
  EXPECT_EQ(encodings.count(CopiedUString<UTF8>(UTF8Ref("stale"))), 0u);
  // Ties the two functions together: a name that is listed but that IsValidEncoding refuses would
  // fail here.
  for (CopiedUString<UTF8> const& name : encodings)
    EXPECT_TRUE(IsValidEncoding(name)) << AsStringView(name.Ref());
}

TEST(LocalEncodingTest, LocalTextIsUTF8) {
  EXPECT_EQ(NameOf(MacintoshPlatform::IANAEncodingName(Local8Bit())), "UTF-8");

  // The bytes C3 A9 carry the bits 00011 and 101001, which join to 0xE9.
  AutoUString<UTF16> const utf16 = MacintoshPlatform::ToUTF16(Local("\xC3\xA9"));
  EXPECT_EQ(std::u16string(utf16.begin(), utf16.end()), u"\u00E9");
  AutoUString<UTF32> const utf32 = MacintoshPlatform::ToUTF32(Local("\xF0\x9F\x98\x80"));
  EXPECT_EQ(std::vector<unsigned>(utf32.begin(), utf32.end()), std::vector<unsigned>{0x1F600});
  // In UTF-8 the byte E9 opens a three-byte sequence; with nothing after it, the decoding
  // conversions must throw rather than return a partial text.
  EXPECT_THROW(MacintoshPlatform::ToUTF16(Local("\xE9")), InvalidTextEncoding);
  EXPECT_THROW(MacintoshPlatform::ToUTF32(Local("\xE9")), InvalidTextEncoding);

  // The byte copies do not look at the bytes.
  EXPECT_EQ(BytesOf(MacintoshPlatform::ToUTF8(Local("\xE9"))), Bytes{0xe9});
  EXPECT_EQ(BytesOf(MacintoshPlatform::ToLocal8Bit(UTF8Ref("\xE9"))), Bytes{0xe9});
  EXPECT_TRUE(MacintoshPlatform::ToUTF8(Local("")).empty());

  char16_t const e16[] = {0x00E9};
  EXPECT_EQ(BytesOf(MacintoshPlatform::ToLocal8Bit(UStringRef<UTF16>(e16, e16 + 1))), (Bytes{0xc3, 0xa9}));
  unsigned const e32[] = {0x20AC};
  EXPECT_EQ(BytesOf(MacintoshPlatform::ToLocal8Bit(UStringRef<UTF32>(e32, e32 + 1))),
            (Bytes{0xe2, 0x82, 0xac}));
  // A low surrogate without the high one before it is no character, so it has no UTF-8 form to
  // write.
  char16_t const lone[] = {0xDE00};
  EXPECT_THROW(MacintoshPlatform::ToLocal8Bit(UStringRef<UTF16>(lone, lone + 1)), InvalidTextEncoding);
}

TEST(LocalEncodingTest, LocalAndUTF8StringsOfTheSameBytesAreIdentical) {
  // The last byte, a lone E9, is not valid UTF-8. It is there so that a conversion which decoded
  // the text on the way would throw or alter it, while a plain byte copy keeps it.
  std::string_view const bytes = "d\xC3\xA9j\xC3\xA0 \xE9";
  AutoUString<Local8Bit> const local = MacintoshPlatform::ToLocal8Bit(UTF8Ref(bytes));
  AutoNullTerminated<Local8Bit> const terminated = MakeLocalString(UTF8Ref(bytes));
  EXPECT_EQ(BytesOf(local), BytesOf(UTF8Ref(bytes)));
  // The size of the terminated string must leave out the terminator, or this comparison would find
  // an extra zero byte.
  EXPECT_EQ(BytesOf(terminated), BytesOf(UTF8Ref(bytes)));
  EXPECT_EQ(BytesOf(MacintoshPlatform::ToUTF8(local)), BytesOf(UTF8Ref(bytes)));
}

TEST(LocalEncodingTest, NativeUnicodeFollowsTheUTF8Locale) {
  // InitializeICU gives the process its UTF-8 locale, in which the C library's wide characters
  // are code points.
  ASSERT_TRUE(InitializeICU().IsSuccess());
  // Five bytes become four wide characters, since C3 A9 is the single code point E9; the way back
  // must restore the same five bytes.
  AutoUString<UTF32> const wide = MacintoshPlatform::ToNativeUnicode(Local("caf\xC3\xA9"));
  EXPECT_EQ(std::vector<unsigned>(wide.begin(), wide.end()), (std::vector<unsigned>{'c', 'a', 'f', 0xE9}));
  EXPECT_EQ(BytesOf(MacintoshPlatform::FromNativeUnicode(wide)), BytesOf(UTF8Ref("caf\xC3\xA9")));
  EXPECT_TRUE(MacintoshPlatform::ToNativeUnicode(Local("")).empty());

  EXPECT_THROW(MacintoshPlatform::ToNativeUnicode(Local("caf\xE9")),
               MacintoshPlatform::MultiByteToWideConvertError);
  // The surrogate comes second, so the error has to be noticed after a character that converts
  // well.
  unsigned const surrogate[] = {'a', 0xD800};
  EXPECT_THROW(MacintoshPlatform::FromNativeUnicode(UStringRef<UTF32>(surrogate, surrogate + 2)),
               MacintoshPlatform::WideToMultiByteConvertError);
}

}  // namespace

}  // namespace local_encoding_test
