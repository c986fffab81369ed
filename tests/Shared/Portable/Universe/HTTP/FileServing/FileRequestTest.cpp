// What a file request names: its byte range and the file below the root.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Files/FileErrors.h"
#include "Universe/HTTP/FileServing/FileRequest.h"

namespace file_request_test {

struct RangeCase {
  char const* value;
  std::optional<zn::ByteRange> range;
};
// GoogleTest finds this by argument-dependent lookup and shows the header value when a case fails.
void PrintTo(RangeCase const& c, std::ostream* os) { *os << "'" << c.value << "'"; }

class Range : public ::testing::TestWithParam<RangeCase> {};

// The form is "bytes" in any case, "=", digits, "-", digits, and nothing else: no spaces, signs,
// lists or open ends. The two numbers are not compared, so "5-1" is returned as it stands and code
// using the range cannot count on first <= last. 18446744073709551615 is the largest 64-bit value;
// one more gives nullopt instead of wrapping to 0.
TEST_P(Range, OnlyOneClosedRangeIsTaken) {
  EXPECT_EQ(zn::ParseByteRange(GetParam().value), GetParam().range);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Range,
    ::testing::Values(RangeCase{"bytes=0-99", zn::ByteRange{0, 99}}, RangeCase{"BYTES=10-10", zn::ByteRange{10, 10}},
                      RangeCase{"ByTeS=5-1", zn::ByteRange{5, 1}},
                      RangeCase{"bytes=0-18446744073709551615", zn::ByteRange{0, 18446744073709551615ull}},
                      RangeCase{"bytes=0-18446744073709551616", std::nullopt},
                      RangeCase{"bytes=100-", std::nullopt}, RangeCase{"bytes=0-1,5-6", std::nullopt},
                      RangeCase{"bytes=-500", std::nullopt}, RangeCase{"bytes=", std::nullopt},
                      RangeCase{"bytes=5", std::nullopt}, RangeCase{"bytes 0-9", std::nullopt},
                      RangeCase{"bits=0-9", std::nullopt}, RangeCase{"bytes=0-9 ", std::nullopt},
                      RangeCase{"bytes= 0-9", std::nullopt}, RangeCase{"bytes=0--9", std::nullopt},
                      RangeCase{"bytes=+1-9", std::nullopt}, RangeCase{"", std::nullopt},
                      RangeCase{"bytesX0-9", std::nullopt}));

struct PathCase {
  char const* path;
  char const* location;  // empty: IllegalFileName; "nul": NulInRequestPath; "!": another error
};
void PrintTo(PathCase const& c, std::ostream* os) { *os << "'" << c.path << "'"; }

class Location : public ::testing::TestWithParam<PathCase> {};

TEST_P(Location, NeverLeavesTheRoot) {
  FileLocation const root(UTF8Ref("/srv/cache"));
  std::string const expected = GetParam().location;
  if (expected == "!") {
    // The byte from %FF is not valid UTF-8; the test leaves open which exception reports it.
    EXPECT_ANY_THROW(zn::FileRequestLocation(root, GetParam().path, "utf-8"));
    return;
  }
  if (expected == "nul") {
    // C file functions end a path at the first zero byte, so "/a.txt%00.html" would name a.txt to
    // them. The request is refused instead.
    EXPECT_THROW(zn::FileRequestLocation(root, GetParam().path, "utf-8"), zn::NulInRequestPath);
    return;
  }
  if (expected.empty()) {
    EXPECT_THROW(zn::FileRequestLocation(root, GetParam().path, "utf-8"), IllegalFileName);
    return;
  }
  FileLocation const made = zn::FileRequestLocation(root, GetParam().path, "utf-8");
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(made.Path().begin()), made.Path().SizeInUnits()), expected);
}

// Percent escapes are decoded once, before the path is split at both kinds of slash, and "." and
// ".." parts are dropped, not followed. "/%2e%2e%2f..%2fetc%2fpasswd" decodes to
// "/../../etc/passwd" and keeps only etc and passwd below the root. "%2500" becomes the three
// characters "%00", which are not decoded again.
INSTANTIATE_TEST_SUITE_P(
    Paths, Location,
    ::testing::Values(PathCase{"/0123abcd", "/srv/cache/0123abcd"}, PathCase{"/../x", "/srv/cache/x"},
                      PathCase{"/./x", "/srv/cache/x"}, PathCase{"/a%2Fb", "/srv/cache/a/b"},
                      PathCase{"/%2e%2e%2f..%2fetc%2fpasswd", "/srv/cache/etc/passwd"},
                      PathCase{"/..\\..\\etc\\passwd", "/srv/cache/etc/passwd"},
                      PathCase{"/x%00/../../etc/passwd", "nul"}, PathCase{"/a.txt%00.html", "nul"},
                      PathCase{"/a.txt%2500", "/srv/cache/a.txt%00"}, PathCase{"/", "/srv/cache"},
                      PathCase{"/caf%C3%A9", "/srv/cache/caf\xC3\xA9"}, PathCase{"/bad%FF", "!"}));

}  // namespace file_request_test

namespace file_request_test {

TEST(LocationWithRawNul, IsRefusedAsTheDecodedOneIs) {
  FileLocation const root(UTF8Ref("/srv/cache"));
  // The length of 12 keeps the zero byte and ".html" in the view; without it the view would stop
  // after the 6 bytes of "/a.txt".
  EXPECT_THROW(zn::FileRequestLocation(root, std::string_view("/a.txt\0.html", 12), "utf-8"), zn::NulInRequestPath);
}

}  // namespace file_request_test
