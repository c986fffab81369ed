// "number of running applications" over a process table of 1,000 entries, each running an
// installed program, and an application list of 5,000 desktop entries. The goal: one
// evaluation within 50 ms (the counter "ms"); the list is searched once, at the first pass,
// and kept for the day as the agent keeps it.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Applications/ApplicationInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

namespace {

namespace fs = std::filesystem;

// Fills a temporary root folder with programs and desktop entries, points the system root at it,
// and times repeated evaluations of one expression against a made-up process table. MakeRoot
// writes the files and also fills gTable, from which TableContext answers the engine's questions
// about processes, so it has to run before the first evaluation. The benchmark checks that first
// answer, times the later ones, then clears the globals it set and deletes the folder.
constexpr unsigned kApplications = 5'000;
constexpr unsigned kProcesses = 1'000;

// A process is known by its position in names; paths leads from the same name to the program's
// full path. MakeRoot fills both in one loop, so each name has a path.
struct Table {
  std::vector<std::string> names;
  std::unordered_map<std::string, std::string> paths;
};
Table gTable;

class TableContext : public InspectorContext, public InspectorProcessTableContext {
 public:
  // The callbacks capture nothing and read gTable at each call, so they follow the table's present
  // contents.
  TableContext() {
    processName = [](unsigned index, std::string& name, bool& isFirst, bool& found) {
      // With 1,000 names, index 999 is the last one found; index 1000 returns early and leaves
      // name and isFirst as they were.
      found = index < gTable.names.size();
      if (!found) return;
      name = gTable.names[index];
      // Holds for each index because MakeRoot never puts the same name in the table twice.
      isFirst = true;
    };
    processActive = [](unsigned index) { return index < gTable.names.size(); };
    processByName = [](std::string_view name, std::string& path, bool& found) {
      auto const it = gTable.paths.find(std::string(name));
      found = it != gTable.paths.end();
      if (found) path = it->second;
    };
    processActiveByName = processByName;
    instance = [] { return std::uint32_t{1}; };
  }
};

class NoUsers : public MacintoshPlatform::LocalUserList {
 public:
  std::vector<MacintoshPlatform::LocalUser> Users() const override { return {}; }
};

UStringRef<UTF8> Text(std::string_view text) {
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

std::string MakeRoot() {
  char pattern[] = "/tmp/runningapps-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. The
  // empty result on failure is what makes the benchmark skip.
  if (::mkdtemp(pattern) == nullptr) return {};
  // Resolves links, for instance where /tmp is one, so the paths in the table are real paths.
  std::string const root = fs::canonical(pattern).string();
  fs::create_directories(root + "/usr/bin");
  fs::create_directories(root + "/usr/share/applications");
  for (unsigned i = 0; i < kApplications; ++i) {
    std::string const name = "app" + std::to_string(i);
    std::ofstream(root + "/usr/bin/" + name) << "x";
    // A stream creates its file without the execute permission; this adds it for the owner.
    fs::permissions(root + "/usr/bin/" + name, fs::perms::owner_all);
    std::ofstream(root + "/usr/share/applications/" + name + ".desktop")
        << "[Desktop Entry]\nExec=" << name << " %U\n";
  }
  for (unsigned i = 0; i < kProcesses; ++i) {
    // Takes every fifth application: 5,000 / 1,000 = 5, so process 1 is app5 and process 999 is
    // app4995, still among the 5,000 made above.
    std::string const name = "app" + std::to_string(i * (kApplications / kProcesses));
    gTable.names.push_back(name);
    gTable.paths.emplace(name, root + "/usr/bin/" + name);
  }
  return root;
}

void BM_RunningApplications(benchmark::State& state) {
  std::string const root = MakeRoot();
  if (root.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  SystemRoot::Reset(root);
  NoUsers const users;
  SetApplicationUserList(&users);
  ResetApplicationCache();
  TableContext const context;
  InspectorExpression* const expression = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(*expression, Text("number of running applications"));
  End_Text_Of_Inspector_Expression(*expression);
  // The first evaluation searches the list; the day's later ones use it. Every process runs an
  // installed program.
  void const* const first = First_Value_Of_Inspector_Expression(*expression);
  // The null test must come before the cast value is read. There is no return here: after an error
  // the timed loop runs no passes, and the clean-up below still happens.
  if (first == nullptr || static_cast<integer const*>(first)->Value() != kProcesses) {
    state.SkipWithError("not every process counts as a running application");
  }
  double seconds = 0;
  for (auto _ : state) {
    auto const start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(First_Value_Of_Inspector_Expression(*expression));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms"] = seconds * 1000 / static_cast<double>(state.iterations());
  state.counters["applications"] = static_cast<double>(MachineApplicationList().size());
  Delete_Inspector_Expression(expression);
  // users is a local object, so its address is withdrawn before the function returns.
  SetApplicationUserList(nullptr);
  ResetApplicationCache();
  SystemRoot::Reset("/");
  fs::remove_all(root);
  gTable = {};
}
BENCHMARK(BM_RunningApplications)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
