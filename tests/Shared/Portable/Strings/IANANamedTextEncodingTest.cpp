#include "Strings/IANANamedTextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Core/StringFamily/UString.h"

namespace iana_named_text_encoding_test {

namespace {

using Named = IANANamedTextEncoding;

AutoUString<Named> NamedText(Named const& tag, std::string_view bytes) {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return AutoUString<Named>(tag, p, p + bytes.size());
}

std::string Bytes(UStringRef<Named> const& ref) { return std::string(AsStringView(ref)); }

TEST(IANANamedTextEncodingTest, NameOfAtMost48Bytes) {
  std::string const longest(48, 'n');
  EXPECT_EQ(Named(longest).Name().AsStringView(), longest);
  EXPECT_STREQ(Named(longest).NameCString(), longest.c_str());
  EXPECT_THROW(Named(std::string(49, 'n')), ConstDataCapacityExceeded);
  EXPECT_TRUE(Named().empty());
}

// The alias table is exercised with the transcoders (TranscoderTest.cpp).
TEST(IANANamedTextEncodingTest, EqualityIgnoresAsciiCase) {
  EXPECT_EQ(Named("windows-1252"), Named("windows-1252"));
  EXPECT_EQ(Named("windows-1252"), Named("Windows-1252"));
  EXPECT_FALSE(Named("latin1") == Named("latin"));
  EXPECT_EQ(Named(), Named(""));
}

TEST(IANANamedTextEncodingTest, StringsCarryTheirTag) {
  Named const shiftJis("Shift_JIS");
  AutoUString<Named> s = NamedText(shiftJis, "\x82\xa0");
  EXPECT_EQ(s.Encoding(), shiftJis);
  EXPECT_EQ(AutoUString<Named>().Encoding(), Named());

  // Seizing moves the tag with the text.
  AutoUString<Named> taken(s);
  EXPECT_EQ(taken.Encoding(), shiftJis);

  // Appending keeps the receiving string's tag and mixes the bytes unconverted, also when the
  // text moves to the heap.
  taken += NamedText(Named("EUC-JP"), "\xa4\xa2").Ref();
  EXPECT_EQ(taken.Encoding(), shiftJis);
  EXPECT_EQ(Bytes(taken), "\x82\xa0\xa4\xa2");
  taken += NamedText(Named("EUC-JP"), std::string(100, 'x')).Ref();
  EXPECT_EQ(taken.CapacityInUnits(), 104u);
  EXPECT_EQ(taken.Encoding(), shiftJis);

  // A copied string takes the tag of the view it is made from or assigned.
  CopiedUString<Named> copy(taken.Ref());
  EXPECT_EQ(copy.Encoding(), shiftJis);
  copy = NamedText(Named("GB18030"), "z").Ref();
  EXPECT_EQ(copy.Encoding(), Named("GB18030"));

  AutoNullTerminated<Named> const z(taken, false);
  EXPECT_EQ(z.Encoding(), shiftJis);
  EXPECT_EQ(z.Get()[104], 0);
}

}  // namespace

}  // namespace iana_named_text_encoding_test

template class zln_detail::OwnedUString<IANANamedTextEncoding, AutoUString<IANANamedTextEncoding>>;
template class AutoUString<IANANamedTextEncoding>;
template class CopiedUString<IANANamedTextEncoding>;
template class AutoNullTerminated<IANANamedTextEncoding>;
