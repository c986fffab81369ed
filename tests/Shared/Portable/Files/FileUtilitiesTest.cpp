#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "FileTestFolder.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "tests/TestRoot.h"

namespace file_utilities_test {

namespace {

using zln_test::ExpectFileError;

// The pauses the retry rule asked for, and what a test wants to happen at each.
std::vector<std::uint32_t> g_pauses;
std::function<void()> g_atPause;

int RecordPause(std::uint32_t milliseconds) {
  g_pauses.push_back(milliseconds);
  if (g_atPause) g_atPause();
  return 0;
}

std::string PathText(FileLocation const* location) {
  return location == nullptr ? "-" : std::string(AsStringView(location->Path()));
}

class RecordingRetryLog : public FileRetryLog {
 public:
  void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                       FileLocation const* second, unsigned int attempts) const override {
    calls.push_back("success " + Describe(operation, first, second, attempts));
  }
  void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                       FileLocation const* second, unsigned int attempts) const override {
    calls.push_back("failure " + Describe(operation, first, second, attempts));
  }
  static std::string Describe(UStringRef<UTF8> const& operation, FileLocation const* first,
                              FileLocation const* second, unsigned int attempts) {
    return std::string(AsStringView(operation)) + " " + PathText(first) + " " + PathText(second) + " " +
           std::to_string(attempts);
  }

  mutable std::vector<std::string> calls;
};

class FileUtilitiesTest : public zln_test::FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    m_umask = ::umask(022);
    g_pauses.clear();
    g_atPause = nullptr;
    m_sleepBefore = FileRetry::SetSleep(&RecordPause);
  }
  void TearDown() override {
    FileRetry::SetSleep(m_sleepBefore);
    g_atPause = nullptr;
    ::umask(m_umask);
    FileTestFolder::TearDown();
  }

  mode_t m_umask = 0;
  FileRetry::SleepFunction m_sleepBefore = nullptr;
};

TEST_F(FileUtilitiesTest, ASuccessAfterTwoFailuresIsLoggedOnceWithTheCountThree) {
  // The file to delete appears during the second pause.
  FileLocation const file = Location("late");
  g_atPause = [&] {
    if (g_pauses.size() == 2) MakeFile("late");
  };
  RecordingRetryLog log;
  DeleteFileWithRetry(file, log);
  EXPECT_EQ(g_pauses, (std::vector<std::uint32_t>{40, 80}));
  EXPECT_EQ(log.calls, std::vector<std::string>{"success DeleteFile " + PathOf("late") + " - 3"});
  EXPECT_FALSE(Present("late"));
}

TEST_F(FileUtilitiesTest, TheNinthFailureIsTheOnePassedOn) {
  int attempts = 0;
  RecordingRetryLog log;
  FileLocation const file = Location("f");
  ExpectFileError<FileIOError>(
      [&] {
        RetryFileOperation(UTF8Ref("Op"), &file, nullptr, log, [&] { throw FileIOError(file, ++attempts); });
      },
      9);
  EXPECT_EQ(attempts, 9);
  EXPECT_EQ(log.calls, std::vector<std::string>{"failure Op " + PathOf("f") + " - 9"});
}

TEST_F(FileUtilitiesTest, AFirstSuccessLogsNothing) {
  MakeFile("here");
  RecordingRetryLog log;
  DeleteFileWithRetry(Location("here"), log);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(g_pauses.empty());
}

TEST_F(FileUtilitiesTest, AnEmptyLocationIsPassedOnAtOnceUnlogged) {
  RecordingRetryLog log;
  EXPECT_THROW(DeleteFileWithRetry(FileLocation(), log), EmptyFileLocationError);
  EXPECT_THROW(MoveFileWithRetry(Location("a"), FileLocation(), log), EmptyFileLocationError);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(g_pauses.empty());
}

// Every wrapper, made to fail on every attempt: the ninth failure is logged under the
// wrapper's name and passed on, after the eight doubling pauses.
struct FailingCase {
  char const* name;
  std::function<void(zln_test::FileTestFolder&)> prepare;
  std::function<void(FileLocation const&, FileLocation const&, FileRetryLog const&)> call;
  bool twoLocations;
};
void PrintTo(FailingCase const& c, std::ostream* out) { *out << c.name; }

class RetryWrapperTest : public FileUtilitiesTest, public ::testing::WithParamInterface<FailingCase> {};

// Puts a file where the folder "a" was.
void FileForFolder(zln_test::FileTestFolder& f) {
  std::filesystem::remove_all(f.PathOf("a"));
  f.MakeFile("a");
}

TEST_P(RetryWrapperTest, FailsNineTimesThenLogsAndPassesTheErrorOn) {
  FailingCase const& c = GetParam();
  // "a" is a folder holding a file, "b" a file: each wrapper below fails on them for good.
  MakeFile("a/inside");
  MakeFile("b");
  if (c.prepare) c.prepare(*this);
  RecordingRetryLog log;
  EXPECT_THROW(c.call(Location("a"), Location("b"), log), FileIOError);
  std::string const second = c.twoLocations ? PathOf("b") : "-";
  EXPECT_EQ(log.calls, std::vector<std::string>{"failure " + std::string(c.name) + " " + PathOf("a") + " " +
                                                second + " 9"});
  EXPECT_EQ(g_pauses, (std::vector<std::uint32_t>{40, 80, 160, 320, 640, 1280, 2560, 5120}));
  EXPECT_EQ(std::accumulate(g_pauses.begin(), g_pauses.end(), 0u), 10'200u);
}

INSTANTIATE_TEST_SUITE_P(
    Wrappers, RetryWrapperTest,
    ::testing::Values(
        FailingCase{"CreateFile", nullptr,
                    [](auto& a, auto&, auto& log) { CreateFileWithRetry(a, FileCreatingInfo(), log); },
                    false},
        FailingCase{
            "CreateDirectory", nullptr,
            [](auto& a, auto&, auto& log) { CreateDirectoryWithRetry(a, DirectoryCreatingInfo(), log); },
            false},
        FailingCase{"DeleteFile", nullptr, [](auto& a, auto&, auto& log) { DeleteFileWithRetry(a, log); },
                    false},
        FailingCase{"DeleteDirectory", nullptr,
                    [](auto& a, auto&, auto& log) { DeleteDirectoryWithRetry(a, log); }, false},
        FailingCase{"MoveFile", nullptr, [](auto& a, auto& b, auto& log) { MoveFileWithRetry(a, b, log); },
                    true},
        FailingCase{"CopyFile", nullptr, [](auto& a, auto& b, auto& log) { CopyFileWithRetry(a, b, log); },
                    true},
        FailingCase{"ForceNonexistence", nullptr,
                    [](auto& a, auto&, auto& log) { ForceNonexistenceWithRetry(a, log); }, false},
        FailingCase{"ForceMoveFile",
                    [](auto& f) {
                      std::filesystem::remove(f.PathOf("b"));
                      f.MakeFile("b/inside");
                    },
                    [](auto& a, auto& b, auto& log) { ForceMoveFileWithRetry(a, b, log); }, true},
        FailingCase{"ForceCopyFile", nullptr,
                    [](auto& a, auto& b, auto& log) { ForceCopyFileWithRetry(a, b, log); }, true},
        FailingCase{"ForceDirectoryExistence", &FileForFolder,
                    [](auto& a, auto&, auto& log) { ForceDirectoryExistenceWithRetry(a, log); }, false},
        FailingCase{"ForceDirectoryExistenceWithInfo", &FileForFolder,
                    [](auto& a, auto&, auto& log) {
                      ForceDirectoryExistenceWithInfoWithRetry(a, DirectoryCreatingInfo(0700), log);
                    },
                    false},
        FailingCase{"DeleteContents", &FileForFolder,
                    [](auto& a, auto&, auto& log) { ForceDeleteContents(a, log); }, false},
        FailingCase{"DeleteRecursive", &FileForFolder,
                    [](auto& a, auto&, auto& log) { ForceDeleteRecursiveWithRetry(a, log); }, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileUtilitiesTest, ForceNonexistenceLeavesWhatItCannotRemoveAlone) {
  MakeLink("dangling", PathOf("nowhere"));
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  ForceNonexistence(Location("missing"));
  ForceNonexistence(Location("dangling"));
  ForceNonexistence(Location("pipe"));
  EXPECT_TRUE(Present("dangling"));
  EXPECT_TRUE(Present("pipe"));
  MakeFile("full/file");
  ExpectFileError<FileIOError>([&] { ForceNonexistence(Location("full")); }, ENOTEMPTY);
  MakeFolder("empty");
  ForceNonexistence(Location("empty"));
  EXPECT_FALSE(Present("empty"));
}

// What the deletion leaves (a pipe) keeps its folder: the forced deletion looks again a bounded
// number of times, as it does when another remover races it, and then passes the error on.
TEST_F(FileUtilitiesTest, ForceDeleteRecursivePassesOnAFolderThatStaysFull) {
  MakeFile("tree/sub/file");
  ASSERT_EQ(::mkfifo(PathOf("tree/sub/pipe").c_str(), 0600), 0);
  ExpectFileError<FileIOError>([&] { ForceDeleteRecursive(Location("tree")); }, ENOTEMPTY);
  EXPECT_FALSE(Present("tree/sub/file"));
  EXPECT_TRUE(Present("tree/sub/pipe"));
  ForceDeleteRecursive(Location("missing"));
  ::unlink(PathOf("tree/sub/pipe").c_str());
  ForceDeleteRecursive(Location("tree"));
  EXPECT_FALSE(Present("tree"));
}

TEST_F(FileUtilitiesTest, ForceMoveFileReplacesAFileButNotAFullFolderOrADanglingLink) {
  MakeFile("from", "new");
  MakeFile("to", "old");
  ForceMoveFile(Location("from"), Location("to"));
  EXPECT_EQ(Content("to"), "new");
  EXPECT_FALSE(Present("from"));

  MakeFile("full/file");
  ExpectFileError<FileIOError>([&] { ForceMoveFile(Location("to"), Location("full")); }, ENOTEMPTY);
  MakeLink("dangling", PathOf("nowhere"));
  ExpectFileError<FileFoundError>([&] { ForceMoveFile(Location("to"), Location("dangling")); }, 0);
  EXPECT_TRUE(Present("dangling"));
  ExpectFileError<FileNotFoundError>([&] { ForceMoveFile(Location("missing"), Location("x")); }, 0);
}

TEST_F(FileUtilitiesTest, ForceMoveFileHandlesEachKindOfSourceAndTarget) {
  // A file over a link to a file replaces the link; the file it led to stays as it was.
  MakeFile("kept", "kept");
  MakeLink("link", PathOf("kept"));
  MakeFile("from", "new");
  ForceMoveFile(Location("from"), Location("link"));
  EXPECT_FALSE(std::filesystem::is_symlink(PathOf("link")));
  EXPECT_EQ(Content("link"), "new");
  EXPECT_EQ(Content("kept"), "kept");

  // A file over an empty folder, and a folder over a file, replace what stood there.
  MakeFolder("empty");
  MakeFile("from", "over a folder");
  ForceMoveFile(Location("from"), Location("empty"));
  EXPECT_EQ(Content("empty"), "over a folder");
  MakeFile("folder/inner", "inside");
  MakeFile("file", "plain");
  ForceMoveFile(Location("folder"), Location("file"));
  EXPECT_EQ(Content("file/inner"), "inside");
  EXPECT_FALSE(Present("folder"));

  // A link is moved as a link, dangling or not.
  MakeLink("dangling", PathOf("nowhere"));
  ForceMoveFile(Location("dangling"), Location("moved"));
  EXPECT_EQ(std::filesystem::read_symlink(PathOf("moved")), PathOf("nowhere"));
  EXPECT_FALSE(Present("dangling"));

  // A pipe in the way is not removed.
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  MakeFile("from", "new");
  ExpectFileError<FileFoundError>([&] { ForceMoveFile(Location("from"), Location("pipe")); }, 0);
  EXPECT_EQ(Content("from"), "new");
}

TEST_F(FileUtilitiesTest, ForceMoveFileReplacesAFileOnAnotherVolume) {
  struct stat here {};
  struct stat there {};
  if (::stat(m_folder.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second volume at /dev/shm";
  zln_test::TestRoot const otherVolume("FileUtilitiesTest", "/dev/shm");
  ASSERT_FALSE(otherVolume.Path().empty());
  std::string const& other = otherVolume.Path();
  std::ofstream(other + "/from", std::ios::binary) << "new";
  MakeFile("to", "old");
  ForceMoveFile(FileLocation(UTF8Ref(other + "/from")), Location("to"));
  EXPECT_EQ(Content("to"), "new");
  EXPECT_FALSE(std::filesystem::exists(other + "/from"));
  std::error_code ignored;
  std::filesystem::remove_all(other, ignored);
}

TEST_F(FileUtilitiesTest, ForceCopyFileReplacesAFileAndRefusesADanglingLinkTarget) {
  MakeFile("from", "new");
  MakeFile("to", "old");
  ForceCopyFile(Location("from"), Location("to"));
  EXPECT_EQ(Content("to"), "new");
  EXPECT_EQ(Content("from"), "new");
  MakeLink("dangling", PathOf("victim"));
  EXPECT_THROW(ForceCopyFile(Location("from"), Location("dangling")), FileIOError);
  EXPECT_FALSE(Present("victim"));
  MakeFolder("folder");
  ExpectFileError<FileNotFoundError>([&] { ForceCopyFile(Location("folder"), Location("y")); }, 0);
}

// The copy is made beside the target and renamed over it: a copy that fails part way leaves the
// old file whole (and nothing of the attempt), where removing the target first would leave none.
TEST_F(FileUtilitiesTest, ForceCopyFileKeepsTheOldFileWhenTheCopyFails) {
  MakeFile("to", "old");
  MakeFile("from", "new bytes");
  {
    // Writes past two bytes fail (EFBIG) while the limit holds.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto const handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(ForceCopyFile(Location("from"), Location("to")), FileIOError);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
  }
  EXPECT_EQ(Content("to"), "old");
  MakeFile("from", "new");
  ForceCopyFile(Location("from"), Location("to"));
  EXPECT_EQ(Content("to"), "new");
  mode_t const mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf("to"), 0666u & ~mask);
  std::vector<std::string> names;
  for (auto const& entry : std::filesystem::directory_iterator(m_folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"from", "to"}));
}

TEST_F(FileUtilitiesTest, ForceDirectoryExistenceAcceptsFoldersAndLinksToThem) {
  MakeFolder("folder");
  MakeLink("link", PathOf("folder"));
  ForceDirectoryExistence(Location("folder"), DirectoryCreatingInfo());
  ForceDirectoryExistence(Location("link"), DirectoryCreatingInfo());
  ForceDirectoryExistence(Location("new"), DirectoryCreatingInfo(0700));
  EXPECT_EQ(ModeOf("new"), 0700u);
  MakeLink("dangling", PathOf("nowhere"));
  ExpectFileError<FileFoundError>(
      [&] { ForceDirectoryExistence(Location("dangling"), DirectoryCreatingInfo()); }, 0);
  ExpectFileError<FileIOError>(
      [&] { ForceDirectoryExistence(Location("no/parent"), DirectoryCreatingInfo()); }, ENOENT);
}

TEST_F(FileUtilitiesTest, CreateDirectoryTreeMakesTheMissingAncestorsWithTheUmask) {
  MakeFolder("a");
  CreateDirectoryTree(Location("a/b/c"));
  EXPECT_EQ(ModeOf("a/b"), 0755u);
  EXPECT_EQ(ModeOf("a/b/c"), 0755u);
  CreateDirectoryTree(Location("a/b/c"));

  MakeFile("x/file");
  try {
    CreateDirectoryTree(Location("x/file/c"));
    ADD_FAILURE() << "nothing was thrown";
  } catch (FileFoundError const& error) {
    EXPECT_NE(std::string(error.what()).find(PathOf("x/file") + "\""), std::string::npos) << error.what();
  }
  EXPECT_THROW(CreateDirectoryTree(FileLocation()), EmptyFileLocationError);
  EXPECT_THROW(CreateDirectoryTree(FileLocation(UTF8Ref("relative/path"))), InvalidFileLocation);
}

TEST_F(FileUtilitiesTest, CopyDirectoryContentsRecreatesTheTreeWithoutLinkedFolders) {
  MakeFile("from/one", "1");
  MakeFile("from/sub/two", "2");
  MakeFile("from/sub/deeper/three", "3");
  MakeFile("elsewhere/secret");
  MakeLink("from/linked", PathOf("elsewhere"));
  CopyDirectoryContents(Location("from"), Location("to/nested"));
  EXPECT_EQ(Content("to/nested/one"), "1");
  EXPECT_EQ(Content("to/nested/sub/two"), "2");
  EXPECT_EQ(Content("to/nested/sub/deeper/three"), "3");
  EXPECT_FALSE(Present("to/nested/linked"));
  ExpectFileError<DirectoryNotFoundError>([&] { CopyDirectoryContents(Location("from/one"), Location("t")); },
                                          0);
}

struct SameContentCase {
  char const* name;
  char const* a;  // null: missing
  char const* b;
  bool same;
};
void PrintTo(SameContentCase const& c, std::ostream* out) { *out << c.name; }

class SameFileContentTest : public FileUtilitiesTest,
                            public ::testing::WithParamInterface<SameContentCase> {};

std::string Expand(char const* text) {
  // "5000:x" stands for 4,999 bytes of a pattern followed by x.
  std::string const shorthand(text);
  if (shorthand.rfind("5000:", 0) != 0) return shorthand;
  std::string bytes(4999, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
  return bytes + shorthand.substr(5);
}

TEST_P(SameFileContentTest, ComparesBytes) {
  SameContentCase const& c = GetParam();
  if (c.a != nullptr) MakeFile("a", Expand(c.a));
  if (c.b != nullptr) MakeFile("b", Expand(c.b));
  EXPECT_EQ(SameFileContent(Location("a"), Location("b")), c.same);
  EXPECT_EQ(SameFileContent(Location("b"), Location("a")), c.same);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameFileContentTest,
                         ::testing::Values(SameContentCase{"BothMissing", nullptr, nullptr, true},
                                           SameContentCase{"OneMissing", "x", nullptr, false},
                                           SameContentCase{"BothEmpty", "", "", true},
                                           SameContentCase{"OtherLength", "abc", "abcd", false},
                                           SameContentCase{"LastByteDiffers", "5000:x", "5000:y", false},
                                           SameContentCase{"Equal", "5000:x", "5000:x", true}),
                         [](auto const& info) { return std::string(info.param.name); });

int g_renamePauses = 0;
void CountRenamePause(unsigned int argument) {
  EXPECT_EQ(argument, 7u);
  ++g_renamePauses;
}

TEST_F(FileUtilitiesTest, RenameFileWithRetryReportsTheLastFailureWithoutThrowing) {
  MakeFile("from");
  unsigned int failures = 99;
  unsigned int code = 99;
  CopiedUString<UTF8> message;
  g_renamePauses = 0;
  RenameFileWithRetry(Location("from"), Location("no/folder/to"), 3, 7, &CountRenamePause, failures, code,
                      message);
  EXPECT_EQ(failures, 3u);
  EXPECT_EQ(code, unsigned(ENOENT));
  EXPECT_EQ(AsStringView(message.Ref()), "FileMoveError");
  EXPECT_EQ(g_renamePauses, 3);

  RenameFileWithRetry(Location("from"), Location("to"), 3, 7, &CountRenamePause, failures, code, message);
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(Present("to"));
  RenameFileWithRetry(Location("to"), Location("x"), 0, 7, nullptr, failures, code, message);
  EXPECT_TRUE(Present("to"));
}

TEST_F(FileUtilitiesTest, DiskUsageCountsFilesAndLinksToFilesDirectlyInTheFolder) {
  MakeFile("folder/a", std::string(100, 'a'));
  MakeFile("folder/sub/b", std::string(1000, 'b'));
  MakeFile("outside", std::string(10, 'c'));
  MakeLink("folder/link", PathOf("outside"));
  EXPECT_EQ(DiskUsage(Location("folder")), 110u);
  EXPECT_EQ(DiskUsage(Location("missing")), 0u);
  EXPECT_EQ(DiskUsageRecursive(Location("folder")), 1110u);
  EXPECT_EQ(DiskUsageRecursive(FileLocation()), 0u);
}

TEST_F(FileUtilitiesTest, DiskUsageRecursiveEndsOnACycleOfLinksAndCountsEachFolderOnce) {
  MakeFile("top/a", std::string(100, 'a'));
  MakeFile("top/sub/b", std::string(20, 'b'));
  MakeLink("top/sub/up", PathOf("top"));
  MakeLink("top/again", PathOf("top/sub"));
  EXPECT_EQ(DiskUsageRecursive(Location("top")), 120u);
}

}  // namespace

}  // namespace file_utilities_test
