// Line reading of a 100 MB text file of lines from 0 to 199 bytes: FileLineReader (whole lines
// in UTF-8 through its 2048-byte buffer, each validated) beside std::getline on an ifstream. Both
// sides count the lines and their bytes in alternating passes and report the counter "ratio"
// (FileLineReader's time over getline's). The file is made once in a temporary folder and sits
// in the page cache, so the figures compare the line splitting, not the disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchInputs.h"
#include "Files/FileLineLoop.h"
#include "PairedRatio.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr std::size_t kFileSize = 100 * 1000 * 1000;

// A file of lines of 0 to 199 letters, each ended by a line feed, made on first use and removed
// with its folder at exit; the lines and their letters are counted as it is made.
class LineFile {
 public:
  LineFile() : m_folder(BenchInputs::MakeFolder("FileLineReaderBench")), m_path(m_folder + "/lines.txt") {
    int const fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd == -1) std::abort();
    std::string block;
    std::uint32_t seed = 12345;
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      block.clear();
      while (block.size() < 65536) {
        seed = seed * 1103515245u + 12345u;
        std::size_t const length = (seed >> 16) % 200;
        for (std::size_t i = 0; i < length; ++i) block += char('a' + (i + seed) % 26);
        block += '\n';
        ++m_lines;
        m_letters += length;
      }
      if (write(fd, block.data(), block.size()) != ssize_t(block.size())) std::abort();
    }
    close(fd);
  }
  ~LineFile() {
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
  }

  std::string const& Path() const { return m_path; }
  std::int64_t Lines() const { return std::int64_t(m_lines); }
  // What each side counts: the lines and their letters.
  std::int64_t Expected() const { return std::int64_t(m_lines + m_letters); }

 private:
  std::string m_folder;
  std::string m_path;
  std::uint64_t m_lines = 0;
  std::uint64_t m_letters = 0;
};

LineFile const& File() {
  static LineFile const file;
  return file;
}

[[gnu::noinline]] std::int64_t ReaderPass(FileLocation const& location) {
  std::int64_t count = 0;
  for (FileLineReader reader(location); reader.Unfinished(); ++reader)
    count += 1 + std::int64_t(reader.Line().size());
  return count;
}

[[gnu::noinline]] std::int64_t GetlinePass(std::string const& path) {
  std::ifstream stream(path, std::ios::binary);
  std::int64_t count = 0;
  for (std::string line; std::getline(stream, line);) count += 1 + std::int64_t(line.size());
  return count;
}

void FileLineReaderVersusGetline(benchmark::State& state) {
  // The local code page of the agent's machines is UTF-8, whatever the shell running this has.
  setenv("LC_ALL", "C.UTF-8", 1);
  InitializeICU();
  InitializeEncoding("UTF-8", false);
  LineFile const& file = File();
  FileLocation const location(UTF8Ref(file.Path()));
  PairedRatio::Run(
      state, file.Lines(), file.Expected(), [&] { return ReaderPass(location); },
      [&] { return GetlinePass(file.Path()); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}

}  // namespace

BENCHMARK(FileLineReaderVersusGetline)->Unit(benchmark::kMillisecond)->Iterations(5);
