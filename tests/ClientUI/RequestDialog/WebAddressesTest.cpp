// Which parts of a description are web addresses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientUI/RequestDialog/WebAddresses.h"

namespace {

struct AddressCase {
  char const* name;
  std::string text;
  std::vector<std::string> links;
};
void PrintTo(AddressCase const& c, std::ostream* out) { *out << c.name; }

class WebAddressesTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebAddressesTest, LinksExactlyTheAddresses) {
  AddressCase const& c = GetParam();
  std::vector<std::string> found;
  for (WebAddressRange const& range : FindWebAddresses(c.text)) {
    ASSERT_LE(range.begin, range.end);
    ASSERT_LE(range.end, c.text.size());
    found.push_back(c.text.substr(range.begin, range.end - range.begin));
  }
  EXPECT_EQ(found, c.links);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddressesTest,
    ::testing::Values(AddressCase{"SecureBetweenWords", "see https://a.example/x now", {"https://a.example/x"}},
                      AddressCase{"PlainAtTheStart", "http://b.example go", {"http://b.example"}},
                      AddressCase{"NotASchemeAfterHttp", "httpx://c.example and http:/d", {}},
                      AddressCase{"LastWordRunsToTheEnd", "open http://e.example/end", {"http://e.example/end"}},
                      AddressCase{"TwoLines", "one http://f.example/1\nhttps://g.example/2\r\nend",
                                  {"http://f.example/1", "https://g.example/2"}},
                      AddressCase{"TabEndsIt", "x http://h.example\ty", {"http://h.example"}},
                      AddressCase{"NoBreakSpaceEndsIt", "x http://i.example\xc2\xa0y", {"http://i.example"}},
                      AddressCase{"OtherSchemesStayText", "ftp://j.example file:///etc/passwd mailto:a@b", {}},
                      AddressCase{"SchemeInsideAWord", "xhttps://k.example", {"https://k.example"}},
                      AddressCase{"CaseMatters", "HTTP://l.example", {}},
                      AddressCase{"Empty", "", {}},
                      AddressCase{"BareScheme", "http://", {"http://"}},
                      AddressCase{"InvalidBytesDoNotEndIt", "http://m.example/\xff\xfe z", {"http://m.example/\xff\xfe"}}));

TEST(WebAddressOpening, OnlyWebSchemesOpen) {
  EXPECT_TRUE(OpensAsWebAddress("http://a"));
  EXPECT_TRUE(OpensAsWebAddress("https://a"));
  EXPECT_FALSE(OpensAsWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(OpensAsWebAddress("httpx://a"));
  EXPECT_FALSE(OpensAsWebAddress(""));
}

}  // namespace
