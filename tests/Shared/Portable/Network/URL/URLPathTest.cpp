/*
 * Checks URL paths as sequences of segments: walking them in both directions, finding them by
 * index, comparing them, and removing dot segments. Forwards and Backwards turn a walk into a list
 * of strings, so one table serves both directions. Nearly all edge cases turn on slashes, since a
 * leading one makes the path absolute without adding a segment and a trailing one adds an empty
 * segment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/URL/URL.h"
#include "Network/URL/URLPath.h"
#include "URLTestText.h"
#include "tests/CaseText.h"

namespace url_path_test {

using url_test::Str;
using url_test::U;

namespace {

// Goes in as bytes, so text beyond ASCII would throw URLPathNonAscii.
URLPath P(std::string_view text) { return URLPath(ConstData(text)); }

std::string Segment(URLPathComponent const& c) {
  return std::string(reinterpret_cast<char const*>(c.begin()), std::size_t(c.end() - c.begin()));
}

std::vector<std::string> Forwards(std::string_view path) {
  std::vector<std::string> segments;
  for (URLPathLoop loop(P(path), URLPathLoop::AtStart()); !loop.IsAtEnd(); ++loop)
    segments.push_back(Segment(*loop));
  return segments;
}

std::vector<std::string> Backwards(std::string_view path) {
  std::vector<std::string> segments;
  // A loop that has stepped back before the first segment also reports IsAtEnd, so the same test
  // ends both directions. Inserting at the front restores the order of the path.
  for (URLPathLoop loop(P(path), URLPathLoop::AtEnd()); !loop.IsAtEnd(); --loop) {
    segments.insert(segments.begin(), Segment(*loop));
  }
  return segments;
}

TEST(URLPathTest, SegmentsOfTheRelativePart) {
  using V = std::vector<std::string>;
  struct Case {
    char const* path;
    V segments;
  } const cases[] = {
      {"", {}},           {"/", {}},    {"a/", {"a", ""}}, {"/a/b;x/c", {"a", "b;x", "c"}},
      {"//a", {"", "a"}}, {"a", {"a"}},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Forwards(c.path), c.segments) << c.path;
    EXPECT_EQ(Backwards(c.path), c.segments) << c.path;
  }
}

TEST(URLPathTest, ComponentsSplitNameAndParameters) {
  // The parameters start at the semicolon and include it. A question mark has no meaning inside a
  // component, so it stays with them.
  URLPathComponent const c(U("b%20c;x?y"));
  EXPECT_EQ(Str(c.NameUText()), "b%20c");
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(c.Parameters().begin()), c.Parameters().size()),
            ";x?y");
  EXPECT_EQ(Segment(URLPathComponent::dot), ".");
  EXPECT_EQ(Segment(URLPathComponent::dotDot), "..");
  EXPECT_TRUE(URLPathComponent::dotDot.Parameters().empty());
  // Names match decoded, parameters byte by byte: %41;p matches A;p, but A;%70 does not match it.
  EXPECT_TRUE(URLPathComponent(U("%41;p")).Matches(URLPathComponent(U("A;p"))));
  EXPECT_FALSE(URLPathComponent(U("A;%70")).Matches(URLPathComponent(U("A;p"))));
}

TEST(URLPathTest, ComponentsByIndex) {
  URLPath const path = P("/a/b/c");
  EXPECT_EQ(Segment(FirstComponent(path)), "a");
  EXPECT_EQ(Segment(LastComponent(path)), "c");
  EXPECT_EQ(Segment(PathComponent(1, path)), "b");
  // Indices count from zero, so 2 is the last of three components.
  EXPECT_TRUE(HasPathComponent(2, path));
  EXPECT_FALSE(HasPathComponent(3, path));
  EXPECT_THROW(PathComponent(3, path), NoSuchURLPathComponent);
  EXPECT_THROW(FirstComponent(P("/")), NoSuchURLPathComponent);
  EXPECT_THROW(LastComponent(P("")), NoSuchURLPathComponent);
}

TEST(URLPathTest, LoopsCompareByPosition) {
  URLPath const path = P("a/b");
  URLPathLoop start(path, URLPathLoop::AtStart());
  URLPathLoop end(path, URLPathLoop::AtEnd());
  EXPECT_FALSE(start == end);
  // The path has two segments, so one step takes start from a to b, where end already stands.
  ++start;
  EXPECT_TRUE(start == end);
  ++start;
  EXPECT_FALSE(start == end);
  --end;
  --end;
  // One loop ran off the back and the other off the front, yet they are equal: a finished loop has
  // no side.
  EXPECT_TRUE(start == end);
}

TEST(URLPathTest, Equality) {
  struct Case {
    char const* a;
    char const* b;
    bool equal;
  } const cases[] = {
      {"", "", true},         {"/a/%62", "/a/b", true}, {"/a", "a", false}, {"/a;%41", "/a;A", false},
      {"a/b", "a/b/", false}, {"a/", "a/", true},       {"/", "", false},   {"/x%2fy", "/x%2Fy", true},
  };
  // A lone slash and the empty path both have no segments but still differ, since being absolute
  // counts. The escapes %2f and %2F decode to the same byte and are equal.
  for (auto const& c : cases) EXPECT_EQ(P(c.a) == P(c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(URLPathTest, AbsoluteAndRelativeParts) {
  EXPECT_TRUE(P("/a").IsAbsolute());
  EXPECT_FALSE(P("").IsAbsolute());
  // Only one slash is taken off, so the rest can still begin with one.
  EXPECT_EQ(Str(P("//a").RelativePart().UText()), "/a");
  EXPECT_EQ(Str(P("a").RelativePart().UText()), "a");
  EXPECT_EQ(Str(P("/a").URL()), "/a");
  std::string const high = "/\xc3\xa9";
  EXPECT_THROW(URLPath(ConstData(high)), URLPathNonAscii);
}

struct DotCase {
  char const* path;
  char const* result;
};

void PrintTo(DotCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.path); }

class RemoveDotSegmentsTest : public ::testing::TestWithParam<DotCase> {};

TEST_P(RemoveDotSegmentsTest, ResolvesDotSegments) {
  EXPECT_EQ(Str(RemoveDotSegments(U(GetParam().path)).Ref()), GetParam().result);
}

// In /a/b/c/./../../g the single dot vanishes, the first pair of dots removes c and the second b,
// which leaves /a/g. Pairs with nothing left to remove are dropped, a dot at the end leaves the
// slash before it, and names that merely contain dots, such as ..a, stay.
INSTANTIATE_TEST_SUITE_P(Table, RemoveDotSegmentsTest,
                         ::testing::Values(DotCase{"/a/b/c/./../../g", "/a/g"},
                                           DotCase{"mid/content=5/../6", "mid/6"}, DotCase{"/a//../b", "/b"},
                                           DotCase{"../a", "a"}, DotCase{".", ""}, DotCase{"/..", "/"},
                                           DotCase{"/.", "/"}, DotCase{"", ""}, DotCase{"a/./b/.", "a/b/"},
                                           DotCase{"/../../x", "/x"}, DotCase{"..", ""},
                                           DotCase{"..a/.b", "..a/.b"}));

TEST(URLPathTest, SegmentHelpers) {
  EXPECT_EQ(Str(FirstURLPathComponent(U("/a/b")).Ref()), "/a");
  EXPECT_EQ(Str(FirstURLPathComponent(U("a/b")).Ref()), "a");
  // The leading slash belongs to the first component, so an empty first name gives the slash
  // alone.
  EXPECT_EQ(Str(FirstURLPathComponent(U("//b")).Ref()), "/");
  struct Case {
    char const* text;
    char const* result;
  } const cases[] = {{"/a/b", "/a"}, {"/a/b/", "/a"}, {"ab", ""}, {"/", ""}, {"", ""}, {"a/", ""}};
  for (auto const& c : cases) {
    // RemoveLastURLPathSegment shortens its argument in place, so each case needs a text of its
    // own. A trailing slash goes along with the segment before it: /a/b/ ends as /a, just as /a/b
    // does.
    AutoUString<UTF8> text(UTF8(), U(c.text).begin(), U(c.text).end());
    RemoveLastURLPathSegment(text);
    EXPECT_EQ(Str(text.Ref()), c.result) << c.text;
  }
}

}  // namespace

}  // namespace url_path_test
