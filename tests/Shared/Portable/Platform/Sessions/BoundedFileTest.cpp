/*
 * Checks that ReadBoundedFile returns an errno value, fills the caller's string up to a limit, and
 * treats a longer file as the BeyondLimit mode says: Refuse gives EFBIG and an empty string, Cut
 * gives the leading bytes. The first two tests write files into a temporary folder of their own
 * and read them back by path. The last reads the process's own entry under /proc, so it needs no
 * folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Sessions/BoundedFile.h"
#include "tests/TestRoot.h"

namespace {

TEST(BoundedFileTest, ReadsCutsOrRefusesByTheLimit) {
  zln_test::TestRoot const root("zln-bounded");
  ASSERT_FALSE(root.Path().empty()) << std::strerror(errno);
  std::string const& pattern = root.Path();
  std::string const folder = pattern;
  std::string const big(100000, 'x');
  std::ofstream(folder + "/big") << big;
  std::ofstream(folder + "/four") << "abcd";
  // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang the test
  // here instead of failing it.
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);

  // The old text shows that a read replaces what the string held and does not append to it.
  std::string content = "old";
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, (folder + "/big").c_str(), 100000, BeyondLimit::Refuse, content), 0);
  EXPECT_EQ(content, big);
  // One byte below the file's size is already too little, and the content of the read before must
  // not survive the refusal.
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

// Small files are read through a buffer of a page and larger ones go on into a growing string;
// the sizes around both steps must read, cut or refuse exactly as the limit says.
TEST(BoundedFileTest, ReadsEverySizeAroundTheBufferSteps) {
  zln_test::TestRoot const root("zln-bounded");
  ASSERT_FALSE(root.Path().empty()) << std::strerror(errno);
  std::string const& pattern = root.Path();
  std::string const folder = pattern;
  std::string all(200000, '\0');
  // The letters repeat every 23 bytes, which does not divide the buffer sizes. 4096 % 23 is 2, so
  // a page that is lost or read twice shifts the letters by two and the comparison fails.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = char('a' + i % 23);
  struct Case {
    std::size_t size;
    std::size_t limit;
    BeyondLimit beyond;
    int error;
    // Length of the expected content, counted from the start of the file; zero where the read is
    // refused.
    std::size_t read;
  } const cases[] = {
      {0, 10, BeyondLimit::Refuse, 0, 0},
      {1, 0, BeyondLimit::Refuse, EFBIG, 0},
      {1, 0, BeyondLimit::Cut, 0, 0},
      {4095, 4096, BeyondLimit::Refuse, 0, 4095},
      {4096, 4096, BeyondLimit::Refuse, 0, 4096},
      {4096, 4095, BeyondLimit::Refuse, EFBIG, 0},
      {4096, 4095, BeyondLimit::Cut, 0, 4095},
      {4096, 4096, BeyondLimit::Cut, 0, 4096},
      {4096, 100000, BeyondLimit::Refuse, 0, 4096},
      {4097, 4096, BeyondLimit::Refuse, EFBIG, 0},
      {4097, 4096, BeyondLimit::Cut, 0, 4096},
      {4097, 100000, BeyondLimit::Refuse, 0, 4097},
      {65536, 65536, BeyondLimit::Refuse, 0, 65536},
      {65537, 65536, BeyondLimit::Refuse, EFBIG, 0},
      {65537, 200000, BeyondLimit::Cut, 0, 65537},
      {200000, 200000, BeyondLimit::Refuse, 0, 200000},
      {200000, 199999, BeyondLimit::Refuse, EFBIG, 0},
      {200000, 131073, BeyondLimit::Cut, 0, 131073},
  };
  for (Case const& c : cases) {
    std::string const path = folder + "/" + std::to_string(c.size);
    // Several cases share a size and so a path; truncating gives each case a fresh file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << all.substr(0, c.size);
    std::string content = "old";
    std::string const label = std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit) +
                              (c.beyond == BeyondLimit::Cut ? " cut" : " refused");
    EXPECT_EQ(ReadBoundedFile(AT_FDCWD, path.c_str(), c.limit, c.beyond, content), c.error) << label;
    // Compared inside EXPECT_TRUE so that a failure prints the label and a length, not up to
    // 200000 letters.
    EXPECT_TRUE(content == all.substr(0, c.read)) << label << ": " << content.size() << " bytes read";
  }
  std::filesystem::remove_all(folder);
}

// A process's files claim a size of zero; they are read to their end all the same.
TEST(BoundedFileTest, ReadsAFileWhoseSizeIsNotKnownBefore) {
  std::string content;
  ASSERT_EQ(ReadBoundedFile(AT_FDCWD, "/proc/self/stat", 16 * 1024, BeyondLimit::Refuse, content), 0);
  EXPECT_EQ(content.substr(0, std::to_string(::getpid()).size() + 2), std::to_string(::getpid()) + " (");
  EXPECT_EQ(content.back(), '\n');
  // With a claimed size of zero, only the bytes really read can show that the limit of 5 is
  // passed.
  EXPECT_EQ(ReadBoundedFile(AT_FDCWD, "/proc/self/stat", 5, BeyondLimit::Refuse, content), EFBIG);
  EXPECT_TRUE(content.empty());
}

}  // namespace
