#include "Client/Evaluation/ContentStore/OpenFileCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace open_file_cache_test {

namespace {

class Handles : public zln_test::ContentStoreFolder {
 protected:
  std::vector<std::unique_ptr<OpenFileCache>> Files(int count) {
    std::vector<std::unique_ptr<OpenFileCache>> files;
    for (int i = 0; i < count; ++i) {
      std::string const name = "file" + std::to_string(i);
      Write(name, "x");
      files.push_back(std::make_unique<OpenFileCache>(At(name)));
    }
    return files;
  }
};

TEST_F(Handles, ANinthFileClosesTheLeastRecentlyIdle) {
  auto files = Files(9);
  for (int i = 0; i < 8; ++i) {
    files[i]->Open();
    files[i]->Close();
  }
  // 0 becomes the most recently idle; 1 is now the least.
  files[0]->Open();
  files[0]->Close();
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  EXPECT_EQ(OpenFileCache::LeastRecentlyIdle(), files[1].get());
  files[8]->Open();
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  EXPECT_FALSE(files[1]->IsOpen());
  EXPECT_TRUE(files[0]->IsOpen());
  EXPECT_TRUE(files[8]->IsOpen());
  EXPECT_EQ(OpenFileCache::LeastRecentlyIdle(), files[2].get());
  files[8]->Close();
  files.clear();
  EXPECT_EQ(OpenFileCache::OpenCount(), 0u);
  EXPECT_EQ(OpenFileCache::LeastRecentlyIdle(), nullptr);
}

TEST_F(Handles, OpeningAnIdleFileCostsNoSystemCall) {
  auto files = Files(2);
  files[0]->Open();
  files[0]->Open();
  EXPECT_EQ(m_opener.opens, 1);
  files[0]->Close();
  EXPECT_FALSE(files[0]->CanReOpen());
  files[0]->Close();
  EXPECT_TRUE(files[0]->CanReOpen());
  EXPECT_EQ(OpenFileCache::LeastRecentlyIdle(), files[0].get());
  files[0]->Open();
  EXPECT_EQ(m_opener.opens, 1);
  EXPECT_EQ(m_opener.closes, 0);
  EXPECT_EQ(OpenFileCache::LeastRecentlyIdle(), nullptr);
  EXPECT_FALSE(files[0]->CanClose());
  files[0]->ReOpen();
  EXPECT_EQ(m_opener.opens, 2);
  EXPECT_EQ(m_opener.closes, 1);
  EXPECT_EQ(files[0]->UseCount(), 2u);
  files[0]->Close();
  files[0]->Close();
  files[0]->RealClose();
  EXPECT_FALSE(files[0]->IsOpen());
  EXPECT_EQ(OpenFileCache::OpenCount(), 0u);
  EXPECT_EQ(OpenFileCache::LeastRecentlyIdle(), nullptr);
}

TEST_F(Handles, WithEveryFileInUseItOpensBeyondTheBoundAndClosesTheSurplusLater) {
  auto files = Files(10);
  for (auto& file : files) file->Open();
  EXPECT_EQ(OpenFileCache::OpenCount(), 10u);
  ASSERT_EQ(m_log.entries.size(), 1u);
  EXPECT_NE(m_log.entries[0].find("more than 8 message files in use"), std::string::npos);
  files[3]->Close();
  EXPECT_FALSE(files[3]->IsOpen());
  EXPECT_EQ(OpenFileCache::OpenCount(), 9u);
  files[4]->Close();
  files[5]->Close();
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  EXPECT_TRUE(files[5]->IsOpen());
  EXPECT_EQ(m_log.entries.size(), 1u);
  for (int i : {0, 1, 2, 6, 7, 8, 9}) files[i]->Close();
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
}

TEST_F(Handles, CloseFailuresAreLoggedNotThrown) {
  auto files = Files(1);
  files[0]->Open();
  files[0]->Close();
  m_opener.failCloses = true;
  EXPECT_NO_THROW(files[0]->RealClose());
  EXPECT_EQ(OpenFileCache::OpenCount(), 0u);
  ASSERT_EQ(m_log.entries.size(), 1u);
  EXPECT_EQ(m_log.entries[0], "OpenFileCache:: RealClose - Close() failed (not FileIOError)");
}

TEST_F(Handles, AFileThatIsGoneCannotBeOpened) {
  auto files = Files(1);
  std::filesystem::remove(Data("file0"));
  EXPECT_ANY_THROW(files[0]->Open());
  EXPECT_EQ(OpenFileCache::OpenCount(), 0u);
  EXPECT_EQ(files[0]->UseCount(), 0u);
}

}  // namespace

}  // namespace open_file_cache_test
