/*
 * Exercises creating, deleting, moving, copying, replacing and syncing of files on the real file
 * system, checking contents, modes and the exact failure. The fixture fixes the umask at 022, on
 * which the expected modes rest, and restores the old one afterwards. Failures are checked by
 * exception type together with an error number. Links are planted in many tests to show that an
 * operation acts on the link and leaves its target alone. The program also defines its own fchmod,
 * which lets a test inspect a file just before its mode is set.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "FileTestFolder.h"
#include "Files/FileErrors.h"
#include "Files/FileOperations.h"

namespace file_operations_test {

// Called with the descriptor of every fchmod of this program before the mode changes, when set:
// a test sees there the mode a file had from its creation until then.
std::function<void(int)> g_beforeFchmod;

}  // namespace file_operations_test

// Every fchmod of this program passes here on its way to the system.
extern "C" int fchmod(int descriptor, mode_t mode) noexcept {
  if (file_operations_test::g_beforeFchmod) file_operations_test::g_beforeFchmod(descriptor);
  // The system call is made directly, since calling fchmod by name would come straight back here.
  // It returns -1 and sets errno as the library function does.
  return int(::syscall(SYS_fchmod, descriptor, mode));
}

namespace file_operations_test {

namespace {

using zln_test::ExpectFileError;

class FileOperationsTest : public zln_test::FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    // The mask belongs to the whole process, so the returned old value is kept for TearDown. Under
    // 022 a requested 0666 becomes 0644 and 0777 becomes 0755.
    m_umask = ::umask(022);
  }
  void TearDown() override {
    ::umask(m_umask);
    FileTestFolder::TearDown();
  }

  void SetMtime(std::string const& name, time_t seconds) const {
    // The first entry is the access time, the second the modification time; both get the same
    // whole second.
    timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(PathOf(name).c_str(), times), 0);
  }
  time_t MtimeOf(std::string const& path) const {
    struct stat info {};
    // An ASSERT cannot be used in a function that returns a value. After a failed stat the zeroed
    // structure gives 0.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtime;
  }

  // A folder on another volume than the test folder, or empty when there is none.
  std::string OtherVolumeFolder() {
    // Differing device numbers mean that a rename between the two folders fails with EXDEV, which
    // is the case the caller wants to provoke.
    struct stat here {};
    struct stat there {};
    if (::stat(m_folder.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
      return {};
    std::string templ = "/dev/shm/FileOpsTest.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) return {};
    // Kept so that RemoveOtherVolumeFolder knows what to delete; while it is empty that call does
    // nothing.
    m_other = templ;
    return templ;
  }
  void RemoveOtherVolumeFolder() const {
    if (m_other.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_other, ignored);
  }

  mode_t m_umask = 0;
  std::string m_other;
};

TEST_F(FileOperationsTest, CurrentUmaskReadsTheMaskWithoutChangingIt) {
  ::umask(027);
  EXPECT_EQ(CurrentUmask(), 027u);
  // umask returns the mask it replaces, so 027 here shows that the read before it left the mask as
  // it was.
  EXPECT_EQ(::umask(022), 027u);
  EXPECT_EQ(CurrentUmask(), 022u);
}

TEST_F(FileOperationsTest, CreateFileSetsAnExplicitModeExactlyAndLetsTheUmaskNarrow0666) {
  CreateFile(Location("exact"), FileCreatingInfo(0600));
  CreateFile(Location("masked"), FileCreatingInfo(0666));
  // 0600 shares no bits with the mask 022 and comes back unchanged, while 0666 loses the write
  // bits of group and others and ends as 0644.
  EXPECT_EQ(ModeOf("exact"), 0600u);
  EXPECT_EQ(ModeOf("masked"), 0644u);
}

TEST_F(FileOperationsTest, CreateFileNeverMakesAPrivateFileWiderThanAskedEvenForAnInstant) {
  // Made wider and narrowed afterwards, the file could be opened by another user in between and
  // read through that descriptor later.
  ::umask(0);
  // The mask of 0 narrows nothing, so the mode given at creation shows in full. Starting from
  // 07777 makes the test fail if the hook is never called.
  mode_t modeBeforeItWasSet = 07777;
  g_beforeFchmod = [&](int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0) modeBeforeItWasSet = info.st_mode & 07777;
  };
  CreateFile(Location("private"), FileCreatingInfo(0600));
  // The hook refers to a local variable of this test and must not outlive it.
  g_beforeFchmod = nullptr;
  // A narrower mode at creation would pass; just bits outside 0600 count as a failure.
  EXPECT_EQ(modeBeforeItWasSet & ~mode_t(0600), 0u) << std::oct << modeBeforeItWasSet;
  EXPECT_EQ(ModeOf("private"), 0600u);
}

TEST_F(FileOperationsTest, CreateFileNeverReusesOrFollowsWhatIsAtTheName) {
  MakeFile("old", "keep");
  ExpectFileError<FileFoundError>([&] { CreateFile(Location("old"), FileCreatingInfo()); }, 0);
  EXPECT_EQ(Content("old"), "keep");
  // A planted link to a file that does not exist yet must not make the agent create it.
  MakeLink("planted", PathOf("victim"));
  // The name counts as taken although the link leads nowhere. A check that followed the link would
  // find nothing there and go on.
  ExpectFileError<FileFoundError>([&] { CreateFile(Location("planted"), FileCreatingInfo()); }, 0);
  EXPECT_FALSE(Present("victim"));
  EXPECT_THROW(CreateFile(FileLocation(), FileCreatingInfo()), EmptyFileLocationError);
}

TEST_F(FileOperationsTest, CreateDirectoryNeedsItsParentAndANewName) {
  // A single level is made per call, so a missing parent is an ENOENT and is not created on the
  // way.
  ExpectFileError<FileIOError>([&] { CreateDirectory(Location("no/child"), DirectoryCreatingInfo()); },
                               ENOENT);
  MakeFolder("there");
  ExpectFileError<DirectoryFoundError>([&] { CreateDirectory(Location("there"), DirectoryCreatingInfo()); },
                                       0);
  CreateDirectory(Location("new"), DirectoryCreatingInfo(0777));
  EXPECT_EQ(ModeOf("new"), 0755u);
}

TEST_F(FileOperationsTest, UserAppFolderIsPrivateUnlessAKnownGroupIsConfigured) {
  // The setting is shared by the whole program and outlasts the test, so the previous value
  // returned here is put back at the end.
  UserAppAccess const before = SetUserAppAccess(UserAppAccess{});
  CreateDirectoryForUserAppAccess(Location("private"));
  EXPECT_EQ(ModeOf("private"), 0700u);

  // The process's own effective group is used, because an unprivileged process may give a folder
  // to a group it belongs to.
  group const* const someGroup = ::getgrgid(::getegid());
  ASSERT_NE(someGroup, nullptr);
  SetUserAppAccess(UserAppAccess{std::nullopt, someGroup->gr_name});
  CreateDirectoryForUserAppAccess(Location("shared"));
  // The group may list and enter the folder but not write to it.
  EXPECT_EQ(ModeOf("shared"), 0750u);
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("shared").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_gid, someGroup->gr_gid);

  // A group name that cannot be found falls back to the private mode instead of failing or opening
  // the folder wider.
  SetUserAppAccess(UserAppAccess{std::nullopt, "no-such-group-here"});
  CreateDirectoryForUserAppAccess(Location("unknown"));
  EXPECT_EQ(ModeOf("unknown"), 0700u);
  SetUserAppAccess(before);
}

TEST_F(FileOperationsTest, DeleteDirectoryRemovesALinkButNotTheFolderItLeadsTo) {
  MakeFile("full/file");
  ExpectFileError<FileIOError>([&] { DeleteDirectory(Location("full")); }, ENOTEMPTY);
  MakeLink("link", PathOf("full"));
  // Through the link the call would meet the full folder and fail as above; it succeeds because
  // the link itself is removed. A plain file and a missing name both count as no directory.
  DeleteDirectory(Location("link"));
  EXPECT_FALSE(Present("link"));
  EXPECT_TRUE(Present("full/file"));
  ExpectFileError<DirectoryNotFoundError>([&] { DeleteDirectory(Location("full/file")); }, 0);
  ExpectFileError<DirectoryNotFoundError>([&] { DeleteDirectory(Location("missing")); }, 0);
}

TEST_F(FileOperationsTest, DeleteRecursiveRemovesATreeButNeverWhatItsLinksLeadTo) {
  MakeFile("tree/a");
  MakeFile("tree/sub/b");
  MakeFile("tree/sub/deeper/c");
  MakeFile("outside/precious", "keep");
  // One link leads to a folder and one to a file, both outside the tree, so descending through
  // either would destroy "precious".
  MakeLink("tree/sub/to-outside", PathOf("outside"));
  MakeLink("tree/to-file", PathOf("outside/precious"));
  DeleteRecursive(Location("tree"));
  EXPECT_FALSE(Present("tree"));
  EXPECT_EQ(Content("outside/precious"), "keep");
}

TEST_F(FileOperationsTest, DeleteRecursiveLeavesDanglingLinksAndFailsOnTheirFolder) {
  MakeFile("tree/sub/file");
  MakeLink("tree/sub/dangling", PathOf("nowhere"));
  // The dangling link stays, so its folder is not empty and cannot be removed. The file beside it
  // is already gone: a failed call can leave the tree partly deleted.
  ExpectFileError<FileIOError>([&] { DeleteRecursive(Location("tree")); }, ENOTEMPTY);
  EXPECT_TRUE(Present("tree/sub/dangling"));
  EXPECT_FALSE(Present("tree/sub/file"));
}

TEST_F(FileOperationsTest, DeleteRecursiveOfALinkRemovesOnlyTheLink) {
  MakeFile("real/file");
  MakeLink("link", PathOf("real"));
  DeleteRecursive(Location("link"));
  EXPECT_FALSE(Present("link"));
  EXPECT_TRUE(Present("real/file"));
}

TEST_F(FileOperationsTest, DeleteRecursiveRefusesATreeDeeperThanItsBound) {
  std::string deep = "top";
  // Builds a chain of 300 folders below "top". The deepest one must still exist after the refusal.
  for (int level = 0; level < 300; ++level) deep += "/d";
  MakeFolder(deep);
  EXPECT_THROW(DeleteRecursive(Location("top")), FileIOError);
  EXPECT_TRUE(Present(deep));
}

TEST_F(FileOperationsTest, DeleteContentsKeepsTheFolderAndItemsOfOtherKinds) {
  MakeFile("folder/file");
  MakeFile("folder/sub/file");
  // A pipe is neither file nor folder. It is left in place without an error, so the folder need
  // not be empty after a successful call.
  ASSERT_EQ(::mkfifo(PathOf("folder/pipe").c_str(), 0600), 0);
  DeleteContents(Location("folder"));
  EXPECT_TRUE(Present("folder/pipe"));
  EXPECT_FALSE(Present("folder/file"));
  EXPECT_FALSE(Present("folder/sub"));
  ExpectFileError<DirectoryNotFoundError>([&] { DeleteContents(Location("folder/pipe")); }, 0);
  // The platform function reports a missing folder with its own exception type, unlike the outer
  // call above.
  EXPECT_THROW(MacintoshPlatform::DeleteContentsInternal(Location("missing")), InvalidStats);
}

TEST_F(FileOperationsTest, MoveFileRefusesAnExistingTargetAndAMissingSource) {
  MakeFile("from", "new");
  MakeFile("to", "old");
  // A plain rename would silently replace "to", so the refusal has to come from MoveFile; both
  // contents must be unchanged after it.
  ExpectFileError<FileFoundError>([&] { MoveFile(Location("from"), Location("to")); }, 0);
  EXPECT_EQ(Content("to"), "old");
  EXPECT_EQ(Content("from"), "new");
  ExpectFileError<FileNotFoundError>([&] { MoveFile(Location("missing"), Location("else")); }, 0);
  // Here the source exists and the target's folder does not, so the failure is reported as a move
  // error and not as a missing file.
  ExpectFileError<FileMoveError>([&] { MoveFile(Location("from"), Location("no/such/folder")); }, ENOENT);
  MoveFile(Location("from"), Location("moved"));
  EXPECT_EQ(Content("moved"), "new");
  EXPECT_FALSE(Present("from"));
}

TEST_F(FileOperationsTest, MoveAcrossVolumesCarriesFilesAndFoldersAndRefusesOtherItems) {
  std::string const other = OtherVolumeFolder();
  if (other.empty()) GTEST_SKIP() << "no second volume at /dev/shm";
  FileLocation const there(UTF8Ref(other));

  MakeFile("file", "content");
  // A time far in the past tells a carried-over time from one set by writing the new file.
  SetMtime("file", 1'000'000'000);
  MoveFile(Location("file"), FileLocation(there, UTF8Ref("file")));
  EXPECT_FALSE(Present("file"));
  EXPECT_EQ(MtimeOf(other + "/file"), 1'000'000'000);

  MakeFile("folder/sub/inner", "deep");
  // Between volumes a folder cannot simply be renamed, so the nested file shows that the whole
  // tree arrived.
  MoveFile(Location("folder"), FileLocation(there, UTF8Ref("folder")));
  EXPECT_FALSE(Present("folder"));
  EXPECT_TRUE(std::filesystem::is_regular_file(other + "/folder/sub/inner"));

  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  // A pipe has no contents to carry over, so the rename's EXDEV is what the caller sees, and the
  // source has to survive.
  ExpectFileError<FileMoveError>([&] { MoveFile(Location("pipe"), FileLocation(there, UTF8Ref("pipe"))); },
                                 EXDEV);
  EXPECT_TRUE(Present("pipe"));
  RemoveOtherVolumeFolder();
}

TEST(FileOperations, TheParentFolderOfAPath) {
  // The two edge cases give a folder that can be opened instead of an empty path: "/top" lies in
  // "/" and a bare name in ".".
  EXPECT_EQ(ParentFolderPath("/a/b/c"), "/a/b");
  EXPECT_EQ(ParentFolderPath("a/b"), "a");
  EXPECT_EQ(ParentFolderPath("/top"), "/");
  EXPECT_EQ(ParentFolderPath("name"), ".");
}

TEST_F(FileOperationsTest, SyncReachesAFileAndTheFolderHoldingAPath) {
  MakeFile("file", "bytes");
  MakeLink("link", PathOf("file"));
  SyncFile(Location("file"));
  SyncFile(Location("link"));
  ExpectFileError<FileIOError>([&] { SyncFile(Location("missing")); }, ENOENT);
  // This reports by its result where SyncFile throws. The last name in the path need not exist,
  // since the folder is what gets synced, but its parent has to be a folder: a missing one and a
  // plain file both give false.
  EXPECT_TRUE(SyncParentFolder(PathOf("file")));
  EXPECT_TRUE(SyncParentFolder("/top-level-name"));
  EXPECT_FALSE(SyncParentFolder(PathOf("missing/name")));
  EXPECT_FALSE(SyncParentFolder(PathOf("file") + "/name"));
  // A bare name is in the current folder.
  std::filesystem::path const previous = std::filesystem::current_path();
  // The current folder is process-wide, so it is set back right after the check.
  std::filesystem::current_path(m_folder);
  EXPECT_TRUE(SyncParentFolder("name"));
  std::filesystem::current_path(previous);
}

TEST_F(FileOperationsTest, CopyFileKeepsBytesAndModificationTimeButNotTheMode) {
  std::string bytes(200'000, '\0');
  // As 7 is odd, the values run through all 256 bytes before repeating, zero bytes and line ends
  // included, so a copy that treated the data as text would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
  MakeFile("source", bytes);
  ASSERT_EQ(::chmod(PathOf("source").c_str(), 0700), 0);
  SetMtime("source", 1'234'567'890);
  CopyFile(Location("source"), Location("copy"));
  EXPECT_EQ(Content("copy"), bytes);
  EXPECT_EQ(MtimeOf(PathOf("copy")), 1'234'567'890);
  // The source's 0700 is not carried over; the copy has what the mask 022 leaves of 0666.
  EXPECT_EQ(ModeOf("copy"), 0644u);

  // An existing target raises another type here than in MoveFile and CreateFile. A folder or a
  // dangling link as the source is reported as a file not found.
  ExpectFileError<FileExistsError>([&] { CopyFile(Location("source"), Location("copy")); }, 0);
  MakeFolder("folder");
  ExpectFileError<FileNotFoundError>([&] { CopyFile(Location("folder"), Location("x")); }, 0);
  MakeLink("dangling", PathOf("nowhere"));
  ExpectFileError<FileNotFoundError>([&] { CopyFile(Location("dangling"), Location("y")); }, 0);
}

TEST_F(FileOperationsTest, CopyFileInternalNeverWritesThroughALinkAtTheTarget) {
  MakeFile("source", "data");
  MakeLink("target", PathOf("victim"));
  // The inner function has to refuse the link by itself; writing through it would create "victim".
  EXPECT_THROW(MacintoshPlatform::CopyFileInternal(Location("source"), Location("target")), FileIOError);
  EXPECT_FALSE(Present("victim"));
}

TEST_F(FileOperationsTest, ReplaceFileContentsSwapsWholeFilesAndLeavesNothingBehindOnFailure) {
  MakeFile("file", "old contents");
  MakeLink("link", PathOf("victim"));
  // The result is 0 or an error number, and nothing is thrown. An existing file takes the new mode
  // as well as the new contents.
  EXPECT_EQ(ReplaceFileContents(PathOf("file"), "new", 0640), 0);
  EXPECT_EQ(ReplaceFileContents(PathOf("link"), "linked", 0600), 0);
  EXPECT_EQ(ReplaceFileContents(PathOf("empty"), "", 0600), 0);
  EXPECT_EQ(Content("file"), "new");
  EXPECT_EQ(ModeOf("file"), 0640u);
  // The link itself is replaced; what it led to is never created or written.
  struct stat info {};
  // lstat looks at the name itself, so a link still in place would show as a link and fail the
  // next check.
  ASSERT_EQ(::lstat(PathOf("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_FALSE(Present("victim"));
  EXPECT_EQ(Content("empty"), "");

  EXPECT_EQ(ReplaceFileContents(PathOf("missing/file"), "x", 0600), ENOENT);
  MakeFolder("folder");
  EXPECT_EQ(ReplaceFileContents(PathOf("folder"), "x", 0600), EISDIR);
  // The four entries are "file", "link", "empty" and "folder"; neither failed call may add to
  // them.
  auto const entries = std::distance(std::filesystem::directory_iterator(m_folder), {});
  EXPECT_EQ(entries, 4) << "a failed replacement left its new name behind";
}

// One change of mode, with the bits before and after it; the name also becomes the name of the
// test.
struct ModeCase {
  char const* name;
  unsigned int before;
  bool readOnly;  // SetFileReadOnly when true, SetFileExecutable otherwise
  bool flag;
  unsigned int after;
};
// The test library finds this by argument lookup, so it has to stay in the namespace of ModeCase;
// without it failures would show raw bytes.
void PrintTo(ModeCase const& c, std::ostream* out) { *out << c.name; }

class ModeBitsTest : public FileOperationsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeBitsTest, ChangesOnlyItsBits) {
  ModeCase const& c = GetParam();
  MakeFile("file");
  ASSERT_EQ(::chmod(PathOf("file").c_str(), c.before), 0);
  if (c.readOnly) {
    SetFileReadOnly(Location("file"), c.flag);
  } else {
    SetFileExecutable(Location("file"), c.flag);
  }
  EXPECT_EQ(ModeOf("file"), c.after);
}

// With the mask at 022, write access is added for the owner alone, 0444 | 0200 = 0644, while
// execute bits are untouched by the mask, 0600 | 0111 = 0711. Taking bits away ignores the mask:
// 0644 loses 0222 and gives 0444, 0755 loses 0111 and gives 0644.
INSTANTIATE_TEST_SUITE_P(Cases, ModeBitsTest,
                         ::testing::Values(ModeCase{"ReadOnly", 0644, true, true, 0444},
                                           ModeCase{"WritableLessUmask", 0444, true, false, 0644},
                                           ModeCase{"ExecutableLessUmask", 0600, false, true, 0711},
                                           ModeCase{"NotExecutable", 0755, false, false, 0644}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileOperationsTest, ModeChangesOfAMissingFileNameItAndTheCause) {
  ExpectFileError<FileIOError>([&] { SetFileReadOnly(Location("missing"), true); }, ENOENT);
  ExpectFileError<FileIOError>([&] { MacintoshPlatform::Chmod(Location("missing"), 0600); }, ENOENT);
}

}  // namespace

}  // namespace file_operations_test
