#include "Client/Evaluation/ContentStore/MemoryFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <string>

#include "Client/Evaluation/ContentStore/MemoryFileCloser.h"
#include "Files/FileErrors.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace memory_file_test {

namespace {

ConstData Text(std::string const& text) { return ConstData(std::string_view(text)); }

class Memory : public zln_test::ContentStoreFolder {
 protected:
  std::string ReadAll(MemoryFile& file) {
    std::string out;
    file.Start();
    std::array<unsigned char, 4> chunk{};
    while (file.Unfinished()) {
      Buffer buffer{::Data(chunk.data(), chunk.data() + chunk.size())};
      file >> buffer;
      if (buffer.FilledLength() == 0) break;
      out.append(reinterpret_cast<char const*>(chunk.data()), buffer.FilledLength());
    }
    return out;
  }
};

TEST_F(Memory, KeepsLessThanItsCapacityInMemory) {
  MemoryFile file(At("r"), 10);
  file << Text("123456789");
  EXPECT_FALSE(Exists("r"));
  EXPECT_FALSE(file.Spilled());
  file << Text("0");
  EXPECT_TRUE(Exists("r"));
  EXPECT_TRUE(file.Spilled());
  EXPECT_EQ(file.Length(), 10u);
  EXPECT_EQ(ReadAll(file), "1234567890");
  EXPECT_TRUE(file.Finished());
}

TEST_F(Memory, WritingAfterStartOverwritesAndShortens) {
  MemoryFile file(At("r"), 100);
  file << Text("abcdef");
  file.Start();
  file << Text("XY");
  EXPECT_EQ(file.Length(), 2u);
  EXPECT_EQ(ReadAll(file), "XY");
  file.Start();
  file.Start();
  std::array<unsigned char, 8> chunk{};
  Buffer buffer{::Data(chunk.data(), chunk.data() + chunk.size())};
  file >> buffer;
  EXPECT_EQ(buffer.FilledLength(), 2u);
  EXPECT_THROW(file >> buffer, EndOfFileError);
}

TEST_F(Memory, AShorterWriteAfterStartShortensTheFileToo) {
  {
    MemoryFile file(At("r"), 2);
    file << Text("abcdef");
    file.Start();
    file << Text("XY");
    EXPECT_EQ(file.Length(), 2u);
    EXPECT_EQ(ReadAll(file), "XY");
    file.Start();
    file << Text("123");
    file.WriteToFile();
  }
  EXPECT_EQ(Read("r"), "123");
}

TEST_F(Memory, AFileNotWrittenOutIsRemoved) {
  { std::ofstream(Data("old")) << "left over"; }
  { MemoryFile file(At("old"), 4); }
  EXPECT_FALSE(Exists("old"));
  {
    MemoryFile file(At("spilled"), 2);
    file << Text("abcdef");
    EXPECT_TRUE(Exists("spilled"));
  }
  EXPECT_FALSE(Exists("spilled"));
}

TEST_F(Memory, WriteToFileKeepsTheData) {
  {
    MemoryFile file(At("kept"), 64);
    file << Text("small");
    file.WriteToFile();
  }
  EXPECT_EQ(Read("kept"), "small");
  {
    MemoryFile file(At("big"), 0);
    file << Text("a") << Text("bc");
    file.WriteToFile();
  }
  EXPECT_EQ(Read("big"), "abc");
}

TEST_F(Memory, AFailedSpillRemovesThePartAndPassesTheErrorOn) {
  MemoryFile file(At("missing/folder/r"), 2);
  file << Text("a");
  EXPECT_ANY_THROW(file << Text("bcd"));
  EXPECT_FALSE(Exists("missing/folder/r"));
  EXPECT_ANY_THROW(file.WriteToFile());
}

// Holds the size a process may give a file, so that a write past it fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(FileSizeLimit const&) = delete;
  FileSizeLimit& operator=(FileSizeLimit const&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = nullptr;
};

// Once the data lived in the file, the buffer holds only its first bytes: when the file is gone
// (a failed write) or closed (kept), nothing may be read or written back from the buffer.
TEST_F(Memory, DataNoLongerInTheBufferIsNeverTakenFromIt) {
  std::string const big(64, 'x');
  std::array<unsigned char, 64> chunk{};
  struct Case {
    char const* name;
    bool failWrite;
  };
  for (Case const& c : {Case{"kept", false}, Case{"failed", true}}) {
    SCOPED_TRACE(c.name);
    MemoryFile file(At(c.name), 4);
    file << Text(big);
    ASSERT_TRUE(file.Spilled());
    if (c.failWrite) {
      FileSizeLimit const limit(16);
      EXPECT_ANY_THROW(file << Text(big));
      EXPECT_FALSE(Exists(c.name));
    } else {
      file.WriteToFile();
    }
    file.Start();
    Buffer buffer{::Data(chunk.data(), chunk.data() + chunk.size())};
    EXPECT_ANY_THROW(file >> buffer);
    EXPECT_ANY_THROW(file << Text("y"));
    EXPECT_ANY_THROW(file.WriteToFile());
  }
  EXPECT_EQ(Read("kept"), big);
  EXPECT_FALSE(Exists("failed"));
}

TEST_F(Memory, TheCloserWritesItsBreakAfterEveryLine) {
  MemoryFile file(At("lines"), 100);
  file << Text("stale");
  MemoryFileCloser closer(file, MemoryFileCloser::crlf);
  LineMaker lines(closer);
  lines.Start();
  lines.Receive(Text("one\ntwo\r\nthree"));
  lines.ReceiveEnd();
  EXPECT_EQ(ReadAll(file), "one\r\ntwo\r\nthree");

  MemoryFile spaced(At("spaced"), 100);
  MemoryFileCloser joiner(spaced, MemoryFileCloser::space);
  LineMaker more(joiner);
  more.Start();
  more.Receive(Text("a\nb\n"));
  more.ReceiveEnd();
  EXPECT_EQ(ReadAll(spaced), "a b ");
  EXPECT_EQ(MemoryFileCloser::cr.size(), 1u);
  EXPECT_EQ(MemoryFileCloser::lf.size(), 1u);
  EXPECT_EQ(MemoryFileCloser::nothing.size(), 0u);
}

}  // namespace

}  // namespace memory_file_test
