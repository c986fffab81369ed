#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Text/EncodingInspectors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace encoding_inspectors_test {

namespace {

inspector_string String(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(p, p + text.size()));
}

struct Base64Case {
  char const* encoded;
  char const* decoded;
};

// The local encoding is process-wide and chosen once at start-up (UTF-8 on this platform): the
// cases run in a child process of their own.
[[noreturn]] void ExpectDecodedInUTF8(Base64Case const* cases, std::size_t count) {
  InitializeICU();
  InitializeEncoding("UTF-8", false);
  int mismatches = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::string actual;
    try {
      actual = std::string(Base64Decoded(String(cases[i].encoded)).Bytes().AsStringView());
    } catch (std::exception const& e) {
      actual = std::string("!") + e.what();
    }
    if (actual != cases[i].decoded) {
      std::fprintf(stderr, "%s: [%s], expected [%s]\n", cases[i].encoded, actual.c_str(), cases[i].decoded);
      ++mismatches;
    }
  }
  std::exit(mismatches == 0 ? 0 : 1);
}

// Decoded bytes that are no text in the local encoding become substitution characters (U+FFFD):
// the phrase never fails, whatever the Base64 text holds.
TEST(EncodingInspectorsDeathTest, Base64DecodeSubstitutesBytesThatAreNoText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static Base64Case const cases[] = {
      {"YWJj", "abc"},                         // abc
      {"w6k=", "\xc3\xa9"},                    // a well-formed two-byte character
      {"/w==", "\xef\xbf\xbd"},                // 0xff
      {"Yf9i", "a\xef\xbf\xbd" "b"},           // a, 0xff, b
      {"YcM=", "a\xef\xbf\xbd"},               // a character cut short
  };
  EXPECT_EXIT(ExpectDecodedInUTF8(cases, std::size(cases)), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace encoding_inspectors_test
