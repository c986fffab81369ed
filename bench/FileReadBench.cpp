// Whole-file reading of 100 MB: FileReader into a 64 KiB buffer and ReadFile's 4 KiB chunks,
// beside a plain read(2) loop with a 64 KiB buffer. The file is made once in a temporary folder
// and sits in the page cache, so the figures compare the cost of the calls, not of the disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Files/FileIO.h"

namespace {

constexpr std::size_t kFileSize = 100 * 1000 * 1000;
constexpr std::size_t kBufferSize = 64 * 1024;

// The test file, made on first use and removed with its folder at exit.
class BenchFile {
 public:
  BenchFile() : m_folder(BenchInputs::MakeFolder("FileReadBench")), m_path(m_folder + "/data") {
    BenchInputs::WritePatternFile(m_path, kFileSize);
  }
  ~BenchFile() {
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
  }

  std::string const& Path() const { return m_path; }
  FileLocation Location() const { return FileLocation(UTF8Ref(m_path)); }

 private:
  std::string m_folder;
  std::string m_path;
};

BenchFile const& File() {
  static BenchFile const file;
  return file;
}

void FileReader64KiB(benchmark::State& state) {
  FileLocation const location = File().Location();
  std::vector<unsigned char> storage(kBufferSize);
  for (auto _ : state) {
    FileReadingPath path(location);
    FileReader reader(path, 0);
    std::uint64_t total = 0;
    while (reader.Unfinished()) {
      Buffer buffer(Data(storage.data(), storage.size()));
      reader >> buffer;
      total += buffer.FilledLength();
    }
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(storage.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}

void ReadFile4KiB(benchmark::State& state) {
  FileLocation const location = File().Location();
  DataCounter counter;
  for (auto _ : state) {
    ReadFile(location, counter);
    if (counter.Count() != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}

void Read2System64KiB(benchmark::State& state) {
  std::string const& path = File().Path();
  std::vector<unsigned char> storage(kBufferSize);
  for (auto _ : state) {
    int const fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t n; (n = read(fd, storage.data(), storage.size())) > 0;) total += std::uint64_t(n);
    close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(storage.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileSize));
}

}  // namespace

BENCHMARK(FileReader64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(Read2System64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFile4KiB)->Unit(benchmark::kMillisecond);
