// Which parts of a description are web addresses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientUI/RequestDialog/WebAddresses.h"

namespace {

// A text and the addresses expected in it, in order of appearance.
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
  // Ranges are byte positions with the end excluded. Both bounds are checked before substr, which
  // throws for a start beyond the text and would take a reversed range for a huge length.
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
                      AddressCase{"ABrokenSequenceBeforeABlankEndsAtTheBlank", "http://n.example\xe2 z",
                                  {"http://n.example\xe2"}},
                      AddressCase{"InvalidBytesDoNotEndIt", "http://m.example/\xff\xfe z", {"http://m.example/\xff\xfe"}}));

// Character offsets as a text buffer counts them: one per character however many bytes it takes.
TEST(WebAddressLinksTest, CountCharactersNotBytes) {
  // Before the first address stand 7 characters in 11 bytes: ü and ß take two bytes each and the
  // em space three. The address has 20 characters in 24 bytes, since ä takes two and the emoji
  // four, so it ends at byte 35 and character 27.
  std::string const text = "Grüße \xe2\x80\x83https://a.example/ä\xf0\x9f\x98\x80\nhttp://b";
  std::vector<WebAddressLink> const links = FindWebAddressLinks(text);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].bytes, (WebAddressRange{11, 35}));
  EXPECT_EQ(links[0].characters, (WebAddressRange{7, 27})) << "the address holds \"ä\" and an emoji";
  EXPECT_EQ(links[1].bytes, (WebAddressRange{36, 44}));
  EXPECT_EQ(links[1].characters, (WebAddressRange{28, 36}));
  EXPECT_TRUE(FindWebAddressLinks("no address").empty());
}

// A long description full of addresses: every one is found with its place, in one pass.
TEST(WebAddressLinksTest, ALongTextOfManyAddresses) {
  std::string text;
  std::size_t const count = 100'000;
  // Each round adds 11 bytes but 10 characters, as é takes two bytes. The address in round i
  // therefore starts at byte 11i + 3 and character 10i + 2, and is 7 long in both counts. Counting
  // characters from the start again for each address would make the work grow with the square of
  // the length.
  for (std::size_t i = 0; i < count; ++i) text += "é http:// ";
  std::vector<WebAddressLink> const links = FindWebAddressLinks(text);
  ASSERT_EQ(links.size(), count);
  for (std::size_t const i : {std::size_t(0), std::size_t(1), count - 1}) {
    EXPECT_EQ(links[i].bytes, (WebAddressRange{11 * i + 3, 11 * i + 10})) << i;
    EXPECT_EQ(links[i].characters, (WebAddressRange{10 * i + 2, 10 * i + 9})) << i;
  }
}

// A limit stops the search after that many addresses, counted from the start. A limit above the
// number present changes nothing, and zero finds none. The text is plain ASCII, so byte and
// character ranges agree.
TEST(WebAddressLinksTest, TheLimitKeepsTheFirstAddresses) {
  std::string const text = "http://a http://b\nhttps://c http://d";
  EXPECT_EQ(FindWebAddresses(text, 2), (std::vector<WebAddressRange>{{0, 8}, {9, 17}}));
  EXPECT_EQ(FindWebAddresses(text, 4).size(), 4u);
  EXPECT_EQ(FindWebAddresses(text, 5).size(), 4u);
  EXPECT_TRUE(FindWebAddresses(text, 0).empty());
  std::vector<WebAddressLink> const links = FindWebAddressLinks(text, 3);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[2].bytes, (WebAddressRange{18, 27}));
  EXPECT_EQ(links[2].characters, (WebAddressRange{18, 27}));
  EXPECT_TRUE(FindWebAddressLinks(text, 0).empty());
}

}  // namespace
