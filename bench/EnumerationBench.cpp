// Walking a folder of 100,000 entries: FileLoop, which reads and sorts the names once and
// examines each entry as it reaches it, against plain opendir/readdir loops, bare and with the
// one lstat per entry that any walk telling files from folders needs.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Files/FileLoop.h"

namespace {

// The names carry this index padded to six digits, so they run from entry-000000.dat to
// entry-099999.dat.
constexpr int kEntries = 100'000;

// The folder is made once, on first use, and removed when the program ends.
class EntriesFolder {
 public:
  EntriesFolder() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string. m_path is set
    // only once the folder exists, so an empty m_path tells the destructor that there is nothing
    // to remove.
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-enumeration-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_path = pattern;
    char name[32];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(name, sizeof(name), "/entry-%06d.dat", i);
      int const fd = ::open((m_path + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // Closing each file at once keeps the loop from running into the limit on open descriptors.
      if (fd >= 0) ::close(fd);
    }
  }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // folder under the other.
  EntriesFolder(EntriesFolder const&) = delete;
  EntriesFolder& operator=(EntriesFolder const&) = delete;
  ~EntriesFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }

  std::string const& Path() const { return m_path; }

 private:
  std::string m_path;
};

EntriesFolder const& Folder() {
  // Each benchmark asks for the path before its timed loop, so the first caller creates the files
  // untimed and the others reuse them.
  static EntriesFolder const folder;
  return folder;
}

void BM_FileLoop(benchmark::State& state) {
  FileLocation const folder(UTF8Ref(Folder().Path()));
  for (auto _ : state) {
    std::uint64_t count = 0;
    for (FileLoop loop(folder, UTF8Ref("")); loop.Unfinished(); ++loop) {
      // Asking for the type puts the examination of each entry into the measured time, the
      // counterpart of the fstatat in BM_ReaddirWithLstat.
      benchmark::DoNotOptimize(loop->IsFile());
      ++count;
    }
    if (count != kEntries) state.SkipWithError("the walk did not see every entry");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}

void BM_FileLoopWithPattern(benchmark::State& state) {
  FileLocation const folder(UTF8Ref(Folder().Path()));
  for (auto _ : state) {
    std::uint64_t count = 0;
    // With * as a wildcard, the pattern fits names whose index ends in 5, such as
    // entry-000015.dat: 10,000 of the 100,000. The item rate below still counts every entry in the
    // folder, not the matches.
    for (FileLoop loop(folder, UTF8Ref("entry-*5.dat")); loop.Unfinished(); ++loop) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}

void BM_Readdir(benchmark::State& state) {
  std::string const& path = Folder().Path();
  for (auto _ : state) {
    std::uint64_t count = 0;
    DIR* const directory = ::opendir(path.c_str());
    if (directory == nullptr) {
      state.SkipWithError("opendir failed");
      break;
    }
    // readdir also returns "." and "..", so a full folder counts to 100,002 here, two more than
    // kEntries.
    while (dirent const* entry = ::readdir(directory)) {
      benchmark::DoNotOptimize(entry->d_name[0]);
      ++count;
    }
    ::closedir(directory);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}

void BM_ReaddirWithLstat(benchmark::State& state) {
  std::string const& path = Folder().Path();
  for (auto _ : state) {
    std::uint64_t files = 0;
    DIR* const directory = ::opendir(path.c_str());
    if (directory == nullptr) {
      state.SkipWithError("opendir failed");
      break;
    }
    while (dirent const* entry = ::readdir(directory)) {
      struct stat information;
      // AT_SYMLINK_NOFOLLOW gives fstatat the behaviour of lstat, and the open directory spares
      // building a full path for each name. "." and ".." are folders and fail S_ISREG, so only the
      // files created above are counted.
      if (::fstatat(::dirfd(directory), entry->d_name, &information, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(information.st_mode)) {
        ++files;
      }
    }
    ::closedir(directory);
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}

BENCHMARK(BM_FileLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLoopWithPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirWithLstat)->Unit(benchmark::kMillisecond);

}  // namespace
