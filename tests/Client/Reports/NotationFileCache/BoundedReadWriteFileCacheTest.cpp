#include "Client/Reports/NotationFileCache/BoundedReadWriteFileCache.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Logging/Log.h"
#include "Files/FileErrors.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace bounded_read_write_file_cache_test {

namespace {

class NotationFileCache : public ::testing::Test {
 public:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() / ("NotationFileCache." + std::to_string(::getpid()));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder / "Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_folder / "Logs");
    Log::SetEnvironment(m_log.get());
    ASSERT_EQ(BoundedReadWriteFileCache::openCount, 0);
  }
  void TearDown() override {
    m_files.clear();
    EXPECT_EQ(BoundedReadWriteFileCache::openCount, 0);
    EXPECT_EQ(BoundedReadWriteFileCache::freeOpenHead, nullptr);
    EXPECT_EQ(BoundedReadWriteFileCache::freeOpenTail, nullptr);
    Log::SetEnvironment(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  std::string PathOf(int index) const { return (m_folder / ("n" + std::to_string(index))).string(); }
  BoundedReadWriteFileCache& File(int index) {
    while (int(m_files.size()) <= index)
      m_files.push_back(std::make_unique<BoundedReadWriteFileCache>(
          FileLocation(UTF8Ref(PathOf(int(m_files.size()))))));
    return *m_files[std::size_t(index)];
  }
  // The idle list from the most recently released to the one released longest ago, as indices.
  std::vector<int> IdleOrder() const {
    // A list longer than the files there are is a cycle: the walks stop there.
    std::size_t const bound = m_files.size() + 1;
    std::vector<int> order;
    for (BoundedReadWriteFileCache const* at = BoundedReadWriteFileCache::freeOpenHead;
         at != nullptr && order.size() < bound; at = at->NextIdle())
      order.push_back(IndexOf(at));
    // Walked back from the tail, the links give the same list.
    std::vector<int> backward;
    for (BoundedReadWriteFileCache const* at = BoundedReadWriteFileCache::freeOpenTail;
         at != nullptr && backward.size() < bound; at = at->PreviousIdle())
      backward.insert(backward.begin(), IndexOf(at));
    EXPECT_EQ(order, backward);
    return order;
  }
  // The descriptor of the open file at the path, found among the process's descriptors.
  static int DescriptorOf(std::string const& path) {
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      std::filesystem::path const target = std::filesystem::read_symlink(entry.path(), error);
      if (!error && target == path) return std::stoi(entry.path().filename().string());
    }
    return -1;
  }
  // The client-log entries of the cache (the day banner comes before them).
  std::vector<std::string> CacheLines() const {
    std::vector<std::string> lines;
    for (std::string const& line : m_log->debug)
      if (line.find("OpenReadWriteFileCache") != std::string::npos) lines.push_back(line);
    return lines;
  }
  int IndexOf(BoundedReadWriteFileCache const* file) const {
    for (std::size_t i = 0; i < m_files.size(); ++i)
      if (m_files[i].get() == file) return int(i);
    return -1;
  }
  // Opens and closes each file in turn, so the idle list runs from the last to the first.
  void OpenAndRelease(std::vector<int> const& indices) {
    for (int i : indices) {
      File(i).Open();
      File(i).Close();
    }
  }

  std::filesystem::path m_folder;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  std::vector<std::unique_ptr<BoundedReadWriteFileCache>> m_files;
};

TEST_F(NotationFileCache, ANinthOpenClosesTheFileReleasedLongestAgo) {
  OpenAndRelease({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 8);
  EXPECT_EQ(IdleOrder(), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  File(8).Open();
  EXPECT_FALSE(File(0).HoldsOpenFile());
  EXPECT_TRUE(File(1).HoldsOpenFile());
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 8);
  EXPECT_EQ(IdleOrder(), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
  File(8).Close();
  EXPECT_EQ(IdleOrder(), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(BoundedReadWriteFileCache::freeOpenTail, &File(1));
  EXPECT_TRUE(CacheLines().empty());
}

TEST_F(NotationFileCache, ReopeningAnIdleFileKeepsTheOthersInOrder) {
  OpenAndRelease({0, 1, 2, 3});
  std::string const before = std::to_string(DescriptorOf(PathOf(2)));
  File(2).Open();
  EXPECT_EQ(std::to_string(DescriptorOf(PathOf(2))), before);
  EXPECT_EQ(IdleOrder(), (std::vector<int>{3, 1, 0}));
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 4);
  File(2).Close();
  EXPECT_EQ(IdleOrder(), (std::vector<int>{2, 3, 1, 0}));
  // Out of the head and the tail as well.
  File(2).Open();
  File(0).Open();
  EXPECT_EQ(IdleOrder(), (std::vector<int>{3, 1}));
  EXPECT_EQ(BoundedReadWriteFileCache::freeOpenHead, &File(3));
  EXPECT_EQ(BoundedReadWriteFileCache::freeOpenTail, &File(1));
  File(3).Open();
  File(1).Open();
  EXPECT_TRUE(IdleOrder().empty());
  EXPECT_EQ(BoundedReadWriteFileCache::freeOpenTail, nullptr);
  for (int i : {0, 1, 2, 3}) File(i).Close();
}

TEST_F(NotationFileCache, AFileOpenedTwiceStaysInUseUntilTheSecondClose) {
  File(0).Open();
  File(0).Open();
  File(0).Close();
  EXPECT_EQ(File(0).UseCount(), 1);
  EXPECT_TRUE(IdleOrder().empty());
  // In use, it is never the one closed to make room.
  OpenAndRelease({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(File(0).HoldsOpenFile());
  EXPECT_FALSE(File(1).HoldsOpenFile());
  File(0).Close();
  EXPECT_EQ(IdleOrder().front(), 0);
  File(0).Close();
  EXPECT_EQ(File(0).UseCount(), 0);
}

TEST_F(NotationFileCache, WithEveryFileInUseOneMoreIsOpened) {
  for (int i = 0; i < 9; ++i) File(i).Open();
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 9);
  for (int i = 0; i < 9; ++i) File(i).Close();
  File(9).Open();
  // The bound holds again: two idle files went to make room.
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 9);
  File(10).Open();
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 9);
  EXPECT_FALSE(File(0).HoldsOpenFile());
  EXPECT_FALSE(File(1).HoldsOpenFile());
  File(9).Close();
  File(10).Close();
}

TEST_F(NotationFileCache, ReadsAndWritesGoThroughTheOpenFileAndAReadOnlyFileIsMadeWritable) {
  std::ofstream(PathOf(0), std::ios::binary) << "0123456789";
  ASSERT_EQ(::chmod(PathOf(0).c_str(), 0444), 0);
  File(0).Open();
  struct stat status {};
  ASSERT_EQ(::stat(PathOf(0).c_str(), &status), 0);
  EXPECT_NE(status.st_mode & 0200, 0u);
  File(0).WriteAt(4, "ab"_cd);
  unsigned char bytes[6];
  File(0).ReadAt(2, Data(bytes, bytes + sizeof bytes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), "23ab67");
  EXPECT_ANY_THROW(File(0).ReadAt(8, Data(bytes, bytes + sizeof bytes)));
  File(0).Close();
  // A missing file is created.
  File(1).Open();
  EXPECT_TRUE(std::filesystem::exists(PathOf(1)));
  File(1).Close();
}

TEST_F(NotationFileCache, AnOpenFailureLeavesTheCountsAlone) {
  BoundedReadWriteFileCache missing(FileLocation(UTF8Ref((m_folder / "no" / "such").string())));
  EXPECT_THROW(missing.Open(), FileIOError);
  EXPECT_EQ(missing.UseCount(), 0);
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 0);
}

TEST_F(NotationFileCache, ACloseFailureIsLoggedOnceAndCountsAsClosed) {
  struct Case {
    char const* context;
    std::vector<int> released;  // after file 0, before its descriptor goes
    void (*close)(NotationFileCache&);
  };
  Case const cases[] = {
      {"OpenReadWriteFileCache::Open - Close() failed (", {1, 2, 3, 4, 5, 6, 7},
       [](NotationFileCache& t) {
         t.File(8).Open();
         t.File(8).Close();
       }},
      {"OpenReadWriteFileCache::RealClose - Close() failed (", {}, [](NotationFileCache& t) { t.File(0).RealClose(); }},
      {"OpenReadWriteFileCache::~OpenReadWriteFileCache - Close() failed (", {},
       [](NotationFileCache& t) { t.m_files[0].reset(); }},
  };
  for (Case const& c : cases) {
    m_files.clear();
    m_log->debug.clear();
    OpenAndRelease({0});
    OpenAndRelease(c.released);
    int const descriptor = DescriptorOf(PathOf(0));
    ASSERT_GE(descriptor, 0);
    // The descriptor goes behind the cache's back, so that its own close fails.
    ASSERT_EQ(::close(descriptor), 0);
    c.close(*this);
    std::vector<std::string> const lines = CacheLines();
    ASSERT_EQ(lines.size(), 1u) << c.context << ::testing::PrintToString(m_log->debug);
    EXPECT_EQ(lines[0].find(c.context), 0u) << lines[0];
    EXPECT_NE(lines[0].find(PathOf(0)), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].back(), ')');
    if (m_files[0]) {
      EXPECT_FALSE(m_files[0]->HoldsOpenFile());
    }
    EXPECT_EQ(BoundedReadWriteFileCache::openCount, int(m_files.size()) - 1);
  }
}

TEST_F(NotationFileCache, TheFactoryMakesCachedFiles) {
  BoundedReadWriteFileCacheFactory factory;
  std::unique_ptr<OpenReadWriteFileCache> const file = factory.Make(FileLocation(UTF8Ref(PathOf(0))));
  EXPECT_EQ(file->Location().Path(), UTF8Ref(PathOf(0)));
  file->Open();
  file->Close();
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 1);
  file->RealClose();
  EXPECT_EQ(BoundedReadWriteFileCache::openCount, 0);
}

}  // namespace

}  // namespace bounded_read_write_file_cache_test
