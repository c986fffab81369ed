// "names of volumes" over a system root whose mount table lists 1,001 volumes: one evaluation
// must read the table and each volume's statistics once (the counter "statvfs per pass" stays at
// most 2,000) and finish well under a second. The reference reads the same table and calls
// statvfs for every mount point in a plain loop.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/FileSystem/MountTable.h"
#include "Inspectors/Mac/FileSystem/VolumeHelper.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

namespace {

// The root file system has a line of its own besides these, so the table lists 1,001 entries.
constexpr int kMounts = 1000;

// Passes each request on to the real helper, so the figures stay true while the calls are counted.
// The count goes up before the call and so takes in requests that fail.
class CountingHelper : public MacintoshPlatform::SystemVolumeHelper {
 public:
  int Statistics(std::string const& path, MacintoshPlatform::FileSystemStatistics& statistics) const override {
    ++calls;
    return SystemVolumeHelper::Statistics(path, statistics);
  }
  // Mutable because Statistics is const, atomic so that counts from several threads would not be
  // lost.
  mutable std::atomic<long> calls{0};
};

// The fixture root, made once.
std::string const& Root() {
  static std::string const root = [] {
    // An array and not a pointer to a literal, since mkdtemp writes the final name over the X's.
    char folder[] = "/tmp/zln-volume-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    std::string const r = folder;
    std::filesystem::create_directories(r + "/proc/self");
    std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < kMounts; ++i) {
      std::string const name = "/mnt/v" + std::to_string(i);
      std::filesystem::create_directories(r + name);
      // The root entry has id 1, so these start at 2 and name 1 as their parent: for i = 0 the
      // line reads "2 1 9:0 / /mnt/v0 rw - ext4 /dev/x0 rw". Ids, device numbers and mount points
      // all differ, so no two lines describe the same volume.
      table += std::to_string(i + 2) + " 1 9:" + std::to_string(i) + " / " + name + " rw - ext4 /dev/x" +
               std::to_string(i) + " rw\n";
    }
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before the system root is switched to the folder.
    std::ofstream(r + "/proc/self/mountinfo") << table;
    SystemRoot::Reset(r);
    return r;
  }();
  return root;
}

void BM_NamesOfVolumes(benchmark::State& state) {
  // Called for its effect alone: the table and the system root must be in place before the first
  // evaluation.
  Root();
  auto const helper = std::make_shared<CountingHelper>();
  MacintoshPlatform::InstallVolumeHelper(helper);
  std::string const text = "names of volumes";
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  long values = 0;
  for (auto _ : state) {
    // One expression serves all passes, but its text is given again in each, so the time includes
    // reading the question as well as answering it.
    Reset_Inspector_Expression(*expression);
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(begin, begin + text.size()));
    End_Text_Of_Inspector_Expression(*expression);
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
         value = Next_Value_Of_Inspector_Expression(*expression))
      ++values;
  }
  Delete_Inspector_Expression(expression);
  // Calls and values add up over all passes, hence the division by the number of iterations.
  state.counters["statvfs per pass"] =
      static_cast<double>(helper->calls.load()) / static_cast<double>(state.iterations());
  state.counters["volumes per pass"] = static_cast<double>(values) / static_cast<double>(state.iterations());
  MacintoshPlatform::InstallVolumeHelper(nullptr);
}
BENCHMARK(BM_NamesOfVolumes)->Unit(benchmark::kMillisecond);

void BM_ReferenceStatvfsLoop(benchmark::State& state) {
  std::string const& root = Root();
  for (auto _ : state) {
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long readable = 0;
    for (auto const& entry : MacintoshPlatform::ParseMountTable(text)) {
      struct statvfs figures {};
      // The root entry maps to the fixture folder itself; "/mnt/v7" is appended to it.
      std::string const path = entry.mountPoint == "/" ? root : root + entry.mountPoint;
      if (::statvfs(path.c_str(), &figures) == 0) ++readable;
    }
    benchmark::DoNotOptimize(readable);
  }
}
BENCHMARK(BM_ReferenceStatvfsLoop)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so only one source file linked into the program may hold this line.
BENCHMARK_MAIN();
