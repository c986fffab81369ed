/*
 * Drives the file layer on real files: what may be opened, when a symbolic link is followed,
 * readers and writers at offsets, which error class an error number becomes, the chunked reading
 * loop, and whole files as bytes or text. Each FileIOTest works in a temporary folder made by
 * SetUp and removed by TearDown. Make and Content use standard streams, so what the tested code
 * wrote is checked by other means. Readers, writers and loops borrow an open path and hold their
 * own positions on it. SizeRecorder and CountingBudget show how the data was cut and where a read
 * was stopped.
 */
#include "Files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "../Core/Streams/Recorders.h"
#include "Core/TypeNames/ReadableTypeName.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileStrings.h"
#include "tests/FifoReaderWatch.h"

namespace file_io_test {

namespace {

using zln_test::RecordingDataReceiver;
using zln_test::RecordingLineReceiver;

// Records the size of every piece, so that chunking can be compared as a list.
class SizeRecorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { calls.push_back("Start"); }
  void Receive(ConstData data) override {
    calls.push_back(std::to_string(data.size()));
    bytes += MakeString(data);
  }
  void ReceiveEnd() override { calls.push_back("End"); }

  std::vector<std::string> calls;
  std::string bytes;
};

// Stands in for the caller's CPU budget: it counts the calls to Balance and throws at the call
// numbered throwAt. With the default of -1 it never throws, since the count goes up from 0.
class CountingBudget : public CpuBudget {
 public:
  void Balance() override {
    if (++calls == throwAt) throw StopAfter();
  }
  struct StopAfter {};
  int calls = 0;
  int throwAt = -1;
};

// The letters repeat every 23 bytes, which does not divide the chunk size of 4096: byte 4096 is
// "c" and not "a". A chunk read from the wrong offset therefore gives different bytes.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 23);
  return bytes;
}

class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "FileIOTest.XXXXXX").string();
    // mkdtemp writes the name it chose over the X characters, so it needs the string's own
    // writable buffer. A failure here keeps the test body from running.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    m_folder = templ;
  }
  // remove_all deletes symbolic links themselves and not what they point to, so the links to
  // /dev/null and to other items made by the tests do no harm.
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string PathOf(char const* name) const { return (std::filesystem::path(m_folder) / name).string(); }
  FileLocation Location(char const* name) const { return FileLocation(UTF8Ref(PathOf(name))); }
  FileLocation Folder() const { return FileLocation(UTF8Ref(m_folder)); }

  FileLocation Make(char const* name, std::string const& bytes) const {
    // The unnamed stream is destroyed at the end of this statement, so the bytes are in the file
    // before its location is returned. An existing file is emptied first, which lets a test make
    // the same name again.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return Location(name);
  }
  // A file that cannot be opened reads as empty, so comparing with "" does not prove that the file
  // exists.
  std::string Content(char const* name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string m_folder;
};

// The sizes of the chunks of a loop, and their bytes.
std::vector<std::uint64_t> LoopSizes(FileReadingLoop& loop, std::string* bytes = nullptr) {
  std::vector<std::uint64_t> sizes;
  // The bytes are copied out before each step, because the next chunk is read into the same
  // buffer.
  for (; loop.Unfinished(); ++loop) {
    sizes.push_back(loop.Chunk().size());
    if (bytes) *bytes += MakeString(loop.Chunk());
  }
  return sizes;
}

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(FileIOTest, OpeningAFolderIsRefused) {
  // Each lambda builds a path in another mode, and the refusal has to come from the constructor.
  // All four report the code -1302 and the folder's path.
  std::vector<std::pair<char const*, std::function<void()>>> const opens = {
      {"read", [&] { FileReadingPath path(Folder()); }},
      {"existing", [&] { FileWritingPath path(Folder(), FileWritingPath::OpenExistingFile()); }},
      {"existing or new", [&] { FileWritingPath path(Folder(), FileWritingPath::OpenExistingFileOrNewFile()); }},
      {"new or as new", [&] { FileWritingPath path(Folder(), FileWritingPath::OpenNewFileOrAsNewFile()); }},
  };
  for (auto const& [mode, open] : opens) {
    try {
      open();
      ADD_FAILURE() << mode;
    } catch (NotAFileError const& e) {
      EXPECT_EQ(e.GetCode(), -1302) << mode;
      EXPECT_EQ(std::string(e.what()), "NotAFileError: \"" + m_folder + "\" (EISDIR: Is a directory)")
          << mode;
    }
  }
  // Creating refuses whatever stands there.
  EXPECT_THROW(FileWritingPath(Folder(), FileWritingPath::OpenNewFile()), FileFoundError);
}

TEST_F(FileIOTest, MissingFileNamesPathAndCause) {
  try {
    FileReadingPath path(Location("missing"));
    FAIL();
  } catch (FileNotFoundError const& e) {
    EXPECT_EQ(e.GetCode(), ENOENT);
    EXPECT_EQ(std::string(e.what()),
              "FileNotFoundError: \"" + PathOf("missing") + "\" (ENOENT: No such file or directory)");
  }
  EXPECT_THROW(FileWritingPath(Location("missing")), FileNotFoundError);
  // A missing parent folder gives the same class as a missing file.
  EXPECT_THROW(FileReadingPath(Location("missing/below")), FileNotFoundError);
  // The braces keep this an expression. With parentheses the statement would declare a function
  // named FileLocation, and nothing would be opened.
  EXPECT_THROW(FileReadingPath{FileLocation()}, FileNotFoundError);
}

// An open for reading that fails as a missing item or a folder leaves the file open before as
// it was; one that fails otherwise has closed it. A folder is refused through a link too.
TEST_F(FileIOTest, AReadingOpenRefusedLeavesTheFileOpenBefore) {
  ASSERT_EQ(symlink(m_folder.c_str(), PathOf("folder link").c_str()), 0);
  ASSERT_EQ(symlink(PathOf("nowhere").c_str(), PathOf("dangling").c_str()), 0);
  struct Case {
    char const* name;
    FinalLink link;
    bool notAFile;
  };
  // The folder reached through a link is reported as NotAFileError even under FinalLink::Refuse,
  // so what the link leads to is looked at before the rule about links is applied.
  Case const cases[] = {
      {"missing", FinalLink::FollowUnlessFolderShared, false},
      {"folder link", FinalLink::FollowUnlessFolderShared, true},
      {"folder link", FinalLink::Refuse, true},
  };
  for (Case const& c : cases) {
    FileReadingPath path(Make("f", "kept"));
    FileLocation const at = Location(c.name);
    if (c.notAFile)
      EXPECT_THROW(path.OpenInternal(at, O_RDONLY, c.link), NotAFileError) << c.name;
    else
      EXPECT_THROW(path.OpenInternal(at, O_RDONLY, c.link), FileNotFoundError) << c.name;
    ASSERT_TRUE(path.IsOpen()) << c.name;
    EXPECT_EQ(std::string(AsStringView(path.Location().Path())), PathOf("f")) << c.name;
    // Reading through the path shows that its descriptor still works, which the location alone
    // would not prove.
    FileReader reader(path, 0);
    EXPECT_EQ(ReadReader(reader), "kept") << c.name;
  }
  FileReadingPath path(Make("f", "kept"));
  EXPECT_THROW(path.OpenInternal(Folder(), O_RDONLY), NotAFileError);
  EXPECT_TRUE(path.IsOpen());
  // A dangling link passes the look and fails at the open, after the file before was closed.
  EXPECT_THROW(path.OpenInternal(Location("dangling"), O_RDONLY), FileNotFoundError);
  EXPECT_FALSE(path.IsOpen());
}

// Each opening leaves exactly the one descriptor it hands over, or none: the item named without
// being opened and a file opened twice would each stay open for good in a long-running agent.
TEST_F(FileIOTest, OpeningARegularFileLeavesNoOtherDescriptor) {
  Make("f", "bytes");
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  // Listing /proc/self/fd opens a descriptor of its own. It is counted in every call alike, so
  // comparisons between two counts are not affected.
  auto const openCount = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  std::size_t const before = openCount();
  // The empty name makes PathOf give the test folder itself, so a file, a FIFO, a missing item and
  // a folder are all tried.
  for (char const* name : {"f", "fifo", "missing", ""}) {
    RegularFileOpening const opening = OpenRegularFileForReading(PathOf(name).c_str());
    EXPECT_EQ(openCount(), before + (opening.descriptor == -1 ? 0 : 1)) << name;
    if (opening.descriptor != -1) ::close(opening.descriptor);
  }
  EXPECT_EQ(openCount(), before);
}

// The fallback without /proc: what the path opens (a FIFO opens at once without waiting) is kept
// only when it is a regular file.
TEST_F(FileIOTest, TheCheckedOpeningKeepsOnlyARegularFile) {
  Make("f", "bytes");
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  RegularFileOpening const file = OpenCheckedForReading(PathOf("f").c_str());
  ASSERT_NE(file.descriptor, -1);
  char bytes[8] = {};
  EXPECT_EQ(::read(file.descriptor, bytes, sizeof bytes), 5);
  // The descriptor handed over must not carry O_NONBLOCK, which would otherwise stay with the
  // caller's later reads.
  EXPECT_EQ(fcntl(file.descriptor, F_GETFL) & O_NONBLOCK, 0);
  ::close(file.descriptor);
  for (char const* name : {"fifo", ""}) {
    RegularFileOpening const other = OpenCheckedForReading(PathOf(name).c_str());
    EXPECT_EQ(other.descriptor, -1) << name;
    EXPECT_TRUE(other.notRegular) << name;
    // The empty name stands for the test folder, so the folder flag is expected there and not for
    // the FIFO.
    EXPECT_EQ(other.folder, *name == '\0') << name;
  }
  EXPECT_EQ(OpenCheckedForReading(PathOf("missing").c_str()).error, ENOENT);
}

// Where users name or place the file, only a regular file is opened, through a link too; any
// other item is refused before anything opens it, so no open waits on a FIFO or calls a device's
// driver (a FIFO whose writer waits for a reader tells whether it was opened).
TEST_F(FileIOTest, OnlyARegularFileIsOpenedForReading) {
  Make("f", "bytes");
  ASSERT_EQ(symlink(PathOf("f").c_str(), PathOf("file link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", PathOf("device link").c_str()), 0);
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  // Made before the FIFO it points to exists; the watch on the next line creates that FIFO.
  ASSERT_EQ(symlink(PathOf("watched").c_str(), PathOf("watched link").c_str()), 0);
  zln_test::FifoReaderWatch watch(PathOf("watched"));
  struct Case {
    char const* name;
    char const* outcome;
  };
  Case const cases[] = {
      {"f", "bytes"},
      {"file link", "bytes"},
      {"missing", "FileNotFoundError"},
      {"fifo", "NotAFileError"},
      {"device link", "NotAFileError"},
      {"watched link", "NotAFileError"},
  };
  for (Case const& c : cases) {
    std::string outcome;
    try {
      FileReadingPath path;
      path.OpenRegularFile(Location(c.name));
      // The file has to end up in ordinary blocking mode and closed on exec, however it was
      // opened.
      EXPECT_EQ(fcntl(path.Descriptor(), F_GETFL) & O_NONBLOCK, 0) << c.name;
      EXPECT_NE(fcntl(path.Descriptor(), F_GETFD) & FD_CLOEXEC, 0) << c.name;
      EXPECT_EQ(path.LengthAtOpen(), 5u) << c.name;
      // The ceiling of 5 is exactly the length of "bytes", so a file right at the limit must still
      // be read. With a limit of 4 the same file is refused further down.
      outcome = ReadRegularFileIntoRawString(Location(c.name), 5);
    } catch (NotAFileError const& e) {
      outcome = ReadableTypeName(typeid(e));
      // The message names the cause: none of these is a folder.
      EXPECT_NE(std::string(e.what()).find("(Not a regular file: a FIFO, a device or a socket)"), std::string::npos)
          << e.what();
    } catch (std::exception const& e) {
      outcome = ReadableTypeName(typeid(e));
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
  try {
    ReadRegularFileIntoRawString(Folder(), 100);
    ADD_FAILURE() << "a folder was read";
  } catch (NotAFileError const& e) {
    EXPECT_NE(std::string(e.what()).find("EISDIR"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadRegularFileIntoRawString(Location("f"), 4), FileTooLargeToRead);
  // Asked last, after all the cases have run, since a single open at any point would count.
  EXPECT_FALSE(watch.Opened());

  RegularFileOpening const device = OpenRegularFileForReading("/dev/null");
  EXPECT_EQ(device.descriptor, -1);
  EXPECT_TRUE(device.notRegular);
  EXPECT_FALSE(device.folder);
  EXPECT_TRUE(OpenRegularFileForReading(PathOf("").c_str()).folder);
  RegularFileOpening const missing = OpenRegularFileForReading(PathOf("missing").c_str());
  EXPECT_EQ(missing.descriptor, -1);
  EXPECT_FALSE(missing.notRegular);
  EXPECT_EQ(missing.error, ENOENT);
}

// The watch the test above relies on: an open that came and went is seen, and none is not.
TEST_F(FileIOTest, AFifoWatchSeesAReaderThatCameAndWent) {
  {
    zln_test::FifoReaderWatch watch(PathOf("opened"));
    // A FIFO opened for reading with O_NONBLOCK succeeds at once. Without that flag the call would
    // wait for a writer.
    int const reader = open(PathOf("opened").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    close(reader);
    EXPECT_TRUE(watch.Opened());
  }
  zln_test::FifoReaderWatch watch(PathOf("untouched"));
  struct stat info {};
  // stat looks at the FIFO by name without opening it, so it must not count as a reader; it also
  // shows that the watch did create the FIFO.
  EXPECT_EQ(stat(PathOf("untouched").c_str(), &info), 0);
  EXPECT_FALSE(watch.Opened());
}

TEST_F(FileIOTest, OpensCloseOnExecAndCopiesTheContentEncoding) {
  FileLocation location = Make("a", "x");
  // The encoding belongs to the location, and the path has to take it over when it opens the file.
  location.SetContentEncoding(IANANamedTextEncoding("windows-1252"));
  FileReadingPath path(location);
  ASSERT_TRUE(path.IsOpen());
  EXPECT_NE(fcntl(path.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_FALSE(path.ContentEncoding().IsNull());
  EXPECT_EQ(*path.ContentEncoding(), IANANamedTextEncoding("windows-1252"));

  FileWritingPath writing(Location("b"), FileWritingPath::OpenNewFile());
  EXPECT_NE(fcntl(writing.ReadingPath().Descriptor(), F_GETFD) & FD_CLOEXEC, 0);

  path.Close();
  EXPECT_FALSE(path.IsOpen());
  EXPECT_EQ(path.Descriptor(), -1);
  EXPECT_THROW(path.Length(), FileNotOpenError);
  // Closing twice is allowed, whereas asking a closed path for its length throws.
  EXPECT_NO_THROW(path.Close());
}

TEST_F(FileIOTest, WritingModes) {
  std::string const hundred = Pattern(100);
  Make("f", hundred);
  {
    // This mode keeps what an existing file holds, unlike OpenNewFileOrAsNewFile below, which cuts
    // the same file to length 0.
    FileWritingPath path(Location("f"), FileWritingPath::OpenExistingFileOrNewFile());
    EXPECT_EQ(path.Length(), 100u);
  }
  EXPECT_EQ(Content("f"), hundred);
  EXPECT_THROW(FileWritingPath(Location("f"), FileWritingPath::OpenNewFile()), FileFoundError);
  {
    FileWritingPath path(Location("f"), FileWritingPath::OpenNewFileOrAsNewFile());
    EXPECT_TRUE(path.IsOpen());
    EXPECT_EQ(path.Length(), 0u);
  }

  // The mask takes permission bits from every new file, so it is set to a known value to make 0644
  // the expected mode. It belongs to the whole process and is put back before the checks.
  mode_t const old = umask(022);
  {
    FileWritingPath created(Location("new"), FileWritingPath::OpenNewFile());
    FileWritingPath orNew(Location("new2"), FileWritingPath::OpenExistingFileOrNewFile());
    FileWritingPath asNew(Location("new3"), FileWritingPath::OpenNewFileOrAsNewFile());
  }
  umask(old);
  for (char const* name : {"new", "new2", "new3"}) {
    EXPECT_EQ(std::filesystem::status(PathOf(name)).permissions(),
              std::filesystem::perms(0644))
        << name;
  }
}

// The writing modes, by name, each writing "new" through the location.
struct WritingMode {
  char const* name;
  std::function<void(FileLocation const&, FinalLink)> write;
};

// Built once and shared by all cases. OpenNewFile is left out because it refuses anything that
// already stands at the path, which the link tests check separately.
std::vector<WritingMode> const& WritingModes() {
  static std::vector<WritingMode> const modes = {
      {"existing",
       [](FileLocation const& at, FinalLink link) {
         FileWritingPath path(at, FileWritingPath::OpenExistingFile(), link);
         // This mode keeps the old content, so without the cut "new" written over "precious" would
         // leave "newcious".
         path.SetLength(0);
         FileWriter(path, 0) << ConstData(UTF8Ref("new"));
       }},
      {"existing or new",
       [](FileLocation const& at, FinalLink link) {
         FileWritingPath path(at, FileWritingPath::OpenExistingFileOrNewFile(), link);
         path.SetLength(0);
         FileWriter(path, 0) << ConstData(UTF8Ref("new"));
       }},
      {"new or as new",
       [](FileLocation const& at, FinalLink link) {
         FileWritingPath path(at, FileWritingPath::OpenNewFileOrAsNewFile(), link);
         // No cut is needed here, since this mode has already emptied the file.
         FileWriter(path, 0) << ConstData(UTF8Ref("new"));
       }},
  };
  return modes;
}

// Where the link is kept, and whether a write through it reaches the target.
struct LinkCase {
  char const* name;
  mode_t folderMode;
  // Whether the link belongs to another user (needs root to arrange).
  bool linkOfAnotherUser;
  FinalLink rule;
  // 0 written through; otherwise the SymbolicLinkRefused code.
  int refusal;
  // Whether the folder belongs to another user, who can write it whatever its mode.
  bool folderOfAnotherUser = false;
};

void PrintTo(LinkCase const& c, std::ostream* out) { *out << c.name; }

// FileIOTest already derives from ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class FinalLinkTest : public FileIOTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(FinalLinkTest, WritesThroughOrRefusesTheLink) {
  LinkCase const& c = GetParam();
  // Only root may give a file to another user, so these cases are skipped, not failed, for anyone
  // else.
  if ((c.linkOfAnotherUser || c.folderOfAnotherUser) && geteuid() != 0)
    GTEST_SKIP() << "needs root to give the link or the folder away";
  std::filesystem::create_directory(PathOf("kept"));
  Make("target", "precious");
  std::string const link = PathOf("kept/link");
  ASSERT_EQ(symlink(PathOf("target").c_str(), link.c_str()), 0);
  if (c.linkOfAnotherUser) {
    // lchown changes the owner of the link itself; chown would follow it and change the target
    // instead.
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  }
  // Set by chmod and not while creating the folder, because the process's mask could take away the
  // write bits that some cases depend on.
  ASSERT_EQ(chmod(PathOf("kept").c_str(), c.folderMode), 0);
  if (c.folderOfAnotherUser) {
    ASSERT_EQ(chown(PathOf("kept").c_str(), 65534, 65534), 0);
  }
  FileLocation const at(UTF8Ref(link));

  for (WritingMode const& mode : WritingModes()) {
    // Written again for each mode, as a mode that goes through the link leaves "new" behind.
    Make("target", "precious");
    if (c.refusal == 0) {
      mode.write(at, c.rule);
      EXPECT_EQ(Content("target"), "new") << mode.name;
      continue;
    }
    try {
      mode.write(at, c.rule);
      ADD_FAILURE() << mode.name << ": nothing thrown";
    } catch (SymbolicLinkRefused const& e) {
      EXPECT_EQ(e.GetCode(), c.refusal) << mode.name;
      // rfind with position 0 can match at the start only, so this asks whether the message begins
      // with the class and the link's own path, not the target's.
      EXPECT_EQ(std::string(e.what()).rfind("SymbolicLinkRefused: \"" + link + "\" (a symbolic link ", 0), 0u)
          << e.what();
    }
    // The refusal has to come before the target is emptied, or its content would be lost although
    // an error was reported.
    EXPECT_EQ(Content("target"), "precious") << mode.name;
  }
  // Creating a new file never goes through a link, dangling or not.
  Make("target", "precious");
  EXPECT_THROW(FileWritingPath(at, FileWritingPath::OpenNewFile(), c.rule), FileFoundError);
  EXPECT_EQ(Content("target"), "precious");
  // Reading follows the link wherever it is kept, unless links are refused.
  if (c.rule == FinalLink::FollowUnlessFolderShared) {
    EXPECT_EQ(ReadFileIntoRawString(at), "precious");
  }
  ASSERT_EQ(chmod(PathOf("kept").c_str(), 0700), 0);
}

constexpr FinalLink kFollow = FinalLink::FollowUnlessFolderShared;
constexpr FinalLink kRefuse = FinalLink::Refuse;

// A link is followed where no other user could have placed it: in a folder of one's own that
// others cannot write, or in a sticky folder (01777) when the link is one's own. A folder of
// another user is refused even with mode 0755 or the sticky bit, because its owner can change it.
// Under kRefuse the code is kLinkNotTaken even in a 0777 folder, so that rule comes before the
// look at the folder.
INSTANTIATE_TEST_SUITE_P(
    Folders, FinalLinkTest,
    ::testing::Values(
        LinkCase{"OwnerOnlyFolder", 0700, false, kFollow, 0},
        LinkCase{"ReadableFolder", 0755, false, kFollow, 0},
        LinkCase{"WorldWritableFolder", 0777, false, kFollow, SymbolicLinkRefused::kLinkInSharedFolder},
        LinkCase{"GroupWritableFolder", 0770, false, kFollow, SymbolicLinkRefused::kLinkInSharedFolder},
        LinkCase{"StickyFolderOwnLink", 01777, false, kFollow, 0},
        LinkCase{"StickyFolderOthersLink", 01777, true, kFollow, SymbolicLinkRefused::kLinkInSharedFolder},
        LinkCase{"AnotherUsersFolder", 0755, false, kFollow, SymbolicLinkRefused::kLinkInSharedFolder, true},
        LinkCase{"AnotherUsersStickyFolderOwnLink", 01777, false, kFollow,
                 SymbolicLinkRefused::kLinkInSharedFolder, true},
        LinkCase{"RefusedInOwnerOnlyFolder", 0700, false, kRefuse, SymbolicLinkRefused::kLinkNotTaken},
        LinkCase{"RefusedInSharedFolder", 0777, false, kRefuse, SymbolicLinkRefused::kLinkNotTaken}),
    [](::testing::TestParamInfo<LinkCase> const& info) { return std::string(info.param.name); });

TEST_F(FileIOTest, DanglingLinksAreNotCreatedThrough) {
  ASSERT_EQ(symlink(PathOf("nowhere").c_str(), PathOf("dangling").c_str()), 0);
  EXPECT_THROW(FileWritingPath(Location("dangling"), FileWritingPath::OpenNewFile()), FileFoundError);
  // exists is asked about the name the link points to: an open that went through the link would
  // have created that file.
  EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere")));
  EXPECT_THROW(FileReadingPath(Location("dangling")), FileNotFoundError);
  EXPECT_THROW(
      FileWritingPath(Location("dangling"), FileWritingPath::OpenExistingFileOrNewFile(), FinalLink::Refuse),
      SymbolicLinkRefused);
  EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere")));
}

// ---------------------------------------------------------------------------------------------
// Readers and writers.

TEST_F(FileIOTest, ReaderReadsFromItsOffset) {
  FileReadingPath path(Make("f", "0123456789"));
  FileReader reader(path, 6);
  // The length is that of the whole file and does not depend on the offset of 6.
  EXPECT_EQ(reader.Length(), 10u);
  EXPECT_EQ(ReadReader(reader), "6789");
  EXPECT_TRUE(reader.Finished());

  // Reset goes back to the start of the file, not to the offset the reader was made with, so the
  // next read gives "0123".
  reader.Reset();
  unsigned char range[4];
  reader >> Data(range, sizeof range);
  EXPECT_EQ(MakeString(ConstData(range, sizeof range)), "0123");
  EXPECT_EQ(reader.Offset(), 4u);

  reader.SetOffset(8);
  // Four bytes are wanted at offset 8 and two are left. The read throws, but the offset has moved
  // past those two, so a caller who goes on has to set it again.
  EXPECT_THROW(reader >> Data(range, sizeof range), EndOfFileError);
  EXPECT_EQ(reader.Offset(), 10u);

  // A reader without a path counts as finished, yet reading from it is an error.
  FileReader unbound;
  EXPECT_TRUE(unbound.Finished());
  EXPECT_THROW(unbound >> Data(range, sizeof range), FileNotOpenError);
}

TEST_F(FileIOTest, WriterAtTheEndAndReadersSharingAPath) {
  Make("f", Pattern(100));
  FileWritingPath path(Location("f"));
  FileWriter appender(path, FileWriter::WritePositionEndOfFile());
  EXPECT_EQ(appender.Offset(), 100u);
  // Each write moves the position on by what it wrote: 100 + 1 + 1 = 102.
  appender << "Z"_cd << UTF8Ref("!");
  EXPECT_EQ(appender.Offset(), 102u);

  // What one writer wrote, a reader of the same path sees at once.
  FileReader reader(path, 99);
  EXPECT_EQ(ReadReader(reader), Pattern(100).substr(99) + "Z!");

  // A second writer on the same path has a position of its own. It overwrites bytes 1 and 2 and
  // leaves the appended "Z!" in place.
  FileWriter writer(path, 1);
  writer << "BC"_cd;
  // Closing the path also ends the writers on it, so the write after this throws.
  path.Close();
  EXPECT_EQ(Content("f"), "a" + std::string("BC") + Pattern(100).substr(3) + "Z!");
  EXPECT_THROW(writer << "x"_cd, FileNotOpenError);
}

TEST_F(FileIOTest, TheLengthAtOpenIsTheLengthTheOpenFound) {
  FileReadingPath path(Make("f", "0123456789"));
  EXPECT_EQ(path.LengthAtOpen(), 10u);
  // The file grows behind the open path. Length asks again and finds 13, while LengthAtOpen stays
  // at 10.
  std::ofstream(PathOf("f"), std::ios::binary | std::ios::app) << "abc";
  EXPECT_EQ(path.Length(), 13u);
  EXPECT_EQ(path.LengthAtOpen(), 10u);
  path.Close();
  EXPECT_EQ(path.LengthAtOpen(), 0u);
  // The location outlives Close, so the same path can be opened again from it; the length at open
  // is then taken anew.
  path.OpenExisting(path.Location());
  EXPECT_EQ(path.LengthAtOpen(), 13u);
  for (std::string const bytes : {"", "x"}) {
    FileReadingPath small(Make("g", bytes));
    EXPECT_EQ(small.LengthAtOpen(), bytes.size()) << bytes.size();
  }
}

TEST_F(FileIOTest, SetLength) {
  FileWritingPath path(Make("f", "0123456789"));
  path.SetLength(4);
  EXPECT_EQ(path.Length(), 4u);
  // Growing the file from 4 to 6 fills the gap with zero bytes. The characters "45" cut off before
  // do not come back.
  path.SetLength(6);
  path.Close();
  EXPECT_EQ(Content("f"), std::string("0123\0\0", 6));
  FileWritingPath closed;
  EXPECT_THROW(closed.SetLength(0), FileNotOpenError);
  EXPECT_THROW(closed.Flush(), FileNotOpenError);
}

TEST(FileErrorTablesTest, EachTableNamesItsClass) {
  enum Table { ReadingPath, Writer, Reader };
  // Calls the class's own error table directly, so numbers that are hard to provoke with real
  // files can be checked too.
  auto const raise = [](Table table, int error) {
    switch (table) {
      case ReadingPath:
        MacintoshPlatform::FileReadingPath::ThrowError(error);
        break;
      case Writer:
        MacintoshPlatform::FileWriter::ThrowError(error);
        break;
      case Reader:
        MacintoshPlatform::FileReader::ThrowError(error);
        break;
    }
  };
  // The name of the class thrown, or "" for none.
  auto const thrown = [&](Table table, int error) -> std::string {
    try {
      raise(table, error);
      return "";
    } catch (FileIOError const& e) {
      EXPECT_EQ(e.GetCode(), error);
      return ReadableTypeName(typeid(e));
    }
  };
  struct Case {
    int error;
    char const* readingPath;
    char const* writer;
    char const* reader;
  };
  // The same number can mean different things by table: ENOSPC is DiskFullError for the writer
  // alone, EMSGSIZE is EndOfFileError for the reader alone, and EAGAIN is a lock error except for
  // the reader. The number 0 throws nothing, and a number without an entry of its own, such as
  // EXDEV, becomes plain FileIOError.
  Case const cases[] = {
      {0, "", "", ""},
      {EPERM, "FilePermissionError", "FilePermissionError", "FilePermissionError"},
      {EACCES, "FilePermissionError", "FilePermissionError", "FilePermissionError"},
      {EINVAL, "FileIOError", "FileIOError", "FilePermissionError"},
      {ENOENT, "FileNotFoundError", "FileNotFoundError", "FileIOError"},
      {EIO, "FileIOError", "FileIOError", "FileIOError"},
      {EBADF, "FileIOError", "FileIOError", "FileIOError"},
      {ENOMEM, "FileIOError", "FileIOError", "FileIOError"},
      {ENFILE, "FileIOError", "FileIOError", "FileIOError"},
      {EMFILE, "FileIOError", "FileIOError", "FileIOError"},
      {ENOTDIR, "DirectoryNotFoundError", "DirectoryNotFoundError", "FileIOError"},
      {ENAMETOOLONG, "DirectoryNotFoundError", "DirectoryNotFoundError", "FileIOError"},
      {ENOSPC, "FileIOError", "DiskFullError", "FileIOError"},
      {EAGAIN, "FileLockError", "FileLockError", "FileIOError"},
      {EMSGSIZE, "FileIOError", "FileIOError", "EndOfFileError"},
      {EXDEV, "FileIOError", "FileIOError", "FileIOError"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(thrown(ReadingPath, c.error), c.readingPath) << c.error;
    EXPECT_EQ(thrown(Writer, c.error), c.writer) << c.error;
    EXPECT_EQ(thrown(Reader, c.error), c.reader) << c.error;
  }
}

// ---------------------------------------------------------------------------------------------
// The reading loop.

TEST_F(FileIOTest, ReadingLoopChunks) {
  std::string const bytes = Pattern(10000);
  FileReadingPath path(Make("f", bytes));
  unsigned char storage[4096];
  Data const buffer(storage, sizeof storage);

  struct Case {
    unsigned long long start;
    unsigned long long end;
    std::vector<std::uint64_t> sizes;
  };
  // The end is exclusive. 10000 bytes give 4096 + 4096 + 1808, and 1 to 8193 is exactly two full
  // chunks with no empty one after them. A range of no bytes gives no chunk, even at the very end
  // of the file.
  Case const cases[] = {
      {0, 10000, {4096, 4096, 1808}},
      {9000, 9500, {500}},
      {5000, 5000, {}},
      {10000, 10000, {}},
      {1, 8193, {4096, 4096}},
  };
  for (Case const& c : cases) {
    FileReadingLoop loop(buffer, path, c.start, c.end);
    std::string read;
    EXPECT_EQ(LoopSizes(loop, &read), c.sizes) << c.start << "-" << c.end;
    EXPECT_EQ(read, bytes.substr(c.start, c.end - c.start));
    FileReadingLoop ranged(buffer, path, Range<unsigned long long>(c.start, c.end));
    EXPECT_EQ(LoopSizes(ranged), c.sizes);
  }

  FileReadingLoop toEnd(buffer, path, 0);
  EXPECT_EQ(LoopSizes(toEnd), (std::vector<std::uint64_t>{4096, 4096, 1808}));

  // A loop made with just a buffer counts as finished until Start gives it a path. From 9999 to
  // the end of 10000 bytes, one is left.
  FileReadingLoop idle(buffer);
  EXPECT_TRUE(idle.Finished());
  idle.Start(path, 9999);
  EXPECT_EQ(LoopSizes(idle), (std::vector<std::uint64_t>{1}));
}

TEST_F(FileIOTest, ReadingLoopPastTheEnd) {
  FileReadingPath path(Make("f", Pattern(5000)));
  unsigned char storage[4096];
  // The range reaches 1000 bytes past the file. What exists is still delivered, 4096 and then 5000
  // - 4096 = 904, and only the step after that throws.
  FileReadingLoop loop(Data(storage, sizeof storage), path, 0, 6000);
  EXPECT_EQ(loop.Chunk().size(), 4096u);
  ++loop;
  EXPECT_EQ(loop.Chunk().size(), 904u);
  EXPECT_THROW(++loop, FileReadingLoopEndOfFileError);
  EXPECT_TRUE(loop.Finished());

  // A start beyond the length, or an end before the start, fails in the constructor. A start
  // exactly at the length is allowed, as ReadingLoopChunks shows.
  EXPECT_THROW(FileReadingLoop(Data(storage, sizeof storage), path, 5001), FileReadingLoopEndOfFileError);
  EXPECT_THROW(FileReadingLoop(Data(storage, sizeof storage), path, 10, 5), FileReadingLoopEndOfFileError);
}

TEST_F(FileIOTest, ReadingLoopOverAShrinkingFile) {
  for (off_t const newLength : {off_t(0), off_t(5000)}) {
    FileReadingPath path(Make("f", Pattern(10000)));
    unsigned char storage[4096];
    FileReadingLoop loop(Data(storage, sizeof storage), path, 0);
    EXPECT_EQ(loop.Chunk().size(), 4096u);
    // The loop has settled on 10000 bytes and holds its first chunk when the file is cut. Cut to
    // 5000, it delivers the 904 bytes after the first 4096 and then throws; cut to 0, it throws at
    // the next step.
    ASSERT_EQ(truncate(PathOf("f").c_str(), newLength), 0);
    std::vector<std::uint64_t> sizes;
    EXPECT_THROW(
        {
          for (++loop; loop.Unfinished(); ++loop) sizes.push_back(loop.Chunk().size());
        },
        FileReadingLoopEndOfFileError)
        << newLength;
    EXPECT_EQ(sizes, newLength == 0 ? std::vector<std::uint64_t>{} : std::vector<std::uint64_t>{904});
    // The loop has to be finished after the throw, so that code which catches the error cannot
    // take the old chunk for new data.
    EXPECT_TRUE(loop.Finished());
  }
}

TEST_F(FileIOTest, ReadersOverAShrinkingFileRunDry) {
  FileReadingPath path(Make("f", Pattern(10000)));
  FileReader reader(path, 0);
  ASSERT_EQ(truncate(PathOf("f").c_str(), 3000), 0);
  RecordingDataReceiver receiver;
  EXPECT_THROW(ReadReader(reader, receiver), NoMoreData);

  SizeRecorder sizes;
  // All 9000 bytes lay within the file when it was opened, so the lack of data is an error here
  // and the range is not quietly shortened. The receiver gets the 3000 bytes that exist but no
  // End.
  EXPECT_THROW(ReadFileRange(reader, Range<unsigned long long>(0, 9000), sizes), NoMoreData);
  EXPECT_EQ(sizes.calls, (std::vector<std::string>{"Start", "3000"}));
}

// ---------------------------------------------------------------------------------------------
// Whole files into receivers.

TEST_F(FileIOTest, ReadFileInChunks) {
  std::string const bytes = Pattern(10000);
  FileLocation const location = Make("f", bytes);

  SizeRecorder whole;
  CountingBudget budget;
  ReadFile(location, whole, 0, &budget);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"Start", "4096", "4096", "1808", "End"}));
  EXPECT_EQ(whole.bytes, bytes);
  // The budget is asked once for each chunk, so a long read gives way regularly.
  EXPECT_EQ(budget.calls, 3);

  SizeRecorder part;
  // 200 is an end position and not a length, so 100 bytes arrive.
  ReadFile(location, part, 100, 200ull);
  EXPECT_EQ(part.calls, (std::vector<std::string>{"Start", "100", "End"}));
  EXPECT_EQ(part.bytes, bytes.substr(100, 100));

  SizeRecorder atEnd;
  ReadFile(location, atEnd, 10000);
  EXPECT_EQ(atEnd.calls, (std::vector<std::string>{"Start", "End"}));
}

TEST_F(FileIOTest, ReadFileFailuresPassThroughWithoutEnd) {
  FileLocation const location = Make("f", Pattern(10000));
  SizeRecorder stopped;
  CountingBudget budget;
  // The budget is asked after a chunk was delivered: stopping at the second call leaves two chunks
  // received and no End, from which a receiver can tell that its data is incomplete.
  budget.throwAt = 2;
  EXPECT_THROW(ReadFile(location, stopped, 0, &budget), CountingBudget::StopAfter);
  EXPECT_EQ(stopped.calls, (std::vector<std::string>{"Start", "4096", "4096"}));

  SizeRecorder missing;
  // The receiver is started before the file is opened, so it sees a Start even when there is no
  // file.
  EXPECT_THROW(ReadFile(Location("missing"), missing), FileNotFoundError);
  EXPECT_EQ(missing.calls, (std::vector<std::string>{"Start"}));
}

TEST_F(FileIOTest, ReadFileLines) {
  FileLocation const location = Make("f", "one\r\ntwo\nthree");
  RecordingLineReceiver lines;
  // Offset 5 is just behind "one" and its two-byte line break. The positions reported count from
  // there and not from the start of the file: "two" ends at 3, its break at 4, and the end is 4 +
  // 5 = 9.
  ReadFile(location, lines, 5);
  EXPECT_EQ(lines.calls,
            (std::vector<std::string>{"Start(0)", "Text(two)", "Break(3,4)", "Text(three)", "End(9)"}));

  RecordingLineReceiver first;
  ReadFile(location, first, 0, 3);
  EXPECT_EQ(first.calls, (std::vector<std::string>{"Start(0)", "Text(one)", "End(3)"}));
}

TEST_F(FileIOTest, ReadFileRangeCutsToTheRange) {
  std::string const bytes = Pattern(10000);
  FileReadingPath path(Make("f", bytes));
  FileReader reader(path, 0);
  SizeRecorder receiver;
  // Chunks are counted from the start of the range: 8500 = 4096 + 4096 + 308.
  ReadFileRange(reader, Range<unsigned long long>(1000, 9500), receiver);
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Start", "4096", "4096", "308", "End"}));
  EXPECT_EQ(receiver.bytes, bytes.substr(1000, 8500));

  SizeRecorder beyond;
  // A range that reaches past the file is cut to it and ends normally, giving the 10 bytes from
  // 9990, whereas FileReadingLoop throws when its end lies beyond the file.
  ReadFileRange(reader, Range<unsigned long long>(9990, 20000), beyond);
  EXPECT_EQ(beyond.calls, (std::vector<std::string>{"Start", "10", "End"}));
}

TEST_F(FileIOTest, Checksum) {
  struct Case {
    char const* content;
    std::uint32_t checksum;
  };
  Case const cases[] = {{"", 0}, {"123456789", 0xFC891918}};
  for (Case const& c : cases) {
    EXPECT_EQ(FileItem(Make("f", c.content)).Checksum(), c.checksum) << c.content;
  }
}

// ---------------------------------------------------------------------------------------------
// Receivers over files.

TEST_F(FileIOTest, FileDataReceiverAndSink) {
  Make("f", "0123456789");
  FileWritingPath path(Location("f"));
  FileWriter writer(path, 2);
  FileDataReceiver receiver(writer);
  StartReceiveAndEnd(receiver, "ab"_cd);

  FileDataSink sink;
  // The sink is given a path and an offset. Its four bytes start at 7 and run past the old end at
  // 10, so the file grows to 11 bytes.
  sink(path, 7);
  StartReceiveAndEnd(sink, "XYZW"_cd);
  path.Close();
  EXPECT_EQ(Content("f"), "01ab456XYZW");
}

TEST_F(FileIOTest, FileWriterCloserReplacesLineBreaks) {
  FileLocation const source = Make("in", "a\nb\r\n\rc");
  {
    // The old content is longer than the new, so any of it left in the file would show. A lone \n,
    // a lone \r and the pair \r\n each count as one break and become one \r\n.
    FileWriterCloser closer(Make("out", "old content that is longer"), FileWriterCloser::crlf);
    ReadFile(source, closer);
  }
  EXPECT_EQ(Content("out"), "a\r\nb\r\n\r\nc");
  {
    FileWriterCloser closer(Location("out"), FileWriterCloser::nothing);
    ReadFile(source, closer);
    // Closed by hand here, while the block above leaves it to the destructor; after either, the
    // whole text has to be in the file.
    closer.Close();
  }
  EXPECT_EQ(Content("out"), "abc");
}

// ---------------------------------------------------------------------------------------------
// Whole files as bytes and text.

TEST(BomEaterTest, RecognisesEachMark) {
  struct Case {
    std::string bytes;
    char const* encoding;
    std::size_t skipped;
  };
  // The UTF-32LE mark begins with the two bytes of the UTF-16LE mark, so the longer one has to be
  // tried first. Two of the three UTF-8 mark bytes are no mark: nothing is skipped and the
  // encoding given is kept.
  Case const cases[] = {
      {"\xEF\xBB\xBFx", "UTF-8", 3},
      {std::string("\xFF\xFE\0\0x", 5), "UTF-32LE", 4},
      {std::string("\0\0\xFE\xFFx", 5), "UTF-32BE", 4},
      {std::string("\xFF\xFEx\0", 4), "UTF-16LE", 2},
      {"\xFE\xFF\0x", "UTF-16BE", 2},
      {"\xEF\xBBx", "windows-1252", 0},
      {"", "windows-1252", 0},
  };
  for (Case const& c : cases) {
    ConstData const bytes(std::string_view(c.bytes));
    BomEaten const eaten = BomEater(bytes, IANANamedTextEncoding("windows-1252"));
    EXPECT_EQ(MakeString(eaten.encoding.Name()), c.encoding);
    // The text left is a view into the same memory and not a copy, so it lives only as long as the
    // bytes it was taken from.
    EXPECT_EQ(eaten.text.begin(), bytes.begin() + c.skipped);
    EXPECT_EQ(eaten.text.size(), bytes.size() - c.skipped);
  }
}

TEST_F(FileIOTest, ReadFileIntoUString) {
  // "hé" in UTF-16LE after its mark: the mark wins over the encoding given.
  Make("utf16", std::string("\xFF\xFEh\0\xE9\0", 6));
  for (char const* given : {"windows-1252", "UTF-8", "Shift_JIS"}) {
    AutoUString<UTF8> const text = ReadFileIntoUString(Location("utf16"), IANANamedTextEncoding(given));
    EXPECT_EQ(AsStringView(text.Ref()), "h\xC3\xA9") << given;
  }
  Make("latin", "caf\xE9");
  EXPECT_EQ(AsStringView(ReadFileIntoUString(Location("latin"), IANANamedTextEncoding("ISO-8859-1")).Ref()),
            "caf\xC3\xA9");
  // The std::string variant gives UTF-8 as well: the single byte E9 becomes C3 A9.
  EXPECT_EQ(ReadFileIntoString(Location("latin"), IANANamedTextEncoding("ISO-8859-1")), "caf\xC3\xA9");
  Make("empty", "");
  EXPECT_TRUE(ReadFileIntoUString(Location("empty"), IANANamedTextEncoding("UTF-16LE")).empty());

  // A text longer than one chunk whose characters straddle the chunk boundary.
  std::string utf16 = "\xFF\xFE";
  // The length 2 is given because a plain literal would end at its zero byte. Each pair is one
  // character and takes two units in UTF-8, so 40000 of them make the 80000 units expected below.
  for (int i = 0; i < 40000; ++i) utf16 += std::string("\xE9\0", 2);
  Make("long", utf16);
  AutoUString<UTF8> const text = ReadFileIntoUString(Location("long"), IANANamedTextEncoding("UTF-8"));
  ASSERT_EQ(text.SizeInUnits(), 80000u);
  EXPECT_EQ(AsStringView(text.Ref()).substr(79998), "\xC3\xA9");
}

TEST_F(FileIOTest, WholeFileBytes) {
  std::string const bytes = Pattern(70000);
  EXPECT_EQ(ReadFileIntoRawString(Make("f", bytes)), bytes);
  EXPECT_EQ(ReadFileIntoRawString(Make("empty", "")), "");
  // Outside input has a ceiling: at it the file is read, beyond it refused.
  EXPECT_EQ(ReadFileIntoRawString(Location("f"), bytes.size()), bytes);
  EXPECT_THROW(ReadFileIntoRawString(Location("f"), bytes.size() - 1), FileTooLargeToRead);

  // Writing to a location replaces the file; writing to an open path only overwrites.
  WriteConstDataToFile("short"_cd, Location("f"));
  EXPECT_EQ(Content("f"), "short");
  WriteUStringToFile(UTF8Ref("t\xC3\xA9xt"), Location("new"));
  EXPECT_EQ(Content("new"), "t\xC3\xA9xt");
  WriteStringToFile(std::string("a\0b", 3), Location("f"));
  EXPECT_EQ(Content("f"), std::string("a\0b", 3));

  FileWritingPath path(Location("f"));
  // The path is closed by this call, so it cannot be used for another write. Just the first byte
  // is replaced and the two after it stay.
  WriteConstDataToFilePath("Z"_cd, path);
  EXPECT_FALSE(path.IsOpen());
  EXPECT_EQ(Content("f"), std::string("Z\0b", 3));
}

}  // namespace

}  // namespace file_io_test
