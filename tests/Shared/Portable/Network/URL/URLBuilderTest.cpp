/*
 * Checks how URLs are built, resolved and changed, by comparing the exact text of each result.
 * URLBuilder joins the parts, URLPathBuilder and URLQueryBuilder encode segments and elements, and
 * the + and += operators resolve a reference against a base. Path() and Query() on a URLBuilder
 * open a nested builder, and End() leads back to the outer one, whose Finish() gives the URL.
 * Finish leaves the builder's parts in place, so some tests go on from the last result.
 */
#include <gtest/gtest.h>

#include <string>

#include "Network/URL/URLBuilder.h"
#include "URLTestText.h"
#include "tests/CaseText.h"

namespace url_builder_test {

using url_test::Encoded;
using url_test::Str;
using url_test::U;
using url_test::Url;

namespace {

TEST(URLBuilderTest, FinishJoinsTheParts) {
  EXPECT_EQ(Str(URLBuilder()
                    .Scheme("http")
                    .Host(U("relay"))
                    .Port(52311)
                    .Path("cgi-bin/x.exe")
                    .Query(Encoded("a=1"))
                    .Finish()),
            "http://relay:52311/cgi-bin/x.exe?a=1");
  // A host with colons gets brackets, or its last group would read as a port. One that already has
  // them is not wrapped again.
  EXPECT_EQ(Str(URLBuilder().Scheme("http").Host(U("::1")).Path("x").Finish()), "http://[::1]/x");
  EXPECT_EQ(Str(URLBuilder().Scheme("http").Host(U("[::1]")).Finish()), "http://[::1]");
  // Finish removes dot segments and puts a slash between host and path: "a/../b" becomes "/b".
  EXPECT_EQ(Str(URLBuilder().Scheme("http").Host(U("h")).Path("a/../b").Finish()), "http://h/b");
  EXPECT_EQ(Str(URLBuilder().Scheme("http").Host(U("h")).Path("").Finish()), "http://h/");
  // An opaque part excludes host, path and query, even when they are set after it.
  EXPECT_EQ(Str(URLBuilder()
                    .Scheme("cid")
                    .OpaquePart(Encoded("x@y"))
                    .Host(U("h"))
                    .Path("p")
                    .Query(Encoded("q"))
                    .Finish()),
            "cid:x@y");
  EXPECT_EQ(Str(URLBuilder().Finish()), "");
  EXPECT_EQ(Str(URLBuilder().Fragment(Encoded("x")).Finish()), "#x");
  // An empty fragment keeps its "#", whereas an empty query further down loses its "?".
  EXPECT_EQ(Str(URLBuilder().Fragment(Encoded("")).Finish()), "#");
  EXPECT_EQ(Str(URLBuilder().Scheme("http").Host(U("h")).Finish()), "http://h");
  // User info and port belong to a host, so without one they are left out.
  EXPECT_EQ(Str(URLBuilder().Scheme("http").UserInfo(Encoded("u")).Port(8).Path("/p").Finish()), "http:/p");
  // Without a scheme, "a:b" would be read back as scheme "a", so the colon is escaped. A scheme or
  // a leading slash, as in the next cases, removes the doubt.
  EXPECT_EQ(Str(URLBuilder().Path("a:b").Finish()), "a%3ab");
  EXPECT_EQ(Str(URLBuilder().Scheme("s").Path("a:b").Finish()), "s:a:b");
  EXPECT_EQ(Str(URLBuilder().Path("/a:b").Finish()), "/a:b");
  EXPECT_EQ(Str(URLBuilder().Scheme("http").Host(U("h")).Query(Encoded("")).Finish()), "http://h");
  // Plain text is escaped for the part it goes into. The colon in the user info stays as the
  // separator, but "@" would end the user info and "#" would start the fragment, so both are
  // escaped.
  EXPECT_EQ(Str(URLBuilder()
                    .Scheme("http")
                    .Host(U("h"))
                    .UserInfo(U("a b:c@d"))
                    .Query(U("x y#"))
                    .Fragment(U("f g"))
                    .Finish()),
            "http://a%20b:c%40d@h?x%20y%23#f%20g");
}

TEST(URLBuilderTest, TakesTheParsedParts) {
  for (char const* text : {"http://u@h:80/p;x?q#f", "mailto:a?b#c", "//h", "a/b?c", "http://[::1]:8/"}) {
    EXPECT_EQ(Str(URLBuilder(Url(text)).Finish()), text);
  }
  // A URL whose port is no number is refused here, while the Authority method in the next test
  // drops such a port without an error.
  EXPECT_THROW(URLBuilder(Url("http://a:b:c/")), InvalidPortNumber);
  URLBuilder builder(Url("http://u@h:80/p?q#f"));
  EXPECT_EQ(Str(builder.RemoveAuthority().Finish()), "http:/p?q#f");
  EXPECT_EQ(Str(builder.Reset().Finish()), "");
}

TEST(URLBuilderTest, AuthorityTextReplacesUserInfoHostAndPort) {
  // Each case starts with user info "old" and port 9, and neither may survive, even if the new
  // text has no such part. A port that is not a plain number is dropped and the host kept:
  // 4294967296 is 2^32, one more than 32 bits hold, and "+1" has a sign.
  struct Case {
    char const* authority;
    char const* url;
  } const cases[] = {
      {"u@v@h:80", "s://u@v@h:80"},
      {"[::1]:8080", "s://[::1]:8080"},
      {"h:x", "s://h"},
      {"h:", "s://h"},
      {"h:4294967296", "s://h"},
      {"h:+1", "s://h"},
      {"", "s://"},
      {"a:1:2", "s://a"},
  };
  for (auto const& c : cases) {
    URLBuilder builder;
    builder.Scheme("s").UserInfo(Encoded("old")).Port(9).Authority(Encoded(c.authority));
    EXPECT_EQ(Str(builder.Finish()), c.url) << c.authority;
  }
}

TEST(URLBuilderTest, ColonInTheFirstSegmentIsEncoded) {
  // Only a colon before the first slash can be taken for the end of a scheme, so the one in
  // "ab/c:d" stays.
  EXPECT_EQ(Str(URLBuilder::EncodeColonInFirstComponent(URLPath(ConstData(std::string_view("a:b/c")))).Ref()),
            "a%3ab/c");
  EXPECT_EQ(
      Str(URLBuilder::EncodeColonInFirstComponent(URLPath(ConstData(std::string_view("ab/c:d")))).Ref()),
      "ab/c:d");
}

TEST(URLPathBuilderTest, AddsSegments) {
  // A slash inside an added segment is escaped, so each Add of text makes one segment. An escape
  // already there, such as "%41", is kept and not escaped again.
  EXPECT_EQ(Str(URLPathBuilder().Add(U("a b")).Add(U("c/d")).Add(U("%41")).Result()), "a%20b/c%2fd/%41");
  // The second argument becomes the segment's parameter, after a ";" that is not escaped.
  EXPECT_EQ(Str(URLPathBuilder().Add(U("a b"), U("c/d")).Result()), "a%20b;c%2fd");
  EXPECT_EQ(Str(URLPathBuilder().Add(URLPath(ConstData(std::string_view("/a/b")))).Result()), "/a/b");
  // The leading slash of an added path serves as the separator, so the result is "x/c" and not
  // "x//c".
  EXPECT_EQ(Str(URLPathBuilder().Add(U("x")).Add(URLPath(ConstData(std::string_view("/c")))).Result()),
            "x/c");
  EXPECT_EQ(Str(URLPathBuilder().Add(U("x/")).Add(U("y")).Result()), "x%2f/y");
  EXPECT_EQ(Str(URLPathBuilder().Absolute().Result()), "/");
  EXPECT_EQ(Str(URLPathBuilder(URLPath(ConstData(std::string_view("/a")))).Relative().Result()), "a");
  // Reset also forgets Absolute, otherwise the result would be "/".
  EXPECT_EQ(Str(URLPathBuilder(URLPath(ConstData(std::string_view("a")))).Absolute().Reset().Result()), "");

  URLBuilder builder(Url("http://h/dir?q"));
  // Path() goes on from the path the builder has, so the new segment follows "dir". The next line
  // needs RemovePath to start afresh, and the query survives both.
  EXPECT_EQ(Str(builder.Path().Add(U("x y")).End().Finish()), "http://h/dir/x%20y?q");
  EXPECT_EQ(Str(builder.RemovePath().Path().Add(U("z")).End().Finish()), "http://h/z?q");
}

TEST(URLQueryBuilderTest, EncodesElements) {
  URLQueryBuilder query;
  // Uses the form style: a space becomes "+", so a real "+" must be escaped, as must "&" and "=",
  // which separate elements. Encode only returns the text; the query stays empty.
  EXPECT_EQ(Str(query.Encode(U("a b&c=d+e")).UText()), "a+b%26c%3dd%2be");
  EXPECT_TRUE(query.Empty());
  query.Add(U("RequestType"), U("a b")).Add(U("Body"), U("x=1"));
  EXPECT_EQ(Str(query.Result()), "RequestType=a+b&Body=x%3d1");
  // An element added with one argument gets no "=".
  query.Add(Encoded("flag"));
  EXPECT_EQ(Str(query.Result()), "RequestType=a+b&Body=x%3d1&flag");
  EXPECT_TRUE(query.Reset().Empty());

  URLBuilder builder(Url("http://h/p?a=1"));
  // Query() goes on from the existing query, so the new element follows "a=1" after a "&".
  EXPECT_EQ(Str(builder.Query().Add(Encoded("b"), Encoded("2")).End().Finish()), "http://h/p?a=1&b=2");
}

struct ResolveCase {
  char const* reference;
  char const* result;
};

void PrintTo(ResolveCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.reference); }

class URLResolutionTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(URLResolutionTest, ResolvesAgainstTheBase) {
  URL const base = Url("http://a/b/c/d;p?q");
  // The reference is the left operand and the base the right one. Both operators must agree, so
  // each case runs through + and then +=.
  EXPECT_EQ(Str(Url(GetParam().reference) + base), GetParam().result);
  URL url = Url(GetParam().reference);
  url += base;
  EXPECT_EQ(Str(url), GetParam().result);
}

// The examples of RFC 3986 section 5.4, normal and abnormal.
INSTANTIATE_TEST_SUITE_P(
    Table, URLResolutionTest,
    ::testing::Values(ResolveCase{"g:h", "g:h"}, ResolveCase{"g", "http://a/b/c/g"},
                      ResolveCase{"./g", "http://a/b/c/g"}, ResolveCase{"g/", "http://a/b/c/g/"},
                      ResolveCase{"./g/", "http://a/b/c/g/"}, ResolveCase{"/g", "http://a/g"},
                      ResolveCase{"//g", "http://g"}, ResolveCase{"?y", "http://a/b/c/d;p?y"},
                      ResolveCase{"g?y", "http://a/b/c/g?y"}, ResolveCase{"#s", "http://a/b/c/d;p?q#s"},
                      ResolveCase{"g#s", "http://a/b/c/g#s"}, ResolveCase{"g?y#s", "http://a/b/c/g?y#s"},
                      ResolveCase{";x", "http://a/b/c/;x"}, ResolveCase{"g;x", "http://a/b/c/g;x"},
                      ResolveCase{"g;x?y#s", "http://a/b/c/g;x?y#s"}, ResolveCase{"", "http://a/b/c/d;p?q"},
                      ResolveCase{".", "http://a/b/c/"}, ResolveCase{"./", "http://a/b/c/"},
                      ResolveCase{"..", "http://a/b/"}, ResolveCase{"../", "http://a/b/"},
                      ResolveCase{"../g", "http://a/b/g"}, ResolveCase{"../..", "http://a/"},
                      ResolveCase{"../../", "http://a/"}, ResolveCase{"../../g", "http://a/g"},
                      ResolveCase{"../../../g", "http://a/g"}, ResolveCase{"../../../../g", "http://a/g"},
                      ResolveCase{"/./g", "http://a/g"}, ResolveCase{"/../g", "http://a/g"},
                      ResolveCase{"g.", "http://a/b/c/g."}, ResolveCase{".g", "http://a/b/c/.g"},
                      ResolveCase{"g..", "http://a/b/c/g.."}, ResolveCase{"..g", "http://a/b/c/..g"},
                      ResolveCase{"./../g", "http://a/b/g"}, ResolveCase{"./g/.", "http://a/b/c/g/"},
                      ResolveCase{"g/./h", "http://a/b/c/g/h"}, ResolveCase{"g/../h", "http://a/b/c/h"},
                      ResolveCase{"g;x=1/./y", "http://a/b/c/g;x=1/y"},
                      ResolveCase{"g;x=1/../y", "http://a/b/c/y"},
                      ResolveCase{"g?y/./x", "http://a/b/c/g?y/./x"},
                      ResolveCase{"g#s/../x", "http://a/b/c/g#s/../x"}, ResolveCase{"http:g", "http:g"}));

TEST(URLResolutionTest, MergesWithBasesWithoutAPath) {
  // With a host but no path in the base, a slash is put before the reference. With only a scheme
  // none is added, and a base without a scheme leaves "g" relative.
  EXPECT_EQ(Str(Url("g") + Url("http://a")), "http://a/g");
  EXPECT_EQ(Str(Url("g") + Url("s:")), "s:g");
  EXPECT_EQ(Str(Url("g") + Url("b")), "g");
  // Resolution does not escape: the space stays as it was given.
  EXPECT_EQ(Str(Url("x y") + Url("file:///d/f")), "file:///d/x y");
}

TEST(URLBuilderTest, FileAndDirectoryNames) {
  EXPECT_EQ(Str(MakeRelativeURLFromFileName(U("a b"))), "a%20b");
  // A name must remain one segment of a relative URL, so a colon, which would end a scheme, and a
  // slash are both escaped.
  EXPECT_EQ(Str(MakeRelativeURLFromFileName(U("a:b"))), "a%3ab");
  EXPECT_EQ(Str(MakeRelativeURLFromFileName(U("a/b"))), "a%2fb");
  EXPECT_EQ(Str(MakeRelativeURLFromFileName(U(""))), "");
  EXPECT_EQ(Str(MakeRelativeURLFromDirectoryName(U("d"))), "d/");
  // The name is resolved like a reference, so it replaces "f.txt", the part after the last slash.
  // A base that ends in a slash, as for the directory below, loses nothing.
  EXPECT_EQ(Str(AddFileName(Url("http://h/dir/f.txt"), U("x y"))), "http://h/dir/x%20y");
  EXPECT_EQ(Str(AddFileName(Url("http://h/dir/f.txt"), U("a:b"))), "http://h/dir/a%3ab");
  EXPECT_EQ(Str(AddDirectoryName(Url("http://h/dir/"), U("sub"))), "http://h/dir/sub/");
  // The name ".." is a dot segment to resolution, as RFC 3986 has it.
  EXPECT_EQ(Str(AddFileName(Url("http://h/dir/"), U(".."))), "http://h/");
}

TEST(URLBuilderTest, SchemeSwitches) {
  // With true the URL is built anew, which also removes the dot segments. With false it comes back
  // with its text unchanged.
  EXPECT_EQ(Str(MakeURLHttpsIfRequested(Url("http://h/a/../b"), true)), "https://h/b");
  EXPECT_EQ(Str(MakeURLHttpsIfRequested(Url("http://h/a/../b"), false)), "http://h/a/../b");
  // Only the scheme changes: the port is kept, and so are the brackets around the IPv6 host.
  EXPECT_EQ(Str(MakeURLHttp(Url("https://[::1]:52311/x"))), "http://[::1]:52311/x");
}

TEST(URLBuilderTest, PopsAndReplacesSegments) {
  // The result for a bare path has no leading slash. The URL form below has one again, because it
  // follows a host.
  EXPECT_EQ(Str(PopLastComponent(URLPath(ConstData(std::string_view("/a/b/c")))).Ref()), "a/b");
  // A single segment leaves nothing: what remains of "/a" without "a" is no segment at all.
  EXPECT_EQ(Str(PopLastComponent(URLPath(ConstData(std::string_view("/a")))).Ref()), "");
  EXPECT_EQ(Str(PopLastPathComponent(Url("http://h/a/b/c"))), "http://h/a/b");
  EXPECT_EQ(Str(PopLastPathComponent(Url("http://h"))), "http://h");

  // Segments are compared decoded and together with their parameter: "b%20c;p" matches "b c;p",
  // but not "b%20c;q". The replacement takes the place of both name and parameter.
  URLPathComponent const from(U("b%20c;p"));
  URLPathComponent const to(U("x;y"));
  EXPECT_EQ(
      Str(ReplacePathComponent(URLPath(ConstData(std::string_view("/a/b c;p/b%20c;q"))), from, to).Ref()),
      "a/x;y/b%20c;q");
  EXPECT_EQ(
      Str(ReplacePathComponent(Url("http://h/a/b/c?q"), URLPathComponent(U("b")), URLPathComponent(U("z")))),
      "http://h/a/z/c?q");
}

}  // namespace

}  // namespace url_builder_test
