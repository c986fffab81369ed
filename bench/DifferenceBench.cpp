// The difference of two 100 MB files (the second the first with scattered edits, insertions
// and deletions) in MB/s, against the bandwidth of memcmp over the same two files in memory
// (counter "ratio"); memcmp compares the target with a copy of itself, so that it reads every byte.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "Files/Difference/Difference.h"
#include "PairedRatio.h"

namespace {

constexpr std::size_t kSize = 100u << 20;

struct Files {
  std::string folder;
  std::string reference;
  std::string target;
  std::string targetCopy;  // memcmp runs to the end only over equal bytes
  Files() {
    char name[] = "/tmp/DifferenceBench.XXXXXX";
    folder = ::mkdtemp(name);
    std::mt19937_64 random(1);
    reference.resize(kSize);
    for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
      std::uint64_t const v = random();
      std::memcpy(&reference[i], &v, 8);
    }
    target.reserve(kSize + kSize / 100);
    for (std::size_t at = 0; at < kSize;) {
      std::size_t const length = std::min<std::size_t>(20000 + random() % 200000, kSize - at);
      switch (random() % 8) {
        case 0:  // replaced by new bytes
          target.append(length / 10, char(random()));
          break;
        case 1:  // dropped
          break;
        default:
          target.append(reference, at, length);
      }
      at += length;
    }
    target.resize(std::min(target.size(), reference.size()));
    targetCopy = target;
    std::ofstream(folder + "/reference", std::ios::binary) << reference;
    std::ofstream(folder + "/target", std::ios::binary) << target;
  }
  ~Files() {
    ::unlink((folder + "/reference").c_str());
    ::unlink((folder + "/target").c_str());
    ::rmdir(folder.c_str());
  }
};

void FileDifference(benchmark::State& state) {
  static Files const files;
  std::int64_t const size = std::int64_t(files.target.size());
  PairedRatio::Run(
      state, size, size,
      [&] {
        DataCounter counter;
        FileLocation const target(UTF8Ref(files.folder + "/target"));
        FileLocation const reference(UTF8Ref(files.folder + "/reference"));
        CalculateFileDifference(target, reference, counter);
        benchmark::DoNotOptimize(counter.Count());
        return size;
      },
      [&] {
        benchmark::DoNotOptimize(
            std::memcmp(files.target.data(), files.targetCopy.data(), files.target.size()));
        return size;
      });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}

BENCHMARK(FileDifference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
