#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Files/FileErrors.h"
#include "Files/SetDirectory.h"

namespace {

std::string Current() { return std::filesystem::current_path().string(); }

class SetDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_start = Current();
    std::string pattern = (std::filesystem::temp_directory_path() / "SetDirectoryTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = std::filesystem::canonical(pattern).string();
  }
  void TearDown() override {
    std::filesystem::current_path(m_start);
    std::filesystem::remove_all(m_folder);
  }

  std::string m_start;
  std::string m_folder;
};

TEST_F(SetDirectoryTest, ChangesForItsLifeAndRestores) {
  {
    SetDirectory scope{FileLocation(UTF8Ref(m_folder))};
    EXPECT_EQ(Current(), m_folder);
    EXPECT_EQ(AsStringView(scope.Remembered().Path()), m_start);
  }
  EXPECT_EQ(Current(), m_start);
}

TEST_F(SetDirectoryTest, ResetRestoresEarly) {
  SetDirectory scope{FileLocation(UTF8Ref(m_folder))};
  scope.Reset();
  EXPECT_EQ(Current(), m_start);
}

TEST_F(SetDirectoryTest, AFolderThatCannotBeEnteredThrowsAndChangesNothing) {
  std::string const missing = m_folder + "/missing";
  try {
    SetDirectory scope{FileLocation(UTF8Ref(missing))};
    FAIL() << "no error";
  } catch (FileNotFoundError const& error) {
    EXPECT_EQ(std::string(error.what()),
              "FileNotFoundError: \"" + missing + "\" (ENOENT: No such file or directory)");
  }
  EXPECT_EQ(Current(), m_start);
}

TEST_F(SetDirectoryTest, WithoutTargetOnlyRemembers) {
  {
    SetDirectory scope;
    std::filesystem::current_path(m_folder);
  }
  EXPECT_EQ(Current(), m_start);
}

}  // namespace
