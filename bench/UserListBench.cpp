// The local users over a password database of 100,000 accounts (about 6 MB): "number of users"
// beside reading the same file and counting its lines with getline, and the look-up of the last
// account ("exists user "u99999"") on its own. The goals are under 0.5 s for the count (one
// reading of the file serves every user) and under 10 ms for the look-up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "PairedRatio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 100'000;

fs::path MakeRoot() {
  fs::path const root = fs::temp_directory_path() / ("user-list-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "etc");
  std::ofstream out(root / "etc" / "passwd", std::ios::binary);
  for (int i = 0; i < kUsers; ++i)
    out << 'u' << i << ":x:" << 10000 + i << ":100:User " << i << ",Room " << i % 400 << ",,:/home/u" << i
        << ":/bin/bash\n";
  return root;
}

// The first value of the expression as an integer or boolean count, -1 on failure.
std::int64_t FirstValue(std::string_view text, bool boolean) {
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(begin, begin + text.size()));
  End_Text_Of_Inspector_Expression(*expression);
  std::int64_t result = -1;
  try {
    void const* const value = First_Value_Of_Inspector_Expression(*expression);
    if (value)
      result = boolean ? std::int64_t(static_cast<::boolean const*>(value)->Value())
                       : static_cast<integer const*>(value)->Value();
  } catch (std::exception const&) {
  }
  Delete_Inspector_Expression(expression);
  return result;
}

void NumberOfUsersBesideLineCount(benchmark::State& state) {
  fs::path const root = MakeRoot();
  SystemRoot::Reset(root.string());
  auto const measured = [] { return FirstValue("number of users", false); };
  auto const reference = [&root]() -> std::int64_t {
    std::ifstream in(root / "etc" / "passwd", std::ios::binary);
    std::string line;
    std::int64_t lines = 0;
    while (std::getline(in, line)) ++lines;
    return lines;
  };
  PairedRatio::Run(state, kUsers, kUsers, measured, reference);
  SystemRoot::Reset("");
  fs::remove_all(root);
}
BENCHMARK(NumberOfUsersBesideLineCount)->Unit(benchmark::kMillisecond)->UseRealTime();

void ExistsLastUser(benchmark::State& state) {
  fs::path const root = MakeRoot();
  SystemRoot::Reset(root.string());
  for (auto _ : state)
    if (FirstValue("exists user \"u99999\"", true) != 1) state.SkipWithError("u99999 not found");
  SystemRoot::Reset("");
  fs::remove_all(root);
}
BENCHMARK(ExistsLastUser)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
