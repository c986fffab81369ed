#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Logging/LogPort.h"
#include "Core/ExceptionPL.h"
#include "FileTestFolder.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "Files/TemporaryFiles.h"
#include "Files/TemporaryLocations.h"

namespace temporary_files_test {

namespace {

using zln_test::ExpectFileError;

// One system root for the whole program: the temporary folder is fixed on its first use.
class SharedRoot {
 public:
  SharedRoot() {
    std::string templ = (std::filesystem::temp_directory_path() / "TemporaryFilesRoot.XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) m_path = templ;
  }
  ~SharedRoot() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::string const& Path() const { return m_path; }

 private:
  std::string m_path;
};

std::string const& RootPath() {
  static SharedRoot const root;
  return root.Path();
}

int NoPause(std::uint32_t) { return 0; }

class RecordingSink : public LogPort {
 public:
  bool HasWriter(std::string_view level) const override { return level == "debug"; }
  void Write(std::string_view level, std::string_view message) override {
    lines.push_back(std::string(level) + ": " + std::string(message));
  }
  std::vector<std::string> lines;
};

class TemporaryFilesTest : public zln_test::FileTestFolder {
 public:
  void SetUp() override {
    FileTestFolder::SetUp();
    ASSERT_FALSE(RootPath().empty());
    SystemRoot::Reset(RootPath());
    m_sleepBefore = FileRetry::SetSleep(&NoPause);
    m_sinkBefore = InstallLogPort(&m_sink);
  }
  void TearDown() override {
    InstallLogPort(m_sinkBefore);
    FileRetry::SetSleep(m_sleepBefore);
    SystemRoot::Reset("");
    FileTestFolder::TearDown();
  }

  static std::string TempFolder() { return RootPath() + "/var/tmp"; }
  static std::string Text(FileLocation const& location) { return std::string(AsStringView(location.Path())); }
  static bool Exists(FileLocation const& location) {
    struct stat info {};
    return ::lstat(Text(location).c_str(), &info) == 0;
  }
  // The folder and the name's prefix, and six more characters.
  static void ExpectUniqueName(FileLocation const& location, std::string const& folder,
                               std::string const& prefix) {
    std::string const path = Text(location);
    EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/") << path;
    std::string const name = path.substr(folder.size() + 1);
    EXPECT_EQ(name.substr(0, prefix.size()), prefix) << path;
    EXPECT_EQ(name.size(), prefix.size() + 6) << path;
  }

  RecordingSink m_sink;
  LogPort* m_sinkBefore = nullptr;
  FileRetry::SleepFunction m_sleepBefore = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Unique locations.

TEST_F(TemporaryFilesTest, UniqueFilesAndFoldersAreCreatedPrivateWithSixCharacters) {
  FileLocation const file = CreateUniqueFileLocation(UTF8Ref("temp"));
  ExpectUniqueName(file, TempFolder(), "temp");
  EXPECT_EQ(std::filesystem::status(Text(file)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  FileLocation const folder = CreateUniqueDirLocation(Folder(), UTF8Ref("temp"));
  ExpectUniqueName(folder, m_folder, "temp");
  EXPECT_TRUE(std::filesystem::is_directory(Text(folder)));
  EXPECT_EQ(std::filesystem::status(Text(folder)).permissions(), std::filesystem::perms::owner_all);
  EXPECT_NE(Text(CreateUniqueFileLocation(Folder(), UTF8Ref("x"))),
            Text(CreateUniqueFileLocation(Folder(), UTF8Ref("x"))));
  std::filesystem::remove(Text(file));
}

TEST_F(TemporaryFilesTest, ATemplateOfTheLimitOrLongerFailsWithTheKind) {
  std::string const prefix(1024 - m_folder.size() - 1 - 6, 'p');
  ExpectFileError<CreateUniqueFileLocationFailed>(
      [&] { CreateUniqueFileLocation(Folder(), UTF8Ref(prefix)); }, 0);
  ExpectFileError<CreateUniqueFileLocationFailed>([&] { CreateUniqueDirLocation(Folder(), UTF8Ref(prefix)); },
                                                  1);
  // One byte shorter fits (the name itself is then too long for the file system, which is
  // the system's own failure, reported the same way).
  EXPECT_THROW(CreateUniqueFileLocation(Folder(), UTF8Ref(prefix.substr(1))), CreateUniqueFileLocationFailed);
  EXPECT_THROW(CreateUniqueFileLocation(FileLocation(), UTF8Ref("x")), EmptyFileLocationError);
}

TEST_F(TemporaryFilesTest, TheHintIsTheFolderOrGivesItsParent) {
  MakeFile("sub/file");
  ExpectUniqueName(CreateUniqueFileLocationWithHint(Location("sub"), UTF8Ref("h")), PathOf("sub"), "h");
  ExpectUniqueName(CreateUniqueFileLocationWithHint(Location("sub/file"), UTF8Ref("h")), PathOf("sub"), "h");
  ExpectUniqueName(CreateUniqueFileLocationWithHint(Location("sub/new"), UTF8Ref("h")), PathOf("sub"), "h");
  EXPECT_THROW(CreateUniqueFileLocationWithHint(FileLocation(), UTF8Ref("h")), EmptyFileLocationError);
  EXPECT_THROW(LocationForTemporaryFile(FileLocation()), EmptyFileLocationError);
}

TEST_F(TemporaryFilesTest, LocationForTemporaryFileHandsOverACreatedPrivateFile) {
  FileLocation const beside = LocationForTemporaryFile(Location("target"));
  ExpectUniqueName(beside, m_folder, "temp");
  struct stat info {};
  ASSERT_EQ(::lstat(Text(beside).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The caller fills it with an open that accepts the existing file.
  FileWritingPath path(beside, FileWritingPath::OpenNewFileOrAsNewFile{});
  FileLocation const inTemp = LocationForTemporaryFile();
  ExpectUniqueName(inTemp, TempFolder(), "temp");
  EXPECT_TRUE(Exists(inTemp));
  std::filesystem::remove(Text(inTemp));
}

TEST_F(TemporaryFilesTest, MakeTemporaryFileLocationSwallowsFailures) {
  FileLocation location;
  ASSERT_TRUE(MakeTemporaryFileLocation(location, UStringRef<UTF8>()));
  ExpectUniqueName(location, TempFolder(), "zelnor");
  FileLocation const before = location;
  EXPECT_FALSE(MakeTemporaryFileLocation(location, UTF8Ref(std::string(2000, 'p'))));
  EXPECT_EQ(location, before);
  std::filesystem::remove(Text(location));
}

TEST_F(TemporaryFilesTest, WellKnownFoldersLieUnderTheSystemRoot) {
  EXPECT_EQ(Text(TemporaryFileDirLocation()), TempFolder());
  EXPECT_TRUE(std::filesystem::is_directory(TempFolder()));
  EXPECT_EQ(Text(UISessionDefaultDirectory(UStringRef<UTF8>())), RootPath() + "/var/tmp/ZLN/ClientUI");
  EXPECT_EQ(Text(UISessionDefaultDirectory(UTF8Ref("ann"))), RootPath() + "/var/tmp/ZLN/ClientUI/ann");
  try {
    CreateUniquePipeLocation(UTF8Ref("p"));
    ADD_FAILURE() << "nothing was thrown";
  } catch (ExceptionPL const& error) {
    EXPECT_STREQ(error.what(), "unimplemented");
  }
}

// ---------------------------------------------------------------------------------------------
// TemporaryFile.

TEST_F(TemporaryFilesTest, ATemporaryFileNotCommittedLeavesNothing) {
  FileLocation location;
  {
    TemporaryFile file;
    location = file.Location();
    ExpectUniqueName(location, TempFolder(), "zelnor");
    EXPECT_TRUE(Exists(location));
    FileWriter(file.Path(), 0) << UTF8Ref("data");
  }
  EXPECT_FALSE(Exists(location));
}

TEST_F(TemporaryFilesTest, AFailedCommitStaysPendingAndIsCleanedUp) {
  MakeFile("target", "old");
  FileLocation location;
  {
    TemporaryFile file(Location("target"));
    location = file.Location();
    ExpectUniqueName(location, m_folder, "zelnor");
    FileWriter(file.Path(), 0) << UTF8Ref("new");
    EXPECT_THROW(file.CommitMovingTo(Location("target")), FileFoundError);
    EXPECT_FALSE(file.IsCommitted());
  }
  EXPECT_FALSE(Exists(location));
  EXPECT_EQ(Content("target"), "old");
}

TEST_F(TemporaryFilesTest, CommitsPutTheFileInPlace) {
  MakeFile("replaced", "old");
  {
    TemporaryFile file(Folder());
    FileWriter(file.Path(), 0) << UTF8Ref("one");
    file.CommitReplacing(Location("replaced"));
    EXPECT_TRUE(file.IsCommitted());
  }
  EXPECT_EQ(Content("replaced"), "one");
  {
    TemporaryFile file(Folder());
    FileWriter(file.Path(), 0) << UTF8Ref("two");
    file.CommitMovingTo(Location("moved"));
  }
  EXPECT_EQ(Content("moved"), "two");
  FileLocation abandoned;
  {
    TemporaryFile file(Folder());
    abandoned = file.Location();
    file.Abandon();
    EXPECT_FALSE(Exists(abandoned));
    MakeFile(Text(abandoned).substr(m_folder.size() + 1), "somebody else's");
  }
  // Abandoned once: destruction does not delete what stands at the name afterwards.
  EXPECT_TRUE(Exists(abandoned));
}

TEST_F(TemporaryFilesTest, AnOpenThatFailsDeletesTheFileMadeForIt) {
  // The file made for the owner was swapped for a link before the open.
  MakeLink("made", PathOf("victim"));
  FileWritingPath path;
  EXPECT_THROW(MacintoshPlatform::OpenCreatedFileOrDelete(path, Location("made")), SymbolicLinkRefused);
  EXPECT_FALSE(Present("made"));
  EXPECT_FALSE(Present("victim"));
}

// ---------------------------------------------------------------------------------------------
// TemporaryFileLocation.

TEST_F(TemporaryFilesTest, CopiesShareTheFileUntilTheLastGoes) {
  auto first = std::make_unique<TemporaryFileLocation>(Folder());
  FileLocation const location = first->Location();
  ExpectUniqueName(location, m_folder, "zelnor");
  auto second = std::make_unique<TemporaryFileLocation>(Folder());
  FileLocation const replaced = second->Location();
  *second = *first;
  EXPECT_FALSE(Exists(replaced));
  first.reset();
  EXPECT_TRUE(Exists(location));
  second.reset();
  EXPECT_FALSE(Exists(location));
}

TEST_F(TemporaryFilesTest, AssigningToItselfKeepsTheFile) {
  TemporaryFileLocation owner(Folder());
  TemporaryFileLocation& same = owner;
  owner = same;
  EXPECT_TRUE(Exists(owner.Location()));
}

// ---------------------------------------------------------------------------------------------
// TemporaryDirectoryLocation.

TEST_F(TemporaryFilesTest, AnAbandonedTemporaryFolderIsGoneAndNotLoggedAgain) {
  {
    TemporaryDirectoryLocation folder(Folder());
    ExpectUniqueName(folder.Location(), m_folder, "temp");
    MakeFile(Text(folder.Location()).substr(m_folder.size() + 1) + "/inner");
    folder.Abandon();
    EXPECT_FALSE(Exists(folder.Location()));
  }
  EXPECT_TRUE(m_sink.lines.empty());
}

TEST_F(TemporaryFilesTest, ATemporaryFolderThatCannotBeRemovedIsLoggedAtDebugLevel) {
  std::string name;
  {
    TemporaryDirectoryLocation folder(Folder());
    name = Text(folder.Location()).substr(m_folder.size() + 1);
    MakeLink(name + "/dangling", PathOf("nowhere"));
  }
  EXPECT_EQ(m_sink.lines,
            std::vector<std::string>{"debug: Unable to delete TemporaryDirectoryLocation " + PathOf(name)});
  m_sink.lines.clear();
  {
    TemporaryDirectoryLocation folder(Folder());
    name = Text(folder.Location()).substr(m_folder.size() + 1);
  }
  EXPECT_FALSE(Present(name));
  EXPECT_TRUE(m_sink.lines.empty());
}

TEST_F(TemporaryFilesTest, ATemporaryFolderCommitsByMovingOrReplacing) {
  MakeFile("target/old");
  MakeFile("file");
  {
    TemporaryDirectoryLocation folder(Folder());
    MakeFile(Text(folder.Location()).substr(m_folder.size() + 1) + "/new");
    ExpectFileError<DirectoryNotFoundError>([&] { folder.CommitReplacing(Location("file")); }, 0);
    EXPECT_FALSE(folder.IsCommitted());
    folder.CommitReplacing(Location("target"));
  }
  EXPECT_TRUE(Present("target/new"));
  EXPECT_FALSE(Present("target/old"));
}

// ---------------------------------------------------------------------------------------------
// Tentative owners.

TEST_F(TemporaryFilesTest, TentativeLocationRemovesWhateverIsThereUnlessCommitted) {
  MakeFile("pending");
  MakeFile("kept");
  { TentativeFileLocation const pending(Location("pending")); }
  {
    TentativeFileLocation kept(Location("kept"));
    kept.Commit();
  }
  { TentativeFileLocation const missing(Location("missing")); }
  EXPECT_FALSE(Present("pending"));
  EXPECT_TRUE(Present("kept"));
}

TEST_F(TemporaryFilesTest, TentativeDirectoryGoesOnlyWhenEmptyAndUncommitted) {
  MakeFolder("existing");
  ExpectFileError<DirectoryFoundError>([&] { TentativeDirectory const again(Location("existing")); }, 0);
  { TentativeDirectory const empty(Location("empty")); }
  EXPECT_FALSE(Present("empty"));
  {
    TentativeDirectory const full(Location("full"));
    MakeFile("full/file");
  }
  EXPECT_TRUE(Present("full/file"));
  {
    TentativeDirectory kept(Location("kept"));
    EXPECT_EQ(ModeOf("kept"), 0777u & ~CurrentUmask());
    kept.Commit();
  }
  EXPECT_TRUE(Present("kept"));
}

TEST_F(TemporaryFilesTest, TentativeCreatingPathDeletesItsFileUnlessCommitted) {
  { TentativeFileCreatingPath const nothing; }
  {
    TentativeFileCreatingPath pending(Location("pending"));
    FileWriter(pending.Path(), 0) << UTF8Ref("x");
  }
  EXPECT_FALSE(Present("pending"));
  {
    TentativeFileCreatingPath kept(Location("kept"));
    FileWriter(kept.Path(), 0) << UTF8Ref("x");
    kept.Commit();
  }
  EXPECT_EQ(Content("kept"), "x");
  {
    TentativeFileCreatingPath later;
    EXPECT_THROW(later.OpenNew(Location("kept")), FileFoundError);
    later.OpenNew(Location("later"));
    EXPECT_TRUE(Present("later"));
  }
  EXPECT_FALSE(Present("later"));
  EXPECT_TRUE(Present("kept"));
}

}  // namespace

}  // namespace temporary_files_test
