/*
 * Checks file URLs, reading files through them, and bundles, against real files in a temporary
 * folder. S and FileURL build the arguments, and failures are expected as an exception type of
 * their own for each operation. The bundle test changes the language variables of the whole
 * process and puts them back before it goes on.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/CFURLs.h"
#include "Platform/CFValues.h"
#include "TemporaryFolder.h"

namespace cf_urls_test {

namespace {

AutoCFString S(std::string const& text) { return MakeCFString(UTF8Ref(text)); }

AutoCFURL FileURL(std::string const& path, bool isDirectory = false) {
  return MakeURLFromFileSystemPath(S(path), kCFURLPOSIXPathStyle, isDirectory);
}

TEST(CFURLs, FileURLsEscapeTheirPathAndGiveItBack) {
  AutoCFURL const url = FileURL("/tmp/a b/caf\xC3\xA9", true);
  // The blank and the two bytes of the accented letter are escaped, and the directory flag adds
  // the final slash. The file system path, read back below, has neither the escapes nor that
  // slash.
  EXPECT_EQ(MakeCFString(url.get())->Text(), "file:///tmp/a%20b/caf%C3%A9/");
  EXPECT_EQ(FileSystemPath(url, kCFURLPOSIXPathStyle)->Text(), "/tmp/a b/caf\xC3\xA9");
  EXPECT_EQ(CopyLastPathComponent(url)->Text(), "caf\xC3\xA9");
  EXPECT_EQ(FileSystemPath(CreateCopyDeletingLastPathComponent(url), kCFURLPOSIXPathStyle)->Text(),
            "/tmp/a b");
  AutoCFURL const child = CreateCopyAppendingPathComponent(url, S("x.plist"), false);
  EXPECT_EQ(FileSystemPath(child, kCFURLPOSIXPathStyle)->Text(), "/tmp/a b/caf\xC3\xA9/x.plist");
  // The base is a file, so a relative name is resolved against its folder: y lands beside x.plist,
  // not below it.
  AutoCFURL const sibling =
      MakeURLFromFileSystemPathRelativeToBase(S("y"), kCFURLPOSIXPathStyle, false, child);
  EXPECT_EQ(FileSystemPath(sibling, kCFURLPOSIXPathStyle)->Text(), "/tmp/a b/caf\xC3\xA9/y");
  AutoCFURL const parsed = MakeURL(MakeCFString(url.get()));
  EXPECT_EQ(parsed->Path(), url->Path());
  // The root has no last component that could be deleted, which is an error and not a second root.
  EXPECT_THROW(CreateCopyDeletingLastPathComponent(FileURL("/", true)),
               CFURLCreateCopyDeletingLastPathComponentFailed);
}

TEST(CFURLs, TextThatIsNoURLIsRefused) {
  for (char const* text :
       {"", "no scheme", "1http://x", "file://relative", "http://a b", "file:///%zz", "file:///a%00"}) {
    EXPECT_THROW(MakeURL(S(text)), CFURLCreateWithStringFailed) << text;
  }
  AutoCFURL const web = MakeURL(S("https://example.invalid/dir/page"));
  // A web URL parses but names no file, so only the path conversion fails; the last component is
  // still found.
  EXPECT_THROW(FileSystemPath(web, kCFURLPOSIXPathStyle), CFURLCopyFileSystemPathFailed);
  EXPECT_EQ(CopyLastPathComponent(web)->Text(), "page");
}

TEST(CFURLs, GetDataReadsTheWholeFile) {
  zln_test::TemporaryFolder const folder;
  std::string const big(10000, 'z');
  // An empty file gives empty data; only a file that is missing is an error.
  EXPECT_TRUE(GetData(FileURL(folder.Write("empty", "")))->Bytes().empty());
  EXPECT_EQ(GetData(FileURL(folder.Write("big", big)))->Bytes().size(), big.size());
  EXPECT_THROW(GetData(FileURL(folder.PathOf("missing"))), CFURLGetDataFailed);
  EXPECT_THROW(MakeFSRef(FileURL(folder.PathOf("missing"))), CFURLGetFSRefFailed);
  // The folder's path comes back without the slash of its URL, and a URL made from the reference
  // gets the slash again.
  EXPECT_EQ(MakeFSRef(FileURL(folder.Path(), true)).path, folder.Path());
  EXPECT_TRUE(MakeURL(FSRef{folder.Path()})->Path().ends_with("/"));
}

TEST(CFBundles, InformationComesFromTheBundleFolder) {
  zln_test::TemporaryFolder const folder;
  folder.Write("App.app/Contents/Info.plist",
               "<plist><dict><key>CFBundleIdentifier</key><string>com.example.app</string></dict></plist>");
  AutoCFBundle const bundle = MakeBundle(FileLocation(UTF8Ref(folder.PathOf("App.app"))));
  AutoCFDictionary const info = BundleGetInfoDictionary(bundle);
  EXPECT_EQ(CFCast<CFStringRef>(GetDictionaryValue(info, S("CFBundleIdentifier")))->Text(),
            "com.example.app");
  EXPECT_EQ(BundleURL(bundle)->Path(), folder.PathOf("App.app/"));
  EXPECT_THROW(BundleGetLocalInfoDictionary(bundle), CFBundleGetLocalInfoDictionaryFailed);

  // The caller's language decides; LC_ALL and LC_MESSAGES would come before LANG.
  std::optional<std::string> saved[3];
  char const* const names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i) {
    // The value is copied because the pointer from getenv may not survive the changes below. An
    // unset variable stays an empty optional, so it can be unset again later instead of being set
    // to an empty text.
    if (char const* value = std::getenv(names[i])) saved[i] = value;
    ::unsetenv(names[i]);
  }
  ::setenv("LANG", "de_DE.UTF-8", 1);
  folder.Write("App.app/Contents/Resources/de.lproj/InfoPlist.strings",
               "<dict><key>Name</key><string>Ding</string></dict>");
  // The same bundle threw above, before the file was there, so a failed lookup must not be
  // remembered.
  EXPECT_EQ(BundleGetLocalInfoDictionary(bundle)->Items().size(), 1u);
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }

  EXPECT_THROW(MakeBundle(FileLocation(UTF8Ref(folder.PathOf("missing.app")))), CFBundleCreateFailed);
  // The folder exists, so making the bundle succeeds; the missing information shows only when it
  // is asked for.
  AutoCFBundle const bare = MakeBundle(FileLocation(UTF8Ref(folder.PathOf("App.app/Contents"))));
  EXPECT_THROW(BundleGetInfoDictionary(bare), CFBundleGetInfoDictionaryFailed);
  // A readable property list is not enough: its top value has to be a dictionary.
  folder.Write("Bad.app/Contents/Info.plist", "<plist><array/></plist>");
  EXPECT_THROW(BundleGetInfoDictionary(MakeBundle(FileLocation(UTF8Ref(folder.PathOf("Bad.app"))))),
               CFBundleGetInfoDictionaryFailed);
}

TEST(CFBundles, MainBundleIsTheProgramsFolder) {
  EXPECT_NE(MainBundle(), nullptr);
  EXPECT_EQ(MainBundle(), MainBundle());
}

}  // namespace

}  // namespace cf_urls_test
