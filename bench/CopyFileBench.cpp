// Copying a 32 MB file: CopyFile, which reads and writes 64 KiB chunks through the file layer and
// then sets the modification time, against a loop of copy_file_range(2), which lets the kernel
// move the bytes without passing them through user space, followed by the same time setting.
// Both sides copy the same source to a fresh name and remove it again, in alternating passes
// (bench/PairedRatio.h), and report "ratio": CopyFile's time over the reference's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Files/FileOperations.h"
#include "PairedRatio.h"

namespace {

constexpr std::size_t kFileSize = 32 * 1000 * 1000;

class BenchFiles {
 public:
  BenchFiles()
      : m_folder(BenchInputs::MakeFolder("CopyFileBench")),
        m_source(m_folder + "/source"),
        m_target(m_folder + "/target") {
    BenchInputs::WritePatternFile(m_source, kFileSize);
  }
  ~BenchFiles() {
    unlink(m_target.c_str());
    unlink(m_source.c_str());
    rmdir(m_folder.c_str());
  }

  std::string const& Source() const { return m_source; }
  std::string const& Target() const { return m_target; }

 private:
  std::string m_folder;
  std::string m_source;
  std::string m_target;
};

BenchFiles const& Files() {
  static BenchFiles const files;
  return files;
}

std::int64_t SizeAndRemove(std::string const& path) {
  struct stat info {};
  std::int64_t const size = stat(path.c_str(), &info) == 0 ? std::int64_t(info.st_size) : -1;
  unlink(path.c_str());
  return size;
}

__attribute__((noinline)) std::int64_t CopyWithCopyFile() {
  CopyFile(FileLocation(UTF8Ref(Files().Source())), FileLocation(UTF8Ref(Files().Target())));
  return SizeAndRemove(Files().Target());
}

__attribute__((noinline)) std::int64_t CopyWithCopyFileRange() {
  int const in = open(Files().Source().c_str(), O_RDONLY | O_CLOEXEC);
  int const out = open(Files().Target().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (in == -1 || out == -1) std::abort();
  while (copy_file_range(in, nullptr, out, nullptr, kFileSize, 0) > 0) {
  }
  struct stat info {};
  fstat(in, &info);
  timespec const times[2] = {{0, UTIME_OMIT}, {info.st_mtim.tv_sec, 0}};
  futimens(out, times);
  close(in);
  close(out);
  return SizeAndRemove(Files().Target());
}

void CopyFile64KiBChunks(benchmark::State& state) {
  PairedRatio::Run(state, std::int64_t(kFileSize), std::int64_t(kFileSize), &CopyWithCopyFile,
                   &CopyWithCopyFileRange);
}

}  // namespace

BENCHMARK(CopyFile64KiBChunks)->Unit(benchmark::kMillisecond);
