/*
 * Checks how locations are built from text, taken apart, joined, compared and turned into folders
 * on disk. Most cases are tables of made-up paths run through one loop, while the cases on the
 * fixture work in a fresh temporary folder because they need real directories, links or files.
 * Small helpers convert at the edges: plain strings go in as UTF-8 or binary references, and
 * results come back as std::string for comparison. Two settings belong to the whole process, the
 * current directory and the system root, so whatever changes them must put them back before
 * another test runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Files/SpecialFolders.h"
#include "Files/SystemRoot.h"
#include "tests/UStringText.h"

namespace file_location_test {

namespace {

using zln_test::Text;
// Takes the platform base class, so a portable FileLocation binds to it as well.
std::string PathOf(MacintoshPlatform::FileLocation const& location) { return Text(location.Path()); }
FileLocation Location(std::string_view path) { return FileLocation(UTF8Ref(path)); }

// The reference is built from pointers into `text`, so the characters must outlive its use; the
// callers pass literals. Its binary encoding selects the overloads that must validate the bytes as
// UTF-8 themselves.
UStringRef<Binary8Bit> Bytes(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<Binary8Bit>(p, p + text.size());
}

// `Error` has to be named at the call, while the callable's type is deduced. An exception of
// another type is not caught here and fails the test through the framework. With no exception the
// failure is recorded and -1 comes back, which matches neither 0 nor an errno value the callers
// expect.
template <typename Error>
int CodeOf(auto&& call) {
  try {
    call();
  } catch (Error const& e) {
    return e.GetCode();
  }
  ADD_FAILURE() << "nothing thrown";
  return -1;
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it afterwards.
class FileLocationFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char const* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string. A TMPDIR that
    // is set but empty counts as unset.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/FileLocationTest.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    // The root is set without an object, so the value SpecialFolders gives it would outlive its
    // folder and reach later tests, such as the table test, which expects paths without a prefix.
    SystemRoot::Reset("");
    std::error_code ignored;
    // Links are removed themselves and not followed. With the error code overload, a failed
    // removal neither throws nor fails the test.
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Under(std::string const& relative) const { return m_folder + "/" + relative; }
  // Creates one level, so parents have to be made first. A failed assertion leaves only this
  // helper; the calling test runs on.
  void MakeFolder(std::string const& relative) const { ASSERT_EQ(::mkdir(Under(relative).c_str(), 0777), 0); }
  // `relative` is where the link is placed; `target` is stored as given and need not exist.
  void MakeLink(std::string const& relative, std::string const& target) const {
    ASSERT_EQ(::symlink(target.c_str(), Under(relative).c_str()), 0);
  }
  void MakeFile(std::string const& relative) const {
    FILE* file = std::fopen(Under(relative).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }

  std::string m_folder;
};

TEST(FileLocationTest, PathTextRules) {
  struct Case {
    char const* text;
    char const* path;
  };
  // At most one trailing slash is dropped, and none from "/" alone: "/a//" becomes "/a/", not
  // "/a". Dot components stay, since construction does not resolve them.
  Case const cases[] = {
      {"/var/tmp/", "/var/tmp"},  {"/", "/"}, {"/a//", "/a/"}, {"a/", "a"}, {"", ""},
      {"/a/./../b", "/a/./../b"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(PathOf(Location(c.text)), c.path) << c.text;
    // The same text goes in as a UTF-8 reference, an owned string and raw bytes; the three
    // constructors must agree.
    AutoUString<UTF8> owned(UTF8(), UTF8Ref(c.text).begin(), UTF8Ref(c.text).end());
    EXPECT_EQ(PathOf(FileLocation(owned)), c.path) << c.text;
    EXPECT_EQ(PathOf(FileLocation(Bytes(c.text))), c.path) << c.text;
  }
  EXPECT_TRUE(Location("").empty());
}

TEST(FileLocationTest, BytesThatAreNotUTF8) {
  // Three ways to break UTF-8: a byte that never occurs in it, an overlong form of "/", and a
  // three-byte character cut after two.
  for (char const* bytes : {"/a/\xFF", "/\xC0\xAF", "/\xE2\x82"}) {
    try {
      FileLocation const location{Bytes(bytes)};
      ADD_FAILURE() << "accepted";
    } catch (BinaryManipulationNotSupported const& e) {
      EXPECT_EQ(Text(e.uwhat()), "Operation not supported for Binary data.");
    }
    EXPECT_THROW(FileLocation(Location("/a"), Bytes(bytes)), BinaryManipulationNotSupported);
    EXPECT_THROW(MacintoshPlatform::IsAbsolutePath(Bytes(bytes)), BinaryManipulationNotSupported);
  }
  // Both arguments are bad here; the empty parent is reported ahead of the invalid bytes.
  EXPECT_THROW(FileLocation(FileLocation(), Bytes("\xFF")), EmptyFileLocationError);
  EXPECT_FALSE(MacintoshPlatform::IsAbsolutePath(Bytes("")));
  EXPECT_FALSE(MacintoshPlatform::IsAbsolutePath(Bytes("a/b")));
  EXPECT_TRUE(MacintoshPlatform::IsAbsolutePath(Bytes("/a")));
}

TEST(FileLocationTest, Children) {
  struct Case {
    char const* parent;
    char const* child;
    char const* path;
  };
  // Slashes at both ends of the child are dropped, so "///" adds nothing and yields the parent.
  // For "/a//" construction leaves "/a/", and joining adds no second slash, giving "/a/b". A ".."
  // is kept as text, unlike in MakeSafeSubLocation.
  Case const cases[] = {
      {"/a", "/x/", "/a/x"}, {"/a", "", "/a"},      {"/", "b", "/b"},      {"/a", "b/c", "/a/b/c"},
      {"/a", "///", "/a"},   {"/a//", "b", "/a/b"}, {"rel", "b", "rel/b"}, {"/a", "../b", "/a/../b"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(PathOf(FileLocation(Location(c.parent), UTF8Ref(c.child))), c.path)
        << c.parent << " + " << c.child;
    EXPECT_EQ(PathOf(Location(c.parent).Relative(UTF8Ref(c.child))), c.path);
  }
  // Going through FileName composes the name: e followed by U+0301 is stored as the single
  // character U+00E9.
  EXPECT_EQ(PathOf(Location("/a").Child(FileName(UTF8Ref("e\xCC\x81")))), "/a/\xC3\xA9");
  EXPECT_THROW(FileLocation().Relative(UTF8Ref("b")), EmptyFileLocationError);
}

TEST(FileLocationTest, Parents) {
  EXPECT_EQ(PathOf(Location("/a").Parent()), "/");
  EXPECT_EQ(PathOf(Location("/a/b").Parent()), "/a");
  // Construction leaves "/a/", whose last component is empty, so the parent is "/a" and not "/".
  EXPECT_EQ(PathOf(Location("/a//").Parent()), "/a");
  EXPECT_EQ(PathOf(Location("/a/b").Sibling(FileName(UTF8Ref("c")))), "/a/c");
  EXPECT_EQ(PathOf(Location("/a/b").Sibling(UTF8Ref("c"))), "/a/c");
  // A relative name without a slash and the root both lack a parent but raise different types.
  // Neither stems from a system call, and their code is 0.
  EXPECT_EQ(CodeOf<InvalidFileLocation>([] { Location("a").Parent(); }), 0);
  EXPECT_EQ(CodeOf<RootHasNoParent>([] { Location("/").Parent(); }), 0);
  EXPECT_THROW(FileLocation().Parent(), EmptyFileLocationError);
  // CodeOf hands back only the code, so the message, which must quote the path, is examined with a
  // catch of its own.
  try {
    Location("a").Parent();
  } catch (InvalidFileLocation const& e) {
    EXPECT_NE(Text(e.uwhat()).find("\"a\""), std::string::npos) << Text(e.uwhat());
  }
}

TEST(FileLocationTest, Names) {
  EXPECT_EQ(Text(Location("/a/b.txt").Name().Ref()), "b.txt");
  EXPECT_EQ(Text(Location("plain").Name().Ref()), "plain");
  EXPECT_EQ(Text(Location("/").Name().Ref()), "");
  EXPECT_EQ(Text(FileLocation().Name().Ref()), "");
  // The portable name is normalised; the platform's is the text as it stands.
  FileLocation const decomposed = Location("/d/e\xCC\x81");
  EXPECT_EQ(Text(decomposed.Name().Ref()), "\xC3\xA9");
  // The qualified call is needed because the derived class's Name hides the platform's.
  EXPECT_EQ(Text(decomposed.MacintoshPlatform::FileLocation::Name()), "e\xCC\x81");
  EXPECT_EQ(Text(Location("/a/b").GetDisplayPath().Ref()), "/a/b");
  EXPECT_STREQ(Location("/a/b").LocalPath().Get(), "/a/b");
}

TEST(FileLocationTest, Root) {
  EXPECT_TRUE(Location("/").IsRoot());
  EXPECT_FALSE(Location("/a").IsRoot());
  EXPECT_TRUE(Location("//").IsRoot());  // one trailing "/" goes
  EXPECT_FALSE(Location("/.").IsRoot());
  EXPECT_THROW(FileLocation().IsRoot(), EmptyFileLocationError);
  EXPECT_THROW(FileLocation().RequireNonEmpty(), EmptyFileLocationError);
}

TEST(FileLocationTest, DerivedLocationsInheritTheContentEncoding) {
  FileLocation base = Location("/a/b");
  base.SetContentEncoding(IANANamedTextEncoding("windows-1252"));
  // Each way of deriving a location is listed, plain copying included, because each has to carry
  // the encoding along.
  FileLocation const derived[] = {
      base.Child(FileName(UTF8Ref("c"))), base.Parent(),      base.Sibling(UTF8Ref("c")),
      base.Relative(UTF8Ref("c/d")),      FileLocation(base), MakeSafeSubLocation(base, UTF8Ref("x")),
  };
  for (FileLocation const& location : derived) {
    // Must be an ASSERT, as the next line dereferences the encoding.
    ASSERT_FALSE(location.ContentEncoding().IsNull()) << PathOf(location);
    EXPECT_TRUE(*location.ContentEncoding() == IANANamedTextEncoding("windows-1252"));
  }
  EXPECT_TRUE(Location("/a").ContentEncoding().IsNull());
}

TEST(FileLocationTest, SafeSubLocations) {
  struct Case {
    std::string relative;
    char const* path;
  };
  // Backslashes separate like slashes, empty and "." components vanish, and ".." removes one
  // component but does nothing at the base. So "a/b/../../c/d/.." goes a, a/b, a, nothing, c, c/d,
  // c. Names that merely contain dots, such as "..." or "..a", are ordinary. The explicit length
  // 10 carries the NUL into the string; the text ends there, giving "/base/a", where reading on
  // would give "/base/b".
  Case const cases[] = {
      {"a/./b/../c", "/base/a/c"},
      {"../../etc", "/base/etc"},
      {"x\\y", "/base/x/y"},
      {std::string("a\0/../../b", 10), "/base/a"},
      {"", "/base"},
      {"/abs/olute", "/base/abs/olute"},
      {"a/../..", "/base"},
      {"..\\..\\..\\x", "/base/x"},
      {"e\xCC\x81", "/base/\xC3\xA9"},
      {"a//b///", "/base/a/b"},
      {"...", "/base/..."},
      {"a/b/../../c/d/..", "/base/c"},
      {"..a/b..", "/base/..a/b.."},
      {"e\xCC\x81/../x", "/base/x"},
      {"x/e\xCC\x81\\..\\y", "/base/x/y"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(PathOf(MakeSafeSubLocation(Location("/base"), UTF8Ref(c.relative))), c.path) << c.relative;
  }
  // With the root as base, joining must not double the slash, and removing the last component must
  // leave "/" rather than an empty path.
  EXPECT_EQ(PathOf(MakeSafeSubLocation(Location("/"), UTF8Ref("../x"))), "/x");
  EXPECT_EQ(PathOf(MakeSafeSubLocation(Location("/"), UTF8Ref("a/b/.."))), "/a");
  EXPECT_EQ(PathOf(MakeSafeSubLocation(Location("/"), UTF8Ref("a/.."))), "/");
  EXPECT_THROW(MakeSafeSubLocation(FileLocation(), UTF8Ref("x")), EmptyFileLocationError);
  // The empty base is refused even when there is nothing to append.
  EXPECT_THROW(MakeSafeSubLocation(FileLocation(), UTF8Ref("")), EmptyFileLocationError);
  EXPECT_THROW(MakeSafeSubLocationNoFollow(FileLocation(), UTF8Ref("")), EmptyFileLocationError);
}

TEST(FileLocationTest, WildcardLocations) {
  struct Case {
    char const* text;
    char const* location;
    char const* pattern;
  };
  // Only the last component is searched for "*" and "?". If it has one, the text splits there;
  // otherwise the whole text is the location and the pattern is empty. That is why "/a?/b" stays
  // whole. A pattern directly below the root keeps "/" as its location, and a bare pattern leaves
  // the location empty.
  Case const cases[] = {
      {"/logs/*.log", "/logs", "*.log"},
      {"/logs/a.log", "/logs/a.log", ""},
      {"*.log", "", "*.log"},
      {"/*", "/", "*"},
      {"/a?/b", "/a?/b", ""},
      {"/x/?", "/x", "?"},
      {"/logs/", "/logs", ""},
      {"?", "", "?"},
  };
  for (Case const& c : cases) {
    // Starts out filled, so that "*.log" proves an old value is cleared and not just left alone.
    FileLocation location = Location("/previous");
    AutoUString<UTF8> const pattern = MakeFileLocationWithWildcard(UTF8Ref(c.text), location);
    EXPECT_EQ(PathOf(location), c.location) << c.text;
    EXPECT_EQ(Text(pattern.Ref()), c.pattern) << c.text;
  }
  FileLocation location;
  EXPECT_THROW(MakeFileLocationWithWildcard(UTF8Ref(""), location), EmptyFileLocationError);
}

TEST(FileLocationTest, Descendants) {
  struct Case {
    char const* ancestor;
    char const* candidate;
    bool equalOrDescendant;
    bool descendant;
  };
  // A match has to end at a component boundary: "/a" is a prefix of "/ab" but not its ancestor.
  // The root already ends in its slash, so "/a" lies below it.
  Case const cases[] = {
      {"/a", "/a", true, false},
      {"/a", "/a/b", true, true},
      {"/a", "/a/b/c", true, true},
      {"/", "/a", true, true},
      {"/", "/", true, false},
      {"/a", "/ab", false, false},
      {"/a/b", "/a", false, false},
      {"/a", "/b/a", false, false},
      // Paths compare byte for byte: the file systems here are case-sensitive.
      {"/A", "/a/b", false, false},
      {"/a", "/A", false, false},
      {"a", "a/b", true, true},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(EqualOrDescendant(Location(c.ancestor), Location(c.candidate)), c.equalOrDescendant)
        << c.ancestor << " " << c.candidate;
    EXPECT_EQ(IsDescendant(Location(c.ancestor), Location(c.candidate)), c.descendant)
        << c.ancestor << " " << c.candidate;
  }
  // An absolute and a relative path cannot be compared, which is an error and not a plain false.
  EXPECT_THROW(EqualOrDescendant(Location("/a"), Location("b")), InvalidFileLocation);
  EXPECT_THROW(EqualOrDescendant(FileLocation(), Location("/a")), EmptyFileLocationError);
  EXPECT_THROW(IsDescendant(Location("/a"), FileLocation()), EmptyFileLocationError);
}

TEST(FileLocationTest, OrderIgnoresAsciiCase) {
  std::set<FileLocation> locations;
  for (char const* path : {"/b", "/A", "/a", "/B/c"}) locations.insert(Location(path));
  // The ordering treats "/A" and "/a" as equivalent, so the set keeps whichever came first, here
  // "/A", and four insertions leave three elements. Equality still compares case, so it can say no
  // where the set sees a duplicate.
  ASSERT_EQ(locations.size(), 3u);
  EXPECT_EQ(PathOf(*locations.begin()), "/A");
  EXPECT_FALSE(Location("/A") == Location("/a"));
  EXPECT_TRUE(Location("/a/") == Location("/a"));
}

TEST(FileLocationTest, DateFromName) {
  unsigned year = 0, month = 0, day = 0;
  // The date is read from the name's first eight characters as four for the year, two for the
  // month and two for the day. Seven characters are too few and raise IllegalFileName.
  GetDateFromNameInFileLocation(Location("/logs/20240131.log"), year, month, day);
  EXPECT_EQ(year, 2024u);
  EXPECT_EQ(month, 1u);
  EXPECT_EQ(day, 31u);
  // The bytes are not checked to be digits: "a" stands for 'a' - '0'.
  GetDateFromNameInFileLocation(Location("2024013a"), year, month, day);
  EXPECT_EQ(day, 30u + ('a' - '0'));
  EXPECT_THROW(GetDateFromNameInFileLocation(Location("/logs/2024013"), year, month, day), IllegalFileName);
  EXPECT_THROW(GetDateFromNameInFileLocation(FileLocation(), year, month, day), EmptyFileLocationError);
}

TEST_F(FileLocationFolderTest, CurrentDirectoryAndFreeSpace) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(m_folder.c_str()), 0);
  FileLocation const current = FileUtilitiesPL::GetCurrentDirectory();
  // Restored before any check of the result, so that a failure cannot leave the process inside a
  // folder TearDown deletes.
  ASSERT_EQ(::chdir(saved), 0);
  // The temporary path may itself run through a link, while the current directory is reported
  // resolved, hence canonical.
  EXPECT_EQ(PathOf(current), std::filesystem::canonical(m_folder).string());

  EXPECT_GT(CalculateFreeSpace(Location(m_folder)), 0u);
  EXPECT_EQ(CodeOf<FileIOError>([&] { CalculateFreeSpace(Location(Under("missing"))); }), ENOENT);
}

TEST_F(FileLocationFolderTest, CurrentDirectoryDeeperThanAKilobyte) {
  std::string deep = std::filesystem::canonical(m_folder).string();
  // Each round adds 101 bytes and creates one level, since a single name that long would exceed
  // the usual limit of 255. The final path stays well within the 4096 bytes of `saved`.
  while (deep.size() <= 1500) {
    deep += "/" + std::string(100, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  FileLocation const current = FileUtilitiesPL::GetCurrentDirectory();
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(PathOf(current), deep);
}

TEST_F(FileLocationFolderTest, CheckedSubLocationRefusesLinks) {
  std::string const outside = m_folder + "/outside";
  MakeFolder("outside");
  MakeFolder("base");
  MakeFolder("base/real");
  MakeFile("base/file");
  MakeLink("base/link", outside);
  MakeLink("base/real/inner", outside);
  MakeLink("base/dangling", m_folder + "/nowhere");
  FileLocation const base = Location(Under("base"));

  struct Good {
    char const* relative;
    char const* path;
  };
  // Missing components pass, as nothing there can be a link. The relative text is cleaned up
  // first, so "../real/./y" is checked as "real/y", and the result equals that of the purely
  // lexical function.
  Good const good[] = {
      {"real/new/x", "real/new/x"},
      {"missing/x", "missing/x"},
      {"real", "real"},
      {"file", "file"},
      {"../real/./y", "real/y"},
      {"", ""},
  };
  for (Good const& c : good) {
    FileLocation const result = MakeSafeSubLocationNoFollow(base, UTF8Ref(c.relative));
    EXPECT_EQ(PathOf(result), PathOf(MakeSafeSubLocation(base, UTF8Ref(c.relative)))) << c.relative;
    EXPECT_EQ(PathOf(result), Text(base.Relative(UTF8Ref(c.path)).Path())) << c.relative;
  }

  struct Bad {
    char const* relative;
    int code;
  };
  // A link is refused at any depth, as the last component too, and even when its target does not
  // exist. A plain file is accepted at the end of the path but gives ENOTDIR when something
  // follows it.
  Bad const bad[] = {
      {"link/x", ELOOP},   {"link", ELOOP},      {"../../link/x", ELOOP}, {"real/inner/x", ELOOP},
      {"dangling", ELOOP}, {"link\\etc", ELOOP}, {"file/x", ENOTDIR},
  };
  for (Bad const& c : bad) {
    EXPECT_EQ(CodeOf<FileIOError>([&] { MakeSafeSubLocationNoFollow(base, UTF8Ref(c.relative)); }), c.code)
        << c.relative;
  }
  // The lexical form alone lets the link lead outside.
  EXPECT_EQ(PathOf(MakeSafeSubLocation(base, UTF8Ref("link/x"))), Under("base/link/x"));

  // The base itself is trusted, also when it is a link; and a missing base has nothing to check.
  MakeLink("alias", Under("base"));
  EXPECT_EQ(PathOf(MakeSafeSubLocationNoFollow(Location(Under("alias")), UTF8Ref("real/x"))),
            Under("alias/real/x"));
  EXPECT_EQ(
      CodeOf<FileIOError>([&] { MakeSafeSubLocationNoFollow(Location(Under("alias")), UTF8Ref("link/x")); }),
      ELOOP);
  EXPECT_EQ(PathOf(MakeSafeSubLocationNoFollow(Location(Under("gone")), UTF8Ref("link/x"))),
            Under("gone/link/x"));
}

TEST_F(FileLocationFolderTest, SpecialFolders) {
  using namespace SpecialFolders;
  // Puts the system paths below the temporary folder, so the creating calls do not touch the real
  // ones.
  SystemRoot::Reset(m_folder);
  unsigned const asup = FolderType("asup");
  // The last argument says whether a missing folder is created. The order matters: the lookup must
  // fail while nothing exists, then creation makes "Library" along with its subfolder, and the
  // later lookup finds it.
  EXPECT_THROW(FileLocation(asup, kLocalDomain, 0), MacintoshPlatform::CannotCreateSpecialFolder);

  FileLocation const created(asup, kLocalDomain, 1);
  EXPECT_EQ(PathOf(created), Under("Library/Application Support"));
  struct stat info {};
  ASSERT_EQ(::stat(Under("Library/Application Support").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(PathOf(FileLocation(asup, kLocalDomain, 0)), Under("Library/Application Support"));

  FileLocation const library(FolderType("dlib"), kSystemDomain, 1);
  EXPECT_EQ(PathOf(library), Under("System/Library"));
  FileLocation const chewable(FolderType("flnt"), kSystemDomain, 1);
  EXPECT_EQ(PathOf(chewable), Under("var/tmp/Cleanup At Startup"));

  // Unknown types and domains without folders fail even when asked to create.
  EXPECT_THROW(FileLocation(FolderType("zzzz"), kLocalDomain, 1),
               MacintoshPlatform::CannotCreateSpecialFolder);
  EXPECT_THROW(FileLocation(asup, kClassicDomain, 1), MacintoshPlatform::CannotCreateSpecialFolder);
  EXPECT_THROW(FileLocation(asup, 7, 1), MacintoshPlatform::CannotCreateSpecialFolder);
  // A file where the folder belongs cannot be made into one.
  MakeFolder("Library/Fonts");
  ::rmdir(Under("Library/Fonts").c_str());
  // Works only because "Library" was created by an earlier step.
  MakeFile("Library/Fonts");
  EXPECT_THROW(FileLocation(FolderType("font"), kLocalDomain, 1),
               MacintoshPlatform::CannotCreateSpecialFolder);
}

TEST(SpecialFoldersTest, Table) {
  using namespace SpecialFolders;
  EXPECT_EQ(FolderType("macs"), 0x6D616373u);
  // Four characters are packed with the first in the highest byte. Bytes from 0x80 must go in
  // unsigned: sign extension of the last byte in "uti\xC4" would overwrite the three before it.
  EXPECT_EQ(FolderType("\xC4scr"), 0xC4736372u);
  EXPECT_EQ(SystemPath(FolderType("dlib"), kSystemDomain), "/System/Library");
  EXPECT_EQ(SystemPath(FolderType("dlib"), kOnSystemDisk), "/System/Library");
  EXPECT_EQ(SystemPath(FolderType("dlib"), kLocalDomain), "/Library");
  EXPECT_EQ(SystemPath(FolderType("dtop"), kLocalDomain), "/");
  EXPECT_EQ(SystemPath(FolderType("asup"), kLocalDomain), "/Library/Application Support");
  EXPECT_EQ(SystemPath(FolderType("pref"), kNetworkDomain), "/Network/Library/Preferences");
  EXPECT_EQ(SystemPath(FolderType("\xC4scr"), kSystemDomain), "/System/Library/ScriptingAdditions");
  EXPECT_EQ(SystemPath(FolderType("uti\xC4"), kLocalDomain), "/Applications/Utilities");
  EXPECT_EQ(SystemPath(FolderType("usrs"), kLocalDomain), "/Users");
  // An empty result means the type has no folder in that domain.
  EXPECT_EQ(SystemPath(FolderType("usrs"), kSystemDomain), "");
  EXPECT_EQ(SystemPath(FolderType("docs"), kLocalDomain), "");
  EXPECT_EQ(SystemPath(FolderType("asup"), kClassicDomain), "");
  std::string const home = SystemPath(FolderType("cusr"), kUserDomain);
  // The home folder depends on the account running the test. It is fixed only for effective user
  // 0; otherwise it is compared with itself, and the guarded check below covers what is built on
  // it.
  EXPECT_EQ(home, ::geteuid() == 0 ? std::string("/var/root") : home);
  if (!home.empty()) {
    EXPECT_EQ(SystemPath(FolderType("asup"), kUserDomain), home + "/Library/Application Support");
  }
}

}  // namespace

}  // namespace file_location_test
