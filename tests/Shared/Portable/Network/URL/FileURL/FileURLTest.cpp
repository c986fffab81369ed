/*
 * Checks the conversion of file locations to file URLs and back, and the use of a directory URL as
 * the base of a relative reference. ResolveFileURL takes absolute URLs of local files and throws
 * for the others tried here.
 */
#include <gtest/gtest.h>

#include <string>

#include "Files/FileErrors.h"
#include "Network/URL/FileURL/FileURL.h"
#include "tests/Shared/Portable/Network/URL/URLTestText.h"

namespace file_url_test {

using url_test::Str;
using url_test::U;

namespace {

FileLocation At(std::string_view path) { return FileLocation(U(path)); }

TEST(FileURLTest, LocationsBecomeFileURLs) {
  struct Case {
    char const* path;
    char const* file;
    char const* directory;
  } const cases[] = {
      {"/", "file:///", "file:///"},
      {"/a b/c", "file:///a%20b/c", "file:///a%20b/c/"},
      {"/d/", "file:///d", "file:///d/"},
      {"/x;y?z#%\xc3\xa9", "file:///x%3by%3fz%23%25%c3%a9", "file:///x%3by%3fz%23%25%c3%a9/"},
      {"/a:b@c", "file:///a:b@c", "file:///a:b@c/"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(Str(MacintoshPlatform::MakeFileURL(At(c.path))), c.file) << c.path;
    EXPECT_EQ(Str(MacintoshPlatform::MakeDirectoryURL(At(c.path))), c.directory) << c.path;
    // And back to the same location.
    URL const url = MacintoshPlatform::MakeFileURL(At(c.path));
    EXPECT_EQ(std::string(AsStringView(MacintoshPlatform::ResolveFileURL(URLInfo(url)).Path())),
              std::string(AsStringView(At(c.path).Path())))
        << c.path;
  }
  EXPECT_THROW(MacintoshPlatform::MakeFileURL(FileLocation()), EmptyFileLocationError);
}

TEST(FileURLTest, ResolvesLocalFileURLsOnly) {
  // The scheme's case is ignored, "localhost" counts as this machine, "%2F" becomes a real
  // separator, and query and fragment are dropped.
  EXPECT_EQ(Str(MacintoshPlatform::ResolveFileURL(URLInfo(U("FILE://localhost/a%2Fb?q#f"))).Path()), "/a/b");
  EXPECT_EQ(Str(MacintoshPlatform::ResolveFileURL(URLInfo(U("file:/a/"))).Path()), "/a");
  // In order: another scheme, another host, a relative path, no path, an escaped null byte and no
  // scheme.
  for (char const* text : {"http://h/a", "file://remote/a", "file:a", "file://", "file:///a%00b", "/a"}) {
    EXPECT_THROW(MacintoshPlatform::ResolveFileURL(URLInfo(U(text))), CFURLCreateWithStringFailed) << text;
  }
  // The byte 0xff cannot occur in UTF-8, and this fails with another exception than a URL of the
  // wrong form.
  EXPECT_THROW(MacintoshPlatform::ResolveFileURL(URLInfo(U("file:///%ff"))), BinaryManipulationNotSupported);
}

// A file URL resolves relative references like any other: masthead loading does this.
TEST(FileURLTest, RelativeReferencesResolveAgainstAFileURL) {
  URL url = url_test::Url("sub/x%20y");
  // The reference stands on the left and the base on the right. The base must end in a slash, or
  // resolution would replace "base%20dir" as its last segment.
  url += MacintoshPlatform::MakeDirectoryURL(At("/base dir"));
  EXPECT_EQ(Str(url), "file:///base%20dir/sub/x%20y");
  EXPECT_TRUE(IsLocalFile(URLInfo(url)));
}

}  // namespace

}  // namespace file_url_test
