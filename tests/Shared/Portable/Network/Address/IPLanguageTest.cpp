#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Network/Address/IPAddressText.h"
#include "Network/Address/IPLanguage.h"

namespace {

class IPLanguageTest : public ::testing::Test {
 protected:
  // The address read from the text fed in pieces of `step` bytes, or "failed".
  std::string Read(std::string_view text, std::size_t step = 1000) {
    try {
      lexer.Start();
      for (std::size_t at = 0; at < text.size(); at += step) lexer.Receive(ConstData(text.substr(at, step)));
      lexer.ReceiveEnd();
    } catch (ParsingFailure const&) {
      return "failed";
    }
    return MakeString(IPAddressToText(semantics.Address()));
  }

  IPRPNSemantics semantics;
  IPParser parser{semantics};
  IPLexer lexer{parser};
};

TEST_F(IPLanguageTest, ReadsFourDottedBytes) {
  EXPECT_EQ(Read("1.2.3.4"), "1.2.3.4");
  EXPECT_EQ(Read("255.0.010.4", 1), "255.0.10.4");
  EXPECT_EQ(Read("192.168.100.200", 3), "192.168.100.200");
}

TEST_F(IPLanguageTest, RefusesEverythingElse) {
  for (char const* text :
       {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.4.", " 1.2.3.4", "1.2.3.4x", "1,2,3,4",
        "1.2.3.99999999999999999999999999999999999999999", ".1.2.3"})
    EXPECT_EQ(Read(text), "failed") << text;
  // A refusal leaves nothing behind for the next input.
  EXPECT_EQ(Read("9.8.7.6"), "9.8.7.6");
}

}  // namespace
