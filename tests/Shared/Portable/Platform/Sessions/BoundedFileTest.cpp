#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Sessions/BoundedFile.h"

namespace {

TEST(BoundedFileTest, ReadsCutsOrRefusesByTheLimit) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zln-bounded-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  std::string const folder = pattern;
  std::string const big(100000, 'x');
  std::ofstream(folder + "/big") << big;
  std::ofstream(folder + "/four") << "abcd";
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);

  std::string content = "old";
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/big").c_str(), 100000, BeyondLimit::Refuse, content), 0);
  EXPECT_EQ(content, big);
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/big").c_str(), 99999, BeyondLimit::Refuse, content), EFBIG);
  EXPECT_TRUE(content.empty());
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/big").c_str(), 5, BeyondLimit::Cut, content), 0);
  EXPECT_EQ(content, "xxxxx");
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/four").c_str(), 4, BeyondLimit::Refuse, content), 0);
  EXPECT_EQ(content, "abcd");
  // A FIFO is never waited on.
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/fifo").c_str(), 4, BeyondLimit::Refuse, content), EINVAL);
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, folder.c_str(), 4, BeyondLimit::Refuse, content), EINVAL);
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/none").c_str(), 4, BeyondLimit::Refuse, content), ENOENT);
  std::filesystem::remove_all(folder);
}

}  // namespace
