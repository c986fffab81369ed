#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Core/StringFamily/UString.h"
#include "tests/UStringText.h"

namespace auto_null_terminated_test {

namespace {

AutoUString<UTF8> U8(std::string_view text) {
  UStringRef<UTF8> const ref = UTF8Ref(text);
  return AutoUString<UTF8>(UTF8(), ref.begin(), ref.end());
}

using zln_test::Text;

TEST(AutoNullTerminatedTest, FromAView) {
  struct Case {
    std::string_view text;
    bool terminated;
    std::string_view expected;
  };
  using namespace std::string_view_literals;
  Case const cases[] = {
      {""sv, false, ""sv}, {""sv, true, ""sv}, {"abc"sv, false, "abc"sv}, {"abc\0"sv, true, "abc"sv},
  };
  for (Case const& c : cases) {
    AutoNullTerminated<UTF8> const z(UTF8Ref(c.text), c.terminated);
    EXPECT_EQ(Text(z), c.expected);
    EXPECT_EQ(z.Get()[z.SizeInUnits()], 0) << c.text;
  }
  // Storage of max(64, length + 1) units.
  std::string const full(64, 'f');
  AutoNullTerminated<UTF8> const z(UTF8Ref(full), false);
  EXPECT_EQ(z.CapacityInUnits(), 65u);
  EXPECT_EQ(z.Get()[64], 0);
}

TEST(AutoNullTerminatedTest, TakesAStringWithRoomOver) {
  AutoUString<UTF8> s = U8(std::string(100, 'h'));
  s.erase(99);
  unsigned char const* const heap = s.begin();
  AutoNullTerminated<UTF8> const z(s, false);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(z.begin(), heap);
  EXPECT_EQ(z.SizeInUnits(), 99u);
  EXPECT_EQ(z.Get()[99], 0);
}

TEST(AutoNullTerminatedTest, TakesAnAlreadyTerminatedString) {
  using namespace std::string_view_literals;
  AutoUString<UTF8> s = U8("abc\0"sv);
  AutoNullTerminated<UTF8> const z(s, true);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(Text(z), "abc");
  EXPECT_EQ(z.Get()[3], 0);

  AutoUString<UTF8> empty;
  try {
    AutoNullTerminated<UTF8> failed(empty, true);
    ADD_FAILURE() << "no exception";
  } catch (std::out_of_range const& e) {
    EXPECT_STREQ(e.what(), "SetEnd out of range");
  }
}

TEST(AutoNullTerminatedTest, CopiesAFullStringAndLeavesIt) {
  std::string const full(64, 'f');
  AutoUString<UTF8> s = U8(full);
  AutoNullTerminated<UTF8> z(s, false);
  EXPECT_EQ(Text(s), full);
  EXPECT_EQ(Text(z), full);
  EXPECT_NE(z.begin(), s.begin());
  EXPECT_EQ(z.Get()[64], 0);

  AutoNullTerminated<UTF8> const taken(z);
  EXPECT_TRUE(z.empty());
  EXPECT_EQ(Text(taken), full);
}

TEST(AutoNullTerminatedTest, Utf32) {
  std::u32string const text = U"\U0001F600x";
  std::u32string_view const view(text);
  auto const* p = reinterpret_cast<unsigned int const*>(view.data());
  AutoNullTerminated<UTF32> const z(UStringRef<UTF32>(p, p + view.size()), false);
  EXPECT_EQ(z.SizeInUnits(), 2u);
  EXPECT_EQ(z.SizeInBytes(), 8u);
  EXPECT_EQ(z.Get()[0], 0x1F600u);
  EXPECT_EQ(z.Get()[2], 0u);
}

TEST(LocalStringTest, MakeLocalStringIsAZeroTerminatedCopy) {
  AutoNullTerminated<Local8Bit> const local = MakeLocalString(UTF8Ref("/tmp/d\xC3\xA9j\xC3\xA0"));
  EXPECT_STREQ(local.Get(), "/tmp/d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(local.SizeInUnits(), 11u);
  AutoNullTerminated<Local8Bit> const empty = MakeLocalString(UStringRef<UTF8>());
  EXPECT_STREQ(empty.Get(), "");
  // A text that fills the inline storage still gets its terminator without a second copy.
  std::string const full(64, 'f');
  EXPECT_EQ(MakeLocalString(UTF8Ref(full)).CapacityInUnits(), 65u);
}

TEST(LocalStringTest, StandardStrings) {
  using namespace std::string_literals;
  std::string const text = "a\0b\xC3\xA9"s;
  UStringRef<UTF8> const utf8 = UTF8Ref(text);
  EXPECT_EQ((EncodingCaster<std::string, UStringRef<UTF8>>::Cast(utf8)), text);
  EXPECT_EQ((StringConversion<std::string, UStringRef<UTF8>>::Apply(utf8)), text);
  AutoUString<Local8Bit> const local(Local8Bit(), text.data(), text.data() + text.size());
  EXPECT_EQ((EncodingCaster<std::string, UStringRef<Local8Bit>>::Cast(local)), text);
  EXPECT_EQ((EncodingCaster<std::string, UStringRef<UTF8>>::Cast(UStringRef<UTF8>())), "");
}

}  // namespace

}  // namespace auto_null_terminated_test
