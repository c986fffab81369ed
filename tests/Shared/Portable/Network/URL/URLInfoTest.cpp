/*
 * Checks how a URL text is split into its parts and how whole URLs compare. The scan table drives
 * Parts, which asks a URLInfo for each part and folds the answers into one line, so a row fixes
 * what is absent as well as what is present. The tests after it cover the accessors that throw,
 * hosts in brackets, text beyond ASCII, equality and order, and the helpers for last names, local
 * files and content IDs. Literals enter through U and Url as UTF-8 text, or through ConstData as
 * bytes, and that choice decides whether non-ASCII input is refused at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Network/URL/URLInfo.h"
#include "URLTestText.h"
#include "tests/CaseText.h"

namespace url_info_test {

using url_test::Str;
using url_test::U;
using url_test::Url;

namespace {

// Every part of the scan in one line; a part that is missing is left out, and an accessor that
// throws for a present part shows its error's text.
std::string Parts(URLInfo const& info) {
  std::string out;
  // Appends one part as name=value, with a blank before it unless it is the first. A missing part
  // throws InvalidURLInfoUse and writes nothing, while a part that is present but empty still
  // shows, as in "auth= host=".
  auto part = [&out](char const* name, std::function<std::string()> const& get) {
    try {
      // The accessor runs before out is touched, so one that throws leaves no half-written part
      // behind.
      std::string const value = get();
      out += std::string(out.empty() ? "" : " ") + name + "=" + value;
    } catch (InvalidURLInfoUse const&) {
    }
  };
  part("scheme", [&] { return Str(info.Scheme()); });
  part("auth", [&] { return Str(info.Authority()); });
  part("user", [&] { return Str(info.UserInfo()); });
  part("host", [&] { return Str(info.UHost()); });
  // The port has three outcomes: none, a number, or text that gives no number. A bare colon after
  // the host counts as none, while the c of a:b:c counts as present and shows as port=invalid.
  if (info.HasPort()) {
    try {
      out += " port=" + std::to_string(info.Port());
    } catch (InvalidPortNumber const&) {
      out += " port=invalid";
    }
  }
  part("path", [&] { return Str(info.Path().UText()); });
  part("query", [&] { return Str(info.Query()); });
  part("frag", [&] { return Str(info.Fragment()); });
  if (info.IsOpaque()) out += " opaque";
  return out;
}

struct ScanCase {
  char const* text;
  char const* parts;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ScanCase.
void PrintTo(ScanCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class URLScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(URLScanTest, FindsTheParts) {
  std::string const text = GetParam().text;
  // ConstData picks the constructor that refuses bytes beyond ASCII, so the rows of the table have
  // to be ASCII.
  EXPECT_EQ(Parts(URLInfo(ConstData(text))), GetParam().parts);
}

// Some rows settle ambiguous texts. The user ends at the last @, so a@b@c gives user a@b and host
// c. The port follows the last colon, so a:b:c gives host a:b, but a host that opens with a
// bracket keeps its inner colons even when the bracket is never closed. A scheme whose rest does
// not begin with a slash is opaque, and there a question mark stays in the path. Ports are limited
// only by 32 bits: 70000 and 4294967295 are numbers, 4294967296 is not.
INSTANTIATE_TEST_SUITE_P(
    Table, URLScanTest,
    ::testing::Values(
        ScanCase{"http://user@host:80/p?q#f",
                 "scheme=http auth=user@host:80 user=user host=host port=80 path=/p query=q frag=f"},
        ScanCase{"http://[::1]:8080/x", "scheme=http auth=[::1]:8080 host=[::1] port=8080 path=/x"},
        ScanCase{"http://a@b@c/", "scheme=http auth=a@b@c user=a@b host=c path=/"},
        ScanCase{"http://a:b:c/", "scheme=http auth=a:b:c host=a:b port=invalid path=/"},
        ScanCase{"a:b:c", "scheme=a path=b:c opaque"},
        ScanCase{"//a:b:c", "auth=a:b:c host=a:b port=invalid"},
        ScanCase{"http://u:p@h:1/p", "scheme=http auth=u:p@h:1 user=u:p host=h port=1 path=/p"},
        ScanCase{"ab/cd:ef", "scheme=ab/cd path=ef opaque"}, ScanCase{":x", "scheme= path=x opaque"},
        ScanCase{"/a:b", "path=/a:b"}, ScanCase{"x?y:z", "path=x query=y:z"},
        ScanCase{"a:?x", "scheme=a path=?x opaque"}, ScanCase{"a:#x", "scheme=a frag=x opaque"},
        ScanCase{"//h/p", "auth=h host=h path=/p"}, ScanCase{"///x", "auth= host= path=/x"},
        ScanCase{"a//b", "path=a//b"}, ScanCase{"http:/x", "scheme=http path=/x"},
        ScanCase{"http:", "scheme=http opaque"}, ScanCase{"http://", "scheme=http auth= host="},
        ScanCase{"http://h?q/p", "scheme=http auth=h host=h query=q/p"},
        ScanCase{"http://h/p#f?x", "scheme=http auth=h host=h path=/p frag=f?x"}, ScanCase{"", ""},
        ScanCase{"/", "path=/"}, ScanCase{"http://h:", "scheme=http auth=h: host=h"},
        ScanCase{"http://h:/", "scheme=http auth=h: host=h path=/"},
        ScanCase{"http://@h/", "scheme=http auth=@h user= host=h path=/"},
        ScanCase{"http://[::1/", "scheme=http auth=[::1 host=[::1 path=/"},
        ScanCase{"mailto:a?b#c", "scheme=mailto path=a?b frag=c opaque"},
        ScanCase{"http://h:70000/", "scheme=http auth=h:70000 host=h port=70000 path=/"},
        ScanCase{"http://h:4294967296/", "scheme=http auth=h:4294967296 host=h port=invalid path=/"},
        ScanCase{"http://h:+1/", "scheme=http auth=h:+1 host=h port=invalid path=/"},
        ScanCase{"http://h:4294967295/", "scheme=http auth=h:4294967295 host=h port=4294967295 path=/"}));

TEST(URLInfoTest, AnEmptyTextHasNoParts) {
  URLInfo const info(U(""));
  EXPECT_FALSE(info.HasPath());
  EXPECT_FALSE(info.HasRelativePath());
  EXPECT_FALSE(info.HasPort());
  EXPECT_FALSE(info.HasBracketedHost());
  EXPECT_FALSE(info.IsOpaque());
  EXPECT_TRUE(info.UTextWithoutFragment().empty());
  // Without a scheme there is no scheme-specific part either, so the error is the one for the
  // scheme.
  EXPECT_THROW(info.SchemeSpecificPart(), NoSchemeError);
  EXPECT_THROW(info.UnbracketedHost(), NoHostError);
}

TEST(URLInfoTest, MissingPartsThrowTheirOwnMessage) {
  URLInfo const info(U(""));
  // Catches the common base, so errors for missing parts and for bad ports both give their text. A
  // call that does not throw gives "no error" and fails as a plain text mismatch.
  auto message = [](auto const& call) -> std::string {
    try {
      call();
    } catch (InvalidURLInfoUse const& e) {
      return Str(e.uwhat());
    }
    return "no error";
  };
  EXPECT_EQ(message([&] { info.Scheme(); }), "URLInfo: Attempt to use missing Scheme.");
  EXPECT_EQ(message([&] { info.Authority(); }), "URLInfo: Attempt to use missing Authority.");
  EXPECT_EQ(message([&] { info.UHost(); }), "URLInfo: Attempt to use missing Host.");
  EXPECT_EQ(message([&] { info.Port(); }), "URLInfo: Attempt to use missing Port.");
  EXPECT_EQ(message([&] { info.Path(); }), "URLInfo: Attempt to use missing Path.");
  EXPECT_EQ(message([&] { info.Query(); }), "URLInfo: Attempt to use missing Query.");
  EXPECT_EQ(message([&] { info.Fragment(); }), "URLInfo: Attempt to use missing Fragment.");
  URLInfo const noUser(U("http://h/"));
  EXPECT_EQ(message([&] { noUser.UserInfo(); }), "URLInfo: Attempt to use missing UserInfo.");
  // Here the first colon ends the scheme and b:c is an opaque path, so there is no port at all. In
  // the next line the same a:b:c is an authority, and its c is a port that is present but no
  // number.
  EXPECT_EQ(message([&] { URLInfo(U("a:b:c")).Port(); }), "URLInfo: Attempt to use missing Port.");
  EXPECT_EQ(message([&] { URLInfo(U("http://a:b:c/")).Port(); }), "URLInfo: Invalid port number.");
  EXPECT_EQ(message([&] { URLInfo(U("http://a:4294967296/")).Port(); }), "URLInfo: Invalid port number.");
  EXPECT_THROW(URLInfo(U("http://a:4294967296/")).Port(), PortNumberTooLarge);
  EXPECT_THROW(URLInfo(U("http://a:42x/")).Port(), InvalidPortNumber);
  // Digits enough to overflow, then a byte that is no digit: no number, not a large one.
  for (char const* url : {"http://a:4294967296x/", "http://a:999999999999999999999x/"}) {
    char const* caught = "nothing";
    // PortNumberTooLarge has to be caught first, because the handler for InvalidPortNumber takes
    // it as well and would hide the difference.
    try {
      URLInfo(U(url)).Port();
    } catch (PortNumberTooLarge const&) {
      caught = "too large";
    } catch (InvalidPortNumber const&) {
      caught = "invalid";
    }
    EXPECT_STREQ(caught, "invalid") << url;
  }
  EXPECT_STREQ(NoSchemeError().what(), "URLInfo: Attempt to use missing Scheme.");
}

TEST(URLInfoTest, BracketedHosts) {
  URLInfo const v6(U("http://[::1]:8080/x"));
  EXPECT_TRUE(v6.HasBracketedHost());
  EXPECT_EQ(Str(v6.UnbracketedHost()), "::1");
  URLInfo const plain(U("http://h/"));
  EXPECT_FALSE(plain.HasBracketedHost());
  EXPECT_EQ(Str(plain.UnbracketedHost()), "h");
  // A lone opening bracket has no partner to strip, so it does not make a bracketed host.
  EXPECT_FALSE(URLInfo(U("http://[/")).HasBracketedHost());
}

TEST(URLInfoTest, PartsOfTheWholeText) {
  URLInfo const info(U("http://h/p?q#f"));
  // The scheme-specific part runs from after the first colon to before the fragment: the slashes
  // and the query stay, #f goes.
  EXPECT_EQ(Str(info.SchemeSpecificPart()), "//h/p?q");
  EXPECT_EQ(Str(info.UTextWithoutFragment()), "http://h/p?q");
  EXPECT_EQ(Str(URLInfo(U("mailto:a?b#c")).SchemeSpecificPart()), "a?b");
}

TEST(URLInfoTest, BytesBeyondAsciiAreRefusedOnlyFromBytes) {
  std::string const text = "http://h/\xc3\xa9";
  EXPECT_THROW(URLInfo(ConstData(text)), URLInfoNonAscii);
  // Text given as UTF-8 is scanned without the ASCII check. The path makes its own check when
  // Path() is called, so the host can be read although the path cannot.
  URLInfo const fromText(UTF8Ref(text));
  EXPECT_EQ(Str(fromText.UHost()), "h");
  EXPECT_THROW(fromText.Path(), URLPathNonAscii);
}

TEST(URLTest, BytesMustBeAsciiButUTF8TextIsTakenAsItIs) {
  std::string const text = "http://h/\xc3\xa9";
  EXPECT_THROW(URL(ConstData(text)), URLNonAscii);
  URL url = Url("http://x/");
  // A refused assignment must leave the old URL in place, which the next line checks.
  EXPECT_THROW(url = ConstData(text), URLNonAscii);
  EXPECT_EQ(Str(url), "http://x/");
  url = UTF8Ref(text);
  EXPECT_EQ(Str(url), text);
  // The copy must keep its text when the URL it came from is assigned again.
  URL const copy = url;
  url = UTF8Ref("a");
  EXPECT_EQ(Str(copy), text);
}

struct EqualCase {
  char const* a;
  char const* b;
  bool equal;
};

void PrintTo(EqualCase const& c, std::ostream* os) {
  *os << zln_test::CaseText(c.a) << (c.equal ? " is " : " is not ") << zln_test::CaseText(c.b);
}

class URLEqualityTest : public ::testing::TestWithParam<EqualCase> {};

TEST_P(URLEqualityTest, ComparesPartsDecoded) {
  EqualCase const& c = GetParam();
  EXPECT_EQ(Url(c.a) == Url(c.b), c.equal);
  EXPECT_EQ(Url(c.b) == Url(c.a), c.equal);
  // Equal URLs are ordered as equal; others in one direction only.
  EXPECT_EQ(Url(c.a) < Url(c.b) || Url(c.b) < Url(c.a), !c.equal);
}

// Escapes are decoded in hosts, names, queries and fragments, so a%41 equals aA, but parameters
// after a semicolon compare as written, so ;%41 differs from ;A. The case of the scheme counts, an
// empty query differs from a missing one, and an opaque URL is compared without its fragment.
INSTANTIATE_TEST_SUITE_P(
    Table, URLEqualityTest,
    ::testing::Values(
        EqualCase{"http://h/a%41", "http://h/aA", true}, EqualCase{"HTTP://h/", "http://h/", false},
        EqualCase{"mailto:a#x", "mailto:a#y", true}, EqualCase{"mailto:%61", "mailto:a", true},
        EqualCase{"", "", true}, EqualCase{"http://%68/", "http://h/", true},
        EqualCase{"http://h/a;%41", "http://h/a;A", false}, EqualCase{"http://h/a?%41", "http://h/a?A", true},
        EqualCase{"http://h/a#%41", "http://h/a#A", true}, EqualCase{"http://h/a", "http://h/a?", false},
        EqualCase{"http://h/a", "http://h/a/", false}, EqualCase{"/a", "a", false},
        EqualCase{"http:/a", "http://h/a", false}, EqualCase{"http://h", "http://h/", false},
        EqualCase{"a/%62", "a/b", true}));

TEST(URLTest, EndsWithComparesTheDecodedLastName) {
  EXPECT_TRUE(Url("http://h/a/b%20c").EndsWith(U("b c")));
  // Only the URL's side is decoded; an escape in the argument stands for its own characters and
  // does not match.
  EXPECT_FALSE(Url("http://h/a/b%20c").EndsWith(U("b%20c")));
  EXPECT_TRUE(Url("name").EndsWith(U("name")));
  EXPECT_TRUE(Url("http://h/").EndsWith(U("")));
}

TEST(URLInfoTest, LastComponentName) {
  EXPECT_EQ(Str(LastComponentName(Url("http://h/a/b%20c;x")).Ref()), "b c");
  EXPECT_EQ(Str(LastComponentName(Url("http://h/a/")).Ref()), "");
  // A slash after a name leaves an empty last component, but a path of one slash, or no path, has
  // no component to name.
  EXPECT_THROW(LastComponentName(Url("/")), URLHasNoLastComponent);
  EXPECT_THROW(LastComponentName(Url("http://h")), URLHasNoLastComponent);
}

TEST(URLInfoTest, LocalFileAndContentIDTests) {
  // The scheme matches in either case here, unlike in URL equality. The empty authority of ///x is
  // enough for a local file, while file:/x has no authority and fails.
  EXPECT_TRUE(IsLocalFile(URLInfo(U("FILE:///x"))));
  EXPECT_FALSE(IsLocalFile(URLInfo(U("file:/x"))));
  EXPECT_FALSE(IsLocalFile(URLInfo(U("http://h/x"))));
  EXPECT_TRUE(IsContentIDURL(Url("CID:a%40b")));
  EXPECT_FALSE(IsContentIDURL(Url("cidx:a")));
  EXPECT_FALSE(IsContentIDURL(Url("a")));
  unsigned char out[16];
  Buffer output(Data(out, out + sizeof out));
  // The decoded ID goes to the front of the caller's buffer and the result points past its last
  // byte, so the length comes from the difference: a%40b gives three bytes.
  unsigned char* const end = ExtractContentID(Url("cid:a%40b"), output);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), std::size_t(end - out)), "a@b");
}

}  // namespace

}  // namespace url_info_test
