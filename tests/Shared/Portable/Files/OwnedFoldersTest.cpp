#include "Files/OwnedFolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/AsOtherUser.h"
#include "tests/Shared/Portable/Files/FileTestFolder.h"

namespace {

namespace fs = std::filesystem;

// The test folder (root's, 0755) holds "open", a folder every user may write, as "/var/tmp" is.
class OwnedFolders : public zln_test::FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    ::chmod(m_folder.c_str(), 0755);
    MakeFolder("open");
    ::chmod(PathOf("open").c_str(), 01777);
    MakeFile("elsewhere/precious", "keep");
  }
  void TearDown() override {
    for (int folder : m_open) ::close(folder);
    FileTestFolder::TearDown();
  }
  int Open(std::string const& name) {
    int const folder = ::open(PathOf(name).c_str(), O_RDONLY | O_DIRECTORY);
    m_open.push_back(folder);
    return folder;
  }
  int Keep(int folder) {
    if (folder >= 0) m_open.push_back(folder);
    return folder;
  }
  uid_t OwnerOf(std::string const& name) const {
    struct stat info {};
    EXPECT_EQ(::lstat(PathOf(name).c_str(), &info), 0) << name;
    return info.st_uid;
  }
  // Whether `folder` is the agent's own folder at `name`: the descriptor and the name agree.
  bool IsOwnFolderAt(int folder, std::string const& name) const {
    struct stat opened {};
    struct stat named {};
    return folder >= 0 && ::fstat(folder, &opened) == 0 && ::lstat(PathOf(name).c_str(), &named) == 0 &&
           S_ISDIR(named.st_mode) && opened.st_ino == named.st_ino && opened.st_uid == ::geteuid();
  }
  std::vector<std::string> Names(std::string const& name) const {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(PathOf(name))) names.push_back(entry.path().filename().string());
    return names;
  }
  void ExpectPreciousUntouched() {
    EXPECT_EQ(Content("elsewhere/precious"), "keep");
    EXPECT_EQ(Names("elsewhere").size(), 1u);
    EXPECT_EQ(ModeOf("elsewhere") & 07777, 0755u);
  }

  std::vector<int> m_open;
  std::vector<::OwnedFolders::Refusal> m_refusals;
};

// What another user plants at "open/ui" before the agent asks for its folder there.
struct Planting {
  char const* what;
  bool (*plant)(std::string const& at, std::string const& elsewhere);
  char const* cause;
  char const* outcome;
};

bool PlantLink(std::string const& at, std::string const& elsewhere) { return ::symlink(elsewhere.c_str(), at.c_str()) == 0; }
bool PlantFolder(std::string const& at, std::string const&) {
  return ::mkdir(at.c_str(), 0777) == 0 && bool(std::ofstream(at + "/theirs") << "theirs");
}
bool PlantFile(std::string const& at, std::string const&) { return bool(std::ofstream(at) << "theirs"); }
bool PlantDangling(std::string const& at, std::string const&) { return ::symlink("/nowhere/at/all", at.c_str()) == 0; }

Planting const kPlantings[] = {
    {"link to a folder", PlantLink, "a link", "removed"},
    {"dangling link", PlantDangling, "a link", "removed"},
    {"non-empty folder", PlantFolder, "a folder of user id 65534", "moved aside to "},
    {"file", PlantFile, "not a folder", "moved aside to "},
};

TEST_F(OwnedFolders, WhatAnotherUserPlantsAtTheNameIsNeverFollowedAndNeverBlocks) {
  if (!zln_test::CanActAsOtherUser()) GTEST_SKIP() << "planting as another user needs root";
  for (Planting const& planting : kPlantings) {
    SCOPED_TRACE(planting.what);
    std::string const at = PathOf("open/ui");
    ASSERT_TRUE(zln_test::AsOtherUser([&] { return planting.plant(at, PathOf("elsewhere")); }));
    m_refusals.clear();
    int const folder = Keep(::OwnedFolders::OpenChild(Open("open"), PathOf("open"), "ui", 01777, true, m_refusals));
    EXPECT_TRUE(IsOwnFolderAt(folder, "open/ui"));
    EXPECT_EQ(ModeOf("open/ui") & 07777, 01777u);
    ExpectPreciousUntouched();
    ASSERT_EQ(m_refusals.size(), 1u);
    EXPECT_EQ(m_refusals[0].path, at);
    EXPECT_EQ(m_refusals[0].cause, planting.cause);
    EXPECT_EQ(m_refusals[0].outcome.rfind(planting.outcome, 0), 0u) << m_refusals[0].outcome;
    EXPECT_NE(::OwnedFolders::Describe(m_refusals[0]).find(at), std::string::npos);
    // What was moved aside is still the planter's, whole.
    if (m_refusals[0].outcome != "removed") {
      std::string const aside = m_refusals[0].outcome.substr(std::string("moved aside to ").size());
      struct stat info {};
      ASSERT_EQ(::lstat(aside.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, zln_test::kOtherUser);
      fs::remove_all(aside);
    }
    fs::remove_all(at);
  }
}

TEST_F(OwnedFolders, EveryLevelOfAPathIsOpenedWithoutFollowingAPlantedItem) {
  if (!zln_test::CanActAsOtherUser()) GTEST_SKIP() << "planting as another user needs root";
  for (Planting const& planting : kPlantings) {
    for (std::string const level : {"open/a", "open/a/b", "open/a/b/c"}) {
      SCOPED_TRACE(std::string(planting.what) + " at " + level);
      // The levels above the planted one are the agent's, but "open/a" is open to everyone.
      std::string const parent = fs::path(level).parent_path().string();
      if (parent != "open") {
        MakeFolder(parent);
        ::chmod(PathOf("open/a").c_str(), 01777);
        if (parent == "open/a/b") ::chmod(PathOf(parent).c_str(), 01777);
      }
      ASSERT_TRUE(zln_test::AsOtherUser([&] { return planting.plant(PathOf(level), PathOf("elsewhere")); }));
      m_refusals.clear();
      int const folder = Keep(::OwnedFolders::OpenPath(m_folder, "open/a/b/c", true, 0755, m_refusals));
      EXPECT_TRUE(IsOwnFolderAt(folder, "open/a/b/c"));
      for (std::string const made : {"open/a", "open/a/b"}) EXPECT_TRUE(IsOwnFolderAt(Keep(::open(PathOf(made).c_str(), O_RDONLY)), made));
      ExpectPreciousUntouched();
      ASSERT_EQ(m_refusals.size(), 1u);
      EXPECT_EQ(m_refusals[0].path, PathOf(level));
      fs::remove_all(PathOf("open"));
      MakeFolder("open");
      ::chmod(PathOf("open").c_str(), 01777);
    }
  }
}

TEST_F(OwnedFolders, AnotherUsersFolderInAFolderOnlyRootWritesIsRefusedAndLeft) {
  if (!zln_test::CanActAsOtherUser()) GTEST_SKIP() << "another user's folder needs root to make";
  MakeFolder("closed/theirs");
  ASSERT_EQ(::chown(PathOf("closed/theirs").c_str(), zln_test::kOtherUser, zln_test::kOtherGroup), 0);
  EXPECT_LT(::OwnedFolders::OpenPath(m_folder, "closed/theirs/ui", true, 0755, m_refusals), 0);
  EXPECT_FALSE(Present("closed/theirs/ui"));
  EXPECT_EQ(OwnerOf("closed/theirs"), zln_test::kOtherUser);
  ASSERT_EQ(m_refusals.size(), 1u);
  EXPECT_EQ(::OwnedFolders::Describe(m_refusals[0]),
            "Refused " + PathOf("closed/theirs") + ": it is a folder of user id 65534; left in place.");
}

TEST_F(OwnedFolders, ASystemLinkInAFolderOnlyRootWritesIsFollowed) {
  MakeFolder("private/var");
  MakeLink("var", PathOf("private/var"));
  int const folder = Keep(::OwnedFolders::OpenPath(m_folder, "var/tmp", true, 01777, m_refusals));
  EXPECT_TRUE(IsOwnFolderAt(folder, "private/var/tmp"));
  EXPECT_TRUE(m_refusals.empty());
  EXPECT_EQ(ModeOf("private/var/tmp") & 07777, 01777u);
  // In a folder that others write, the same link is not followed.
  MakeLink("open/var", PathOf("private/var"));
  EXPECT_TRUE(IsOwnFolderAt(Keep(::OwnedFolders::OpenPath(m_folder, "open/var/tmp", true, 0755, m_refusals)), "open/var/tmp"));
  EXPECT_FALSE(fs::is_symlink(PathOf("open/var")));
}

TEST_F(OwnedFolders, MissingFoldersAreMadeWithTheModeAndExistingOnesKeepTheirs) {
  MakeFolder("kept");
  ::chmod(PathOf("kept").c_str(), 0711);
  EXPECT_LT(::OwnedFolders::OpenPath(m_folder, "kept/new", false, 0755, m_refusals), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(Present("kept/new"));
  EXPECT_GE(Keep(::OwnedFolders::OpenPath(m_folder, "kept/new/er", true, 0750, m_refusals)), 0);
  EXPECT_EQ(ModeOf("kept") & 07777, 0711u);
  EXPECT_EQ(ModeOf("kept/new") & 07777, 0750u);
  EXPECT_EQ(ModeOf("kept/new/er") & 07777, 0750u);
  EXPECT_LT(::OwnedFolders::OpenPath(m_folder, "kept/../elsewhere", false, 0755, m_refusals), 0);
  EXPECT_TRUE(m_refusals.empty());
}

TEST_F(OwnedFolders, EmptyingAFolderRemovesLinksWithoutEnteringThem) {
  MakeFile("ui/session/deep/er/file", "gone");
  MakeLink("ui/session/out", PathOf("elsewhere"));
  MakeLink("ui/outfile", PathOf("elsewhere/precious"));
  MakeFile("ui/plain", "gone");
  EXPECT_TRUE(::OwnedFolders::EmptyFolder(Open("ui")));
  EXPECT_TRUE(Names("ui").empty());
  ExpectPreciousUntouched();
}

TEST_F(OwnedFolders, EmptyingStopsAtItsDepthBound) {
  std::string deep = "ui";
  for (int level = 0; level <= ::OwnedFolders::kMaxDepth + 1; ++level) deep += "/d";
  MakeFolder(deep);
  EXPECT_FALSE(::OwnedFolders::EmptyFolder(Open("ui")));
  std::string shallow = "ui2";
  for (int level = 0; level < ::OwnedFolders::kMaxDepth; ++level) shallow += "/d";
  MakeFile(shallow + "/f");
  EXPECT_TRUE(::OwnedFolders::EmptyFolder(Open("ui2")));
  EXPECT_TRUE(Names("ui2").empty());
}

}  // namespace
